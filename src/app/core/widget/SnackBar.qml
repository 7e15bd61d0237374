import QtQuick
import QtQuick.Controls
import Zindle

// A short message at the bottom of its parent for a while; a new message replaces the shown one.
Rectangle {
    id: bar

    property string message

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
    color: Theme.dark ? Theme.surfaceContainerHighest : "#323232"

    Label {
        id: label
        anchors.fill: parent
        anchors.margins: 14
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        text: bar.message
        color: Theme.dark ? Theme.textOnSurface : "#FFFFFF"
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
    }

    Timer {
        id: timer
        onTriggered: bar.visible = false
    }
}
