// The run against the recording fake client: the calls per table, the statement texts, the
// dialect, the pump, and where a failure stops it.
#include "resync/resync_run.h"
#include "db/connection.h"
#include "db/errors.h"
#include "resync/generator_list.h"
#include "tests/support/components.h"
#include "tests/support/fake_client.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

struct Window : testsupport::Components {
    explicit Window(fake::Client& client) : Components(client.library()) {}

    void connect(fake::Client& client, bool start = true) {
        database.setName("company.fdb");
        database.connect();
        if (start) transaction.start();
        client.clear();
    }

    // Runs as the "Düzenle" button does, counting pumps and boxes.
    void run() {
        resync::runResync(
            database, transaction,
            {[this] { ++pumps; }, [this](const std::string& text) { boxes.push_back(text); }});
    }

    int pumps = 0;
    std::vector<std::string> boxes;
};

const Names perTable{"dsql_alloc_statement2",
                     "dsql_prepare",
                     "dsql_sql_info",
                     "dsql_execute",
                     "dsql_fetch",
                     "dsql_free_statement",
                     "dsql_free_statement",
                     "dsql_execute_immediate",
                     "commit_retaining"};

TEST(ResyncRun, EveryTableWithAGeneratorGetsItsCallsInOrder) {
    fake::Client client;
    Window window(client);
    window.connect(client);
    client.databaseDialect = 3;
    client.column = {SQL_LONG, 0, false, fake::raw<std::int32_t>(-7)};
    window.run();

    Names expected;
    for (int i = 0; i < 110; ++i) expected.insert(expected.end(), perTable.begin(), perTable.end());
    EXPECT_EQ(client.names(), expected);
    EXPECT_EQ(window.pumps, 110);
    EXPECT_EQ(window.boxes, (std::vector<std::string>{"İşlem tamamlandı!"}));

    const auto prepared = client.callsOf("dsql_prepare");
    const auto set = client.callsOf("dsql_execute_immediate");
    std::size_t k = 0;
    for (const auto& [table, generator] : resync::GeneratorList) {
        if (generator.empty()) continue;
        SCOPED_TRACE(table);
        EXPECT_EQ(prepared.at(k).text, "select max(id) from " + std::string(table));
        EXPECT_EQ(set.at(k).text, "set generator " + std::string(generator) + " TO -7");
        ++k;
    }
    for (const fake::Call& call : client.calls) {
        if (call.dialect != -1) {
            EXPECT_EQ(call.dialect, 3) << call.name;
        }
    }
    const auto freed = client.callsOf("dsql_free_statement");
    EXPECT_EQ(freed.at(0).option, DSQL_close);
    EXPECT_EQ(freed.at(1).option, DSQL_drop);
}

TEST(ResyncRun, ValuesAreWrittenInPlainDecimal) {
    struct Case {
        const char* name;
        fake::Column column;
        const char* statement;
    } const cases[] = {
        {"empty table",
         {SQL_LONG, 0, true, fake::raw<std::int32_t>(0)},
         "set generator ADRES_ID_GEN TO 0"},
        {"negative",
         {SQL_LONG, 0, false, fake::raw<std::int32_t>(-15)},
         "set generator ADRES_ID_GEN TO -15"},
        {"scaled 12.75",
         {SQL_LONG, -2, false, fake::raw<std::int32_t>(1275)},
         "set generator ADRES_ID_GEN TO 12"},
        {"BIGINT above 32 bits",
         {SQL_INT64, 0, false, fake::raw<std::int64_t>(5000000000)},
         "set generator ADRES_ID_GEN TO 5000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Client client;
        Window window(client);
        window.connect(client);
        client.column = c.column;
        resync::SyncGenerator(window.transaction, "ADRES", "ADRES_ID_GEN", {});
        EXPECT_EQ(client.callsOf("dsql_execute_immediate").at(0).text, c.statement);
    }
}

TEST(ResyncRun, DialectOneDatabaseGetsDialectOneStatements) {
    fake::Client client;
    client.databaseDialect = 1;
    Window window(client);
    window.connect(client);
    resync::SyncGenerator(window.transaction, "ADRES", "ADRES_ID_GEN", {});
    for (const fake::Call& call : client.calls) {
        if (call.dialect != -1) {
            EXPECT_EQ(call.dialect, 1) << call.name;
        }
    }
}

TEST(ResyncRun, NotConnectedDoesNothingAtAll) {
    fake::Client client;
    Window window(client);
    window.run();
    EXPECT_TRUE(client.calls.empty());
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_EQ(window.pumps, 0);
}

TEST(ResyncRun, EntryWithoutAGeneratorCausesNoCall) {
    fake::Client client;
    Window window(client);
    window.connect(client);
    int pumps = 0;
    resync::SyncGenerator(window.transaction, "BANKA_AYLIK", "", [&] { ++pumps; });
    EXPECT_TRUE(client.calls.empty());
    EXPECT_EQ(pumps, 0);
}

TEST(ResyncRun, ConnectedWithoutTransactionFailsAtTheFirstTableBeforeSendingAnything) {
    fake::Client client;
    Window window(client);
    window.connect(client, false);
    try {
        window.run();
        FAIL();
    } catch (const db::ClientError& e) {
        EXPECT_STREQ(e.what(), "Form1.PasswordTransaction :Transaction is not active.");
    }
    EXPECT_TRUE(client.calls.empty());
    EXPECT_TRUE(window.boxes.empty());
}

TEST(ResyncRun, AFailureStopsTheRunAtItsTable) {
    struct Case {
        const char* name;
        const char* call;
        const char* message;
    } const cases[] = {
        {"missing table", "dsql_prepare", "Table unknown.\r\n"},
        {"missing generator", "dsql_execute_immediate", "Table unknown.\r\n"},
        {"failed commit", "commit_retaining", "Form1.PasswordTransaction:\r\nTable unknown.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Client client;
        Window window(client);
        window.connect(client);
        client.failOn(c.call, {-204, "", {"table unknown"}}, 40);  // the 40th generator's table
        try {
            window.run();
            FAIL();
        } catch (const db::DatabaseError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(client.callsOf("commit_retaining").size(),
                  std::string(c.call) == "commit_retaining" ? 40u : 39u);
        EXPECT_EQ(window.pumps, 39);
        EXPECT_TRUE(window.boxes.empty());
        EXPECT_TRUE(window.database.connected());
        EXPECT_TRUE(window.transaction.active());
    }
}

}  // namespace
