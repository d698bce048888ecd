// The largest key read through the key's index, on real Firebird (the embedded engine by plain
// path and the test server by "127.0.0.1:"): every value compared with what max() says in the
// same transaction, which tables fall back to max(), and failures that read exactly as max()'s.
#include "db/column_value.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/statement.h"
#include "firebird_test_env.h"
#include "resync/largest_key.h"
#include "resync/resync_run.h"
#include "tests/support/components.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using resync::KeyRead;
using testsupport::throughServer;

struct KeyCase {
    const char* table;
    const char* definition;  // the table's columns and indexes, then its rows
    KeyRead expected;        // how the reader reads it
};

// Each table a case of the rule; max() decides the value in every one of them.
const KeyCase keyCases[] = {
    {"NULL_KEYS",
     "(ID bigint); create index NULL_KEYS_I on NULL_KEYS (ID);"
     "insert into NULL_KEYS values (null); insert into NULL_KEYS values (5);"
     "insert into NULL_KEYS values (null);",
     KeyRead::Index},
    {"ONLY_NULLS",
     "(ID integer); create index ONLY_NULLS_I on ONLY_NULLS (ID);"
     "insert into ONLY_NULLS values (null);",
     KeyRead::Index},
    {"EMPTY", "(ID integer primary key);", KeyRead::Index},
    {"NEGATIVE",
     "(ID integer primary key); insert into NEGATIVE values (-40);"
     "insert into NEGATIVE values (-7);",
     KeyRead::Index},
    {"GAPS",
     "(ID integer primary key); insert into GAPS values (1); insert into GAPS values (2);"
     "insert into GAPS values (1000); insert into GAPS values (1000003);",
     KeyRead::Index},
    {"ONE_ROW", "(ID integer primary key); insert into ONE_ROW values (0);", KeyRead::Index},
    {"INTEGER_LIMITS",
     "(ID integer primary key); insert into INTEGER_LIMITS values (2147483647);"
     "insert into INTEGER_LIMITS values (-2147483648);",
     KeyRead::Index},
    {"INTEGER_NEAR_TOP",
     "(ID integer primary key);"
     "insert into INTEGER_NEAR_TOP values (2147483646);",
     KeyRead::Index},
    {"INTEGER_BOTTOM",
     "(ID integer primary key);"
     "insert into INTEGER_BOTTOM values (-2147483648);",
     KeyRead::Index},
    {"SMALLINT_LIMITS",
     "(ID smallint primary key); insert into SMALLINT_LIMITS values (32767);"
     "insert into SMALLINT_LIMITS values (-32768);",
     KeyRead::Index},
    {"BIGINT_TOP",
     "(ID bigint primary key); insert into BIGINT_TOP values (9223372036854775807);"
     "insert into BIGINT_TOP values (0);",
     KeyRead::Index},
    {"BIGINT_NEAR_TOP",
     "(ID bigint primary key);"
     "insert into BIGINT_NEAR_TOP values (9223372036854775806);"
     "insert into BIGINT_NEAR_TOP values (-9223372036854775807);",
     KeyRead::Index},
    {"BIGINT_BOTTOM",
     "(ID bigint primary key);"
     "insert into BIGINT_BOTTOM values (-9223372036854775807 - 1);",
     KeyRead::Index},
    {"ABOVE_32_BITS",
     "(ID bigint primary key); insert into ABOVE_32_BITS values (5000000000);"
     "insert into ABOVE_32_BITS values (17);",
     KeyRead::Index},
    {"NUMERIC_NO_SCALE",
     "(ID numeric(18,0) primary key);"
     "insert into NUMERIC_NO_SCALE values (123456789012);",
     KeyRead::Index},
    {"COMPOSITE",
     "(ID integer not null, B integer not null, primary key (ID, B));"
     "insert into COMPOSITE values (8, 1); insert into COMPOSITE values (8, 2);"
     "insert into COMPOSITE values (3, 9);",
     KeyRead::Index},
    {"ASCENDING_AND_DESCENDING",
     "(ID integer); create descending index AD_D on ASCENDING_AND_DESCENDING (ID);"
     "create index AD_A on ASCENDING_AND_DESCENDING (ID);"
     "insert into ASCENDING_AND_DESCENDING values (12);",
     KeyRead::Index},
    {"DESCENDING_ONLY",
     "(ID integer); create descending index DO_D on DESCENDING_ONLY (ID);"
     "insert into DESCENDING_ONLY values (12);"
     "insert into DESCENDING_ONLY values (4);",
     KeyRead::FullScan},
    {"NO_INDEX", "(ID integer); insert into NO_INDEX values (12);", KeyRead::FullScan},
    {"SECOND_SEGMENT",
     "(A integer not null, ID integer not null, primary key (A, ID));"
     "insert into SECOND_SEGMENT values (1, 30);",
     KeyRead::FullScan},
    {"INACTIVE_INDEX",
     "(ID integer); create index II_A on INACTIVE_INDEX (ID);"
     "alter index II_A inactive; insert into INACTIVE_INDEX values (6);",
     KeyRead::FullScan},
    {"EXPRESSION_INDEX",
     "(ID integer); create index EI_E on EXPRESSION_INDEX computed by (ID);"
     "insert into EXPRESSION_INDEX values (6);",
     KeyRead::FullScan},
    {"TEXT_KEY",
     "(ID varchar(10) primary key); insert into TEXT_KEY values ('9');"
     "insert into TEXT_KEY values ('120'); insert into TEXT_KEY values ('10');",
     KeyRead::FullScan},
    {"SCALED_KEY",
     "(ID numeric(9,2) primary key); insert into SCALED_KEY values (3.5);"
     "insert into SCALED_KEY values (12.75);",
     KeyRead::FullScan},
    {"DOUBLE_KEY", "(ID double precision primary key); insert into DOUBLE_KEY values (-99.9);",
     KeyRead::FullScan},
};

