#include "cli_process.h"

#include "sampledata/process.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace clitest {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void writeByte(int fd, char byte) {
    if (write(fd, &byte, 1) != 1) fail("write");
}

// True once a thread of the process sits in a write to its stderr (system call 1, first
// argument 2): with several databases, a thread of its own may write the first progress line.
bool writingToStderr(pid_t process) {
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(process) + "/task";
    for (std::filesystem::directory_iterator it(tasks, error), end; !error && it != end;
         it.increment(error)) {
        std::ifstream state(it->path() / "syscall");
        std::string call, fd;
        if (state >> call >> fd && call == "1" && fd == "0x2") return true;
    }
    return false;
}

bool ended(pid_t process) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == process;
}

// Both ends of a pseudo-terminal, closed when it goes; neither is inherited as it is.
class Terminal {
public:
    Terminal() {
        if (openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) fail("openpty");
        fcntl(m_master, F_SETFD, FD_CLOEXEC);
        fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    }
    ~Terminal() {
        closeSlave();
        close(m_master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    [[nodiscard]] int master() const { return m_master; }
    [[nodiscard]] int slave() const { return m_slave; }
    // Once the program holds the terminal, its end of it is the only one left open, so that
    // reading stops when the program is gone.
    void closeSlave() {
        if (m_slave >= 0) close(m_slave);
        m_slave = -1;
    }

    // Everything written to the terminal until its last writer has gone (then: EIO).
    [[nodiscard]] std::string readToEnd() const {
        std::string text;
        std::array<char, 4096> buffer{};
        for (;;) {
            const ssize_t n = read(m_master, buffer.data(), buffer.size());
            if (n > 0)
                text.append(buffer.data(), static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                return text;
        }
    }

private:
    int m_master = -1;
    int m_slave = -1;
};

// Runs the program; with a signal, its terminal output is held until it has got the signal.
CliOutcome run(const std::vector<std::string>& args, const RunOptions& options, int signalNumber) {
    std::vector<std::string> words{TORNAVEL_CLI_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    tools::ProcessOptions process{.environment = options.environment,
                                  .workingDirectory = options.workingDirectory};
    if (!options.stderrOnTerminal) {
        const tools::ProcessResult result = tools::runProcess(words, process);
        return {result.exitCode, result.out, result.err};
    }

    Terminal terminal;
    constexpr char stopOutput = '\x13';  // Ctrl-S and Ctrl-Q
    constexpr char startOutput = '\x11';
    if (signalNumber != 0) writeByte(terminal.master(), stopOutput);
    std::string onTerminal;
    process.errorDescriptor = terminal.slave();
    process.whileRunning = [&](pid_t child) {
        terminal.closeSlave();
        if (signalNumber != 0) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!writingToStderr(child) && !ended(child) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            kill(child, signalNumber);
            writeByte(terminal.master(), startOutput);
        }
        onTerminal = terminal.readToEnd();
    };
    const tools::ProcessResult result = tools::runProcess(words, process);
    return {result.exitCode, result.out, onTerminal};
}

}  // namespace

CliOutcome runCli(const std::vector<std::string>& args, const RunOptions& options) {
    return run(args, options, 0);
}

CliOutcome runCliSignalledAtFirstTable(const std::vector<std::string>& args, int signalNumber) {
    RunOptions options;
    options.stderrOnTerminal = true;
    return run(args, options, signalNumber);
}

}  // namespace clitest
