import QtQuick
import QtQuick.Controls
import Zindle

// The shell: the tab pages and the order page on their own StackView, mirrored from the router's shell
// stack, inside the adaptive root scaffold (drawer, rail or none by the window's width).
Pane {
    id: shell
    padding: 0
    // The scaffold fills the shell with the theme's background; a second layer under it would only cost
    // every frame a full-window fill.
    background: null

    function pushFrom(first) {
        const pages = AppRouter.shellPages
        for (let i = first; i < pages.count; ++i) {
            const p = pages.get(i)
            stack.push(pageHost, {
                pageSource: p.pageSource,
                kind: p.kind,
                routeName: p.routeName,
                location: p.location,
                params: p.params,
                query: p.query,
                extra: p.extra
            }, p.kind === "standard" && stack.depth > 0 ? StackView.PushTransition : StackView.Immediate)
        }
    }

    function popTo(first) {
        if (first <= 0) {
            stack.clear(StackView.Immediate)
            return
        }
        const top = stack.currentItem as PageHost
        stack.pop(stack.get(first - 1), top && top.kind === "standard" ? StackView.PopTransition
                                                                        : StackView.Immediate)
    }

    // The logout destination opens this dialog.
    property Component logoutDialog: Component {
        LogoutDialog {}
    }

    AdaptiveRootScaffold {
        id: scaffold
        anchors.fill: parent
        logoutDialog: shell.logoutDialog

        StackView {
            id: stack
            objectName: "shellStack"
            anchors.fill: parent
        }
    }

    Component {
        id: pageHost
        PageHost {}
    }

    Component.onCompleted: {
        pushFrom(0)
        AppRouter.shellPages.pagesRemoved.connect(shell.popTo)
        AppRouter.shellPages.pagesAdded.connect(shell.pushFrom)
    }
    Component.onDestruction: {
        AppRouter.shellPages.pagesRemoved.disconnect(shell.popTo)
        AppRouter.shellPages.pagesAdded.disconnect(shell.pushFrom)
    }
}
