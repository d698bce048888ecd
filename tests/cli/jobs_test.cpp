// How many databases tornavel-cli works on at once by default: the processors for databases on
// this machine, more when any of them is reached across a link, where a run mostly waits.
#include "cli/batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

TEST(Jobs, ANameOnAnotherMachineIsOneWithAHostOtherThanThisOnes) {
    struct Case {
        const char* name;
        bool remote;
    };
    const Case cases[] = {
        {"/srv/firebird/firma.fdb", false},
        {"firma.fdb", false},
        {"C:\\Firma\\firma.fdb", false},
        {"C:/Firma/firma.fdb", false},
        {"127.0.0.1:/srv/firebird/firma.fdb", false},
        {"127.0.0.1/3051:/srv/firebird/firma.fdb", false},
        {"localhost:C:\\Firma\\firma.fdb", false},
        {"LocalHost:/srv/firma.fdb", false},
        {"[::1]:/srv/firma.fdb", false},
        {"inet://127.0.0.1/srv/firma.fdb", false},
        {"\\\\.\\C:\\Firma\\firma.fdb", false},
        {"sunucu:/srv/firebird/firma.fdb", true},
        {"sunucu/3051:C:\\Firma\\firma.fdb", true},
        {"10.0.0.5:firma", true},
        {"[fe80::1]:/srv/firma.fdb", true},
        {"inet://sunucu/srv/firma.fdb", true},
        {"inet4://sunucu:3051/srv/firma.fdb", true},
        {"\\\\sunucu\\C:\\Firma\\firma.fdb", true},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::onAnotherMachine(c.name), c.remote) << c.name;
}

TEST(Jobs, DatabasesOnAnotherMachineAreWorkedOnSeveralAtATime) {
    const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
    EXPECT_EQ(cli::defaultJobs(100), processors);
    EXPECT_EQ(cli::defaultJobs(100, true), std::max(processors, cli::remoteJobs));
    EXPECT_EQ(cli::defaultJobs(3, true), 3U);
    EXPECT_EQ(cli::defaultJobs(0, true), 1U);
    EXPECT_EQ(cli::defaultJobs(1), 1U);
}

}  // namespace
