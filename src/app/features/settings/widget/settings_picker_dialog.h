/*
 * Shows options as a list of texts and turns the tapped row's index back into a value of type T.
 * QML sees only texts and indexes; resultOf() looks the index up in the same options list that the
 * texts were built from.
 */
#pragma once

#include "settings_dialog_support.h"

#include <QList>
#include <optional>

namespace zindle {

// Picks one option out of a list; tapping a row closes with it, Reset runs onReset and gives no value.
template <typename T> struct SettingsPickerDialog
{
    QString title{};
    T selected{};
    QList<T> options{};
    // Must be set when there are options, since showDialog() calls it without a check.
    std::function<QString(const T&)> present{};
    std::function<void()> onReset{};

    [[nodiscard]] std::optional<T> resultOf(const SettingsDialogOutcome& outcome) const
    {
        // With three options, indexes 0 to 2 give a value; -1, the default for a missing index,
        // and 3 give none.
        if (outcome.action == settings_dialog::pick && outcome.index >= 0 && outcome.index < options.size())
            return options.at(outcome.index);
        if (outcome.action == settings_dialog::reset)
            settings_dialog::runAction(onReset);
        return std::nullopt;
    }

    [[nodiscard]] QCoro::Task<std::optional<T>> show(NotificationContext* context) const
    {
        return showDialog(*this, context);
    }

private:
    // Takes the dialog by value, so the coroutine keeps its own copy when show() was called on a
    // temporary.
    static QCoro::Task<std::optional<T>> showDialog(SettingsPickerDialog dialog, NotificationContext* context)
    {
        QStringList texts;
        for (const T& option : dialog.options)
            texts << dialog.present(option);
        QVariantMap properties{{QStringLiteral("title"), dialog.title},
                               {QStringLiteral("options"), texts},
                               {QStringLiteral("selectedIndex"), dialog.options.indexOf(dialog.selected)}};
        const SettingsDialogOutcome outcome = co_await settings_dialog::open(
            context, QStringLiteral("SettingsPickerDialog.qml"), std::move(properties));
        std::optional<T> result = dialog.resultOf(outcome);
        co_return result;
    }
};

} // namespace zindle
