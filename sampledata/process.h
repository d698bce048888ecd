#pragma once

// Runs another program to its end: the one way the tests, the benchmark and the sample
// database maker start isql-fb, gfix, tornavel-cli, cmake and the rest. Linux only.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tools {

/// How to start a program.
struct ProcessOptions {
    /// Given on its standard input; empty: the input is /dev/null.
    std::string input{};
    /// Changes to this process's environment: "NAME=value" sets a variable, "NAME" removes it.
    std::vector<std::string> environment{};
    /// Where it starts; empty: this process's working directory.
    std::filesystem::path workingDirectory{};
    /// Its standard error into the same text as its standard output.
    bool mergeErrors = false;
    /// Killed (SIGKILL) when still running after this long; none: waited for however long.
    std::optional<std::chrono::milliseconds> timeout{};
    /// A descriptor of the caller's (a pseudo-terminal, say) given to it as its standard error
    /// instead of a captured text; -1: none. The caller keeps and closes its own copy.
    int errorDescriptor = -1;
    /// Called with its process id once it runs, before its end is waited for (to signal it,
    /// or to read errorDescriptor's other end while it runs).
    std::function<void(pid_t)> whileRunning{};
};

/// What a finished program did.
struct ProcessResult {
    /// Its exit status, 128 + the signal's number when a signal ended it, -1 when the timeout
    /// killed it.
    int exitCode = -1;
    bool timedOut = false;
    std::string out;  ///< its standard output (with its standard error when merged)
    std::string err;  ///< its standard error, when captured on its own
    /// From just before it was started until its end was seen.
    std::chrono::duration<double, std::milli> elapsed{0};
};

/// Runs args[0] (looked up in PATH when it has no slash) with the arguments after it, and waits
/// for its end. It starts with no signal blocked and every signal's default action, whatever
/// this process blocks or ignores. Its output is collected in memory, so a large output never
/// blocks it, whatever its input. Throws std::system_error when it cannot be started.
ProcessResult runProcess(const std::vector<std::string>& args, const ProcessOptions& options = {});

}  // namespace tools
