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

/// Runs the built tornavel-cli with args, stdin empty, stdout on a pipe; stderr on a pipe too,
/// or on a pseudo-terminal when stderrOnTerminal. Its environment is this process's, changed
/// by environment: "NAME=value" sets a variable, "NAME" alone removes it. Waits for its end.
CliOutcome runCli(const std::vector<std::string>& args, bool stderrOnTerminal = false,
                  const std::vector<std::string>& environment = {});

/// Runs tornavel-cli with stderr on a pseudo-terminal whose output is held (as by Ctrl-S) from
/// the start. Once the program waits to write its first progress line, before its first
/// table, it gets signalNumber, and then its output goes on.
CliOutcome runCliSignalledAtFirstTable(const std::vector<std::string>& args, int signalNumber);

}  // namespace clitest
