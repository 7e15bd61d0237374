pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

// The payment provider's page inside the app: a bar with the close button, the web view's area under its
// loading cover, the error view with Retry, and the two payment-app dialogs. The web view itself lives in a
// helper program and shows over viewArea; the rules live in PaymentWebViewPageState.
Page {
    id: page
    objectName: "paymentWebViewPage"

    // Handed in by the opener, which owns it.
    property PaymentWebViewPageState pageState: null

    implicitWidth: 368
    implicitHeight: 568
    background: Rectangle { color: Theme.background }

    Component.onCompleted: {
        if (page.pageState) {
            page.pageState.setViewArea(viewArea)
            page.pageState._initializeWebView()
        }
    }

    header: Rectangle {
        implicitHeight: 56
        color: Theme.surface

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 12
            spacing: 8

            ToolButton {
                objectName: "paymentCloseButton"
                ToolTip.text: qsTranslate("QPlatformTheme", "Close")
                ToolTip.visible: hovered
                contentItem: ShellIcon {
                    name: "close"
                    color: Theme.textOnSurface
                }
                onClicked: page.pageState?.closeButton()
            }
            Label {
                objectName: "paymentTitle"
                text: Texts.t("payments.title")
                color: Theme.textOnSurface
                font.pixelSize: 20
                font.weight: Font.Bold
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            BusyIndicator {
                objectName: "paymentBarProgress"
                visible: page.pageState?.loading ?? false
                running: visible
                Material.accent: Theme.primary
                implicitWidth: 24
                implicitHeight: 24
            }
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.outlineVariant
        }
    }

    Item {
        id: viewArea
        objectName: "paymentViewArea"
        anchors.fill: parent
        visible: (page.pageState?.errorText ?? "").length === 0

        Rectangle {
            objectName: "paymentLoadingCover"
            anchors.fill: parent
            visible: page.pageState?.loading ?? true
            color: Theme.background

            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 320)
                spacing: 16
                BusyIndicator {
                    running: parent.visible
                    Material.accent: Theme.primary
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    text: Texts.t("payments.loadingPayment")
                    color: Theme.textOnSurfaceVariant
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }
    }

    ColumnLayout {
        objectName: "paymentErrorView"
        visible: !viewArea.visible
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 16

        ShellIcon {
            name: "error"
            size: 64
            color: Theme.error
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "paymentErrorText"
            text: Texts.t("payments.loadFailed", { error: page.pageState?.errorText ?? "" })
            textFormat: Text.PlainText
            color: Theme.textOnSurface
            font.pixelSize: 16
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 8
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Button {
            objectName: "paymentRetryButton"
            text: Texts.t("purchase.retry")
            highlighted: true
            Material.accent: Theme.primary
            Layout.alignment: Qt.AlignHCenter
            onClicked: page.pageState?.retry()
        }
    }

    // Shown while the state asks for it; OK dismisses it there.
    component PaymentDialog: ThemedDialog {
        id: dialog
        property string message
        property bool shown: false
        onShownChanged: shown ? open() : close()
        modal: true
        closePolicy: Popup.NoAutoClose
        parent: Overlay.overlay
        width: Math.min(320, (parent?.width ?? 368) - 48)
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0

        contentItem: ColumnLayout {
            spacing: 20
            Label {
                text: dialog.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textOnSurface
                Layout.fillWidth: true
            }
            Button {
                objectName: "paymentDialogOk"
                text: Texts.t("general.ok")
                flat: true
                Layout.alignment: Qt.AlignRight
                onClicked: dialog.accept()
            }
        }
    }

    PaymentDialog {
        objectName: "appNotInstalledDialog"
        title: Texts.t("payments.dialog.appNotInstalled")
        message: Texts.t("payments.dialog.appNotInstalledMessage").replace(/\{appName\}/g,
                                                                            page.pageState?.dialogAppName ?? "")
        shown: page.pageState?.dialog === "appNotInstalled"
        onAccepted: page.pageState?.dismissDialog()
    }
    PaymentDialog {
        objectName: "paymentLaunchFailedDialog"
        title: Texts.t("payments.dialog.paymentLaunchFailed")
        message: Texts.t("payments.dialog.paymentLaunchFailedMessage")
        shown: page.pageState?.dialog === "launchFailed"
        onAccepted: page.pageState?.dismissDialog()
    }
}
