#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace zindle {

// A list for QML views whose rows are maps over a fixed set of roles (required properties in delegates).
// setRows changes the list in place: when the rows keep their keys in order, only the rows whose values
// changed report it, with the roles that changed, so their delegates update and the rest stay as they are;
// any other change (rows added, removed or reordered) resets the list.
class RowListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    // roles: the role names, in order; keyRole names the role that identifies a row.
    RowListModel(QList<QByteArray> roles, QByteArray keyRole, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    // The row's values by role name; empty outside the list.
    Q_INVOKABLE QVariantMap get(int row) const;

    // Values missing from a row read as invalid.
    void setRows(const QList<QVariantMap>& rows);

signals:
    void countChanged();

private:
    QList<QByteArray> m_roles;
    // The role names as map keys, looked up on every read.
    QStringList m_keys;
    int m_keyColumn = 0;
    // Kept as given: a new list costs no conversion, which a long node list's first paint would pay.
    QList<QVariantMap> m_rows;
};

} // namespace zindle
