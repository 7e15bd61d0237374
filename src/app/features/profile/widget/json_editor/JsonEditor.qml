import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The JSON editor: a tree of rows with inline fields, or the document as text. Inputs, outputs and
// rules are described in json_editor_model.h; this file only lays out and binds.
Rectangle {
    id: editor

    property string jsonText
    property var expandedAtStart: []
    readonly property JsonEditorModel editorModel: editorModel
    signal changeReported(string configText)

    // Commits a field being edited, then delivers a pending report at once.
    function flush() {
        editor.forceActiveFocus()
        editorModel.flush()
    }

    readonly property color frameColor: editorModel.textInvalid ? Theme.error : Theme.primary
    readonly property color highlightColor: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.25)
    readonly property font monoFont: Qt.font({ family: "monospace", pixelSize: Theme.bodySmallSize })

    // The tree's glyphs, fields and menus take the theme's colours whatever the page around sets.
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.foreground: Theme.textOnSurface
    Material.accent: Theme.primary
    color: Theme.background
    border.color: frameColor
    border.width: editorModel.textInvalid ? 2 : 1
    implicitWidth: 640
    implicitHeight: 480

    JsonEditorModel {
        id: editorModel
        jsonText: editor.jsonText
        expandedAtStart: editor.expandedAtStart
        onChangeReported: (configText) => editor.changeReported(configText)
        onScrollRequested: (row) => {
            scrollAnimation.to = editorModel.offsetForRow(row, tree.height)
            scrollAnimation.restart()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: editor.border.width
        spacing: 0

        Rectangle {
            objectName: "editorHeader"
            Layout.fillWidth: true
            implicitHeight: 44
            color: Theme.primary

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 6
                spacing: 4

                Label {
                    text: "Config Editor:  "
                    color: Theme.textOnPrimary
                    font.weight: Theme.labelWeight
                }
                ToolButton {
                    objectName: "viewButton"
                    text: editorModel.editorView + " ▾"
                    Material.foreground: Theme.textOnPrimary
                    font.capitalization: Font.MixedCase
                    ToolTip.visible: hovered
                    ToolTip.text: "Change editor"
                    onClicked: viewMenu.open()
                    ThemedMenu {
                        id: viewMenu
                        MenuItem { text: "Tree"; onTriggered: editorModel.editorView = "tree" }
                        MenuItem { text: "Text"; onTriggered: editorModel.editorView = "text" }
                    }
                }
                Item { Layout.fillWidth: true }
                Button {
                    visible: editorModel.editorView === "text"
                    text: "Format"
                    flat: true
                    Material.foreground: Theme.textOnPrimary
                    font.capitalization: Font.MixedCase
                    onClicked: editorModel.format()
                }
                Label {
                    objectName: "resultCount"
                    visible: editorModel.editorView === "tree" && editorModel.resultCountText !== ""
                    text: editorModel.resultCountText
                    color: Theme.textOnPrimary
                }
                TextField {
                    id: searchField
                    objectName: "searchField"
                    visible: editorModel.editorView === "tree"
                    Layout.maximumWidth: 100
                    Layout.preferredWidth: 100
                    placeholderText: "🔍 Search"
                    inputMethodHints: Qt.ImhNoPredictiveText
                    color: Theme.textOnPrimary
                    placeholderTextColor: Qt.rgba(1, 1, 1, 0.7)
                    Material.accent: Theme.textOnPrimary
                    onTextChanged: editorModel.searchText = text
                }
                ToolButton {
                    visible: editorModel.editorView === "tree"
                    text: "▼"
                    Material.foreground: Theme.textOnPrimary
                    font.capitalization: Font.MixedCase
                    ToolTip.visible: hovered
                    ToolTip.text: "Next"
                    onClicked: editorModel.next()
                }
                ToolButton {
                    visible: editorModel.editorView === "tree"
                    text: "▲"
                    Material.foreground: Theme.textOnPrimary
                    font.capitalization: Font.MixedCase
                    ToolTip.visible: hovered
                    ToolTip.text: "Previous"
                    onClicked: editorModel.previous()
                }
                Button {
                    visible: editorModel.editorView === "tree"
                    text: "Expand All"
                    flat: true
                    Material.foreground: Theme.textOnPrimary
                    font.capitalization: Font.MixedCase
                    onClicked: editorModel.expandAll()
                }
                Button {
                    visible: editorModel.editorView === "tree"
                    text: "Collapse All"
                    flat: true
                    Material.foreground: Theme.textOnPrimary
                    font.capitalization: Font.MixedCase
                    onClicked: editorModel.collapseAll()
                }
                Button {
                    text: "Copy"
                    flat: true
                    Material.foreground: Theme.textOnPrimary
                    font.capitalization: Font.MixedCase
                    onClicked: editorModel.copy()
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 2
            visible: editorModel.textInvalid
            color: Theme.error
        }
        Label {
            objectName: "editorMessage"
            Layout.fillWidth: true
            Layout.margins: 6
            visible: editorModel.message !== ""
            text: editorModel.message
            textFormat: Text.PlainText
            color: Theme.error
        }

        ListView {
            id: tree
            objectName: "tree"
            visible: editorModel.editorView === "tree"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: editorModel.rows
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.AutoFlickDirection
            contentWidth: Math.max(width, 1100)
            reuseItems: true
            ScrollBar.vertical: ScrollBar { }
            ScrollBar.horizontal: ScrollBar { }
            delegate: TreeRow { }

            NumberAnimation {
                id: scrollAnimation
                target: tree
                property: "contentY"
                duration: 200
                easing.type: Easing.InOutQuad
            }
        }

        ScrollView {
            objectName: "textView"
            visible: editorModel.editorView === "text"
            Layout.fillWidth: true
            Layout.fillHeight: true
            TextArea {
                id: textArea
                objectName: "textArea"
                // Laid out only while shown: a large document's text costs seconds to lay out.
                text: editorModel.editorView === "text" ? editorModel.text : ""
                textFormat: TextEdit.PlainText
                font: editor.monoFont
                color: Theme.textOnSurface
                inputMethodHints: Qt.ImhNoPredictiveText
                onTextChanged: if (editorModel.editorView === "text") editorModel.editText(text)
            }
        }
    }

    // A key or scalar value shown as text, edited in place once tapped.
    component InlineField: Item {
        id: field
        property string shown
        property int rowIndex
        property JsonEditorModel em
        property font mono
        property color highlightColor
        property bool isKey
        property bool highlighted
        property int maxWidth: 400
        property bool editing: false
        readonly property bool emptyText: shown === "" && !isKey

        implicitWidth: editing ? input.implicitWidth : Math.max(label.implicitWidth, emptyText ? 400 : 0)
        implicitHeight: 24

        function begin(text) {
            input.text = text
            editing = true
            input.forceActiveFocus()
        }
        function commit() {
            if (!editing)
                return
            editing = false
            if (isKey)
                field.em.commitKey(field.rowIndex, input.text)
            else
                field.em.commitValue(field.rowIndex, input.text)
        }

        Rectangle {
            anchors.fill: label
            visible: field.highlighted && !field.editing
            color: field.highlightColor
            radius: 3
        }
        Label {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            visible: !field.editing
            text: field.shown
            color: Theme.textOnSurface
            font: field.mono
            textFormat: Text.PlainText
        }
        MouseArea {
            anchors.fill: parent
            visible: !field.editing
            onClicked: field.begin(field.shown)
        }
        TextField {
            id: input
            visible: field.editing
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: Math.max(20, Math.min(field.maxWidth, contentWidth + 16))
            font: field.mono
            padding: 2
            topPadding: 2
            bottomPadding: 2
            inputMethodHints: Qt.ImhNoPredictiveText
            onActiveFocusChanged: if (!activeFocus) field.commit()
            onAccepted: field.commit()
        }
    }

    component TreeRow: Item {
        id: row
        required property int index
        required property string kind
        required property string key
        required property bool isIndex
        required property string valueText
        required property bool boolValue
        required property int depth
        required property bool expanded
        required property string summary
        required property bool highlight
        required property var choices
        required property int choiceIndex
        required property string choiceHint
        required property bool startsEditing
        required property JsonEditorModel editor
        readonly property JsonEditorModel em: editor
        readonly property font mono: Qt.font({ family: "monospace", pixelSize: Theme.bodySmallSize })
        readonly property color highlightColor: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.25)
        readonly property bool container: kind === "object" || kind === "list"

        Connections {
            target: row.em
            function onMenuChosen() { addMenu.close() }
        }

        width: ListView.view ? ListView.view.contentWidth : 0
        height: (row.em ? row.em.rowHeight : 30)

        RowLayout {
            anchors.fill: parent
            spacing: 2

            ToolButton {
                objectName: "addButton"
                Layout.preferredWidth: 26
                Layout.preferredHeight: 26
                padding: 0
                text: "+"
                font.pixelSize: Theme.bodyMediumSize
                Material.foreground: Theme.textOnSurfaceVariant
                ToolTip.visible: hovered
                ToolTip.text: "Add new object"
                onClicked: {
                    addMenu.entries = row.em.menuEntries(row.index)
                    addMenu.open()
                }
                Popup {
                    id: addMenu
                    property var entries: []
                    // A popup takes its colours from the window, not from the editor it opens over.
                    Material.theme: Theme.dark ? Material.Dark : Material.Light
                    Material.foreground: Theme.textOnSurface
                    Material.background: Theme.surfaceContainer
                    y: parent.height
                    padding: 4
                    Column {
                        Repeater {
                            model: addMenu.entries
                            delegate: Item {
                                id: entry
                                required property var modelData
                                width: 180
                                height: entry.modelData.kind === "divider" ? 9 : 30
                                Rectangle {
                                    visible: entry.modelData.kind === "divider"
                                    anchors.centerIn: parent
                                    width: parent.width
                                    height: 1
                                    color: Theme.outline
                                }
                                ItemDelegate {
                                    visible: entry.modelData.kind !== "divider"
                                    enabled: entry.modelData.kind === "entry"
                                    anchors.fill: parent
                                    padding: 4
                                    text: (entry.modelData.objectGlyph ? "{ }  " : "") + entry.modelData.label
                                    font.pixelSize: Theme.bodyMediumSize
                                    onClicked: entry.modelData.editor.select(entry.modelData.row, entry.modelData.value)
                                }
                            }
                        }
                    }
                }
            }
            Item {
                Layout.preferredWidth: 18 + row.depth * 18 + (row.container ? 0 : 20)
            }
            Label {
                objectName: "expandGlyph"
                visible: row.container
                text: row.expanded ? "▾" : "▸"
                color: Theme.textOnSurfaceVariant
                TapHandler { onTapped: row.em.toggle(row.index) }
            }
            Label {
                visible: row.isIndex
                text: row.key
                font: row.mono
                color: Theme.textOnSurfaceVariant
                background: Rectangle {
                    visible: row.highlight
                    color: row.highlightColor
                }
                TapHandler { enabled: row.container; onTapped: row.em.toggle(row.index) }
            }
            InlineField {
                id: keyField
                visible: !row.isIndex
                rowIndex: row.index
                em: row.em
                mono: row.mono
                highlightColor: row.highlightColor
                isKey: true
                shown: row.key
                highlighted: row.highlight
                maxWidth: 100
                Component.onCompleted: if (row.startsEditing) begin("")
            }
            Label {
                visible: row.container
                text: row.summary
                color: Theme.textOnSurfaceVariant
                font: row.mono
                TapHandler { onTapped: row.em.toggle(row.index) }
            }
            Label {
                visible: !row.container
                text: " :"
                color: Theme.textOnSurfaceVariant
                font: row.mono
            }
            ComboBox {
                visible: !row.container && row.choices.length > 0
                Layout.preferredHeight: 28
                Layout.preferredWidth: 240
                model: row.choices
                currentIndex: row.choiceIndex
                displayText: currentIndex < 0 ? row.choiceHint : currentText
                font: row.mono
                onActivated: (i) => row.em.choose(row.index, row.choices[i])
            }
            CheckBox {
                visible: !row.container && row.choices.length === 0 && row.kind === "boolean"
                Layout.preferredHeight: 28
                checked: row.boolValue
                text: row.boolValue ? "true" : "false"
                padding: 0
                onToggled: row.em.setBool(row.index, checked)
            }
            InlineField {
                visible: !row.container && row.choices.length === 0 && row.kind !== "boolean"
                rowIndex: row.index
                em: row.em
                mono: row.mono
                highlightColor: row.highlightColor
                isKey: false
                shown: row.valueText
                maxWidth: row.kind === "number" ? 80 : 400
            }
            Item { Layout.fillWidth: true }
        }
    }
}
