#pragma once

#include "core/viewmodel/row_list_model.h"
#include "core/viewmodel/view_model.h"
#include "features/config_option/model/warp_options.h"
#include "features/config_option/overview/config_option_rows.h"

#include <QtQml/qqmlregistration.h>
#include <optional>

namespace zindle {

// The options page: its rows, each following its entry, their editors, the menu's actions and the section
// it scrolls to once when it opens.
class ConfigOptionsPageModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    // The route's query text; only "warp" and "fragment" name a section.
    Q_PROPERTY(QString section READ section WRITE setSection NOTIFY sectionChanged)
    // The view key of the row to scroll to; empty without a section.
    Q_PROPERTY(QString sectionKey READ sectionKey NOTIFY sectionChanged)
    // One row per option row, with the roles kind, title, subtitle, subtitleError, progress, checked, usable,
    // viewKey and editable; changed in place (a change of one option changes its row alone).
    Q_PROPERTY(zindle::RowListModel* rows READ rows CONSTANT)

public:
    explicit ConfigOptionsPageModel(QObject* parent = nullptr);
    explicit ConfigOptionsPageModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] QString section() const { return m_section; }
    void setSection(const QString& section);
    [[nodiscard]] std::optional<ConfigOptionSection> sectionValue() const
    {
        return config_option_section::fromQuery(m_section);
    }
    [[nodiscard]] QString sectionKey() const;
    [[nodiscard]] RowListModel* rows() const { return m_rows; }

    Q_INVOKABLE void tap(int index);
    Q_INVOKABLE void toggle(int index, bool value);
    // The scroll offset that puts a view whose top is at itemTop (window coordinates) just under the pinned
    // 56-pixel bar, within 0 ... maxOffset.
    Q_INVOKABLE qreal scrollTarget(qreal offset, qreal itemTop, qreal topInset, qreal maxOffset) const;

    // The overflow menu.
    Q_INVOKABLE void copyOptions(bool includePrivate);
    Q_INVOKABLE void importOptions();
    Q_INVOKABLE void resetOptions();

    static constexpr qreal appBarHeight = 56;

signals:
    void sectionChanged();
    // After the rows were brought up to date.
    void rowsChanged();

private:
    void watch();
    void onWarpOptions(const WarpOptions& next);
    void refreshRows();

    QString m_section;
    std::optional<WarpOptions> m_warp;
    RowListModel* m_rows;
};

} // namespace zindle
