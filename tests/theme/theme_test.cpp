#include "core/providers/provider_scope.h"
#include "core/theme/app_theme_mode.h"
#include "core/theme/system_color_scheme.h"
#include "fixtures/app_fixture.h"
#include "fixtures/qml_test_helper.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <tuple>

using namespace zindle;

#include "fixtures/shared_meta_types.h"

namespace {

// A page made of the shared pieces, in the theme of `mode`.
const QByteArray samplePage = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zindle

Pane {
    id: page
    property string mode: "light"
    property var theme: Theme
    Component.onCompleted: Theme.mode = mode
    padding: 24
    Binding { target: Theme; property: "systemDark"; value: SystemColorScheme.dark }
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.background
    Material.foreground: Theme.textOnSurface
    background: Rectangle { color: Theme.background }

    ColumnLayout {
        anchors.fill: parent
        spacing: 16

        Label {
            text: "Zindle — " + page.mode
            color: Theme.primary
            font.pixelSize: Theme.appBarTitleSize
            font.weight: Font.ExtraBold
        }
        Rectangle {
            objectName: "card"
            Layout.fillWidth: true
            implicitHeight: 88
            color: Theme.card
            radius: Theme.cardRadius
            border.color: Theme.outlineVariant
            Column {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 4
                Label { text: "Default profile"; color: Theme.textOnSurface; font.pixelSize: Theme.bodyLargeSize; font.weight: Theme.labelWeight }
                Label { text: "2GiB / 10GiB · updated Jan 5, 2024 14:03"; color: Theme.textOnSurfaceVariant; font.pixelSize: Theme.bodySmallSize }
            }
        }
        Row {
            spacing: 8
            Repeater {
                model: ["primary", "secondary", "tertiary", "error", "surfaceContainerLow", "surfaceContainerHigh", "outline", "outlineVariant"]
                delegate: Rectangle {
                    required property string modelData
                    objectName: "swatch_" + modelData
                    width: 56; height: 40; radius: 8
                    color: Theme[modelData]
                    border.color: Theme.outline
                    border.width: 0
                }
            }
        }
        RowLayout {
            spacing: 12
            Button { text: "Connect"; highlighted: true }
            Button { text: "Cancel"; flat: true }
            TextField { placeholderText: "Subscription URL"; Layout.preferredWidth: 260 }
        }
        Row {
            spacing: 8
            CustomToast { message: "Profile updated"; kind: "success" }
            CustomToast { message: "Connection Timeout"; kind: "error" }
            CustomToast { message: "Reconnecting"; kind: "info" }
        }
        CustomToastView { message: "Placed directly"; kind: "error" }
        Item { Layout.fillHeight: true }
    }
}
)";

// A page of the app's background in a theme, with the popup under test declared over it: the colours its
// controls take from the Material style, as the theme gives them.
QByteArray popupPage(const QByteArray& popup)
{
    return R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zindle

Pane {
    id: page
    property string mode: "light"
    Binding { target: Theme; property: "mode"; value: page.mode }
    padding: 0
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.background: Theme.background
    Material.foreground: Theme.textOnSurface
    background: Rectangle { color: Theme.background }

    function colours(popup) {
        return {
            dark: popup.Material.theme === Material.Dark,
            accent: String(popup.Material.accent), primary: String(Theme.primary),
            background: String(popup.Material.background), surface: String(Theme.surface),
            foreground: String(popup.Material.foreground), text: String(Theme.textOnSurface),
            page: String(Theme.background), scrim: String(Theme.barrier)
        }
    }

    )" + popup
        + R"(
}
)";
}

// What a colour looks like under the scrim.
QColor underScrim(const QColor& page, const QColor& scrim)
{
    const auto mix = [&](float p, float s) { return p * (1 - scrim.alphaF()) + s * scrim.alphaF(); };
    return QColor::fromRgbF(mix(page.redF(), scrim.redF()), mix(page.greenF(), scrim.greenF()),
                            mix(page.blueF(), scrim.blueF()));
}

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
        && std::abs(a.blue() - b.blue()) <= 3;
}

struct Roles
{
    const char* role;
    const char* light;
    const char* dark;
    const char* black;
};

