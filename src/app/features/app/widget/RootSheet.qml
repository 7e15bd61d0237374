import QtQuick
import Zindle

// A page shown as a bottom sheet; a barrier tap dismisses it.
BottomSheetPage {
    id: sheet

    property string pageSource
    property string kind
    property string routeName
    property string location
    property var params: ({})
    property var query: ({})
    property var extra

    fixed: kind === "bottomSheetFixed"
    onDismissed: AppRouter.dismiss()

    PageHost {
        width: parent.width
        height: sheet.fixed ? implicitHeight : parent.height
        pageSource: sheet.pageSource
        kind: sheet.kind
        routeName: sheet.routeName
        location: sheet.location
        params: sheet.params
        query: sheet.query
        extra: sheet.extra
        scrollController: sheet.scrollController
    }
}
