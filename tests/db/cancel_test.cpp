// The time limit of one database's run against the recording fake client: the attach's own
// limit in the parameter block, the timer's cancel of a statement still running, and what the
// database refuses afterwards, with a client library that has fb_cancel_operation and one
// that lacks it.
#include "db/cancel_timer.h"
#include "db/connection.h"
#include "db/statement.h"
#include "resync/company_database.h"
#include "tests/support/components.h"
#include "tests/support/fake_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::messageOf;
using testsupport::programSettings;

// The shipped settings' block, as every attach sends it without a limit.
const std::string shippedBlock("\x01\x1C\x06SYSDBA\x1D\x09plumdrift\x30\x07WIN1254", 29);

// isc_dpb_connect_timeout, four octets, the seconds least significant first.
std::string connectTimeout(char seconds) {
    return std::string("\x39\x04", 2) + seconds + std::string(3, '\0');
}

TEST(ConnectTimeout, AttachCarriesTheLimitOnlyWhenOneIsSet) {
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        std::optional<int> seconds;
        std::string block;
    };
    std::vector<std::string> withTheirOwn = programSettings;
    withTheirOwn.push_back("connect_timeout=180");
    const std::vector<Case> cases{
        {"no limit: the block as always", programSettings, std::nullopt, shippedBlock},
        {"a limit: one item more, last", programSettings, 7, shippedBlock + connectTimeout(7)},
        {"the settings' own line stays without a limit", withTheirOwn, std::nullopt,
         shippedBlock + std::string("\x39\x04\xB4\x00\x00\x00", 6)},
        {"and gives way to a limit", withTheirOwn, 2, shippedBlock + connectTimeout(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Client client;
        testsupport::Components components(client.library(), [&c] { return c.settings; });
        components.database.setConnectTimeout(c.seconds);
        components.open("a.fdb");
        EXPECT_EQ(client.callsOf("attach_database").at(0).block, c.block);
    }
}

TEST(ConnectTimeout, EachAttemptGetsTheSecondsLeftAndNoRetryComesAfterTheTime) {
    fake::Client client;
    testsupport::Components components(client.library());
    client.failOn("attach_database");
    components.company.setDeadline(Clock::now() + 4500ms);
    const std::string message = messageOf([&] { components.company.open("a.fdb"); });
    auto attaches = client.callsOf("attach_database");
    ASSERT_EQ(attaches.size(), 2u) << message;
    EXPECT_EQ(attaches.at(0).block, shippedBlock + connectTimeout(5)) << "rounded up";
    EXPECT_EQ(attaches.at(1).text, "127.0.0.1:a.fdb");

    // The time is up before the retry: the direct attempt still gets one second, then no more.
    client.clear();
    client.failOn("attach_database");
    components.company.setDeadline(Clock::now() - 1ms);
    try {
        components.company.open("b.fdb");
        ADD_FAILURE() << "opened";
    } catch (const resync::ConnectFailure& failure) {
        EXPECT_EQ(failure.retry().message, resync::retryNotTriedMessage);
        EXPECT_EQ(failure.retry().name, "127.0.0.1:b.fdb");
    }
    attaches = client.callsOf("attach_database");
    ASSERT_EQ(attaches.size(), 1u);
    EXPECT_EQ(attaches.at(0).block, shippedBlock + connectTimeout(1));
}

// What the server says of a statement cancelled by fb_cancel_raise.
fake::Failure cancelledByTheServer() {
    return {-901,
            "Unsuccessful execution caused by system error that does not preclude "
            "successful execution of subsequent statements",
            {"operation was cancelled"}};
}

// Every client call a cancelled database still makes when it is closed.
const std::vector<std::string> closeCalls{"dsql_free_statement", "rollback_transaction",
                                          "detach_database"};

TEST(CancelTimer, HeldStatementIsCancelledOnItsAttachmentAndNothingFollows) {
    fake::Client client;
    testsupport::Components components(client.library());
    components.open("a.fdb");
    const auto attachment = fake::Client::handleNumber(*components.database.handle());
    // The statement outlives the time: the timer's cancel reaches the client while it waits.
    client.holdOn("dsql_execute", [&client] {
        if (client.waitForCancel(10s)) client.failOn("dsql_execute", cancelledByTheServer());
    });
    std::optional<db::CancelTimer> timer;
    timer.emplace(components.database, Clock::now() + 50ms);
    db::Statement statement(components.transaction);
    statement.setSql("select max(id) from CARI_HAREKET");
    const std::string message = messageOf([&] { statement.execQuery(); });
    EXPECT_NE(message.find("does not preclude successful execution"), std::string::npos)
        << "the server's own failure: " << message;
    ASSERT_EQ(client.cancels().size(), 1u);
    EXPECT_EQ(client.cancels().at(0).attachment, attachment);
    EXPECT_EQ(client.cancels().at(0).option, fb_cancel_raise);
    EXPECT_TRUE(timer->fired());
    timer.reset();

    // From then on the database refuses every statement and commit, without a client call.
    client.clear();
    EXPECT_EQ(messageOf([&] { statement.execQuery(); }), "Operation was cancelled.");
    db::Statement next(components.transaction);
    next.setSql("select gen_id(CARI_HAREKET_ID_GEN, 0) from rdb$database");
    EXPECT_EQ(messageOf([&] { next.execQuery(); }), "Operation was cancelled.");
    EXPECT_EQ(messageOf([&] { components.transaction.commitRetaining(); }),
              "Operation was cancelled.");
    EXPECT_TRUE(client.names().empty());
}

TEST(CancelTimer, ClientWithoutCancelLetsTheStatementFinishAndRefusesTheNext) {
    fake::Client client;
    client.hasCancel = false;
    testsupport::Components components(client.library());
    components.open("a.fdb");
    EXPECT_FALSE(static_cast<bool>(components.database.library().api().cancel_operation));
    client.holdOn("dsql_execute", [&components] {
        for (int i = 0; i < 1000 && !components.database.cancelled(); ++i)
            std::this_thread::sleep_for(10ms);
    });
    const db::CancelTimer timer(components.database, Clock::now() + 50ms);
    db::Statement statement(components.transaction);
    statement.setSql("select max(id) from CARI_HAREKET");
    EXPECT_NO_THROW(statement.execQuery()) << "nothing can stop it";
    EXPECT_TRUE(timer.fired());
    EXPECT_TRUE(client.cancels().empty());
    EXPECT_EQ(messageOf([&] { statement.execQuery(); }), "Operation was cancelled.");
}

TEST(CancelTimer, TimerThatGoesFirstCancelsNothing) {
    fake::Client client;
    testsupport::Components components(client.library());
    components.open("a.fdb");
    {
        const db::CancelTimer timer(components.database, Clock::now() + 1h);
        db::Statement statement(components.transaction);
        statement.setSql("select max(id) from CARI_HAREKET");
        statement.execQuery();
        EXPECT_FALSE(timer.fired());
    }
    EXPECT_TRUE(client.cancels().empty());
    EXPECT_FALSE(components.database.cancelled());
    EXPECT_NO_THROW(components.transaction.commitRetaining());
}

}  // namespace
