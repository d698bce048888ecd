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
/// or on a pseudo-terminal when stderrOnTerminal. Waits for its end.
CliOutcome runCli(const std::vector<std::string>& args, bool stderrOnTerminal = false);

}  // namespace clitest
