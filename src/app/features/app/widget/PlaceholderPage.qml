import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// Stands in for a routed page that is not built yet: names the route.
Item {
    id: page

    property string routeName
    property string location
    property string kind

    implicitHeight: column.implicitHeight + 48

    ToolButton {
        objectName: "placeholderClose"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 4
        // Sheets close by their barrier; pages below a sheet show no button of their own.
        visible: page.kind === "fullScreenDialog" || (page.kind === "standard" && AppRouter.canPop)
        text: page.kind === "fullScreenDialog" ? "\u2715" : "\u2190"
        Accessible.name: page.kind === "fullScreenDialog" ? qsTranslate("QPlatformTheme", "Close")
                                                          : qsTranslate("QShortcut", "Back")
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
            objectName: "placeholderMessage"
            text: Texts.t("general.pageOnItsWay")
            color: Theme.textOnSurfaceVariant
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.location
            textFormat: Text.PlainText
            color: Theme.textOnSurfaceVariant
            elide: Text.ElideMiddle
        }
    }
}
