import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zindle

// The WARP terms consent: Agree finishes with true, Decline with false, a click outside or Escape with
// nothing.
Dialog {
    id: dialog

    signal finished(var result)

    property var _answer: undefined

    WarpTermsLinks {
        id: links
    }

    function agree() {
        _answer = true
        close()
    }
    function decline() {
        _answer = false
        close()
    }

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: 420
    padding: 24
    title: Texts.t("config.warpConsent.title")

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.textOnSurface

    background: Rectangle {
        color: Theme.surface
        radius: Theme.dialogRadius
    }

    contentItem: Label {
        objectName: "warpConsentDescription"
        width: dialog.availableWidth
        text: Texts.rich("config.warpConsent.description")
        textFormat: Text.StyledText
        wrapMode: Text.Wrap
        color: Theme.textOnSurface
        linkColor: "blue"
        font.pixelSize: Theme.bodyMediumSize
        onLinkActivated: link => links.open(link)
        HoverHandler {
            cursorShape: parent.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }

    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        background: null
        Button {
            objectName: "warpDecline"
            flat: true
            text: Texts.t("general.decline")
            onClicked: dialog.decline()
        }
        Button {
            objectName: "warpAgree"
            flat: true
            text: Texts.t("general.agree")
            onClicked: dialog.agree()
        }
    }

    onClosed: finished(_answer)
}
