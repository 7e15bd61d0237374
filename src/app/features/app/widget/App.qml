import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zindle

// The root view: the frame's theme and font from the root view's state, and whatever the router shows
// inside the service-mode gate. The root view is the context for toasts and dialogs.
Pane {
    id: root
    padding: 0

    AppState {
        id: appState
        window: root.Window.window
    }

    Binding { target: Theme; property: "systemDark"; value: SystemColorScheme.dark }
    // The shell's blocks (scaffold, page headers) navigate through the app's router.
    Binding { target: ShellNavigation; property: "navigator"; value: AppRouter }
    Binding { target: Theme; property: "mode"; value: appState.themeMode }
    Binding { target: Theme; property: "fontFamily"; value: appState.fontFamily }
    // In a right-to-left language the whole window mirrors: the pages and the popups of its overlay.
    Binding { target: root.Window.contentItem; property: "LayoutMirroring.enabled"; value: BrandIcons.rtl }
    Binding { target: root.Window.contentItem; property: "LayoutMirroring.childrenInherit"; value: true }
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.background
    Material.foreground: Theme.textOnSurface
    font.family: appState.fontFamily

    background: Rectangle {
        color: Theme.background
        Behavior on color {
            ColorAnimation { duration: 200 }
        }
    }

    // The close button's policy and every way out of the app.
    WindowWrapper {
        anchors.fill: parent

        // The tray icon, its menu and the dock badge, for as long as the app's view exists.
        TrayWrapper {
            anchors.fill: parent

        // Ctrl+W, Ctrl+, and Ctrl+V over every screen, sheet and dialog.
        ShortcutWrapper {
            anchors.fill: parent

            // Keeps the connection followed for as long as the app runs.
            ConnectionWrapper {
                anchors.fill: parent

                ServiceModeMismatchGate {
                    anchors.fill: parent

                    Loader {
                        anchors.fill: parent
                        active: appState.ready
                        sourceComponent: RootNavigator {
                            objectName: "rootNavigator"
                        }
                    }

                    // Until the sign-in is decided: the word mark and a spinner, nothing to act on.
                    Column {
                        objectName: "startupPlaceholder"
                        visible: !appState.ready
                        anchors.centerIn: parent
                        spacing: 24

                        BrandWordmark {
                            anchors.horizontalCenter: parent.horizontalCenter
                        }
                        BusyIndicator {
                            anchors.horizontalCenter: parent.horizontalCenter
                            running: !appState.ready
                        }
                    }
                }
            }
        }
        }
    }

    NotificationHost {
        objectName: "rootNotificationHost"
        anchors.fill: parent
        root: true
        z: 100
    }

    // The snack bars of the screens, one at a time.
    MessageAreaHost {
        anchors.fill: parent
    }

    FocusRing {}
}
