/*
 * Presents one JSON document both as a tree of rows and as text, and reports edits after a pause.
 * The document is the truth: rows hold only a key, a depth and a link to their parent, and values
 * are looked up by path when needed. Open containers are remembered as path texts, so renames and
 * deletions must rewrite that set along with the rows. Tree edits change the document at once,
 * while typed text waits for the change timer to parse it; both then leave through the same
 * report.
 */
#include "json_editor_model.h"

#include "core/utils/text_clipboard.h"
#include "json_editor_templates.h"

namespace zindle {

using json_editor::Json;
using json_editor::KeyPath;
using json_editor::PathKey;

namespace {

// Shared by the search and the change timer.
constexpr milliseconds debounce{500};

QString kindOf(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object:
        return QStringLiteral("object");
    case Json::value_t::array:
        return QStringLiteral("list");
    case Json::value_t::string:
        return QStringLiteral("text");
    case Json::value_t::boolean:
        return QStringLiteral("boolean");
    case Json::value_t::null:
        return QStringLiteral("null");
    default:
        // Signed, unsigned and floating values all land here.
        return QStringLiteral("number");
    }
}

json_editor::RowKind rowKind(const Json& value)
{
    if (value.is_object())
        return json_editor::RowKind::Object;
    if (value.is_array())
        return json_editor::RowKind::List;
    return json_editor::RowKind::Scalar;
}

const json_editor::JsonEditorTemplates& templates()
{
    return json_editor::JsonEditorTemplates::instance();
}

} // namespace

// Holds no rows of its own. It forwards reads to the owner, which brackets changes to its rows
// with this model's begin and end calls.
JsonEditorRows::JsonEditorRows(JsonEditorModel* owner)
    : QAbstractListModel(owner)
    , m_owner(owner)
{ }

int JsonEditorRows::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent index has no children, and nesting is expressed only by the
    // depth role.
    return parent.isValid() ? 0 : m_owner->rowCount();
}

QVariant JsonEditorRows::data(const QModelIndex& index, int role) const
{
    return index.isValid() ? m_owner->rowData(index.row(), role) : QVariant();
}

QHash<int, QByteArray> JsonEditorRows::roleNames() const
{
    return JsonEditorModel::roleNames();
}

JsonEditorModel::JsonEditorModel(QObject* parent)
    : QObject(parent)
    , m_rowsModel(new JsonEditorRows(this))
    , m_clipboard(std::make_shared<SystemTextClipboard>())
{ }

JsonEditorModel::~JsonEditorModel() = default;

void JsonEditorModel::setJsonText(const QString& text)
{
    // The text is an input for the start only. Once the editor runs, a later binding update must
    // not overwrite the user's edits.
    if (m_started || text == m_jsonText)
        return;
    m_jsonText = text;
    emit jsonTextChanged();
}

void JsonEditorModel::setExpandedAtStart(const QVariantList& paths)
{
    if (m_started || paths == m_expandedAtStart)
        return;
    m_expandedAtStart = paths;
    emit expandedAtStartChanged();
}

// QML calls this after the initial properties are set, so the text and the expansions are both
// present whatever order they were assigned in.
void JsonEditorModel::componentComplete()
{
    start(m_jsonText, m_expandedAtStart);
}

void JsonEditorModel::start(const QString& jsonText, const QVariantList& expandedAtStart)
{
    // Set first, so the two property setters are inert from here on.
    m_started = true;
    m_jsonText = jsonText;
    m_expandedAtStart = expandedAtStart;
    const QString root = json_editor::pathText({json_editor::rootKey});
    m_expanded = {root};
    for (const QVariant& entry : expandedAtStart) {
        // A plain string names one key directly below the root; a list spells out a deeper path.
        if (entry.typeId() == QMetaType::QString) {
            m_expanded.insert(childPathText(root, entry.toString().toStdString()));
            continue;
        }
        KeyPath path{json_editor::rootKey};
        for (const QVariant& key : entry.toList()) {
            if (key.typeId() == QMetaType::QString)
                path.emplace_back(key.toString().toStdString());
            else
                path.emplace_back(std::size_t(key.toULongLong()));
            // Each prefix is inserted too, because a row shows only if the containers above it are
            // open. ["outbounds", 0] adds [config, outbounds] and [config, outbounds, 0].
            m_expanded.insert(json_editor::pathText(path));
        }
    }
    m_data = json_editor::parseDocument(jsonText.toStdString());
    if (m_data) {
        m_view = QStringLiteral("tree");
        m_invalid = false;
        m_text = QString::fromStdString(json_editor::stringifyData(*m_data));
    } else {
        // Nothing to edit as a tree: the text stays as given until the user makes it parse.
        m_view = QStringLiteral("text");
        m_invalid = true;
        m_text = jsonText;
    }
    // Rows are rebuilt before the signals below, so handlers find the view, the text and the rows
    // in agreement.
    resetRows();
    emit editorViewChanged();
    emit textInvalidChanged();
    emit hasDocumentChanged();
    emit textChanged();
}

