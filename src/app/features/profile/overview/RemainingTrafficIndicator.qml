import QtQuick
import Zindle

// A horizontal bar filled to the used share of a subscription's traffic, in a two-colour gradient.
Item {
    id: bar

    property real ratio: 0
    property color fromColor
    property color toColor

    implicitHeight: 6

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.surfaceContainerHighest
    }
    Rectangle {
        objectName: "trafficFill"
        height: parent.height
        width: parent.width * Math.max(0, Math.min(1, isNaN(bar.ratio) ? 1 : bar.ratio))
        radius: height / 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: bar.fromColor }
            GradientStop { position: 1; color: bar.toColor }
        }
    }
}
