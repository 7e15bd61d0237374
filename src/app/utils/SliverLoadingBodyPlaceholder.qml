import QtQuick
import QtQuick.Controls

// Fills the rest of a page while its content loads.
Item {
    implicitHeight: 120
    BusyIndicator {
        anchors.centerIn: parent
        running: parent.visible
    }
}
