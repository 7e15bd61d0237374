pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The password-reset page of "/forget-password". Rules live in ForgetPasswordPageModel and the process's
// ForgetPasswordViewModel.
Page {
    id: page

    property string location
    signal closeRequested()

    readonly property ForgetPasswordViewModel form: vm.form

    background: Rectangle { color: Theme.background }

    ForgetPasswordPageModel { id: vm }

    header: BrandPageHeader {
        title: Texts.t("forgetPassword.pageTitle")
        customBack: true
        onBack: vm.back()
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: page.width >= 600 ? 420 : page.width * 0.9
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24
            spacing: 14

            BrandIconBadge {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 8
                large: true
                icon: "keyRound"
            }
            PanelFormField {
                objectName: "resetEmail"
                Layout.fillWidth: true
                label: Texts.t("forgetPassword.email")
                text: page.form.email
                errorText: page.form.emailError
                onEdited: text => page.form.email = text
            }
            PanelFormField {
                objectName: "resetPassword"
                Layout.fillWidth: true
                label: Texts.t("forgetPassword.newPassword")
                password: true
                hidden: page.form.obscurePassword
                text: page.form.password
                errorText: page.form.passwordError
                onEdited: text => page.form.password = text
                onToggleHidden: page.form.togglePasswordVisibility()
            }
            PanelFormField {
                objectName: "resetCode"
                Layout.fillWidth: true
                label: Texts.t("forgetPassword.verificationCode")
                text: page.form.code
                errorText: page.form.codeError
                onEdited: text => page.form.code = text
                onAccepted: vm.reset()
                Label {
                    objectName: "resetCountdown"
                    visible: page.form.isSendingCode
                    text: page.form.countdown + "s"
                    color: Theme.primary
                    font.weight: Font.DemiBold
                    rightPadding: 10
                }
                Button {
                    objectName: "resetSendCode"
                    visible: !page.form.isSendingCode
                    flat: true
                    text: Texts.t("forgetPassword.sendCode")
                    onClicked: vm.sendCode()
                }
            }
            Button {
                objectName: "resetButton"
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.preferredHeight: 52
                enabled: !page.form.isLoading
                highlighted: true
                Material.accent: Theme.primary
                Material.foreground: Theme.textOnPrimary
                text: page.form.isLoading ? "" : Texts.t("forgetPassword.resetPassword")
                onClicked: vm.reset()
                BusyIndicator {
                    anchors.centerIn: parent
                    Material.accent: Theme.textOnPrimary
                    width: 28
                    height: 28
                    visible: page.form.isLoading
                    running: visible
                }
            }
        }
    }
}
