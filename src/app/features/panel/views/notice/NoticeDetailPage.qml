pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// The panel's announcements it is handed, as cards; "Notice not found" without any. Rules live in
// NoticeDetailPageModel.
Page {
    id: page

    // Given by the router.
    property string routeName
    property var extra

    implicitWidth: 368
    implicitHeight: 568
    background: Rectangle { color: Theme.background }

    NoticeDetailPageModel {
        id: vm
        routeName: page.routeName
        extra: page.extra ?? null
    }

    header: BrandPageHeader { title: Texts.t("notice.pageTitle") }

    ListView {
        id: list
        objectName: "noticeList"
        visible: vm.found
        anchors.fill: parent
        clip: true
        spacing: 12
        topMargin: 8
        bottomMargin: 16
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragAndOvershootBounds
        model: vm.notices
        delegate: NoticeCard {}
    }

    Label {
        objectName: "noticeNotFound"
        visible: !vm.found
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        // Fixed, in every language.
        text: "Notice not found"
        color: Theme.textOnSurfaceVariant
        font.pixelSize: Theme.bodyLargeSize
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }

    // One notice: icon and title, the whole content as written, the date at the bottom end.
    component NoticeCard: Rectangle {
        id: card

        required property var modelData
        required property int index

        objectName: "noticeCard" + index
        width: Math.min(ListView.view.width - 32, 720)
        x: (ListView.view.width - width) / 2
        implicitHeight: content.implicitHeight + 32
        radius: 16
        color: Theme.surface
        border.color: Theme.outlineVariant

        ColumnLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 16
            spacing: 10

            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                Rectangle {
                    implicitWidth: 28
                    implicitHeight: 28
                    radius: 8
                    color: Theme.primaryContainer
                    Layout.alignment: Qt.AlignTop
                    BrandIcon {
                        anchors.centerIn: parent
                        name: "announcement"
                        size: 16
                        iconColor: Theme.primary
                    }
                }
                Label {
                    objectName: "noticeTitle"
                    text: card.modelData.title
                    textFormat: Text.PlainText
                    color: Theme.textOnSurface
                    font.pixelSize: 15
                    font.bold: true
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                }
            }
            Label {
                objectName: "noticeContent"
                text: card.modelData.content
                textFormat: Text.PlainText
                color: Theme.textOnSurface
                font.pixelSize: 14
                lineHeight: 1.5
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                objectName: "noticeDate"
                text: card.modelData.dateText
                textFormat: Text.PlainText
                color: Theme.textOnSurfaceVariant
                font.pixelSize: 12
                Layout.alignment: Qt.AlignRight
            }
        }
    }
}
