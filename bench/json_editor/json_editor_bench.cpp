// First paint and Expand All of the JSON editor on a configuration of 10,000 outbounds (the editor's own
// template shapes, each with a "tls" and a "transport" object), beside a baseline: QJsonDocument::fromJson of
// the same text into a QStandardItemModel (one item per node, key and value text) shown by a Qt Quick
// TreeView with a minimal delegate, expanded to the editor's two start levels, then expandRecursively(). Both
// in this process, in the same window and renderer, each timed from the call to the next frame swapped. The
// two take turns, after one discarded warm-up run of each.
#include "features/app/widget/root_view.h"
#include "features/profile/widget/json_editor/json_editor_templates.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QStandardItemModel>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

using namespace zindle;
using Json = nlohmann::ordered_json;

namespace {

int g_outbounds = 10'000;

QByteArray configuration()
{
    const json_editor::JsonEditorTemplates& templates = json_editor::JsonEditorTemplates::instance();
    std::vector<Json> shapes;
    for (const QString& name : templates.templateNames())
        if (std::optional<Json> shape = templates.outboundTemplate(name); shape && shape->is_object())
            shapes.push_back(std::move(*shape));
    Json outbounds = Json::array();
    for (int i = 0; i < g_outbounds; ++i) {
        Json outbound = shapes[std::size_t(i) % shapes.size()];
        outbound["tag"] = "out-" + std::to_string(i);
        if (!outbound.contains("tls") || !outbound["tls"].is_object())
            outbound["tls"] = Json{{"enabled", true}, {"server_name", "example.org"}, {"insecure", false}};
        if (!outbound.contains("transport") || !outbound["transport"].is_object())
            outbound["transport"] = Json{{"type", "ws"}, {"path", "/path"}, {"headers", Json::object()}};
        outbounds.push_back(std::move(outbound));
    }
    const Json config{{"log", Json{{"level", "warn"}}},
                      {"outbounds", std::move(outbounds)},
                      {"route", Json{{"final", "out-0"}}}};
    return QByteArray::fromStdString(config.dump(2));
}

// One item per node: the key (or index) and the value text of a scalar.
void addNode(QStandardItem* parent, const QString& key, const QJsonValue& value)
{
    QString text = key;
    if (!value.isObject() && !value.isArray())
        text += QStringLiteral(": ") + (value.isString() ? value.toString() : value.toVariant().toString());
    auto* item = new QStandardItem(text);
    parent->appendRow(item);
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            addNode(item, it.key(), it.value());
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            addNode(item, QString::number(i), array.at(i));
    }
}

const QByteArray treeViewQml = R"(
import QtQuick
TreeView {
    id: tree
    delegate: Item {
        required property int depth
        required property string display
        implicitWidth: 600
        implicitHeight: 30
        Text { x: depth * 16; anchors.verticalCenter: parent.verticalCenter; text: display }
    }
}
)";

const QByteArray editorQml = R"(
import QtQuick
import Zindle
JsonEditor { expandedAtStart: ["outbounds"] }
)";

class Stage
{
public:
    Stage()
    {
        m_view.resize(1000, 800);
        m_view.setResizeMode(QQuickView::SizeRootObjectToView);
        RootView::prepareEngine(*m_view.engine());
        m_view.setColor(Qt::white);
        m_view.show();
        nextFrame();
    }
    QQmlEngine& engine() { return *m_view.engine(); }
    QQuickItem* root() { return m_view.contentItem(); }

