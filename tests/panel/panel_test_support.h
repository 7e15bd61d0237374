#pragma once

#include "core/http_client/remote_config_settings.h"
#include "core/http_client/run_through_retries.h"
#include "core/http_client/test_run.h"
#include "core/http_client/virtual_time_recorder.h"
#include "core/preferences/preferences_store.h"
#include "features/panel/data/domain_service.h"
#include "features/panel/data/guest_config_service.h"
#include "features/panel/data/http_service.h"
#include "features/panel/data/panel_settings.h"
#include "features/panel/model/panel_exception.h"
#include "features/panel/service/monitor_pay_status.h"
#include "fixtures/await.h"
#include "fixtures/fake_panel.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace zindle::test {

// Where the panel hands out the signed-in user's subscription.
inline const QString subscribePath = QStringLiteral("/api/v1/user/getSubscribe");

// A subscription the core takes: a selector over one SOCKS node (named node) and "direct".
inline QByteArray selectorSubscription(const char* node = "node")
{
    return QStringLiteral(R"({"outbounds":[{"type":"selector","tag":"select","outbounds":["%1","direct"]},)"
                          R"({"type":"socks","tag":"%1","server":"127.0.0.1","server_port":1080},)"
                          R"({"type":"direct","tag":"direct"}]})")
        .arg(QLatin1String(node))
        .toUtf8();
}

// What every panel test starts from: virtual time (wall clock included), a fresh preferences store with
// "mixed-port" at a closed port, no override, no mirrors, and the panel client's process-wide state reset.
struct PanelTestEnvironment
{
    QTemporaryDir dir;
    std::unique_ptr<VirtualTimeRecorder> time = std::make_unique<VirtualTimeRecorder>();
    std::shared_ptr<PreferencesStore> prefs;

    PanelTestEnvironment()
    {
        prefs = PreferencesStore::open(dir.filePath(QStringLiteral("preferences.json")));
        await(prefs->setInt(QStringLiteral("mixed-port"), closedPort()));
        PanelSettings::replacePreferences(prefs);
        PanelSettings::replaceOverride(QString());
        RemoteConfigSettings::replace(
            RemoteConfigSettings{{}, QStringLiteral("qwerty"), QStringLiteral("3141592653589793")});
        HttpService::reset();
        DomainService::resetMemoryCache();
        GuestConfigService::resetMemoryCache();
        MonitorPayStatus::resetRegistry();
    }
    ~PanelTestEnvironment()
    {
        // Writes still in flight must land before the folder goes.
        await(prefs->flush());
        PanelSettings::replacePreferences(nullptr);
        PanelSettings::replaceOverride(std::nullopt);
        RemoteConfigSettings::replace(std::nullopt);
        HttpService::reset();
        DomainService::resetMemoryCache();
        GuestConfigService::resetMemoryCache();
        MonitorPayStatus::resetRegistry();
    }

    void useMirrors(const QStringList& urls)
    {
        RemoteConfigSettings::replace(
            RemoteConfigSettings{urls, QStringLiteral("qwerty"), QStringLiteral("3141592653589793")});
    }

    // Runs task to its end, moving virtual time over the foundation client's retry waits.
    template <typename T> T finish(QCoro::Task<T> task)
    {
        TestRun<T> run(std::move(task));
        if (!finishThroughRetries(run, *time, 10000))
            throw std::runtime_error("the task did not finish");
        if (auto e = run.template errorAs<PanelException>())
            throw *e;
        if (run.failed())
            throw std::runtime_error("the task failed with another error");
        return run.value();
    }
};

// A task's PanelException, or nothing when it succeeded.
template <typename T>
std::optional<PanelException> panelErrorOf(PanelTestEnvironment& env, QCoro::Task<T> task)
{
    try {
        env.finish(std::move(task));
    } catch (const PanelException& e) {
        return e;
    }
    return std::nullopt;
}

// A base URL where nothing listens.
inline QString deadBaseUrl()
{
    return QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
}

} // namespace zindle::test
