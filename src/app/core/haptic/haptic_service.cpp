/*
 * Funnels the three public impact calls into one check before the platform's feedback object is
 * reached. build() has to run first: it fills m_feedback and returns the switch that impact()
 * reads as state().
 */
#include "core/haptic/haptic_service.h"

namespace zindle {

bool HapticService::build(Ref& ref)
{
    m_feedback = ref.read(hapticFeedbackProvider);
    return ref.read(hapticFeedbackPreferenceProvider).value_or(true);
}

void HapticService::impact(HapticFeedback::Strength strength)
{
    if (state() && m_feedback)
        m_feedback->impact(strength);
}

QCoro::Task<> HapticService::lightImpact()
{
    impact(HapticFeedback::Strength::light);
    co_return;
}

QCoro::Task<> HapticService::mediumImpact()
{
    impact(HapticFeedback::Strength::medium);
    co_return;
}

QCoro::Task<> HapticService::heavyImpact()
{
    impact(HapticFeedback::Strength::heavy);
    co_return;
}

} // namespace zindle
