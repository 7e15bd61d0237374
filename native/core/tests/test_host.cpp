/*
 * Stands in for the app towards the core: it receives posted messages, hands them to waiting
 * tests, and wraps the C functions for std::string. The core calls the static post(), which finds
 * the one TestHost through instance() and files the text under its port. Tests take a port from
 * newPort(), pass it to the core and then block in waitFor() until a message fits. The message
 * lists, cursors and closed flags are shared between the posting and waiting threads under
 * m_mutex.
 */
#include "test_host.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zindle::test {

TestHost& TestHost::instance()
{
    static TestHost host;
    return host;
}

TestHost::TestHost()
{
    m_api.version = ZINDLE_MESSAGING_VERSION;
    m_api.post = &TestHost::post;
}

int32_t TestHost::post(int64_t port, const char* text)
{
    TestHost& self = instance();
    {
        std::lock_guard lock(self.m_mutex);
        // A port never seen before is created as open by the lookup, so messages are kept even for
        // numbers that newPort() did not give out. The result is 0 for a closed port and 1 for a
        // stored message.
        if (self.m_closed[port])
            return 0;
        self.m_messages[port].emplace_back(text);
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once. All are
    // woken because waiters on different ports share this condition.
    self.m_changed.notify_all();
    return 1;
}

int64_t TestHost::newPort()
{
    std::lock_guard lock(m_mutex);
    return ++m_nextPort;
}

void TestHost::closePort(int64_t port)
{
    std::lock_guard lock(m_mutex);
    // Only later posts are refused; messages already stored can still be read.
    m_closed[port] = true;
}

std::optional<std::string> TestHost::waitFor(int64_t port,
                                             const std::function<bool(const std::string&)>& matches,
                                             std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The cursor outlives the call, so messages passed over are not offered again. If "a", "b"
        // and "c" are stored and the test waits for "b", the next wait starts at "c". The
        // references stay valid while the lock is released, since a map does not move its
        // elements.
        auto& list = m_messages[port];
        auto& cursor = m_cursor[port];
        while (cursor < list.size()) {
            const std::string message = list[cursor++];
            // matches runs with m_mutex held, so it must not call back into TestHost, which would
            // deadlock.
            if (matches(message))
                return message;
        }
        // A message can arrive just as the time runs out. The size is therefore compared with the
        // cursor, and an unread message gets one more round before giving up.
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout
            && m_messages[port].size() == cursor)
            return std::nullopt;
    }
}

std::optional<Json> TestHost::waitForJson(int64_t port, const std::function<bool(const Json&)>& matches,
                                          std::chrono::milliseconds timeout)
{
    std::optional<Json> found;
    waitFor(
        port,
        [&](const std::string& text) {
            // Parsing without exceptions yields a discarded value for text that is not JSON; such
            // a message is consumed and skipped.
            const Json json = Json::parse(text, nullptr, false);
            if (json.is_discarded() || !matches(json))
                return false;
            found = json;
            return true;
        },
        timeout);
    return found;
}

std::vector<std::string> TestHost::all(int64_t port)
{
    std::lock_guard lock(m_mutex);
    // A copy of everything stored for the port, including what waitFor() has consumed; the cursor
    // does not move.
    return m_messages[port];
}

TempDir::TempDir()
{
    // mkdtemp replaces the six X in place, so it needs a writable string, which afterwards holds
    // the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "zindle-core-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The overload with an error code reports failure without throwing, which matters in a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readText(const std::string& path)
{
    // A file that cannot be opened reads as "", just like an empty one.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

namespace core {

namespace {
std::string text(char* reply)
{
    // Building a std::string from a null pointer is undefined, so a missing reply becomes an
    // exception that fails the test.
    if (!reply)
        throw std::runtime_error("null reply");
    return reply;
}
} // namespace

std::string setup(const std::string& base, const std::string& working, const std::string& temp, int64_t port)
{
    // The C functions take char*, so they get local copies and the caller's strings cannot be
    // altered. The messaging table is handed over before setup, which already receives a port to
    // post to.
    std::string b = base, w = working, t = temp;
    ::setupOnce(const_cast<ZindleMessagingApi*>(TestHost::instance().api()));
    return text(::setup(b.data(), w.data(), t.data(), port, 0));
}

std::string parse(const std::string& configPath, const std::string& tempPath)
{
    std::string c = configPath, t = tempPath;
    return text(::parse(c.data(), t.data(), 0));
}

std::string changeOptions(const std::string& json)
{
    std::string j = json;
    return text(::changeQuorvixOptions(j.data()));
}

std::string generateConfig(const std::string& path)
{
    std::string p = path;
    return text(::generateConfig(p.data()));
}

std::string start(const std::string& path)
{
    std::string p = path;
    return text(::start(p.data(), 0));
}

std::string stop()
{
    return text(::stop());
}

std::string restart(const std::string& path)
{
    std::string p = path;
    return text(::restart(p.data(), 0));
}

std::string startCommandClient(int command, int64_t port)
{
    return text(::startCommandClient(command, port));
}

std::string stopCommandClient(int command)
{
    return text(::stopCommandClient(command));
}

std::string selectOutbound(const std::string& group, const std::string& outbound)
{
    std::string g = group, o = outbound;
    return text(::selectOutbound(g.data(), o.data()));
}

std::string urlTest(const std::string& group)
{
    std::string g = group;
    return text(::urlTest(g.data()));
}

std::string generateWarpConfig(const std::string& key, const std::string& id, const std::string& token)
{
    std::string k = key, i = id, t = token;
    return text(::generateWarpConfig(k.data(), i.data(), t.data()));
}

} // namespace core

} // namespace zindle::test
