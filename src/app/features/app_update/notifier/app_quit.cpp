#include "features/app_update/notifier/app_quit.h"

#include <QCoreApplication>

namespace zindle {

const Provider<std::function<void()>> appQuitProvider{
    "appQuitProvider", [](Ref&) -> std::function<void()> { return [] { QCoreApplication::quit(); }; }};

} // namespace zindle
