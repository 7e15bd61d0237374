#include "core/async/timer_source.h"
#include "features/profile/widget/json_editor/json_editor_model.h"
#include "fixtures/qml_test_helper.h"

#include <QDir>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace zindle;
using namespace std::chrono_literals;

namespace {

const QByteArray page = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zindle

Pane {
    id: page
    property string mode: "light"
    property string configText
    property alias editor: jsonEditor
    Component.onCompleted: Theme.mode = mode
    padding: 0
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.background
    Material.foreground: Theme.textOnSurface
    background: Rectangle { color: Theme.background }
    JsonEditor {
        id: jsonEditor
        anchors.fill: parent
        jsonText: page.configText
        expandedAtStart: ["outbounds", ["outbounds", 0]]
    }
}
)";

const char* const config = R"({"log":{"level":"warn"},"outbounds":[{"type":"vless","tag":"vless-out",
"server":"127.0.0.1","server_port":1080,"uuid":"","flow":"xtls-rprx-vision","packet_encoding":"",
"tls":{"enabled":true,"server_name":"example.org"},"disabled":false},{"type":"direct","tag":"direct"}],
"route":{"final":"direct"}})";

// Delegates are items below the view, not its QObject children.
QQuickItem* findVisibleChild(QQuickItem* item, const QString& name)
{
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name && child->isVisible())
            return child;
        if (QQuickItem* found = findVisibleChild(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

class JsonEditorViewTest : public QObject
{
    Q_OBJECT

private slots:
    void loadsAndShows_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shot");
        QTest::newRow("tree light") << "light" << config << "tree";
        QTest::newRow("tree dark") << "dark" << config << "tree";
        QTest::newRow("invalid light") << "light"
                                       << "{\"outbounds\": [ not json"
                                       << "invalid";
        QTest::newRow("invalid dark") << "dark"
                                      << "{\"outbounds\": [ not json"
                                      << "invalid";
    }
    void loadsAndShows()
    {
        QFETCH(QString, mode);
        QFETCH(QString, text);
        QFETCH(QString, shot);
        ScopedVirtualTime time;
        test::QmlTestHelper qml;
        QObject* object = qml.loadData(page, {{u"mode"_qs, mode}, {u"configText"_qs, text}});
        QVERIFY2(object, qPrintable(qml.warnings().join(u'\n')));
        auto* editor = object->property("editor").value<QQuickItem*>();
        QVERIFY(editor);
        auto* model = editor->property("editorModel").value<JsonEditorModel*>();
        QVERIFY(model);
        if (shot == u"tree") {
            QCOMPARE(model->editorView(), u"tree"_qs);
            model->setSearchText(u"tag"_qs);
            time.timers.advance(500ms);
            QCOMPARE(model->resultCountText(), u"2 results"_qs);
        } else {
            QCOMPARE(model->editorView(), u"text"_qs);
            QVERIFY(model->textInvalid());
        }
        QVERIFY(QTest::qWaitForWindowExposed(qml.window()));
        QTest::qWait(50);
        const QImage image = qml.window()->grabWindow();
        QVERIFY(!image.isNull());
        if (shot == u"invalid") {
            // The border is red (the theme's error colour) while the text does not parse.
            const QColor error = qvariant_cast<QColor>(editor->property("frameColor"));
            QCOMPARE(image.pixelColor(0, image.height() / 2).name(), error.name());
        }
        if (const QString dir = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            QVERIFY(image.save(dir + u"/json-editor-"_qs + shot + u"-"_qs + mode + u".png"_qs));
        }
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
    }

    // The add and expand glyphs of each row stand out from the editor's background in either theme, also on
    // a page that sets no colours of its own.
    void rowGlyphsFollowTheTheme_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void rowGlyphsFollowTheTheme()
    {
        QFETCH(QString, mode);
        ScopedVirtualTime time;
        test::QmlTestHelper qml;
        QObject* object = qml.loadData(R"(
import QtQuick
import Zindle
Item {
    property string mode
    property string configText
    Component.onCompleted: Theme.mode = mode
    width: 600; height: 400
    JsonEditor { anchors.fill: parent; jsonText: parent.configText; expandedAtStart: ["outbounds"] }
}
)",
                                       {{u"mode"_qs, mode}, {u"configText"_qs, config}});
        QVERIFY2(object, qPrintable(qml.warnings().join(u'\n')));
        auto* root = qobject_cast<QQuickItem*>(object);
        const auto colourOf = [](QQuickItem* item, const char* expression) {
            return QQmlExpression(qmlContext(item), item, QString::fromLatin1(expression))
                .evaluate()
                .value<QColor>();
        };
        QQuickItem* add = nullptr;
        QQuickItem* expand = nullptr;
        QTRY_VERIFY((add = findVisibleChild(root, u"addButton"_qs))
                    && (expand = findVisibleChild(root, u"expandGlyph"_qs)));
        const QColor variant = colourOf(root, "Theme.textOnSurfaceVariant");
        QCOMPARE(colourOf(add, "contentItem.color"), variant);
        QCOMPARE(colourOf(expand, "color"), variant);
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
    }

    // The text view's field holds the document only while it shows (a large one costs seconds to lay out),
    // and emptying it when the tree comes back is no edit.
    void textFieldHoldsTheDocumentOnlyWhileShown()
    {
        ScopedVirtualTime time;
        test::QmlTestHelper qml;
        QObject* object = qml.loadData(page, {{u"configText"_qs, QString::fromUtf8(config)}});
        QVERIFY2(object, qPrintable(qml.warnings().join(u'\n')));
        auto* editor = object->property("editor").value<QQuickItem*>();
        auto* model = editor->property("editorModel").value<JsonEditorModel*>();
        auto* area = editor->findChild<QQuickItem*>(u"textArea"_qs);
        QVERIFY(area);
        QCOMPARE(area->property("text").toString(), QString());

        model->setEditorView(u"text"_qs);
        QVERIFY(!model->text().isEmpty());
        QCOMPARE(area->property("text").toString(), model->text());
        const QString typed = u"{\"outbounds\": []}"_qs;
        area->setProperty("text", typed);
        QCOMPARE(model->text(), typed);

        model->setEditorView(u"tree"_qs);
        QCOMPARE(area->property("text").toString(), QString());
        QCOMPARE(model->text(), typed);
        QVERIFY(!model->textInvalid());
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
    }
};

QTEST_MAIN(JsonEditorViewTest)
#include "json_editor_view_test.moc"
