#pragma once

#include "features/connection/model/connection_failure.h"
#include "singbox/model/singbox_status.h"

#include <QString>
#include <optional>
#include <variant>

namespace zindle {

struct Disconnected
{
    std::optional<ConnectionFailure> connectionFailure;
    bool operator==(const Disconnected&) const = default;
};
struct Connecting
{
    bool operator==(const Connecting&) const = default;
};
struct Connected
{
    bool operator==(const Connected&) const = default;
};
struct Disconnecting
{
    bool operator==(const Disconnecting&) const = default;
};

// The state of the connection that screens, the tray and the logs show.
class ConnectionStatus
{
public:
    using Variant = std::variant<Disconnected, Connecting, Connected, Disconnecting>;

    ConnectionStatus(Variant value = Disconnected{})
        : m_value(std::move(value))
    { }
    static ConnectionStatus disconnected(std::optional<ConnectionFailure> failure = std::nullopt)
    {
        return ConnectionStatus(Disconnected{std::move(failure)});
    }
    static ConnectionStatus connecting() { return ConnectionStatus(Connecting{}); }
    static ConnectionStatus connected() { return ConnectionStatus(Connected{}); }
    static ConnectionStatus disconnecting() { return ConnectionStatus(Disconnecting{}); }

    // The core's status as the connection shows it; a stop with an alert the app does not know is a plain
    // disconnect.
    static ConnectionStatus fromCore(const SingboxStatus& status);

    [[nodiscard]] const Variant& value() const { return m_value; }
    template <typename S> [[nodiscard]] bool is() const { return std::holds_alternative<S>(m_value); }
    // The failure a stop carried, when there is one.
    [[nodiscard]] const ConnectionFailure* failure() const;

    // "ConnectionStatus.<member>(...)".
    [[nodiscard]] QString toString() const;
    // The log form: "DISCONNECTED", "CONNECTION FAILURE: <failure>", "CONNECTING", "CONNECTED",
    // "DISCONNECTING".
    [[nodiscard]] QString format() const;
    // The label in the current language.
    [[nodiscard]] QString present() const;

    bool operator==(const ConnectionStatus&) const = default;

private:
    Variant m_value;
};

} // namespace zindle