void JsonEditorModel::setChangeCallback(std::function<void(const nlohmann::ordered_json&)> callback)
{
    m_callback = std::move(callback);
}

void JsonEditorModel::setClipboard(std::shared_ptr<TextClipboard> clipboard)
{
    m_clipboard = std::move(clipboard);
}

QStringList JsonEditorModel::expandedPaths() const
{
    QStringList paths(m_expanded.begin(), m_expanded.end());
    // A hash set has no stable order, so sorting makes the result repeatable.
    paths.sort();
    return paths;
}

QStringList JsonEditorModel::resultPaths() const
{
    QStringList paths;
    for (const KeyPath& path : m_results)
        paths << json_editor::pathText(path);
    return paths;
}

QStringList JsonEditorModel::matchedKeys() const
{
    QStringList keys;
    for (const std::string& key : m_matched)
        keys << QString::fromStdString(key);
    return keys;
}

void JsonEditorModel::setEditorView(const QString& view)
{
    if (view != u"tree" && view != u"text")
        return;
    // Text that does not parse is the user's work in progress: switching views never replaces it.
    if (view == u"text" && m_data && !m_invalid) {
        // Rendered afresh from the document, so edits made in the tree appear in the text.
        m_text = QString::fromStdString(json_editor::stringifyData(*m_data));
        emit textChanged();
    }
    if (view == m_view)
        return;
    m_view = view;
    emit editorViewChanged();
}

QString JsonEditorModel::resultCountText() const
{
    // A negative count means that no search is active, which differs from a search that found
    // nothing and shows "0 results".
    return m_resultCount < 0 ? QString() : QString::number(m_resultCount) + QStringLiteral(" results");
}

void JsonEditorModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged();
    // The callback reads the search text when it fires, not the text of this call.
    m_searchTimer = TimerSource::instance().singleShot(debounce, [this] { runSearch(); });
}

void JsonEditorModel::editText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
    // The document and the rows keep their former content until the timer fires or flush is
    // called; only then is the text parsed.
    m_parsePending = true;
    restartChangeTimer();
}

// Rows

KeyPath JsonEditorModel::pathOf(const Node& node)
{
    // Depth doubles as the position in the path, so the vector is filled from the node up to the
    // root without reversing. Since keys are read through the parent links, renaming one node
    // changes the paths of its whole subtree.
    KeyPath path(std::size_t(node.depth) + 1);
    for (const Node* n = &node; n; n = n->parent.get())
        path[std::size_t(n->depth)] = n->key;
    return path;
}

// Must produce exactly what pathText gives for the longer path, as the set of open containers
// compares strings: "[config]" with key outbounds gives "[config, outbounds]".
QString JsonEditorModel::childPathText(const QString& parentText, const PathKey& key)
{
    return parentText.chopped(1) + QStringLiteral(", ") + json_editor::keyText(key) + u']';
}

// Resolves the path from the root each time instead of caching pointers in the rows, because
// adding or erasing members can move values in memory. The result is null when there is no
// document or a step no longer exists, and the pointer must not be kept across an edit of a
// container above it.
Json* JsonEditorModel::valueOf(const Node& node) const
{
    if (!m_data)
        return nullptr;
    auto* value = const_cast<Json*>(&*m_data);
    const KeyPath path = pathOf(node);
    // Starts at 1 because the first key names the root itself and does not occur in the document.
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (const auto* key = std::get_if<std::string>(&path[i])) {
            if (!value->is_object())
                return nullptr;
            const auto it = value->find(*key);
            if (it == value->end())
                return nullptr;
            value = &*it;
        } else {
            const std::size_t index = std::get<std::size_t>(path[i]);
            if (!value->is_array() || index >= value->size())
                return nullptr;
            value = &(*value)[index];
        }
    }
    return value;
}

bool JsonEditorModel::validRow(int row) const
{
    return row >= 0 && std::size_t(row) < m_rows.size();
}

