import QtQuick
import Zindle

// Shows its child unchanged and asks for an offered service mode when the stored one cannot run here.
Item {
    id: gate
    default property alias content: holder.data

    ServiceModeMismatchGateModel {
        objectName: "serviceModeGate"
        window: gate.Window.window
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
