import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// A page's top bar: back button, title in the primary colour, then the actions. Without onBack the back
// button pops the current route.
Item {
    id: header

    property string title
    // With a back action of its own the back button emits back(); otherwise it pops the current route.
    property bool customBack: false
    signal back()
    default property alias actions: actionRow.data

    readonly property bool hasActions: actionRow.children.length > 0

    implicitHeight: 56
    implicitWidth: row.implicitWidth

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 0

        Item { implicitWidth: 4 }
        ToolButton {
            objectName: "backButton"
            ToolTip.text: qsTranslate("QShortcut", "Back")
            ToolTip.visible: hovered
            contentItem: ShellIcon {
                name: "back"
                color: Theme.primary
            }
            onClicked: header.customBack ? header.back() : ShellNavigation.pop()
        }
        Item { implicitWidth: 8 }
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