// Returns one past the last descendant. Rows are in document order with a parent before its
// children, so a subtree is the run of deeper rows that follows. For depths 0, 1, 2, 2, 1 the
// subtree of row 1 ends at 4.
int JsonEditorModel::subtreeEnd(int row) const
{
    const int depth = m_rows[std::size_t(row)]->depth;
    int end = row + 1;
    while (std::size_t(end) < m_rows.size() && m_rows[std::size_t(end)]->depth > depth)
        ++end;
    return end;
}

// Compares node identity, not keys, since equal keys can occur in several objects. A parent's row
// comes before its children; the root has no parent and gets -1.
int JsonEditorModel::parentRow(int row) const
{
    const Node* parent = m_rows[std::size_t(row)]->parent.get();
    for (int r = row - 1; r >= 0; --r) {
        if (m_rows[std::size_t(r)].get() == parent)
            return r;
    }
    return -1;
}

// Finds direct children only, and only while the container is open, because closed containers have
// no rows for their members.
int JsonEditorModel::childRow(int row, const PathKey& key) const
{
    const int depth = m_rows[std::size_t(row)]->depth + 1;
    const int end = subtreeEnd(row);
    for (int r = row + 1; r < end; ++r) {
        if (m_rows[std::size_t(r)]->depth == depth && m_rows[std::size_t(r)]->key == key)
            return r;
    }
    return -1;
}

// The text must be the path text of the node; it is passed down so that paths need not be rebuilt
// from the root. Recursion stops at closed containers, while deeper open ones get their rows back
// as soon as all their ancestors are open.
void JsonEditorModel::appendRows(const NodePtr& node, const Json& value, const QString& text,
                                 std::vector<NodePtr>& out) const
{
    out.push_back(node);
    if (!value.is_structured() || !m_expanded.contains(text))
        return;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            // The child shares ownership of its parent, so the chain used by pathOf stays alive
            // even after a row has left the list.
            auto child = std::make_shared<Node>(Node{node, key, node->depth + 1});
            appendRows(child, member, childPathText(text, child->key), out);
        }
    } else {
        for (std::size_t i = 0; i < value.size(); ++i) {
            auto child = std::make_shared<Node>(Node{node, i, node->depth + 1});
            appendRows(child, value[i], childPathText(text, child->key), out);
        }
    }
}

// Builds the subtree and drops the node's own row. The container's path must already be marked
// open, otherwise the result is empty.
std::vector<JsonEditorModel::NodePtr> JsonEditorModel::childRows(const NodePtr& node, const Json& value,
                                                                 const QString& text) const
{
    std::vector<NodePtr> rows;
    appendRows(node, value, text, rows);
    rows.erase(rows.begin());
    return rows;
}

void JsonEditorModel::insertRows(int at, std::vector<NodePtr> rows)
{
    if (rows.empty())
        return;
    // Qt expects the announcement before the rows change, with an inclusive last index. An empty
    // range can't be written that way, hence the early return.
    m_rowsModel->beginInsertRows({}, at, at + int(rows.size()) - 1);
    m_rows.insert(m_rows.begin() + at, std::make_move_iterator(rows.begin()),
                  std::make_move_iterator(rows.end()));
    m_rowsModel->endInsertRows();
}

void JsonEditorModel::removeRowRange(int first, int end)
{
    if (end <= first)
        return;
    // The end is exclusive in this class but inclusive for Qt.
    m_rowsModel->beginRemoveRows({}, first, end - 1);
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + end);
    m_rowsModel->endRemoveRows();
}

void JsonEditorModel::resetRows()
{
    // Discards all nodes and creates new ones from the document and the open paths, so row numbers
    // and node pointers taken earlier are no longer valid.
    m_rowsModel->beginResetModel();
    m_rows.clear();
    if (m_data) {
        auto root = std::make_shared<Node>(Node{nullptr, json_editor::rootKey, 0});
        appendRows(root, *m_data, json_editor::pathText({json_editor::rootKey}), m_rows);
    }
    m_rowsModel->endResetModel();
}

void JsonEditorModel::rowChanged(int row)
{
    const QModelIndex at = m_rowsModel->index(row);
    emit m_rowsModel->dataChanged(at, at);
}

void JsonEditorModel::toggle(int row)
{
    if (!validRow(row))
        return;
    const NodePtr& node = m_rows[std::size_t(row)];
    const Json* value = valueOf(*node);
    if (!value || !value->is_structured())
        return;
    const QString text = json_editor::pathText(pathOf(*node));
    // The removal reports whether the path was present, which decides between closing and opening.
    // Paths below it stay in the set, so reopening restores the earlier nested state.
    if (m_expanded.remove(text)) {
        removeRowRange(row + 1, subtreeEnd(row));
    } else {
        // Must come before the rows are built, since appendRows descends only into paths marked
        // open.
        m_expanded.insert(text);
        insertRows(row + 1, childRows(node, *value, text));
    }
    // The row itself stays, but its expanded state and, for an object, its summary have changed.
    rowChanged(row);
}

