/*
 * Asks for a number with a slider and returns it once confirmed. Range, start value and divisions
 * go to QML as properties, while the formatting function goes through the bridge, where QML can
 * call it during the drag. Reset and dismissal both give no value.
 */
#pragma once

#include "settings_dialog_support.h"

#include <optional>

namespace zindle {

// A number on a slider of `divisions` equal steps from min to max; OK gives the slider's exact value.
struct SettingsSliderDialog
{
    QString title{};
    double initialValue = 0;
    std::function<void()> onReset{};
    double min = 0;
    double max = 1;
    int divisions = 1;
    std::function<QString(double)> present{};

    [[nodiscard]] std::optional<double> resultOf(const SettingsDialogOutcome& outcome) const
    {
        // The action decides, not the number: a dismissal carries the value 0 too, which can also
        // be a real choice.
        if (outcome.action == settings_dialog::ok)
            return outcome.value;
        if (outcome.action == settings_dialog::reset)
            settings_dialog::runAction(onReset);
        return std::nullopt;
    }

    [[nodiscard]] QCoro::Task<std::optional<double>> show(NotificationContext* context) const
    {
        return showDialog(*this, context);
    }

private:
    static QCoro::Task<std::optional<double>> showDialog(SettingsSliderDialog dialog,
                                                         NotificationContext* context)
    {
        // open() takes ownership of this pointer, also when no popup appears, so it must not be
        // deleted or used after that call.
        auto* bridge = new SettingsDialogBridge;
        // May be empty; presentValue() then falls back to QString::number().
        bridge->present = dialog.present;
        QVariantMap properties{{QStringLiteral("title"), dialog.title},
                               {QStringLiteral("initialValue"), dialog.initialValue},
                               {QStringLiteral("from"), dialog.min},
                               {QStringLiteral("to"), dialog.max},
                               {QStringLiteral("divisions"), dialog.divisions}};
        const SettingsDialogOutcome outcome = co_await settings_dialog::open(
            context, QStringLiteral("SettingsSliderDialog.qml"), std::move(properties), bridge);
        std::optional<double> result = dialog.resultOf(outcome);
        co_return result;
    }
};

} // namespace zindle
