import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The offer of a newer release. Nothing but its own buttons closes it; a forced release has no Later.
ThemedPopup {
    id: popup

    required property NewVersionDialogModel dialog
    signal finished(var result)
    readonly property real windowWidth: parent ? parent.width : 0
    readonly property real windowHeight: parent ? parent.height : 0
    // The actions beside the body in a wide, low window; below it otherwise.
    readonly property bool sideBySide: dialog.sideBySideFor(windowWidth, windowHeight)
    readonly property bool actionsInRow: dialog.actionsInRowFor(actionsArea.width - 2 * actionsArea.inset)
    onClosed: finished(null)

    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    width: Math.min(520, windowWidth - 32)
    height: Math.min(implicitHeight, windowHeight - 32, dialog.maxHeightFor(windowHeight))
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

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
                textFormat: Text.PlainText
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
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                objectName: box.highlighted ? "newVersionValue" : "currentVersionValue"
                text: box.value
                textFormat: Text.PlainText
                color: box.highlighted ? Theme.primary : Theme.textOnSurface
                font.pixelSize: Theme.bodyLargeSize
                font.weight: Font.DemiBold
                maximumLineCount: 1
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }

    component OutlinedAction: Button {
        id: outlined
        flat: true
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        background: Rectangle {
            implicitHeight: 40
            radius: Theme.buttonRadius
            color: "transparent"
            border.color: Theme.outline
        }
        contentItem: Label {
            text: outlined.text
            color: Theme.primary
            font.weight: Font.Medium
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }

    // Filled in the primary colour; its label and glyph in the colour made to be read on it.
    component FilledAction: Button {
        id: filled
        property int glyph: 0
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        background: Rectangle {
            implicitHeight: 40
            radius: Theme.buttonRadius
            color: filled.down ? Qt.darker(Theme.primary, 1.1) : Theme.primary
        }
        // The label row sits on the button itself (ids inside a deferred content item are not allowed).
        contentItem: Item {
            implicitWidth: filledRow.implicitWidth
            implicitHeight: filledRow.implicitHeight
        }
        Row {
            id: filledRow
            anchors.centerIn: parent
            spacing: 8
            Glyph {
                visible: filled.glyph !== 0
                code: filled.glyph
                size: 18
                color: Theme.textOnPrimary
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                objectName: filled.objectName + "Label"
                text: filled.text
                color: Theme.textOnPrimary
                font.weight: Font.Medium
                elide: Text.ElideRight
                width: Math.min(implicitWidth, filled.availableWidth - (filled.glyph !== 0 ? 26 : 0))
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    // The one child fills the popup's content item and gives it its implicit size.
    GridLayout {
        anchors.fill: parent
        columns: popup.sideBySide ? 3 : 1
        rowSpacing: 0
        columnSpacing: 0

        ScrollView {
            id: scroll
            clip: true
            contentWidth: availableWidth
            Layout.fillWidth: !popup.sideBySide
            Layout.fillHeight: true
            Layout.preferredWidth: popup.sideBySide ? popup.availableWidth * 3 / 5 : -1
            Layout.preferredHeight: headerAndBody.implicitHeight

            ColumnLayout {
                id: headerAndBody
                width: scroll.availableWidth
                spacing: 16
                ColumnLayout {
                    spacing: 6
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 12
                    Layout.topMargin: popup.sideBySide ? 16 : 24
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
                    Layout.bottomMargin: 24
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
            }
        }

        Rectangle {
            color: Theme.outlineVariant
            implicitWidth: 1
            implicitHeight: 1
            Layout.fillWidth: !popup.sideBySide
            Layout.fillHeight: popup.sideBySide
        }

        // Secondary (Later, or the website) first in a row; the main action on top in a column.
        Item {
            id: actionsArea
            objectName: "actionsArea"
            readonly property real inset: popup.sideBySide ? 20 : 24
            Layout.fillWidth: true
            Layout.fillHeight: popup.sideBySide
            implicitHeight: actions.implicitHeight + (popup.sideBySide ? 40 : 32)

            GridLayout {
                id: actions
                x: actionsArea.inset
                y: popup.sideBySide ? 20 : 16
                width: actionsArea.width - 2 * actionsArea.inset
                columns: popup.actionsInRow ? 2 : 1
                rowSpacing: 8
                columnSpacing: 12

                OutlinedAction {
                    objectName: "laterButton"
                    visible: popup.dialog.showLater
                    text: Texts.t("appUpdate.laterBtnTxt")
                    Layout.row: popup.actionsInRow ? 0 : 1
                    Layout.column: 0
                    onClicked: popup.dialog.tapLater()
                }
                OutlinedAction {
                    objectName: "websiteButton"
                    visible: popup.dialog.showWebsite
                    text: Texts.t("about.officialWebsite")
                    Layout.row: popup.actionsInRow ? 0 : 1
                    Layout.column: 0
                    onClicked: popup.dialog.tapWebsite()
                }
                FilledAction {
                    objectName: "quitButton"
                    visible: popup.dialog.showQuit
                    text: Texts.t("tray.quit")
                    Layout.row: 0
                    Layout.column: popup.actionsInRow ? 1 : 0
                    onClicked: popup.dialog.quit()
                }
                FilledAction {
                    objectName: "updateNowButton"
                    visible: popup.dialog.canUpdate
                    text: Texts.t("appUpdate.updateNowBtnTxt")
                    glyph: 0xe2c4 // file_download
                    Layout.row: 0
                    Layout.column: popup.actionsInRow ? 1 : 0
                    onClicked: popup.dialog.tapUpdateNow()
                }
            }
        }
    }
}
