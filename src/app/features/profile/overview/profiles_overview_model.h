#pragma once

#include "core/viewmodel/view_model.h"

#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace zindle {

// The profiles sheet: the list's state (one tile per id), the update-all button, and the automatic
// updater's named toasts while the sheet is open. Holding it keeps the list and its sort selection alive.
class ProfilesOverviewModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY listChanged)
    // The list's error in short; empty without one.
    Q_PROPERTY(QString listError READ listError NOTIFY listChanged)
    Q_PROPERTY(QStringList profileIds READ profileIds NOTIFY listChanged)

public:
    explicit ProfilesOverviewModel(QObject* parent = nullptr);
    explicit ProfilesOverviewModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] QString listError() const { return m_listError; }
    [[nodiscard]] QStringList profileIds() const { return m_ids; }

    Q_INVOKABLE void updateSubscriptions();

signals:
    void listChanged();

private:
    void setUp();

    bool m_loading = true;
    QString m_listError;
    QStringList m_ids;
};

// The sort dialog over the sort selection of the profile list.
class ProfilesSortModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    // "lastUpdate" or "name".
    Q_PROPERTY(QString by READ by NOTIFY selectionChanged)
    Q_PROPERTY(bool descending READ descending NOTIFY selectionChanged)
    // "ascending" or "descending": the direction button's accessibility label.
    Q_PROPERTY(QString modeName READ modeName NOTIFY selectionChanged)
    // [{key, label}], in row order.
    Q_PROPERTY(QVariantList rows READ rows CONSTANT)

public:
    explicit ProfilesSortModel(QObject* parent = nullptr);
    explicit ProfilesSortModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] QString by() const { return m_by; }
    [[nodiscard]] bool descending() const { return m_descending; }
    [[nodiscard]] QString modeName() const;
    [[nodiscard]] static QVariantList rows();

    // The selected row turns the direction; another row takes the selection and keeps the direction.
    Q_INVOKABLE void tapRow(const QString& key);
    Q_INVOKABLE void toggleMode();

signals:
    void selectionChanged();

private:
    void setUp();

    QString m_by;
    bool m_descending = true;
};

} // namespace zindle
