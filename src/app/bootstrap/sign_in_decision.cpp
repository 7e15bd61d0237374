/*
 * Settles at start-up whether the user is signed in, and afterwards may start one automatic
 * sign-in from saved credentials. decideSignIn runs decide under a time limit; decide tries the
 * stored token first and falls back to guestDeviceAuth, and both report their result through
 * authProvider. A shared DecisionGate tells work that outlives the limit to leave the state alone.
 * decideSignIn and noteRootViewShown both finish in maybeStartAutomaticSignIn, so the decision and
 * the first window may come in either order.
 */
#include "bootstrap/sign_in_decision.h"

#include "core/analytics/analytics_service.h"
#include "core/async/task_helpers.h"
#include "core/logger/logger.h"
#include "core/preferences/preferences_provider.h"
#include "features/panel/data/http_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/user_service.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/panel/service/subscription_checks.h"
#include "features/panel/views/login/login_view_model.h"
#include "features/panel/views/screen_handles.h"
#include "platform/registry/platform_registry.h"
#include "utils/device_id_manager.h"

#include <cstdio>
#include <memory>

namespace zindle {

namespace {

// Ends with the container, so that an automatic sign-in still running then touches nothing of it.
const Provider<std::shared_ptr<Lifetime>> containerLifetimeProvider{
    "containerLifetimeProvider", [](Ref&) { return std::make_shared<Lifetime>(); }};

} // namespace

const StateProvider<bool> rootViewShownProvider{"rootViewShownProvider", [](Ref&) { return false; }};
const Provider<std::function<void(ProviderContainer&)>> automaticSignInProvider{
    "automaticSignInProvider", [](Ref&) {
        // The lifetime token is taken when the function is called, from the same container the
        // sign-in will use, so the screen handle stops counting as shown when that container goes.
        return std::function<void(ProviderContainer&)>([](ProviderContainer& c) {
            detached(runAutomaticSignIn(c, shownScreen(c, c.read(containerLifetimeProvider)->token())));
        });
    }};

namespace {

// Latch that keeps the automatic sign-in to one run per container.
const StateProvider<bool> automaticSignInStartedProvider{"automaticSignInStartedProvider",
                                                         [](Ref&) { return false; }};

// Shared by the whole process, not held per container. While it is empty, console writes to
// standard output.
std::function<void(const QString&)> g_consoleSink;

void console(const QString& line)
{
    if (g_consoleSink) {
        g_consoleSink(line);
        return;
    }
    std::puts(line.toUtf8().constData());
    // Flushed line by line, because standard output is usually block-buffered when it is a pipe or
    // a file.
    std::fflush(stdout);
}

// Set once the decision's time is up: from then on the decision's remaining work changes nothing.
struct DecisionGate
{
    // Set by decideSignIn and read by the decision's coroutines after their waits. The shared_ptr
    // keeps it valid for a coroutine that is still running after decideSignIn has returned.
    bool over = false;
};

// Call it from inside a catch block, while the exception it describes is still the current one.
QString currentErrorText()
{
    return ErrorInfo::current(currentStackText()).text();
}

bool hostedAnalyticsStarted()
{
    // A core that is not registered and one that is registered but unavailable both count as not
    // started; only the logged reason differs.
    auto* core = platform::PlatformRegistry::instance().find(QStringLiteral("hosted_analytics_core"));
    if (core && core->available())
        return true;
    Logger::bootstrap().error(QStringLiteral("Failed to start the hosted analytics core: ")
                              + (core ? core->unavailableReason() : QStringLiteral("not registered")));
    return false;
}

// Detached: analytics never delays start-up.
QCoro::Task<> initializeAnalytics(bool hostedAvailable)
{
    // The task runs detached, so no caller awaits it to receive an error; it has to be caught and
    // logged here.
    try {
        co_await AnalyticsService::instance().initialize(hostedAvailable);
    } catch (...) {
        Logger::bootstrap().error(QStringLiteral("Analytics initialization failed: ") + currentErrorText());
    }
}

// Trades the device's id and platform for two panel tokens and signs in with them. Errors end here
// and are logged only while the gate is open, so callers learn the outcome from authProvider
// alone.
QCoro::Task<> guestDeviceAuth(ProviderContainer* c, std::shared_ptr<DecisionGate> gate)
{
    auto& log = Logger::bootstrap();
    try {
        HttpService http;
        co_await http.ensureBaseUrl();
        if (gate->over)
            co_return;
        const QMap<QString, QString> info = co_await DeviceIdManager::getDeviceAuthInfo();
        if (gate->over)
            co_return;
        nlohmann::ordered_json body{{"device_id", info.value(QStringLiteral("device_id")).toStdString()},
                                    {"platform", info.value(QStringLiteral("platform")).toStdString()}};
        const nlohmann::ordered_json answer = co_await http.postRequest(
            QStringLiteral("/api/v1/guest/device/auth"), std::move(body), std::nullopt, false);
        // A late answer stores nothing.
        if (gate->over)
            co_return;
        // An answer without "data" leaves the sign-in state as it was. An answer with "data" but
        // lacking one of the two values sets it to signed out further down.
        if (!answer.is_object() || !answer.contains("data"))
            co_return;
        const auto& data = answer.at("data");
        std::optional<QString> token;
        std::optional<QString> authData;
        if (data.contains("token") && !data.at("token").is_null())
            token = QString::fromStdString(data.at("token").get<std::string>());
        if (data.contains("auth_data") && !data.at("auth_data").is_null())
            authData = QString::fromStdString(data.at("auth_data").get<std::string>());
        // Both values are needed: {"token": "a"} without "auth_data" stores nothing and ends
        // signed out. A value that is not a string throws in get and lands in the outer catch
        // instead.
        if (!token || !authData) {
            raiseAccountStateRevision(*c);
            c->setState(authProvider, false);
            co_return;
        }
        // Mind the pairing: "auth_data" goes to storeToken, while the field named "token" goes to
        // storeSubscriptionToken.
        co_await storeToken(*authData);
        co_await storeSubscriptionToken(*token);
        if (gate->over)
            co_return;
        // Comes after both tokens are stored, so that code reacting to authProvider turning true
        // can already read them.
        raiseAccountStateRevision(*c);
        c->setState(authProvider, true);
        // Has its own try, so that an analytics failure is only a warning and the guest stays
        // signed in.
        try {
            const QMap<QString, QString> fresh = co_await DeviceIdManager::getDeviceAuthInfo();
            AnalyticsService::instance().setUserId(fresh.value(QStringLiteral("device_id")));
            AnalyticsService::instance().setUserToken(*authData);
        } catch (...) {
            log.warning(QStringLiteral("Failed to set Analytics user info: ") + currentErrorText());
        }
    } catch (...) {
        if (!gate->over)
            log.error(QStringLiteral("Guest device auth failed: ") + currentErrorText());
    }
}

// Works through panel address, analytics, stored token and guest sign-in, in that order. After
// each wait it looks at the gate before changing any state, since decideSignIn may have given up
// meanwhile.
QCoro::Task<> decide(ProviderContainer* c, std::shared_ptr<DecisionGate> gate)
{
    auto& log = Logger::bootstrap();
    UserService userService;
    // Signed out is the starting answer, so the early returns below leave a definite state behind.
    c->setState(authProvider, false);
    try {
        (void)co_await HttpService::initialize();
    } catch (...) {
        // Only the decision ends; start-up and the window go on.
        if (!gate->over)
            log.error(QStringLiteral("Error during domain initialization: ") + currentErrorText());
        // Without a panel address neither the token check nor the guest sign-in is tried.
        co_return;
    }
    if (gate->over)
        co_return;

    // The availability check runs right here; only the initialization goes on in the background.
    detached(initializeAnalytics(hostedAnalyticsStarted()));

    try {
        const std::optional<QString> token = co_await getToken();
        if (gate->over)
            co_return;
        // Logs whether a token exists, not the token itself.
        log.debug(QStringLiteral("Retrieved token: ")
                  + (token ? QStringLiteral("true") : QStringLiteral("false")));
        if (!token) {
            c->setState(authProvider, false);
            log.debug(QStringLiteral("No token found, setting user to not logged in"));
        } else {
            log.debug(QStringLiteral("Validating token..."));
            const bool valid = co_await userService.validateToken(*token);
            if (gate->over)
                co_return;
            log.debug(QStringLiteral("Token validation result: ")
                      + (valid ? QStringLiteral("true") : QStringLiteral("false")));
            if (valid) {
                // Set before the user info is fetched: a valid token is enough to be signed in,
                // and a failed fetch only costs analytics its user id and token.
                c->setState(authProvider, true);
                log.debug(QStringLiteral("User is logged in"));
                try {
                    const UserInfo user = co_await userService.fetchUserInfo(*token);
                    if (gate->over)
                        co_return;
                    AnalyticsService::instance().setUserId(user.uuid);
                    AnalyticsService::instance().setUserToken(*token);
                } catch (...) {
                    if (gate->over)
                        co_return;
                    log.warning(QStringLiteral("Failed to set Analytics user info: ") + currentErrorText());
                }
                // Reached even when the user info could not be fetched. It returns at once, so the
                // delay before the checks does not count against the decision's time limit.
                _performSubscriptionChecks(*c);
            } else {
                c->setState(authProvider, false);
                log.debug(QStringLiteral("Token is invalid, setting user to not logged in"));
            }
        }
    } catch (...) {
        // An error while reading or validating the token counts as signed out, which lets the
        // guest sign-in below have its turn.
        if (gate->over)
            co_return;
        log.error(QStringLiteral("Error during token validation: ") + currentErrorText());
        c->setState(authProvider, false);
    }
    // Covers a missing token, an invalid one and a failed check alike. It shares the decision's
    // limit: if validation took 7 of the 10 seconds, the guest sign-in has 3 left.
    if (!c->read(authProvider))
        co_await guestDeviceAuth(c, gate);
}

QCoro::Task<> runSubscriptionChecks(ProviderContainer* c)
{
    // The wait comes first, so the checks' provider is not read until the delay is over. After
    // that the order is recovery, monitor, periodic monitoring, and an error in one skips those
    // after it.
    co_await sleep(subscriptionChecksDelay);
    try {
        auto checks = c->read(subscriptionChecksProvider);
        console(QStringLiteral("🔄 开始订阅恢复检查..."));
        co_await checks->performRecoveryCheck(*c);
        console(QStringLiteral("🔄 开始订阅过期监控检查..."));
        co_await checks->performMonitorCheck(*c);
        checks->startPeriodicMonitoring(*c);
        console(QStringLiteral("✅ 订阅相关检查完成"));
    } catch (...) {
        console(QStringLiteral("❌ 订阅检查失败: ") + currentErrorText());
    }
}

// Called once by each of the two events it waits for; whichever comes last gets through. If the
// view shows at 1 s and the decision ends at 3 s, the first call returns on signInDecidedProvider
// and the second goes on.
void maybeStartAutomaticSignIn(ProviderContainer& c)
{
    if (!c.read(signInDecidedProvider) || !c.read(rootViewShownProvider) || c.read(authProvider)
        || c.read(automaticSignInStartedProvider))
        return;
    // Returning here leaves the latch down, so a later call may still start the sign-in.
    if (!hasSavedCredentials(*c.read(sharedPreferencesProvider), *c.read(secureStoreProvider)))
        return;
    // Raised before the launch, so that a call arriving while the sign-in runs returns early.
    c.setState(automaticSignInStartedProvider, true);
    c.read(automaticSignInProvider)(c);
}

} // namespace

QCoro::Task<> runAutomaticSignIn(ProviderContainer& container, ScreenHandle screen)
{
    ProviderContainer* c = &container;
    // Not held here: the view model goes with the container, and its sign-in checks its own lifetime.
    LoginViewModel* login = c->read(loginViewModelProvider).get();
    const bool signedIn = co_await login->tryAutoLogin(screen);
    // The handle is asked before the container is read again: it carries the container's lifetime,
    // so a container that has gone ends the run here.
    if (signedIn || !screen.shown())
        co_return;
    // Starts as true so that a store that cannot be read counts as credentials still present, and
    // the app does not move to the login page.
    bool credentialsLeft = true;
    try {
        credentialsLeft
            = hasSavedCredentials(*c->read(sharedPreferencesProvider), *c->read(secureStoreProvider));
    } catch (...) {
        Logger::bootstrap().warning(
            QStringLiteral("saved credentials unreadable after the automatic sign-in: ")
            + currentErrorText());
    }
    if (!credentialsLeft)
        screen.navigate(QStringLiteral("/login"));
}

void setConsoleSink(std::function<void(const QString&)> sink)
{
    g_consoleSink = std::move(sink);
}

QCoro::Task<> _guestDeviceAuth(ProviderContainer& container)
{
    // Uses a gate of its own that nothing closes, so this call is not bound by
    // signInDecisionLimit.
    co_await guestDeviceAuth(&container, std::make_shared<DecisionGate>());
}

void _performSubscriptionChecks(ProviderContainer& container)
{
    detached(runSubscriptionChecks(&container));
}

void noteRootViewShown(ProviderContainer& container)
{
    // The flag goes up before the call below, which reads it.
    container.setState(rootViewShownProvider, true);
    maybeStartAutomaticSignIn(container);
}

QCoro::Task<> decideSignIn(ProviderContainer& container)
{
    ProviderContainer* c = &container;
    auto gate = std::make_shared<DecisionGate>();
    c->setState(signInDecidedProvider, false);
    try {
        // The time-out ends only the waiting; decide may still be suspended in a request, which is
        // why the gate exists.
        co_await withTimeout(decide(c, gate), signInDecisionLimit);
    } catch (const TimeoutError&) {
        // Closed before the state is set, so that what is left of decide cannot overwrite the
        // result.
        gate->over = true;
        Logger::bootstrap().warning(
            QStringLiteral("sign-in decision took longer than %1 s; going on signed out")
                .arg(signInDecisionLimit.count() / 1000));
        // Also takes back a true that decide set before time ran out, for example while it was
        // still fetching the user info.
        c->setState(authProvider, false);
    } catch (...) {
        gate->over = true;
        Logger::bootstrap().error(QStringLiteral("sign-in decision failed: ") + currentErrorText());
        c->setState(authProvider, false);
    }
    // Raised on success, time-out and error alike, and only after authProvider has its final
    // value, because the call below reads both.
    c->setState(signInDecidedProvider, true);
    maybeStartAutomaticSignIn(*c);
}

} // namespace zindle
