pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Zindle

// The profiles sheet ("/profiles"): one tile per profile in the chosen order, and over it the buttons to add
// a profile, choose the order and update every subscription.
Item {
    id: sheet

    // The draggable sheet's extent; the body scrolls on its own in any case.
    property QtObject scrollController: null
    readonly property ProfilesOverviewModel model: vm
    readonly property ProfilesSortModal sortDialog: sortDialog
    signal closeRequested()

    implicitHeight: 480

    ProfilesOverviewModel {
        id: vm
    }

    Flickable {
        id: body
        objectName: "profilesBody"
        anchors.fill: parent
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: body.width

            Repeater {
                objectName: "profileTiles"
                model: vm.listError.length === 0 ? vm.profileIds : []
                delegate: ProfileTile {
                    required property string modelData
                    width: column.width
                    profileId: modelData
                    onCloseRequested: sheet.closeRequested()
                }
            }
            SliverErrorBodyPlaceholder {
                objectName: "profilesError"
                visible: vm.listError.length > 0
                width: column.width
                message: vm.listError
            }
            SliverLoadingBodyPlaceholder {
                objectName: "profilesLoading"
                visible: vm.loading && vm.listError.length === 0
                width: column.width
            }
            // Keeps the last tile clear of the buttons.
            Item {
                width: 1
                height: 48 + buttons.height
            }
        }
    }

    Flow {
        id: buttons
        objectName: "profilesButtons"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        // As wide as one row of the three when that fits, so that the row is centred; else it wraps.
        width: Math.min(parent.width - 16, addButton.implicitWidth + sortButton.implicitWidth
                        + updateButton.implicitWidth + 2 * spacing)
        spacing: 8

        FilledButton {
            id: addButton
            objectName: "addProfileButton"
            text: "+  " + Texts.t("profile.add.shortBtnTxt")
            onClicked: AppRouter.push(AppRouter.addProfileLocation(""), undefined)
        }
        FilledButton {
            id: sortButton
            objectName: "sortProfilesButton"
            text: "\u21C5  " + Texts.t("general.sort")
            onClicked: sortDialog.open()
        }
        FilledButton {
            id: updateButton
            objectName: "updateSubscriptionsButton"
            text: "\u27F3  " + Texts.t("profile.update.updateSubscriptions")
            onClicked: vm.updateSubscriptions()
        }
    }

    ProfilesSortModal {
        id: sortDialog
        parent: Overlay.overlay
    }

    // Filled in the primary colour with a background of its own: the style's highlighted button takes the
    // app-wide Material background as its fill, and its shadow layer draws nothing under the software
    // renderer.
    component FilledButton: Button {
        id: filled
        leftPadding: 16
        rightPadding: 20
        contentItem: Label {
            text: filled.text
            color: Theme.textOnPrimary
            font.pixelSize: Theme.bodyMediumSize
            font.weight: Theme.labelWeight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            implicitHeight: 40
            radius: 20
            color: filled.down ? Qt.darker(Theme.primary, 1.15) : Theme.primary
        }
    }
}
