#pragma once

// The JSON editor's state and rows, for JsonEditor.qml; the owner (the profile details page) never
// talks to this type directly, only to JsonEditor's own inputs and outputs:
//
//   JsonEditor {
//       jsonText: configContent          // input, read once when the editor is created; later changes
//                                        // are ignored: to reload, create the editor again
//       expandedAtStart: ["outbounds"]   // input: member names, or lists of keys, expanded at start
//       onChangeReported: (configText) => page.setConfigContent(configText)
//                                        // output: the edited document as JSON text indented by two
//                                        // blanks per level, once per 500 ms pause in editing
//   }
//   editor.flush()                       // before saving: commits an open field and delivers a pending
//                                        // report at once
//
// Text that does not parse (also the empty text) opens in the text view, marked invalid, with an empty
// tree and no report until the text parses. C++ owners and tests use setChangeCallback() for the reports.
//
// The tree is the flat list of visible rows, 30 points each. Toggling, editing, inserting and deleting
// insert, move, remove or change only the rows they touch; Expand All, Collapse All and a newly parsed
// text reset the list. Both 500 ms timers run on TimerSource and end with the model.

#include "core/async/timer_source.h"
#include "json_editor_document.h"

#include <QAbstractListModel>
#include <QQmlParserStatus>
#include <QSet>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zindle {

class TextClipboard;
class JsonEditorModel;

// The visible rows of the tree, for the ListView; JsonEditorModel makes every change to them.
class JsonEditorRows : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit JsonEditorRows(JsonEditorModel* owner);
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    friend class JsonEditorModel;
    JsonEditorModel* m_owner;
};

class JsonEditorModel
    : public QObject
    , public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString jsonText READ jsonText WRITE setJsonText NOTIFY jsonTextChanged)
    Q_PROPERTY(QVariantList expandedAtStart READ expandedAtStart WRITE setExpandedAtStart NOTIFY
                   expandedAtStartChanged)
    // "tree" or "text".
    Q_PROPERTY(QString editorView READ editorView WRITE setEditorView NOTIFY editorViewChanged)
    Q_PROPERTY(bool textInvalid READ textInvalid NOTIFY textInvalidChanged)
    Q_PROPERTY(bool hasDocument READ hasDocument NOTIFY hasDocumentChanged)
    // The text view's text; the view sends the user's typing through editText().
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    // -1 while no search text is in force.
    Q_PROPERTY(int resultCount READ resultCount NOTIFY searchChanged)
    // "<count> results", or empty while no search text is in force.
    Q_PROPERTY(QString resultCountText READ resultCountText NOTIFY searchChanged)
    Q_PROPERTY(int currentResult READ currentResult NOTIFY searchChanged)
    // A refused edit, such as a rename onto another member's key; empty otherwise.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(int rowHeight READ rowHeight CONSTANT)
    // The visible rows (a JsonEditorRows).
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "object", "list", "text", "number", "boolean", "null"
        KeyRole, // the key, or the index of a list item
        IsIndexRole,
        ValueTextRole,
        BoolValueRole,
        DepthRole,
        ExpandedRole,
        SummaryRole,
        HighlightRole,
        PathRole, // dotted key path
        ChoicesRole,
        ChoiceIndexRole,
        ChoiceHintRole,
        StartsEditingRole,
        PathTextRole, // "[config, outbounds, 0]"
        EditorRole, // this model, for the row's actions
    };

    explicit JsonEditorModel(QObject* parent = nullptr);
    ~JsonEditorModel() override;

    // Starts the editor on text; what QML does once its inputs are set.
    void start(const QString& jsonText, const QVariantList& expandedAtStart = {});
    void setChangeCallback(std::function<void(const nlohmann::ordered_json&)> callback);
    void setClipboard(std::shared_ptr<TextClipboard> clipboard);

    [[nodiscard]] const std::optional<nlohmann::ordered_json>& document() const { return m_data; }
    [[nodiscard]] QStringList expandedPaths() const;
    [[nodiscard]] QStringList resultPaths() const;
    [[nodiscard]] QStringList matchedKeys() const;
    [[nodiscard]] static constexpr int rowHeight() { return 30; }

    [[nodiscard]] QString jsonText() const { return m_jsonText; }
    void setJsonText(const QString& text);
    [[nodiscard]] QVariantList expandedAtStart() const { return m_expandedAtStart; }
    void setExpandedAtStart(const QVariantList& paths);
    [[nodiscard]] QString editorView() const { return m_view; }
    void setEditorView(const QString& view);
    [[nodiscard]] bool textInvalid() const { return m_invalid; }
    [[nodiscard]] bool hasDocument() const { return m_data.has_value(); }
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    [[nodiscard]] int resultCount() const { return m_resultCount; }
    [[nodiscard]] QString resultCountText() const;
    [[nodiscard]] int currentResult() const { return m_current; }
    [[nodiscard]] QString message() const { return m_message; }

    Q_INVOKABLE void editText(const QString& text);
    Q_INVOKABLE void toggle(int row);
    Q_INVOKABLE void commitKey(int row, const QString& text);
    Q_INVOKABLE void commitValue(int row, const QString& text);
    Q_INVOKABLE void setBool(int row, bool value);
    Q_INVOKABLE void choose(int row, const QString& choice);
    // The add menu of a row: maps of kind ("label", "divider", "entry"), label, value, objectGlyph, and the
    // row and this model for choosing the entry.
    Q_INVOKABLE QVariantList menuEntries(int row) const;
    Q_INVOKABLE void select(int row, const QString& value);
    Q_INVOKABLE void expandAll();
    Q_INVOKABLE void collapseAll();
    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void format();
    // Delivers a pending report (and parses pending text) now instead of after the pause.
    Q_INVOKABLE void flush();
    // Where the tree scrolls to show row: (row + 1) × 30 − 90, within the scroll's bounds.
    Q_INVOKABLE qreal offsetForRow(int row, qreal viewportHeight) const;
    [[nodiscard]] QString copyText() const;

    [[nodiscard]] JsonEditorRows* rows() const { return m_rowsModel; }
    [[nodiscard]] QObject* rowsObject() const { return m_rowsModel; }
    [[nodiscard]] int rowCount() const { return int(m_rows.size()); }
    [[nodiscard]] QVariant rowData(int row, int role) const;
    [[nodiscard]] static QHash<int, QByteArray> roleNames();

    void classBegin() override { }
    void componentComplete() override;

