import QtQuick
import Zindle

// A page that covers the window: a standard page, a full-screen dialog or the not-found page.
Rectangle {
    id: fullPage

    property string pageSource
    property string kind
    property string routeName
    property string location
    property var params: ({})
    property var query: ({})
    property var extra

    color: Theme.background

    PageHost {
        anchors.fill: parent
        pageSource: fullPage.pageSource
        kind: fullPage.kind
        routeName: fullPage.routeName
        location: fullPage.location
        params: fullPage.params
        query: fullPage.query
        extra: fullPage.extra
    }
}
