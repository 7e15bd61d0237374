import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zindle

// A route shown as a modal bottom sheet over the page below. Fixed: the content at its own height (up to the
// whole window). Draggable: the sheet opens at half the height, its handle drags it between a quarter and the
// whole, and the content gets the sheet's extent as its scrollController (null when fixed).
Item {
    id: sheetPage

    property bool fixed: true
    default property alias content: body.data
    readonly property SheetExtent scrollController: fixed ? null : extent
    signal dismissed

    SheetExtent {
        id: extent
    }

    Rectangle {
        objectName: "sheetBarrier"
        anchors.fill: parent
        color: Theme.barrier

        MouseArea {
            anchors.fill: parent
            onClicked: sheetPage.dismissed()
        }
    }

    Pane {
        id: sheet
        objectName: "sheet"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: sheetPage.fixed ? Math.min(implicitHeight, sheetPage.height)
                                : sheetPage.height * extent.extent
        padding: 0
        topPadding: handle.height + 16
        implicitHeight: topPadding + body.childrenRect.height + 16
        background: Rectangle {
            color: Theme.surfaceContainerLow
            radius: Theme.sheetRadius
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: Theme.sheetRadius
                color: parent.color
            }
        }

        // Swallows clicks, so that only the barrier dismisses.
        MouseArea {
            anchors.fill: parent
        }

        Item {
            id: body
            anchors.fill: parent
        }

        Rectangle {
            id: handle
            objectName: "sheetHandle"
            parent: sheet
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            width: 32
            height: 4
            radius: 2
            color: Theme.outline

            MouseArea {
                property real lastY: 0
                anchors.centerIn: parent
                width: sheet.width
                height: 32
                enabled: !sheetPage.fixed
                cursorShape: sheetPage.fixed ? Qt.ArrowCursor : Qt.SizeVerCursor
                onPressed: mouse => lastY = mapToItem(sheetPage, mouse.x, mouse.y).y
                onPositionChanged: mouse => {
                    const y = mapToItem(sheetPage, mouse.x, mouse.y).y
                    extent.dragBy(y - lastY, sheetPage.height)
                    lastY = y
                }
            }
        }
    }
}
