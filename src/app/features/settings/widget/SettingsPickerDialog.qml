pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// One option out of a list: tapping a row finishes with its index; Reset and Cancel below.
SettingsDialogFrame {
    id: dialog

    property var options: []
    property int selectedIndex: -1

    ListView {
        id: list
        objectName: "optionList"
        width: parent.width
        height: Math.min(contentHeight, dialog.parent ? dialog.parent.height * 0.4 : 240)
        clip: true
        model: dialog.options
        delegate: ItemDelegate {
            id: row
            required property string modelData
            required property int index
            readonly property bool selected: index === dialog.selectedIndex
            objectName: "option" + index
            width: ListView.view.width
            onClicked: dialog.finish({ action: "pick", index: index })
            background: Rectangle {
                color: row.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.10)
                                    : "transparent"
                radius: 8
            }
            contentItem: RowLayout {
                Label {
                    text: row.modelData
                    font.pixelSize: 14
                    font.bold: row.selected
                    color: row.selected ? Theme.primary : Theme.textOnSurface
                    elide: Label.ElideRight
                    Layout.fillWidth: true
                }
                Rectangle {
                    visible: row.selected
                    implicitWidth: 20
                    implicitHeight: 20
                    radius: 10
                    color: Theme.primary
                    Label {
                        anchors.centerIn: parent
                        text: "\u2713"
                        color: Theme.textOnPrimary
                        font.pixelSize: 12
                    }
                }
            }
        }
    }

    buttons: [
        Button {
            objectName: "resetButton"
            flat: true
            text: Texts.t("general.reset")
            onClicked: dialog.finish({ action: "reset" })
        },
        Button {
            objectName: "cancelButton"
            flat: true
            text: dialog.bridge ? dialog.bridge.cancelText : ""
            onClicked: dialog.close()
        }
    ]
}
