/*
 * Moves the options between the provider container and the clipboard as JSON, and resets them. The
 * build stores the container's address, and the three operations work through it. Import and reset
 * walk ConfigOptions::preferences() one entry at a time and test a lifetime token after each wait,
 * because the notifier may be gone when the coroutine resumes.
 */
#include "features/config_option/notifier/config_option_notifier.h"

#include "core/async/uncaught_error.h"
#include "core/utils/text_clipboard.h"
#include "features/config_option/data/config_options.h"

#include <stdexcept>

namespace zindle {

namespace {

// The value at a dotted path, or null when a step is missing, not an object, or the value is null.
const nlohmann::json* findPath(const nlohmann::json& document, const QString& path)
{
    // For "warp.mode" this steps into "warp", then "mode"; if "warp" holds a string, the second
    // step ends in null. The result points into the document, so it is valid only while the
    // document lives unchanged.
    const nlohmann::json* current = &document;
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

nlohmann::json parseDocument(const QString& text)
{
    try {
        // Empty text is not JSON either and ends in the catch below.
        return nlohmann::json::parse(text.toStdString());
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's own message quotes the clipboard, which may hold anything; only the place is kept.
        throw std::invalid_argument("FormatException: not JSON (at byte " + std::to_string(e.byte) + ")");
    }
}

} // namespace

const NotifierProvider<ConfigOptionNotifier> configOptionNotifierProvider{"configOptionNotifierProvider"};

QCoro::Task<bool> ConfigOptionNotifier::buildAsync(Ref ref)
{
    m_container = &ref.container();
    co_return false;
}

QCoro::Task<bool> ConfigOptionNotifier::exportJsonToClipboard(bool excludePrivate)
{
    try {
        // Thrown inside the try, so an unbuilt notifier takes the same path as other errors: a
        // warning and false.
        if (!m_container)
            throw std::logic_error("options notifier is not built");
        const SingboxConfigOption options = m_container->read(ConfigOptions::singboxConfigOptions);
        // The ordered type keeps the keys in the order they were added, so the exported text keeps
        // it too.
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
    // A local copy, because reading the member after a wait would touch a notifier that may be
    // gone.
    ProviderContainer* container = m_container;
    nlohmann::json document;
    try {
        if (!container)
            throw std::logic_error("options notifier is not built");
        const std::optional<QString> text = container->read(textClipboardProvider)->text();
        // No clipboard text gives false without a warning, unlike text that does not parse.
        if (!text)
            co_return false;
        document = parseDocument(*text);
    } catch (...) {
        const ErrorInfo error = ErrorInfo::current(currentStackText());
        logger().warning(QStringLiteral("error importing config options to clipboard"), error);
        co_return false;
    }
    // Valid JSON such as [1] or 42 has no paths to apply, yet still counts as held JSON.
    if (!document.is_object())
        co_return true;

    // The known entries lead, not the document: unknown keys are ignored, and updates follow the
    // order of this list.
    for (const ConfigOptions::MappedEntry& entry : ConfigOptions::preferences()) {
        const nlohmann::json* found = findPath(document, entry.path);
        if (!found)
            continue;
        nlohmann::json value = *found;
        if (entry.path == u"warp.mode" && value.is_string()) {
            // The document writes detour modes in their document form; the entry reads names.
            for (WarpDetourMode mode : allWarpDetourModes)
                if (value.get<std::string>() == config_enums::documentText(mode).toStdString())
                    value = config_enums::name(mode).toStdString();
        }
        // The failure is kept as text until the lifetime check has passed, since logger() belongs
        // to this object.
        std::optional<QString> failure;
        try {
            co_await entry.updateRaw(*container, value);
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (!alive)
            co_return false;
        // One rejected value does not stop the import; the next entry is tried and the result
        // stays true.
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
        // Entries not reached yet keep their values.
        if (!alive)
            co_return;
    }
    if (mounted())
        ref().invalidateSelf();
}

} // namespace zindle
