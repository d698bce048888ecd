#pragma once

// What the fault tests need beyond the shared test server: a folder of their own, a private
// Firebird server that a test may kill, child programs run with a watchdog (as an unprivileged
// user when the tests run as root), and a fingerprint of a file to show it was left untouched.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace faultstest {

/// A copy of the open helper (a small program that chooses a database as the window does and
/// prints the outcome, see open_helper.cpp) in folder, where the unprivileged user can run it
/// even when the build tree is closed to that user.
[[nodiscard]] std::filesystem::path helperProgramIn(const std::filesystem::path& folder);

/// Whether the tests run as root: then the private server and the open helper run as the
/// unprivileged user "nobody", so that file permissions apply to them as to any user.
[[nodiscard]] bool runningAsRoot();

/// Gives a file or folder to the user the private server and the open helper run as.
void handToUnprivilegedUser(const std::filesystem::path& path);

/// A fresh folder under the system's temporary folder, open to every user for reading, removed
/// with everything in it when the object goes.
class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return m_path; }

private:
    std::filesystem::path m_path;
};

/// What a finished child program did.
struct ProcessResult {
    bool finished = false;  // false: the watchdog killed it
    int exitCode = -1;
    std::string output;  // standard output and standard error together
    std::chrono::milliseconds elapsed{0};
};

/// Runs a program (tools::runProcess, stdin empty, stderr with stdout) with extra environment
/// entries ("NAME=value"), as the unprivileged user when asUnprivileged is set and the tests
/// run as root. A program still running after timeout is killed, and the result says so.
[[nodiscard]] ProcessResult runProgram(std::vector<std::string> args,
                                       const std::vector<std::string>& environment,
                                       bool asUnprivileged, std::chrono::seconds timeout);

/// A Firebird server of the fault tests' own on 127.0.0.1 and a free port, with its own root
/// folder, started through scripts/fbserver. Tests may kill it without touching the shared
/// test server.
class PrivateServer {
public:
    /// Picks a free port; the root folder is made on start, and a copy of scripts/fbserver
    /// is kept beside it, where the unprivileged user can run it.
    explicit PrivateServer(std::filesystem::path root);
    /// Kills the server if it runs; raises nothing.
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    /// Starts the server (as the unprivileged user when root) and waits until it answers.
    /// Throws std::runtime_error with the script's output on failure.
    void start();
    /// SIGKILL, then waits until the process is gone and the port is closed.
    void kill();

    [[nodiscard]] int port() const noexcept { return m_port; }
    /// The name that reaches file through this server: "127.0.0.1/<port>:" + file.
    [[nodiscard]] std::string nameOf(const std::filesystem::path& file) const;
    /// The environment of a client whose "127.0.0.1:" names reach this server: its root folder
    /// as the client's configuration, whose RemoteServicePort is this server's port.
    [[nodiscard]] std::vector<std::string> clientEnvironment() const;

private:
    [[nodiscard]] std::vector<std::string> scriptEnvironment() const;

    std::filesystem::path m_root;
    std::filesystem::path m_script;
    int m_port;
    bool m_running = false;
};

/// Everything about a path that the program could change: kind, permission bits and, for a
/// file, its bytes; for a folder, the names in it.
[[nodiscard]] std::string fingerprint(const std::filesystem::path& path);

}  // namespace faultstest
