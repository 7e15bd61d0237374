/*
 * Presents one navigator's stack of pages to QML as a flat list and turns each new stack into row
 * changes at its upper end. update compares page keys with the stored copy, drops the rows that
 * differ and appends the new ones, announcing each step. data answers from that copy, and get
 * gathers the same roles into a map.
 */
#include "core/router/page_stack_model.h"

#include <algorithm>

namespace zindle {

PageStackModel::PageStackModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

int PageStackModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_pages.size());
}

QVariant PageStackModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_pages.size()))
        return {};
    const PageEntry& page = m_pages[size_t(index.row())];
    switch (role) {
    case KeyRole:
        return page.key;
    case NameRole:
        return page.name();
    case LocationRole:
        return page.match.location;
    case KindRole:
        return pageKindName(page.kind);
    case PageRole:
        // A page without a route names its own source; a routed one uses its table entry, and an
        // unmatched location gives an empty string.
        if (page.routeless())
            return page.source;
        return page.match.route ? page.match.route->page : QString();
    case ParamsRole:
        // A page without a route takes its properties the way a routed one takes its path parameters.
        return page.routeless() ? page.properties : page.match.params;
    case QueryRole:
        return page.match.query;
    case ExtraRole:
        return page.match.extra;
    case CoveredRole:
        // Looks only at the rows above this one: a page under a sheet alone is not covered, but a
        // full screen dialog over that sheet covers both.
        return std::any_of(m_pages.begin() + index.row() + 1, m_pages.end(),
                           [](const PageEntry& above) { return isOpaque(above.kind); });
    default:
        return {};
    }
}

QHash<int, QByteArray> PageStackModel::roleNames() const
{
    return {{KeyRole, "pageKey"}, {NameRole, "routeName"},  {LocationRole, "location"},
            {KindRole, "kind"},   {PageRole, "pageSource"}, {ParamsRole, "params"},
            {QueryRole, "query"}, {ExtraRole, "extra"},     {CoveredRole, "covered"}};
}

void PageStackModel::update(const std::vector<PageEntry>& pages)
{
    size_t same = 0;
    // Keys 1,2,3 becoming 1,2,5 give same = 2: row 2 is removed, then inserted anew, and rows 0
    // and 1 are untouched.
    while (same < pages.size() && same < m_pages.size() && pages[same].key == m_pages[same].key)
        ++same;
    const int before = int(m_pages.size());
    if (same < m_pages.size()) {
        beginRemoveRows({}, int(same), before - 1);
        m_pages.erase(m_pages.begin() + qsizetype(same), m_pages.end());
        endRemoveRows();
        emit pagesRemoved(int(same));
    }
    if (same < pages.size()) {
        beginInsertRows({}, int(same), int(pages.size()) - 1);
        m_pages.insert(m_pages.end(), pages.begin() + qsizetype(same), pages.end());
        endInsertRows();
        emit pagesAdded(int(same));
    }
    // Any change at the top can alter whether lower rows are covered, so the role is announced for
    // every row, kept ones included.
    if (!m_pages.empty())
        emit dataChanged(index(0), index(int(m_pages.size()) - 1), {CoveredRole});
    if (int(m_pages.size()) != before)
        emit countChanged();
}

QVariantMap PageStackModel::get(int row) const
{
    QVariantMap item;
    const QHash<int, QByteArray> roles = roleNames();
    // A row out of range still yields every role name, each with an invalid value.
    for (auto it = roles.begin(); it != roles.end(); ++it)
        item.insert(QString::fromLatin1(it.value()), data(index(row), it.key()));
    return item;
}

bool PageStackModel::isOpaque(PageKind kind)
{
    return kind != PageKind::bottomSheetFixed && kind != PageKind::bottomSheetDraggable;
}

} // namespace zindle
