import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// The About page at "/about": identity, the update check, the working folder and the service's links.
// Rules live in AboutPageModel.
Page {
    id: page

    // The page fills what the router gives it; its content never sizes it.
    implicitWidth: 360
    implicitHeight: 640
    background: Rectangle { color: Theme.background }

    AboutPageModel {
        id: vm
        onSnackRequested: (message, durationMs) => snack.show(message, durationMs)
    }

    header: BrandPageHeader { title: Texts.t("about.pageTitle") }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(scroller.availableWidth, Theme.contentMaxWidth)
            x: Math.round((scroller.availableWidth - width) / 2)
            spacing: 0

            Item { implicitHeight: 16 }
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 72
                implicitHeight: 72
                radius: 18
                color: Theme.navigationIndicator
                clip: true
                AssetGenImage {
                    anchors.fill: parent
                    anchors.margins: 8
                    path: "assets/images/logo.png"
                }
            }
            Label {
                text: Texts.t("general.appTitle")
                color: Theme.primary
                font.bold: true
                font.pixelSize: Theme.titleLargeSize
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
            }
            Label {
                objectName: "versionLine"
                text: Texts.t("about.version") + " " + vm.presentVersion
                color: Theme.textOnSurfaceVariant
                font.pixelSize: Theme.bodySmallSize
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4
                Layout.bottomMargin: 16
            }

            BrandSectionCard {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                ColumnLayout {
                    width: parent.width
                    spacing: 0
                    BrandListTile {
                        objectName: "checkForUpdateTile"
                        title: Texts.t("about.checkForUpdate")
                        iconName: "refresh"
                        Layout.fillWidth: true
                        trailing: vm.checking ? spinner : null
                        onClicked: vm.tapCheckForUpdate()
                    }
                    BrandListTile {
                        objectName: "workingDirTile"
                        title: Texts.t("settings.general.openWorkingDir")
                        iconName: "server"
                        Layout.fillWidth: true
                        onClicked: vm.tapWorkingDirectory()
                    }
                }
            }
            BrandSectionCard {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                ColumnLayout {
                    width: parent.width
                    spacing: 0
                    BrandListTile {
                        objectName: "telegramTile"
                        title: Texts.t("about.telegramChannel")
                        iconName: "support"
                        Layout.fillWidth: true
                        onClicked: vm.tapTelegramChannel()
                    }
                    Rectangle {
                        implicitHeight: 1
                        color: Theme.outlineVariant
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                    }
                    BrandListTile {
                        objectName: "websiteTile"
                        title: Texts.t("about.officialWebsite")
                        iconName: "globe"
                        Layout.fillWidth: true
                        onClicked: vm.tapOfficialWebsite()
                    }
                }
            }
            Item { implicitHeight: 24 }
        }
    }

    // Made by the tile's loader, in the tile's context: bound components (pragma ComponentBehavior: Bound)
    // refuse that, so this file leaves the pragma out.
    Component {
        id: spinner
        BusyIndicator {
            objectName: "updateSpinner"
            running: true
            implicitWidth: 20
            implicitHeight: 20
            padding: 0
        }
    }

    SnackBar { id: snack }
}
