#pragma once

#include "test_host.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace zindle::test {

inline bool hasStatus(const Json& event, const std::string& status)
{
    return event.is_object() && event.value("status", "") == status;
}

inline const Json* groupNamed(const Json& groups, const std::string& tag)
{
    for (const auto& g : groups)
        if (g["tag"] == tag)
            return &g;
    return nullptr;
}

// The delay a groups message gives a member; -1 when it is not listed.
inline int64_t delayOf(const Json& group, const std::string& tag)
{
    for (const auto& item : group["items"])
        if (item["tag"] == tag)
            return item["url-test-delay"].get<int64_t>();
    return -1;
}

// The options document the app would send, with the log at debug level.
inline std::string coreOptions(uint16_t mixedPort, const std::string& testUrl = "http://127.0.0.1:1/")
{
    Json o = Json::object();
    o["region"] = "other";
    o["log-level"] = "debug";
    o["mixed-port"] = mixedPort;
    o["connection-test-url"] = testUrl;
    o["allow-connection-from-lan"] = false;
    return o.dump();
}

// A core set up in a fresh folder for each test, stopped after it.
class CoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        statusPort = host().newPort();
        ASSERT_EQ(core::setup(dir.file("base"), dir.file("work"), dir.file("tmp"), statusPort), "");
    }
    void TearDown() override { core::stop(); }

    static TestHost& host() { return TestHost::instance(); }

    std::string options(uint16_t port, const std::string& testUrl = "http://127.0.0.1:1/") const
    {
        return coreOptions(port, testUrl);
    }

    std::string boxLog() const { return readText(dir.file("work") + "/box.log"); }

    TempDir dir;
    int64_t statusPort = 0;
};

} // namespace zindle::test
