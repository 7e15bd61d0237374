#pragma once

#include <QString>

namespace zindle::platform {

// A platform service the host registers for the app: either backed by Qt on this machine, or a named
// stand-in that reports itself unavailable.
class PlatformService
{
public:
    virtual ~PlatformService() = default;
    [[nodiscard]] virtual QString name() const = 0;
    [[nodiscard]] virtual bool available() const = 0;
    // Why the service cannot be used here; empty when available.
    [[nodiscard]] virtual QString unavailableReason() const { return {}; }
};

// A service with nothing behind it on this platform.
class UnavailableService : public PlatformService
{
public:
    UnavailableService(QString name, QString reason)
        : m_name(std::move(name))
        , m_reason(std::move(reason))
    { }
    [[nodiscard]] QString name() const override { return m_name; }
    [[nodiscard]] bool available() const override { return false; }
    [[nodiscard]] QString unavailableReason() const override { return m_reason; }

private:
    QString m_name;
    QString m_reason;
};

// A service Qt provides on every desktop platform, with nothing to set up beyond its name.
class QtService : public PlatformService
{
public:
    explicit QtService(QString name)
        : m_name(std::move(name))
    { }
    [[nodiscard]] QString name() const override { return m_name; }
    [[nodiscard]] bool available() const override { return true; }

private:
    QString m_name;
};

} // namespace zindle::platform
