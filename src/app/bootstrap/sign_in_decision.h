#pragma once

#include "core/async/timer_source.h"
#include "core/providers/provider_container.h"
#include "features/app/router/sign_in_decided_provider.h"
#include "features/panel/notifier/screen_handle.h"

#include <QCoroTask>
#include <QString>
#include <functional>

namespace zindle {

// True once the root view is mounted.
extern const StateProvider<bool> rootViewShownProvider;
// The automatic sign-in with saved credentials, started once when the decision ended signed out, saved
// credentials exist and the root view shows: runAutomaticSignIn on the window's screen (messages to its
// message area, navigation through the app's router) for as long as the container lives.
extern const Provider<std::function<void(ProviderContainer&)>> automaticSignInProvider;

inline constexpr milliseconds signInDecisionLimit{10000};
inline constexpr milliseconds subscriptionChecksDelay{5000};

// The start-up sign-in decision: panel address, analytics, the stored token, else the guest device sign-in.
// Bounded by signInDecisionLimit: past it, one warning, and the decision changes nothing more. Never throws;
// lowers signInDecidedProvider at once and raises it at the end.
QCoro::Task<> decideSignIn(ProviderContainer& container);

// The device-bound guest sign-in. Never throws.
QCoro::Task<> _guestDeviceAuth(ProviderContainer& container);

// Schedules the subscription checks subscriptionChecksDelay from now and returns at once.
void _performSubscriptionChecks(ProviderContainer& container);

// The sign-in view model's tryAutoLogin. Signed in: the app stays where it is ("/"). Refused, so the saved
// credentials are gone: to "/login", where the redirect no longer sends the app away. No server, or the
// screen gone meanwhile: nothing changes.
QCoro::Task<> runAutomaticSignIn(ProviderContainer& container, ScreenHandle screen);

// Marks the root view as shown and starts the automatic sign-in when it is due.
void noteRootViewShown(ProviderContainer& container);

// Where the checks' progress lines go: standard output, not the log (tests replace it; empty restores it).
void setConsoleSink(std::function<void(const QString&)> sink);

} // namespace zindle
