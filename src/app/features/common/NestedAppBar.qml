import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// The bar pinned at the top of a scrolling page: a drawer button while the root scaffold has a drawer, else
// a back button when the page can be popped; the title (centred on "/") and the actions.
ToolBar {
    id: bar

    property string title
    default property alias actions: actionRow.data
    property bool elevated: false
    // Something scrolls under the bar (the page sets it).
    property bool scrolledUnder: false

    readonly property string leading: NestedAppBarRules.leading(RootScaffoldKey.hasDrawer, ShellNavigation.canPop)
    readonly property bool titleCentered: NestedAppBarRules.titleCentered(ShellNavigation.location)

    implicitHeight: Theme.appBarHeight
    background: Rectangle {
        color: Theme.background
        Rectangle {
            visible: bar.elevated || bar.scrolledUnder
            anchors.top: parent.bottom
            width: parent.width
            height: 3
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.cardShadow }
                GradientStop { position: 1; color: "transparent" }
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ToolButton {
            objectName: "drawerButton"
            ToolTip.text: qsTranslate("QShortcut", "Menu")
            ToolTip.visible: hovered
            Accessible.name: ToolTip.text
            visible: bar.leading === "drawer"
            contentItem: ShellIcon {
                name: "menu"
                color: Theme.primary
            }
            onClicked: RootScaffoldKey.openDrawer()
        }
        ToolButton {
            objectName: "backButton"
            visible: bar.leading === "back"
            // The toolkit's own label, translated with its texts.
            ToolTip.text: qsTranslate("QShortcut", "Back")
            ToolTip.visible: hovered
            Accessible.name: ToolTip.text
            contentItem: ShellIcon {
                name: "back"
                color: Theme.primary
            }
            onClicked: ShellNavigation.pop()
        }
        Label {
            objectName: "barTitle"
            text: bar.title
            color: Theme.primary
            font.pixelSize: Theme.appBarTitleSize
            font.weight: Font.ExtraBold
            elide: Text.ElideRight
            horizontalAlignment: bar.titleCentered ? Text.AlignHCenter : Text.AlignLeft
            leftPadding: bar.leading === "none" ? 16 : 4
            Layout.fillWidth: true
        }
        Row {
            id: actionRow
            Layout.rightMargin: 4
        }
    }
}