void JsonEditorModel::expandRow(int row)
{
    if (!m_expanded.contains(json_editor::pathText(pathOf(*m_rows[std::size_t(row)]))))
        toggle(row);
}

// Edits

void JsonEditorModel::commitKey(int row, const QString& text)
{
    if (!validRow(row))
        return;
    // Holds the node by shared pointer, because the entries of the row vector are moved around
    // below.
    const NodePtr node = m_rows[std::size_t(row)];
    const auto* oldKey = std::get_if<std::string>(&node->key);
    if (!oldKey)
        return; // list indices are not editable
    const std::string key = text.trimmed().toStdString();
    // The placeholder key of a freshly added member is treated as an empty field, so leaving that
    // field blank changes nothing.
    const std::string shown = *oldKey == json_editor::newKey ? std::string() : *oldKey;
    if (key == *oldKey || key == shown || !node->parent)
        return; // unchanged, or the root, whose key is not part of the document
    Json* object = valueOf(*node->parent);
    if (!object || !object->is_object())
        return;
    // Assigning to an existing key would overwrite that member's value, so the rename is refused
    // and the document stays as it was.
    if (object->contains(key)) {
        setMessage(QStringLiteral("Key \"%1\" already exists").arg(QString::fromStdString(key)));
        return;
    }
    setMessage({});

    // The member moves to the end of its object, as JSON objects keep insertion order.
    const auto it = object->find(*oldKey);
    // The value is moved out first, as erasing the member invalidates the iterator.
    Json value = std::move(*it);
    object->erase(it);
    (*object)[key] = std::move(value);

    // The row positions are taken while the list still shows the old order; the code below then
    // moves the rows to match the document.
    const int parent = parentRow(row);
    const int end = subtreeEnd(row);
    const int parentEnd = subtreeEnd(parent);
    int at = row;
    // A member that is already last needs no move, and Qt rejects a move onto its own end.
    if (end < parentEnd) {
        m_rowsModel->beginMoveRows({}, row, end - 1, {}, parentEnd);
        // Brings the following siblings forward and puts the subtree last. With row 2, end 4 and
        // parent end 7, the rows 4 to 6 slide to 2 to 4 and the subtree lands at 5.
        std::rotate(m_rows.begin() + row, m_rows.begin() + end, m_rows.begin() + parentEnd);
        m_rowsModel->endMoveRows();
        at = parentEnd - (end - row);
    }
    // Taken before the key changes, because both path texts are needed to rewrite the open paths.
    const QString from = json_editor::pathText(pathOf(*node));
    node->key = key;
    renamePaths(from, json_editor::pathText(pathOf(*node)));
    // Covers the whole subtree, since the renamed key is part of the path roles of the rows below
    // it too.
    emit m_rowsModel->dataChanged(m_rowsModel->index(at), m_rowsModel->index(at + (end - row) - 1));
    scheduleReport();
}

void JsonEditorModel::commitValue(int row, const QString& text)
{
    if (!validRow(row))
        return;
    const Json* value = valueOf(*m_rows[std::size_t(row)]);
    // Leaving a field whose text the user did not change keeps the value and its type.
    if (!value || value->is_structured() || text == json_editor::valueText(*value))
        return;
    // The typed text decides the new type, so entering 443 over a text stores a number.
    storeScalar(row, json_editor::parseValueText(text));
}

void JsonEditorModel::setBool(int row, bool value)
{
    if (validRow(row))
        storeScalar(row, Json(value));
}

void JsonEditorModel::choose(int row, const QString& choice)
{
    if (validRow(row))
        storeScalar(row, Json(choice.toStdString()));
}

// The common end of typed values, switches and choices. Containers are left alone, so a scalar
// never replaces a subtree and no rows need to be added or removed. An equal value causes no
// report.
void JsonEditorModel::storeScalar(int row, Json value)
{
    Json* current = valueOf(*m_rows[std::size_t(row)]);
    if (!current || current->is_structured() || *current == value)
        return;
    setMessage({});
    *current = std::move(value);
    rowChanged(row);
    scheduleReport();
}

