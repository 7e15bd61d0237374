pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// The settings page at "/settings": general preferences and the memory-limit switch. Rules live in
// SettingsOverviewPageModel.
Page {
    id: page

    // The page fills what the router gives it; its content never sizes it.
    implicitWidth: 360
    implicitHeight: 640
    background: Rectangle { color: Theme.background }

    SettingsOverviewPageModel { id: vm }

    component SectionTitle: SettingsSection {
        textColor: Theme.primary
        textFont: ({ pixelSize: 14, weight: Font.Bold })
        Layout.fillWidth: true
    }

    header: BrandPageHeader { title: Texts.t("settings.pageTitle") }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(scroller.availableWidth, Theme.contentMaxWidth)
            x: Math.round((scroller.availableWidth - width) / 2)
            spacing: 0

            SectionTitle {
                viewKey: "generalSection"
                title: Texts.t("settings.general.sectionTitle")
            }
            BrandSectionCard {
                objectName: "generalTiles"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                ColumnLayout {
                    width: parent.width
                    spacing: 4
                    BrandListTile {
                        objectName: "localeTile"
                        title: Texts.t("settings.general.locale")
                        subtitle: vm.localeText
                        iconName: "globe"
                        Layout.fillWidth: true
                        onClicked: vm.chooseLocale()
                    }
                    BrandListTile {
                        objectName: "themeModeTile"
                        title: Texts.t("settings.general.themeMode")
                        subtitle: vm.themeModeText
                        iconName: "settings2"
                        Layout.fillWidth: true
                        onClicked: vm.chooseThemeMode()
                    }
                    BrandListTile {
                        objectName: "closingTile"
                        title: Texts.t("settings.general.actionAtClosing")
                        subtitle: vm.actionAtCloseText
                        iconName: "close"
                        Layout.fillWidth: true
                        onClicked: vm.chooseActionAtClose()
                    }
                    BrandSwitchTile {
                        objectName: "autoStartTile"
                        title: Texts.t("settings.general.autoStart")
                        iconName: "power"
                        value: vm.autoStart
                        enabled: vm.autoStartReady
                        Layout.fillWidth: true
                        onChanged: value => vm.setAutoStart(value)
                    }
                    BrandSwitchTile {
                        objectName: "silentStartTile"
                        title: Texts.t("settings.general.silentStart")
                        iconName: "restore"
                        value: vm.silentStart
                        Layout.fillWidth: true
                        onChanged: value => vm.setSilentStart(value)
                    }
                }
            }
            // Rows only some platforms have; none here.
            Item {
                objectName: "platformTiles"
                visible: vm.platformRowCount > 0
                Layout.fillWidth: true
            }
            Item { implicitHeight: 16 }
            SectionTitle {
                viewKey: "advancedSection"
                title: Texts.t("settings.advanced.sectionTitle")
            }
            BrandSectionCard {
                objectName: "advancedTiles"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                ColumnLayout {
                    width: parent.width
                    spacing: 0
                    BrandSwitchTile {
                        objectName: "memoryLimitTile"
                        title: Texts.t("settings.advanced.memoryLimit")
                        subtitle: Texts.t("settings.advanced.memoryLimitMsg")
                        iconName: "server"
                        value: vm.memoryLimit
                        Layout.fillWidth: true
                        onChanged: value => vm.setMemoryLimit(value)
                    }
                }
            }
            Item { implicitHeight: 24 }
        }
    }
}
