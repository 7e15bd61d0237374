#include "core/theme/app_theme_mode.h"
#include "core/theme/system_color_scheme.h"
#include "fixtures/qml_test_helper.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace zindle;

Q_DECLARE_METATYPE(std::optional<QString>)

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
