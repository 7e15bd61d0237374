pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The registration page of "/register". Rules live in RegisterPageModel and the process's RegisterViewModel.
Page {
    id: page

    property string location
    signal closeRequested()

    readonly property RegisterViewModel form: vm.form
    readonly property int columnWidth: width >= 600 ? 420 : width * 0.9

    background: Rectangle { color: Theme.background }

    RegisterPageModel { id: vm }

    header: BrandPageHeader {
        title: Texts.t("register.pageTitle")
        customBack: true
        onBack: vm.back()
    }

    // Until the guest configuration has loaded or failed.
    ColumnLayout {
        objectName: "registerLoading"
        visible: !page.form.configRead
        anchors.centerIn: parent
        width: page.columnWidth
        spacing: 16
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            Material.accent: Theme.primary
            running: parent.visible
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.t("register.loadingConfig")
            color: Theme.textOnSurfaceVariant
        }
    }

    ColumnLayout {
        objectName: "registerError"
        visible: page.form.configRead && page.form.configFailed
        anchors.centerIn: parent
        width: page.columnWidth
        spacing: 12
        BrandIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "warning"
            size: 48
            iconColor: Theme.error
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.t("register.configLoadFailed")
            font.pixelSize: Theme.titleLargeSize
            font.weight: Font.Bold
            color: Theme.textOnBackground
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.t("register.configLoadFailedDesc")
            color: Theme.textOnSurfaceVariant
        }
        Button {
            objectName: "registerRetry"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            highlighted: true
            Material.accent: Theme.primary
            Material.foreground: Theme.textOnPrimary
            text: Texts.t("register.retry")
            onClicked: vm.retry()
        }
    }

    Flickable {
        objectName: "registerForm"
        visible: page.form.configRead && !page.form.configFailed
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: page.columnWidth
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24
            spacing: 14

            BrandIconBadge {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 8
                large: true
                icon: "register"
            }
            PanelFormField {
                objectName: "registerEmail"
                Layout.fillWidth: true
                label: Texts.t("register.email")
                text: page.form.email
                errorText: page.form.emailError
                onEdited: text => page.form.email = text
                Label {
                    objectName: "registerCountdown"
                    visible: page.form.emailVerification && page.form.counting
                    text: page.form.seconds + "s"
                    color: Theme.primary
                    font.weight: Font.DemiBold
                    rightPadding: 10
                }
                Button {
                    objectName: "registerSendCode"
                    visible: page.form.emailVerification && !page.form.counting
                    flat: true
                    text: Texts.t("register.sendCode")
                    onClicked: vm.sendCode()
                }
            }
            PanelFormField {
                objectName: "registerCode"
                Layout.fillWidth: true
                visible: page.form.emailVerification
                label: Texts.t("register.verificationCode")
                text: page.form.emailCode
                errorText: page.form.emailCodeError
                onEdited: text => page.form.emailCode = text
            }
            PanelFormField {
                objectName: "registerPassword"
                Layout.fillWidth: true
                label: Texts.t("register.password")
                password: true
                hidden: page.form.passwordObscured
                text: page.form.password
                errorText: page.form.passwordError
                onEdited: text => page.form.password = text
                onToggleHidden: page.form.togglePasswordVisibility()
            }
            PanelFormField {
                objectName: "registerInvite"
                Layout.fillWidth: true
                label: Texts.t("register.inviteCode")
                text: page.form.inviteCode
                errorText: page.form.inviteCodeError
                onEdited: text => page.form.inviteCode = text
                onAccepted: vm.submit(page)
            }
            Button {
                objectName: "registerButton"
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.preferredHeight: 52
                enabled: !page.form.loading
                highlighted: true
                Material.accent: Theme.primary
                Material.foreground: Theme.textOnPrimary
                text: page.form.loading ? "" : Texts.t("register.register")
                onClicked: vm.submit(page)
                BusyIndicator {
                    anchors.centerIn: parent
                    Material.accent: Theme.textOnPrimary
                    width: 28
                    height: 28
                    visible: page.form.loading
                    running: visible
                }
            }
        }
    }
}
