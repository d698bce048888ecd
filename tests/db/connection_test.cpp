// The connection and its transaction against the recording fake client: the blocks sent,
// the order of the calls, the dialect rule and the texts of every failure.
#include "db/connection.h"
#include "db/client_library.h"
#include "db/errors.h"
#include "tests/support/components.h"
#include "tests/support/fake_client.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Names = std::vector<std::string>;

using testsupport::messageOf;
using testsupport::programSettings;

// The window's pair of components over the fake client.
struct Pair : testsupport::Components {
    // The fake client is held by reference and must outlive the pair, whose destruction still
    // makes client calls.
    explicit Pair(
        fake::Client& client, db::ParamsSource params = [] { return programSettings; })
        : Components(client.library(), std::move(params)) {}
};

TEST(Connection, ConnectStartCommitCloseMakeTheCallsInOrder) {
    fake::Client client;
    Pair pair(client);
    pair.database.setName("/data/company.fdb");
    pair.database.connect();
    pair.transaction.start();
    pair.transaction.commitRetaining();
    pair.database.disconnect();

    // One connect makes three calls, the attach and two questions. Commit retaining leaves the
    // transaction active, so disconnect has to roll it back before it detaches.
    EXPECT_EQ(client.names(),
              (Names{"attach_database", "database_info", "database_info", "start_multiple",
                     "commit_retaining", "rollback_transaction", "detach_database"}));
    const fake::Call attach = client.callsOf("attach_database").at(0);
    EXPECT_EQ(attach.text, "/data/company.fdb");
    // The length is passed explicitly and adds up: one leading octet, then three items of a code,
    // a length and a text, 1 + (2+6) + (2+9) + (2+7) = 29.
    EXPECT_EQ(attach.block, std::string("\x01\x1C\x06SYSDBA\x1D\x09plumdrift\x30\x07WIN1254", 29));
    const auto info = client.callsOf("database_info");
    EXPECT_EQ(info.at(0).text, std::string(1, isc_info_attachment_id));
    EXPECT_EQ(info.at(1).text, std::string(1, isc_info_db_sql_dialect));
    const fake::Call start = client.callsOf("start_multiple").at(0);
    EXPECT_EQ(start.block, std::string("\x03\x09\x07\x11\x0F", 5));
    EXPECT_EQ(start.option, 1) << "one database entry";
    EXPECT_FALSE(pair.database.connected());
    EXPECT_FALSE(pair.transaction.active());
}

// The settings are read at the first connect and the finished block is kept, so a change to them
// afterwards does not reach later attaches of the same database object.
TEST(Connection, ParameterBlockIsBuiltOnceFromTheSettings) {
    fake::Client client;
    int asked = 0;
    Pair pair(client, [&] {
        ++asked;
        return programSettings;
    });
    EXPECT_EQ(asked, 0) << "nothing is read before the first connect";
    pair.database.setName("a.fdb");
    pair.database.connect();
    pair.database.disconnect();
    pair.database.connect();
    EXPECT_EQ(asked, 1);
    // The second attach must carry the whole block again, not an empty remainder of the first.
    EXPECT_EQ(client.callsOf("attach_database").at(1).block.size(), 29u);
}

// The dialect belongs to the component, not to the attachment, and moves only downwards: a dialect
// 1 database lowers it to 1, and the dialect 3 database that follows leaves it at 1.
TEST(Connection, DialectIsLoweredForTheRestOfTheRun) {
    fake::Client client;
    Pair pair(client);
    pair.database.setName("one.fdb");
    client.databaseDialect = 1;
    pair.database.connect();
    EXPECT_EQ(pair.database.sqlDialect(), 1);

    // The name can be changed only while the database is closed.
    pair.database.disconnect();
    pair.database.setName("three.fdb");
    client.databaseDialect = 3;
    pair.database.connect();
    EXPECT_EQ(pair.database.sqlDialect(), 1) << "a later dialect 3 database does not raise it";
}

