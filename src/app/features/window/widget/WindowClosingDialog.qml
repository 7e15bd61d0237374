import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// Hide the window or exit the app, optionally remembered. A click outside or Escape changes nothing.
Dialog {
    id: dialog

    property bool remember: false
    signal exitChosen(bool remember)
    signal hideChosen(bool remember)

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: parent ? Math.min(parent.width - 32, 400) : 400
    padding: 24
    title: Texts.t("window.alertMessage")

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.textOnSurface

    onAboutToShow: remember = false

    background: Rectangle {
        color: Theme.surface
        radius: Theme.dialogRadius
    }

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

    contentItem: Item {
        implicitHeight: row.implicitHeight
        implicitWidth: row.implicitWidth

        RowLayout {
            id: row
            objectName: "rememberRow"
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 16

            CheckBox {
                objectName: "rememberBox"
                checked: dialog.remember
                padding: 0
                onToggled: dialog.remember = checked
            }
            Label {
                text: Texts.t("window.remember")
                color: Theme.textOnSurface
                font.pointSize: 16
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        // The whole row flips the choice, text included.
        TapHandler {
            onTapped: dialog.remember = !dialog.remember
        }
    }

    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        background: null
        Button {
            objectName: "exitButton"
            text: Texts.t("window.close")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.exitChosen(dialog.remember)
        }
        Button {
            objectName: "hideButton"
            text: Texts.t("window.hide")
            highlighted: true
            Material.background: Theme.primary
            Material.foreground: Theme.textOnPrimary
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.hideChosen(dialog.remember)
        }
    }
}
