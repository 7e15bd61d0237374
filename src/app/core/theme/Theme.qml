pragma Singleton
import QtQuick

// The light and dark themes, built from the seed #2F63F5. Roles the design fixes are taken as given;
// the "on" and container roles come from the seed's tonal palette.
QtObject {
    id: theme

    // "system", "light", "dark" or "black" (the pure-black dark variant).
    property string mode: "light"
    // Empty: the platform's default font.
    property string fontFamily: ""

    // The desktop's light/dark setting. The root view binds it to SystemColorScheme.dark: a singleton of
    // this module importing the module itself makes Qt 6.4 report a cyclic dependency.
    property bool systemDark: false

    readonly property bool dark: mode === "dark" || mode === "black"
                                 || (mode === "system" && systemDark)
    readonly property bool black: mode === "black"

    readonly property color seed: "#2F63F5"

    readonly property color primary: dark ? "#74A9FF" : "#2F63F5"
    readonly property color textOnPrimary: dark ? "#002E6E" : "#FFFFFF"
    readonly property color primaryContainer: dark ? "#0F47C2" : "#DCE1FF"
    readonly property color textOnPrimaryContainer: dark ? "#DCE1FF" : "#00164F"
    readonly property color secondary: dark ? "#80A5FF" : "#2F63F5"
    readonly property color textOnSecondary: dark ? "#002E6E" : "#FFFFFF"
    readonly property color tertiary: dark ? "#65D48E" : "#138448"
    readonly property color textOnTertiary: dark ? "#00391B" : "#FFFFFF"
    readonly property color error: dark ? "#FFB4AB" : "#D92D20"
    readonly property color textOnError: dark ? "#690005" : "#FFFFFF"

    readonly property color surface: black ? "#000000" : dark ? "#16191E" : "#FFFFFF"
    readonly property color textOnSurface: dark ? "#FFFFFF" : "#16191E"
    readonly property color textOnSurfaceVariant: dark ? "#B6C0D1" : "#5F6872"
    readonly property color surfaceContainerLowest: dark ? surface : "#FFFFFF"
    readonly property color surfaceContainerLow: black ? "#0B0B0B" : dark ? "#182235" : "#F7F9FF"
    readonly property color surfaceContainer: black ? "#121212" : dark ? "#182235" : "#F7F9FF"
    readonly property color surfaceContainerHigh: black ? "#1C1C1C" : dark ? "#202C42" : "#EAF0FA"
    readonly property color surfaceContainerHighest: black ? "#262626" : dark ? "#2A3650" : "#E1E8F4"
    readonly property color outline: dark ? "#526078" : "#CBD5E1"
    readonly property color outlineVariant: dark ? "#344057" : "#E2E8F0"
    readonly property color scrim: "#000000"
    readonly property color shadow: "#16191E"
    // Page background and canvas.
    readonly property color background: dark ? surface : "#FFFFFF"
    readonly property color textOnBackground: textOnSurface

    readonly property color card: dark ? surfaceContainerLow : "#FFFFFF"
    readonly property color cardShadow: Qt.rgba(0x16 / 255, 0x19 / 255, 0x1E / 255, 0.08)
    readonly property color splash: Qt.rgba(primary.r, primary.g, primary.b, 0.10)
    readonly property color highlight: Qt.rgba(primary.r, primary.g, primary.b, 0.06)
    readonly property color navigationIndicator: Qt.rgba(primary.r, primary.g, primary.b, 0.14)
    readonly property color barrier: Qt.rgba(scrim.r, scrim.g, scrim.b, 0.38)

    // Connection button gradient (the same in both themes).
    readonly property color connectionButtonFirst: "#6657FF"
    readonly property color connectionButtonSecond: "#2F63F5"

    readonly property int dialogRadius: 16
    readonly property int cardRadius: 16
    readonly property int menuRadius: 16
    readonly property int fieldRadius: 16
    readonly property int sheetRadius: 20
    readonly property int snackRadius: 12
    readonly property int buttonRadius: 14
    readonly property int buttonMinSize: 48
    readonly property int buttonPaddingX: 24
    readonly property int buttonPaddingY: 13
    readonly property int fieldPaddingX: 18
    readonly property int fieldPaddingY: 15
    readonly property int listPaddingX: 16
    readonly property int listPaddingY: 3
    readonly property int appBarHeight: 56
    // Content pages (settings, about) keep their cards to a readable width, centred in a wide window.
    readonly property int contentMaxWidth: 720

    readonly property int titleLargeSize: 22
    readonly property int dialogTitleSize: 20
    readonly property int appBarTitleSize: 20
    readonly property int bodyLargeSize: 16
    readonly property int bodyMediumSize: 14
    readonly property int bodySmallSize: 12
    readonly property int headingWeight: Font.ExtraBold // displays, large and medium headlines
    readonly property int titleWeight: Font.Bold // small headline, large title, dialog titles
    readonly property int labelWeight: Font.DemiBold // buttons, list titles, rail labels

    // The colour of the large body text (on surface in both themes).
    function textColor() { return textOnSurface }
    function backgroundColor() { return background }

    function toastColor(kind) {
        return kind === "error" ? error : kind === "success" ? tertiary : primary
    }
    function toastTextColor(kind) {
        return kind === "error" ? textOnError : kind === "success" ? textOnTertiary : textOnPrimary
    }
}
