import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// Hide the window or exit the app, optionally remembered. A click outside or Escape changes nothing.
ThemedDialog {
    id: dialog

    property bool remember: false
    signal exitChosen(bool remember)
    signal hideChosen(bool remember)

    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: parent ? Math.min(parent.width - 32, 400) : 400
    padding: 24
    title: Texts.t("window.alertMessage")

    onAboutToShow: remember = false

    header: Label {
        text: dialog.title
        color: Theme.primary
        font.pixelSize: Theme.dialogTitleSize
        font.weight: Theme.titleWeight
        wrapMode: Text.Wrap
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
    }

    contentItem: RowLayout {
        objectName: "rememberRow"
        spacing: 16

        CheckBox {
            objectName: "rememberBox"
            checked: dialog.remember
            padding: 0
            onToggled: dialog.remember = checked
        }
        Label {
            objectName: "rememberLabel"
            text: Texts.t("window.remember")
            color: Theme.textOnSurface
            font.pointSize: 16
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        // The whole row flips the choice, text included.
        TapHandler {
            onTapped: dialog.remember = !dialog.remember
        }
    }

    footer: RowLayout {
        spacing: 8

        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: "exitButton"
            text: Texts.t("window.close")
            flat: true
            onClicked: dialog.exitChosen(dialog.remember)
            Layout.bottomMargin: 16
        }
        Button {
            id: hideButton
            objectName: "hideButton"
            text: Texts.t("window.hide")
            onClicked: dialog.hideChosen(dialog.remember)
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
            contentItem: Label {
                text: hideButton.text
                font: hideButton.font
                color: Theme.textOnPrimary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 64
                implicitHeight: 36
                radius: 18
                color: hideButton.down ? Qt.darker(Theme.primary, 1.1) : Theme.primary
            }
        }
    }
}
