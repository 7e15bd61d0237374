import QtQuick
import QtQuick.Controls
import Zindle

// The menu button of a profile tile: opens or closes the profile's menu.
ToolButton {
    id: button

    required property ProfileTileModel model
    readonly property ProfileActionsMenu menu: actionsMenu

    objectName: "profileActionButton"
    contentItem: ShellIcon {
        name: "menu"
        color: Theme.textOnSurface
    }
    ToolTip.visible: hovered
    ToolTip.text: qsTranslate("QShortcut", "Menu")
    Accessible.role: Accessible.Button
    Accessible.name: qsTranslate("QShortcut", "Menu")
    onClicked: actionsMenu.toggle()

    ProfileActionsMenu {
        id: actionsMenu
        model: button.model
        anchors.top: parent.bottom
    }
}
