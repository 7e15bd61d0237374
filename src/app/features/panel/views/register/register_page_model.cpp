/*
 * Connects the registration page's actions to the shared form, which outlives the page. Submitting
 * chains two coroutines: the registration, then, if it succeeded and the screen is still shown,
 * the sign-in with a callback that drives the loading overlay.
 */
#include "features/panel/views/register/register_page_model.h"

#include "core/localization/text_lookup.h"
#include "features/panel/notifier/guest_config_notifier.h"
#include "features/panel/views/components/dialog/global_loading_manager.h"
#include "features/panel/views/screen_handles.h"

#include <QPointer>
#include <QQuickItem>

namespace zindle {

RegisterPageModel::RegisterPageModel(QObject* parent)
    : ViewModel(parent)
{
    if (hasContainer())
        m_form = container().read(registerViewModelProvider);
}

RegisterPageModel::RegisterPageModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
    , m_form(container.read(registerViewModelProvider))
{ }

RegisterPageModel::~RegisterPageModel() = default;

void RegisterPageModel::submit(QQuickItem* context)
{
    // A press while a registration is running is dropped, so the form is not posted twice at once.
    if (!m_form || m_form->loading())
        return;
    const ScreenHandle screen = shownScreen(container(), lifetime());
    const std::shared_ptr<RegisterViewModel> form = m_form;
    QPointer<QQuickItem> item(context);
    run(m_form->registerAccount(screen), [this, form, screen, item](bool succeeded) {
        if (!succeeded || !screen.shown())
            return;
        // The context item can be destroyed before the overlay is due, hence the guarded pointer.
        // Hiding needs no item and so works even then.
        std::function<void(bool)> overlay = [item](bool shown) {
            if (!shown)
                GlobalLoadingManager::hide();
            else if (item)
                GlobalLoadingManager::show(item, textByKey(QStringLiteral("register.enteringApplication")));
        };
        run(form->enterAfterRegister(screen, std::move(overlay)));
    });
}

void RegisterPageModel::sendCode()
{
    // Counting lasts from the request to the end of the countdown, which blocks another send until
    // then.
    if (m_form && !m_form->counting())
        run(m_form->sendVerificationCode(shownScreen(container(), lifetime())));
}

void RegisterPageModel::retry()
{
    run(container().notifier(guestConfigProvider).retryLoadConfig());
}

void RegisterPageModel::back()
{
    shownScreen(container(), lifetime()).navigate(QStringLiteral("/login"));
}

} // namespace zindle
