import QtQuick

// One page of the root navigator: the shell, a sheet, or a full page (a standard page, a full-screen dialog
// or the not-found page) on the theme's background.
Item {
    id: slot

    required property int index
    required property string kind
    required property string pageSource
    required property string routeName
    required property string location
    required property var params
    required property var query
    required property var extra
    required property bool covered

    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    z: index
    visible: !covered
    objectName: "rootPage:" + location

    Loader {
        anchors.fill: parent
        Component.onCompleted: {
            if (slot.kind === "shell") {
                setSource("ShellPage.qml")
                return
            }
            const page = {
                pageSource: slot.pageSource,
                kind: slot.kind,
                routeName: slot.routeName,
                location: slot.location,
                params: slot.params,
                query: slot.query,
                extra: slot.extra
            }
            setSource(slot.kind.startsWith("bottomSheet") ? "RootSheet.qml" : "RootFullPage.qml", page)
        }
    }
}
