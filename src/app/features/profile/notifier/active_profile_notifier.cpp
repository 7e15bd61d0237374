/*
 * Keeps the active profile in step with the repository by listening to its watch. Rows that arrive
 * after build replace the state directly, while one that arrives during build becomes its return
 * value.
 */
#include "features/profile/notifier/active_profile_notifier.h"

#include "features/profile/data/profile_data_providers.h"

namespace zindle {

const NotifierProvider<ActiveProfile> activeProfileProvider{"activeProfileProvider"};

AsyncValue<std::optional<ProfileEntity>> ActiveProfile::build(Ref& ref)
{
    using State = AsyncValue<std::optional<ProfileEntity>>;
    // A rebuild must drop the earlier watch first, or its rows would still reach deliver.
    m_watch.cancel();
    const State* before = peekState();
    // A rebuild passes the earlier state on to the loading state; the first build has none.
    const State loading = before ? State::reloading(*before) : State::loading();
    const AsyncValue<std::shared_ptr<ProfileRepository>> repository = ref.watch(profileRepositoryProvider);
    if (const ErrorInfo* e = repository.errorOrNull())
        return State::error(*e);
    if (!repository.hasValue())
        return loading;
    // While this is set, deliver parks a row sent from within listen in m_first, as build has yet
    // to return its state.
    m_building = true;
    m_first.reset();
    m_watch
        = (*repository.valueOrNull())
              ->watchActiveProfile()
              .listen([this](const Result<std::optional<ProfileEntity>, ProfileFailure>& row) {
                  if (row)
                      deliver(State::data(*row));
                  else
                      deliver(State::error(ErrorInfo{std::make_exception_ptr(row.error()), std::nullopt}));
              });
    m_building = false;
    ref.onDispose([this] { m_watch.cancel(); });
    // The exchange also empties m_first, so the row is handed out once.
    if (m_first)
        return *std::exchange(m_first, std::nullopt);
    return loading;
}

void ActiveProfile::deliver(AsyncValue<std::optional<ProfileEntity>> value)
{
    if (m_building)
        m_first = std::move(value);
    else
        setState(std::move(value));
}

} // namespace zindle
