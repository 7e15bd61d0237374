#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zindle::test {

using namespace std::chrono_literals;

// A program of the system run as a test peer (ss-server, trojan, v2ray), dying with the test process. Its
// output goes to a log file; input, when given, is written to its standard input, which is then closed.
class PeerProcess
{
public:
    PeerProcess(std::vector<std::string> argv, const std::string& logPath, const std::string& input = {});
    ~PeerProcess(); // SIGTERM, then SIGKILL, and waited for
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return m_pid; }
    // False once the process ended or when it could not start.
    bool running();
    // Whether 127.0.0.1:port accepts within the bound while the process runs.
    bool waitUntilAccepting(uint16_t port, std::chrono::milliseconds bound = 10s);
    // Waits for the end; its exit status, or -1 when it was killed or did not start.
    int wait();
    // Why it is not running ("exited with status 1", "killed by signal 9", ...) and the last lines of its
    // log.
    std::string report();

private:
    std::string m_program;
    std::string m_logPath;
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
};

// The programs of names that are not on PATH, as "a, b"; "" when all are.
std::string missingPrograms(const std::vector<std::string>& names);

// A self-signed certificate and key (PEM) for the name and 127.0.0.1; false when openssl failed.
bool makeTestCertificate(const std::string& certPath, const std::string& keyPath, const std::string& name);

// Processes whose parent is this process and whose program file name is name.
std::vector<pid_t> childProcesses(const std::string& name);
// True when the process no longer runs (gone, or a zombie nobody reaped yet).
bool processEnded(pid_t pid);
// Waits up to the bound for processEnded.
bool waitUntilEnded(pid_t pid, std::chrono::milliseconds bound = 10s);

} // namespace zindle::test