signals:
    void jsonTextChanged();
    void expandedAtStartChanged();
    void editorViewChanged();
    void textInvalidChanged();
    void hasDocumentChanged();
    void textChanged();
    void searchTextChanged();
    void searchChanged();
    void messageChanged();
    void changeReported(const QString& configText);
    // An add-menu entry was chosen: the open menu closes.
    void menuChosen();
    // The tree should scroll so that this row shows (see offsetForRow).
    void scrollRequested(int row);

private:
    struct Node
    {
        std::shared_ptr<Node> parent;
        json_editor::PathKey key;
        int depth = 0;
    };
    using NodePtr = std::shared_ptr<Node>;

    [[nodiscard]] static json_editor::KeyPath pathOf(const Node& node);
    [[nodiscard]] static QString childPathText(const QString& parentText, const json_editor::PathKey& key);
    [[nodiscard]] json_editor::Json* valueOf(const Node& node) const;
    [[nodiscard]] bool validRow(int row) const;
    [[nodiscard]] int subtreeEnd(int row) const;
    [[nodiscard]] int parentRow(int row) const;
    [[nodiscard]] int childRow(int row, const json_editor::PathKey& key) const;
    void appendRows(const NodePtr& node, const json_editor::Json& value, const QString& text,
                    std::vector<NodePtr>& out) const;
    [[nodiscard]] std::vector<NodePtr> childRows(const NodePtr& node, const json_editor::Json& value,
                                                 const QString& text) const;
    void insertRows(int at, std::vector<NodePtr> rows);
    void removeRowRange(int first, int end);
    void resetRows();
    void rowChanged(int row);
    void expandRow(int row);
    void storeScalar(int row, json_editor::Json value);
    void insertMember(int row, const std::string& key, json_editor::Json value);
    void appendItem(int row, json_editor::Json value);
    void deleteRow(int row);
    void renamePaths(const QString& from, const QString& to);
    void dropPaths(const QString& under);
    void shiftIndexPaths(const QString& listText, std::size_t removed);
    void runSearch();
    void scrollToResult(int index);
    void scheduleReport();
    void restartChangeTimer();
    void onChangeTimer();
    void setMessage(const QString& message);
    void setInvalid(bool invalid);

    JsonEditorRows* m_rowsModel;
    QString m_jsonText;
    QVariantList m_expandedAtStart;
    bool m_started = false;
    std::optional<json_editor::Json> m_data;
    QString m_view = QStringLiteral("tree");
    bool m_invalid = false;
    QString m_text;
    QSet<QString> m_expanded;
    std::vector<NodePtr> m_rows;
    QString m_searchText;
    std::set<std::string> m_matched;
    std::vector<json_editor::KeyPath> m_results;
    int m_current = -1;
    int m_resultCount = -1;
    QString m_message;
    bool m_reportPending = false;
    bool m_parsePending = false;
    TimerHandle m_changeTimer;
    TimerHandle m_searchTimer;
    std::function<void(const nlohmann::ordered_json&)> m_callback;
    std::shared_ptr<TextClipboard> m_clipboard;
};

} // namespace zindle
