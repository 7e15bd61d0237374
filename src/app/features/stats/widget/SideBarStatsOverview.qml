import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// The side-bar traffic panel: a Show More / Show Less button over the collapsed or expanded figures.
ColumnLayout {
    id: overview
    spacing: 8

    property alias model: stats

    SideBarStatsModel { id: stats }

    Button {
        id: showAll
        objectName: "showAllButton"
        flat: true
        // The name for assistive technology; contentItem draws the label.
        text: stats.showAll ? Texts.t("general.showLess") : Texts.t("general.showMore")
        Layout.alignment: Qt.AlignHCenter
        onClicked: stats.toggleShowAll()
        contentItem: Row {
            spacing: 4
            ShellIcon {
                name: "expand"
                size: 18
                color: Theme.primary
                rotation: stats.showAll ? 360 : 180
                anchors.verticalCenter: parent.verticalCenter
                Behavior on rotation { NumberAnimation { duration: 250 } }
            }
            AnimatedText {
                text: showAll.text
                color: Theme.primary
                font.weight: Theme.labelWeight
                font.pixelSize: Theme.bodyMediumSize
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    Item {
        Layout.fillWidth: true
        implicitHeight: stats.showAll ? expanded.implicitHeight : collapsed.implicitHeight

        StatsCard {
            id: collapsed
            objectName: "collapsedStats"
            width: parent.width
            opacity: stats.showAll ? 0 : 1
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 250 } }
            title: Texts.t("stats.traffic")
            rows: [
                {value: stats.downlinkSpeed, icon: "speed", semanticLabel: Texts.t("stats.speed")},
                {value: stats.downlinkTotal, icon: "transfer", semanticLabel: Texts.t("stats.totalTransferred")}
            ]
        }
        Column {
            id: expanded
            objectName: "expandedStats"
            width: parent.width
            spacing: 8
            opacity: stats.showAll ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 250 } }
            StatsCard {
                width: parent.width
                title: Texts.t("stats.trafficLive")
                rows: [
                    {value: stats.uplinkSpeed, label: "↑", labelColor: "#2E9E5B", semanticLabel: Texts.t("stats.uplink")},
                    {value: stats.downlinkSpeed, label: "↓", labelColor: Theme.error, semanticLabel: Texts.t("stats.downlink")}
                ]
            }
            StatsCard {
                width: parent.width
                title: Texts.t("stats.trafficTotal")
                rows: [
                    {value: stats.uplinkTotal, label: "↑", labelColor: "#2E9E5B", semanticLabel: Texts.t("stats.uplink")},
                    {value: stats.downlinkTotal, label: "↓", labelColor: Theme.error, semanticLabel: Texts.t("stats.downlink")}
                ]
            }
        }
    }
}
