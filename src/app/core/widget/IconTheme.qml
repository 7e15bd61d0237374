import QtQuick

// The icon context of the BrandIcons inside it: their size, colour and opacity unless they set their own.
Item {
    readonly property bool isIconTheme: true
    property real size: 24
    property color color: Theme.textOnSurface
    property real iconOpacity: 1
    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height
}
