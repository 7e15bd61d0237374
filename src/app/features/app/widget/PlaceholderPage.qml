import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// Stands in for a routed page that is not built yet: names the route.
Item {
    id: page

    property string routeName
    property string location

    implicitHeight: column.implicitHeight + 48

    ToolButton {
        objectName: "placeholderClose"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 4
        visible: AppRouter.canPop
        text: "\u2715"
        onClicked: AppRouter.dismiss()
    }

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 480)
        spacing: 8

        Label {
            objectName: "placeholderTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.routeName
            font.pixelSize: Theme.titleLargeSize
            font.weight: Font.Bold
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "This page is on its way."
            color: Theme.textOnSurfaceVariant
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.location
            color: Theme.textOnSurfaceVariant
            elide: Text.ElideMiddle
        }
    }
}
