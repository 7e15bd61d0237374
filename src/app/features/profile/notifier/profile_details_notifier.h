#pragma once

#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "features/profile/model/profile_entity.h"
#include "features/profile/model/profile_failure.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace zindle {

class ProfileRepository;

// Progress of one of the page's actions: running, done, or failed with the failure and where it was noticed.
struct ProfileDetailsAction
{
    enum class Kind { loading, done, failed };
    Kind kind = Kind::loading;
    std::optional<ProfileFailure> failure{};
    QString stackTrace{};

    static ProfileDetailsAction loading() { return {}; }
    static ProfileDetailsAction done() { return {Kind::done, std::nullopt, {}}; }
    static ProfileDetailsAction failed(ProfileFailure failure, QString stackTrace)
    {
        return {Kind::failed, std::move(failure), std::move(stackTrace)};
    }
    [[nodiscard]] bool isLoading() const { return kind == Kind::loading; }
    [[nodiscard]] bool isDone() const { return kind == Kind::done; }
    [[nodiscard]] bool isFailed() const { return kind == Kind::failed; }
    bool operator==(const ProfileDetailsAction&) const = default;
};

struct ProfileDetailsState
{
    ProfileEntity profile;
    bool isEditing = false;
    bool showErrorMessages = false;
    // Absent until the action first runs.
    std::optional<ProfileDetailsAction> save{};
    std::optional<ProfileDetailsAction> update{};
    std::optional<ProfileDetailsAction> deletion{};
    // The outbounds being edited, as JSON text.
    QString configContent{};
    // Goes up each time configContent is reloaded from the profile's file, so the editor starts again on it.
    int contentRevision = 0;

    bool operator==(const ProfileDetailsState&) const = default;
};

// An edit of the form; what is not given stays. updateIntervalHours given as none removes the interval.
struct ProfileDetailsEdit
{
    std::optional<QString> name{};
    std::optional<QString> url{};
    std::optional<std::optional<int>> updateIntervalHours{};
    std::optional<QString> configContent{};
};

// The editing state behind the profile details page, for one profile id or "new" (a fresh remote profile).
// The actions never fail towards the caller: their outcome is the state's save, update and deletion field.
class ProfileDetailsNotifier
    : public AsyncNotifier<ProfileDetailsState>
    , public AppLogger
{
public:
    static inline const QString newProfileId = QStringLiteral("new");

    explicit ProfileDetailsNotifier(QString id);

    QCoro::Task<ProfileDetailsState> buildAsync(Ref ref) override;

    void setField(const ProfileDetailsEdit& edit);
    QCoro::Task<> save();
    QCoro::Task<> updateProfile();
    QCoro::Task<> deleteProfile();

    // The editable part of a generated configuration: {"outbounds": [...]} with the proxies only.
    [[nodiscard]] static QString filterContent(const QString& generated);
    // Whether the editor's content differs from the baseline: as JSON values, or as text when either does
    // not parse.
    [[nodiscard]] static bool contentChanged(const QString& content, const QString& baseline);

private:
    QCoro::Task<std::shared_ptr<ProfileRepository>> repository();
    QCoro::Task<std::optional<ProfileFailure>> saveExisting(std::shared_ptr<ProfileRepository> repo,
                                                            ProfileDetailsState state);

    QString m_id;
    // The profile as loaded, which save compares the URL against; and the content last read from its file.
    std::optional<ProfileEntity> m_loaded;
    QString m_baselineContent;
};

// One member per profile id (or "new"); disposed once the page stops watching it.
extern const Family<NotifierProvider<ProfileDetailsNotifier>, QString> profileDetailsNotifierProvider;

} // namespace zindle
