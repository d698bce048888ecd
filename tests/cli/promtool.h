#pragma once

// promtool (Debian's prometheus package) checking a metrics text as Prometheus reads it.

#include <string>

namespace clitest {

/// What `promtool check metrics` says against text: empty when it finds nothing.
struct PromtoolVerdict {
    bool available = false;  ///< false: promtool is not installed (the test says so and skips)
    int exitCode = -1;
    std::string output;  ///< its findings, stdout and stderr together
};

[[nodiscard]] PromtoolVerdict checkMetrics(const std::string& text);

}  // namespace clitest

/// Skips the running test when promtool is missing, except under CI=true, where that fails.
#define TORNAVEL_REQUIRE_PROMTOOL(verdict)                                                        \
    do {                                                                                          \
        if (!(verdict).available) {                                                               \
            if (testsupport::environmentValue("CI") == "true")                                    \
                FAIL() << "promtool is missing (Debian package prometheus, scripts/packages.sh)"; \
            GTEST_SKIP() << "promtool is missing: install Debian's prometheus package";           \
        }                                                                                         \
    } while (false)
