pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The quick-settings sheet: the service mode, WARP, the TLS fragment and the way to every option. It has no
// title; going to the options page replaces its location, so the sheet leaves.
Flickable {
    id: sheet

    implicitHeight: column.implicitHeight
    contentHeight: column.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    QuickSettingsModel { id: vm }

    ColumnLayout {
        id: column
        width: sheet.width
        spacing: 0

        TabBar {
            id: modes
            objectName: "serviceModeSegments"
            currentIndex: vm.selectedMode
            Material.accent: Theme.primary
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Repeater {
                model: vm.modeLabels
                delegate: TabButton {
                    id: segment
                    required property string modelData
                    required property int index
                    contentItem: Label {
                        text: segment.modelData
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignHCenter
                    }
                    onClicked: vm.selectMode(index)
                }
            }
        }

        Item { implicitHeight: 8 }

        ItemDelegate {
            objectName: "warpSwitch"
            visible: vm.warpConsentGiven
            Layout.fillWidth: true
            onClicked: vm.setWarpEnabled(!vm.warpEnabled)
            onPressAndHold: vm.openOptions("warp")
            contentItem: RowLayout {
                Label { text: Texts.t("config.enableWarp"); Layout.fillWidth: true }
                Switch {
                    checked: vm.warpEnabled
                    onToggled: vm.setWarpEnabled(checked)
                    onPressAndHold: vm.openOptions("warp")
                }
            }
        }
        ItemDelegate {
            objectName: "setupWarp"
            visible: !vm.warpConsentGiven
            Layout.fillWidth: true
            onClicked: vm.openOptions("warp")
            contentItem: RowLayout {
                Label { text: Texts.t("config.setupWarp"); Layout.fillWidth: true }
                Label { text: "\u203A"; font.pixelSize: 20 }
            }
        }
        ItemDelegate {
            objectName: "tlsFragmentSwitch"
            Layout.fillWidth: true
            onClicked: vm.setTlsFragmentEnabled(!vm.tlsFragmentEnabled)
            onPressAndHold: vm.openOptions("fragment")
            contentItem: RowLayout {
                Label { text: Texts.t("config.enableTlsFragment"); Layout.fillWidth: true }
                Switch {
                    checked: vm.tlsFragmentEnabled
                    onToggled: vm.setTlsFragmentEnabled(checked)
                    onPressAndHold: vm.openOptions("fragment")
                }
            }
        }
        ItemDelegate {
            objectName: "allOptions"
            Layout.fillWidth: true
            onClicked: vm.openOptions("")
            contentItem: RowLayout {
                Label { text: Texts.t("config.allOptions"); Layout.fillWidth: true }
                Label { text: "\u203A"; font.pixelSize: 20 }
            }
        }
        Item { implicitHeight: 16 }
    }
}
