#pragma once

#include "core/preferences/secure_store.h"
#include "features/panel/data/panel_settings.h"
#include "fixtures/fake_panel.h"
#include "fixtures/fake_secret_backend.h"
#include "panel/panel_test_support.h"
#include "utils/device_id_manager.h"

#include <QTest>
#include <functional>
#include <memory>

namespace zindle::test {

// The panel side of a start-up under test: virtual time, a fake panel as the panel address, a secret store
// over a fake backend and a fixed device.
struct SignInTestBed
{
    std::unique_ptr<PanelTestEnvironment> env;
    std::unique_ptr<FakePanel> panel;
    std::shared_ptr<FakeSecretBackend> backend;
    std::shared_ptr<SecureStore> secure;

    void setUpSignIn()
    {
        using namespace std::chrono_literals;
        env = std::make_unique<PanelTestEnvironment>();
        panel = std::make_unique<FakePanel>();
        PanelSettings::replaceOverride(panel->baseUrl());
        backend = std::make_shared<FakeSecretBackend>();
        secure = std::make_shared<SecureStore>(backend);
        await(secure->load());
        PanelSettings::replaceSecureStore(secure);
        auto prefs = env->prefs;
        DeviceIdManager::setSources(
            DeviceIdManager::Sources{[] { return QStringLiteral("machine-1"); }, [prefs] { return prefs; },
                                     [] { return QStringLiteral("1"); }, QStringLiteral("linux")});
    }
    void tearDownSignIn()
    {
        DeviceIdManager::setSources(DeviceIdManager::platformSources());
        PanelSettings::replaceSecureStore(nullptr);
        panel.reset();
        env.reset();
    }

    // Waits until ended() holds, moving virtual time over the panel client's retry waits.
    void runUntil(const std::function<bool()>& ended)
    {
        using namespace std::chrono_literals;
        while (!ended()) {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return ended() || env->time->hasPending(1s) || env->time->hasPending(2s)
                        || env->time->hasPending(3s);
                },
                10000));
            for (auto wait : {1s, 2s, 3s})
                if (!ended() && env->time->hasPending(wait))
                    env->time->advance(wait);
        }
    }
};

} // namespace zindle::test
