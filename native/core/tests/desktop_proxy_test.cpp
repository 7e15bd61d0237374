// The pieces of the core's system-proxy mode that need no desktop: reading the tools' answers, the rule
// for "still points at us" and the bounded tool runs. Setting and clearing real desktop settings is tested
// by the app's tests in a private D-Bus session.
#include "desktop_proxy.h"

#include <gtest/gtest.h>

namespace zindle::core {
namespace {

using namespace std::chrono_literals;

ProxyEntry at(const char* host, int port)
{
    return ProxyEndpoint{host, port};
}

TEST(DesktopProxyTest, ReadsGsettingsStrings)
{
    EXPECT_EQ(parseGsettingsString("'manual'\n"), "manual");
    EXPECT_EQ(parseGsettingsString("''"), "");
    EXPECT_EQ(parseGsettingsString(R"("it's")"), "it's");
    EXPECT_EQ(parseGsettingsString(R"('a\'b')"), "a'b");
    EXPECT_EQ(parseGsettingsString("manual"), std::nullopt);
    EXPECT_EQ(parseGsettingsString("'manual"), std::nullopt);
    EXPECT_EQ(parseGsettingsString("'a'b'"), std::nullopt);
}

TEST(DesktopProxyTest, ReadsKdeAddresses)
{
    EXPECT_EQ(parseKdeProxyAddress("http://127.0.0.1 12334"), at("127.0.0.1", 12334));
    EXPECT_EQ(parseKdeProxyAddress("http://127.0.0.1:12334"), at("127.0.0.1", 12334));
    EXPECT_EQ(parseKdeProxyAddress("socks://[::1]:7890"), at("::1", 7890));
    EXPECT_EQ(parseKdeProxyAddress("socks://::1 7890"), at("::1", 7890));
    EXPECT_EQ(parseKdeProxyAddress("http://proxy.lan:3128/"), at("proxy.lan", 3128));
    EXPECT_EQ(parseKdeProxyAddress("http://127.0.0.1 port"), at("127.0.0.1", 0));
    EXPECT_EQ(parseKdeProxyAddress("  "), std::nullopt);
}

TEST(DesktopProxyTest, PointsOnlyAtTheGivenLoopbackPort)
{
    const ProxyEntry unset;
    EXPECT_TRUE(pointsOnlyAt({at("127.0.0.1", 9), unset, at("::1", 9)}, 9));
    EXPECT_FALSE(pointsOnlyAt({unset, unset, unset}, 9));
    EXPECT_FALSE(pointsOnlyAt({at("127.0.0.1", 9), at("10.0.0.1", 9)}, 9));
    EXPECT_FALSE(pointsOnlyAt({at("127.0.0.1", 9), at("localhost", 10)}, 9));
    EXPECT_FALSE(pointsOnlyAt({at("127.0.0.1", 9), ProxyEndpoint{}}, 9));
}

TEST(DesktopProxyTest, ToolRunsYieldOutputOnlyOnSuccess)
{
    EXPECT_EQ(runTool({"sh", "-c", "printf 'a b'"}), "a b");
    EXPECT_EQ(runTool({"sh", "-c", "echo x; exit 3"}), std::nullopt);
    EXPECT_EQ(runTool({"zindle-no-such-tool"}), std::nullopt);
    EXPECT_EQ(runTool({}), std::nullopt);
    // More than a pipe holds: read while the tool runs.
    EXPECT_EQ(runTool({"head", "-c", "300000", "/dev/zero"}).value_or("").size(), 300000u);
}

TEST(DesktopProxyTest, AToolThatHangsIsKilledAtTheLimit)
{
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runTool({"sh", "-c", "echo partial; exec sleep 30"}, 200ms), std::nullopt);
    EXPECT_EQ(runTool({"sh", "-c", "exec sleep 30 >/dev/null"}, 200ms), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

} // namespace
} // namespace zindle::core
