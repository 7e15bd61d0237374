import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zindle

// The root view. Navigation and the shell come with the app shell; until then the root view itself is
// the context for toasts and dialogs.
Pane {
    id: root
    padding: 0

    Binding { target: Theme; property: "systemDark"; value: SystemColorScheme.dark }
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.background
    Material.foreground: Theme.textOnSurface

    // Keeps the connection followed for as long as the app runs.
    ConnectionWrapper {
        anchors.fill: parent

        Column {
            anchors.centerIn: parent
            spacing: 8

            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Texts.t("general.appTitle")
                font.pixelSize: 32
                font.weight: Font.Medium
            }
        }
    }

    NotificationHost {
        objectName: "rootNotificationHost"
        anchors.fill: parent
        root: true
        z: 100
    }
}
