import QtQuick
import Zindle

// A glyph the shell draws directly ("back", "menu", "close", "info", "error", "expand", "speed",
// "transfer", "chevron"); back and chevron have right-to-left glyphs of their own.
Text {
    property string name
    property real size: 24
    property bool rtl: BrandIcons.rtl

    // No name, no glyph: rows and badges without an icon hold an empty one.
    text: name.length > 0 ? BrandIcons.shell(name, rtl) : ""
    font.family: BrandIcons.fontFamily
    font.pixelSize: size
    width: size
    height: size
    color: Theme.textOnSurface
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
