/*
 * Runs a protocol engine as a child process and turns its start, output and end into results and
 * log lines. Engine::start() makes the channels for the child's input and output and hands them to
 * a watcher thread, which spawns the child, feeds it the configuration, logs its output until that
 * ends, and reaps it. Meanwhile start() tries the loopback ports until all have accepted, the
 * child ends or the time is up. The two threads and later callers share their state under m_mutex,
 * and m_changed announces the spawn and the exit. The free functions find programs, make tokens
 * and pick ports for such a run.
 */
#include "engine.h"

#include "text.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zindle::core {

using namespace std::chrono_literals;

namespace {

constexpr size_t keptLines = 8;
// Bounds both the text readOutput() keeps while it waits for a line break and the length of one
// logged line.
constexpr size_t maxLineBytes = 4096;

// Descriptors 0 to 2 become the child's standard streams; one of ours there would be lost to the dup.
int aboveStandardStreams(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    // F_DUPFD_CLOEXEC takes the lowest free number from 3 up and keeps close-on-exec, which a
    // plain dup would drop.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// Sets the caller's variable to -1, so a second call does nothing instead of closing a number that
// may belong to another file by then.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// si_status has two meanings: the exit code after a normal exit, the signal number otherwise. That
// is why si_code is looked at first.
std::string exitText(const siginfo_t& info)
{
    if (info.si_code == CLD_EXITED)
        return "exit status " + std::to_string(info.si_status);
    // Gives the name without its "SIG", or null for a number it does not know; the text then has
    // the number alone.
    const char* name = ::sigabbrev_np(info.si_status);
    return "killed by signal " + std::to_string(info.si_status)
        + (name ? " (SIG" + std::string(name) + ")" : "");
}

// The test is a real TCP connection, closed again with nothing sent, so the engine sees one empty
// connection on each port that accepts.
bool acceptsOnLoopback(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

// "2024/01/02 03:04:05 " at the start of an engine line: box.log stamps its lines itself.
std::string_view withoutTimestamp(std::string_view line)
{
    // A 'd' matches one digit, anything else matches itself. The closing space belongs to the
    // pattern, so "2024/01/02 03:04:05 [Warning] x" becomes "[Warning] x" and levelOf() finds its
    // tag at the front.
    constexpr std::string_view pattern = "dddd/dd/dd dd:dd:dd ";
    if (line.size() < pattern.size())
        return line;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (pattern[i] == 'd' ? !digit : line[i] != pattern[i])
            return line;
    }
    return line.substr(pattern.size());
}

// Looks at the start of the line only, so the timestamp must be gone before. Lines without a known
// tag count as info.
LogLevel levelOf(std::string_view line)
{
    if (line.starts_with("[Error]"))
        return LogLevel::error;
    if (line.starts_with("[Warning]"))
        return LogLevel::warn;
    if (line.starts_with("[Debug]"))
        return LogLevel::debug;
    return LogLevel::info;
}

} // namespace

std::optional<std::string> findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    const std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t pos = 0;
    while (pos <= dirs.size()) {
        // The last entry has no colon after it, so npos is cut to the size. With "/a:/b" the
        // entries end at 2 and 5; pos then becomes 6, past the size of 5, and the loop ends.
        const size_t colon = std::min(dirs.find(':', pos), dirs.size());
        const std::string_view dir = dirs.substr(pos, colon - pos);
        pos = colon + 1;
        // An empty entry would mean the current folder: never a place to take a program from.
        if (dir.empty())
            continue;
        const std::string candidate = std::string(dir) + "/" + name;
        struct stat info
        {
        };
        // The file type is checked too, because a folder can also pass the X_OK test. stat()
        // follows links, so a link to a program counts.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)
            && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::string randomToken()
{
    std::array<unsigned char, 16> bytes{};
    size_t got = 0;
    while (got < bytes.size()) {
        // getrandom() may be interrupted or give fewer bytes than asked; the loop goes on behind
        // what it already has. A real failure throws, so no token is made from unfilled bytes.
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(std::string("no random bytes: ") + std::strerror(errno));
        got += size_t(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char b : bytes) {
        // High half first: the byte 175 (0xaf) gives "af".
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

std::expected<std::vector<uint16_t>, std::string> reserveLoopbackPorts(size_t count, uint16_t avoid)
{
    // All held at once so that they differ; released just before the engine takes them.
    std::vector<int> held;
    std::vector<uint16_t> ports;
    std::string error;
    // The extra tries make up for a port that is turned down because it equals avoid. A count of 0
    // skips the loop and gives an empty list.
    for (size_t tries = 0; ports.size() < count && error.empty() && tries < count + 16; ++tries) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port stays 0, which lets the system choose a free one; getsockname() then tells
        // which.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            error = std::string("no free port on 127.0.0.1 for the protocol engine: ") + std::strerror(errno);
        } else if (ntohs(address.sin_port) != avoid) {
            // A port equal to avoid is not listed, but its socket is still held below, so the
            // system cannot offer it again in this call.
            ports.push_back(ntohs(address.sin_port));
        }
        if (fd >= 0)
            held.push_back(fd);
    }
    for (const int fd : held)
        ::close(fd);
    if (error.empty() && ports.size() < count)
        error = "no free port on 127.0.0.1 for the protocol engine";
    if (!error.empty())
        return std::unexpected(error);
    return ports;
}

// m_name is read from m_settings, not from the moved parameter. This works because m_settings is
// declared first in the class and so is initialised first.
Engine::Engine(Settings settings, BoxLog& log)
    : m_settings(std::move(settings))
    , m_log(log)
    , m_name(std::filesystem::path(m_settings.program).filename().string())
{ }

// Destroying a std::thread that is still joinable would end the whole app, so the watcher has to
// be joined before the members go.
Engine::~Engine()
{
    stop();
}

std::expected<std::shared_ptr<Engine>, std::string> Engine::start(Settings settings, BoxLog& log)
{
    std::shared_ptr<Engine> engine(new Engine(std::move(settings), log));
    // The input is a socket, not a pipe: a write to an engine that is already gone then fails with
    // EPIPE instead of raising SIGPIPE in the app.
    std::array<int, 2> input{-1, -1};
    std::array<int, 2> output{-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input.data()) != 0
        || ::pipe2(output.data(), O_CLOEXEC) != 0) {
        // Taken before the descriptors are closed, since close() may change errno.
        const std::string reason = std::strerror(errno);
        for (int* fd : {&input[0], &input[1], &output[0], &output[1]})
            closeFd(*fd);
        return std::unexpected("cannot start the protocol engine: " + reason);
    }
    for (int* fd : {&input[0], &input[1], &output[0], &output[1]})
        *fd = aboveStandardStreams(*fd);
    // The watcher gets a plain pointer, as a shared one would keep the engine alive from its own
    // thread. The pointer stays valid because stop() joins the thread before the object goes.
    engine->m_thread = std::thread([raw = engine.get(), input, output] { raw->watch(input, output); });

    const std::string& name = engine->m_name;
    std::unique_lock lock(engine->m_mutex);
    // The predicate also covers a spawn that was finished before this wait began.
    engine->m_changed.wait(lock, [&] { return engine->m_spawned; });
    if (engine->m_pid <= 0) {
        const std::string error = engine->m_spawnError;
        // stop() locks m_mutex itself, so it must be released first, here and on the other error
        // paths.
        lock.unlock();
        engine->stop();
        return std::unexpected("cannot start the protocol engine " + inQuotes(name) + ": " + error);
    }
    // The clock starts once the spawn is known. The watcher's wait for setpriv and the feeding of
    // the configuration count against startBound.
    const auto deadline = std::chrono::steady_clock::now() + engine->m_settings.startBound;
    std::vector<uint16_t> waiting = engine->m_settings.ports;
    for (;;) {
        // Looked at before the ports on each pass, so an engine that ends early is reported at
        // once with its exit text, not at the deadline as a port that never accepted.
        if (engine->m_exited) {
            const std::string error = "the protocol engine " + inQuotes(name) + " ended before it was up ("
                + engine->m_exitText + ")" + engine->lastLinesLocked();
            lock.unlock();
            engine->stop();
            return std::unexpected(error);
        }
        lock.unlock();
        // Connects without the lock, so the watcher can go on logging and record an exit. A port
        // that accepted once is dropped from the list and not tried again; an empty list counts as
        // up straight away.
        std::erase_if(waiting, acceptsOnLoopback);
        lock.lock();
        if (waiting.empty())
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            const std::string error = "the protocol engine " + inQuotes(name) + " did not accept on port ["
                + std::to_string(waiting.front()) + "] within "
                + std::to_string(engine->m_settings.startBound.count()) + " ms" + engine->lastLinesLocked();
            lock.unlock();
            engine->stop();
            return std::unexpected(error);
        }
        // An exit wakes this early through m_changed; otherwise the ports are tried again after 20
        // ms. A wake without cause costs only one more round.
        engine->m_changed.wait_for(lock, 20ms);
    }
    const pid_t pid = engine->m_pid;
    lock.unlock();
    engine->m_log.info("protocol engine [" + engine->m_settings.program + "] up, process ["
                       + std::to_string(pid) + "], inbounds ["
                       + std::to_string(engine->m_settings.ports.size()) + "]");
    return engine;
}

void Engine::watch(std::array<int, 2> input, std::array<int, 2> output)
{
    const bool spawned = spawn(input[1], output[1]);
    // The child has its own copies of these two ends. If the output end stayed open here,
    // readOutput() would never see the end of the output.
    closeFd(input[1]);
    closeFd(output[1]);
    if (!spawned) {
        closeFd(input[0]);
        closeFd(output[0]);
        return;
    }
    feedConfiguration(input[0]);
    // Closing our end is how the engine learns that the configuration is complete.
    closeFd(input[0]);
    readOutput(output[0]);
    closeFd(output[0]);

    // Wait without reaping first: until the flag below is set, stop() may still signal the process id,
    // which must not be free for another process by then.
    siginfo_t info{};
    int rc = 0;
    do
        rc = ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOWAIT);
    while (rc != 0 && errno == EINTR);
    bool stopping = false;
    std::string text;
    {
        std::lock_guard lock(m_mutex);
        // Recorded while the ended child is still unreaped. The text is copied too, so that the
        // log is written without the lock.
        m_exitText = rc == 0 ? exitText(info) : "its exit was not seen: " + std::string(std::strerror(errno));
        m_exited = true;
        stopping = m_stopping;
        text = m_exitText;
    }
    if (rc == 0) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    }
    m_changed.notify_all();
    // m_stopping tells an end that stop() asked for from one that came by itself; only the latter
    // is an error.
    if (stopping)
        m_log.info("protocol engine [" + m_name + "] stopped (" + text + ")");
    else
        m_log.error("protocol engine [" + m_name + "] ended during the run (" + text
                    + "); its nodes refuse their connections");
}

