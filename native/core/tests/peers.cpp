/*
 * Runs system programs as child processes for the tests, watches them until they listen or end,
 * and describes them from their logs. A PeerProcess starts its child in the constructor; after
 * that running() and wait() share m_status and m_reaped, so whichever sees the end first collects
 * the exit status and the other relies on it. The destructor and report() build on those two. The
 * functions on bare process ids read /proc instead and reap nothing, so they also work for
 * processes that were not started here.
 */
#include "peers.h"

#include "loopback_servers.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zindle::test {

namespace {

bool onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t pos = 0;
    while (pos <= dirs.size()) {
        // The min turns npos into the string's length, so the last entry needs no colon. With
        // "/usr/bin:/bin" the entries are cut at 0 to 8 and 9 to 13; pos then becomes 14, past the
        // size, and the loop ends.
        const size_t colon = std::min(dirs.find(':', pos), dirs.size());
        const std::string dir = dirs.substr(pos, colon - pos);
        pos = colon + 1;
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

} // namespace

PeerProcess::PeerProcess(std::vector<std::string> argv, const std::string& logPath, const std::string& input)
    : m_program(argv.empty() ? "" : argv.front())
    , m_logPath(logPath)
{
    // Peers die with the test process, also when it crashes.
    if (onPath("setpriv"))
        argv.insert(argv.begin(), {"setpriv", "--pdeathsig", "KILL", "--"});
    // The pointers refer to the strings inside argv, so argv must not change from here until the
    // spawn. m_program was taken before setpriv was put in front, so report() names the peer
    // itself.
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);

    // A socket pair rather than a pipe, because send() with MSG_NOSIGNAL then returns an error
    // when the peer is gone, where writing to a pipe would raise SIGPIPE in the test process.
    int in[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
        return;
    // The actions run in the child in this order: standard output must be the log before it is
    // duplicated onto standard error. O_APPEND keeps what an earlier run left in the same log.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[1], 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The core's sockets are not close-on-exec: a peer holding the mixed port would keep it from a restart.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    // A child inherits the signal mask of the thread that spawns it. With an empty mask a SIGTERM
    // blocked in the test still reaches the peer.
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    if (::posix_spawnp(&m_pid, args[0], &actions, &attributes, args.data(), environ) != 0)
        m_pid = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(in[1]);
    // send() may take only part of the input, so the loop goes on from what was sent. The parent
    // has already closed in[1]; otherwise a peer that died would leave that end open and a full
    // buffer would block here. Closing in[0] afterwards gives the peer its end of input.
    for (size_t sent = 0; m_pid > 0 && sent < input.size();) {
        const ssize_t n = ::send(in[0], input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    ::close(in[0]);
}

PeerProcess::~PeerProcess()
{
    if (m_pid <= 0 || !running())
        return;
    ::kill(m_pid, SIGTERM);
    // Up to 300 rounds of 10 ms, about 3 seconds, for the peer to end by itself. Each running()
    // call also reaps it as soon as it has.
    for (int i = 0; i < 300 && running(); ++i)
        std::this_thread::sleep_for(10ms);
    if (running())
        ::kill(m_pid, SIGKILL);
    wait();
}

bool PeerProcess::running()
{
    if (m_pid <= 0 || m_reaped)
        return false;
    // waitpid gives 0 while the child runs and its pid once it has ended. That second answer comes
    // only once, hence m_reaped; asking again would find no such child.
    if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid)
        m_reaped = true;
    return !m_reaped;
}

bool PeerProcess::waitUntilAccepting(uint16_t port, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // A peer that ends early gives false at once instead of using up the bound. The port is tried
    // before the deadline is checked, so even a bound of zero allows one attempt.
    while (running()) {
        if (portIsOpen(port))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

int PeerProcess::wait()
{
    if (m_pid <= 0)
        return -1;
    if (!m_reaped) {
        // A signal handled by the test can interrupt the blocking call, which must then be
        // repeated or m_status would not be filled in.
        while (::waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) { }
        m_reaped = true;
    }
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

std::string PeerProcess::report()
{
    std::string state;
    if (m_pid <= 0)
        state = "could not start";
    else if (running())
        state = "runs";
    else if (WIFEXITED(m_status))
        state = "exited with status " + std::to_string(WEXITSTATUS(m_status));
    else if (WIFSIGNALED(m_status))
        state = "was killed by signal " + std::to_string(WTERMSIG(m_status));
    else
        state = "ended";
    // Read after running(), so for a peer that has ended the log is complete as far as the peer
    // itself wrote it.
    std::ifstream log(m_logPath, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    constexpr size_t tail = 1500;
    // A log of 2000 bytes is cut to "..." and the bytes from 500 on.
    if (text.size() > tail)
        text = "..." + text.substr(text.size() - tail);
    return m_program + " " + state + (text.empty() ? "; its log is empty" : "; the end of its log:\n" + text);
}

std::string missingPrograms(const std::vector<std::string>& names)
{
    std::string missing;
    for (const auto& name : names) {
        if (!onPath(name))
            missing += (missing.empty() ? "" : ", ") + name;
    }
    return missing;
}

bool makeTestCertificate(const std::string& certPath, const std::string& keyPath, const std::string& name)
{
    PeerProcess openssl({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                         "-nodes", "-days", "2", "-subj", "/CN=" + name, "-addext",
                         "subjectAltName=DNS:" + name + ",IP:127.0.0.1", "-keyout", keyPath, "-out",
                         certPath},
                        certPath + ".log");
    // wait() has to come first: the file can only be judged once openssl has ended. It gives -1
    // when openssl could not start, which counts as failure too.
    return openssl.wait() == 0 && std::filesystem::exists(certPath);
}

std::vector<pid_t> childProcesses(const std::string& name)
{
    std::vector<pid_t> found;
    const pid_t self = ::getpid();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pidText = entry.path().filename().string();
        if (pidText.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end between the listing and this read; it is then skipped.
        if (!std::getline(stat, line))
            continue;
        // "pid (comm) state ppid ..."; the name may hold blanks and parentheses.
        const size_t open = line.find('(');
        // The last parenthesis ends the name. In "42 (a) b) S 7" open is 3 and close is 8, so the
        // name is "a) b" and the state stands at close + 2.
        const size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > line.size())
            continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        char state = 0;
        long ppid = 0;
        if (std::sscanf(line.c_str() + close + 2, "%c %ld", &state, &ppid) != 2)
            continue;
        // Linux cuts this name to 15 characters, so a longer one passed as name finds nothing.
        // Zombies are left out because they have already ended.
        if (comm == name && ppid == self && state != 'Z')
            found.push_back(pid_t(std::stol(pidText)));
    }
    return found;
}

bool processEnded(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const size_t close = line.rfind(')');
    // A zombie keeps its /proc entry until its parent reaps it, so the entry alone does not prove
    // that the process runs.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool waitUntilEnded(pid_t pid, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!processEnded(pid)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

} // namespace zindle::test