// The smallest BIGINT has no literal of its own: its digits alone overflow.
std::string literal(std::int64_t key) {
    if (key == std::numeric_limits<std::int64_t>::min()) return "-9223372036854775807 - 1";
    return std::to_string(key);
}

// Random keys over the whole BIGINT range, clustered ones, the limits and NULLs; then some
// deleted. The same seed makes the same table.
std::string randomTable(const std::string& table, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const auto pick = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    std::string sql = "create table " + table + " (ID bigint unique);\n";
    std::vector<std::int64_t> keys;
    const int rows = static_cast<int>(pick(1, 400));
    const std::int64_t centre = pick(std::numeric_limits<std::int64_t>::min() / 2,
                                     std::numeric_limits<std::int64_t>::max() / 2);
    for (int i = 0; i < rows; ++i) {
        std::int64_t key = 0;
        switch (pick(0, 5)) {
            case 0:
                key = pick(std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max());
                break;
            case 1:
                key = pick(-1000, 1000);
                break;
            case 2:
                key = centre + pick(-100000, 100000);
                break;
            case 3:
                key = std::numeric_limits<std::int64_t>::max() - pick(0, 3);
                break;
            case 4:
                key = pick(0, std::numeric_limits<std::int32_t>::max());
                break;
            default:
                sql += "insert into " + table + " values (null);\n";
                continue;
        }
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        keys.push_back(key);
        sql += "insert into " + table + " values (" + literal(key) + ");\n";
    }
    // Delete the largest ones often, since they decide the answer.
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (pick(0, 3) == 0 || (i + 3 >= keys.size() && pick(0, 1) == 0))
            sql += "delete from " + table + " where ID = " + literal(keys[i]) + ";\n";
    }
    return sql;
}

constexpr std::uint64_t randomSeeds[] = {1, 23, 4242, 20261214, 987654321};

// A table of keys 1 to rows under a primary key: the sizes around a small table's.
std::string countedTable(const std::string& table, int rows) {
    return "create table " + table + " (ID integer primary key);\n" +
           "set term ^;\n"
           "execute block as declare i integer = 1; begin\n"
           "  while (i <= " +
           std::to_string(rows) + ") do begin insert into " + table +
           " values (:i); i = i + 1; end\n"
           "end^\n"
           "set term ;^\n";
}

constexpr int smallTable = resync::LargestKeyReader::smallTableRows;
const std::pair<const char*, int> countedTables[] = {{"AT_SMALL_LIMIT", smallTable},
                                                     {"ABOVE_SMALL_LIMIT", smallTable + 1}};

