import QtQuick
import QtQuick.Controls
import Zindle

// The outermost view: shows its content unchanged, turns the window's close button into the close policy
// and answers the system's requests to end the app.
Item {
    id: wrapper

    default property alias content: holder.data
    readonly property alias model: model

    WindowWrapperModel {
        id: model
        onClosingDialogRequested: closingDialog.open()
        onClosingDialogDismissRequested: closingDialog.close()
        // The content is drawn afresh when the window comes back into focus.
        onWindowFocused: holder.update()
    }

    Item {
        id: holder
        anchors.fill: parent
    }

    WindowClosingDialog {
        id: closingDialog
        objectName: "windowClosingDialog"
        parent: Overlay.overlay
        onExitChosen: remember => model.chooseExit(remember)
        onHideChosen: remember => model.chooseHide(remember)
        onClosed: model.closingDialogGone()
    }
}
