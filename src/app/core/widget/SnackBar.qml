import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zindle

// A short message at the bottom of its parent. show() keeps it for a while (a new message replaces the
// shown one); the message area's host binds message and visible instead.
Rectangle {
    id: bar

    property string message
    // A colour of the caller's; transparent leaves the theme's. Text on a tint is white.
    property color tint: "transparent"
    readonly property bool tinted: tint.a > 0
    // A leading icon of the app's set by name; empty: none.
    property string icon
    // A small spinner in front of the text, in place of an icon: work still running.
    property bool spinner: false
    readonly property color textColor: tinted || !Theme.dark ? "#FFFFFF" : Theme.textOnSurface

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
    readonly property real iconSpace: spinner ? 16 + 12 : icon.length > 0 ? 20 + 12 : 0
    width: Math.min(label.implicitWidth + iconSpace + 32, parent ? parent.width - 32 : 560)
    height: Math.max(label.implicitHeight, iconSpace > 0 ? 20 : 0) + 28
    radius: Theme.snackRadius
    color: tinted ? tint : Theme.dark ? Theme.surfaceContainerHighest : "#323232"

    BrandIcon {
        objectName: "snackBarIcon"
        visible: bar.icon.length > 0 && !bar.spinner
        name: bar.icon
        size: 20
        iconColor: bar.textColor
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
    }

    BusyIndicator {
        objectName: "snackBarSpinner"
        visible: bar.spinner
        running: bar.spinner && bar.visible
        width: 16
        height: 16
        padding: 0
        Material.accent: bar.textColor
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
    }

    Label {
        id: label
        anchors.fill: parent
        anchors.margins: 14
        anchors.leftMargin: 16 + bar.iconSpace
        anchors.rightMargin: 16
        objectName: "snackBarText"
        text: bar.message
        textFormat: Text.PlainText
        color: bar.textColor
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
    }

    Timer {
        id: timer
        onTriggered: bar.visible = false
    }
}
