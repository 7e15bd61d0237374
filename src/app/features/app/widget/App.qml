import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The root view. Navigation, theme and the shell come with the app shell.
Pane {
    id: root
    Material.theme: Material.Light
    padding: 0

    Column {
        anchors.centerIn: parent
        spacing: 8

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Zindle"
            font.pixelSize: 32
            font.weight: Font.Medium
        }
    }
}
