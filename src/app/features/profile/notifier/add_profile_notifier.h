#pragma once

#include "core/async/async_value.h"
#include "core/http_client/cancel_token.h"
#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <QRandomGenerator>
#include <memory>
#include <optional>
#include <variant>

namespace zindle {

// How one AddProfile::add ended: the profile was added, the add failed with error, or the call was dropped
// because another add was running.
struct AddProfileOutcome
{
    enum class Kind { done, failed, dropped };
    Kind kind = Kind::done;
    std::optional<ErrorInfo> error;

    static AddProfileOutcome done() { return {Kind::done, std::nullopt}; }
    static AddProfileOutcome failed(ErrorInfo error) { return {Kind::failed, std::move(error)}; }
    static AddProfileOutcome dropped() { return {Kind::dropped, std::nullopt}; }
};

// Where the digits that keep the names of local profiles apart come from; tests seed it.
extern const Provider<std::shared_ptr<QRandomGenerator>> addProfileRandomProvider;

// Adds a profile from a subscription or install link (downloaded) or from pasted configuration text (a local
// profile), and shows the outcome itself: a toast for success and for an invalid URL, an error dialog for
// any other failure. One add at a time; a call during one is dropped.
class AddProfile
    : public Notifier<AsyncValue<std::optional<std::monostate>>>
    , public AppLogger
{
public:
    using State = AsyncValue<std::optional<std::monostate>>;

    // The name the built-in WARP profile carries; a new one replaces the earlier one of that name.
    static inline const QString warpProfileName = QStringLiteral("Zindle WARP");
    // The built-in WARP profile: a title line and a chain of two WARP links.
    static inline const QString builtInWarpProfile
        = QStringLiteral("#profile-title: Zindle WARP\nwarp://p1@auto#National&&detour=warp://p2@auto#WoW");

    State build(Ref& ref) override;

    // Completes when the add has finished (at once when one is running); never throws. An add whose notifier
    // was disposed meanwhile (the add sheet's Cancel) ends with a log line and shows nothing.
    QCoro::Task<AddProfileOutcome> add(QString rawInput);

private:
    void react(const State& state);

    std::optional<CancelToken> m_cancelToken;
};

// Disposed 60 s after its last listener; disposal cancels the running download.
extern const NotifierProvider<AddProfile> addProfileProvider;

} // namespace zindle
