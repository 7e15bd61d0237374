pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The add sheet ("/add?url="): add from the clipboard, by hand, or the WARP profile; while an add runs, its
// progress with Cancel. With a url it adds that by itself shortly after opening.
Item {
    id: sheet

    property string url
    property QtObject scrollController: null
    readonly property AddProfileModel model: vm
    signal closeRequested()

    readonly property real side: Math.max(0, width / 2 - 32)

    implicitHeight: vm.adding ? addingView.height : buttonsView.implicitHeight
    Behavior on implicitHeight {
        NumberAnimation { duration: 250 }
    }
    clip: true

    AddProfileModel {
        id: vm
        url: sheet.url
        onCloseRequested: sheet.closeRequested()
    }

    ColumnLayout {
        id: addingView
        objectName: "addingView"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        height: Math.min(168, sheet.side)
        spacing: 12
        opacity: vm.adding ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: 250 }
        }

        Item { Layout.fillHeight: true }
        Label {
            text: Texts.t("profile.add.addingProfileMsg")
            color: Theme.textOnSurface
            font.pixelSize: Theme.bodyLargeSize
            Layout.alignment: Qt.AlignHCenter
        }
        ProgressBar {
            indeterminate: true
            Material.accent: Theme.primary
            Layout.fillWidth: true
        }
        Button {
            objectName: "cancelAddButton"
            flat: true
            text: qsTranslate("QPlatformTheme", "Cancel")
            Layout.alignment: Qt.AlignHCenter
            onClicked: vm.cancel()
        }
        Item { Layout.fillHeight: true }
    }

    ColumnLayout {
        id: buttonsView
        objectName: "buttonsView"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        spacing: 16
        opacity: vm.adding ? 0 : 1
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: 250 }
        }

        RowLayout {
            spacing: 16
            Layout.alignment: Qt.AlignHCenter
            Repeater {
                model: [
                    {key: "add_from_clipboard_button", text: Texts.t("profile.add.fromClipboard"), glyph: "\u{1F4CB}"},
                    {key: "add_manually_button", text: Texts.t("profile.add.manually"), glyph: "\u270E"}
                ]
                delegate: AbstractButton {
                    id: square
                    required property var modelData
                    objectName: modelData.key
                    implicitWidth: sheet.side
                    implicitHeight: sheet.side
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.text
                    onClicked: modelData.key === "add_from_clipboard_button" ? vm.addFromClipboard()
                                                                             : vm.addManually()
                    background: Rectangle {
                        radius: 8
                        color: square.down ? Theme.surfaceContainerHighest : Theme.surfaceContainerHigh
                    }
                    contentItem: ColumnLayout {
                        spacing: 8
                        Item { Layout.fillHeight: true }
                        Label {
                            text: square.modelData.glyph
                            color: Theme.primary
                            font.pixelSize: Math.max(12, square.width / 3)
                            Layout.alignment: Qt.AlignHCenter
                        }
                        Label {
                            text: square.modelData.text
                            color: Theme.textOnSurface
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        Item { Layout.fillHeight: true }
                    }
                }
            }
        }

        AbstractButton {
            id: warpBar
            objectName: "add_warp_button"
            implicitHeight: 36
            Layout.fillWidth: true
            Accessible.role: Accessible.Button
            Accessible.name: Texts.t("profile.add.addWarp")
            onClicked: vm.addWarp()
            background: Rectangle {
                radius: 8
                color: warpBar.down ? Theme.surfaceContainerHighest : Theme.surfaceContainerHigh
            }
            contentItem: Item {
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    BrandIcon {
                        name: "globe"
                        size: 20
                        iconColor: Theme.primary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        text: Texts.t("profile.add.addWarp")
                        color: Theme.textOnSurface
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }
}