bool Engine::spawn(int inputFd, int outputFd)
{
    // The engine dies with the thread that started it (this one, which outlives it) through the
    // parent-death signal, which setpriv sets before it executes the engine.
    const std::optional<std::string> setpriv = findProgram("setpriv");
    std::vector<std::string> args;
    if (setpriv)
        args = {*setpriv, "--pdeathsig", "KILL", "--"};
    else
        m_log.warn("setpriv is not on PATH: the protocol engine outlives this process if it is killed");
    // With setpriv the command is "setpriv --pdeathsig KILL -- program -config stdin:", without it
    // just the part from the program on.
    args.insert(args.end(), {m_settings.program, "-config", "stdin:"});
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change from here until the
    // spawn.
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
    ::posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    ::posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // A clean signal state, and a process group of its own: the terminal's Ctrl+C is the app's to act on.
    sigset_t none;
    sigemptyset(&none);
    // Ignored signals stay ignored across an exec, so those the app may ignore are set back to
    // their default action.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int sig :
         {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU})
        sigaddset(&defaults, sig);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes,
                               POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    // posix_spawnp() returns the error number instead of setting errno. With setpriv, success
    // means only that setpriv started; an engine it cannot execute shows up later as an early
    // exit.
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);

    {
        std::lock_guard lock(m_mutex);
        // Set after a failure as well, since start() waits for this flag and then tells the two
        // cases apart by m_pid.
        m_spawned = true;
        if (rc == 0)
            m_pid = pid;
        else
            m_spawnError = std::strerror(rc);
    }
    m_changed.notify_all();
    if (rc != 0 || !setpriv)
        return rc == 0;

    // Feed the configuration only once setpriv has made way for the engine, so the death signal is in
    // place: an app killed before that leaves an engine without configuration, which ends by itself.
    std::error_code ec;
    // Links are resolved because /proc shows the real path of the running file; a linked path
    // would never compare equal.
    const auto program = std::filesystem::canonical(m_settings.program, ec);
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    // Looks for at most about two seconds (1000 times 2 ms) and ends early when a path cannot be
    // read, for example because the process is gone.
    for (int i = 0; i < 1000 && !ec; ++i) {
        if (std::filesystem::read_symlink(exe, ec) == program || ec)
            break;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

void Engine::feedConfiguration(int inputFd)
{
    const std::string& text = m_settings.configuration;
    size_t sent = 0;
    while (sent < text.size()) {
        // send() may take only a part of a long text, so the loop continues at the first unsent
        // byte.
        const ssize_t n = ::send(inputFd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the engine is gone; its exit tells why
        sent += size_t(n);
    }
}

void Engine::readOutput(int outputFd)
{
    std::string pending;
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t n = ::read(outputFd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(chunk.data(), size_t(n));
        size_t start = 0;
        // Whole lines are logged and the rest waits for the next read: "ab\ncd" logs "ab" and
        // keeps "cd"; a following "e\n" then logs "cde".
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            logLine(std::string_view(pending).substr(start, end - start));
        pending.erase(0, start);
        // Output without line breaks must not grow pending without end, so it is logged as if it
        // were a line.
        if (pending.size() > maxLineBytes) {
            logLine(pending);
            pending.clear();
        }
    }
    // The last words of a crashing engine may lack a line break.
    if (!pending.empty())
        logLine(pending);
}

void Engine::logLine(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    line = withoutTimestamp(line);
    if (line.empty())
        return;
    // Cut before the conversion, so that a character split by the cut still passes through
    // toValidUtf8().
    const std::string text = toValidUtf8(line.substr(0, maxLineBytes));
    m_log.write(levelOf(text), "engine: " + text);
    std::lock_guard lock(m_mutex);
    m_lastLines.push_back(text);
    if (m_lastLines.size() > keptLines)
        m_lastLines.pop_front();
}

// The caller must hold m_mutex; locking it again here would hang. Lines "a" and "b" give "; its
// last lines: a | b", no lines give nothing.
std::string Engine::lastLinesLocked() const
{
    if (m_lastLines.empty())
        return {};
    std::string text = "; its last lines: ";
    for (size_t i = 0; i < m_lastLines.size(); ++i)
        text += (i ? " | " : "") + m_lastLines[i];
    return text;
}

void Engine::stop()
{
    // A second caller waits here until the first has joined the watcher, then finds nothing left
    // to signal or join.
    std::lock_guard stopping(m_stopMutex);
    bool killed = false;
    {
        std::unique_lock lock(m_mutex);
        // Set before the signal, so the watcher already sees it when the child ends and logs a
        // stop, not an error.
        m_stopping = true;
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGTERM);
            // The wait releases m_mutex, which the watcher needs to set m_exited.
            if (!m_changed.wait_for(lock, m_settings.stopBound, [this] { return m_exited; })) {
                ::kill(m_pid, SIGKILL); // still not exited under the lock: the id is still the engine's
                killed = true;
                m_changed.wait(lock, [this] { return m_exited; });
            }
        }
    }
    if (killed)
        m_log.warn("protocol engine [" + m_name + "] did not end within "
                   + std::to_string(m_settings.stopBound.count()) + " ms of SIGTERM and was killed");
    // Joined without m_mutex, which the watcher may still want. For the same reason stop() must
    // not be called on the watcher thread.
    if (m_thread.joinable())
        m_thread.join();
}

std::string Engine::failure() const
{
    std::lock_guard lock(m_mutex);
    if (!m_stopping && !m_exited)
        return {};
    // A stop takes precedence: once stop() was called the answer is "has been stopped", even when
    // the engine had ended by itself before.
    if (!m_exited || m_stopping)
        return "the protocol engine " + inQuotes(m_name) + " has been stopped";
    return "the protocol engine " + inQuotes(m_name) + " ended during the run (" + m_exitText + ")";
}

// Stays -1 when the spawn failed, and keeps its number after the exit, so it does not show that
// the engine still runs.
pid_t Engine::pid() const
{
    std::lock_guard lock(m_mutex);
    return m_pid;
}

} // namespace zindle::core
