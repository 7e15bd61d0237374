// The pieces of the core's system-proxy mode that need no desktop: reading the tools' answers, the rule
// for "still points at us" and the bounded tool runs. Setting and clearing real desktop settings is tested
// by the app's tests in a private D-Bus session.
#include "desktop_proxy.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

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

// gsettings that reads 'none' whatever was set and exits with 0, as it does without a session bus; KDE's
// tools that fail. PATH holds only these, so nothing real is touched.
TEST(DesktopProxyTest, SettingsThatDoNotPersistAreReportedNotSet)
{
    char pattern[] = "/tmp/desktop-proxy-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    auto tool = [&](const char* name, const char* body) {
        std::ofstream(dir / name) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
    };
    tool("gsettings", "[ \"$1\" = get ] && echo \"'none'\"\nexit 0");
    for (const char* name : {"kreadconfig6", "kwriteconfig6"})
        tool(name, "exit 1");
    const std::string oldPath = std::getenv("PATH");
    ::setenv("PATH", dir.c_str(), 1);
    {
        BoxLog log;
        ASSERT_EQ(log.open((dir / "box.log").string()), "");
        DesktopProxy proxy(log);
        proxy.set(7000);
        proxy.clear();
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    std::stringstream text;
    text << std::ifstream(dir / "box.log").rdbuf();
    EXPECT_NE(text.str().find("system proxy: could not set the GNOME proxy"), std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("system proxy: could not set the KDE proxy"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("set to"), std::string::npos) << text.str();
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace zindle::core
