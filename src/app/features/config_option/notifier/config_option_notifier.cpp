#include "features/config_option/notifier/config_option_notifier.h"

#include "core/async/uncaught_error.h"
#include "core/utils/text_clipboard.h"
#include "features/config_option/data/config_options.h"
#include "features/connection/data/connection_repository.h"
#include "features/connection/notifier/service_running.h"

#include <stdexcept>

namespace zindle {

using Json = nlohmann::json;

struct ConfigOptionNotifier::Watch
{
    LifetimeToken build; // the build this watch belongs to
    bool running = false;
    std::optional<SingboxConfigOption> lastApplied;
    std::optional<SingboxConfigOption> previous;
    std::optional<SingboxConfigOption> latest;
    bool subscribing = false;
    TimerHandle pending;
};

namespace {

// The value at a dotted path, or null when a step is missing, not an object, or the value is null.
const Json* findPath(const Json& document, const QString& path)
{
    const Json* current = &document;
    for (const QString& step : path.split(u'.')) {
        if (!current->is_object())
            return nullptr;
        const auto it = current->find(step.toStdString());
        if (it == current->end())
            return nullptr;
        current = &*it;
    }
    return current->is_null() ? nullptr : current;
}

Json parseDocument(const QString& text)
{
    try {
        return Json::parse(text.toStdString());
    } catch (const Json::parse_error& e) {
        // The parser's own message quotes the clipboard, which may hold anything; only the place is kept.
        throw std::invalid_argument("FormatException: not JSON (at byte " + std::to_string(e.byte) + ")");
    }
}

} // namespace

const NotifierProvider<ConfigOptionNotifier> configOptionNotifierProvider{"configOptionNotifierProvider"};

QCoro::Task<bool> ConfigOptionNotifier::buildAsync(Ref ref)
{
    m_container = &ref.container();
    const AsyncValue<bool> runningNow = ref.watch(serviceRunningProvider);
    bool running = false;
    if (const bool* v = runningNow.valueOrNull()) {
        running = *v;
    } else if (runningNow.isLoading()) {
        try {
            running = co_await ref.future(serviceRunningProvider);
        } catch (...) {
            running = false;
        }
    }
    if (!ref.mounted())
        co_return false;

    auto watch = std::make_shared<Watch>();
    watch->build = ref.lifetime();
    watch->running = running;
    if (auto repo
        = std::dynamic_pointer_cast<ConnectionRepositoryImpl>(ref.read(connectionRepositoryProvider)))
        watch->lastApplied = repo->lastAppliedConfigOption;
    ref.onDispose([watch] { watch->pending.cancel(); });

    watch->subscribing = true;
    ref.listen(
        ConfigOptions::singboxConfigOptions,
        [this, watch](const SingboxConfigOption& next) { deliver(watch, next); }, true);
    watch->subscribing = false;
    co_return false;
}

void ConfigOptionNotifier::deliver(const std::shared_ptr<Watch>& watch, const SingboxConfigOption& next)
{
    if (!watch->build)
        return;
    const std::optional<SingboxConfigOption> previous = std::exchange(watch->previous, next);
    watch->latest = next;
    if (!watch->running || !watch->lastApplied || (previous && *previous == next))
        return;

    TimerSource& timers = TimerSource::instance();
    const Clock::time_point now = timers.now();
    if (lastHandledChange && now - *lastHandledChange <= changeWindow) {
        // Inside the window: judge the latest record once the window has passed, so the last change of a
        // burst is never lost.
        if (!watch->pending.active()) {
            const auto remaining
                = std::chrono::duration_cast<milliseconds>(*lastHandledChange + changeWindow - now);
            // The timer belongs to the watch: it never fires once the watch is gone, and the watch's build
            // token tells whether this notifier still owns it.
            Watch* w = watch.get();
            watch->pending = timers.singleShot(remaining + milliseconds(1), [this, w] {
                if (!w->build)
                    return;
                w->pending.release();
                judge(*w);
            });
        }
        return;
    }
    judge(*watch);
}

void ConfigOptionNotifier::judge(Watch& watch)
{
    watch.pending.cancel();
    lastHandledChange = TimerSource::instance().now();
    // The delivery made while subscribing counts as handled, but the build's own result (false) stands.
    if (watch.subscribing || !watch.latest || !watch.lastApplied)
        return;
    setState(AsyncValue<bool>::data(*watch.latest != *watch.lastApplied));
}

QCoro::Task<bool> ConfigOptionNotifier::exportJsonToClipboard(bool excludePrivate)
{
    try {
        if (!m_container)
            throw std::logic_error("options notifier is not built");
        const SingboxConfigOption options = m_container->read(ConfigOptions::singboxConfigOptions);
        const nlohmann::ordered_json document
            = excludePrivate ? ConfigOptions::anonymousDocument(options) : options.toJson();
        const QString text = QString::fromStdString(document.dump(2));
        m_container->read(textClipboardProvider)->setText(text);
        co_return true;
    } catch (...) {
        const ErrorInfo error = ErrorInfo::current(currentStackText());
        logger().warning(QStringLiteral("error exporting config options to clipboard"), error);
        co_return false;
    }
}

QCoro::Task<bool> ConfigOptionNotifier::importFromClipboard()
{
    // The notifier lives as long as its container: once it is gone, so is the container.
    const LifetimeToken alive = lifetime();
    ProviderContainer* container = m_container;
    Json document;
    try {
        if (!container)
            throw std::logic_error("options notifier is not built");
        const std::optional<QString> text = container->read(textClipboardProvider)->text();
        if (!text)
            co_return false;
        document = parseDocument(*text);
    } catch (...) {
        const ErrorInfo error = ErrorInfo::current(currentStackText());
        logger().warning(QStringLiteral("error importing config options to clipboard"), error);
        co_return false;
    }
    if (!document.is_object())
        co_return true;

    for (const ConfigOptions::MappedEntry& entry : ConfigOptions::preferences()) {
        const Json* found = findPath(document, entry.path);
        if (!found)
            continue;
        Json value = *found;
        if (entry.path == u"warp.mode" && value.is_string()) {
            // The document writes detour modes in their document form; the entry reads names.
            for (WarpDetourMode mode : allWarpDetourModes)
                if (value.get<std::string>() == config_enums::documentText(mode).toStdString())
                    value = config_enums::name(mode).toStdString();
        }
        std::optional<QString> failure;
        try {
            co_await entry.updateRaw(*container, value);
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (!alive)
            co_return false;
        if (failure)
            logger().debug(QStringLiteral("error updating [") + entry.path + QStringLiteral("]: ")
                           + *failure);
    }
    co_return true;
}

QCoro::Task<> ConfigOptionNotifier::resetOption()
{
    const LifetimeToken alive = lifetime();
    ProviderContainer* container = m_container;
    if (!container)
        co_return;
    for (const ConfigOptions::MappedEntry& entry : ConfigOptions::preferences()) {
        co_await entry.reset(*container);
        if (!alive)
            co_return;
    }
    if (mounted())
        ref().invalidateSelf();
}

} // namespace zindle
