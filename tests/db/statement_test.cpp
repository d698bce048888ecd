// The statement object against the recording fake client.
#include "db/statement.h"
#include "db/connection.h"
#include "db/errors.h"
#include "tests/support/components.h"
#include "tests/support/fake_client.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Names = std::vector<std::string>;
using testsupport::messageOf;

// The components, connected and ready, with the fake's record cleared.
struct Connected : testsupport::Components {
    // Connecting makes client calls of its own; clearing the record afterwards lets the tests
    // compare the full list of calls with what the statement alone caused.
    explicit Connected(fake::Client& client) : Components(client.library()) {
        open("a.fdb");
        client.clear();
    }
};

// Covers the whole life of a select: execQuery allocates, prepares, asks for information, executes
// and fetches one row, and the destructor then closes the cursor and drops the handle.
TEST(Statement, SelectIsPreparedExecutedAndItsFirstRowFetched) {
    fake::Client client;
    Connected c(client);
    // The value that the fake hands back for the fetched column, set before the query runs.
    client.column = {SQL_LONG, 0, false, fake::raw<std::int32_t>(41)};
    {
        // The inner scope ends the statement before the record is compared, so the two calls that
        // free it are included.
        db::Statement statement(c.transaction);
        statement.setSql("select max(id) from ADRES");
        statement.execQuery();
        EXPECT_EQ(statement.rowCount(), 1);
        EXPECT_EQ(db::columnAsInteger(statement.firstColumn()), 41);
    }
    EXPECT_EQ(client.names(),
              (Names{"dsql_alloc_statement2", "dsql_prepare", "dsql_sql_info", "dsql_execute",
                     "dsql_fetch", "dsql_free_statement", "dsql_free_statement"}));
    const auto freed = client.callsOf("dsql_free_statement");
    EXPECT_EQ(freed.at(0).option, DSQL_close) << "an open select is closed first";
    EXPECT_EQ(freed.at(1).option, DSQL_drop);
}

TEST(Statement, NoRowLeavesTheRowCountAtZero) {
    fake::Client client;
    Connected c(client);
    // The fetch then finds the end of the rows at once. The query must still succeed, with a count
    // of 0 as the only sign that there is no row.
    client.column.noRow = true;
    db::Statement statement(c.transaction);
    statement.setSql("select id from ADRES");
    statement.execQuery();
    EXPECT_EQ(statement.rowCount(), 0);
}

TEST(Statement, ExecuteImmediateSendsTheTextAloneWithTheDialect) {
    for (const int dialect : {3, 1}) {
        SCOPED_TRACE(dialect);
        fake::Client client;
        // Has to be set before Connected is built, as its constructor opens the database and the
        // dialect expected below belongs to that connection.
        client.databaseDialect = dialect;
        Connected c(client);
        db::Statement statement(c.transaction);
        statement.setSql("set generator ADRES_ID_GEN TO 5");
        statement.executeImmediate();
        // The single name also shows that no statement handle is allocated or prepared on this
        // path.
        EXPECT_EQ(client.names(), (Names{"dsql_execute_immediate"}));
        const fake::Call immediate = client.callsOf("dsql_execute_immediate").at(0);
        EXPECT_EQ(immediate.text, "set generator ADRES_ID_GEN TO 5");
        EXPECT_EQ(immediate.option, 0) << "length 0: a zero-terminated text";
        EXPECT_EQ(immediate.dialect, dialect);
    }
}

// The choice between preparing and direct execution depends on the method called and not on the
// SQL text: the same generator statement goes both ways here.
TEST(Statement, OnlyExecuteImmediateExecutesDirectly) {
    struct Case {
        const char* name;
        bool selectFirst;  // a select of the same object is still open
        bool immediate;    // executeImmediate, else execQuery
        Names expected;
    } const cases[] = {
        {"execQuery prepares even a generator statement",
         false,
         false,
         {"dsql_alloc_statement2", "dsql_prepare", "dsql_sql_info", "dsql_execute", "dsql_fetch"}},
        {"executeImmediate drops the select prepared before",
         true,
         true,
         {"dsql_free_statement", "dsql_execute_immediate"}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fake::Client client;
        Connected c(client);
        db::Statement statement(c.transaction);
        if (testCase.selectFirst) {
            statement.setSql("select max(id) from ADRES");
            statement.execQuery();
            // Forgets the calls of the first select, so the expected list starts with what happens
            // to its handle afterwards.
            client.clear();
        }
        statement.setSql("set generator G TO 1");
        if (testCase.immediate)
            statement.executeImmediate();
        else
            statement.execQuery();
        // The statement is still alive at this point, so the calls of its destructor are not in
        // the list.
        EXPECT_EQ(client.names(), testCase.expected);
        if (testCase.selectFirst) {
            // One drop is enough here; no separate close comes before it, unlike in the destructor
            // of an open select.
            EXPECT_EQ(client.callsOf("dsql_free_statement").at(0).option, DSQL_drop);
        }
    }
}

// Both ways of running are tried twice on the same object, first without a connection and then
// connected but without a transaction. The first message must name the database even though the
// transaction is not active either.
TEST(Statement, ChecksTheDatabaseBeforeTheTransaction) {
    const std::function<void(db::Statement&)> runs[] = {
        [](db::Statement& s) { s.execQuery(); },
        [](db::Statement& s) { s.executeImmediate(); },
    };
    for (const auto& run : runs) {
        fake::Client client;
        testsupport::Components c(client.library());
        db::Statement statement(c.transaction);
        statement.setSql("set generator G TO 1");
        // The two messages place the colon differently, ": " here and " :" for the transaction,
        // and both spellings are compared exactly.
        EXPECT_EQ(messageOf([&] { run(statement); }),
                  "Form1.PasswordDatabase: Cannot perform operation -- DB is not open.");
        c.database.setName("a.fdb");
        c.database.connect();
        EXPECT_EQ(messageOf([&] { run(statement); }),
                  "Form1.PasswordTransaction :Transaction is not active.");
        // These three calls come from connecting. Both refusals happen before anything about the
        // statement reaches the client.
        EXPECT_EQ(client.names(), (Names{"attach_database", "database_info", "database_info"}))
            << "nothing sent for the statement";
    }
}

// A failure reported by the client starts with the SQL-code text, whereas the checks made
// beforehand do name their component. The SQL code must also reach the caller as a number.
TEST(Statement, ErrorsCarryNoComponentLine) {
    fake::Client client;
    Connected c(client);
    client.failOn("dsql_prepare", {-204, "undefined name", {"Dynamic SQL Error", "Table unknown"}});
    db::Statement statement(c.transaction);
    statement.setSql("select max(id) from NOPE");
    try {
        statement.execQuery();
        FAIL();
    } catch (const db::DatabaseError& e) {
        EXPECT_STREQ(e.what(), "Undefined name.\r\nDynamic SQL Error.\r\nTable unknown.\r\n");
        EXPECT_EQ(e.sqlCode(), -204);
    }
}

}  // namespace
