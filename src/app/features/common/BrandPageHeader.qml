import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// A page's top bar: back button, title in the primary colour, then the actions. Without onBack the back
// button pops the current route; on a tab's own page, which has nothing to pop, the narrow layout's drawer
// button stands in its place and the wide layout shows neither.
Item {
    id: header

    property string title
    // With a back action of its own the back button emits back(); otherwise it pops the current route.
    property bool customBack: false
    signal back()
    default property alias actions: actionRow.data

    readonly property bool hasActions: actionRow.children.length > 0
    readonly property string leading: NestedAppBarRules.pageHeaderLeading(customBack, RootScaffoldKey.hasDrawer,
                                                                          ShellNavigation.canPop)

    implicitHeight: 56
    implicitWidth: row.implicitWidth

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 0

        Item { implicitWidth: 4 }
        ToolButton {
            objectName: "drawerButton"
            ToolTip.text: qsTranslate("QShortcut", "Menu")
            ToolTip.visible: hovered
            Accessible.name: ToolTip.text
            visible: header.leading === "drawer"
            contentItem: ShellIcon {
                name: "menu"
                color: Theme.primary
            }
            onClicked: RootScaffoldKey.openDrawer()
        }
        ToolButton {
            objectName: "backButton"
            visible: header.leading === "back"
            ToolTip.text: qsTranslate("QShortcut", "Back")
            ToolTip.visible: hovered
            Accessible.name: ToolTip.text
            contentItem: ShellIcon {
                name: "back"
                color: Theme.primary
            }
            onClicked: header.customBack ? header.back() : ShellNavigation.pop()
        }
        Item { implicitWidth: header.leading === "none" ? 12 : 8 }
        Label {
            objectName: "headerTitle"
            text: header.title
            color: Theme.primary
            font.pixelSize: 20
            font.weight: Font.ExtraBold
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
        }
        Row {
            id: actionRow
        }
        Item {
            objectName: "trailingGap"
            visible: header.hasActions
            implicitWidth: 4
        }
    }
}