QVariantList JsonEditorModel::menuEntries(int row) const
{
    QVariantList list;
    if (!validRow(row))
        return list;
    const Node& node = *m_rows[std::size_t(row)];
    const Json* value = valueOf(node);
    if (!value)
        return list;
    // The menu depends on the kind of value and the path without indices, so items of the same
    // list with the same kind get the same entries.
    for (const auto& entry : templates().menu(rowKind(*value), json_editor::dottedPath(pathOf(node)))) {
        const char* kind = entry.kind == json_editor::MenuEntry::Kind::Label ? "label"
            : entry.kind == json_editor::MenuEntry::Kind::Divider            ? "divider"
                                                                             : "entry";
        // Row and editor travel with the entry, so a menu delegate has what it needs to call
        // select.
        list << QVariantMap{
            {QStringLiteral("kind"), QString::fromLatin1(kind)},
            {QStringLiteral("label"), entry.label},
            {QStringLiteral("value"), entry.value},
            {QStringLiteral("objectGlyph"), entry.objectGlyph},
            {QStringLiteral("row"), row},
            {QStringLiteral("editor"), QVariant::fromValue<QObject*>(const_cast<JsonEditorModel*>(this))}};
    }
    return list;
}

void JsonEditorModel::select(int row, const QString& choice)
{
    // Emitted before any check, so it also announces choices that end up changing nothing.
    emit menuChosen();
    if (!validRow(row) || !m_rows[std::size_t(row)]->parent)
        return; // the root's menu offers nothing
    const Node& node = *m_rows[std::size_t(row)];
    const Json* value = valueOf(node);
    if (!value)
        return;
    setMessage({});
    if (choice == u"delete") {
        deleteRow(row);
        return;
    }
    // The path is taken before the edits below.
    const QString dotted = json_editor::dottedPath(pathOf(node));
    if (value->is_object()) {
        // Primitives are tried before snippets. A choice known to neither leaves the object
        // unchanged.
        if (auto primitive = json_editor::JsonEditorTemplates::primitive(choice)) {
            insertMember(row, json_editor::newKey, std::move(*primitive));
        } else if (auto snippet = templates().snippet(choice)) {
            // A snippet is an object whose top-level members are inserted one at a time, so one
            // choice can add several keys.
            for (auto& [key, member] : snippet->items())
                insertMember(row, key, member);
        }
    } else if (value->is_array()) {
        // The outbounds list takes whole outbound templates; other lists take primitives.
        if (dotted == u"config.outbounds") {
            if (auto outbound = templates().outboundTemplate(choice))
                appendItem(row, std::move(*outbound));
        } else if (auto primitive = json_editor::JsonEditorTemplates::primitive(choice)) {
            appendItem(row, std::move(*primitive));
        }
    }
}

// The row must be valid and hold an object; select checks both before calling.
void JsonEditorModel::insertMember(int row, const std::string& key, Json value)
{
    const NodePtr node = m_rows[std::size_t(row)];
    Json* object = valueOf(*node);
    const QString text = json_editor::pathText(pathOf(*node));
    // Must be read before the assignment, after which the key is present in either case.
    const bool replacing = object->contains(key);
    (*object)[key] = std::move(value);
    if (!m_expanded.contains(text)) {
        // Opening builds the rows from the document, which already holds the new member, so
        // inserting a row as well would show it twice.
        toggle(row); // shows the new member, with the rest
    } else if (replacing) {
        const int child = childRow(row, key);
        if (child >= 0) {
            // The new value may be of another kind, so the rows below the member are rebuilt while
            // the member keeps its own row and place.
            removeRowRange(child + 1, subtreeEnd(child));
            const NodePtr& childNode = m_rows[std::size_t(child)];
            insertRows(child + 1, childRows(childNode, (*object)[key], childPathText(text, key)));
            rowChanged(child);
        }
    } else {
        auto child = std::make_shared<Node>(Node{node, key, node->depth + 1});
        std::vector<NodePtr> rows;
        appendRows(child, (*object)[key], childPathText(text, key), rows);
        // A new key goes to the end of its object, so its rows belong after the whole subtree and
        // not directly below the object's row.
        insertRows(subtreeEnd(row), std::move(rows));
    }
    // The summary of the container depends on its content.
    rowChanged(row);
    scheduleReport();
}

// Works like insertMember but for lists, where nothing can be replaced. The row must be valid and
// hold a list.
void JsonEditorModel::appendItem(int row, Json value)
{
    const NodePtr node = m_rows[std::size_t(row)];
    Json* list = valueOf(*node);
    const QString text = json_editor::pathText(pathOf(*node));
    list->push_back(std::move(value));
    if (!m_expanded.contains(text)) {
        toggle(row);
    } else {
        // The item is already in the list, so its index is the size minus one.
        auto child = std::make_shared<Node>(Node{node, list->size() - 1, node->depth + 1});
        std::vector<NodePtr> rows;
        appendRows(child, list->back(), childPathText(text, child->key), rows);
        insertRows(subtreeEnd(row), std::move(rows));
    }
    rowChanged(row);
    scheduleReport();
}

