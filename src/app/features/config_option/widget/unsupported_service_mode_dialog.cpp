/*
 * Opens the popup for a stored mode that is not offered, and supplies its texts and picks. show
 * passes the stored text to the popup and waits until it closes. A pick in the model is stored and
 * flushed, and closeRequested goes out only when that succeeded and nothing is pending any more.
 */
#include "features/config_option/widget/unsupported_service_mode_dialog.h"

#include "core/localization/locale_preferences.h"
#include "core/localization/text_lookup.h"
#include "core/notification/custom_alert_dialog.h"
#include "core/preferences/preferences_provider.h"
#include "features/config_option/data/config_options.h"

namespace zindle {

QCoro::Task<> UnsupportedServiceModeDialog::show(NotificationContext* context) const
{
    if (!context)
        co_return;
    // pending has to be read before the first wait: the mismatch gate calls show on a temporary
    // that is gone once the coroutine has suspended.
    QObject* popup = context->openPopup(qmlUrl, {{QStringLiteral("storedValue"), pending.storedValue}});
    if (!popup)
        co_return;
    co_await waitForPopup(popup);
}

UnsupportedServiceModeDialogModel::UnsupportedServiceModeDialogModel(QObject* parent)
    : ViewModel(parent)
{
    if (hasContainer())
        watch();
}

UnsupportedServiceModeDialogModel::UnsupportedServiceModeDialogModel(ProviderContainer& container,
                                                                     QObject* parent)
    : ViewModel(container, parent)
{
    watch();
}

void UnsupportedServiceModeDialogModel::watch()
{
    listen(translationsProvider, [this](const std::shared_ptr<const Translations>&) { emit textsChanged(); });
}

void UnsupportedServiceModeDialogModel::setStoredValue(const QString& value)
{
    if (value == m_storedValue)
        return;
    m_storedValue = value;
    emit textsChanged();
}

QString UnsupportedServiceModeDialogModel::message() const
{
    // A text that parses as a mode is shown under that mode's label; any other text appears in the
    // message as it was stored.
    const std::optional<ServiceMode> mode = service_mode::tryParse(m_storedValue);
    const QString label = mode ? service_mode::present(*mode) : m_storedValue;
    return textByKey(QStringLiteral("config.unsupportedServiceMode.message"),
                     {{QStringLiteral("mode"), label}});
}

QStringList UnsupportedServiceModeDialogModel::cards() const
{
    QStringList labels;
    for (ServiceMode mode : service_mode::choicesFor())
        labels << service_mode::present(mode);
    return labels;
}

void UnsupportedServiceModeDialogModel::pick(int index)
{
    const QList<ServiceMode> modes = service_mode::choicesFor();
    // An index outside the offered modes is ignored, and so is a second pick while the first is
    // still being stored.
    if (index < 0 || index >= modes.size() || storing())
        return;
    // A false result emits nothing, so the dialog stays open for another pick.
    run(m_storing, store(&container(), modes[index]), [this](bool close) {
        if (close)
            emit closeRequested();
    });
}

// Static, with the container as a pointer, so the coroutine does not use the model across its
// waits.
QCoro::Task<bool> UnsupportedServiceModeDialogModel::store(ProviderContainer* container, ServiceMode mode)
{
    container->read(ConfigOptions::serviceMode);
    co_await container->notifier(ConfigOptions::serviceMode).update(mode);
    // The store changes its memory at once; only the file tells whether the pick was kept.
    const bool persisted = co_await container->read(sharedPreferencesProvider)->flush();
    // The pending value is read after the update, so it is judged by the new mode and not by the
    // one the dialog was opened for.
    co_return persisted && !container->read(ConfigOptions::pendingServiceMode);
}

} // namespace zindle
