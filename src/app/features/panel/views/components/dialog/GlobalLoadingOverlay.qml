import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The global loading overlay's entry: a scrim that takes all pointer input, and a card with a spinner and
// the current message.
Item {
    id: overlay
    objectName: "globalLoadingOverlay"
    anchors.fill: parent

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.5)
    }
    MouseArea {
        objectName: "globalLoadingScrim"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        anchors.centerIn: parent
        width: content.implicitWidth + 48
        height: content.implicitHeight + 48
        radius: Theme.cardRadius
        color: Theme.surface

        ColumnLayout {
            id: content
            anchors.centerIn: parent
            spacing: 16
            BusyIndicator {
                running: true
                Material.accent: Theme.primary
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "globalLoadingMessage"
                visible: GlobalLoadingManager.hasMessage
                text: GlobalLoadingManager.message
                textFormat: Text.PlainText
                color: Theme.textOnSurface
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.maximumWidth: 280
                Layout.alignment: Qt.AlignHCenter
            }
        }
    }
}
