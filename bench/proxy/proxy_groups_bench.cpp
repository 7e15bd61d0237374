// One core message of 10,000 outbounds, mapped to the screens' records, filtered by the hidden-tag patterns
// and sorted by name and by delay: what the proxy list does once per throttle window (100 ms). Prints the
// median of several runs.
#include "core/logger/logger.h"
#include "features/proxy/model/proxy_entity.h"
#include "features/proxy/overview/proxies_overview_notifier.h"
#include "singbox/model/singbox_outbound.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zindle;

namespace {

constexpr int outboundCount = 10'000;
constexpr int runs = 15;

// Mostly plain nodes with duplicate-name suffixes and delays; one in twenty carries provider information.
QString tagOf(int i)
{
    switch (i % 20) {
    case 0:
        return QStringLiteral("剩余流量：%1.5 GB").arg(i);
    case 1:
        return QStringLiteral("Expires 2025-%1-01").arg(i % 12 + 10);
    default:
        return QStringLiteral("香港 HK %1 § %2").arg(i / 3, 5, 10, QLatin1Char('0')).arg(i % 3 + 1);
    }
}

QList<SingboxOutboundGroup> makeMessage()
{
    QList<SingboxOutboundGroupItem> items;
    items.reserve(outboundCount);
    items.push_back({QStringLiteral("auto"), ProxyType::urltest, 0});
    for (int i = 1; i < outboundCount; ++i)
        items.push_back({tagOf(i), ProxyType::shadowsocks, (i * 7919) % 3 == 0 ? 0 : (i * 7919) % 900 + 20});
    return {
        SingboxOutboundGroup(QStringLiteral("select"), ProxyType::selector, QStringLiteral("auto"), items),
        SingboxOutboundGroup(QStringLiteral("auto"), ProxyType::urltest, items[1].tag, items.mid(1, 200))};
}

double medianMs(const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Logger::setPrinter(nullptr);
    const QList<SingboxOutboundGroup> message = makeMessage();
    const QByteArray json = QByteArray::fromStdString(nlohmann::ordered_json([&] {
                                                          nlohmann::ordered_json a
                                                              = nlohmann::ordered_json::array();
                                                          for (const auto& g : message)
                                                              a.push_back(g.toJson());
                                                          return a;
                                                      }())
                                                          .dump());
    qsizetype sink = 0;
    const double decode = medianMs([&] {
        sink += SingboxOutboundGroup::listFromJson(nlohmann::ordered_json::parse(json.cbegin(), json.cend()))
                    .size();
    });
    const double filter = medianMs([&] { sink += proxyGroupsFromMessage(message, true)[0].items.size(); });
    const auto visible = proxyGroupsFromMessage(message, true);
    const double byName = medianMs(
        [&] { sink += ProxiesOverviewNotifier::_sortOutbounds(visible, ProxiesSort::name)[0].items.size(); });
    const double byDelay = medianMs([&] {
        sink += ProxiesOverviewNotifier::_sortOutbounds(visible, ProxiesSort::delay)[0].items.size();
    });
    const double names = medianMs([&] {
        for (const auto& item : visible[0].items)
            sink += item.name().size();
    });
    std::printf("%d outbounds (%lld visible), message %lld bytes\n", outboundCount,
                static_cast<long long>(visible[0].items.size()), static_cast<long long>(json.size()));
    std::printf("decode message            %8.2f ms (the core service's part)\n", decode);
    std::printf("map and filter            %8.2f ms\n", filter);
    std::printf("sort by name              %8.2f ms\n", byName);
    std::printf("sort by delay             %8.2f ms\n", byDelay);
    std::printf("display names             %8.2f ms\n", names);
    std::printf("map, filter, sort (worst) %8.2f ms   goal: well under the 100 ms throttle window\n",
                filter + std::max(byName, byDelay));
    return sink > 0 ? 0 : 1;
}
