/*
 * Backs the editing of one profile. buildAsync loads the row and the filtered outbounds of its
 * configuration, or starts a fresh remote profile, and setField writes form edits into that state.
 * save, updateProfile and deleteProfile share one course: copy the state, publish the copy with
 * their own action field set to loading, await the repository, then publish the copy again with
 * the outcome. A save of an existing profile compares against m_loaded and m_baselineContent to
 * choose between a download, a row rewrite and a file write. An action whose notifier was disposed
 * meanwhile ends without publishing.
 */
#include "features/profile/notifier/profile_details_notifier.h"

#include "core/async/uncaught_error.h"
#include "core/logger/url_for_log.h"
#include "features/profile/data/profile_data_providers.h"
#include "features/profile/data/profile_repository.h"

#include <QUuid>
#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace zindle {

namespace {

using Json = nlohmann::ordered_json;

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

// The false argument turns off the parser's exceptions: malformed text gives a discarded value,
// which becomes none here. The text "null" is valid JSON, so it gives a value and not none.
std::optional<Json> parseJson(const QString& text)
{
    Json value = Json::parse(text.toStdString(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// A failure, or none for success.
std::optional<ProfileFailure> failureOf(const ProfileResult& result)
{
    if (result)
        return std::nullopt;
    return result.error();
}

// Turns the end of an action into its state field. The stack text is taken here, so it shows where
// the failure was noticed and not where it arose.
ProfileDetailsAction actionOf(const std::optional<ProfileFailure>& failure)
{
    if (failure)
        return ProfileDetailsAction::failed(*failure, currentStackText());
    return ProfileDetailsAction::done();
}

// Called from the catch blocks of save, updateProfile and deleteProfile, so whatever was thrown
// there ends up as that action's failure instead of reaching the caller.
ProfileFailure unexpectedNow()
{
    return ProfileFailure::unexpected(ErrorInfo::current(currentStackText()));
}

} // namespace

// Builds one provider per id. The inner lambda holds its own copy of id, because it creates the
// notifier later, when the reference passed to the outer one may no longer be valid.
const Family<NotifierProvider<ProfileDetailsNotifier>, QString> profileDetailsNotifierProvider{
    [](const QString& id) {
        return std::make_unique<NotifierProvider<ProfileDetailsNotifier>>(
            "profileDetailsNotifierProvider(" + id.toStdString() + ")", AutoDispose{},
            [id] { return std::make_unique<ProfileDetailsNotifier>(id); });
    }};

ProfileDetailsNotifier::ProfileDetailsNotifier(QString id)
    : m_id(std::move(id))
{ }

// Waits until the repository is ready. If its provider failed, the co_await throws, so the three
// actions call this inside their try blocks.
QCoro::Task<std::shared_ptr<ProfileRepository>> ProfileDetailsNotifier::repository()
{
    auto task = ref().container().future(profileRepositoryProvider);
    std::shared_ptr<ProfileRepository> repo = co_await std::move(task);
    co_return repo;
}

QCoro::Task<ProfileDetailsState> ProfileDetailsNotifier::buildAsync(Ref ref)
{
    // A new profile touches no repository: m_loaded stays absent, the content stays empty and
    // isEditing stays false, which later sends save to add and keeps updateProfile from running.
    if (m_id == newProfileId) {
        RemoteProfileEntity profile;
        profile.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        profile.active = true;
        profile.lastUpdate = QDateTime::currentDateTime();
        co_return ProfileDetailsState{.profile = ProfileEntity(std::move(profile))};
    }
    // Copied into the coroutine frame, since the lines after a suspension may run when the
    // notifier and its m_id are gone.
    const QString id = m_id;
    auto repoTask = ref.container().future(profileRepositoryProvider);
    std::shared_ptr<ProfileRepository> repo = co_await std::move(repoTask);
    const auto loaded = co_await repo->getById(id).run();
    // Checked after each repository call, before logger() or a member of the notifier is used
    // again.
    if (!ref.mounted())
        throw std::runtime_error("profile details disposed while loading");
    if (!loaded) {
        logger().warning(QStringLiteral("failed to load profile"), loaded.error().toString());
        throw loaded.error();
    }
    // Two levels: loaded without a value is a failed read, while a successful read holding none
    // means there is no row with this id.
    if (!*loaded) {
        logger().warning(QStringLiteral("profile with id: [%1] does not exist").arg(id));
        throw ProfileFailure::notFound();
    }
    const auto generated = co_await repo->generateConfig(id).run();
    if (!ref.mounted())
        throw std::runtime_error("profile details disposed while loading");
    if (!generated)
        throw std::runtime_error(
            QStringLiteral("Failed to generate config: %1").arg(generated.error().toString()).toStdString());
    // Set only when both the row and the content were read, so a failed load leaves no half-filled
    // baseline.
    m_loaded = **loaded;
    m_baselineContent = filterContent(*generated);
    co_return ProfileDetailsState{.profile = **loaded, .isEditing = true, .configContent = m_baselineContent};
}

// Replaces the state with an edited copy; before the profile has loaded, the edit is dropped. Of a
// local profile only the name and the content can change: a url or interval in the edit is
// ignored.
void ProfileDetailsNotifier::setField(const ProfileDetailsEdit& edit)
{
    const ProfileDetailsState* current = state().valueOrNull();
    if (!current)
        return;
    ProfileDetailsState next = *current;
    if (const LocalProfileEntity* local = current->profile.local()) {
        LocalProfileEntity edited = *local;
        edited.name = edit.name.value_or(local->name);
        next.profile = ProfileEntity(std::move(edited));
    } else {
        RemoteProfileEntity edited = *current->profile.remote();
        if (edit.name)
            edited.name = *edit.name;
        if (edit.url)
            edited.url = *edit.url;
        // The outer optional says whether the interval was edited at all, the inner one what it
        // becomes: 12 sets twelve hours, an inner none removes the options, an outer none leaves
        // them as they are.
        if (edit.updateIntervalHours) {
            if (*edit.updateIntervalHours)
                edited.options = ProfileOptions{std::chrono::hours(**edit.updateIntervalHours)};
            else
                edited.options.reset();
        }
        next.profile = ProfileEntity(std::move(edited));
    }
    if (edit.configContent)
        next.configContent = *edit.configContent;
    setState(AsyncValue<ProfileDetailsState>::data(std::move(next)));
}

// Adds a new remote profile or saves an existing one of either kind; a call while a save is
// loading returns at once. Blank remote fields and a new local profile reach no repository call
// and leave outcome absent.
QCoro::Task<> ProfileDetailsNotifier::save()
{
    const ProfileDetailsState* current = state().valueOrNull();
    if (!current || (current->save && current->save->isLoading()))
        co_return;
    // A copy is needed because setState below replaces the state that current points into. The
    // remote pointer used in the try block points into this copy and so stays valid across the
    // co_awaits.
    const ProfileDetailsState before = *current;
    const LifetimeToken alive = lifetime();
    ProfileDetailsState running = before;
    running.save = ProfileDetailsAction::loading();
    setState(AsyncValue<ProfileDetailsState>::data(std::move(running)));

    // Absent: no outcome; holding none: success.
    std::optional<std::optional<ProfileFailure>> outcome;
    try {
        if (const RemoteProfileEntity* remote = before.profile.remote()) {
            logger().debug(QStringLiteral("saving profile, url: [%1], name: [%2]")
                               .arg(urlForLog(remote->url), remote->name));
            if (isBlank(remote->name) || isBlank(remote->url)) {
                logger().debug(QStringLiteral("save: invalid arguments"));
            } else if (!before.isEditing) {
                logger().debug(QStringLiteral("adding profile, url: [%1]").arg(urlForLog(remote->url)));
                std::shared_ptr<ProfileRepository> repo = co_await repository();
                const ProfileResult added = co_await repo->add(*remote).run();
                outcome = failureOf(added);
            } else {
                std::shared_ptr<ProfileRepository> repo = co_await repository();
                std::optional<ProfileFailure> failure = co_await saveExisting(repo, before);
                outcome = std::move(failure);
            }
        } else if (before.isEditing) {
            std::shared_ptr<ProfileRepository> repo = co_await repository();
            std::optional<ProfileFailure> failure = co_await saveExisting(repo, before);
            outcome = std::move(failure);
        } else {
            logger().warning(QStringLiteral("local profile can't be added manually"));
        }
    } catch (...) {
        outcome = std::optional<ProfileFailure>(unexpectedNow());
    }
    if (!alive)
        co_return;
    // Starting from before also takes back the loading mark: with no outcome, save returns to what
    // it held earlier, and only showErrorMessages tells the form to show what is invalid.
    ProfileDetailsState next = before;
    next.showErrorMessages = true;
    if (outcome) {
        next.save = actionOf(*outcome);
        // The saved profile becomes the one to compare with. After a change of URL from A to B, a
        // second save with B finds them equal and patches the row; without this line it would
        // download again.
        if (!*outcome && before.isEditing)
            m_loaded = before.profile;
    }
    setState(AsyncValue<ProfileDetailsState>::data(std::move(next)));
}

// An existing profile: a changed URL is downloaded and that download kept; otherwise the row is rewritten and
// the file replaced only when the editor changed the content, so a rename keeps the file as it is.
QCoro::Task<std::optional<ProfileFailure>>
ProfileDetailsNotifier::saveExisting(std::shared_ptr<ProfileRepository> repo, ProfileDetailsState state)
{
    const LifetimeToken alive = lifetime();
    // Points into the state parameter, which is taken by value and so lives in this coroutine's
    // frame until the end.
    const RemoteProfileEntity* remote = state.profile.remote();
    const RemoteProfileEntity* loadedRemote = m_loaded ? m_loaded->remote() : nullptr;
    // With no loaded remote profile to compare with, the URL counts as changed and the
    // subscription is downloaded.
    if (remote && !(loadedRemote && loadedRemote->url == remote->url)) {
        logger().debug(QStringLiteral("updating profile"));
        const ProfileResult updated = co_await repo->updateSubscription(*remote, true).run();
        std::optional<ProfileFailure> failure = failureOf(updated);
        co_return failure;
    }
    logger().debug(QStringLiteral("editing profile"));
    // Compared before patch suspends, because m_baselineContent belongs to the notifier, which may
    // be disposed by the time patch returns.
    const bool changed = contentChanged(state.configContent, m_baselineContent);
    const ProfileResult patched = co_await repo->patch(state.profile).run();
    // A failed patch ends the save before the file is touched; a successful one with unchanged
    // content is already the whole save.
    if (!patched || !changed) {
        std::optional<ProfileFailure> failure = failureOf(patched);
        co_return failure;
    }
    const ProfileResult written = co_await repo->updateContent(state.profile.id(), state.configContent).run();
    // The baseline moves only once the file holds the new content. After a failed write it keeps
    // the old text, so the next save sees the change again and retries.
    if (written && alive)
        m_baselineContent = state.configContent;
    std::optional<ProfileFailure> failure = failureOf(written);
    co_return failure;
}

// Downloads the subscription again, then rereads the row and the content. It needs a loaded remote
// profile, and logs a warning for a local one.
QCoro::Task<> ProfileDetailsNotifier::updateProfile()
{
    const ProfileDetailsState* current = state().valueOrNull();
    if (!current)
        co_return;
    // If an update ran before, only a running one blocks this call; if none ran yet, the profile
    // must be an existing one. A profile still being created therefore never gets past here.
    if (current->update ? current->update->isLoading() : !current->isEditing)
        co_return;
    const RemoteProfileEntity* remote = current->profile.remote();
    if (!remote) {
        logger().warning(QStringLiteral("local profile can't be updated"));
        co_return;
    }
    const ProfileDetailsState before = *current;
    const RemoteProfileEntity base = *remote;
    const LifetimeToken alive = lifetime();
    ProfileDetailsState running = before;
    running.update = ProfileDetailsAction::loading();
    setState(AsyncValue<ProfileDetailsState>::data(std::move(running)));

    // Kept apart because the steps fail separately. A failed download or reread fails the update,
    // while a generateConfig that returns a failure is only logged: the update still counts as
    // done and the editor keeps its content.
    std::optional<ProfileFailure> failure;
    std::optional<ProfileEntity> reread;
    std::optional<QString> reloaded;
    try {
        std::shared_ptr<ProfileRepository> repo = co_await repository();
        const ProfileResult updated = co_await repo->updateSubscription(base).run();
        failure = failureOf(updated);
        if (!failure) {
            const auto read = co_await repo->getById(base.id).run();
            if (!read)
                failure = read.error();
            else
                reread = *read;
        }
        if (!failure) {
            // The file now holds the new download: the editor starts again on it, so a later save never
            // writes back what was loaded before the update.
            const auto generated = co_await repo->generateConfig(base.id).run();
            if (generated)
                reloaded = filterContent(*generated);
            else if (alive)
                logger().warning(QStringLiteral("failed to reload the profile's content"),
                                 generated.error().toString());
        }
    } catch (...) {
        failure = unexpectedNow();
    }
    if (!alive)
        co_return;
    ProfileDetailsState next = before;
    next.update = actionOf(failure);
    if (reread)
        next.profile = *reread;
    // Baseline and editor content change together, so contentChanged finds no difference until the
    // user edits again. The raised revision is what tells the editor to reload.
    if (reloaded) {
        m_baselineContent = *reloaded;
        next.configContent = *reloaded;
        ++next.contentRevision;
    }
    setState(AsyncValue<ProfileDetailsState>::data(std::move(next)));
}

// Removes the profile and reports through the deletion field; the rest of the state stays as it
// was. Only a running deletion blocks the call, so a failed one can be repeated.
QCoro::Task<> ProfileDetailsNotifier::deleteProfile()
{
    const ProfileDetailsState* current = state().valueOrNull();
    if (!current || (current->deletion && current->deletion->isLoading()))
        co_return;
    const ProfileDetailsState before = *current;
    const LifetimeToken alive = lifetime();
    ProfileDetailsState running = before;
    running.deletion = ProfileDetailsAction::loading();
    setState(AsyncValue<ProfileDetailsState>::data(std::move(running)));

    std::optional<ProfileFailure> failure;
    try {
        std::shared_ptr<ProfileRepository> repo = co_await repository();
        const ProfileResult deleted = co_await repo->deleteById(before.profile.id()).run();
        failure = failureOf(deleted);
    } catch (...) {
        failure = unexpectedNow();
    }
    if (!alive)
        co_return;
    ProfileDetailsState next = before;
    next.deletion = actionOf(failure);
    setState(AsyncValue<ProfileDetailsState>::data(std::move(next)));
}

// Empty or unparsable text comes back unchanged, and JSON without an outbounds array gives an
// empty list. For example, outbounds of {"type":"selector"}, {"type":"vless","tag":"a"} and
// {"type":"direct","tag":"direct"} become {"outbounds": [{"type":"vless","tag":"a"}]}: the first
// goes by its type, the last by its tag.
QString ProfileDetailsNotifier::filterContent(const QString& generated)
{
    if (generated.isEmpty())
        return generated;
    const std::optional<Json> decoded = parseJson(generated);
    if (!decoded)
        return generated;
    static const std::array<std::string, 4> excludedTypes{"selector", "urltest", "dns", "block"};
    static const std::array<std::string, 3> excludedTags{"direct", "bypass", "direct-fragment"};
    Json kept = Json::array();
    if (decoded->is_object()) {
        const auto outbounds = decoded->find("outbounds");
        if (outbounds != decoded->end() && outbounds->is_array()) {
            for (const Json& item : *outbounds) {
                if (!item.is_object())
                    continue;
                const auto type = item.find("type");
                // An entry without a type, or with a null one, is dropped, whereas one without a
                // tag is kept.
                if (type == item.end() || type->is_null())
                    continue;
                if (type->is_string()
                    && std::ranges::find(excludedTypes, type->get<std::string>()) != excludedTypes.end())
                    continue;
                const auto tag = item.find("tag");
                if (tag != item.end() && tag->is_string()
                    && std::ranges::find(excludedTags, tag->get<std::string>()) != excludedTags.end())
                    continue;
                kept.push_back(item);
            }
        }
    }
    return QStringLiteral("{\"outbounds\": ") + QString::fromStdString(kept.dump()) + u'}';
}

// Comparing parsed values keeps mere reformatting from counting as an edit: {"a":1} and { "a": 1 }
// are equal here though their texts differ. While the editor holds broken JSON, the plain texts
// decide.
bool ProfileDetailsNotifier::contentChanged(const QString& content, const QString& baseline)
{
    const std::optional<Json> a = parseJson(content);
    const std::optional<Json> b = parseJson(baseline);
    if (a && b)
        return *a != *b;
    return content != baseline;
}

} // namespace zindle