class LargestKeyOnFirebird : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { TORNAVEL_REQUIRE_SERVER(); }

    // A dialect 3 database with every case's table and the random tables.
    std::string make() {
        m_file = testsupport::scratchDirectory() / "keys.fdb";
        std::string sql;
        for (const KeyCase& c : keyCases)
            sql += "create table " + std::string(c.table) + " " + c.definition + "\n";
        for (const std::uint64_t seed : randomSeeds)
            sql += randomTable("RANDOM_" + std::to_string(seed), seed);
        for (const auto& [table, rows] : countedTables) sql += countedTable(table, rows);
        testsupport::createDatabase(m_file, 3, sql);
        return name();
    }
    [[nodiscard]] std::string name() const {
        return GetParam() ? throughServer(m_file) : m_file.string();
    }

    // How many rows a table holds, NULL keys too.
    static std::int64_t rowsOf(db::Transaction& transaction, const std::string& table) {
        db::Statement statement(transaction);
        statement.setSql("select count(*) from " + table);
        statement.execQuery();
        return db::columnAsInteger(statement.firstColumn());
    }

    // What the reader and max() each make of a table, in the same transaction.
    static void expectSameAsMax(db::Transaction& transaction, resync::LargestKeyReader& reader,
                                const std::string& table, KeyRead expected) {
        SCOPED_TRACE(table);
        db::Statement statement(transaction);
        const resync::LargestKey key = reader.read(statement, table, "id", 3);
        EXPECT_EQ(key.value, resync::readLargestKey(statement, table, "id", 3));
        EXPECT_EQ(key.readBy, expected);
    }

    fs::path m_file;
};

INSTANTIATE_TEST_SUITE_P(Firebird, LargestKeyOnFirebird, ::testing::Values(false, true),
                         [](const auto& paramInfo) {
                             return paramInfo.param ? "Server" : "Embedded";
                         });

TEST_P(LargestKeyOnFirebird, EveryCaseGivesWhatMaxGives) {
    testsupport::Components window;
    window.open(make());
    std::vector<std::pair<std::string, KeyRead>> tables;  // and how a search reads them
    for (const KeyCase& c : keyCases) tables.emplace_back(c.table, c.expected);
    for (const std::uint64_t seed : randomSeeds)
        tables.emplace_back("RANDOM_" + std::to_string(seed), KeyRead::Index);
    for (const auto& [table, rows] : countedTables) tables.emplace_back(table, KeyRead::Index);
    // Small tables as the program sees them, every table with a row searched, and a size
    // between the cases' (GAPS with its four rows searched, COMPOSITE with three read whole).
    // A table no larger than a small one is read whole, by its first rows.
    for (const int small : {smallTable, 0, 3}) {
        SCOPED_TRACE("small table: " + std::to_string(small));
        resync::LargestKeyReader reader(KeyRead::Index, small);
        for (const auto& [table, searched] : tables) {
            const bool whole = rowsOf(window.transaction, table) <= small;
            expectSameAsMax(window.transaction, reader, table,
                            whole ? KeyRead::FullScan : searched);
        }
    }

    // Asked for a full scan, every table is read by max().
    resync::LargestKeyReader fullScan(KeyRead::FullScan);
    for (const KeyCase& c : keyCases)
        expectSameAsMax(window.transaction, fullScan, c.table, KeyRead::FullScan);
}

