/*
 * Builds the provider container that the notifier tests share and gives them short ways to make
 * profiles. The fixture keeps its own handles to the fakes it puts into the container, so a test
 * can preset them before a call and read their records after it. Overrides passed by the caller
 * are added after the fixture's own.
 */
#pragma once

#include "core/notification/in_app_notification_controller.h"
#include "core/preferences/preferences_provider.h"
#include "core/providers/provider_container.h"
#include "core/utils/text_clipboard.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/profile/data/profile_data_providers.h"
#include "features/profile/notifier/add_profile_notifier.h"
#include "fixtures/fake_profile_repository.h"
#include "fixtures/fake_text_clipboard.h"
#include "fixtures/recording_connection_notifier.h"
#include "fixtures/recording_notifications.h"

#include <QTemporaryDir>
#include <algorithm>
#include <memory>

namespace zindle::test {

// A container over the fake repository, a preferences file of its own, recorded notifications and
// reconnects, a fake clipboard and a seeded digit source.
struct NotifierFixture
{
    // Public, so a test can run a second generator from it and predict the digits drawn.
    static constexpr quint32 seed = 29;

    // Members are built in this order and destroyed in reverse: the directory must exist before
    // the store opens its file there and outlive it. The container comes last, so it goes first,
    // while the fakes are still held.
    QTemporaryDir dir;
    std::shared_ptr<PreferencesStore> store = PreferencesStore::open(dir.filePath("preferences.json"));
    std::shared_ptr<FakeProfileRepository> repository = std::make_shared<FakeProfileRepository>();
    std::shared_ptr<RecordingNotifications> notifications = std::make_shared<RecordingNotifications>();
    std::shared_ptr<QStringList> reconnects = std::make_shared<QStringList>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::unique_ptr<ProviderContainer> container;

    // more may replace the repository (a real one) and add overrides.
    explicit NotifierFixture(std::vector<Override> more = {})
    {
        // Providers are recognised by address. If the caller brings a repository, the fake is left
        // out of the container, and presets on it have no effect there.
        const bool ownRepository = std::any_of(more.begin(), more.end(), [](const Override& o) {
            return o.provider == &profileRepositoryProvider;
        });
        // Handles are converted to the interface type first, as the providers hold interfaces and
        // not the fakes' own types.
        std::vector<Override> overrides{
            sharedPreferencesProvider.overrideWithValue(store),
            inAppNotificationControllerProvider.overrideWithValue(
                std::shared_ptr<InAppNotificationController>(notifications)),
            textClipboardProvider.overrideWithValue(std::shared_ptr<TextClipboard>(clipboard)),
            addProfileRandomProvider.overrideWithValue(std::make_shared<QRandomGenerator>(seed)),
            connectionNotifierProvider.overrideWith(
                [r = reconnects] { return std::make_unique<RecordingConnectionNotifier>(r); }),
        };
        if (!ownRepository)
            overrides.push_back(
                profileRepositoryProvider.overrideWithValue(std::shared_ptr<ProfileRepository>(repository)));
        for (Override& o : more)
            overrides.push_back(std::move(o));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
    }
};

// The default time is taken at each call. Without an interval the options stay unset.
inline RemoteProfileEntity remoteProfile(QString id, QString name, bool active = false,
                                         QDateTime lastUpdate = QDateTime::currentDateTime(),
                                         std::optional<std::chrono::seconds> interval = std::nullopt)
{
    RemoteProfileEntity p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.active = active;
    // Uses p.id, as the parameter id has been moved from by now.
    p.url = QStringLiteral("https://sub.example.com/") + p.id + QStringLiteral("?token=secret");
    p.lastUpdate = std::move(lastUpdate);
    if (interval)
        p.options = ProfileOptions{*interval};
    return p;
}

inline LocalProfileEntity localProfile(QString id, QString name, bool active = false)
{
    return LocalProfileEntity{std::move(id), active, std::move(name), QDateTime::currentDateTime(),
                              std::nullopt};
}

} // namespace zindle::test