// The row must have a parent; select turns the root away before calling.
void JsonEditorModel::deleteRow(int row)
{
    // Keeps the node alive after its row is erased, as its key and parent are still needed.
    const NodePtr node = m_rows[std::size_t(row)];
    Json* container = valueOf(*node->parent);
    if (!container)
        return;
    // Found while the row is still listed. The parent stands above it, so the number stays valid
    // after the removal.
    const int parent = parentRow(row);
    const QString text = json_editor::pathText(pathOf(*node));
    removeRowRange(row, subtreeEnd(row));
    // Without this, a value added later under the same path would appear already open.
    dropPaths(text);
    if (const auto* key = std::get_if<std::string>(&node->key)) {
        container->erase(*key);
    } else {
        const std::size_t removed = std::get<std::size_t>(node->key);
        container->erase(removed);
        // Runs after the removed item's own paths are dropped; otherwise they would mix with those
        // of the next item, which takes over the index.
        shiftIndexPaths(json_editor::pathText(pathOf(*node->parent)), removed);
        // The later items move up: their rows stay, only their indices change.
        const int parentEnd = subtreeEnd(parent);
        const int depth = node->depth;
        for (int r = row; r < parentEnd; ++r) {
            Node& later = *m_rows[std::size_t(r)];
            // Only direct siblings carry an index of this list. Deeper rows follow through their
            // parent links, and their own keys must not change.
            if (later.depth == depth)
                later.key = std::get<std::size_t>(later.key) - 1;
        }
        // The later rows were not moved, but their indices and paths read differently now.
        if (row < parentEnd)
            emit m_rowsModel->dataChanged(m_rowsModel->index(row), m_rowsModel->index(parentEnd - 1));
    }
    rowChanged(parent);
    scheduleReport();
}

void JsonEditorModel::renamePaths(const QString& from, const QString& to)
{
    // The separator at the end keeps similar keys apart: the prefix "[config, tls, " does not
    // match "[config, tls2, 0]".
    const QString fromPrefix = from.chopped(1) + QStringLiteral(", ");
    const QString toPrefix = to.chopped(1) + QStringLiteral(", ");
    // A new set is filled because inserting into the one being iterated would disturb the loop.
    QSet<QString> renamed;
    for (const QString& path : std::as_const(m_expanded)) {
        if (path == from)
            renamed.insert(to);
        else if (path.startsWith(fromPrefix))
            renamed.insert(toPrefix + path.mid(fromPrefix.size()));
        else
            renamed.insert(path);
    }
    m_expanded = std::move(renamed);
}

void JsonEditorModel::dropPaths(const QString& under)
{
    // Same prefix rule as in renamePaths, so a sibling whose key merely begins alike is kept.
    const QString prefix = under.chopped(1) + QStringLiteral(", ");
    m_expanded.removeIf([&](const QString& path) { return path == under || path.startsWith(prefix); });
}

// After item 1 is removed, "[config, outbounds, 12, tls]" becomes "[config, outbounds, 11, tls]".
// Lower indices and paths outside the list stay the same.
void JsonEditorModel::shiftIndexPaths(const QString& listText, std::size_t removed)
{
    const QString prefix = listText.chopped(1) + QStringLiteral(", ");
    QSet<QString> shifted;
    for (const QString& path : std::as_const(m_expanded)) {
        if (!path.startsWith(prefix)) {
            shifted.insert(path);
            continue;
        }
        qsizetype end = prefix.size();
        // Collects the whole index, which can have several digits, and stops at the comma or
        // closing bracket after it.
        while (end < path.size() && path[end].isDigit())
            ++end;
        bool ok = false;
        const qulonglong index = path.mid(prefix.size(), end - prefix.size()).toULongLong(&ok);
        if (ok && index > removed)
            shifted.insert(prefix + QString::number(index - 1) + path.mid(end));
        else
            shifted.insert(path);
    }
    m_expanded = std::move(shifted);
}

// Whole-tree actions

void JsonEditorModel::expandAll()
{
    if (!m_data)
        return;
    KeyPath root{json_editor::rootKey};
    // Starts from a fresh set, which also discards paths that no longer name anything in the
    // document.
    m_expanded = {json_editor::pathText(root)};
    json_editor::collectContainerPaths(*m_data, root, m_expanded);
    resetRows();
}

