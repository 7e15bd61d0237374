#pragma once

#include "settings_dialog_support.h"

#include <QList>
#include <optional>

namespace zindle {

// Asks for one text value, optionally mapped to T, with optional suggestions, Reset and one custom action.
//
//   SettingsInputDialog<int> dialog{.title = t.updateIntervalDialogTitle, .initialValue = hours,
//                                   .mapTo = parseInt, .validator = isPort, .digitsOnly = true};
//   std::optional<int> hours = co_await dialog.show(context);   // no value: change nothing
template <typename T> struct SettingsInputDialog
{
    struct CustomAction
    {
        QString label;
        std::function<void()> action;
    };

    QString title{};
    std::optional<T> initialValue{};
    std::function<std::optional<T>(const QString&)> mapTo{};
    std::function<bool(const QString&)> validator{};
    std::function<std::optional<QString>(const T&)> presentValue{};
    std::optional<QList<T>> possibleValues{};
    std::function<void()> onReset{};
    std::optional<CustomAction> customAction{};
    bool digitsOnly = false;

    [[nodiscard]] QString initialText() const
    {
        if (initialValue && presentValue)
            if (std::optional<QString> text = presentValue(*initialValue))
                return *text;
        if (!initialValue)
            return {};
        return textOf(*initialValue);
    }

    [[nodiscard]] QStringList possibleTexts() const
    {
        QStringList texts;
        if (possibleValues)
            for (const T& value : *possibleValues)
                texts << textOf(value);
        return texts;
    }

    // OK: a text the validator refuses gives no value; then the mapping, or the text itself for text values.
    [[nodiscard]] std::optional<T> okResult(const QString& text) const
    {
        if (validator && !validator(text))
            return std::nullopt;
        if (mapTo)
            return mapTo(text);
        if constexpr (isTextValue<T>)
            return text;
        else
            return std::nullopt;
    }

    // The custom action runs whatever the text; it neither validates nor maps.
    [[nodiscard]] std::optional<T> customResult(const QString& text) const
    {
        if (customAction)
            settings_dialog::runAction(customAction->action);
        if constexpr (isTextValue<T>)
            return text;
        else
            return std::nullopt;
    }

    // The value of the finished dialog; what a button runs has run.
    [[nodiscard]] std::optional<T> resultOf(const SettingsDialogOutcome& outcome) const
    {
        if (outcome.action == settings_dialog::ok)
            return okResult(outcome.text);
        if (outcome.action == settings_dialog::custom)
            return customResult(outcome.text);
        if (outcome.action == settings_dialog::reset)
            settings_dialog::runAction(onReset);
        return std::nullopt;
    }

    [[nodiscard]] QCoro::Task<std::optional<T>> show(NotificationContext* context) const
    {
        return showDialog(*this, context);
    }

private:
    static QString textOf(const T& value)
    {
        if constexpr (isTextValue<T>)
            return value;
        else if constexpr (std::is_arithmetic_v<T>)
            return QString::number(value);
        else
            return value.toString();
    }

    // A copy of the dialog: show() may be called on a temporary.
    static QCoro::Task<std::optional<T>> showDialog(SettingsInputDialog dialog, NotificationContext* context)
    {
        auto* bridge = new SettingsDialogBridge;
        const QStringList values = dialog.possibleTexts();
        bridge->suggest = [values](const QString& text) { return settingsSuggestions(values, text); };
        QVariantMap properties{
            {QStringLiteral("title"), dialog.title},
            {QStringLiteral("initialText"), dialog.initialText()},
            {QStringLiteral("hasSuggestions"), dialog.possibleValues.has_value()},
            {QStringLiteral("digitsOnly"), dialog.digitsOnly},
            {QStringLiteral("hasReset"), static_cast<bool>(dialog.onReset)},
            {QStringLiteral("customLabel"), dialog.customAction ? dialog.customAction->label : QString()}};
        const SettingsDialogOutcome outcome = co_await settings_dialog::open(
            context, QStringLiteral("SettingsInputDialog.qml"), std::move(properties), bridge);
        std::optional<T> result = dialog.resultOf(outcome);
        co_return result;
    }
};

} // namespace zindle
