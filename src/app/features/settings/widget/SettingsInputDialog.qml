pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// Asks for one text; the rules of OK, Reset and the custom action are in settings_input_dialog.h.
SettingsDialogFrame {
    id: dialog

    property string initialText
    property bool hasSuggestions: false
    property bool digitsOnly: false
    property bool hasReset: false
    property string customLabel
    readonly property alias text: field.text

    function finishWith(action) {
        finish({ action: action, text: field.text })
    }

    onOpened: field.forceActiveFocus()

    ColumnLayout {
        width: parent.width
        spacing: 4

        TextField {
            id: field
            objectName: "inputField"
            Layout.fillWidth: true
            text: dialog.initialText
            placeholderText: dialog.title
            selectByMouse: true
            validator: dialog.digitsOnly && !dialog.hasSuggestions ? digits : null
            property RegularExpressionValidator digits: RegularExpressionValidator {
                regularExpression: /[0-9]*/
            }
            // One line: line breaks that come in with pasted text are dropped.
            onTextEdited: {
                if (/[\r\n]/.test(text))
                    text = text.replace(/[\r\n]/g, "")
            }
            Keys.onReturnPressed: dialog.finishWith("ok")
            KeyNavigation.tab: okButton
        }

        Rectangle {
            // Opens while the field has the focus.
            visible: dialog.hasSuggestions && field.activeFocus && suggestionList.count > 0
            Layout.fillWidth: true
            implicitHeight: suggestionList.implicitHeight
            color: Theme.surfaceContainerHigh
            radius: 14
            border.color: Theme.outlineVariant

        ListView {
            id: suggestionList
            objectName: "suggestionList"
            readonly property int rowHeight: 36
            anchors.fill: parent
            implicitHeight: Math.min(count, 5) * rowHeight
            clip: true
            model: dialog.hasSuggestions && dialog.bridge ? dialog.bridge.suggestions(field.text) : []
            delegate: ItemDelegate {
                required property string modelData
                width: ListView.view.width
                height: suggestionList.rowHeight
                text: modelData
                font.pixelSize: 14
                focusPolicy: Qt.NoFocus
                onClicked: field.text = modelData
            }
        }
        }
    }

    buttons: [
        Button {
            id: resetButton
            objectName: "resetButton"
            visible: dialog.hasReset
            flat: true
            text: Texts.t("general.reset")
            onClicked: dialog.finishWith("reset")
            KeyNavigation.tab: customButton.visible ? customButton as Item : field as Item
        },
        Button {
            id: customButton
            objectName: "customButton"
            visible: dialog.customLabel.length > 0
            flat: true
            text: dialog.customLabel
            onClicked: dialog.finishWith("custom")
            KeyNavigation.tab: field
        },
        Button {
            id: cancelButton
            objectName: "cancelButton"
            flat: true
            text: dialog.bridge ? dialog.bridge.cancelText : ""
            onClicked: dialog.close()
            KeyNavigation.tab: resetButton.visible ? resetButton as Item
                                                   : customButton.visible ? customButton as Item : field as Item
        },
        Button {
            id: okButton
            objectName: "okButton"
            // Accented text: the app-wide Material background would fill a raised one in the page's colour.
            flat: true
            highlighted: true
            text: dialog.bridge ? dialog.bridge.okText : ""
            onClicked: dialog.finishWith("ok")
            KeyNavigation.tab: cancelButton
        }
    ]
}
