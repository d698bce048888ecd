// A program the tests start begins as one started from a login shell: whatever the test
// program blocks or ignores (the window tests block the termination signals to read them on
// their event loop) does not reach it, so what it blocks or ignores is its own doing.
#include "sampledata/process.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <csignal>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

// The value of a line of /proc/PID/status ("SigBlk:\t0000000000004003"), empty when missing.
std::string statusField(const std::string& status, const std::string& name) {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(name + ":", 0) == 0) {
            const auto value = line.find_first_not_of(" \t", name.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return {};
}

// The signals of a status line that a program can use: the standard ones and the real-time
// ones from SIGRTMIN. The C library keeps the two below SIGRTMIN for itself, and its
// posix_spawn leaves those ignored in the program it starts.
std::uint64_t programSignalsIn(const std::string& field) {
    std::uint64_t usable = 0;
    for (int number = 1; number < 32; ++number) usable |= 1ULL << (number - 1);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) usable |= 1ULL << (number - 1);
    return std::stoull(field, nullptr, 16) & usable;
}

// Blocks and ignores signals in this thread for as long as it lives.
class CallerSignals {
public:
    CallerSignals(const sigset_t& blocked, int ignored) : m_ignored(ignored) {
        pthread_sigmask(SIG_BLOCK, &blocked, &m_mask);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(m_ignored, &ignore, &m_action);
    }
    ~CallerSignals() {
        sigaction(m_ignored, &m_action, nullptr);
        pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
    }
    CallerSignals(const CallerSignals&) = delete;
    CallerSignals& operator=(const CallerSignals&) = delete;

private:
    int m_ignored;
    sigset_t m_mask{};
    struct sigaction m_action {};
};

struct CallerCase {
    const char* name;
    int blocked;
    int ignored;
};

TEST(RunProcess, TheProgramStartsWithNoSignalBlockedOrIgnoredWhateverTheCallerHas) {
    const CallerCase cases[] = {
        {"the window tests' termination signals", SIGTERM, SIGHUP},
        {"an interrupt blocked, a broken pipe ignored", SIGINT, SIGPIPE},
    };
    for (const CallerCase& c : cases) {
        SCOPED_TRACE(c.name);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, c.blocked);
        const CallerSignals caller(blocked, c.ignored);
        const tools::ProcessResult run = tools::runProcess({"cat", "/proc/self/status"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(programSignalsIn(statusField(run.out, "SigBlk")), 0U) << run.out;
        EXPECT_EQ(programSignalsIn(statusField(run.out, "SigIgn")), 0U) << run.out;
    }
}

}  // namespace
