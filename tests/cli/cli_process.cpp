#include "cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

extern char** environ;

namespace clitest {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void writeByte(int fd, char byte) {
    if (write(fd, &byte, 1) != 1) fail("write");
}

// Reads both outputs to their ends at once, so that neither can fill up and block the program.
void drain(int outFd, int errFd, CliOutcome& outcome) {
    std::array<pollfd, 2> fds{{{outFd, POLLIN, 0}, {errFd, POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&outcome.out, &outcome.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            fail("poll");
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            std::array<char, 4096> buffer{};
            const ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // End of a pipe; a terminal whose last writer has gone reports EIO.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// True once the process sits in a write to its stderr (system call 1, first argument 2).
bool writingToStderr(pid_t process) {
    std::ifstream state("/proc/" + std::to_string(process) + "/syscall");
    std::string call, fd;
    return state >> call >> fd && call == "1" && fd == "0x2";
}

bool ended(pid_t process) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == process;
}

std::string nameOf(const std::string& assignment) {
    return assignment.substr(0, assignment.find('='));
}

// This process's environment with the changes applied.
std::vector<std::string> childEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> result;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string name = nameOf(*variable);
        if (std::none_of(changes.begin(), changes.end(),
                         [&](const std::string& change) { return nameOf(change) == name; }))
            result.emplace_back(*variable);
    }
    for (const std::string& change : changes)
        if (change.find('=') != std::string::npos) result.push_back(change);
    return result;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> result;
    for (std::string& word : words) result.push_back(word.data());
    result.push_back(nullptr);
    return result;
}

// Runs the program; with a signal, its terminal output is held until it has got the signal.
CliOutcome run(const std::vector<std::string>& args, const RunOptions& options, int signalNumber) {
    std::vector<std::string> words{TORNAVEL_CLI_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> variables = childEnvironment(options.environment);
    // Made before the fork: the child only calls what is safe after it.
    const std::vector<char*> argv = pointers(words);
    const std::vector<char*> envp = pointers(variables);

    std::array<int, 2> out{};
    std::array<int, 2> err{};  // read end, write end
    if (pipe2(out.data(), O_CLOEXEC) != 0) fail("pipe2");
    if (options.stderrOnTerminal) {
        if (openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0) fail("openpty");
    } else if (pipe2(err.data(), O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    constexpr char stopOutput = '\x13';  // Ctrl-S and Ctrl-Q
    constexpr char startOutput = '\x11';
    if (signalNumber != 0) writeByte(err[0], stopOutput);

    const pid_t child = fork();
    if (child < 0) fail("fork");
    if (child == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(err[0]);  // a pseudo-terminal's ends are not close-on-exec
        close(err[1]);
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
            _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);

    if (signalNumber != 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!writingToStderr(child) && !ended(child) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kill(child, signalNumber);
        writeByte(err[0], startOutput);
    }

    CliOutcome outcome;
    drain(out[0], err[0], outcome);
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) fail("waitpid");
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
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
