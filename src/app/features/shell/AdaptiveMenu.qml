import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zindle

// A drop-down menu anchored to the view that opens it (the caller calls toggle()). Items without sub-items
// run their action; items with sub-items become submenus built the same way, and their own action is not
// used.
Item {
    id: root

    property list<AdaptiveMenuItem> items
    readonly property bool opened: menu.opened
    readonly property Menu menu: menu

    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height

    function toggle() {
        if (menu.opened)
            menu.close()
        else
            menu.popup(root, 0, root.height)
    }

    function build(target, entries) {
        while (target.count > 0)
            target.takeItem(0)
        for (let i = 0; i < entries.length; ++i) {
            const entry = entries[i]
            if (entry.subItems.length > 0) {
                const sub = subMenu.createObject(root, {title: entry.title})
                build(sub, entry.subItems)
                target.addMenu(sub)
            } else {
                target.addItem(menuEntry.createObject(null, {entry: entry}))
            }
        }
        // Wide enough for its longest entry, so that no entry is cut off.
        let widest = 0
        for (let j = 0; j < target.count; ++j)
            widest = Math.max(widest, target.itemAt(j).implicitWidth)
        target.width = Math.max(200, widest + target.leftPadding + target.rightPadding)
    }

    onItemsChanged: build(menu, items)
    Component.onCompleted: build(menu, items)

    Component {
        id: menuEntry
        MenuItem {
            property AdaptiveMenuItem entry
            text: entry ? entry.title : ""
            onTriggered: entry.tapped()
        }
    }
    Component {
        id: subMenu
        Menu {
            Material.theme: Theme.dark ? Material.Dark : Material.Light
            background: MenuSurface {}
        }
    }

    Menu {
        id: menu
        objectName: "adaptiveMenu"
        // The entries' colours follow the app's theme wherever the menu is hosted.
        Material.theme: Theme.dark ? Material.Dark : Material.Light
        background: MenuSurface {}
    }

    // Drawn by itself: the style's raised surface comes through a shadow layer that the software renderer
    // draws as nothing, leaving the entries over the page.
    component MenuSurface: Rectangle {
        implicitWidth: 200
        implicitHeight: 48
        radius: 4
        color: Theme.surfaceContainerHigh
        border.color: Theme.outlineVariant
    }
}
