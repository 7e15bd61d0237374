pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The sign-in page of "/login". Rules live in LoginPageModel and the process's LoginViewModel.
Page {
    id: page

    property string location
    signal closeRequested()

    background: Rectangle { color: Theme.background }

    LoginPageModel { id: vm }

    // The automatic sign-in starts once the page has been drawn, so the form shows while it runs.
    property bool autoSignInStarted: false
    Connections {
        target: page.Window.window
        enabled: !page.autoSignInStarted
        function onFrameSwapped() {
            page.autoSignInStarted = true
            vm.tryAutoLogin()
        }
    }

    ToolButton {
        z: 1
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        objectName: "languageButton"
        text: "🌐"
        font.pixelSize: 20
        ToolTip.text: Texts.t("general.selectLanguage")
        ToolTip.visible: hovered
        Accessible.name: ToolTip.text
        onClicked: {
            if (!page.languageDialog)
                page.languageDialog = languageDialogComponent.createObject(page) as Dialog
            page.languageDialog.open()
        }
    }

    // Made when first asked for: its rows name each language in its own script, which needs the fonts of
    // every one of them.
    property Dialog languageDialog: null
    Component {
        id: languageDialogComponent
        ThemedDialog {
            id: dialog
            parent: page
            objectName: "languageDialog"
            modal: true
            title: Texts.t("general.selectLanguage")
            x: page.width > 500 ? page.width * 0.3 : 40
            width: page.width - 2 * x
            y: page.height * 0.15
            height: Math.min(implicitHeight, page.height * 0.7)
            standardButtons: Dialog.Close

            ColumnLayout {
                anchors.fill: parent
                Repeater {
                    model: vm.languages
                    delegate: ItemDelegate {
                        id: row
                        required property var modelData
                        Layout.fillWidth: true
                        text: row.modelData.label
                        highlighted: row.modelData.name === vm.localeName
                        icon.name: highlighted ? "check" : ""
                        onClicked: {
                            dialog.close()
                            vm.changeLocale(row.modelData.name)
                        }
                    }
                }
            }
        }
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, form.implicitHeight + 48)
        clip: true

        ColumnLayout {
            id: form
            width: page.width >= 600 ? 420 : page.width * 0.9
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(24, (page.height - implicitHeight) / 2)
            spacing: 16

            BrandWordmark {
                Layout.alignment: Qt.AlignHCenter
                fontSize: 30
                fontWeight: Font.ExtraBold
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: Texts.t("login.welcome")
                font.pixelSize: 22
                color: Theme.textOnBackground
            }
            TextField {
                objectName: "usernameField"
                Layout.fillWidth: true
                placeholderText: Texts.t("login.username")
                Accessible.name: placeholderText
                text: vm.username
                onTextEdited: vm.username = text
            }
            RowLayout {
                Layout.fillWidth: true
                TextField {
                    objectName: "passwordField"
                    Layout.fillWidth: true
                    placeholderText: Texts.t("login.password")
                    Accessible.name: placeholderText
                    // Its accessible text stays masked while hidden (see installAccessibleControls).
                    readonly property string secretName: placeholderText
                    echoMode: vm.passwordVisible ? TextInput.Normal : TextInput.Password
                    text: vm.password
                    onTextEdited: vm.password = text
                    onAccepted: if (vm.ready) vm.login()
                }
                ToolButton {
                    objectName: "passwordEye"
                    icon.name: vm.passwordVisible ? "visibility_off" : "visibility"
                    text: vm.passwordVisible ? "🙈" : "👁"
                    ToolTip.text: Texts.t(vm.passwordVisible ? "general.hidePassword" : "general.showPassword")
                    ToolTip.visible: hovered
                    Accessible.name: ToolTip.text
                    onClicked: vm.togglePasswordVisibility()
                }
            }
            CheckBox {
                objectName: "rememberMeBox"
                text: Texts.t("login.rememberMe")
                checked: vm.rememberMe
                // Every way the box changes (a click, Space, an assistive tool's toggle, which sets checked
                // without a toggled signal) reaches the form that the sign-in stores.
                onCheckedChanged: if (checked !== vm.rememberMe) vm.toggleRememberMe(checked)
            }
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                visible: vm.loading
                running: vm.loading
            }
            Button {
                objectName: "loginButton"
                Layout.fillWidth: true
                visible: !vm.loading
                enabled: vm.ready
                Material.background: Theme.primary
                Material.foreground: Theme.textOnPrimary
                text: Texts.t("login.loginButton")
                onClicked: vm.login()
            }
            RowLayout {
                Layout.fillWidth: true
                Button {
                    flat: true
                    text: Texts.t("login.forgotPassword")
                    onClicked: vm.goForgotPassword()
                }
                Item { Layout.fillWidth: true }
                Button {
                    flat: true
                    text: Texts.t("login.register")
                    onClicked: vm.goRegister()
                }
            }
        }
    }
}