// The fixed roles of both themes (black: the pure-black variant of dark).
const Roles fixedRoles[] = {
    {"primary", "#2f63f5", "#74a9ff", "#74a9ff"},
    {"secondary", "#2f63f5", "#80a5ff", "#80a5ff"},
    {"tertiary", "#138448", "#65d48e", "#65d48e"},
    {"error", "#d92d20", "#ffb4ab", "#ffb4ab"},
    {"surface", "#ffffff", "#16191e", "#000000"},
    {"textOnSurface", "#16191e", "#ffffff", "#ffffff"},
    {"textOnSurfaceVariant", "#5f6872", "#b6c0d1", "#b6c0d1"},
    {"surfaceContainerLowest", "#ffffff", "#16191e", "#000000"},
    {"surfaceContainerLow", "#f7f9ff", "#182235", "#0b0b0b"},
    {"surfaceContainer", "#f7f9ff", "#182235", "#121212"},
    {"surfaceContainerHigh", "#eaf0fa", "#202c42", "#1c1c1c"},
    {"outline", "#cbd5e1", "#526078", "#526078"},
    {"outlineVariant", "#e2e8f0", "#344057", "#344057"},
    {"background", "#ffffff", "#16191e", "#000000"},
    {"card", "#ffffff", "#182235", "#0b0b0b"},
};

using zindle::test::findItem;

QColor pixelAtCentre(const QImage& image, QQuickItem* item)
{
    const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(int(c.x() * dpr), int(c.y() * dpr));
}

} // namespace

