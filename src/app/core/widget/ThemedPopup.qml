import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zindle

// A popup in the theme's colours whatever it is opened over: the surface with the text on it, the primary
// colour as accent, and the theme's scrim behind it when modal (Material's own dim lightens a dark page).
// It takes the focus when it opens, so that Escape closes it as its close button does.
Popup {
    focus: true

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.textOnSurface

    Overlay.modal: Rectangle {
        color: Theme.barrier
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }

    background: Rectangle {
        color: Theme.surface
        radius: Theme.dialogRadius
    }
}
