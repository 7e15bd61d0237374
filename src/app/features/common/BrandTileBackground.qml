import QtQuick
import QtQuick.Templates as T
import Zindle

// The hover, focus and press highlight of a row inside a rounded card: rounded itself, so that it never pokes
// out of the card's corners (Material's own highlight is square).
Rectangle {
    required property T.AbstractButton control

    radius: Theme.cardRadius - 4
    color: control.down ? Theme.splash : control.hovered || control.visualFocus ? Theme.highlight : "transparent"
}
