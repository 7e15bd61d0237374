#include "features/window/notifier/window_notifier.h"

#include "features/app/widget/root_view.h"

namespace zindle {

QCoro::Task<> WindowNotifier::open(bool focus)
{
    RootView::showWindow(focus);
    co_return;
}

const FutureProvider<std::shared_ptr<WindowNotifier>> windowNotifierProvider{
    "windowNotifierProvider", [](Ref) -> QCoro::Task<std::shared_ptr<WindowNotifier>> {
        co_return std::make_shared<WindowNotifier>();
    }};

} // namespace zindle
