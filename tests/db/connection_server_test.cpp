// The connection, its transaction and the statement object against a real Firebird 3: the
// embedded engine by plain path and the test server by "127.0.0.1:" and path.
#include "db/connection.h"
#include "db/errors.h"
#include "db/settings.h"
#include "db/statement.h"
#include "db/text.h"
#include "firebird_test_env.h"
#include "tests/support/components.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <functional>

namespace {

namespace fs = std::filesystem;
using testsupport::throughServer;

// The client converts file names from the locale's character set, as the window does once
// Qt has switched the process to a UTF-8 locale; do the same here.
[[maybe_unused]] const bool utf8Locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

using testsupport::messageOf;

// The window's components over the real client library, with a statement at hand.
struct Pair : testsupport::Components {
    // The parameters are captured by value, since the source may be asked for them after the
    // constructor's argument is gone.
    explicit Pair(std::vector<std::string> params = testsupport::programSettings)
        : Components(db::ClientLibrary(), [params] { return params; }) {}
    // Reads one integer, the first column of the first row, and converts it before the local
    // statement is destroyed. The transaction must already be active, which open() sees to in
    // these tests.
    std::int64_t query(const std::string& sql) {
        db::Statement statement(transaction);
        statement.setSql(sql);
        statement.execQuery();
        return db::columnAsInteger(statement.firstColumn());
    }
    // Nothing is committed here: the change stays pending in the pair's transaction, and the lock
    // conflict test depends on that.
    void execute(const std::string& sql) {
        db::Statement statement(transaction);
        statement.setSql(sql);
        statement.execQuery();
    }
    // A generator statement, executed directly as the run does.
    void executeImmediate(const std::string& sql) {
        db::Statement statement(transaction);
        statement.setSql(sql);
        statement.executeImmediate();
    }
};

// Every line of a database error is a sentence: it ends in "." and CR LF.
void expectSentences(const std::string& message, const std::string& firstLine) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(message.rfind(firstLine, 0), 0u) << message;
    // The component line ends in a colon, not a full stop, so checking begins behind it.
    std::size_t start = firstLine.size();
    while (start < message.size()) {
        const std::size_t end = message.find("\r\n", start);
        // Without this stop a missing line end would make the next index run far past the text. It
        // leaves only this helper; the calling test goes on.
        ASSERT_NE(end, std::string::npos) << message;
        EXPECT_EQ(message[end - 1], '.') << message.substr(start, end - start);
        start = end + 2;
    }
}

// Both ways of reaching a database: the embedded engine and the server.
class BothWays : public ::testing::TestWithParam<bool> {
protected:
    // Placed in SetUp so that the embedded runs need the server as well: some of them read their
    // result back through it.
    void SetUp() override { TORNAVEL_REQUIRE_SERVER(); }
    std::string nameOf(const fs::path& path) const {
        return GetParam() ? throughServer(path) : path.string();
    }
};

// Each TEST_P runs twice, false for the embedded engine and true for the server; the lambda turns
// the flag into the readable end of the test's name.
INSTANTIATE_TEST_SUITE_P(Firebird, BothWays, ::testing::Values(false, true),
                         [](const auto& paramInfo) {
                             return paramInfo.param ? "Server" : "Embedded";
                         });

TEST_P(BothWays, ConnectsRunsStatementsAndCommitsRetaining) {
    const fs::path file = testsupport::scratchDirectory() / "plain.fdb";
    testsupport::createDatabase(file, 3,
                                "create generator G; create table T (ID integer); "
                                "insert into T values (41);");
    {
        Pair pair;
        pair.open(nameOf(file));
        EXPECT_EQ(pair.database.sqlDialect(), 3);
        EXPECT_EQ(pair.query("select max(id) from T"), 41);
        pair.executeImmediate("set generator G TO 41");
        // The transaction remains open after this commit, so the query below runs without another
        // start.
        pair.transaction.commitRetaining();
        EXPECT_TRUE(pair.transaction.active());
        // A step of 0 reads the generator without moving it.
        EXPECT_EQ(pair.query("select gen_id(G, 0) from rdb$database"), 41);
    }
    // Read over a separate attachment once the pair is gone, so the value must have reached the
    // database and not just the pair's own transaction.
    EXPECT_EQ(testsupport::generatorValue(throughServer(file), "G"), 41);
}

TEST_P(BothWays, DialectOneDatabaseLowersTheDialect) {
    const fs::path file = testsupport::scratchDirectory() / "dialect1.gdb";
    testsupport::createDatabase(file, 1,
                                "create table T (ID numeric(18,2)); insert into T values (12.75);");
    Pair pair;
    pair.open(nameOf(file));
    EXPECT_EQ(pair.database.sqlDialect(), 1);
    // 12.75 loses its fraction on conversion to an integer, hence 12.
    EXPECT_EQ(pair.query("select max(id) from T"), 12);
}