void JsonEditorModel::collapseAll()
{
    // The root is closed too, so a single row remains.
    m_expanded.clear();
    resetRows();
}

// Results are paths into the document as it is now. Later edits do not update them, so
// scrollToResult checks each step again.
void JsonEditorModel::runSearch()
{
    m_matched.clear();
    m_results.clear();
    m_current = -1;
    if (m_searchText.isEmpty()) {
        // Distinguishes an empty search from one without results.
        m_resultCount = -1;
    } else if (m_data) {
        auto found = json_editor::findMatchingKeys(*m_data, m_searchText);
        m_resultCount = found.count;
        m_matched = std::move(found.matchedKeys);
        m_results = std::move(found.results);
    } else {
        m_resultCount = 0;
    }
    // Highlighting depends on the matched keys alone, so only that role is refreshed. It comes
    // before the scroll, which may insert rows of its own.
    if (!m_rows.empty())
        emit m_rowsModel->dataChanged(m_rowsModel->index(0), m_rowsModel->index(int(m_rows.size()) - 1),
                                      {HighlightRole});
    if (!m_results.empty()) {
        m_current = 0;
        scrollToResult(0);
    }
    emit searchChanged();
}

void JsonEditorModel::next()
{
    if (m_results.empty())
        return;
    // Wraps around: with three results, index 2 is followed by 0.
    m_current = (m_current < 0 || std::size_t(m_current) + 1 >= m_results.size()) ? 0 : m_current + 1;
    scrollToResult(m_current);
    emit searchChanged();
}

void JsonEditorModel::previous()
{
    if (m_results.empty())
        return;
    // Wraps the other way: with three results, index 0 is followed by 2.
    m_current = m_current <= 0 ? int(m_results.size()) - 1 : m_current - 1;
    scrollToResult(m_current);
    emit searchChanged();
}

void JsonEditorModel::scrollToResult(int index)
{
    if (m_rows.empty())
        return;
    const KeyPath& path = m_results[std::size_t(index)];
    int row = 0; // the root
    // Opens the containers from the root downwards, because childRow can find a member only once
    // its container has rows for it. The match itself is not opened. If a step is missing, the
    // containers opened so far stay open and no scroll is requested.
    for (std::size_t i = 1; i < path.size(); ++i) {
        expandRow(row);
        row = childRow(row, path[i]);
        if (row < 0)
            return; // the document changed since the search
    }
    emit scrollRequested(row);
}

qreal JsonEditorModel::offsetForRow(int row, qreal viewportHeight) const
{
    const qreal offset = qreal(row + 1) * rowHeight() - 90;
    // Zero when all rows fit in the viewport. This also keeps the upper bound from falling below
    // the lower one, which the clamp requires.
    const qreal bottom = std::max<qreal>(0, qreal(m_rows.size()) * rowHeight() - viewportHeight);
    return std::clamp<qreal>(offset, 0, bottom);
}

QString JsonEditorModel::copyText() const
{
    // Takes the document, not the typed text, so text that has not been parsed is not part of the
    // copy.
    return m_data ? QString::fromStdString(m_data->dump(1, ' ', false, Json::error_handler_t::replace))
                  : QString();
}

void JsonEditorModel::copy()
{
    if (m_data && m_clipboard)
        m_clipboard->setText(copyText());
}

void JsonEditorModel::format()
{
    if (!m_data)
        return;
    // The text now shows the document itself, so nothing typed is left to parse.
    m_parsePending = false;
    // Replaces whatever was typed, including text that did not parse, with the last document that
    // did.
    m_text = QString::fromStdString(json_editor::stringifyData(*m_data));
    emit textChanged();
    setInvalid(false);
}

// Reports

void JsonEditorModel::scheduleReport()
{
    // Tree edits have already changed the document, so only the report is due and no parse is
    // requested.
    m_reportPending = true;
    restartChangeTimer();
}

void JsonEditorModel::restartChangeTimer()
{
    // Typing and tree edits share this timer; the two pending flags tell the callback what is left
    // to do.
    m_changeTimer = TimerSource::instance().singleShot(debounce, [this] { onChangeTimer(); });
}

void JsonEditorModel::flush()
{
    // The timer is cancelled because its work is done right now. With nothing pending, the call
    // has no effect.
    m_changeTimer.cancel();
    onChangeTimer();
}

