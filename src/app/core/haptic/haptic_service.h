#pragma once

#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <memory>
#include <optional>

namespace zindle {

// The platform's haptic feedback. Desktops have none: the default does nothing.
class HapticFeedback
{
public:
    enum class Strength { light, medium, heavy };
    virtual ~HapticFeedback() = default;
    virtual void impact(Strength strength) = 0;
};

class NoHapticFeedback final : public HapticFeedback
{
public:
    void impact(Strength) override { }
};

inline const Provider<std::shared_ptr<HapticFeedback>> hapticFeedbackProvider{
    "hapticFeedbackProvider",
    [](Ref&) -> std::shared_ptr<HapticFeedback> { return std::make_shared<NoHapticFeedback>(); }};

// The stored "haptic_feedback" switch; absent until the key is written (nothing in the app writes it).
inline const Provider<std::optional<bool>> hapticFeedbackPreferenceProvider{
    "hapticFeedbackPreferenceProvider", [](Ref&) -> std::optional<bool> { return std::nullopt; }};

// Haptic feedback on or off, read once from its preference (on when the key is absent). Impacts reach
// the platform only while it is on.
class HapticService : public Notifier<bool>
{
public:
    bool build(Ref& ref) override;

    QCoro::Task<> lightImpact();
    QCoro::Task<> mediumImpact();
    QCoro::Task<> heavyImpact();

private:
    void impact(HapticFeedback::Strength strength);
    std::shared_ptr<HapticFeedback> m_feedback;
};

inline const NotifierProvider<HapticService> hapticServiceProvider{"hapticServiceProvider"};

} // namespace zindle
