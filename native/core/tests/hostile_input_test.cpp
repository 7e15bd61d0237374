// Subscriptions built to exhaust the stack, the memory or the processor. Each runs in a child process with
// its own limits on memory and processor time, so that a regression fails the case instead of the run.
#include "test_host.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zindle::test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve terabytes of address space up front; only the processor time is limited there.
constexpr bool limitAddressSpace = false;
#else
constexpr bool limitAddressSpace = true;
#endif
constexpr rlim_t memoryLimit = rlim_t(768) << 20;
constexpr rlim_t cpuSeconds = 15;

struct Outcome
{
    bool finished = false; // false when the child died, by a signal or out of memory
    std::string reply;
    std::string profile; // the written configuration, or "previous" when it was left alone
    std::string death;
};

// Runs parse over text in a child limited in memory and processor time.
Outcome parseBounded(const std::string& text)
{
    TempDir dir;
    writeText(dir.file("profile.json"), "previous");
    writeText(dir.file("input.txt"), text);
    int pipeFds[2];
    Outcome outcome;
    if (::pipe(pipeFds) != 0) {
        outcome.death = "no pipe";
        return outcome;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (limitAddressSpace) {
            const rlimit memory{memoryLimit, memoryLimit};
            ::setrlimit(RLIMIT_AS, &memory);
        }
        const rlimit cpu{cpuSeconds, cpuSeconds};
        ::setrlimit(RLIMIT_CPU, &cpu);
        const std::string reply = core::parse(dir.file("profile.json"), dir.file("input.txt"));
        for (size_t done = 0; done < reply.size();) {
            const ssize_t n = ::write(pipeFds[1], reply.data() + done, reply.size() - done);
            if (n <= 0)
                ::_exit(3);
            done += size_t(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        outcome.reply.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFSIGNALED(status))
        outcome.death = "killed by signal " + std::to_string(WTERMSIG(status));
    else if (!outcome.finished)
        outcome.death = "exited with " + std::to_string(WEXITSTATUS(status));
    outcome.profile = readText(dir.file("profile.json"));
    return outcome;
}

std::string repeated(const std::string& part, size_t times)
{
    std::string out;
    out.reserve(part.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += part;
    return out;
}

const std::string direct = R"({"type":"direct","tag":"d"})";

// A JSON configuration whose member "x" holds arrays nested levels deep.
std::string nestedConfig(size_t levels)
{
    return R"({"outbounds":[)" + direct + R"(],"x":)" + repeated("[", levels) + repeated("]", levels) + "}";
}

// count selectors, each naming the next; the last names the first when cyclic, else "d".
std::string groupChain(size_t count, bool cyclic)
{
    std::string text = R"({"outbounds":[)" + direct;
    for (size_t i = 0; i < count; ++i) {
        const std::string next = i + 1 < count ? "g" + std::to_string(i + 1) : (cyclic ? "g0" : "d");
        text += R"(,{"type":"selector","tag":"g)" + std::to_string(i) + R"(","outbounds":[")" + next + "\"]}";
    }
    return text + "]}";
}

// proxies proxies, and groups groups that all name the whole proxy list through one alias.
std::string aliasedMembers(size_t proxies, size_t groups)
{
    std::string text = "proxies:\n";
    std::string names;
    for (size_t i = 0; i < proxies; ++i) {
        text += "- {name: p" + std::to_string(i) + ", type: socks5, server: s, port: 1}\n";
        names += (i ? "," : "") + std::string("p") + std::to_string(i);
    }
    text += "proxy-groups:\n- {name: g0, type: select, proxies: &m [" + names + "]}\n";
    for (size_t i = 1; i < groups; ++i)
        text += "- {name: g" + std::to_string(i) + ", type: select, proxies: *m}\n";
    return text;
}

// One long text named as the password of many proxies through an alias.
std::string aliasedText(size_t textBytes, size_t proxies)
{
    std::string text = "proxies:\n- {name: p0, type: socks5, server: s, port: 1, password: &t "
        + std::string(textBytes, 'x') + "}\n";
    for (size_t i = 1; i < proxies; ++i)
        text += "- {name: p" + std::to_string(i) + ", type: socks5, server: s, port: 1, password: *t}\n";
    return text;
}

struct HostileCase
{
    const char* name;
    std::string text;
    std::vector<std::string> mentions; // parts of the refusal; empty when the text is accepted
};

std::vector<HostileCase> hostileCases()
{
    return {
        {"nesting_100000_levels", nestedConfig(100'000), {"x[0][0][0]", "nested deeper than 512 levels"}},
        {"nesting_20000_levels", nestedConfig(20'000), {"x[0]", "nested deeper than 512 levels"}},
        {"nesting_one_over_the_bound", nestedConfig(512), {"nested deeper than 512 levels"}},
        {"nesting_at_the_bound", nestedConfig(511), {}},
        {"group_chain_30000", groupChain(30'000, false), {}},
        {"group_chain_30000_cyclic", groupChain(30'000, true), {"contains itself"}},
        {"yaml_aliased_member_list", aliasedMembers(5'000, 2'000), {"proxy-groups[", "members in all"}},
        {"yaml_aliased_members_within_bounds", aliasedMembers(1'000, 150), {}},
        {"yaml_aliased_long_text", aliasedText(100'000, 1'000), {"proxies[", "expands to more than"}},
        {"number_out_of_range", "[1e400]", {"invalid JSON", "number overflow"}},
        {"number_out_of_range_in_member",
         R"({"outbounds":[{"type":"direct","tag":"d","weight":-1e999}]})",
         {"invalid JSON", "number overflow"}},
        {"tls_enabled_not_boolean",
         R"({"outbounds":[{"type":"http","tag":"h","server":"s","server_port":1,"tls":{"enabled":"yes"}}]})",
         {"outbounds[0].tls.enabled"}},
        {"million_byte_order_marks",
         repeated("\xEF\xBB\xBF", 1'000'000) + "{\"outbounds\":[" + direct + "]}",
         {}},
        {"byte_order_marks_between_blanks",
         "\xEF\xBB\xBF \n\xEF\xBB\xBF\t{\"outbounds\":[" + direct + "]}",
         {}},
    };
}

void PrintTo(const HostileCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParseHostile : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P(ParseHostile, AnswersWithinBoundedMemoryAndTime)
{
    const auto& c = GetParam();
    const Outcome outcome = parseBounded(c.text);
    ASSERT_TRUE(outcome.finished) << outcome.death;
    EXPECT_EQ(outcome.reply.find("internal error"), std::string::npos) << outcome.reply;
    if (c.mentions.empty()) {
        ASSERT_EQ(outcome.reply, "");
        EXPECT_TRUE(Json::accept(outcome.profile));
        return;
    }
    for (const auto& part : c.mentions)
        EXPECT_NE(outcome.reply.find(part), std::string::npos)
            << "reply: " << outcome.reply.substr(0, 500) << "\nmissing: " << part;
    EXPECT_EQ(outcome.profile, "previous");
}

INSTANTIATE_TEST_SUITE_P(Inputs, ParseHostile, ::testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParseHostile, ManyLinksOfOneNameGetTheirNumbersInOrder)
{
    constexpr int count = 20'000;
    std::string links;
    for (int i = 0; i < count; ++i)
        links += "socks://127.0.0.1:" + std::to_string(1000 + i % 60000) + "#x\n";
    // A name that a later number would take is skipped, not repeated.
    links += "socks://127.0.0.1:9#x 3\n";
    const Outcome outcome = parseBounded(links);
    ASSERT_TRUE(outcome.finished) << outcome.death;
    ASSERT_EQ(outcome.reply, "");
    const Json config = Json::parse(outcome.profile);
    const auto& outbounds = config["outbounds"];
    ASSERT_EQ(outbounds.size(), size_t(count) + 2);
    EXPECT_EQ(outbounds[1]["tag"], "x");
    EXPECT_EQ(outbounds[2]["tag"], "x 2");
    EXPECT_EQ(outbounds[3]["tag"], "x 3");
    EXPECT_EQ(outbounds[count]["tag"], "x " + std::to_string(count));
    EXPECT_EQ(outbounds[count + 1]["tag"], "x 3 2");
}

} // namespace
} // namespace zindle::test
