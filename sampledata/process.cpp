#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace tools {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const noexcept { return m_fd; }

private:
    int m_fd;
};

// An unnamed file in memory: what the program writes there never fills up and blocks it, and
// nothing is left behind on disk. Not inherited as it is; the program gets it as 0, 1 or 2.
Descriptor memoryFile(const char* name) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) fail(errno, "memfd_create");
    return Descriptor(fd);
}

std::string readAll(const Descriptor& file) {
    std::string text;
    char buffer[8192];
    if (lseek(file.get(), 0, SEEK_SET) < 0) fail(errno, "lseek");
    for (;;) {
        const ssize_t n = read(file.get(), buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return text;
        } else if (errno != EINTR) {
            fail(errno, "read");
        }
    }
}

void writeAll(const Descriptor& file, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(file.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno, "write");
        done += static_cast<std::size_t>(n);
    }
    if (lseek(file.get(), 0, SEEK_SET) < 0) fail(errno, "lseek");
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

// The actions that give the program its three standard descriptors and its folder.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    void give(int fd, int as) { posix_spawn_file_actions_adddup2(&m_actions, fd, as); }
    void open(int as, const char* path, int flags) {
        posix_spawn_file_actions_addopen(&m_actions, as, path, flags, 0);
    }
    void changeFolder(const std::filesystem::path& folder) {
        posix_spawn_file_actions_addchdir_np(&m_actions, folder.c_str());
    }
    [[nodiscard]] const posix_spawn_file_actions_t* get() const { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// The attributes that start the program as from a login shell, whatever this process has set
// for itself: no signal blocked and every signal's action the default one. Without them it
// would inherit this process's mask and ignored signals (a test program that blocks the
// termination signals to read them on its event loop, a caller started under nohup), and a
// check of what the program itself blocks or ignores would pass even when it did not.
class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&m_attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&m_attributes, &all);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    [[nodiscard]] const posix_spawnattr_t* get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

int statusCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) fail(errno, "waitpid");
    return status;
}

// Waits for the end until the deadline; false when the deadline came first. A descriptor of
// the process wakes the wait at its end; without one (an old kernel) the wait looks every few
// milliseconds.
bool waitUntil(pid_t pid, Clock::time_point deadline, int& status) {
    const Descriptor process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) fail(errno, "waitpid");
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        if (process.get() >= 0) {
            pollfd end{process.get(), POLLIN, 0};
            if (poll(&end, 1, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR)
                fail(errno, "poll");
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& args, const ProcessOptions& options) {
    if (args.empty()) throw std::invalid_argument("runProcess: no program");
    std::vector<std::string> words = args;
    std::vector<std::string> variables = childEnvironment(options.environment);
    const std::vector<char*> argv = pointers(words);
    const std::vector<char*> envp = pointers(variables);

    const Descriptor input = options.input.empty() ? Descriptor() : memoryFile("input");
    if (!options.input.empty()) writeAll(input, options.input);
    const Descriptor out = memoryFile("out");
    const bool ownErrors = !options.mergeErrors && options.errorDescriptor < 0;
    const Descriptor err = ownErrors ? memoryFile("err") : Descriptor();

    SpawnActions actions;
    if (input.get() >= 0)
        actions.give(input.get(), STDIN_FILENO);
    else
        actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
    actions.give(out.get(), STDOUT_FILENO);
    if (options.mergeErrors)
        actions.give(out.get(), STDERR_FILENO);
    else if (options.errorDescriptor >= 0)
        actions.give(options.errorDescriptor, STDERR_FILENO);
    else
        actions.give(err.get(), STDERR_FILENO);
    if (!options.workingDirectory.empty()) actions.changeFolder(options.workingDirectory);

    const SpawnAttributes attributes;
    pid_t pid = 0;
    const Clock::time_point started = Clock::now();
    if (const int error =
            posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), envp.data());
        error != 0)
        fail(error, "cannot start " + args[0]);

    ProcessResult result;
    try {
        if (options.whileRunning) options.whileRunning(pid);
        int status = 0;
        if (!options.timeout) {
            status = waitFor(pid);
        } else if (!waitUntil(pid, started + *options.timeout, status)) {
            kill(pid, SIGKILL);
            waitFor(pid);
            result.timedOut = true;
        }
        result.elapsed = Clock::now() - started;
        if (!result.timedOut) result.exitCode = statusCode(status);
    } catch (...) {
        // Never leave it running unwatched.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw;
    }
    result.out = readAll(out);
    if (ownErrors) result.err = readAll(err);
    return result;
}

}  // namespace tools
