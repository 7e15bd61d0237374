/*
 * Holds the flag that a delay test raises and lowers around its run, and logs each call that sets
 * it.
 */
#include "features/proxy/overview/is_testing_notifier.h"

namespace zindle {

const NotifierProvider<IsTestingNotifier> isTestingNotifierProvider{"isTestingNotifierProvider"};

void IsTestingNotifier::setTesting(bool testing)
{
    setState(testing);
    logger().debug(QStringLiteral("setTesting: ")
                   + (testing ? QStringLiteral("true") : QStringLiteral("false")));
}

} // namespace zindle
