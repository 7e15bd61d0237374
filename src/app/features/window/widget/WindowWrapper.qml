pragma ComponentBehavior: Bound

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
        onClosingDialogRequested: {
            if (!wrapper.closingDialog)
                wrapper.closingDialog = closingDialogComponent.createObject(wrapper) as WindowClosingDialog
            wrapper.closingDialog.open()
        }
        onClosingDialogDismissRequested: wrapper.closingDialog?.close()
        // The content is drawn afresh when the window comes back into focus.
        onWindowFocused: holder.update()
    }

    Item {
        id: holder
        anchors.fill: parent
    }

    // Made on the first close request: most runs never ask.
    property WindowClosingDialog closingDialog: null
    Component {
        id: closingDialogComponent
        WindowClosingDialog {
            objectName: "windowClosingDialog"
            parent: Overlay.overlay
            onExitChosen: remember => wrapper.model.chooseExit(remember)
            onHideChosen: remember => wrapper.model.chooseHide(remember)
            onClosed: wrapper.model.closingDialogGone()
        }
    }
}
