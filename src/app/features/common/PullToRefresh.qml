import QtQuick
import QtQuick.Controls

// Pull to refresh for a list: dragging the flickable down past its top by threshold asks for a refresh; a
// spinner shows at the top while refreshing is true.
//
//   PullToRefresh { flickable: list; refreshing: model.refreshing; onRefresh: model.refresh() }
Item {
    id: pull

    property Flickable flickable: null
    property bool refreshing: false
    property real threshold: 64
    signal refresh()

    readonly property real pulled: flickable ? Math.max(0, -flickable.verticalOvershoot) : 0
    property bool armed: false

    anchors.top: flickable ? flickable.top : undefined
    anchors.horizontalCenter: flickable ? flickable.horizontalCenter : undefined
    width: 40
    height: 40
    z: 2

    Connections {
        target: pull.flickable
        function onDraggingChanged() {
            if (!pull.flickable.dragging && pull.armed && !pull.refreshing)
                pull.refresh()
            pull.armed = false
        }
        function onVerticalOvershootChanged() {
            if (pull.flickable.dragging && pull.pulled >= pull.threshold)
                pull.armed = true
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        width: 32
        height: 32
        running: pull.refreshing || pull.pulled > 0
        visible: running
        opacity: pull.refreshing ? 1 : Math.min(1, pull.pulled / pull.threshold)
    }
}
