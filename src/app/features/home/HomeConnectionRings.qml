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

    // The value is sampled 20 times a second rather than every frame: the rings move a fraction of a pixel
    // per step, and each frame repaints the whole window, which at the display's rate kept a core busy.
    readonly property int stepMs: 50
    property double startedAt: 0

    // Ease-in-out (quadratic) of the phase u in [0, 1].
    function eased(u: real): real {
        return u < 0.5 ? 2 * u * u : 1 - 2 * (1 - u) * (1 - u)
    }

    function step() {
        // Kept in [0, 2) also when the wall clock is set back.
        const phase = ((((Date.now() - startedAt) % 4000) + 4000) % 4000) / 2000
        t = eased(phase <= 1 ? phase : 2 - phase)
    }

    Component.onCompleted: startedAt = Date.now()
    onAnimatingChanged: {
        startedAt = Date.now()
        t = 0
    }

    Timer {
        interval: rings.stepMs
        repeat: true
        running: rings.animating
        onTriggered: rings.step()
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
