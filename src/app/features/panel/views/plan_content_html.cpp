/*
 * Turns a content string into a flat list of headings, paragraphs, lists and gaps that can be
 * drawn one under the other. renderPlanContent trims the input and passes it on as plain text when
 * nothing in it looks like a tag; otherwise parseFragment feeds tokens to TreeBuilder, which
 * yields a node vector, and Renderer walks that vector into blocks. Text inside a block becomes
 * escaped StyledText markup. PlanContentRenderer::render packs the result into variant maps, while
 * describePlanContent writes the same result as lines of text. Tree walks use explicit stacks, so
 * deeply nested input can't exhaust the call stack.
 */
#include "features/panel/views/plan_content_html.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QVariantMap>
#include <algorithm>
#include <limits>

namespace zindle {

namespace {

// The fragment as a flat tree: node 0 is the root, children are indices. Nothing walks it recursively, so
// its depth costs no stack, and it is destroyed without recursion.
struct Node
{
    // False marks a text node, which uses text and leaves tag and children empty. The root is an
    // element with an empty tag, so it matches no tag test.
    bool element = false;
    QString tag; // lower case
    QString text; // text node
    // Indices into the same Nodes vector. They stay valid when the vector grows, which pointers or
    // references would not.
    std::vector<int> children;
};

using Nodes = std::vector<Node>;

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// A slash ends the name, so "<br/>" gives "br" with no special case for self-closing tags.
bool isTagNameChar(QChar c)
{
    return !c.isSpace() && c != u'/' && c != u'>';
}

// Keys are matched with their case. The longest has six letters; decodeEntities reads at most
// eight characters of a name, so a longer key added here would also need that limit raised.
const QHash<QString, QString>& namedEntities()
{
    static const QHash<QString, QString> entities{
        {QStringLiteral("amp"), QStringLiteral("&")},      {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},       {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},     {QStringLiteral("nbsp"), QString(QChar(0xA0))},
        {QStringLiteral("copy"), QString(QChar(0xA9))},    {QStringLiteral("reg"), QString(QChar(0xAE))},
        {QStringLiteral("trade"), QString(QChar(0x2122))}, {QStringLiteral("hellip"), QString(QChar(0x2026))},
        {QStringLiteral("mdash"), QString(QChar(0x2014))}, {QStringLiteral("ndash"), QString(QChar(0x2013))},
        {QStringLiteral("middot"), QString(QChar(0xB7))},  {QStringLiteral("bull"), QString(QChar(0x2022))},
        {QStringLiteral("lsquo"), QString(QChar(0x2018))}, {QStringLiteral("rsquo"), QString(QChar(0x2019))},
        {QStringLiteral("ldquo"), QString(QChar(0x201C))}, {QStringLiteral("rdquo"), QString(QChar(0x201D))},
        {QStringLiteral("laquo"), QString(QChar(0xAB))},   {QStringLiteral("raquo"), QString(QChar(0xBB))},
        {QStringLiteral("times"), QString(QChar(0xD7))},   {QStringLiteral("deg"), QString(QChar(0xB0))},
        {QStringLiteral("yen"), QString(QChar(0xA5))},     {QStringLiteral("euro"), QString(QChar(0x20AC))},
        {QStringLiteral("pound"), QString(QChar(0xA3))},   {QStringLiteral("cent"), QString(QChar(0xA2))},
        {QStringLiteral("check"), QString(QChar(0x2713))}, {QStringLiteral("rarr"), QString(QChar(0x2192))},
    };
    return entities;
}

QString codePointText(qint64 code)
{
    // Zero, surrogates and values past the Unicode range become the replacement character, so the
    // result is valid text for whatever number was written.
    if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    const char32_t c = char32_t(code);
    return QString::fromUcs4(&c, 1);
}

// Decodes the common named entities and numeric references; anything else stays as written.
QString decodeEntities(const QString& s)
{
    if (!s.contains(u'&'))
        return s;
    QString out;
    out.reserve(s.size());
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c != u'&') {
            out += c;
            ++i;
            continue;
        }
        // Numeric reference. If no digit follows, control drops to the bottom of the loop and the
        // "&" is copied as it stands, with the rest read as ordinary text.
        if (i + 1 < n && s[i + 1] == u'#') {
            qsizetype j = i + 2;
            const bool hex = j < n && (s[j] == u'x' || s[j] == u'X');
            if (hex)
                ++j;
            const qsizetype digitsStart = j;
            qint64 code = 0;
            while (j < n) {
                const char16_t ch = s[j].unicode();
                int digit = -1;
                if (ch >= u'0' && ch <= u'9')
                    digit = ch - u'0';
                else if (hex && ch >= u'a' && ch <= u'f')
                    digit = ch - u'a' + 10;
                else if (hex && ch >= u'A' && ch <= u'F')
                    digit = ch - u'A' + 10;
                if (digit < 0)
                    break;
                // Clamping to one past the last code point keeps a long run of digits from
                // overflowing. Once reached, the value stays there, and codePointText turns it
                // into the replacement character.
                code = std::min<qint64>(code * (hex ? 16 : 10) + digit, 0x110000);
                ++j;
            }
            if (j > digitsStart) {
                // The semicolon is optional here, so "&#65" and "&#65;" both give "A". Named
                // entities below do need it: "&amp" without one stays as written.
                if (j < n && s[j] == u';')
                    ++j;
                out += codePointText(code);
                i = j;
                continue;
            }
        } else {
            qsizetype j = i + 1;
            while (j < n && j - i <= 8 && s[j].unicode() < 128 && s[j].isLetterOrNumber())
                ++j;
            if (j < n && s[j] == u';') {
                // For "&amp;" at i = 0 the scan stops at j = 4, mid(1, 3) is "amp", and reading
                // goes on at 5. Output is not scanned again, so "&amp;lt;" ends as the text
                // "&lt;".
                const auto found = namedEntities().constFind(s.mid(i + 1, j - i - 1));
                if (found != namedEntities().constEnd()) {
                    out += *found;
                    i = j + 1;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
    return out;
}

// Elements that hold no content. TreeBuilder never leaves them open, so what follows becomes their
// sibling instead of their child.
const QSet<QString>& voidElements()
{
    static const QSet<QString> tags{QStringLiteral("area"), QStringLiteral("base"),   QStringLiteral("br"),
                                    QStringLiteral("col"),  QStringLiteral("embed"),  QStringLiteral("hr"),
                                    QStringLiteral("img"),  QStringLiteral("input"),  QStringLiteral("link"),
                                    QStringLiteral("meta"), QStringLiteral("source"), QStringLiteral("track"),
                                    QStringLiteral("wbr"),  QStringLiteral("param")};
    return tags;
}

// Starting one of these closes an open p.
const QSet<QString>& closesParagraph()
{
    static const QSet<QString> tags{
        QStringLiteral("p"),          QStringLiteral("div"),     QStringLiteral("h1"),
        QStringLiteral("h2"),         QStringLiteral("h3"),      QStringLiteral("h4"),
        QStringLiteral("h5"),         QStringLiteral("h6"),      QStringLiteral("ul"),
        QStringLiteral("ol"),         QStringLiteral("li"),      QStringLiteral("dl"),
        QStringLiteral("table"),      QStringLiteral("hr"),      QStringLiteral("pre"),
        QStringLiteral("blockquote"), QStringLiteral("section"), QStringLiteral("article"),
        QStringLiteral("header"),     QStringLiteral("footer"),  QStringLiteral("nav"),
        QStringLiteral("aside"),      QStringLiteral("form"),    QStringLiteral("fieldset")};
    return tags;
}

// The size test comes first because the indexing needs two characters. It covers h1 to h6 for tree
// building, although Renderer makes heading blocks from h1 to h3 alone.
bool isHeadingTag(const QString& tag)
{
    return tag.size() == 2 && tag[0] == u'h' && tag[1] >= u'1' && tag[1] <= u'6';
}

// An open element from this list shields a p or li outside it: a block started in a table cell
// does not close the paragraph that holds the table.
const QStringList& scopeBoundaries()
{
    static const QStringList tags{QStringLiteral("button"),  QStringLiteral("table"),
                                  QStringLiteral("td"),      QStringLiteral("th"),
                                  QStringLiteral("caption"), QStringLiteral("object")};
    return tags;
}

// Builds the tree from the fragment's tokens, closing what the blocks need closed.
class TreeBuilder
{
public:
    // The root sits at depth 0 and is not entered in m_depths. popThrough is called with depths of
    // 1 or more, so m_open is never empty and m_open.back() can be used without a check.
    TreeBuilder()
    {
        m_nodes.push_back(Node{.element = true, .tag = {}, .text = {}, .children = {}});
        m_open.push_back(0);
    }

    // Moves the tree out, so the builder must not be used afterwards.
    Nodes take() { return std::move(m_nodes); }

    void text(const QString& t)
    {
        if (t.isEmpty())
            return;
        std::vector<int>& kids = m_nodes[m_open.back()].children;
        // Joins text to a preceding text sibling, so "a<!-- x -->b" ends up as one node "ab" and
        // is not split where a comment was dropped.
        if (!kids.empty() && !m_nodes[kids.back()].element) {
            m_nodes[kids.back()].text += t;
            return;
        }
        append(Node{.element = false, .tag = {}, .text = t, .children = {}});
    }

    void start(const QString& tag)
    {
        // Closing the p also closes the inline elements inside it, and they are not reopened: in
        // "<p><b>a<div>c" the "c" is not bold. This runs before the li step, so a p left open in
        // an item is closed first.
        if (closesParagraph().contains(tag) && inScope(QStringLiteral("p"), {}))
            popThrough(topDepth(QStringLiteral("p")));
        // A new li ends the previous one unless a list was opened in between. In
        // "<ul><li>a<ul><li>b" the depths are ul 1, li 2, ul 3; since 3 > 2 the outer item stays
        // open and "b" nests inside it.
        if (tag == QLatin1String("li")
            && inScope(QStringLiteral("li"), {QStringLiteral("ul"), QStringLiteral("ol")}))
            popThrough(topDepth(QStringLiteral("li")));
        // A heading started directly inside another heading ends that one. With some other element
        // open in between, the new heading nests instead.
        if (isHeadingTag(tag) && isHeadingTag(m_nodes[m_open.back()].tag))
            popThrough(int(m_open.size()) - 1);
        const int index = append(Node{.element = true, .tag = tag, .text = {}, .children = {}});
        if (voidElements().contains(tag))
            return;
        // The size before the push is the depth the element is about to take. Both lines must stay
        // together, since popThrough removes from both containers in step.
        m_depths[tag].push_back(int(m_open.size()));
        m_open.push_back(index);
    }

    void end(const QString& tag)
    {
        // "</br>" counts as a line break, the same as "<br>".
        if (tag == QLatin1String("br")) {
            start(tag);
            return;
        }
        int depth = -1;
        // A heading end tag closes the innermost open heading whatever its level, so "<h2>x</h3>"
        // ends the h2.
        if (isHeadingTag(tag)) {
            for (const char* h : {"h1", "h2", "h3", "h4", "h5", "h6"})
                depth = std::max(depth, topDepth(QString::fromLatin1(h)));
        } else if (tag == QLatin1String("li")) {
            if (inScope(tag, {QStringLiteral("ul"), QStringLiteral("ol")}))
                depth = topDepth(tag);
        } else {
            // Other end tags ignore scope and close what was opened inside too. In
            // "<b><i>x</b>y</i>" the "</b>" ends both elements, "y" is plain, and the later "</i>"
            // finds nothing open.
            depth = topDepth(tag);
        }
        // A stray end tag changes nothing.
        if (depth > 0)
            popThrough(depth);
    }

private:
    // Adds a child to the innermost open element without opening it. The push may move the node
    // vector, so references into it taken before this call are dead afterwards; that is why the
    // parent is looked up again after the push.
    int append(Node node)
    {
        const int index = int(m_nodes.size());
        m_nodes.push_back(std::move(node));
        m_nodes[m_open.back()].children.push_back(index);
        return index;
    }

    // Returns -1 when no such element is open. An entry whose vector has been emptied stays in the
    // hash and must count as not open.
    int topDepth(const QString& tag) const
    {
        const auto found = m_depths.constFind(tag);
        return found == m_depths.constEnd() || found->empty() ? -1 : found->back();
    }

    // True when the tag is open and no boundary was opened after it. Comparing the innermost
    // depths is enough, so the open stack need not be walked.
    bool inScope(const QString& tag, const QStringList& moreBoundaries) const
    {
        const int depth = topDepth(tag);
        if (depth < 0)
            return false;
        for (const QString& boundary : scopeBoundaries())
            if (topDepth(boundary) > depth)
                return false;
        for (const QString& boundary : moreBoundaries)
            if (topDepth(boundary) > depth)
                return false;
        return true;
    }

    // Closes the element at depth and everything opened inside it.
    void popThrough(int depth)
    {
        while (int(m_open.size()) > depth) {
            // Elements leave innermost first, so the last depth stored for this tag is the one of
            // the element being removed. Popping in another order would leave wrong depths behind.
            m_depths[m_nodes[m_open.back()].tag].pop_back();
            m_open.pop_back();
        }
    }

    Nodes m_nodes;
    std::vector<int> m_open;
    // The depths in m_open of the open elements of each tag, innermost last.
    QHash<QString, std::vector<int>> m_depths;
};

// Our own reading of an HTML fragment: attributes are skipped (quoted values may hold ">"), comments,
// doctypes and processing instructions dropped, script and style read as text, a "<" that starts no tag kept
// as text.
Nodes parseFragment(const QString& s)
{
    TreeBuilder tree;
    const qsizetype n = s.size();
    qsizetype i = 0;
    // Raw text gathers here and is decoded only when flushed, after the tags have been recognised.
    // So "&lt;b&gt;" can't turn into a tag, and in "1 < 2" the pieces around the "<" end up as one
    // text.
    QString pendingText;
    const auto flushText = [&] {
        tree.text(decodeEntities(pendingText));
        pendingText.clear();
    };
    while (i < n) {
        const QChar c = s[i];
        if (c != u'<') {
            const qsizetype next = s.indexOf(u'<', i);
            const qsizetype stop = next < 0 ? n : next;
            pendingText += QStringView(s).mid(i, stop - i);
            i = stop;
            continue;
        }
        // Must come before the "<!" case: a comment may hold ">" and ends only at "-->". An
        // unclosed comment swallows the rest of the input.
        if (QStringView(s).mid(i, 4) == QLatin1String("<!--")) {
            flushText();
            const qsizetype close = s.indexOf(QLatin1String("-->"), i + 4);
            i = close < 0 ? n : close + 3;
            continue;
        }
        if (i + 1 < n && (s[i + 1] == u'!' || s[i + 1] == u'?')) {
            flushText();
            const qsizetype close = s.indexOf(u'>', i + 2);
            i = close < 0 ? n : close + 1;
            continue;
        }
        const bool isEnd = i + 1 < n && s[i + 1] == u'/';
        const qsizetype nameStart = i + (isEnd ? 2 : 1);
        // The name must start with an ASCII letter, or the "<" is text: "a < b" and "<3" survive.
        // Only this one character is consumed, and the loop reads on from the next.
        if (nameStart >= n || !isAsciiLetter(s[nameStart])) {
            pendingText += c;
            ++i;
            continue;
        }
        flushText();
        qsizetype j = nameStart;
        while (j < n && isTagNameChar(s[j]))
            ++j;
        const QString tag = s.mid(nameStart, j - nameStart).toLower();
        // Skip the attributes up to the tag's ">", stepping over quoted values.
        bool closed = false;
        while (j < n) {
            const QChar a = s[j];
            if (a == u'>') {
                closed = true;
                ++j;
                break;
            }
            // Quotes count only right after "=", so a stray quote elsewhere in a tag can't hide
            // its ">". An unquoted value is left to the outer loop, which lets "<a href=>" close
            // properly. An unclosed quote runs to the end, and the tag is then dropped.
            if (a == u'=') {
                ++j;
                while (j < n && s[j].isSpace())
                    ++j;
                if (j < n && (s[j] == u'"' || s[j] == u'\'')) {
                    const qsizetype quoteEnd = s.indexOf(s[j], j + 1);
                    j = quoteEnd < 0 ? n : quoteEnd + 1;
                }
                continue;
            }
            ++j;
        }
        i = j;
        // A tag cut off by the end of the text is dropped.
        if (!closed)
            break;
        if (isEnd) {
            tree.end(tag);
            continue;
        }
        tree.start(tag);
        if (tag == QLatin1String("script") || tag == QLatin1String("style")) {
            // Their content is text up to their own end tag; no tag inside counts.
            const qsizetype close = s.indexOf(QStringLiteral("</") + tag, i, Qt::CaseInsensitive);
            // Stopping in front of the end tag lets the main loop read it and close the element.
            // The text in between is passed on without entity decoding; with no end tag it reaches
            // to the end of the input.
            const qsizetype stop = close < 0 ? n : close;
            tree.text(s.mid(i, stop - i));
            i = stop;
        }
    }
    flushText();
    return tree.take();
}

// Every run of white space as one blank.
QString collapseSpace(const QString& s)
{
    QString out;
    out.reserve(s.size());
    bool inSpace = false;
    for (const QChar c : s) {
        if (c.isSpace()) {
            if (!inSpace)
                out += u' ';
            inSpace = true;
        } else {
            out += c;
            inSpace = false;
        }
    }
    return out;
}

// Text reaches this point with its entities decoded, so it has to be escaped again before it goes
// into StyledText, or a literal "<" would be read as markup.
QString escaped(const QString& s)
{
    return s.toHtmlEscaped();
}

// Decides whether a container such as a div is split into separate blocks or drawn as one
// paragraph. h4 to h6 are not listed, so a div that holds nothing but those becomes a single
// paragraph.
const QSet<QString>& blockNames()
{
    static const QSet<QString> tags{QStringLiteral("div"), QStringLiteral("p"),  QStringLiteral("h1"),
                                    QStringLiteral("h2"),  QStringLiteral("h3"), QStringLiteral("ul"),
                                    QStringLiteral("ol"),  QStringLiteral("li")};
    return tags;
}

constexpr double blockSpacing = 10;
// The height of a br between blocks, before spacing: "<p>a</p><br><p>b</p>" ends up with 10 + 6 +
// 10 = 26 between the paragraphs.
constexpr double lineBreakGap = 6;
// A gap run taller than this (only deeply nested blocks make one) is drawn at this height.
constexpr double maxGapHeight = 400;
// Limits how many single heights a gap run remembers. Past it the list is dropped, while the total
// height and the entry count go on being kept.
constexpr qsizetype maxGapParts = 16;

// Keeps a reference to the nodes, and its stack frames point into their child lists, so the node
// vector must outlive the renderer and stay unchanged while it works.
class Renderer
{
public:
    Renderer(const Nodes& nodes, const QColor& linkColor)
        : m_nodes(nodes)
        , m_linkOpen(QStringLiteral("<font color=\"%1\"><u>").arg(linkColor.name(QColor::HexRgb)))
    { }

    // _renderNodes over the root's children; nested containers are frames of an explicit stack.
    std::vector<PlanContentBlock> renderNodes()
    {
        struct Frame
        {
            const std::vector<int>* kids;
            size_t next = 0;
            std::vector<PlanContentBlock> out;
        };
        std::vector<Frame> stack;
        stack.push_back(Frame{.kids = &m_nodes[0].children, .next = 0, .out = {}});
        while (true) {
            Frame& frame = stack.back();
            if (frame.next == frame.kids->size()) {
                // Spacing is applied once per container, when its children are done, and the
                // result is then spliced into the parent, which spaces it again as entries of its
                // own. This is why gaps grow with nesting.
                std::vector<PlanContentBlock> done = withSpacing(std::move(frame.out));
                stack.pop_back();
                if (stack.empty())
                    return done;
                splice(stack.back().out, std::move(done));
                continue;
            }
            // The index moves on before anything is pushed, so when a nested container finishes,
            // its parent resumes at the next child.
            const Node& node = m_nodes[(*frame.kids)[frame.next++]];
            if (!node.element) {
                // White space between tags makes no block. Here the text is trimmed at both ends,
                // unlike text inside inline content.
                const QString t = collapseSpace(node.text).trimmed();
                if (!t.isEmpty())
                    frame.out.push_back(paragraph(escaped(t)));
                continue;
            }
            const QString& tag = node.tag;
            // A heading is added even when it has no text, whereas an empty p below is skipped.
            if (tag == QLatin1String("h1") || tag == QLatin1String("h2") || tag == QLatin1String("h3")) {
                PlanContentBlock b;
                b.kind = PlanContentBlock::Kind::heading;
                b.level = tag[1].digitValue();
                b.text = inlineSpans(node.children);
                frame.out.push_back(std::move(b));
            } else if (tag == QLatin1String("p")) {
                if (hasText(node))
                    frame.out.push_back(paragraph(inlineSpans(node.children)));
            } else if (tag == QLatin1String("ul") || tag == QLatin1String("ol")) {
                frame.out.push_back(list(node, tag == QLatin1String("ol")));
            } else if (tag == QLatin1String("li")) {
                // An li met outside ul or ol. Level 1 is the mark by which blockKindName tells it
                // from a whole list.
                PlanContentBlock b;
                b.kind = PlanContentBlock::Kind::list;
                b.level = 1; // a lone item
                b.items.append({bullet(), inlineSpans(node.children)});
                frame.out.push_back(std::move(b));
            } else if (tag == QLatin1String("br")) {
                frame.out.push_back(gap(lineBreakGap));
            } else if (hasBlockChildren(node)) {
                // frame is not used past this point: the push may move it.
                stack.push_back(Frame{.kids = &node.children, .next = 0, .out = {}});
            } else if (hasText(node)) {
                frame.out.push_back(paragraph(inlineSpans(node.children)));
            }
        }
    }

private:
    static QString bullet() { return QStringLiteral("\u2022"); }

    static PlanContentBlock paragraph(QString text)
    {
        PlanContentBlock b;
        b.kind = PlanContentBlock::Kind::paragraph;
        b.text = std::move(text);
        return b;
    }

    static PlanContentBlock gap(double height)
    {
        PlanContentBlock b;
        b.kind = PlanContentBlock::Kind::gap;
        b.height = height;
        b.entries = 1;
        b.parts = {height};
        return b;
    }

    static bool isGap(const PlanContentBlock& b) { return b.kind == PlanContentBlock::Kind::gap; }

    // Neighbouring gaps are one run: drawn as one space, counted as the entries they were made of.
    static void appendMerged(std::vector<PlanContentBlock>& out, PlanContentBlock b)
    {
        // Anything but a gap directly after a gap is appended as it is. Otherwise the two add up:
        // 10 and then 6 become height 16, two entries, parts 10 and 6.
        if (!isGap(b) || out.empty() || !isGap(out.back())) {
            out.push_back(std::move(b));
            return;
        }
        PlanContentBlock& run = out.back();
        run.height += b.height;
        run.entries += b.entries;
        // Empty parts mean the list was dropped earlier. It must stay empty then, since a partial
        // list would no longer add up to the height.
        if (run.parts.isEmpty() || b.parts.isEmpty() || run.parts.size() + b.parts.size() > maxGapParts)
            run.parts.clear();
        else
            run.parts.append(b.parts);
    }

    static void splice(std::vector<PlanContentBlock>& out, std::vector<PlanContentBlock> inner)
    {
        // With nothing before it the inner list is taken whole. Otherwise it goes through
        // appendMerged, so a gap at its start joins one at the end of the outer list.
        if (out.empty()) {
            out = std::move(inner);
            return;
        }
        for (PlanContentBlock& b : inner)
            appendMerged(out, std::move(b));
    }

    // _withSpacing: a 10-pixel gap between every two neighbouring entries, a run of gaps counting as the
    // entries it holds.
    static std::vector<PlanContentBlock> withSpacing(std::vector<PlanContentBlock> blocks)
    {
        // Counted as double because nesting nearly doubles a run's entries each time (n becomes 2n
        // - 1), which would soon overflow an integer. With fewer than two entries there is nothing
        // to space.
        double entries = 0;
        for (const PlanContentBlock& b : blocks)
            entries += isGap(b) ? b.entries : 1;
        if (entries < 2)
            return blocks;
        std::vector<PlanContentBlock> out;
        out.reserve(blocks.size() * 2);
        for (size_t k = 0; k < blocks.size(); ++k) {
            if (k > 0)
                appendMerged(out, gap(blockSpacing));
            PlanContentBlock b = std::move(blocks[k]);
            // A run of n entries gets n - 1 gaps inside it. One of height 26 with 3 entries
            // becomes 26 + 20 = 46 with 5 entries, and parts 10, 6, 10 become 10, 10, 10, 6, 10...
            // interleaved with further tens, as if each entry still stood alone.
            if (isGap(b) && b.entries > 1) {
                b.height += blockSpacing * (b.entries - 1);
                b.entries = 2 * b.entries - 1;
                // Nine parts would become 17 and are dropped; eight become 15 and stay. For an
                // already empty list the signed result is -1, so neither branch touches it.
                if (b.parts.size() * 2 - 1 > maxGapParts) {
                    b.parts.clear();
                } else if (!b.parts.isEmpty()) {
                    QList<double> parts;
                    for (qsizetype p = 0; p < b.parts.size(); ++p) {
                        if (p > 0)
                            parts.append(blockSpacing);
                        parts.append(b.parts[p]);
                    }
                    b.parts = std::move(parts);
                }
            }
            appendMerged(out, std::move(b));
        }
        return out;
    }

    // Looks at direct children alone. A p wrapped in a b inside a span does not count, so that
    // span is drawn as one paragraph.
    bool hasBlockChildren(const Node& node) const
    {
        return std::any_of(node.children.begin(), node.children.end(), [this](int child) {
            return m_nodes[child].element && blockNames().contains(m_nodes[child].tag);
        });
    }

    // Whether the element's text content holds anything but blanks.
    bool hasText(const Node& node) const
    {
        // Depth first with children pushed in reverse, so text is met in document order and the
        // search stops at the first that isn't blank.
        std::vector<int> pending(node.children.rbegin(), node.children.rend());
        while (!pending.empty()) {
            const Node& n = m_nodes[pending.back()];
            pending.pop_back();
            if (!n.element) {
                if (!n.text.trimmed().isEmpty())
                    return true;
                continue;
            }
            pending.insert(pending.end(), n.children.rbegin(), n.children.rend());
        }
        return false;
    }

    PlanContentBlock list(const Node& node, bool ordered) const
    {
        PlanContentBlock b;
        b.kind = PlanContentBlock::Kind::list;
        int position = 0;
        for (int child : node.children) {
            const Node& item = m_nodes[child];
            // Anything directly in the list that is not an li is left out, and numbering counts
            // the items kept. A list nested in an item is flattened into its text by inlineSpans:
            // "<li>a<ul><li>b" reads "ab".
            if (!item.element || item.tag != QLatin1String("li"))
                continue;
            ++position;
            b.items.append(
                {ordered ? QStringLiteral("%1.").arg(position) : bullet(), inlineSpans(item.children)});
        }
        return b;
    }

    // _inlineSpans as StyledText: text escaped, br a line break, b/strong bold, em/i italic, a underlined in
    // the link colour, every other element its content alone.
    QString inlineSpans(const std::vector<int>& kids) const
    {
        struct Frame
        {
            const std::vector<int>* kids;
            size_t next = 0;
            QString close;
        };
        QString out;
        std::vector<Frame> stack;
        stack.push_back(Frame{.kids = &kids, .next = 0, .close = {}});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.kids->size()) {
                // The closing markup waits in the frame until all the children are written, so the
                // output stays properly nested whatever the depth.
                out += frame.close;
                stack.pop_back();
                continue;
            }
            const Node& node = m_nodes[(*frame.kids)[frame.next++]];
            if (!node.element) {
                // Not trimmed: in "a <b>b</b>" the blank after "a" is what separates the two
                // words.
                out += escaped(collapseSpace(node.text));
                continue;
            }
            if (node.tag == QLatin1String("br")) {
                out += QStringLiteral("<br>");
                continue;
            }
            QString open;
            QString close;
            if (node.tag == QLatin1String("b") || node.tag == QLatin1String("strong")) {
                open = QStringLiteral("<b>");
                close = QStringLiteral("</b>");
            } else if (node.tag == QLatin1String("em") || node.tag == QLatin1String("i")) {
                open = QStringLiteral("<i>");
                close = QStringLiteral("</i>");
            } else if (node.tag == QLatin1String("a")) {
                // Nodes carry no attributes, so a link gets its look but no target.
                open = m_linkOpen;
                close = QStringLiteral("</u></font>");
            }
            out += open;
            // frame is not used past this point: the push may move it.
            stack.push_back(Frame{.kids = &node.children, .next = 0, .close = close});
        }
        return out;
    }

    const Nodes& m_nodes;
    QString m_linkOpen;
};

QString blockKindName(const PlanContentBlock& b)
{
    switch (b.kind) {
    case PlanContentBlock::Kind::heading:
        return QStringLiteral("heading");
    case PlanContentBlock::Kind::paragraph:
        return QStringLiteral("paragraph");
    case PlanContentBlock::Kind::list:
        return b.level == 1 ? QStringLiteral("item") : QStringLiteral("list");
    case PlanContentBlock::Kind::gap:
        return QStringLiteral("gap");
    }
    return {};
}

} // namespace

// Without anything like a tag the trimmed text is returned untouched, with entities and line
// breaks as written. The pattern is loose: "a < b > c" matches it, goes through the parser, and
// comes out as a paragraph with the same words.
PlanContent renderPlanContent(const QString& content, const QColor& linkColor)
{
    PlanContent result;
    const QString trimmed = content.trimmed();
    if (trimmed.isEmpty())
        return result;
    static const QRegularExpression markup(QStringLiteral("<[^>]+>"));
    if (!markup.match(trimmed).hasMatch()) {
        result.kind = PlanContent::Kind::plainText;
        result.plainText = trimmed;
        return result;
    }
    const Nodes nodes = parseFragment(trimmed);
    result.blocks = Renderer(nodes, linkColor).renderNodes();
    // Markup that yields no blocks, such as "<p></p>", leaves the kind at its initial value, the
    // same as blank input does.
    if (!result.blocks.empty())
        result.kind = PlanContent::Kind::blocks;
    return result;
}

QString describePlanContent(const PlanContent& content)
{
    switch (content.kind) {
    case PlanContent::Kind::nothing:
        return QStringLiteral("nothing");
    case PlanContent::Kind::plainText:
        return QStringLiteral("plain: ") + content.plainText;
    case PlanContent::Kind::blocks:
        break;
    }
    QStringList lines;
    for (const PlanContentBlock& b : content.blocks) {
        switch (b.kind) {
        case PlanContentBlock::Kind::heading:
            lines.append(QStringLiteral("heading %1: %2").arg(b.level).arg(b.text));
            break;
        case PlanContentBlock::Kind::paragraph:
            lines.append(QStringLiteral("paragraph: ") + b.text);
            break;
        case PlanContentBlock::Kind::list: {
            QStringList items;
            for (const auto& [marker, text] : b.items)
                items.append(marker + u' ' + text);
            lines.append(blockKindName(b) + QStringLiteral(": ") + items.join(QStringLiteral(" | ")));
            break;
        }
        case PlanContentBlock::Kind::gap: {
            QStringList parts;
            for (double p : b.parts)
                parts.append(QString::number(p));
            // A run with known parts prints them, as in "gap 10+6+10". Once the parts are dropped
            // it prints the total, limited to maxGapHeight and marked with a star.
            lines.append(QStringLiteral("gap ")
                         + (parts.isEmpty() ? QString::number(std::min(b.height, maxGapHeight)) + u'*'
                                            : parts.join(u'+')));
            break;
        }
        }
    }
    return lines.join(u'\n');
}

// Packs the blocks for QML. Each block map has the same keys whatever its kind, so a reader must
// go by "kind" to know which of them matter.
QVariantMap PlanContentRenderer::render(const QString& content, const QColor& linkColor)
{
    const PlanContent rendered = renderPlanContent(content, linkColor);
    QVariantMap result;
    switch (rendered.kind) {
    case PlanContent::Kind::nothing:
        result.insert(QStringLiteral("kind"), QStringLiteral("nothing"));
        return result;
    case PlanContent::Kind::plainText:
        result.insert(QStringLiteral("kind"), QStringLiteral("plain"));
        result.insert(QStringLiteral("text"), rendered.plainText);
        return result;
    case PlanContent::Kind::blocks:
        break;
    }
    QVariantList blocks;
    for (const PlanContentBlock& b : rendered.blocks) {
        QVariantMap block;
        // A lone item is reported as a "list"; its level of 1 is still passed on and remains the
        // way to tell it apart.
        block.insert(QStringLiteral("kind"),
                     blockKindName(b) == QLatin1String("item") ? QStringLiteral("list") : blockKindName(b));
        block.insert(QStringLiteral("level"), b.level);
        block.insert(QStringLiteral("text"), b.text);
        QVariantList items;
        for (const auto& [marker, text] : b.items)
            items.append(QVariantMap{{QStringLiteral("marker"), marker}, {QStringLiteral("text"), text}});
        block.insert(QStringLiteral("items"), items);
        // The limit is applied only on output. Merging and spacing work with the full height, so
        // capping earlier would change the sums.
        block.insert(QStringLiteral("height"), std::min(b.height, maxGapHeight));
        blocks.append(block);
    }
    result.insert(QStringLiteral("kind"), QStringLiteral("blocks"));
    result.insert(QStringLiteral("blocks"), blocks);
    return result;
}

} // namespace zindle
