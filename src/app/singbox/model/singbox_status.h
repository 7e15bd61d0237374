#pragma once

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

namespace zindle {

// Why the core stopped.
enum class SingboxAlert {
    requestVPNPermission,
    requestNotificationPermission,
    emptyConfiguration,
    startCommandServer,
    createService,
    startService,
};

namespace singbox_alert {
const QList<SingboxAlert>& values();
QString name(SingboxAlert alert);
// "SingboxAlert." followed by the name.
QString toText(SingboxAlert alert);
// The first value whose name equals text when both are lower-cased.
std::optional<SingboxAlert> fromName(const QString& text);
} // namespace singbox_alert

struct SingboxStopped
{
    std::optional<SingboxAlert> alert;
    std::optional<QString> message;
    bool operator==(const SingboxStopped&) const = default;
};
struct SingboxStarting
{
    bool operator==(const SingboxStarting&) const = default;
};
struct SingboxStarted
{
    bool operator==(const SingboxStarted&) const = default;
};
struct SingboxStopping
{
    bool operator==(const SingboxStopping&) const = default;
};

// The core's lifecycle state as its status messages report it.
class SingboxStatus
{
public:
    using Variant = std::variant<SingboxStopped, SingboxStarting, SingboxStarted, SingboxStopping>;

    SingboxStatus(Variant value = SingboxStopped{})
        : m_value(std::move(value))
    { }

    static SingboxStatus stopped(std::optional<SingboxAlert> alert = std::nullopt,
                                 std::optional<QString> message = std::nullopt)
    {
        return SingboxStatus(SingboxStopped{alert, std::move(message)});
    }
    static SingboxStatus starting() { return SingboxStatus(SingboxStarting{}); }
    static SingboxStatus started() { return SingboxStatus(SingboxStarted{}); }
    static SingboxStatus stopping() { return SingboxStatus(SingboxStopping{}); }

    // Reads a decoded status message; throws SingboxModelError ("unexpected status [...]") for anything
    // that is not one of the four states.
    static SingboxStatus fromEvent(const nlohmann::ordered_json& event);

    [[nodiscard]] const Variant& value() const { return m_value; }
    template <typename S> [[nodiscard]] bool is() const { return std::holds_alternative<S>(m_value); }
    // The stop's details, when this is stopped.
    [[nodiscard]] const SingboxStopped* asStopped() const { return std::get_if<SingboxStopped>(&m_value); }

    [[nodiscard]] QString toString() const;
    [[nodiscard]] std::size_t hash() const;
    bool operator==(const SingboxStatus&) const = default;

private:
    Variant m_value;
};

inline constexpr int jsonPlainTextMaxDepth = 64;

// A decoded JSON value in its plain text form: objects as "{key: value, ...}", arrays as "[a, b]", texts
// without quotes. Throws SingboxModelError for a value nested deeper than jsonPlainTextMaxDepth levels.
QString jsonPlainText(const nlohmann::ordered_json& value);

} // namespace zindle
