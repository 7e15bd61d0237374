import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// A toast placed directly by its caller: a row as narrow as its content on the surface colour, with an
// optional glyph before the message.
Rectangle {
    id: view

    property string message
    // "info", "error" or "success"
    property string kind: "info"
    property url icon

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 16
    radius: 4
    color: Theme.surface

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 8

        // A bare tool button draws a tinted glyph without private imports.
        ToolButton {
            objectName: "toastGlyph"
            visible: String(view.icon).length > 0
            display: AbstractButton.IconOnly
            focusPolicy: Qt.NoFocus
            hoverEnabled: false
            padding: 0
            background: null
            icon.source: view.icon
            icon.width: 20
            icon.height: 20
            icon.color: view.kind === "error" ? Theme.error
                      : view.kind === "success" ? Theme.tertiary
                      : Theme.textOnSurface
        }
        Label {
            text: view.message
            color: Theme.textOnSurface
            textFormat: Text.PlainText
        }
    }
}
