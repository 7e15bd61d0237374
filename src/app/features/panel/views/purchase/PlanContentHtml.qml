pragma ComponentBehavior: Bound

import QtQuick
import Zindle

// A plan's description: plain text as it is, or the blocks PlanContentRenderer reads out of its mark-up.
// Paragraph texts are StyledText written by the renderer from escaped text, never the panel's own HTML.
Column {
    id: root
    objectName: "planContentHtml"

    property string content
    property color textColor: Theme.textOnSurface

    readonly property var rendered: PlanContentRenderer.render(content, Theme.primary)
    readonly property color markerColor: Theme.tertiary

    spacing: 0
    visible: rendered.kind !== "nothing"

    Text {
        objectName: "planContentPlain"
        visible: root.rendered.kind === "plain"
        width: root.width
        text: root.rendered.kind === "plain" ? root.rendered.text : ""
        textFormat: Text.PlainText
        color: root.textColor
        font.pixelSize: Theme.bodyMediumSize
        lineHeight: 1.5
        wrapMode: Text.Wrap
    }

    Repeater {
        model: root.rendered.kind === "blocks" ? root.rendered.blocks : []
        // One item per block, its kind's part shown (a Loader of inner components would not load them here).
        delegate: Item {
            id: block
            required property var modelData
            readonly property string kind: modelData.kind
            width: root.width
            height: kind === "gap" ? modelData.height
                  : kind === "heading" ? headingText.implicitHeight
                  : kind === "list" ? listColumn.implicitHeight : paragraphText.implicitHeight

            Text {
                id: headingText
                visible: block.kind === "heading"
                width: parent.width
                text: visible ? block.modelData.text : ""
                textFormat: Text.StyledText
                color: Theme.primary
                font.pixelSize: block.modelData.level === 1 ? 19 : block.modelData.level === 2 ? 17 : 15
                font.weight: Font.ExtraBold
                lineHeight: 1.28
                wrapMode: Text.Wrap
            }
            Text {
                id: paragraphText
                visible: block.kind === "paragraph"
                width: parent.width
                text: visible ? block.modelData.text : ""
                textFormat: Text.StyledText
                color: root.textColor
                font.pixelSize: 13
                lineHeight: 1.5
                wrapMode: Text.Wrap
            }
            Column {
                id: listColumn
                visible: block.kind === "list"
                width: parent.width
                spacing: 7
                Repeater {
                    model: listColumn.visible ? block.modelData.items : []
                    delegate: Row {
                        id: item
                        required property var modelData
                        width: block.width
                        Text {
                            width: 22
                            text: item.modelData.marker
                            textFormat: Text.PlainText
                            color: root.markerColor
                            font.pixelSize: 13
                            font.weight: Font.ExtraBold
                            lineHeight: 1.5
                        }
                        Text {
                            width: item.width - 22
                            text: item.modelData.text
                            textFormat: Text.StyledText
                            color: root.textColor
                            font.pixelSize: 13
                            lineHeight: 1.5
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
    }
}
