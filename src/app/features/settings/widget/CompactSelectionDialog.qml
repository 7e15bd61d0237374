pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// One option out of a short list in a small card without buttons; tapping a row finishes with its index.
ThemedPopup {
    id: dialog

    property string title
    property var options: []
    property int selectedIndex: -1
    // The badge's icon by name in the app's icon set; no badge without one.
    property string icon
    property SettingsDialogBridge bridge
    signal finished(var result)

    property var _result: ({})

    function finish(result) {
        _result = result
        close()
    }
    onClosed: finished(_result)

    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 0
    clip: true
    width: parent ? Math.min(420, parent.width - 48) : 420
    height: parent ? Math.min(implicitHeight, parent.height - 48) : implicitHeight
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    background: Rectangle {
        color: Theme.surface
        radius: Theme.dialogRadius
        border.color: Theme.outlineVariant
    }

    contentChildren: [
    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 10
            BrandIconBadge {
                objectName: "titleBadge"
                icon: dialog.icon
                visible: dialog.icon.length > 0
            }
            Label {
                objectName: "dialogTitle"
                text: dialog.title
                color: Theme.primary
                font.bold: true
                font.pixelSize: Theme.bodyLargeSize
                elide: Label.ElideRight
                Layout.fillWidth: true
            }
            RoundButton {
                objectName: "closeButton"
                text: "\u2715"
                flat: true
                implicitWidth: 36
                implicitHeight: 36
                ToolTip.visible: hovered
                ToolTip.text: dialog.bridge ? dialog.bridge.closeText : ""
                onClicked: dialog.close()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.outlineVariant }

        ListView {
            id: list
            objectName: "optionList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 8
            implicitHeight: contentHeight
            clip: true
            spacing: 4
            model: dialog.options
            delegate: ItemDelegate {
                id: row
                required property string modelData
                required property int index
                readonly property bool selected: index === dialog.selectedIndex
                objectName: "option" + index
                width: ListView.view.width
                implicitHeight: 52
                onClicked: dialog.finish({ action: "pick", index: index })
                background: Rectangle {
                    radius: 14
                    color: row.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.09)
                                        : "transparent"
                }
                contentItem: RowLayout {
                    Label {
                        text: row.modelData
                        color: row.selected ? Theme.primary : Theme.textOnSurface
                        elide: Label.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        visible: row.selected
                        text: "\u2713"
                        color: Theme.primary
                    }
                }
            }
        }
    }
    ]
}
