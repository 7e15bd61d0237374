import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// What a location that matches no route shows.
Item {
    id: page

    property string location

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 480)
        spacing: 12

        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Page not found"
            font.pixelSize: Theme.titleLargeSize
            font.weight: Font.Bold
        }
        Label {
            objectName: "notFoundLocation"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.location
            textFormat: Text.PlainText
            color: Theme.textOnSurfaceVariant
            wrapMode: Text.WrapAnywhere
        }
        Button {
            objectName: "notFoundHome"
            Layout.alignment: Qt.AlignHCenter
            text: Texts.t("home.pageTitle")
            onClicked: AppRouter.go("/")
        }
    }
}