class ThemeTest : public QObject
{
    Q_OBJECT

private slots:
    void rolesOfEachMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
        QTest::newRow("black") << "black";
    }
    void rolesOfEachMode()
    {
        QFETCH(QString, mode);
        test::QmlTestHelper qml;
        QObject* page = qml.loadData(samplePage, {{u"mode"_qs, mode}});
        QVERIFY2(page, qPrintable(qml.warnings().join(u'\n')));
        auto* theme = page->property("theme").value<QObject*>();
        QVERIFY(theme);
        QCOMPARE(theme->property("dark").toBool(), mode != u"light");
        for (const Roles& r : fixedRoles) {
            const char* expected = mode == u"light" ? r.light : mode == u"dark" ? r.dark : r.black;
            QCOMPARE(theme->property(r.role).value<QColor>().name(), QString::fromLatin1(expected));
        }

        // The rendered page shows the same colours.
        auto* window = qml.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QImage shot = window->grabWindow();
        QVERIFY(!shot.isNull());
        QCOMPARE(shot.pixelColor(3, 3).name(), theme->property("background").value<QColor>().name());
        for (const char* role : {"primary", "tertiary", "error", "surfaceContainerHigh", "outlineVariant"}) {
            auto* swatch
                = findItem(qobject_cast<QQuickItem*>(page), u"swatch_"_qs + QString::fromLatin1(role));
            QVERIFY(swatch);
            QCOMPARE(pixelAtCentre(shot, swatch).name(), theme->property(role).value<QColor>().name());
        }
        auto* card = page->findChild<QQuickItem*>(u"card"_qs);
        const QPointF inCard = card->mapToScene(QPointF(card->width() - 8, card->height() / 2));
        QCOMPARE(shot.pixelColor(inCard.toPoint()).name(), theme->property("card").value<QColor>().name());

        if (const QString dir = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            QVERIFY(shot.save(dir + u"/theme-"_qs + mode + u".png"_qs));
        }
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
    }

    // Every kind of popup takes the theme's surface, text and primary colours and lays the theme's scrim over
    // the page (Material's own dim lightens a dark page), in both themes; Escape closes each, as its close
    // button or Cancel does.
    void popupsTakeTheThemesColours_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("popup");
        QTest::addColumn<QString>("name");
        const QList<std::tuple<const char*, QByteArray, const char*>> popups{
            {"confirmation",
             R"(ConfirmationDialog { objectName: "popup"; title: "New Profile"; message: "Work" })", "popup"},
            {"message", R"(CustomAlertDialog { objectName: "popup"; title: "Failed"; message: "Why" })",
             "popup"},
            {"window closing", R"(WindowClosingDialog { objectName: "popup" })", "popup"},
            {"qr code", R"(QrCodeDialog { objectName: "popup"; data: "zindle"; message: "Share" })", "popup"},
            {"compact selection",
             R"(CompactSelectionDialog { objectName: "popup"; title: "Theme"; options: ["Light", "Dark"] })",
             "popup"},
            {"settings dialog", R"(SettingsDialogFrame { objectName: "popup"; title: "Port" })", "popup"},
            // Sized: it follows the page's width, which the page only gets once the popup is made.
            {"warp consent", R"(WarpLicenseAgreementModal { objectName: "popup"; width: 360 })", "popup"},
            {"logout", R"(LogoutDialog {})", "logoutDialog"},
            {"profile sort", R"(ProfilesSortModal { objectName: "popup" })", "popup"},
            {"proxy name", R"(ProxyTile { tag: "Tokyo" })", "proxyNameDialog"},
        };
        for (const char* mode : {"light", "dark"})
            for (const auto& [row, popup, name] : popups)
                QTest::addRow("%s, %s", row, mode) << mode << popup << name;
    }
    void popupsTakeTheThemesColours()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, popup);
        QFETCH(QString, name);
        QTemporaryDir dir;
        test::AppFixture app(dir.filePath(u"prefs.json"_qs));
        ProviderScope::setContainer(&app.container);
        {
            test::QmlTestHelper qml;
            QObject* page = qml.loadData(popupPage(popup), {{u"mode"_qs, mode}});
            QVERIFY2(page, qPrintable(qml.warnings().join(u'\n')));
            QObject* dialog = page->findChild<QObject*>(name);
            QVERIFY(dialog);
            QMetaObject::invokeMethod(dialog, "open");
            QTRY_VERIFY(dialog->property("opened").toBool());

            QVariant colours;
            QVERIFY(QMetaObject::invokeMethod(page, "colours", Q_RETURN_ARG(QVariant, colours),
                                              Q_ARG(QVariant, QVariant::fromValue(dialog))));
            const QVariantMap c = colours.toMap();
            QCOMPARE(c[u"dark"_qs].toBool(), mode == u"dark");
            QCOMPARE(c[u"accent"_qs], c[u"primary"_qs]);
            QCOMPARE(c[u"background"_qs], c[u"surface"_qs]);
            QCOMPARE(c[u"foreground"_qs], c[u"text"_qs]);
            if (auto* background = dialog->property("background").value<QQuickItem*>())
                QCOMPARE(background->property("color").value<QColor>().name(), c[u"surface"_qs].toString());

            // The page behind, at a corner no popup covers.
            QTest::qWait(300);
            const QColor behind = qml.window()->grabWindow().pixelColor(4, 4);
            const QColor expected
                = underScrim(QColor(c[u"page"_qs].toString()), QColor(c[u"scrim"_qs].toString()));
            QVERIFY2(near(behind, expected), qPrintable(behind.name() + u" is not "_qs + expected.name()));

            qml.window()->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(qml.window()));
            QTest::keyClick(qml.window(), Qt::Key_Escape);
            QTRY_VERIFY(!dialog->property("visible").toBool());
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
        }
        ProviderScope::setContainer(nullptr);
    }

    void storedThemeMode_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("fresh install is light") << std::optional<QString>() << "light"
                                                << "Light Mode";
        QTest::newRow("system") << std::optional<QString>(u"system"_qs) << "system"
                                << "Follow System Theme";
        QTest::newRow("light") << std::optional<QString>(u"light"_qs) << "light"
                               << "Light Mode";
        QTest::newRow("dark") << std::optional<QString>(u"dark"_qs) << "dark"
                              << "Dark Mode";
        QTest::newRow("black reads as dark") << std::optional<QString>(u"black"_qs) << "dark"
                                             << "Dark Mode";
        QTest::newRow("unknown falls back to light") << std::optional<QString>(u"Dark"_qs) << "light"
                                                     << "Light Mode";
    }
    void storedThemeMode()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, mode);
        QFETCH(QString, text);
        const AppThemeMode read = readThemeMode(stored);
        QCOMPARE(themeModeName(read), mode);
        QCOMPARE(presentThemeMode(read), text);
    }

    void systemModeFollowsTheDesktop()
    {
        test::QmlTestHelper qml;
        QObject* page = qml.loadData(samplePage, {{u"mode"_qs, u"system"_qs}});
        QVERIFY(page);
        auto* theme = page->property("theme").value<QObject*>();
        auto* scheme = qml.engine().singletonInstance<SystemColorScheme*>(
            qmlTypeId("Zindle", 1, 0, "SystemColorScheme"));
        QVERIFY(scheme);
        scheme->applyPortalValue(1);
        QVERIFY(theme->property("dark").toBool());
        QCOMPARE(theme->property("surface").value<QColor>().name(), u"#16191e"_qs);
        scheme->applyPortalValue(2);
        QVERIFY(!theme->property("dark").toBool());
        scheme->applyPortalValue(0); // no preference: light
        QVERIFY(!theme->property("dark").toBool());
    }
};

QTEST_MAIN(ThemeTest)
#include "theme_test.moc"
