import QtQuick
import Zindle

// The root navigator: the router's root stack, bottom first. Every page stays alive while covered; a page
// under an opaque one is hidden, one under a sheet shows through the sheet's barrier.
Item {
    id: navigator

    Component.onCompleted: AppRouter.attachRootNavigator(navigator)
    Component.onDestruction: AppRouter.detachRootNavigator(navigator)

    Repeater {
        model: AppRouter.rootPages
        delegate: RootPageSlot {}
    }

    Shortcut {
        sequence: "Esc"
        enabled: AppRouter.topKind === "fullScreenDialog" || AppRouter.topKind.startsWith("bottomSheet")
        onActivated: AppRouter.dismiss()
    }
}