// An unanswered dialect question is no error: connect succeeds and settles on 1.
TEST(Connection, ServerThatDoesNotKnowTheDialectItemMeansDialectOne) {
    fake::Client client;
    client.knowsDialectItem = false;
    Pair pair(client);
    pair.database.setName("old.gdb");
    pair.database.connect();
    EXPECT_EQ(pair.database.sqlDialect(), 1);
}

TEST(Connection, ComponentsOwnFailuresCarryTheirTextAlone) {
    fake::Client client;
    Pair pair(client);
    // These failures are raised before the client is called, so there are no server sentences to
    // add and no line break at the end.
    EXPECT_EQ(messageOf([&] { pair.database.connect(); }), "Database name is missing.");
    EXPECT_EQ(messageOf([&] { pair.transaction.commitRetaining(); }),
              "Form1.PasswordTransaction :Transaction is not active.");
    pair.database.setName("a.fdb");
    pair.database.connect();
    EXPECT_EQ(messageOf([&] { pair.database.setName("b.fdb"); }),
              "Cannot perform operation -- DB is currently open.");
    EXPECT_EQ(pair.database.name(), "a.fdb");
    EXPECT_NO_THROW(pair.database.setName("a.fdb")) << "the same name is no change";
    // Only the one successful connect shows up, which proves that none of the refused operations
    // reached the client.
    EXPECT_EQ(client.names(), (Names{"attach_database", "database_info", "database_info"}));
}

// The message is the component's line, the text for the error code, then the status lines. Each
// gets a capital and a full stop where it lacks one: "I/O error" gains its stop, while "No such
// file." keeps the one it has.
TEST(Connection, DatabaseErrorsStartWithTheComponentThatMadeTheCall) {
    fake::Client client;
    Pair pair(client);
    pair.database.setName("missing.fdb");
    client.failOn("attach_database",
                  {-902, "unsuccessful execution", {"I/O error", "No such file."}});
    EXPECT_EQ(
        messageOf([&] { pair.database.connect(); }),
        "Form1.PasswordDatabase:\r\nUnsuccessful execution.\r\nI/O error.\r\nNo such file.\r\n");
    EXPECT_FALSE(pair.database.connected()) << "a failed attach keeps no handle";

    // The failure set above applied to one call, so the same object can connect now without being
    // reset.
    pair.database.connect();
    client.failOn("start_multiple", {-901, "lock", {"busy"}});
    EXPECT_EQ(messageOf([&] { pair.transaction.start(); }),
              "Form1.PasswordTransaction:\r\nLock.\r\nBusy.\r\n");
    EXPECT_FALSE(pair.transaction.active());

    pair.transaction.start();
    client.failOn("commit_retaining", {-913, "deadlock", {"update conflicts"}});
    EXPECT_EQ(messageOf([&] { pair.transaction.commitRetaining(); }),
              "Form1.PasswordTransaction:\r\nDeadlock.\r\nUpdate conflicts.\r\n");
    // The caller still has to end this transaction, or commit it again.
    EXPECT_TRUE(pair.transaction.active()) << "a failed commit retaining leaves it active";
}

// Unlike a failed attach, an error in the questions that follow leaves the database connected
// although connect() threw. Whoever catches it must still disconnect.
TEST(Connection, FailureAfterTheAttachKeepsTheAttachment) {
    fake::Client client;
    Pair pair(client);
    pair.database.setName("a.fdb");
    client.failOn("database_info", {}, 2);
    EXPECT_THROW(pair.database.connect(), db::DatabaseError);
    EXPECT_TRUE(pair.database.connected());
}

