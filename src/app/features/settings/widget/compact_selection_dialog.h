#pragma once

#include "settings_dialog_support.h"

#include <QList>
#include <QString>
#include <optional>

namespace zindle {

// One option out of a short list in a small card without buttons; tapping a row closes with it, also when it
// is the selected one.
template <typename T> struct CompactSelectionDialog
{
    QString title{};
    QList<T> options{};
    std::optional<T> selected{};
    std::function<QString(const T&)> present{};
    // The title badge's icon, by its name in the app's icon set.
    QString icon{};

    [[nodiscard]] std::optional<T> resultOf(const SettingsDialogOutcome& outcome) const
    {
        if (outcome.action == settings_dialog::pick && outcome.index >= 0 && outcome.index < options.size())
            return options.at(outcome.index);
        return std::nullopt;
    }

    [[nodiscard]] QCoro::Task<std::optional<T>> show(NotificationContext* context) const
    {
        return showDialog(*this, context);
    }

private:
    static QCoro::Task<std::optional<T>> showDialog(CompactSelectionDialog dialog,
                                                    NotificationContext* context)
    {
        QStringList texts;
        for (const T& option : dialog.options)
            texts << dialog.present(option);
        const int selectedIndex = dialog.selected ? dialog.options.indexOf(*dialog.selected) : -1;
        QVariantMap properties{{QStringLiteral("title"), dialog.title},
                               {QStringLiteral("options"), texts},
                               {QStringLiteral("selectedIndex"), selectedIndex},
                               {QStringLiteral("icon"), dialog.icon}};
        const SettingsDialogOutcome outcome = co_await settings_dialog::open(
            context, QStringLiteral("CompactSelectionDialog.qml"), std::move(properties));
        std::optional<T> result = dialog.resultOf(outcome);
        co_return result;
    }
};

} // namespace zindle
