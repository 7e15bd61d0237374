pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The sort dialog of the profile list: one row per order, the selected one with its direction arrow. It
// stays open after each change; the list behind it re-orders at once.
ThemedDialog {
    id: dialog

    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: parent ? Math.min(parent.width - 32, 360) : 360
    padding: 8
    topPadding: 8
    title: Texts.t("general.sortBy")

    ProfilesSortModel {
        id: vm
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 0
        Repeater {
            model: vm.rows
            delegate: ItemDelegate {
                id: row
                required property var modelData
                readonly property bool selected: modelData.key === vm.by
                objectName: "sortRow_" + modelData.key
                highlighted: selected
                Layout.fillWidth: true
                onClicked: vm.tapRow(modelData.key)
                contentItem: RowLayout {
                    spacing: 16
                    BrandIcon {
                        name: row.modelData.key === "lastUpdate" ? "calendar" : "receiptText"
                        iconColor: row.selected ? Theme.primary : Theme.textOnSurfaceVariant
                    }
                    Label {
                        text: row.modelData.label
                        color: row.selected ? Theme.primary : Theme.textOnSurface
                        Layout.fillWidth: true
                    }
                    ToolButton {
                        objectName: "sortDirection"
                        visible: row.selected
                        text: "\u2191"
                        font.pixelSize: 20
                        rotation: vm.descending ? 180 : 0
                        Behavior on rotation {
                            NumberAnimation { duration: 100 }
                        }
                        Accessible.name: vm.modeName
                        onClicked: vm.toggleMode()
                    }
                }
            }
        }
    }
}