TEST(Connection, CloseSequenceForcesTheRollbackAndRaisesNothing) {
    fake::Client client;
    Pair pair(client);
    pair.open("a.fdb");
    // Forgets the calls made by opening, so that the list below holds the closing ones alone.
    client.clear();
    client.failAlways("rollback_transaction");
    client.failAlways("detach_database");
    EXPECT_NO_THROW(pair.database.disconnect());
    // The rollback is tried a second time after its first failure, then given up, and the detach
    // is attempted regardless. Both handles count as gone even though every call failed.
    EXPECT_EQ(client.names(),
              (Names{"rollback_transaction", "rollback_transaction", "detach_database"}));
    EXPECT_FALSE(pair.transaction.active());
    EXPECT_FALSE(pair.database.connected());
}

// Calling stop() directly reports a failed rollback, whereas disconnect() swallows it. A failure
// without status lines yields just one sentence below the component's line.
TEST(Connection, StoppingTheTransactionRaisesAFailedRollback) {
    fake::Client client;
    Pair pair(client);
    pair.database.setName("a.fdb");
    pair.database.connect();
    EXPECT_NO_THROW(pair.transaction.stop()) << "inactive: nothing to end";
    pair.transaction.start();
    client.failOn("rollback_transaction", {-902, "gone", {}});
    EXPECT_EQ(messageOf([&] { pair.transaction.stop(); }),
              "Form1.PasswordTransaction:\r\nGone.\r\n");
    pair.transaction.stop();
    EXPECT_FALSE(pair.transaction.active());
}

TEST(Connection, EndOfProgramRollsBackBeforeDetaching) {
    fake::Client client;
    {
        Pair pair(client);
        pair.open("a.fdb");
        client.clear();
    }
    // Destroying the pair makes these calls, in this order because a transaction has to end before
    // its attachment does. The client is declared outside the block so that it is still there to
    // record them.
    EXPECT_EQ(client.names(), (Names{"rollback_transaction", "detach_database"}));
}

TEST(ClientLibrary, MissingLibraryFailsAndIsTriedAgainNextTime) {
    // Constructing the database does not load the library, so a missing one comes to light only at
    // connect().
    db::Database database("Form1.PasswordDatabase", db::ClientLibrary("libno-such-client.so.9"),
                          [] { return programSettings; });
    database.setName("a.fdb");
    // The second round shows that the first failure leaves nothing behind: the same text comes
    // again and the library still counts as not loaded.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(messageOf([&] { database.connect(); }),
                  "Can't load library libno-such-client.so.9 ");
        EXPECT_FALSE(database.library().loaded());
    }
}

// A library of this system without the entry points, and the real client. On Windows there is
// no client library here: tests/win loads a recording gds32.dll instead, and one without
// fb_interpret.
#ifndef _WIN32
TEST(ClientLibrary, LibraryWithoutTheEntryPointsIsRefused) {
    // The maths library can be loaded but has none of the client's functions, so the failure comes
    // from looking up an entry point and not from loading.
    db::ClientLibrary library("libm.so.6");
    const std::string message = messageOf([&] { (void)library.api(); });
    // Only the fixed start is compared, because the code and the system's own wording differ
    // between systems.
    EXPECT_EQ(message.rfind("System Error.  Code: ", 0), 0u) << message;
    EXPECT_NE(message.find(".\r\n"), std::string::npos) << message;
    EXPECT_NE(message.find("isc_attach_database"), std::string::npos) << message;
    // A library that opened but lacks a required entry point does not count as loaded.
    EXPECT_FALSE(library.loaded());
}

TEST(ClientLibrary, RealClientResolvesEveryEntryPoint) {
    db::ClientLibrary library;
    EXPECT_EQ(library.fileName(), "libfbclient.so.2");
    EXPECT_NO_THROW((void)library.api());
    EXPECT_TRUE(library.loaded());
    // The table can also be used with this entry empty, so the call above passing without an
    // exception does not prove that it was found.
    EXPECT_TRUE(static_cast<bool>(library.api().cancel_operation)) << "Firebird 2.5 on has it";
}
#endif

}  // namespace
