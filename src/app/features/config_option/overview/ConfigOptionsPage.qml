pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The options page: every row stores its option at once. Opened with a section ("warp", "fragment") it
// scrolls once, after its first frame, so that the section's row sits just under the bar.
Page {
    id: page

    property string section

    background: Rectangle { color: Theme.background }

    ConfigOptionsPageModel {
        id: vm
        section: page.section
    }

    header: NestedAppBar {
        objectName: "configOptionsBar"
        title: Texts.t("config.pageTitle")
        scrolledUnder: flick.contentY > 0
        ToolButton {
            objectName: "overflowMenuButton"
            contentItem: Label {
                text: "\u22EE"
                color: Theme.textOnSurface
                font.pixelSize: 20
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: menu.open()
            ThemedMenu {
                id: menu
                objectName: "overflowMenu"
                MenuItem {
                    objectName: "copyAnonymous"
                    text: Texts.t("settings.exportOptions")
                    onTriggered: vm.copyOptions(false)
                }
                MenuItem {
                    objectName: "copyAll"
                    text: Texts.t("settings.exportAllOptions")
                    onTriggered: vm.copyOptions(true)
                }
                MenuItem {
                    objectName: "importOptions"
                    text: Texts.t("settings.importOptions")
                    onTriggered: vm.importOptions()
                }
                MenuItem {
                    objectName: "resetOptions"
                    text: Texts.t("config.resetBtn")
                    onTriggered: vm.resetOptions()
                }
            }
        }
    }

    Flickable {
        id: flick
        objectName: "configOptionsScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        NumberAnimation {
            id: scrollAnimation
            target: flick
            property: "contentY"
            duration: 500
            easing.type: Easing.OutCubic
        }

        Column {
            id: column
            width: flick.width

            Repeater {
                id: rows
                model: vm.rows
                // One column per row; only the part of the row's kind is visible.
                delegate: Column {
                    id: row
                    required property int index
                    required property string kind
                    required property string title
                    required property string subtitle
                    required property bool subtitleError
                    required property bool progress
                    required property bool checked
                    required property bool usable
                    required property string viewKey
                    width: column.width
                    objectName: viewKey

                    TipCard {
                        visible: row.kind === "tip"
                        width: row.width
                        message: row.title
                    }
                    SettingsDivider {
                        visible: row.kind === "divider"
                        width: row.width
                    }
                    SettingsSection {
                        visible: row.kind === "heading"
                        width: row.width
                        title: row.title
                        viewKey: row.viewKey
                        textColor: Theme.primary
                    }
                    ItemDelegate {
                        objectName: "optionSwitch"
                        visible: row.kind === "switch"
                        width: row.width
                        enabled: row.usable
                        opacity: enabled ? 1 : 0.45
                        leftPadding: 16
                        rightPadding: 16
                        onClicked: vm.toggle(row.index, !row.checked)
                        contentItem: RowLayout {
                            spacing: 12
                            ColumnLayout {
                                spacing: 2
                                Layout.fillWidth: true
                                Label {
                                    text: row.title
                                    color: Theme.textOnSurface
                                    font.pixelSize: Theme.bodyLargeSize
                                    wrapMode: Text.Wrap
                                    Layout.fillWidth: true
                                }
                                Label {
                                    visible: text.length > 0
                                    text: row.subtitle
                                    textFormat: Text.PlainText
                                    color: Theme.textOnSurfaceVariant
                                    font.pixelSize: Theme.bodySmallSize
                                    wrapMode: Text.Wrap
                                    Layout.fillWidth: true
                                }
                            }
                            Switch {
                                checked: row.checked
                                onToggled: {
                                    const wanted = checked
                                    checked = Qt.binding(() => row.checked)
                                    vm.toggle(row.index, wanted)
                                }
                            }
                        }
                    }
                    ItemDelegate {
                        objectName: "optionTile"
                        visible: row.kind === "choice" || row.kind === "value" || row.kind === "plain"
                        width: row.width
                        enabled: row.usable
                        opacity: enabled ? 1 : 0.45
                        leftPadding: 16
                        rightPadding: 16
                        onClicked: vm.tap(row.index)
                        contentItem: ColumnLayout {
                            spacing: 2
                            Label {
                                text: row.title
                                color: Theme.textOnSurface
                                font.pixelSize: Theme.bodyLargeSize
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                            Label {
                                visible: text.length > 0
                                text: row.subtitle
                                textFormat: Text.PlainText
                                color: row.subtitleError ? Theme.error : Theme.textOnSurfaceVariant
                                font.pixelSize: Theme.bodySmallSize
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            ProgressBar {
                                visible: row.progress
                                indeterminate: true
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
        }
    }

    // Once, after the first frame: the section's row goes just under the bar.
    function scrollToSection() {
        if (vm.sectionKey.length === 0)
            return
        for (let i = 0; i < rows.count; ++i) {
            const item = rows.itemAt(i) as Item
            if (!item || item.objectName !== vm.sectionKey || item.height <= 0)
                continue
            const top = item.mapToItem(null, 0, 0).y
            const barTop = page.header ? page.header.mapToItem(null, 0, 0).y : 0
            scrollAnimation.to = vm.scrollTarget(flick.contentY, top, barTop, flick.contentHeight - flick.height)
            scrollAnimation.start()
            return
        }
    }

    property bool _scrollRequested: false
    Timer {
        id: scrollTimer
        interval: 0
        onTriggered: page.scrollToSection()
    }
    Connections {
        target: page.Window.window
        enabled: !page._scrollRequested && page.Window.window !== null
        function onFrameSwapped() {
            page._scrollRequested = true
            scrollTimer.start()
        }
    }
}
