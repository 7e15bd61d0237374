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
        delegate: Loader {
            id: block
            required property var modelData
            width: root.width
            sourceComponent: modelData.kind === "gap" ? gap
                           : modelData.kind === "heading" ? heading
                           : modelData.kind === "list" ? list : paragraph

            Component {
                id: gap
                Item { height: block.modelData.height }
            }
            Component {
                id: heading
                Text {
                    text: block.modelData.text
                    textFormat: Text.StyledText
                    color: Theme.primary
                    font.pixelSize: block.modelData.level === 1 ? 19 : block.modelData.level === 2 ? 17 : 15
                    font.weight: Font.ExtraBold
                    lineHeight: 1.28
                    wrapMode: Text.Wrap
                }
            }
            Component {
                id: paragraph
                Text {
                    text: block.modelData.text
                    textFormat: Text.StyledText
                    color: root.textColor
                    font.pixelSize: 13
                    lineHeight: 1.5
                    wrapMode: Text.Wrap
                }
            }
            Component {
                id: list
                Column {
                    spacing: 7
                    Repeater {
                        model: block.modelData.items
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
}
