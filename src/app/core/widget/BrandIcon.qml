import QtQuick
import Zindle

// One icon of the app's set by name ("settings", "chevron", ...). Size and colour: its own when set, else the
// surrounding IconTheme's, else 24 and the theme's on-surface colour.
Text {
    id: icon

    property string name
    // Below 0: not set.
    property real size: -1
    // Unset (undefined): from the icon context.
    property var iconColor: undefined
    // The chevron mirrors in right-to-left text.
    property bool rtl: BrandIcons.rtl

    property IconTheme _theme: null

    readonly property real resolvedSize: size >= 0 ? size : _theme ? _theme.size : 24

    // No name, no glyph: rows and badges without an icon hold an empty one.
    text: name.length > 0 ? BrandIcons.glyph(name, rtl) : ""
    font.family: BrandIcons.fontFamily
    font.pixelSize: resolvedSize
    width: resolvedSize
    height: resolvedSize
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    color: iconColor !== undefined ? iconColor : _theme ? _theme.color : Theme.textOnSurface
    opacity: _theme ? _theme.iconOpacity : 1
    Accessible.ignored: true
    Component.onCompleted: {
        for (let p = parent; p; p = p.parent) {
            if (p instanceof IconTheme) {
                _theme = p as IconTheme
                break
            }
        }
    }
}
