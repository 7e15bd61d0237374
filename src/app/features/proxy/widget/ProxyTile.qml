import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zindle

// One outbound of a group: its name, whether it is the group's selection, and its delay mark. Tapping runs
// the page's or sheet's action; a long press shows the name as selectable text.
ItemDelegate {
    id: tile

    property string tag
    property int delay: 0
    property bool selected: false
    readonly property string kind: ProxyTileRules.delayKind(tile.delay)
    readonly property string displayText: ProxyTileRules.text(tile.tag)

    implicitHeight: 56
    // The name for assistive technology; contentItem draws the label.
    text: tile.displayText
    focusPolicy: Qt.StrongFocus
    // The chosen node reads as checked and selected: a button reports its own `checked`, whatever the
    // attached property says.
    checked: tile.selected
    Accessible.selectable: true
    Accessible.selected: tile.selected
    Accessible.description: tile.kind === "untested" ? ""
                            : tile.kind === "failed" ? Texts.t("proxies.delaySemantics.timeout")
                                                     : Texts.t("proxies.delaySemantics.result", {delay: tile.delay})

    onPressAndHold: nameDialog.open()

    background: Rectangle {
        radius: 12
        color: tile.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08) : Theme.surface
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    contentItem: RowLayout {
        spacing: 12
        Label {
            objectName: "proxyTileText"
            text: tile.displayText
            textFormat: Text.PlainText
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            color: tile.selected ? Theme.primary : Theme.textOnSurface
            font.weight: tile.selected ? Font.DemiBold : Font.Normal
            Layout.fillWidth: true
        }
        Item {
            objectName: "delayMark"
            implicitWidth: 18
            implicitHeight: 18
            Rectangle {
                anchors.centerIn: parent
                visible: tile.kind !== "failed"
                width: tile.kind === "slow" ? 13 : 9
                height: tile.kind === "slow" ? 6 : 9
                radius: height / 2
                color: tile.kind === "untested" ? "transparent" : ProxyTileRules.delayColour(tile.delay, Theme.dark)
                border.width: tile.kind === "untested" ? 2 : 0
                border.color: Theme.textOnSurfaceVariant
            }
            BrandIcon {
                anchors.centerIn: parent
                visible: tile.kind === "failed"
                name: "close"
                size: 15
                iconColor: Theme.error
            }
        }
    }

    ThemedDialog {
        id: nameDialog
        objectName: "proxyNameDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        standardButtons: Dialog.Close
        TextEdit {
            objectName: "proxyNameText"
            text: tile.displayText
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: Text.Wrap
            color: Theme.textOnSurface
        }
    }
}
