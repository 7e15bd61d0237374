import QtQuick
import Zindle

// Loads one routed page. The page receives, among the route's path parameters, query keys and extra value,
// and routeName, location and scrollController, those it declares as properties.
Item {
    id: host

    property string pageSource
    property string kind
    property string routeName
    property string location
    property var params: ({})
    property var query: ({})
    property var extra
    property QtObject scrollController: null

    implicitHeight: (loader.item as Item)?.implicitHeight ?? 0

    Loader {
        id: loader
        anchors.fill: parent
        source: host.kind === "notFound" ? "NotFoundPage.qml"
                                         : (host.pageSource.length > 0 ? host.pageSource : "PlaceholderPage.qml")
        onLoaded: {
            const values = Object.assign({}, host.params, host.query, {
                routeName: host.routeName,
                kind: host.kind,
                location: host.location,
                extra: host.extra,
                scrollController: host.scrollController
            })
            for (const name in values) {
                if (name in item)
                    item[name] = values[name]
            }
            if (host.pageSource.length > 0 && item.objectName === "")
                item.objectName = "routedPage"
            // A page that closes itself leaves through the router, so a pending push completes.
            if ("closeRequested" in item)
                item.closeRequested.connect(() => AppRouter.pop(undefined))
        }
    }
}
