/*
 * Passes the page's buttons on to the shared form, dropping a press while the same action is still
 * under way.
 */
#include "features/panel/views/forget_password/forget_password_page_model.h"

#include "features/panel/views/screen_handles.h"

namespace zindle {

ForgetPasswordPageModel::ForgetPasswordPageModel(QObject* parent)
    : ViewModel(parent)
{
    // Without a container m_form stays null, and sendCode() and reset() then do nothing.
    if (hasContainer())
        m_form = container().read(forgetPasswordViewModelProvider);
}

ForgetPasswordPageModel::ForgetPasswordPageModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
    , m_form(container.read(forgetPasswordViewModelProvider))
{ }

ForgetPasswordPageModel::~ForgetPasswordPageModel() = default;

void ForgetPasswordPageModel::sendCode()
{
    // The null test must come first. The screen handle is tied to this page's lifetime, not to the
    // form's.
    if (m_form && !m_form->isSendingCode())
        run(m_form->sendVerificationCode(shownScreen(container(), lifetime())));
}

void ForgetPasswordPageModel::reset()
{
    if (m_form && !m_form->isLoading())
        run(m_form->resetPassword(shownScreen(container(), lifetime())));
}

void ForgetPasswordPageModel::back()
{
    // Does not consult the form, so leaving works while a request is under way.
    shownScreen(container(), lifetime()).navigate(QStringLiteral("/login"));
}

} // namespace zindle
