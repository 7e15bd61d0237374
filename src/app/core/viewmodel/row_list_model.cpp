#include "core/viewmodel/row_list_model.h"

namespace zindle {

RowListModel::RowListModel(QList<QByteArray> roles, QByteArray keyRole, QObject* parent)
    : QAbstractListModel(parent)
    , m_roles(std::move(roles))
    , m_keyColumn(std::max(0, int(m_roles.indexOf(keyRole))))
{ }

int RowListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RowListModel::data(const QModelIndex& index, int role) const
{
    const int column = role - Qt::UserRole;
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size() || column < 0
        || column >= m_roles.size())
        return {};
    return m_rows[index.row()][column];
}

QHash<int, QByteArray> RowListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + i, m_roles[i]);
    return names;
}

QVariantMap RowListModel::get(int row) const
{
    QVariantMap values;
    if (row < 0 || row >= m_rows.size())
        return values;
    for (int i = 0; i < m_roles.size(); ++i)
        values.insert(QString::fromLatin1(m_roles[i]), m_rows[row][i]);
    return values;
}

QVariantList RowListModel::valuesOf(const QVariantMap& row) const
{
    QVariantList values;
    values.reserve(m_roles.size());
    for (const QByteArray& role : m_roles)
        values << row.value(QString::fromLatin1(role));
    return values;
}

void RowListModel::setRows(const QList<QVariantMap>& rows)
{
    QList<QVariantList> next;
    next.reserve(rows.size());
    for (const QVariantMap& row : rows)
        next << valuesOf(row);

    bool sameKeys = next.size() == m_rows.size();
    for (qsizetype i = 0; sameKeys && i < next.size(); ++i)
        sameKeys = next[i][m_keyColumn] == m_rows[i][m_keyColumn];
    if (!sameKeys) {
        const bool countChanges = next.size() != m_rows.size();
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
        if (countChanges)
            emit countChanged();
        return;
    }
    for (qsizetype i = 0; i < next.size(); ++i) {
        QList<int> changed;
        for (int column = 0; column < m_roles.size(); ++column)
            if (next[i][column] != m_rows[i][column])
                changed << Qt::UserRole + column;
        if (changed.isEmpty())
            continue;
        m_rows[i] = std::move(next[i]);
        const QModelIndex at = index(int(i));
        emit dataChanged(at, at, changed);
    }
}

} // namespace zindle
