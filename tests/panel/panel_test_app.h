#pragma once

#include "core/preferences/preferences_provider.h"
#include "core/preferences/secure_store.h"
#include "core/providers/provider_container.h"
#include "features/panel/notifier/currency_config_notifier.h"
#include "features/panel/notifier/guest_config_notifier.h"
#include "features/panel/notifier/screen_handle.h"
#include "fixtures/fake_panel.h"
#include "fixtures/fake_secret_backend.h"
#include "panel_test_support.h"

#include <QStringList>
#include <memory>
#include <vector>

namespace zindle::test {

// The panel client against a fake panel: fresh stores (the secret store over a fake backend), a container
// with the given whitelist, and a screen that records what it shows and where it goes.
struct PanelTestApp
{
    PanelTestEnvironment env;
    FakePanel panel;
    std::shared_ptr<FakeSecretBackend> backend = std::make_shared<FakeSecretBackend>();
    std::shared_ptr<SecureStore> secure;
    std::unique_ptr<ProviderContainer> container;
    QStringList messages;
    // How each message looked: its tone and how long it stays.
    QList<std::pair<MessageTone, std::chrono::milliseconds>> looks;
    // Each message's leading icon (empty: none).
    QStringList icons;
    QStringList navigations;
    // Messages shown with a leading spinner, and how often every message was removed.
    QStringList progressMessages;
    int clears = 0;
    Lifetime screenLife;

    // The whitelist of the fake panel's own guest configuration, not a fixed one.
    struct WhitelistFromPanel
    {
    };

    explicit PanelTestApp(std::optional<QStringList> whitelist = std::nullopt,
                          std::vector<Override> more = {})
        : PanelTestApp(std::move(more), std::move(whitelist))
    { }
    explicit PanelTestApp(WhitelistFromPanel, std::vector<Override> more = {})
        : PanelTestApp(std::move(more), std::nullopt, false)
    { }

    PanelTestApp(std::vector<Override> more, std::optional<QStringList> whitelist, bool fixedWhitelist = true)
    {
        secure = std::make_shared<SecureStore>(backend);
        await(secure->load());
        PanelSettings::replaceSecureStore(secure);
        PanelSettings::replaceOverride(panel.baseUrl());
        std::vector<Override> overrides{sharedPreferencesProvider.overrideWithValue(env.prefs)};
        if (fixedWhitelist)
            overrides.push_back(guestConfigEmailWhitelistProvider.overrideWithValue(whitelist));
        for (Override& o : more)
            overrides.push_back(std::move(o));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
    }
    ~PanelTestApp()
    {
        // A currency load started by a sign-in writes its cache when the panel answers: before the folder
        // goes. A test may have let the container go already.
        if (container && container->exists(currencyConfigNotifierProvider))
            untilThroughRetries(
                [this] { return !container->read(currencyConfigNotifierProvider).isLoading(); }, *env.time,
                5000);
        container.reset();
        PanelSettings::replaceSecureStore(nullptr);
    }

    ScreenHandle screen()
    {
        ScreenHandle handle;
        handle.alive = screenLife.token();
        handle.message = [this](const QString& text, MessageTone tone, std::chrono::milliseconds duration,
                                const QString& icon) {
            messages.append(text);
            looks.append({tone, duration});
            icons.append(icon);
        };
        handle.progress = [this](const QString& text, MessageTone tone, std::chrono::milliseconds duration) {
            progressMessages.append(text);
            messages.append(text);
            looks.append({tone, duration});
            icons.append(QString());
        };
        handle.clear = [this] { ++clears; };
        handle.go = [this](const QString& location) { navigations.append(location); };
        return handle;
    }
};

} // namespace zindle::test
