pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// The node sheet of the home page: the outbounds of one group, following the live list. A tile tap closes
// the sheet first and then asks for the switch.
ThemedPopup {
    id: sheet

    property string groupTag
    signal switchRequested(string groupTag, string outboundTag)

    parent: Overlay.overlay
    modal: true
    width: parent ? parent.width : 0
    height: parent ? parent.height * 0.55 : 0
    y: parent ? parent.height - height : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    NodeSheetModel {
        id: vm
        groupTag: sheet.groupTag
    }

    background: Rectangle {
        color: Theme.surface
        radius: Theme.sheetRadius
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "sheetHandle"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            implicitWidth: 32
            implicitHeight: 4
            radius: 2
            color: Theme.outline
            DragHandler {
                target: null
                yAxis.enabled: true
                xAxis.enabled: false
                onActiveChanged: if (!active && translation.y > 40) sheet.close()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 8
            Label {
                text: Texts.t("home.selectServer")
                color: Theme.primary
                font.pixelSize: Theme.titleLargeSize
                font.weight: Font.Bold
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "sheetClose"
                onClicked: sheet.close()
                ToolTip.text: qsTranslate("QPlatformTheme", "Close")
                ToolTip.visible: hovered
                contentItem: BrandIcon { name: "close"; size: 22 }
            }
        }
        ListView {
            objectName: "nodeList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: vm.emptyText.length === 0
            clip: true
            spacing: 4
            leftMargin: 12
            rightMargin: 12
            model: vm.items
            delegate: ProxyTile {
                required property var modelData
                width: ListView.view.width - 24
                tag: modelData.tag
                delay: modelData.delay
                selected: modelData.selected
                onClicked: {
                    sheet.close()
                    sheet.switchRequested(sheet.groupTag, modelData.tag)
                }
            }
        }
        Label {
            objectName: "nodeSheetEmpty"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: vm.emptyText.length > 0
            text: vm.emptyText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: Theme.textOnSurfaceVariant
        }
    }
}
