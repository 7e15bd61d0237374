/*
 * Ties two member values to the sign-in providers; both constructors end in bindAll, so the
 * bindings are the same with or without a container passed in.
 */
#include "features/panel/notifier/account_state.h"

#include "features/panel/notifier/auth_provider.h"

namespace zindle {

AccountState::AccountState(QObject* parent)
    : ViewModel(parent)
{
    bindAll();
}

AccountState::AccountState(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    bindAll();
}

void AccountState::bindAll()
{
    bind(m_signedIn, authProvider, &AccountState::signedInChanged);
    bind(m_revision, accountStateRevisionProvider, &AccountState::revisionChanged);
}

} // namespace zindle
