import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The offer of a newer release. Nothing but its own buttons closes it; a forced release has no Later.
Popup {
    id: popup

    required property NewVersionDialogModel dialog
    signal finished(var result)
    // The actions form one row when their area is at least 280 wide.
    readonly property bool actionsInRow: availableWidth - 48 >= 280
    onClosed: finished(null)

    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    width: parent ? Math.min(520, parent.width - 32) : 520
    height: parent ? Math.min(implicitHeight, parent.height - 32, 620) : implicitHeight
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.textOnSurface

    Overlay.modal: Rectangle { color: Theme.barrier }

    background: Rectangle {
        color: Theme.surface
        radius: 24
        border.color: Theme.outlineVariant
    }

    component Glyph: Text {
        property int code
        property real size: 24
        text: String.fromCodePoint(code)
        font.family: BrandIcons.fontFamily
        font.pixelSize: size
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }

    component NoticeBox: Rectangle {
        id: noticeBox
        property string notice
        implicitHeight: noticeRow.implicitHeight + 24
        radius: 14
        color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.12)
        RowLayout {
            id: noticeRow
            anchors.fill: parent
            anchors.margins: 12
            spacing: 10
            Glyph { code: 0xe002; color: Theme.error; Layout.alignment: Qt.AlignTop }
            Label {
                text: noticeBox.notice
                color: Theme.textOnSurface
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }

    component VersionBox: Rectangle {
        id: box
        property string label
        property string value
        property bool highlighted: false
        Layout.fillWidth: true
        implicitHeight: boxColumn.implicitHeight + 24
        radius: 14
        color: highlighted ? Theme.navigationIndicator : Theme.surfaceContainerHigh
        ColumnLayout {
            id: boxColumn
            anchors.fill: parent
            anchors.margins: 12
            spacing: 4
            Label {
                text: box.label
                color: Theme.textOnSurfaceVariant
                font.pixelSize: Theme.bodySmallSize
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: box.highlighted ? "newVersionValue" : "currentVersionValue"
                text: box.value
                color: box.highlighted ? Theme.primary : Theme.textOnSurface
                font.pixelSize: Theme.bodyLargeSize
                font.weight: Font.DemiBold
                maximumLineCount: 1
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 16
        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 24
            Label {
                text: Texts.t("appUpdate.dialogTitle")
                color: Theme.primary
                font.pixelSize: Theme.titleLargeSize
                font.weight: Theme.titleWeight
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                text: Texts.t("appUpdate.updateMsg")
                color: Theme.textOnSurfaceVariant
                font.pixelSize: Theme.bodyMediumSize
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
                spacing: 16
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 72
                    implicitHeight: 72
                    radius: 36
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Theme.connectionButtonFirst }
                        GradientStop { position: 1; color: Theme.connectionButtonSecond }
                    }
                    Glyph { anchors.centerIn: parent; code: 0xe62a; size: 36; color: "#FFFFFF" }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    VersionBox {
                        label: Texts.t("appUpdate.currentVersionLbl")
                        value: popup.dialog.currentVersion
                    }
                    Glyph {
                        code: BrandIcons.rtl ? 0xe5c4 : 0xe5c8
                        color: Theme.textOnSurfaceVariant
                    }
                    VersionBox {
                        label: Texts.t("appUpdate.newVersionLbl")
                        value: popup.dialog.newVersion
                        highlighted: true
                    }
                }
                NoticeBox {
                    objectName: "forceNotice"
                    visible: popup.dialog.notice.length > 0
                    notice: popup.dialog.notice
                    Layout.fillWidth: true
                }
            }

            // One row (Later first) when there is room, else a column with Update Now on top.
            GridLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.bottomMargin: 24
                columns: popup.actionsInRow ? 4 : 1
                rowSpacing: 8
                columnSpacing: 12

                Button {
                    objectName: "laterButton"
                    visible: popup.dialog.showLater
                    text: Texts.t("appUpdate.laterBtnTxt")
                    flat: true
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.row: popup.actionsInRow ? 0 : 3
                    Layout.column: 0
                    background: Rectangle {
                        implicitHeight: 40
                        radius: Theme.buttonRadius
                        color: "transparent"
                        border.color: Theme.outline
                    }
                    onClicked: popup.dialog.tapLater()
                }
                Button {
                    objectName: "websiteButton"
                    visible: popup.dialog.showWebsite
                    text: Texts.t("about.officialWebsite")
                    flat: true
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.row: popup.actionsInRow ? 0 : 2
                    Layout.column: popup.actionsInRow ? 1 : 0
                    onClicked: popup.dialog.tapWebsite()
                }
                Button {
                    objectName: "quitButton"
                    visible: popup.dialog.showQuit
                    text: Texts.t("tray.quit")
                    highlighted: true
                    Material.foreground: Theme.textOnPrimary
                    background: Rectangle {
                        implicitHeight: 40
                        radius: Theme.buttonRadius
                        color: Theme.primary
                    }
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.row: popup.actionsInRow ? 0 : 1
                    Layout.column: popup.actionsInRow ? 2 : 0
                    onClicked: popup.dialog.quit()
                }
                Button {
                    objectName: "updateNowButton"
                    visible: popup.dialog.canUpdate
                    text: Texts.t("appUpdate.updateNowBtnTxt")
                    highlighted: true
                    Material.foreground: Theme.textOnPrimary
                    background: Rectangle {
                        implicitHeight: 40
                        radius: Theme.buttonRadius
                        color: Theme.primary
                    }
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.row: 0
                    Layout.column: popup.actionsInRow ? 3 : 0
                    onClicked: popup.dialog.tapUpdateNow()
                }
            }
    }
}
