import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zindle

// The consent to the WARP terms: Agree finishes with true, Decline with false, a tap outside with nothing.
ThemedDialog {
    id: dialog

    signal finished(var result)
    property var _answer: undefined

    function agree() {
        dialog._answer = true
        dialog.close()
    }
    function decline() {
        dialog._answer = false
        dialog.close()
    }

    title: Texts.t("config.warpConsent.title")
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width - 48, 468) : 360
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    WarpConsentLinks { id: links }

    Label {
        id: consentText
        width: dialog.availableWidth
        objectName: "warpConsentText"
        text: Texts.rich("config.warpConsent.description")
        textFormat: Text.StyledText
        linkColor: "#1e88e5"
        wrapMode: Text.Wrap
        color: Theme.textOnSurface
        font.pixelSize: Theme.bodyMediumSize
        onLinkActivated: link => links.open(link)

        HoverHandler {
            cursorShape: consentText.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }

    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        background: null
        Button {
            objectName: "declineButton"
            text: Texts.t("general.decline")
            flat: true
            onClicked: dialog.decline()
        }
        Button {
            objectName: "agreeButton"
            text: Texts.t("general.agree")
            flat: true
            onClicked: dialog.agree()
        }
    }

    onClosed: finished(_answer)
}
