#pragma once

#include "core/router/router.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace zindle {

// One navigator's page stack for QML, bottom first. Pages kept by a navigation keep their rows, so their
// delegates (and the pages' state) stay alive while covered.
class PageStackModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by the router")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        NameRole,
        LocationRole,
        KindRole,
        PageRole,
        ParamsRole, // path parameters, or the properties of a page without a route
        QueryRole,
        ExtraRole,
        CoveredRole, // an opaque page lies above it: kept alive, not shown
    };

    explicit PageStackModel(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Takes the new stack: rows after the longest run of unchanged keys are replaced.
    void update(const std::vector<PageEntry>& pages);

    // The roles of one row by name.
    Q_INVOKABLE QVariantMap get(int row) const;
    // Sheets let the page below show through; every other page covers it.
    [[nodiscard]] static bool isOpaque(PageKind kind);

signals:
    void countChanged();
    // Rows from first on went away, then rows from first on came (what a StackView mirrors).
    void pagesRemoved(int first);
    void pagesAdded(int first);

private:
    std::vector<PageEntry> m_pages;
};

} // namespace zindle
