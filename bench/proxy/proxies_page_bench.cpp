// The proxies page's node list with 10,000 nodes in a grid of tiles: first paint, and one delay result,
// through the list model that changes rows in place against a list of maps replaced whole (how the page
// handed its nodes to QML before). Prints medians, and how many tiles each update made anew.
#include "core/viewmodel/row_list_model.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace zindle;

namespace {

constexpr int nodeCount = 10'000;
constexpr int runs = 7;

// The page's grid: cells and tiles of the page's sizes; each tile made counts itself. %1 declares what a tile
// reads of its row: the model's roles, or the entry of a list of maps (the page before the list model).
const char* gridQml = R"(
import QtQuick
GridView {
    id: grid
    property int made: 0
    width: 868; height: 668
    cellWidth: width / 3; cellHeight: 116
    delegate: Rectangle {
        %1
        width: grid.cellWidth - 16; height: 100
        color: selected ? "#dde" : "#eee"
        Text { text: parent.tag; anchors.left: parent.left; anchors.top: parent.top }
        Text { text: parent.delay + " ms"; anchors.right: parent.right; anchors.bottom: parent.bottom }
        Component.onCompleted: grid.made++
    }
}
)";
const char* roleProperties = "required property string tag; required property int delay; "
                             "required property bool selected";
const char* mapProperties = "required property var modelData; readonly property string tag: modelData.tag; "
                            "readonly property int delay: modelData.delay; "
                            "readonly property bool selected: modelData.selected";

QList<QVariantMap> nodes(int changedDelay)
{
    QList<QVariantMap> rows;
    rows.reserve(nodeCount);
    for (int i = 0; i < nodeCount; ++i)
        rows << QVariantMap{
            {QStringLiteral("tag"), QStringLiteral("香港 HK %1").arg(i, 5, 10, QLatin1Char('0'))},
            {QStringLiteral("delay"), i == 1 ? changedDelay : (i * 7919) % 900 + 20},
            {QStringLiteral("selected"), i == 0}};
    return rows;
}

QVariantList asList(const QList<QVariantMap>& rows)
{
    QVariantList list;
    list.reserve(rows.size());
    for (const QVariantMap& row : rows)
        list << row;
    return list;
}

// Waits for the window's next frame.
void nextFrame(QQuickWindow& window)
{
    bool swapped = false;
    const auto connection
        = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { swapped = true; });
    window.update();
    while (!swapped)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(connection);
}

struct Result
{
    double firstPaint;
    double update;
    int madeByUpdate;
};

// One round: a window with the grid, the list set, painted, then one delay result.
Result round(QQmlEngine& engine, bool inPlace)
{
    QQuickWindow window;
    window.resize(868, 668);
    QQmlComponent component(&engine);
    component.setData(
        QString::fromLatin1(gridQml).arg(QLatin1String(inPlace ? roleProperties : mapProperties)).toUtf8(),
        QUrl());
    std::unique_ptr<QQuickItem> grid(qobject_cast<QQuickItem*>(component.create()));
    if (!grid) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    grid->setParentItem(window.contentItem());
    window.show();
    nextFrame(window);

    RowListModel model({"tag", "delay", "selected"}, "tag");
    QElapsedTimer timer;
    timer.start();
    if (inPlace) {
        model.setRows(nodes(0));
        grid->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&model)));
    } else {
        grid->setProperty("model", asList(nodes(0)));
    }
    nextFrame(window);
    const double firstPaint = double(timer.nsecsElapsed()) / 1e6;

    const int madeBefore = grid->property("made").toInt();
    timer.restart();
    if (inPlace)
        model.setRows(nodes(123));
    else
        grid->setProperty("model", asList(nodes(123)));
    nextFrame(window);
    const double update = double(timer.nsecsElapsed()) / 1e6;
    return {firstPaint, update, grid->property("made").toInt() - madeBefore};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    std::vector<double> paint[2], update[2];
    int made[2] = {0, 0};
    // Taking turns, so that the machine's load falls on both alike.
    for (int i = 0; i < runs; ++i)
        for (const bool inPlace : {false, true}) {
            const Result r = round(engine, inPlace);
            paint[inPlace].push_back(r.firstPaint);
            update[inPlace].push_back(r.update);
            made[inPlace] = r.madeByUpdate;
        }
    std::printf("proxies page, %d nodes (medians of %d rounds)\n", nodeCount, runs);
    std::printf("                      first paint     one delay result   tiles made by it\n");
    std::printf("list of maps (before) %8.2f ms      %8.2f ms          %5d\n", median(paint[0]),
                median(update[0]), made[0]);
    std::printf("list model (now)      %8.2f ms      %8.2f ms          %5d\n", median(paint[1]),
                median(update[1]), made[1]);
    std::printf("goal: the update makes no tile anew (it changes one row); first paint no slower\n");
    return made[1] == 0 ? 0 : 1;
}
