pragma ComponentBehavior: Bound

import QtQuick
import Zindle

// Two rings around the power button that breathe while connected: 2 s out, 2 s back, eased.
Item {
    id: rings

    property bool active: false
    property real size: 244
    // Off when the platform asks for less motion.
    property bool animationsEnabled: true

    readonly property bool animating: active && animationsEnabled
    property real t: 0

    width: size
    height: size
    enabled: false
    Accessible.ignored: true

    SequentialAnimation {
        running: rings.animating
        loops: Animation.Infinite
        NumberAnimation { target: rings; property: "t"; from: 0; to: 1; duration: 2000; easing.type: Easing.InOutQuad }
        NumberAnimation { target: rings; property: "t"; from: 1; to: 0; duration: 2000; easing.type: Easing.InOutQuad }
        onRunningChanged: if (!running) rings.t = 0
    }

    Repeater {
        model: [rings.size - 2, rings.size * 0.8]
        delegate: Rectangle {
            required property real modelData
            width: modelData
            height: modelData
            radius: modelData / 2
            x: (rings.size - modelData) / 2
            y: (rings.size - modelData) / 2
            color: "transparent"
            border.width: 1
            border.color: Theme.primary
            opacity: rings.active ? 0.14 + 0.24 * rings.t : 0.1
            scale: rings.animating ? 0.9 + 0.1 * rings.t : 1
        }
    }
}