    // Waits for the next frame swapped; false when none comes within 60 s.
    bool nextFrame()
    {
        QEventLoop loop;
        QObject::connect(&m_view, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
        QTimer::singleShot(60'000, &loop, [&loop] { loop.exit(1); });
        m_view.update();
        return loop.exec() == 0;
    }

    QQuickItem* create(const QByteArray& qml, const QVariantMap& properties)
    {
        QQmlComponent component(&engine());
        component.setData(qml, QUrl(QStringLiteral("qrc:/bench/Inline.qml")));
        QObject* object = component.createWithInitialProperties(properties);
        auto* item = qobject_cast<QQuickItem*>(object);
        if (!item) {
            for (const QQmlError& e : component.errors())
                std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
            delete object;
            return nullptr;
        }
        item->setParentItem(root());
        item->setSize(root()->size());
        return item;
    }

private:
    QQuickView m_view;
};

struct Times
{
    double firstPaintMs = 0;
    double expandAllMs = 0;
};

double msSince(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

Times runBaseline(Stage& stage, const QByteArray& text)
{
    Times t;
    QElapsedTimer clock;
    clock.start();
    const QJsonDocument document = QJsonDocument::fromJson(text);
    auto model = std::make_unique<QStandardItemModel>();
    addNode(model->invisibleRootItem(), QStringLiteral("config"), document.object());
    std::unique_ptr<QQuickItem> tree(
        stage.create(treeViewQml, {{"model", QVariant::fromValue(model.get())}}));
    if (!tree)
        std::exit(1);
    // The editor's start levels: the root and its "outbounds".
    QMetaObject::invokeMethod(tree.get(), "expand", Q_ARG(int, 0));
    QMetaObject::invokeMethod(tree.get(), "expand", Q_ARG(int, 2));
    stage.nextFrame();
    t.firstPaintMs = msSince(clock);
    std::fprintf(stderr, "baseline first paint %.1f ms\n", t.firstPaintMs);

    clock.restart();
    QMetaObject::invokeMethod(tree.get(), "expandRecursively", Q_ARG(int, -1), Q_ARG(int, -1));
    stage.nextFrame();
    t.expandAllMs = msSince(clock);
    tree.reset();
    return t;
}

Times runEditor(Stage& stage, const QByteArray& text)
{
    Times t;
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QQuickItem> editor(stage.create(editorQml, {{"jsonText", QString::fromUtf8(text)}}));
    if (!editor)
        std::exit(1);
    stage.nextFrame();
    t.firstPaintMs = msSince(clock);
    std::fprintf(stderr, "editor first paint %.1f ms\n", t.firstPaintMs);

    auto* model = editor->property("editorModel").value<QObject*>();
    clock.restart();
    QMetaObject::invokeMethod(model, "expandAll");
    stage.nextFrame();
    t.expandAllMs = msSince(clock);
    editor.reset();
    return t;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

// Usage: json_editor_bench [runs of each, default 1] [outbounds, default 10000]. Qt 6.4's
// TreeView::expandRecursively takes minutes on 10,000 outbounds (it grows with the square of the rows), so
// one run of each is the default.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 1;
    if (argc > 2)
        g_outbounds = std::max(1, QByteArray(argv[2]).toInt());
    const QByteArray text = configuration();
    Stage stage;

    (void)runBaseline(stage, text);
    (void)runEditor(stage, text);
    std::vector<double> baselinePaint, baselineExpand, editorPaint, editorExpand;
    for (int i = 0; i < runs; ++i) {
        const Times b = runBaseline(stage, text);
        baselinePaint.push_back(b.firstPaintMs);
        baselineExpand.push_back(b.expandAllMs);
        const Times e = runEditor(stage, text);
        editorPaint.push_back(e.firstPaintMs);
        editorExpand.push_back(e.expandAllMs);
    }

    std::printf(
        "%d outbounds, %.1f MB of JSON; %d runs of each, taking turns, after one warm-up run of each\n",
        g_outbounds, double(text.size()) / 1e6, runs);
    std::printf("%-32s %12s %12s\n", "median (ms)", "first paint", "expand all");
    std::printf("%-32s %12.1f %12.1f\n", "QStandardItemModel + TreeView", median(baselinePaint),
                median(baselineExpand));
    std::printf("%-32s %12.1f %12.1f\n", "JSON editor", median(editorPaint), median(editorExpand));
    std::printf("ratio, editor to baseline: first paint %.3gx, expand all %.3gx (goal <= 2 each)\n",
                median(editorPaint) / median(baselinePaint), median(editorExpand) / median(baselineExpand));
    return 0;
}
