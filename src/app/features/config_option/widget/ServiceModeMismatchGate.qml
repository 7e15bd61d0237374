import QtQuick

// Shows its child. Its check of the stored service mode against this machine comes with the options page.
Item {
    id: gate
    default property alias content: holder.data

    Item {
        id: holder
        anchors.fill: parent
    }
}
