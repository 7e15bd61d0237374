#include "desktop_proxy.h"

#include "text.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zindle::core {

namespace {

using Clock = std::chrono::steady_clock;

const char* const gnomeSchema = "org.gnome.system.proxy";
const char* const gnomeKinds[] = {"http", "https", "socks"};
const char* const kdeKeys[] = {"httpProxy", "httpsProxy", "socksProxy"};

bool isLoopbackHost(std::string_view host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

// Follows the shell's rule that an empty PATH entry is the current folder: "/usr/bin::/opt"
// searches /usr/bin, "." and /opt. The check for a regular file matters because folders can pass
// the X_OK test as well.
bool onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (true) {
        const size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        if (dir.empty())
            dir = ".";
        const std::string candidate = dir + "/" + name;
        struct stat info
        {
        };
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)
            && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos)
            return false;
        rest.remove_prefix(colon + 1);
    }
}

// The newest KDE config tool pair present, as (read, write).
std::optional<std::pair<std::string, std::string>> kdeTools()
{
    // Version 6 is tried first, so it wins where both are installed.
    for (const char* version : {"6", "5"})
        if (onPath(std::string("kwriteconfig") + version))
            return std::pair{std::string("kreadconfig") + version, std::string("kwriteconfig") + version};
    return std::nullopt;
}

// Reading uses these arguments as they are and writing appends the value, so the key must stay
// last.
std::vector<std::string> kdeArguments(const std::string& tool, const std::string& key)
{
    return {tool, "--file", "kioslaverc", "--group", "Proxy Settings", "--key", key};
}

// A failed tool and an empty output both give "", which callers treat as a value that does not
// match.
std::string lineOf(std::optional<std::string> output)
{
    return output ? std::string(trim(*output)) : std::string();
}

// Stands for a setting that could not be read. It is a present entry without a loopback host, so
// pointsOnlyAt says no and the setting is left alone; nullopt would mean unset and be skipped.
const ProxyEndpoint unreadable{};

std::optional<std::string> gnomeMode()
{
    const auto mode = runTool({"gsettings", "get", gnomeSchema, "mode"});
    return mode ? parseGsettingsString(*mode) : std::nullopt;
}

} // namespace

bool pointsOnlyAt(const std::vector<ProxyEntry>& entries, int port)
{
    bool ours = false;
    for (const ProxyEntry& entry : entries) {
        if (!entry)
            continue;
        if (!isLoopbackHost(entry->host) || entry->port != port)
            return false;
        ours = true;
    }
    return ours;
}

// gsettings prints strings in quotes, such as 'manual', and uses double quotes when the text holds
// an apostrophe. Unquoted output, such as a number, gives nullopt, which is distinct from the
// empty string ''.
std::optional<std::string> parseGsettingsString(std::string_view output)
{
    const std::string_view text = trim(output);
    if (text.size() < 2 || (text.front() != '\'' && text.front() != '"') || text.back() != text.front())
        return std::nullopt;
    const char quote = text.front();
    std::string value;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            // A backslash just before the last quote escapes it, so the text has no real end: 'a\'
            // is refused.
            if (++i + 1 >= text.size())
                return std::nullopt;
            c = text[i] == 'n' ? '\n' : text[i] == 't' ? '\t' : text[i];
        } else if (c == quote) {
            return std::nullopt;
        }
        value += c;
    }
    return value;
}

