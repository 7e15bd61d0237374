import QtQml

// One entry of an AdaptiveMenu: with subItems it opens a submenu and its own action is never run.
QtObject {
    property string title
    // A brand icon name, or empty.
    property string icon
    property list<QtObject> subItems
    signal tapped()
}
