pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// The shared body of sheets and dialogs: a header with title, subtitle and close button over the body, and
// the actions below (stacked) or beside them (side by side), within the size limits.
Item {
    id: sheet

    property string title
    property string subtitle
    property Component body: null
    property Component actions: null
    // Items instead of components: they take the place of body and actions, stacked or side by side. Made in
    // the caller's own context, they reach its ids (a bound component cannot be loaded here).
    property Item bodyItem: null
    property Item actionsItem: null
    property bool showCloseButton: true
    property bool showDragHandle: false
    property real maxHeightFactor: 0.9
    // Negative: unlimited.
    property real maxHeight: -1
    property real maxWidth: 640
    property bool sideBySide: false
    // The window's height and the on-screen keyboard's (none on the desktop, unless the caller says).
    property real windowHeight: Window.height
    property real keyboardHeight: 0
    signal closeRequested()

    readonly property real heightLimit: BrandSheetLayout.maxSheetHeight(windowHeight, keyboardHeight,
                                                                        maxHeightFactor, maxHeight)
    readonly property bool dragHandleShown: BrandSheetLayout.drawsDragHandle(showDragHandle, sideBySide)
    readonly property real headerTop: BrandSheetLayout.headerTopInset(showDragHandle, sideBySide)

    implicitWidth: Math.min(maxWidth, sideBySide ? 720 : 480)
    implicitHeight: Math.min(heightLimit, sideBySide ? sideLayout.implicitHeight : stacked.implicitHeight)
    width: Math.min(implicitWidth, maxWidth)
    height: implicitHeight
    // Lifted above the keyboard.
    anchors.bottomMargin: keyboardHeight

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
        radius: Theme.sheetRadius
    }

    // Holds one of the caller's items at its own width.
    component ItemHolder: Item {
        id: holder
        property Item held: null
        visible: held !== null
        implicitHeight: held ? held.implicitHeight : 0
        onHeldChanged: if (held) held.parent = holder
        Binding {
            when: holder.held !== null
            target: holder.held
            property: "width"
            value: holder.width
        }
    }

    component Header: ColumnLayout {
        id: header
        property bool holdsItems: false
        spacing: 0
        RowLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 12
            Layout.topMargin: sheet.headerTop
            Layout.bottomMargin: 16
            ColumnLayout {
                spacing: 6
                Layout.fillWidth: true
                Label {
                    objectName: "sheetTitle"
                    text: sheet.title
                    color: Theme.primary
                    font.pixelSize: Theme.titleLargeSize
                    font.weight: Theme.titleWeight
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    visible: sheet.subtitle.length > 0
                    text: sheet.subtitle
                    color: Theme.textOnSurfaceVariant
                    font.pixelSize: Theme.bodyMediumSize
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
            ToolButton {
                objectName: "sheetCloseButton"
                visible: sheet.showCloseButton
                ToolTip.text: qsTranslate("QPlatformTheme", "Close")
                ToolTip.visible: hovered
                contentItem: ShellIcon { name: "close" }
                onClicked: sheet.closeRequested()
            }
            Item {
                visible: !sheet.showCloseButton
                implicitWidth: 12
            }
        }
        Loader {
            visible: sheet.body !== null || sheet.bodyItem === null
            sourceComponent: sheet.body
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 24
        }
        ItemHolder {
            held: header.holdsItems ? sheet.bodyItem : null
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 24
        }
    }

    ColumnLayout {
        id: stacked
        visible: !sheet.sideBySide
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "dragHandle"
            visible: sheet.dragHandleShown
            width: 32
            height: 4
            radius: 2
            color: Theme.outlineVariant
            Layout.topMargin: 10
            Layout.alignment: Qt.AlignHCenter
        }
        ScrollView {
            id: stackedScroll
            clip: true
            contentWidth: availableWidth
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: stackedHeader.implicitHeight
            Header {
                id: stackedHeader
                holdsItems: !sheet.sideBySide
                width: stackedScroll.availableWidth
            }
        }
        Rectangle {
            implicitHeight: 1
            color: Theme.outlineVariant
            Layout.fillWidth: true
        }
        Loader {
            visible: sheet.actions !== null || sheet.actionsItem === null
            sourceComponent: sheet.actions
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 16
            Layout.bottomMargin: 16
        }
        ItemHolder {
            held: sheet.sideBySide ? null : sheet.actionsItem
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 16
            Layout.bottomMargin: 16
        }
    }

    RowLayout {
        id: sideLayout
        visible: sheet.sideBySide
        anchors.fill: parent
        spacing: 0

        ScrollView {
            id: sideScroll
            clip: true
            contentWidth: availableWidth
            Layout.preferredWidth: sheet.width * 3 / 5
            Layout.fillHeight: true
            Layout.preferredHeight: sideHeader.implicitHeight
            Header {
                id: sideHeader
                holdsItems: sheet.sideBySide
                width: sideScroll.availableWidth
            }
        }
        Rectangle {
            implicitWidth: 1
            color: Theme.outlineVariant
            Layout.fillHeight: true
        }
        ScrollView {
            id: sideActions
            clip: true
            contentWidth: availableWidth
            Layout.fillWidth: true
            Layout.fillHeight: true
            Item {
                width: sideActions.availableWidth
                implicitHeight: Math.max(sideActionsLoader.height, sideActionsHolder.implicitHeight) + 40
                Loader {
                    id: sideActionsLoader
                    x: 20
                    y: 20
                    sourceComponent: sheet.actions
                }
                ItemHolder {
                    id: sideActionsHolder
                    x: 20
                    y: 20
                    width: parent.width - 40
                    held: sheet.sideBySide ? sheet.actionsItem : null
                }
            }
        }
    }
}
