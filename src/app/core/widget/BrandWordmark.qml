import QtQuick
import QtQuick.Shapes
import Zindle

// The product name in two halves, always left to right: the first in `color`, the second painted with the
// brand gradient from its top-left to its bottom-right corner. Read out as one element.
Item {
    id: mark

    property color color: Theme.textOnSurface
    property real fontSize: 24
    property int fontWeight: Font.ExtraBold

    readonly property string word: Texts.t("general.appTitle")
    readonly property string firstHalf: word.slice(0, 3)
    readonly property string secondHalf: word.slice(3)

    implicitWidth: first.implicitWidth + second.width
    implicitHeight: first.implicitHeight
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Accessible.role: Accessible.StaticText
    Accessible.name: word

    TextMetrics {
        id: secondMetrics
        font: first.font
        text: mark.secondHalf
    }

    Text {
        id: first
        objectName: "wordmarkFirst"
        x: 0
        text: mark.firstHalf
        color: mark.color
        font.pixelSize: mark.fontSize
        font.weight: mark.fontWeight
        font.letterSpacing: 0
        Accessible.ignored: true
    }

    Shape {
        id: second
        objectName: "wordmarkSecond"
        x: first.implicitWidth
        width: secondMetrics.advanceWidth
        height: first.implicitHeight
        Accessible.ignored: true

        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: second.width
                y2: second.height
                GradientStop { position: 0; color: "#6B58FF" }
                GradientStop { position: 0.47; color: "#2382FF" }
                GradientStop { position: 1; color: "#1DC7C9" }
            }
            // PathText puts the top of the glyphs' outline at y; this puts their baseline on the first half's.
            PathText {
                x: 0
                y: first.baselineOffset + secondMetrics.tightBoundingRect.y
                font: first.font
                text: mark.secondHalf
            }
        }
    }
}
