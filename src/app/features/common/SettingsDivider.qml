import QtQuick
import Zindle

// A divider indented 16 at both ends.
Item {
    implicitHeight: 1
    implicitWidth: 64
    Rectangle {
        x: 16
        width: parent.width - 32
        height: 1
        color: Theme.outlineVariant
    }
}
