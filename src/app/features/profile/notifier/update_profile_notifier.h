#pragma once

#include "core/async/async_value.h"
#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "features/profile/model/profile_entity.h"

#include <QCoroTask>
#include <optional>
#include <variant>

namespace zindle {

// The manual update of one remote profile, shown by itself: a success toast or an error dialog. When the
// updated profile is the active one, the connection restarts with it. One update at a time; a call during
// one is dropped.
class UpdateProfile
    : public Notifier<AsyncValue<std::optional<std::monostate>>>
    , public AppLogger
{
public:
    using State = AsyncValue<std::optional<std::monostate>>;

    explicit UpdateProfile(QString id)
        : m_id(std::move(id))
    { }

    State build(Ref& ref) override;
    [[nodiscard]] const QString& id() const { return m_id; }

    // Completes when the update has finished (at once when one is running); never throws.
    QCoro::Task<> updateProfile(RemoteProfileEntity profile);

private:
    void react(const State& state);

    QString m_id;
};

// One notifier per profile id, each disposed 60 s after its last listener.
extern const Family<NotifierProvider<UpdateProfile>, QString> updateProfileProvider;

} // namespace zindle
