#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace zindle {

// A plan's description as stacked blocks. The panel's operator writes it as plain text or as a small HTML
// fragment; only h1-h3, p, div, ul, ol, li, br, strong, b, em, i and a mean something, every other element
// keeps its text. Nothing is fetched, followed or run: the fragment is read by our own parser, and the
// blocks' texts are StyledText written here from escaped text (b, i, u, font colour and br only).
struct PlanContentBlock
{
    enum class Kind { heading, paragraph, list, gap };

    Kind kind = Kind::paragraph;
    // heading: 1 to 3.
    int level = 0;
    // heading and paragraph: StyledText.
    QString text;
    // list: one marker and StyledText per item.
    QList<std::pair<QString, QString>> items;
    // gap: the height of a run of neighbouring gaps, and the heights it was made of (the first few).
    double height = 0;
    double entries = 0;
    QList<double> parts;

    bool operator==(const PlanContentBlock&) const = default;
};

struct PlanContent
{
    enum class Kind { nothing, plainText, blocks };

    Kind kind = Kind::nothing;
    // plainText: the trimmed content, shown as it is.
    QString plainText;
    std::vector<PlanContentBlock> blocks;
};

// content: the description; linkColor: the colour of "a" elements (the theme's primary). A pure function:
// no recursion that grows with the fragment's depth, and the same input gives the same blocks.
[[nodiscard]] PlanContent renderPlanContent(const QString& content, const QColor& linkColor);

// One line per block ("heading 2: …", "paragraph: …", "list: • a | • b", "gap 10+6+10"), for diagnostics.
[[nodiscard]] QString describePlanContent(const PlanContent& content);

// The renderer for QML: PlanContentHtml.qml shows what blocks() answers.
class PlanContentRenderer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // {kind: "nothing" | "plain" | "blocks", text, blocks: [{kind, level, text, items: [{marker, text}],
    // height}]}
    Q_INVOKABLE static QVariantMap render(const QString& content, const QColor& linkColor);
};

} // namespace zindle
