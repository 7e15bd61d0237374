import QtQuick
import QtQuick.Controls
import Zindle

// The app's text field: grows with its text, follows the text's direction (the page's while empty), and
// validates only when its form asks (validate()).
TextArea {
    id: field

    property string label
    property string hint
    property string initialValue
    // A function from the text to an error text, or "" / undefined when valid.
    property var validator: null
    property bool autocorrect: true
    readonly property string errorText: _error
    property string _error

    signal edited(string text)

    function validate() {
        const check = validator
        const result = check ? check(text) : ""
        _error = result ? result : ""
        return _error.length === 0
    }

    placeholderText: hint
    // The app's theme, wherever the field is hosted.
    color: Theme.textOnSurface
    placeholderTextColor: Theme.textOnSurfaceVariant
    wrapMode: TextEdit.Wrap
    font.pixelSize: Theme.bodyMediumSize
    inputMethodHints: (autocorrect ? Qt.ImhNone : Qt.ImhNoPredictiveText) | Qt.ImhPreferUppercase
    // Right to left for right-to-left text; the page's direction while empty.
    readonly property bool rtl: text.length === 0 ? BrandIcons.rtl
                                                  : TextDirections.isRtlText(text)
    horizontalAlignment: rtl ? Text.AlignRight : Text.AlignLeft
    // That alignment is already the one to show: a mirrored window must not turn it (nor the hint's) again.
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true
    Component.onCompleted: if (text.length === 0) text = initialValue
    onTextChanged: edited(text)

    Label {
        objectName: "fieldLabel"
        visible: field.label.length > 0
        text: field.label
        // At the side the page starts from.
        x: BrandIcons.rtl ? field.width - width : 0
        y: -height
        color: field.activeFocus ? Theme.primary : Theme.textOnSurfaceVariant
        font.pixelSize: Theme.bodySmallSize
    }
}