ProxyEntry parseKdeProxyAddress(std::string_view value)
{
    std::string_view text = trim(value);
    if (text.empty())
        return std::nullopt;
    if (const size_t scheme = text.find("://"); scheme != std::string_view::npos)
        text.remove_prefix(scheme + 3);
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    std::string_view host = text;
    std::string_view port;
    // The form with a space is the one setKde writes. It is tested first because its host may
    // contain colons, which the last branch would take for a port separator.
    if (const size_t space = text.rfind(' '); space != std::string_view::npos) {
        host = trim(text.substr(0, space));
        port = text.substr(space + 1);
    } else if (text.starts_with('[')) {
        const size_t close = text.find(']');
        if (close == std::string_view::npos)
            return unreadable;
        host = text.substr(1, close - 1);
        if (text.substr(close + 1).starts_with(':'))
            port = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // In the form with a space an IPv6 host still has its brackets, and isLoopbackHost expects ::1
    // without them.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return ProxyEndpoint{std::string(host), parsePort(port).value_or(0)};
}

// Blocks the caller until the tool has finished or the limit has passed. Only an exit status of 0
// yields the output, possibly empty; a failed spawn, a timeout, a signal or another status gives
// nullopt. No shell is involved, so arguments need no shell quoting.
std::optional<std::string> runTool(const std::vector<std::string>& argv, std::chrono::milliseconds limit)
{
    if (argv.empty())
        return std::nullopt;
    int out[2];
    // With O_CLOEXEC the tool inherits neither pipe end; only the copy that dup2 places on its
    // standard output stays open.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write end is closed right after this, since read would not report the end of
    // the output while it stayed open.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return std::nullopt;
    }

    const auto deadline = Clock::now() + limit;
    // Never below 0, because poll takes a negative timeout as waiting forever.
    auto remainingMs = [&] {
        return int(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };
    std::string output;
    bool timedOut = false;
    while (true) {
        pollfd readable{out[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, remainingMs());
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timedOut = true;
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buffer, size_t(n));
    }
    ::close(out[0]);

    int status = 0;
    // The end of the output is not yet the end of the tool. waitpid has no timeout, so the exit is
    // polled every 2 ms under the same deadline.
    while (!timedOut) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (remainingMs() == 0)
            timedOut = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // SIGKILL cannot be caught, so the blocking wait that follows comes to an end; it also reaps
    // the process, which would otherwise remain as a zombie.
    if (timedOut) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

void DesktopProxy::set(uint16_t port)
{
    // Stored before anything is written, so that clear can also take back a set that succeeded on
    // one desktop only.
    m_port = port;
    setGnome(port);
    setKde(port);
}

// Forgets the port before acting, so a second call, such as the one from Core's destructor after a
// stop, does nothing.
void DesktopProxy::clear()
{
    if (!m_port)
        return;
    const uint16_t port = *m_port;
    m_port.reset();
    clearGnome(port);
    clearKde(port);
}

void DesktopProxy::setGnome(uint16_t port)
{
    // Without the schema (no GNOME settings here) there is nothing to set.
    if (!onPath("gsettings") || !runTool({"gsettings", "get", gnomeSchema, "mode"}))
        return;
    const std::string portText = std::to_string(port);
    bool ok = true;
    for (const char* kind : gnomeKinds) {
        const std::string schema = std::string(gnomeSchema) + "." + kind;
        // The inner quotes belong to the value, which gsettings reads in its own text format. Once
        // a step has failed, the remaining ones are skipped.
        ok = ok && runTool({"gsettings", "set", schema, "host", "'127.0.0.1'"});
        ok = ok && runTool({"gsettings", "set", schema, "port", portText});
    }
    // The mode comes last, so GNOME starts using the proxy only when the hosts and ports are in
    // place.
    ok = ok && runTool({"gsettings", "set", gnomeSchema, "mode", "'manual'"});
    // gsettings exits with 0 also when dconf could not store the value (no session bus): read it back.
    ok = ok && gnomeMode() == "manual";
    if (ok)
        m_log.info("system proxy: GNOME set to [127.0.0.1:" + portText + "]");
    else
        m_log.warn("system proxy: could not set the GNOME proxy (gsettings failed)");
}

void DesktopProxy::setKde(uint16_t port)
{
    const auto tools = kdeTools();
    if (!tools)
        return;
    const std::string portText = std::to_string(port);
    const std::string& write = tools->second;
    auto written = [&](const char* key, const std::string& value) {
        auto argv = kdeArguments(write, key);
        argv.push_back(value);
        return runTool(argv).has_value();
    };
    // KDE keeps host and port in one value, separated by a space. ProxyType goes last, so a
    // failure on the way does not switch on half-written addresses.
    const bool ok = written("httpProxy", "http://127.0.0.1 " + portText)
        && written("httpsProxy", "http://127.0.0.1 " + portText)
        && written("socksProxy", "socks://127.0.0.1 " + portText) && written("ProxyType", "1");
    if (ok)
        m_log.info("system proxy: KDE set to [127.0.0.1:" + portText + "]");
    else
        m_log.warn("system proxy: could not set the KDE proxy (" + write + " failed)");
}

void DesktopProxy::clearGnome(uint16_t port)
{
    if (!onPath("gsettings"))
        return;
    // In another mode the stored addresses are not in use, so there is nothing to withdraw. An
    // unreadable mode ends here too.
    if (gnomeMode() != "manual")
        return;
    std::vector<ProxyEntry> entries;
    for (const char* kind : gnomeKinds) {
        const std::string schema = std::string(gnomeSchema) + "." + kind;
        const auto host = runTool({"gsettings", "get", schema, "host"});
        const auto hostText = host ? parseGsettingsString(*host) : std::nullopt;
        // A host that cannot be read blocks the clearing, an empty one is ignored, and one with an
        // unreadable port gets port 0 and so counts as foreign.
        if (!hostText) {
            entries.push_back(unreadable);
        } else if (hostText->empty()) {
            entries.push_back(std::nullopt);
        } else {
            const auto portValue = parsePort(lineOf(runTool({"gsettings", "get", schema, "port"})));
            entries.push_back(ProxyEndpoint{*hostText, portValue.value_or(0)});
        }
    }
    const std::string where = "[127.0.0.1:" + std::to_string(port) + "]";
    if (!pointsOnlyAt(entries, port))
        m_log.info("system proxy: GNOME no longer points at " + where + ", left as it is");
    else if (runTool({"gsettings", "set", gnomeSchema, "mode", "'none'"}) && gnomeMode() == "none")
        m_log.info("system proxy: GNOME cleared from " + where);
    else
        m_log.warn("system proxy: could not clear the GNOME proxy at " + where + " (gsettings failed)");
}

void DesktopProxy::clearKde(uint16_t port)
{
    const auto tools = kdeTools();
    if (!tools)
        return;
    // "1" is what setKde wrote. Another value, or a failed read, means the setting is no longer
    // known to be in force, so it is left alone.
    if (lineOf(runTool(kdeArguments(tools->first, "ProxyType"))) != "1")
        return;
    std::vector<ProxyEntry> entries;
    for (const char* key : kdeKeys) {
        const auto value = runTool(kdeArguments(tools->first, key));
        entries.push_back(value ? parseKdeProxyAddress(*value) : ProxyEntry(unreadable));
    }
    const std::string where = "[127.0.0.1:" + std::to_string(port) + "]";
    // Switching off changes ProxyType only and leaves the three addresses stored. The command runs
    // only if pointsOnlyAt agrees.
    auto off = kdeArguments(tools->second, "ProxyType");
    off.push_back("0");
    if (!pointsOnlyAt(entries, port))
        m_log.info("system proxy: KDE no longer points at " + where + ", left as it is");
    else if (runTool(off))
        m_log.info("system proxy: KDE cleared from " + where);
    else
        m_log.warn("system proxy: could not clear the KDE proxy at " + where + " (" + tools->second
                   + " failed)");
}

} // namespace zindle::core
