import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// One field of the account forms: the text field with its label, an optional lock glyph in front, an eye
// button on password fields and room for a trailing item (the Send Code button or the countdown), with the
// field's rule text under it.
ColumnLayout {
    id: field

    property string label
    property string text
    property string errorText
    property bool password: false
    // Masked while set; the eye button asks for a flip through toggleHidden().
    property bool hidden: true
    property bool lockIcon: false
    property bool enabled: true
    default property alias trailing: trailingSlot.data
    signal edited(string text)
    signal toggleHidden()
    signal accepted()

    spacing: 2

    Label {
        Layout.fillWidth: true
        Layout.leftMargin: 4
        text: field.label
        elide: Text.ElideRight
        color: input.activeFocus ? Theme.primary : Theme.textOnSurfaceVariant
        font.pixelSize: Theme.bodySmallSize
        font.weight: Font.DemiBold
    }
    TextField {
        id: input
        objectName: field.objectName + "Input"
        Layout.fillWidth: true
        enabled: field.enabled
        Accessible.name: field.label
        // Its accessible text stays masked while hidden (see installAccessibleControls).
        readonly property string secretName: field.password ? field.label : ""
        text: field.text
        echoMode: field.password && field.hidden ? TextInput.Password : TextInput.Normal
        inputMethodHints: field.password ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText : Qt.ImhNone
        leftPadding: field.lockIcon ? 44 : 16
        rightPadding: trailingRow.width + 12
        onTextEdited: field.edited(text)
        onAccepted: field.accepted()

        BrandIcon {
            visible: field.lockIcon
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "lock"
            size: 20
            iconColor: Theme.textOnSurfaceVariant
        }

        Row {
            id: trailingRow
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0

            // Its items are centred on the field's line.
            RowLayout {
                id: trailingSlot
                anchors.verticalCenter: parent.verticalCenter
                spacing: 0
            }
            ToolButton {
                objectName: field.objectName + "Eye"
                visible: field.password
                anchors.verticalCenter: parent.verticalCenter
                ToolTip.text: Texts.t(field.hidden ? "general.showPassword" : "general.hidePassword")
                ToolTip.visible: hovered
                Accessible.name: ToolTip.text
                contentItem: Text {
                    // visibility and visibility_off of the app's icon font.
                    text: field.hidden ? "\ue8f4" : "\ue8f5"
                    font.family: BrandIcons.fontFamily
                    font.pixelSize: 20
                    color: Theme.textOnSurfaceVariant
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: field.toggleHidden()
            }
        }
    }
    Label {
        objectName: field.objectName + "Error"
        Layout.fillWidth: true
        Layout.leftMargin: 4
        visible: field.errorText.length > 0
        text: field.errorText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.error
        font.pixelSize: Theme.bodySmallSize
    }
}
