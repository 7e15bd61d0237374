/*
 * Serves rows of named values to QML views, with each role's number derived from its position in
 * the role list. Replacing the rows compares the new list with the stored one by key, position by
 * position, and either resets the model or reports the changed roles row by row.
 */
#include "core/viewmodel/row_list_model.h"

namespace zindle {

// The key column is looked up in m_roles, since roles has been moved from by then; an unknown
// keyRole falls back to the first column.
RowListModel::RowListModel(QList<QByteArray> roles, QByteArray keyRole, QObject* parent)
    : QAbstractListModel(parent)
    , m_roles(std::move(roles))
    , m_keyColumn(std::max(0, int(m_roles.indexOf(keyRole))))
{
    for (const QByteArray& role : m_roles)
        m_keys << QString::fromLatin1(role);
}

int RowListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RowListModel::data(const QModelIndex& index, int role) const
{
    // Roles count up from Qt::UserRole, so built-in ones such as Qt::DisplayRole give a negative
    // column and an invalid value.
    const int column = role - Qt::UserRole;
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size() || column < 0
        || column >= m_roles.size())
        return {};
    return m_rows[index.row()].value(m_keys[column]);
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
    for (const QString& key : m_keys)
        values.insert(key, m_rows[row].value(key));
    return values;
}

void RowListModel::setRows(const QList<QVariantMap>& rows)
{
    // Needs at least one role, or there is no key to read.
    const QString& key = m_keys[m_keyColumn];
    bool sameKeys = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameKeys && i < rows.size(); ++i)
        sameKeys = rows[i].value(key) == m_rows[i].value(key);
    if (!sameKeys) {
        const bool countChanges = rows.size() != m_rows.size();
        beginResetModel();
        m_rows = rows;
        endResetModel();
        if (countChanges)
            emit countChanged();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QList<int> changed;
        for (int column = 0; column < m_keys.size(); ++column)
            if (rows[i].value(m_keys[column]) != m_rows[i].value(m_keys[column]))
                changed << Qt::UserRole + column;
        if (changed.isEmpty())
            continue;
        // Stored before the signal, because views may read the new values through data() while
        // handling it.
        m_rows[i] = rows[i];
        const QModelIndex at = index(int(i));
        emit dataChanged(at, at, changed);
    }
}

} // namespace zindle