// Another connection deletes the largest keys and commits while this transaction is open (so
// the old versions stay, not yet collected), inserts larger ones without committing, and
// deletes without committing: the reader sees what max() sees, each time.
TEST_P(LargestKeyOnFirebird, VersionsOfOtherTransactionsAsMaxSeesThem) {
    make();
    testsupport::Components window;
    window.open(name());
    testsupport::Components other;
    other.open(name());
    db::Statement change(other.transaction);
    const auto run = [&](const std::string& sql) {
        change.setSql(sql);
        change.executeImmediate();
    };
    // Read whole as small tables, and searched.
    resync::LargestKeyReader whole;
    resync::LargestKeyReader searched(KeyRead::Index, 0);
    const auto expectBoth = [&](const std::string& table) {
        expectSameAsMax(window.transaction, whole, table, KeyRead::FullScan);
        expectSameAsMax(window.transaction, searched, table, KeyRead::Index);
    };

    run("delete from GAPS where ID >= 1000");
    other.transaction.commitRetaining();
    expectBoth("GAPS");

    run("insert into NEGATIVE values (900)");
    run("delete from INTEGER_LIMITS where ID = 2147483647");
    run("delete from BIGINT_TOP");
    expectBoth("NEGATIVE");
    expectBoth("INTEGER_LIMITS");
    expectBoth("BIGINT_TOP");

    // This transaction's own deletes.
    db::Statement own(window.transaction);
    own.setSql("delete from SMALLINT_LIMITS where ID > 0");
    own.executeImmediate();
    expectBoth("SMALLINT_LIMITS");
}

// The failures of a table the run cannot read are max()'s own, byte for byte.
TEST_P(LargestKeyOnFirebird, FailuresReadExactlyAsMaxReportsThem) {
    make();
    testsupport::Components window;
    window.open(name());
    resync::LargestKeyReader reader(KeyRead::Index, 0);  // every table with a row searched
    for (const char* table : {"KUR_BAGLANTI2", "NO_SUCH_TABLE"}) {
        db::Statement statement(window.transaction);
        const std::string fast =
            testsupport::messageOf([&] { (void)reader.read(statement, table, "id", 3); });
        EXPECT_EQ(fast, testsupport::messageOf(
                            [&] { (void)resync::readLargestKey(statement, table, "id", 3); }));
        EXPECT_NE(fast.find("Table unknown"), std::string::npos) << fast;
    }
    db::Statement statement(window.transaction);
    const std::string column =
        testsupport::messageOf([&] { (void)reader.read(statement, "NO_INDEX", "NUMARA", 3); });
    EXPECT_NE(column.find("Column unknown"), std::string::npos) << column;
    // The reader is still good for the next table.
    expectSameAsMax(window.transaction, reader, "GAPS", KeyRead::Index);
}

// A user without the right to read the table: the index search fails and max() speaks.
TEST_P(LargestKeyOnFirebird, NoPermissionReadsAsMaxReportsIt) {
    if (!GetParam()) GTEST_SKIP() << "the embedded engine checks no password";
    make();
    testsupport::runIsql(name(),
                         "create or alter user KEY_READER password 'anahtar';\n"
                         "commit;\n"
                         "grant select on GAPS to KEY_READER;\n"
                         "commit;\n");
    testsupport::Components window(db::ClientLibrary(), [] {
        return std::vector<std::string>{"user_name=KEY_READER", "password=anahtar",
                                        "lc_ctype=WIN1254"};
    });
    window.open(name());
    resync::LargestKeyReader reader(KeyRead::Index, 0);  // every table with a row searched
    db::Statement statement(window.transaction);
    const std::string fast =
        testsupport::messageOf([&] { (void)reader.read(statement, "NEGATIVE", "id", 3); });
    EXPECT_EQ(fast, testsupport::messageOf(
                        [&] { (void)resync::readLargestKey(statement, "NEGATIVE", "id", 3); }));
    EXPECT_NE(fast.find("No permission for SELECT access to TABLE NEGATIVE"), std::string::npos)
        << fast;
    expectSameAsMax(window.transaction, reader, "GAPS", KeyRead::Index);
}

// A dialect 1 connection has no BIGINT to search with: max() there.
TEST_P(LargestKeyOnFirebird, Dialect1ReadsByMax) {
    m_file = testsupport::scratchDirectory() / "dialect1.fdb";
    testsupport::createDatabase(m_file, 1,
                                "create table GAPS (ID integer primary key);\n"
                                "insert into GAPS values (1); insert into GAPS values (70);\n");
    testsupport::Components window;
    window.open(name());
    resync::LargestKeyReader reader;
    db::Statement statement(window.transaction);
    ASSERT_EQ(window.database.sqlDialect(), 1);
    const resync::LargestKey key =
        reader.read(statement, "GAPS", "id", window.database.sqlDialect());
    EXPECT_EQ(key.value, 70);
    EXPECT_EQ(key.readBy, KeyRead::FullScan);
}

}  // namespace
