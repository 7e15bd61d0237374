#pragma once

#include "core/async/stream_error.h"
#include "core/model/failure.h"
#include "features/app_update/model/remote_version_entity.h"

#include <QString>
#include <optional>
#include <stdexcept>

namespace zindle {

// The error an update check ends with. Its text never holds the panel token.
class AppUpdateCheckError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The one failure of the update check; presented as "Unexpected Error".
class AppUpdateFailure final : public UnexpectedFailureBase
{
public:
    explicit AppUpdateFailure(std::optional<ErrorInfo> error = std::nullopt)
        : UnexpectedFailureBase(std::move(error))
    { }
    static AppUpdateFailure unexpected(std::optional<ErrorInfo> error)
    {
        return AppUpdateFailure(std::move(error));
    }

    [[nodiscard]] PresentedError present() const override;
    // "AppUpdateFailure.unexpected(error: <error>, stackTrace: <stack>)"
    [[nodiscard]] QString toString() const { return unexpectedText(QStringLiteral("AppUpdateFailure")); }
    [[nodiscard]] QString errorText() const;
    friend bool operator==(const AppUpdateFailure& a, const AppUpdateFailure& b)
    {
        return a.sameUnexpected(b);
    }
};

// Where the update check stands.
struct AppUpdateState
{
    enum class Kind { initial, checking, available, notAvailable, error };

    Kind kind = Kind::initial;
    std::optional<RemoteVersionEntity> versionInfo; // available only
    std::optional<AppUpdateFailure> error; // error only

    static AppUpdateState initial() { return {}; }
    static AppUpdateState checking() { return {Kind::checking, std::nullopt, std::nullopt}; }
    static AppUpdateState available(RemoteVersionEntity info)
    {
        return {Kind::available, std::move(info), std::nullopt};
    }
    static AppUpdateState notAvailable() { return {Kind::notAvailable, std::nullopt, std::nullopt}; }
    static AppUpdateState failed(AppUpdateFailure failure)
    {
        return {Kind::error, std::nullopt, std::move(failure)};
    }

    bool operator==(const AppUpdateState&) const = default;
};

} // namespace zindle