void JsonEditorModel::onChangeTimer()
{
    // Parsing comes before reporting, so a report contains the text typed last if that text
    // parses.
    if (m_parsePending) {
        m_parsePending = false;
        if (auto parsed = json_editor::parseDocument(m_text.toStdString())) {
            const bool had = m_data.has_value();
            m_data = std::move(parsed);
            // The open paths are kept, so containers that still exist under the same path stay
            // open.
            resetRows();
            setInvalid(false);
            m_reportPending = true;
            if (!had)
                emit hasDocumentChanged();
        } else {
            // The last good document and its rows stay in place. A tree edit that was already
            // waiting is still reported below.
            setInvalid(true);
        }
    }
    if (!m_reportPending || !m_data)
        return;
    // Cleared before the callback runs, so a change made from within it can schedule a report of
    // its own.
    m_reportPending = false;
    // A copy, so the callback and the signal deliver the same content even if the callback changes
    // the editor.
    const Json report = *m_data;
    if (m_callback)
        m_callback(report);
    emit changeReported(QString::fromStdString(report.dump(2, ' ', false, Json::error_handler_t::replace)));
}

void JsonEditorModel::setMessage(const QString& message)
{
    if (message == m_message)
        return;
    m_message = message;
    emit messageChanged();
}

void JsonEditorModel::setInvalid(bool invalid)
{
    if (invalid == m_invalid)
        return;
    m_invalid = invalid;
    emit textInvalidChanged();
}

// Model

QVariant JsonEditorModel::rowData(int row, int role) const
{
    if (!validRow(row))
        return {};
    const Node& node = *m_rows[std::size_t(row)];
    const Json* value = valueOf(node);
    if (!value)
        return {};
    const auto* key = std::get_if<std::string>(&node.key);
    switch (role) {
    case KindRole:
        return kindOf(*value);
    case KeyRole:
        return json_editor::keyText(node.key);
    case IsIndexRole:
        return !key;
    case ValueTextRole:
        return value->is_structured() ? QString() : json_editor::valueText(*value);
    case BoolValueRole:
        return value->is_boolean() && value->get<bool>();
    case DepthRole:
        return node.depth;
    case ExpandedRole:
        // The kind is checked as well, since the set can hold paths that do not name a container,
        // for example from the expansions given at the start.
        return value->is_structured() && m_expanded.contains(json_editor::pathText(pathOf(node)));
    case SummaryRole:
        // Lists show their item count whether open or closed, while objects have a summary only
        // when closed.
        if (value->is_array())
            return QStringLiteral("[%1]").arg(value->size());
        if (value->is_object() && !m_expanded.contains(json_editor::pathText(pathOf(node))))
            return json_editor::objectSummary(*value);
        return QString();
    case HighlightRole:
        // Matches by key name rather than by path, so a row with the same key elsewhere in the
        // tree is highlighted too. An index is compared in its decimal form.
        return m_matched.contains(key ? *key : std::to_string(std::get<std::size_t>(node.key)));
    case PathRole:
        return json_editor::dottedPath(pathOf(node));
    case ChoicesRole:
        return value->is_structured() ? QStringList()
                                      : templates().choices(json_editor::dottedPath(pathOf(node)));
    case ChoiceIndexRole: {
        if (value->is_structured())
            return -1;
        const QStringList choices = templates().choices(json_editor::dottedPath(pathOf(node)));
        // Gives -1 if the value is not among the choices.
        return choices.indexOf(value->is_boolean() ? QString() : json_editor::valueText(*value));
    }
    case ChoiceHintRole:
        return QStringLiteral("Select ")
            + json_editor::dottedPath(pathOf(node)).remove(QStringLiteral("config.outbounds"));
    case StartsEditingRole:
        // Lets a freshly added member open its key field at once; renaming it ends this.
        return key && *key == json_editor::newKey;
    case PathTextRole:
        return json_editor::pathText(pathOf(node));
    case EditorRole:
        return QVariant::fromValue(const_cast<JsonEditorModel*>(this));
    default:
        return {};
    }
}

QHash<int, QByteArray> JsonEditorModel::roleNames()
{
    // QML delegates bind to these names, so changing one requires the same change in the
    // delegates.
    return {{KindRole, "kind"},
            {KeyRole, "key"},
            {IsIndexRole, "isIndex"},
            {ValueTextRole, "valueText"},
            {BoolValueRole, "boolValue"},
            {DepthRole, "depth"},
            {ExpandedRole, "expanded"},
            {SummaryRole, "summary"},
            {HighlightRole, "highlight"},
            {PathRole, "dottedPath"},
            {ChoicesRole, "choices"},
            {ChoiceIndexRole, "choiceIndex"},
            {ChoiceHintRole, "choiceHint"},
            {StartsEditingRole, "startsEditing"},
            {PathTextRole, "pathText"},
            {EditorRole, "editor"}};
}

} // namespace zindle
