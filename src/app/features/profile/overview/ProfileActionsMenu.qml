import QtQuick
import Zindle

// The menu of one profile: the entries its view model offers, in its order; Share opens a submenu.
AdaptiveMenu {
    id: actions

    required property ProfileTileModel model

    readonly property AdaptiveMenuItem updateItem: AdaptiveMenuItem {
        title: Texts.t("profile.update.buttonTxt")
        onTapped: actions.model.trigger("update")
    }
    readonly property AdaptiveMenuItem shareItem: AdaptiveMenuItem {
        title: Texts.t("profile.share.buttonText")
    }
    readonly property AdaptiveMenuItem copyLinkItem: AdaptiveMenuItem {
        title: Texts.t("profile.share.exportSubLinkToClipboard")
        onTapped: actions.model.trigger("copyLink")
    }
    readonly property AdaptiveMenuItem qrCodeItem: AdaptiveMenuItem {
        title: Texts.t("profile.share.subLinkQrCode")
        onTapped: actions.model.trigger("qrCode")
    }
    readonly property AdaptiveMenuItem exportConfigItem: AdaptiveMenuItem {
        title: Texts.t("profile.share.exportConfigToClipboard")
        onTapped: actions.model.trigger("exportConfig")
    }
    readonly property AdaptiveMenuItem editItem: AdaptiveMenuItem {
        title: Texts.t("profile.edit.buttonTxt")
        onTapped: actions.model.trigger("edit")
    }
    readonly property AdaptiveMenuItem deleteItem: AdaptiveMenuItem {
        title: Texts.t("profile.delete.buttonTxt")
        onTapped: actions.model.trigger("delete")
    }

    function itemFor(key) {
        switch (key) {
        case "update": return updateItem
        case "share": return shareItem
        case "copyLink": return copyLinkItem
        case "qrCode": return qrCodeItem
        case "exportConfig": return exportConfigItem
        case "edit": return editItem
        case "delete": return deleteItem
        }
        return null
    }
    function rebuild() {
        const top = []
        const entries = model.menuEntries
        for (let i = 0; i < entries.length; ++i) {
            const item = itemFor(entries[i].key)
            if (!item)
                continue
            const sub = []
            for (let j = 0; j < entries[i].children.length; ++j) {
                const child = itemFor(entries[i].children[j].key)
                if (child)
                    sub.push(child)
            }
            item.subItems = sub
            top.push(item)
        }
        items = top
    }

    Component.onCompleted: rebuild()

    Connections {
        target: actions.model
        function onProfileChanged() {
            actions.rebuild()
        }
    }
}
