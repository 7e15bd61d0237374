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
                const sub = subMenu.createObject(root, {title: entry.title, glyph: entry.icon})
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

    // An entry: the item's glyph (when set) before its title.
    component EntryItem: MenuItem {
        id: entryItem
        property string glyph
        contentItem: Row {
            spacing: 12
            BrandIcon {
                visible: entryItem.glyph.length > 0
                name: entryItem.glyph
                size: 20
                iconColor: Theme.textOnSurfaceVariant
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                text: entryItem.text
                color: Theme.textOnSurface
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    Component {
        id: menuEntry
        EntryItem {
            property AdaptiveMenuItem entry
            text: entry ? entry.title : ""
            glyph: entry ? entry.icon : ""
            onTriggered: entry.tapped()
        }
    }
    // The Material menu surface in the app's colours, whatever the opener's own background is.
    component SurfaceMenu: Menu {
        // The glyph of this menu's own entry when it is a submenu.
        property string glyph
        delegate: Component {
            EntryItem {
                id: subEntry
                glyph: (subEntry.subMenu as SurfaceMenu)?.glyph ?? ""
            }
        }
        Material.theme: Theme.dark ? Material.Dark : Material.Light
        Material.foreground: Theme.textOnSurface
        Material.accent: Theme.primary
        topPadding: 8
        bottomPadding: 8
        background: Rectangle {
            objectName: "menuSurface"
            implicitWidth: 200
            implicitHeight: 48
            radius: 8
            color: Theme.surfaceContainer
            border.color: Theme.outlineVariant
        }
    }

    Component {
        id: subMenu
        SurfaceMenu {}
    }

    SurfaceMenu {
        id: menu
        objectName: "adaptiveMenu"
    }
}
