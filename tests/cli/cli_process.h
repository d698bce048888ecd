#pragma once

#include <string>
#include <vector>

namespace clitest {

/// What one run of tornavel-cli gave.
struct CliOutcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

/// How to start tornavel-cli.
struct RunOptions {
    bool stderrOnTerminal = false;  ///< a pseudo-terminal instead of a pipe
    /// Changes to this process's environment: "NAME=value" sets a variable, "NAME" removes it.
    std::vector<std::string> environment;
    std::string workingDirectory;  ///< empty: this process's
};

/// Runs the built tornavel-cli with args (tools::runProcess: stdin empty, stdout and stderr
/// captured, or stderr on a pseudo-terminal), and waits for its end.
CliOutcome runCli(const std::vector<std::string>& args, const RunOptions& options = {});

/// Runs tornavel-cli with stderr on a pseudo-terminal whose output is held (as by Ctrl-S) from
/// the start. Once the program waits to write its first progress line, before its first
/// table, it gets signalNumber, and then its output goes on.
CliOutcome runCliSignalledAtFirstTable(const std::vector<std::string>& args, int signalNumber);

}  // namespace clitest
