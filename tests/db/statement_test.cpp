// The statement object against the recording fake client.
#include "db/statement.h"
#include "db/connection.h"
#include "db/errors.h"
#include "tests/support/components.h"
#include "tests/support/fake_client.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

// The components, connected and ready, with the fake's record cleared.
struct Connected : testsupport::Components {
    explicit Connected(fake::Client& client) : Components(client.library()) {
        open("a.fdb");
        client.clear();
    }
};

TEST(Statement, SelectIsPreparedExecutedAndItsFirstRowFetched) {
    fake::Client client;
    Connected c(client);
    client.column = {SQL_LONG, 0, false, fake::raw<std::int32_t>(41)};
    {
        db::Statement statement(c.database, c.transaction);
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
    client.column.noRow = true;
    db::Statement statement(c.database, c.transaction);
    statement.setSql("select id from ADRES");
    statement.execQuery();
    EXPECT_EQ(statement.rowCount(), 0);
}

TEST(Statement, SetGeneratorIsExecutedDirectlyWithTheDialect) {
    struct Case {
        const char* sql;
        bool direct;
    } const cases[] = {
        {"set generator ADRES_ID_GEN TO 5", true},
        {"  SET\tGenerator G TO 1", true},
        {"set\r\ngenerator G to 1", true},
        {"setgenerator G TO 1", false},
        {"set generators", false},
        {"select 1 from rdb$database", false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.sql);
        fake::Client client;
        Connected c(client);
        db::Statement statement(c.database, c.transaction);
        statement.setSql(testCase.sql);
        statement.execQuery();
        const auto immediate = client.callsOf("dsql_execute_immediate");
        ASSERT_EQ(immediate.size(), testCase.direct ? 1u : 0u);
        if (testCase.direct) {
            EXPECT_EQ(client.names(), (Names{"dsql_execute_immediate"}));
            EXPECT_EQ(immediate[0].text, testCase.sql);
            EXPECT_EQ(immediate[0].option, 0) << "length 0: a zero-terminated text";
            EXPECT_EQ(immediate[0].dialect, 3);
        }
    }
}

TEST(Statement, ChecksTheDatabaseBeforeTheTransaction) {
    fake::Client client;
    db::Database database("Form1.PasswordDatabase", client.library(),
                          [] { return std::vector<std::string>{}; });
    db::Transaction transaction("Form1.PasswordTransaction", database,
                                db::programTransactionParams());
    db::Statement statement(database, transaction);
    statement.setSql("select max(id) from ADRES");
    try {
        statement.execQuery();
        FAIL();
    } catch (const db::ClientError& e) {
        EXPECT_STREQ(e.what(),
                     "Form1.PasswordDatabase: Cannot perform operation -- DB is not open.");
    }
    database.setName("a.fdb");
    database.connect();
    try {
        statement.execQuery();
        FAIL();
    } catch (const db::ClientError& e) {
        EXPECT_STREQ(e.what(), "Form1.PasswordTransaction :Transaction is not active.");
    }
    EXPECT_TRUE(client.callsOf("dsql_prepare").empty());
}

TEST(Statement, ErrorsCarryNoComponentLine) {
    fake::Client client;
    Connected c(client);
    client.failOn("dsql_prepare", {-204, "undefined name", {"Dynamic SQL Error", "Table unknown"}});
    db::Statement statement(c.database, c.transaction);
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
