import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zindle

// A menu on the theme's raised surface with the text on it and the primary colour as accent, whatever the
// button it opens from sets for itself. Drawn by itself: the style's raised surface needs a shadow layer not
// every renderer draws.
Menu {
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surfaceContainer
    Material.foreground: Theme.textOnSurface

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 48
        radius: 8
        color: Theme.surfaceContainer
        border.color: Theme.outlineVariant
    }
}
