#pragma once

#include "core/async/async_value.h"
#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <QString>

namespace zindle {

// The user's WARP consent and the outcome of the last account generation.
struct WarpOptions
{
    // The preference that records the user's agreement to the WARP terms; never written false.
    static inline const QString consentKey = QStringLiteral("warp_consent_given");

    bool consentGiven = false;
    // Loading while a generation runs; the core's log when done; the core's reason when failed.
    AsyncValue<QString> configGeneration = AsyncValue<QString>::data(QString());

    bool operator==(const WarpOptions&) const = default;
};

// Registers the WARP accounts through the core. Least form: it generates both sets with fresh accounts and
// keeps the outcome in its state; it shows nothing.
class WarpOptionNotifier
    : public Notifier<WarpOptions>
    , public AppLogger
{
public:
    WarpOptions build(Ref& ref) override;
    // Each completes when its generation has finished and never fails; a call during one returns at once.
    QCoro::Task<> generateWarpConfig();
    QCoro::Task<> generateWarp2Config();

private:
    QCoro::Task<> generate(QString set);
};

// Lives for the rest of the process once first read.
extern const NotifierProvider<WarpOptionNotifier> warpOptionNotifierProvider;

} // namespace zindle
