import QtQuick
import QtQuick.Controls
import Zindle

// A short message at the bottom of its parent. show() keeps it for a while (a new message replaces the
// shown one); the message area's host binds message and visible instead.
Rectangle {
    id: bar

    property string message
    // A colour of the caller's; transparent leaves the theme's. Text on a tint is white.
    property color tint: "transparent"
    readonly property bool tinted: tint.a > 0

    function show(text, durationMs) {
        message = text
        timer.interval = durationMs
        timer.restart()
        visible = true
    }

    objectName: "snackBar"
    visible: false
    z: 100
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: 24
    width: Math.min(label.implicitWidth + 32, parent ? parent.width - 32 : 560)
    height: label.implicitHeight + 28
    radius: Theme.snackRadius
    color: tinted ? tint : Theme.dark ? Theme.surfaceContainerHighest : "#323232"

    Label {
        id: label
        anchors.fill: parent
        anchors.margins: 14
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        objectName: "snackBarText"
        text: bar.message
        textFormat: Text.PlainText
        color: bar.tinted || !Theme.dark ? "#FFFFFF" : Theme.textOnSurface
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
    }

    Timer {
        id: timer
        onTriggered: bar.visible = false
    }
}
