#pragma once

#include "core/logger/layer_loggers.h"
#include "core/preferences/preferences_store.h"
#include "core/providers/provider_container.h"
#include "features/config_option/model/warp_options.h"

#include <QCoroTask>
#include <memory>

namespace zindle {

// The WARP consent and the generation of the two WARP accounts through the core. Built once; the consent
// changes only through agree() and the generation state only through the two generations.
class WarpOptionNotifier
    : public Notifier<WarpOptions>
    , public AppLogger
{
public:
    static inline const QString consentKey = QStringLiteral("warp_consent_given");

    WarpOptions build(Ref& ref) override;

    // Stores the consent, then generates the first set.
    QCoro::Task<> agree();
    // Each generates the account of one set and stores it. Never fails: the outcome is the state's
    // configGeneration. Neither starts while either runs. A failure also shows an error toast.
    QCoro::Task<> generateWarpConfig();
    QCoro::Task<> generateWarp2Config();

private:
    enum class Set { warp, warp2 };
    QCoro::Task<> generate(Set set);
    void setGeneration(WarpOptions::Generation generation);

    std::shared_ptr<PreferencesStore> m_prefs;
};

extern const NotifierProvider<WarpOptionNotifier> warpOptionNotifierProvider;

} // namespace zindle
