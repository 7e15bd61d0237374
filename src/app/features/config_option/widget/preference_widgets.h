/*
 * Each row object only describes an entry and its texts. tap builds the dialog from the current
 * value, and a static coroutine then waits for the dialog and stores its result. These coroutines
 * hold copies or plain pointers and no row object, so the row may be gone while the dialog is
 * still open. The container and the entry are not owned and must outlive the dialog.
 */
#pragma once

// The two generic option rows: a value edited in a text dialog and a value picked from a list. Each stores
// through its entry at once; Reset in the dialog resets the entry.

#include "core/async/task_helpers.h"
#include "core/preferences/preferences_notifier.h"
#include "features/settings/widget/settings_input_dialog.h"
#include "features/settings/widget/settings_picker_dialog.h"

#include <functional>

namespace zindle {

// T is the type shown and edited; P is only passed on to PreferencesNotifier, whose ProviderType
// fixes the type of the entry.
template <typename T, typename P = T> struct ValuePreferenceWidget
{
    using Entry = typename PreferencesNotifier<T, P>::ProviderType;

    // Must be set before subtitle, dialog or tap is called, since they dereference it without a
    // test.
    const Entry* entry = nullptr;
    QString title{};
    // Optional, and used for the row's subtitle only; the dialog gets presentValue instead.
    std::function<QString(const T&)> presentSubtitle{};
    std::function<std::optional<QString>(const T&)> presentValue{};
    // This and mapTo are handed to the dialog unchanged; store does not check the value again.
    std::function<bool(const QString&)> validator{};
    std::function<std::optional<T>(const QString&)> mapTo{};
    bool digitsOnly = false;

    [[nodiscard]] QString subtitle(ProviderContainer& container) const
    {
        const T value = container.read(*entry);
        if (presentSubtitle)
            return presentSubtitle(value);
        // Without a presenter the type decides at compile time: the number 1420 becomes "1420", a
        // text is shown as it is, and any other T needs a toString() that gives a QString.
        if constexpr (std::is_arithmetic_v<T>)
            return QString::number(value);
        else if constexpr (isTextValue<T>)
            return value;
        else
            return value.toString();
    }

    [[nodiscard]] SettingsInputDialog<T> dialog(ProviderContainer& container) const
    {
        container.read(*entry);
        auto& notifier = container.notifier(*entry);
        // Stays empty when the entry has no list of possible values. Otherwise the values are
        // copied, so the dialog owns its suggestions.
        std::optional<QList<T>> suggestions;
        if (const auto& values = notifier.possibleValues())
            suggestions = QList<T>(values->begin(), values->end());
        return SettingsInputDialog<T>{.title = title,
                                      .initialValue = container.read(*entry),
                                      .mapTo = mapTo,
                                      .validator = validator,
                                      .presentValue = presentValue,
                                      .possibleValues = suggestions,
                                      .onReset = resetAction(container, entry),
                                      .digitsOnly = digitsOnly};
    }

    // Opens the dialog over context and stores what it returns.
    [[nodiscard]] QCoro::Task<> tap(ProviderContainer& container, NotificationContext* context) const
    {
        // The dialog is built before the coroutine is entered, so its initial value is the one
        // stored at the moment of the tap.
        return editAndStore(&container, entry, dialog(container), context);
    }

    // Stores value when there is one.
    static QCoro::Task<> store(ProviderContainer* container, const Entry* entry, std::optional<T> value)
    {
        // No value means there is nothing to store, so the entry keeps what it has.
        if (!value)
            co_return;
        container->read(*entry);
        co_await container->notifier(*entry).update(std::move(*value));
    }

    static std::function<void()> resetAction(ProviderContainer& container, const Entry* entry)
    {
        // Captures the container's address and the entry pointer but not the row, so Reset works
        // after the row object is gone. The callback returns void and cannot wait, which is why
        // the reset runs detached.
        return [c = &container, entry] {
            c->read(*entry);
            detached(c->notifier(*entry).reset());
        };
    }

private:
    // The dialog is taken by value so that it lives in the coroutine's frame for the whole wait; a
    // reference to the caller's temporary would dangle.
    static QCoro::Task<> editAndStore(ProviderContainer* container, const Entry* entry,
                                      SettingsInputDialog<T> dialog, NotificationContext* context)
    {
        std::optional<T> value = co_await dialog.show(context);
        co_await store(container, entry, std::move(value));
    }
};

// The picker's counterpart of ValuePreferenceWidget: it offers a fixed list in place of free text,
// and can run a follow-up step once the pick is stored.
template <typename T, typename P = T> struct ChoicePreferenceWidget
{
    using Entry = typename PreferencesNotifier<T, P>::ProviderType;

    const Entry* entry = nullptr;
    QList<T> choices{};
    QString title{};
    // Required, unlike presentSubtitle above: subtitle calls it without a test, and an empty
    // std::function throws std::bad_function_call.
    std::function<QString(const T&)> present{};
    // Runs after a chosen value has been stored.
    std::function<QCoro::Task<>(ProviderContainer*, T)> onChanged{};

    [[nodiscard]] QString subtitle(ProviderContainer& container) const
    {
        return present(container.read(*entry));
    }

    [[nodiscard]] SettingsPickerDialog<T> dialog(ProviderContainer& container) const
    {
        // Reset is shared with ValuePreferenceWidget; the same T and P give the same Entry type,
        // so the pointer fits.
        return SettingsPickerDialog<T>{.title = title,
                                       .selected = container.read(*entry),
                                       .options = choices,
                                       .present = present,
                                       .onReset = ValuePreferenceWidget<T, P>::resetAction(container, entry)};
    }

    [[nodiscard]] QCoro::Task<> tap(ProviderContainer& container, NotificationContext* context) const
    {
        return pickAndStore(&container, entry, dialog(container), onChanged, context);
    }

    // Stores value when there is one, then runs onChanged with it.
    static QCoro::Task<> store(ProviderContainer* container, const Entry* entry, std::optional<T> value,
                               std::function<QCoro::Task<>(ProviderContainer*, T)> onChanged)
    {
        if (!value)
            co_return;
        container->read(*entry);
        // The value is copied here and not moved, because onChanged still needs it afterwards.
        co_await container->notifier(*entry).update(*value);
        // Awaited, so the task returned by tap completes only after the follow-up has finished.
        if (onChanged)
            co_await onChanged(container, *value);
    }

private:
    static QCoro::Task<> pickAndStore(ProviderContainer* container, const Entry* entry,
                                      SettingsPickerDialog<T> dialog,
                                      std::function<QCoro::Task<>(ProviderContainer*, T)> onChanged,
                                      NotificationContext* context)
    {
        std::optional<T> value = co_await dialog.show(context);
        co_await store(container, entry, std::move(value), std::move(onChanged));
    }
};

} // namespace zindle