TEST_P(BothWays, MissingFileFailsWithTheComponentLineAndSentences) {
    Pair pair;
    // Name and connect are called separately, rather than through open(), so that the message
    // comes from the attach alone.
    pair.database.setName(nameOf(testsupport::scratchDirectory() / "absent.fdb"));
    const std::string message = messageOf([&] { pair.database.connect(); });
    expectSentences(message, "Form1.PasswordDatabase:\r\n");
    EXPECT_NE(message.find("absent.fdb"), std::string::npos) << message;
    EXPECT_FALSE(pair.database.connected());
}

// The generator goes from 5 to 6, which is committed, then to 7, which is not. Disconnecting ends
// the open transaction with a rollback, so 6 is what a later reader finds.
TEST_P(BothWays, DisconnectRollsBackWhatWasNotCommitted) {
    const fs::path file = testsupport::scratchDirectory() / "rollback.fdb";
    testsupport::createDatabase(file, 3, "create generator G; set generator G to 5;");
    {
        Pair pair;
        pair.open(nameOf(file));
        pair.executeImmediate("set generator G TO 6");
        pair.transaction.commitRetaining();
        pair.executeImmediate("set generator G TO 7");
        pair.database.disconnect();
        EXPECT_FALSE(pair.transaction.active());
    }
    EXPECT_EQ(testsupport::generatorValue(throughServer(file), "G"), 6);
}

// Server only, because the embedded engine does not check the password.
TEST(ServerOnly, WrongPasswordIsRefusedByTheServer) {
    TORNAVEL_REQUIRE_SERVER();
    const fs::path file = testsupport::scratchDirectory() / "guarded.fdb";
    testsupport::createDatabase(file, 3, "");
    Pair pair({"user_name=SYSDBA", "password=wrong", "lc_ctype=WIN1254"});
    pair.database.setName(throughServer(file));
    const std::string message = messageOf([&] { pair.database.connect(); });
    expectSentences(message, "Form1.PasswordDatabase:\r\n");
    EXPECT_NE(message.find("password"), std::string::npos) << message;
    EXPECT_EQ(message.find("wrong"), std::string::npos) << "the password itself never shows";
}

TEST(ServerOnly, LockConflictFailsAtOnceWithoutWaiting) {
    TORNAVEL_REQUIRE_SERVER();
    const fs::path file = testsupport::scratchDirectory() / "conflict.fdb";
    testsupport::createDatabase(
        file, 3, "create table T (ID integer, N integer); insert into T values (1, 0);");
    // Two pairs give two attachments with a transaction each, which a conflict needs.
    Pair holder, program;
    holder.open(throughServer(file));
    program.open(throughServer(file));
    holder.execute("update T set N = 1 where ID = 1");  // left uncommitted

    const auto started = std::chrono::steady_clock::now();
    // Holder and program share this thread, so a transaction that waited for the lock would wait
    // for a commit that cannot come. The update therefore has to fail while the holder is still
    // open.
    const std::string message =
        messageOf([&] { program.execute("update T set N = 2 where ID = 1"); });
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(
        message.rfind("Deadlock.\r\nDeadlock.\r\nUpdate conflicts with concurrent update.\r\n", 0),
        0u)
        << "no component line: " << message;
    // The time goes into the test report and is not checked, since a fixed limit would depend on
    // the machine's load.
    RecordProperty(
        "conflict_ms",
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
}

TEST(ServerOnly, TurkishNamesAndPathsDecodeForDisplay) {
    TORNAVEL_REQUIRE_SERVER();
    // A folder name in UTF-8, as the system gives paths, and a table name in code page 1254,
    // as the attachment's character set carries it.
    const fs::path folder = testsupport::scratchDirectory() / "Şirket verisi";
    fs::create_directories(folder);
    const fs::path file = folder / "çalışma.fdb";
    testsupport::createDatabase(file, 3, "");
    // One message can hold octets of code page 1254 and another a path in UTF-8, and the display
    // conversion has to read both. The database is empty, so the select fails with an error that
    // repeats the table's name.
    for (const std::string& name : {file.string(), throughServer(file)}) {
        SCOPED_TRACE(name);
        Pair pair;
        pair.open(name);
        // In code page 1254 the octets DE, DD and C7 are Ş, İ and Ç, which gives the name expected
        // below.
        const std::string message =
            messageOf([&] { pair.execute("select max(id) from \"\xDE\xDDRKET_\xC7\xDDZELGE\""); });
        const std::string shown = db::toDisplayText(message);
        EXPECT_NE(shown.find("ŞİRKET_ÇİZELGE"), std::string::npos) << shown;
    }
    Pair missing;
    missing.database.setName(throughServer(folder / "yok_ğüş.fdb"));
    const std::string shown = db::toDisplayText(messageOf([&] { missing.database.connect(); }));
    // Only the end of the path is compared, because the scratch directory in front of it varies.
    EXPECT_NE(shown.find("Şirket verisi/yok_ğüş.fdb"), std::string::npos) << shown;
}

}  // namespace
