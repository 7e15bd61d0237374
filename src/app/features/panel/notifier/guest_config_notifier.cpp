/*
 * Holds the guest configuration as one asynchronous state and derives the whitelist and the yes/no
 * settings from it. build and retryLoadConfig both go through load, whose outcome reaches the
 * state by way of deliver. Each takes a new generation number, so the outcome of an overtaken load
 * is dropped. The functions at the end apply the whitelist to account forms.
 */
#include "features/panel/notifier/guest_config_notifier.h"

#include "features/panel/data/guest_config_service.h"

namespace zindle {

namespace {

bool isNumberOne(const GuestConfig& config, const char* key)
{
    if (!config.is_object())
        return false;
    const auto it = config.find(key);
    // The type test comes first because get<double> would throw on a text. 1 and 1.0 count; true
    // and "1" do not.
    return it != config.end() && it->is_number() && it->get<double>() == 1.0;
}

QString itemText(const GuestConfig& item)
{
    if (item.is_string())
        return QString::fromStdString(item.get<std::string>());
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw. The number 5 becomes the text "5".
    return QString::fromStdString(item.dump(-1, ' ', false, GuestConfig::error_handler_t::replace));
}

template <typename T, typename F> T fromData(Ref& ref, T otherwise, F read)
{
    const AsyncValue<GuestConfig> state = ref.watch(guestConfigProvider);
    if (const GuestConfig* config = state.valueOrNull())
        return read(*config);
    return otherwise;
}

} // namespace

std::optional<QStringList> emailWhitelistOf(const GuestConfig& config)
{
    if (!config.is_object())
        return std::nullopt;
    const auto it = config.find("email_whitelist_suffix");
    if (it == config.end())
        return std::nullopt;
    if (it->is_array()) {
        QStringList out;
        for (const auto& item : *it)
            out << itemText(item);
        // An empty array gives an empty list, not none; emailWhitelistMessage treats both as no
        // restriction.
        return out;
    }
    if (it->is_string())
        return QStringList{QString::fromStdString(it->get<std::string>())};
    return std::nullopt;
}

AsyncValue<GuestConfig> GuestConfigNotifier::build(Ref&)
{
    // A QCoro task starts running at once, so load may finish before it returns here. The flag
    // makes deliver park that outcome in m_syncResult, because the state of a build is set by its
    // return value.
    m_inBuild = true;
    load(++m_generation);
    m_inBuild = false;
    // The exchange empties the slot, so a later build cannot return this outcome again.
    if (m_syncResult)
        return *std::exchange(m_syncResult, std::nullopt);
    return AsyncValue<GuestConfig>::loading();
}

QCoro::Task<> GuestConfigNotifier::load(quint64 generation)
{
    // Taken before the wait, because the notifier may be destroyed during it; the token is tested
    // before a member is touched again.
    const LifetimeToken alive = lifetime();
    AsyncValue<GuestConfig> result;
    try {
        GuestConfig config = co_await GuestConfigService::getConfig();
        result = AsyncValue<GuestConfig>::data(std::move(config));
    } catch (...) {
        // Failures become a state here, since build drops the task and nobody would see an
        // exception from it.
        result = AsyncValue<GuestConfig>::error(ErrorInfo::current());
    }
    if (!alive)
        co_return;
    deliver(generation, std::move(result));
}

void GuestConfigNotifier::deliver(quint64 generation, AsyncValue<GuestConfig> value)
{
    // If a retry starts during the first load, m_generation goes from 1 to 2 and the late outcome
    // of load 1 ends here.
    if (generation != m_generation)
        return; // a later load owns the state
    if (m_inBuild)
        m_syncResult = std::move(value);
    else
        setState(std::move(value));
}

QCoro::Task<> GuestConfigNotifier::retryLoadConfig()
{
    const LifetimeToken alive = lifetime();
    // Raised before the caches are cleared, so a load still running cannot overwrite the loading
    // state set next.
    const quint64 generation = ++m_generation;
    setState(AsyncValue<GuestConfig>::loading());
    try {
        co_await GuestConfigService::clearAllCache();
    } catch (...) {
        if (alive)
            deliver(generation, AsyncValue<GuestConfig>::error(ErrorInfo::current()));
        co_return;
    }
    if (!alive)
        co_return;
    co_await load(generation);
}

const NotifierProvider<GuestConfigNotifier> guestConfigProvider{"guestConfigProvider"};

const Provider<std::optional<QStringList>> guestConfigEmailWhitelistProvider{
    "guestConfigEmailWhitelistProvider", [](Ref& ref) {
        return fromData(ref, std::optional<QStringList>(),
                        [](const GuestConfig& c) { return emailWhitelistOf(c); });
    }};

const Provider<bool> guestConfigEmailVerifyProvider{
    "guestConfigEmailVerifyProvider", [](Ref& ref) {
        return fromData(ref, false, [](const GuestConfig& c) { return isNumberOne(c, "is_email_verify"); });
    }};

const Provider<bool> guestConfigInviteForceProvider{
    "guestConfigInviteForceProvider", [](Ref& ref) {
        return fromData(ref, false, [](const GuestConfig& c) { return isNumberOne(c, "is_invite_force"); });
    }};

const Provider<bool> guestConfigLoadedProvider{
    "guestConfigLoadedProvider", [](Ref& ref) { return ref.watch(guestConfigProvider).hasValue(); }};

const Provider<bool> guestConfigErrorProvider{
    "guestConfigErrorProvider", [](Ref& ref) { return ref.watch(guestConfigProvider).hasError(); }};

std::optional<QString> emailWhitelistMessage(const QString& email,
                                             const std::optional<QStringList>& whitelist,
                                             const QString& prefix)
{
    if (email.isEmpty() || !whitelist || whitelist->isEmpty())
        return std::nullopt;
    const qsizetype at = email.lastIndexOf(u'@');
    const QString suffix = at < 0 ? QString() : email.mid(at + 1);
    if (whitelist->contains(suffix))
        return std::nullopt;
    return prefix + whitelist->join(QStringLiteral(", "));
}

// log is captured by reference and must outlive the returned Subscription; apply is moved into the
// listener.
Subscription followEmailWhitelist(ProviderContainer& container, Logger& log,
                                  std::function<void(const std::optional<QStringList>&)> apply)
{
    try {
        return container.listen(
            guestConfigEmailWhitelistProvider,
            [apply = std::move(apply)](const std::optional<QStringList>& whitelist) { apply(whitelist); },
            [&log](const ErrorInfo& e) { log.debug(QStringLiteral("no e-mail whitelist"), e.text()); }, true);
    } catch (...) {
        log.debug(QStringLiteral("no e-mail whitelist"), ErrorInfo::current().text());
        return {};
    }
}

} // namespace zindle
