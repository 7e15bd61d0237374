import QtQuick
import Zindle

// A text whose changes cross over in 250 ms: the new one fades in, grows from 88 % of its width and slides
// down from a fifth of its height above; the old one does the same backwards. The same text again does
// nothing.
Item {
    id: root

    property string text
    property font font
    property color color: Theme.textOnSurface
    readonly property int transitions: state.transitions

    implicitWidth: Math.max(entering.implicitWidth, leaving.visible ? leaving.implicitWidth : 0)
    implicitHeight: entering.implicitHeight

    TextTransition {
        id: state
        text: root.text
        onCrossOver: crossOver.restart()
    }

    Text {
        id: leaving
        objectName: "leavingText"
        text: state.leavingText
        textFormat: Text.PlainText
        font: root.font
        color: root.color
        visible: crossOver.running
        transformOrigin: Item.Center
    }
    Text {
        id: entering
        objectName: "enteringText"
        text: state.text
        textFormat: Text.PlainText
        font: root.font
        color: root.color
        transformOrigin: Item.Center
    }

    ParallelAnimation {
        id: crossOver
        NumberAnimation { target: entering; property: "opacity"; from: 0; to: 1; duration: 250 }
        NumberAnimation { target: entering; property: "scale"; from: 0.88; to: 1; duration: 250 }
        NumberAnimation {
            target: entering; property: "y"; from: -entering.implicitHeight / 5; to: 0; duration: 250
        }
        NumberAnimation { target: leaving; property: "opacity"; from: 1; to: 0; duration: 250 }
        NumberAnimation { target: leaving; property: "scale"; from: 1; to: 0.88; duration: 250 }
        NumberAnimation {
            target: leaving; property: "y"; from: 0; to: -leaving.implicitHeight / 5; duration: 250
        }
    }
}
