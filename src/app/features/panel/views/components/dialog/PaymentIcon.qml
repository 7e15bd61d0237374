import QtQuick
import Zindle

// A payment method's picture: a shipped picture, a coloured tile with a white glyph, or a bare glyph.
Item {
    id: icon

    property string iconKind: "tile"
    property string asset
    property color tileColor: "#757575"
    property string glyph
    property int glyphSize: 16

    implicitWidth: 32
    implicitHeight: 32

    AssetGenImage {
        anchors.fill: parent
        visible: icon.iconKind === "asset"
        path: icon.iconKind === "asset" ? icon.asset : ""
        sourceSize.width: 64
        sourceSize.height: 64
    }
    Rectangle {
        anchors.fill: parent
        visible: icon.iconKind === "tile"
        radius: 4
        color: icon.tileColor
        Text {
            anchors.centerIn: parent
            text: icon.glyph
            color: "white"
            font.family: BrandIcons.fontFamily
            font.pixelSize: icon.glyphSize
            Accessible.ignored: true
        }
    }
    Text {
        anchors.centerIn: parent
        visible: icon.iconKind === "glyph"
        text: icon.glyph
        color: Theme.textOnSurfaceVariant
        font.family: BrandIcons.fontFamily
        font.pixelSize: icon.glyphSize
        Accessible.ignored: true
    }
}
