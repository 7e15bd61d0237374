import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// The card of one profile: the menu strip, the name, and for a subscription its traffic bar and figures.
// A tap selects the profile; the sheet closes once it is active.
Item {
    id: tile

    property string profileId
    readonly property ProfileTileModel model: vm
    readonly property ProfileActionButton actionButton: actionButton
    signal closeRequested()

    implicitHeight: card.implicitHeight + 12

    ProfileTileModel {
        id: vm
        profileId: tile.profileId
        onCloseRequested: tile.closeRequested()
        onPushRequested: location => AppRouter.push(location, undefined)
    }

    // The raised card: a deeper shadow and an outline for the active profile.
    Rectangle {
        anchors.fill: card
        anchors.topMargin: vm.active ? 4 : 2
        anchors.bottomMargin: vm.active ? -4 : -2
        radius: Theme.cardRadius
        color: Theme.cardShadow
        opacity: vm.active ? 1 : 0.6
    }

    Rectangle {
        id: card
        objectName: "profileCard"
        x: 12
        width: parent.width - 24
        implicitHeight: Math.max(72, tapTarget.implicitHeight)
        height: implicitHeight
        radius: Theme.cardRadius
        color: Theme.card
        border.width: vm.active ? 1 : 0
        border.color: Theme.outlineVariant

        RowLayout {
            anchors.fill: parent
            spacing: 0

            Item {
                Layout.preferredWidth: 48
                Layout.fillHeight: true
                ProfileActionButton {
                    id: actionButton
                    anchors.centerIn: parent
                    model: vm
                }
            }
            Rectangle {
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                color: Theme.outline
            }

            ItemDelegate {
                id: tapTarget
                objectName: "profileTapTarget"
                Layout.fillWidth: true
                Layout.fillHeight: true
                padding: 12
                Accessible.role: Accessible.Button
                Accessible.name: vm.nameLabel
                focusPolicy: Qt.StrongFocus
                // The active profile reads as checked: a button reports its own `checked`.
                checked: vm.active
                Accessible.selectable: true
                Accessible.selected: vm.active
                background: Rectangle {
                    color: tapTarget.down ? Theme.highlight : "transparent"
                    radius: Theme.cardRadius
                }
                onClicked: vm.select()

                contentItem: ColumnLayout {
                    spacing: 0
                    Label {
                        objectName: "profileName"
                        text: vm.name
                        color: Theme.textOnSurface
                        font.pixelSize: Theme.titleLargeSize - 4
                        font.weight: Theme.titleWeight
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        Accessible.name: vm.nameLabel
                        Layout.fillWidth: true
                    }
                    RemainingTrafficIndicator {
                        visible: vm.showsTraffic
                        ratio: vm.ratio
                        fromColor: vm.gradientFrom
                        toColor: vm.gradientTo
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                    }
                    ProfileSubscriptionInfo {
                        visible: vm.showsTraffic
                        consumedText: vm.consumedText
                        consumedLabel: vm.consumedLabel
                        remainingText: vm.remainingText
                        remainingIsError: vm.remainingIsError
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        Layout.bottomMargin: 4
                    }
                }
            }
        }
    }
}
