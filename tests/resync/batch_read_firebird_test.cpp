// The generators read together, on real Firebird (the embedded engine by plain path and the
// test server by "127.0.0.1:"): every value, every way a key was read and every failure text
// equal to what reading each generator alone gives in the same transaction, on company
// databases whose tables take each of the reader's ways and fail in each of the ways a table
// can fail; in dialect 1, and on Firebird 4 with its 128-bit keys.
#include "company_fixture.h"
#include "db/client_library.h"
#include "db/connection.h"
#include "db/internal/client_api.h"
#include "db/statement.h"
#include "firebird4_test_env.h"
#include "firebird_test_env.h"
#include "resync/batch_read.h"
#include "resync/generator_list.h"
#include "tests/support/components.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using resync::BatchLimits;
using resync::GeneratorReading;
using resync::GeneratorToRead;
using resync::KeyRead;
using testsupport::CompanyOptions;
using testsupport::TableContent;

// The list's generators, and after them what only discovery gives: a generator serving two
// tables, a key column that is not ID, and the names the catalogue does not know.
std::vector<GeneratorToRead> generatorsToRead() {
    std::vector<GeneratorToRead> list;
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        if (entry.generator.empty()) continue;
        list.push_back({std::string(entry.generator), {{std::string(entry.table), "ID"}}});
    }
    list.push_back({"CARI_ID_GEN", {{"CARI", "ID"}, {"STOK", "ID"}}});
    list.push_back({"CARI_ID_GEN", {{"CARI", "NO_SUCH_COLUMN"}}});
    list.push_back({"NO_SUCH_GEN", {{"CARI", "ID"}}});
    list.push_back({"CARI_ID_GEN", {}});
    list.push_back({"\"CARI_ID_GEN\"", {{"\"STOK\"", "\"ID\""}}});
    return list;
}

// The company database with tables of every kind the reader treats its own way, in place of
// some of the list's, and entry 50's table missing.
CompanyOptions mixedCompany(int dialect) {
    CompanyOptions options;
    options.dialect = dialect;
    options.omittedTables.insert("KUR_BAGLANTI2");  // entry 50
    // Larger than a small table, searched through the primary key, and without one.
    options.tables["STOK"] = {"INTEGER NOT NULL", {"5000"}, 5000, 600, true};
    options.tables["CARI"] = {"INTEGER", {"NULL", "4000"}, 4000, 300, false};
    options.tables["FATURA"] = {"INTEGER NOT NULL", {}, 0, 0, true};  // empty, searched
    options.tables["ADRES"] = {"VARCHAR(10)", {"'9'", "'120'", "'10'"}, 120};
    options.tables["KASA"] = {"NUMERIC(9,2)", {"3.5", "12.75"}, 12};
    options.tables["BANKA_HESAP"] = {"DOUBLE PRECISION", {"-99.9"}, -99};
    options.tables["PERSONEL"] = {"INTEGER", {"NULL"}, 0};
    if (dialect == 3) options.tables["SIPARIS"] = {"BIGINT", {"5000000000", "17"}, 5000000000};
    options.tables["CSKART"] = {"VARCHAR(10)", {"'9'", "'x'"}, 9};  // a key that is no number
    return options;
}

// "generator table.column" of a generator to read, for messages and the failures expected.
std::string nameOf(const GeneratorToRead& generator) {
    std::string name = generator.generator;
    for (const resync::KeyedTable& table : generator.tables)
        name += " " + table.table + "." + table.column;
    return name;
}

void expectSameAsAlone(db::Transaction& transaction, std::span<const GeneratorToRead> list,
                       KeyRead keyRead, const BatchLimits& limits) {
    const std::vector<GeneratorReading> together =
        resync::readGenerators(transaction, list, keyRead, limits);
    ASSERT_EQ(together.size(), list.size());
    db::Statement statement(transaction);
    resync::LargestKeyReader keys(keyRead, limits.smallTable);
    const int dialect = transaction.defaultDatabase().sqlDialect();
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(nameOf(list[i]));
        const GeneratorReading alone =
            resync::readGeneratorAlone(statement, keys, list[i], dialect);
        EXPECT_EQ(together[i].current, alone.current);
        EXPECT_EQ(together[i].largestId, alone.largestId);
        EXPECT_EQ(together[i].readBy, alone.readBy);
        EXPECT_EQ(together[i].failure, alone.failure);
        if (alone.failure) failed.push_back(nameOf(list[i]));
    }
    // Entry 50, the key that is no number, the column and the generator that do not exist;
    // dialect 1 has no quoted names.
    std::vector<std::string> expected = {"CSKART_ID_GEN CSKART.ID",
                                         "KUR_BAGLANTI2_ID_GEN KUR_BAGLANTI2.ID",
                                         "CARI_ID_GEN CARI.NO_SUCH_COLUMN", "NO_SUCH_GEN CARI.ID"};
    if (dialect == 1) expected.push_back("\"CARI_ID_GEN\" \"STOK\".\"ID\"");
    EXPECT_EQ(failed, expected);
}

// The real client library, with the statements prepared through it counted.
db::ClientApi realApi;
int prepared = 0;

db::ClientLibrary countingPrepares() {
    static db::ClientLibrary real;
    realApi = real.api();
    db::ClientApi table = realApi;
    table.dsql_prepare = [](auto... arguments) {
        ++prepared;
        return realApi.dsql_prepare.function()(arguments...);
    };
    return db::ClientLibrary(table);
}

class BatchRead : public ::testing::TestWithParam<std::tuple<bool, int>> {
protected:
    void SetUp() override { TORNAVEL_REQUIRE_SERVER(); }

    std::string make() { return make(mixedCompany(std::get<1>(GetParam()))); }
    std::string make(const CompanyOptions& options) {
        const fs::path file = testsupport::scratchDirectory() / "company.fdb";
        testsupport::createCompanyDatabase(file, options);
        return std::get<0>(GetParam()) ? testsupport::throughServer(file) : file.string();
    }
};

INSTANTIATE_TEST_SUITE_P(Firebird, BatchRead,
                         ::testing::Combine(::testing::Values(false, true),
                                            ::testing::Values(3, 1)),
                         [](const auto& paramInfo) {
                             return std::string(std::get<0>(paramInfo.param) ? "Server"
                                                                             : "Embedded") +
                                    "Dialect" + std::to_string(std::get<1>(paramInfo.param));
                         });

// Each way of reading keys, small tables as the program sees them and every table with a row
// searched, one block as far as the engine takes it and blocks of a few tables each.
TEST_P(BatchRead, EveryReadingIsWhatReadingItAloneGives) {
    testsupport::Components window;
    window.open(make());
    const std::vector<GeneratorToRead> list = generatorsToRead();
    struct Case {
        const char* name;
        KeyRead keyRead;
        BatchLimits limits;
    };
    const Case cases[] = {
        {"index", KeyRead::Index, {}},
        {"index, every table searched", KeyRead::Index, {.smallTable = 0}},
        {"index, blocks of a few tables", KeyRead::Index, {.contexts = 10, .smallTable = 0}},
        {"index, short blocks", KeyRead::Index, {.text = 2000}},
        {"full scan", KeyRead::FullScan, {}},
        {"full scan, blocks of a few tables", KeyRead::FullScan, {.contexts = 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameAsAlone(window.transaction, list, c.keyRead, c.limits);
    }
}

// The list and its 110 tables, each of them with more rows than a small table, searched
// through its index: one catalogue select and a block or two, against several statements
// per table read alone.
TEST_P(BatchRead, TheStatementsDoNotGrowWithTheTables) {
    if (std::get<1>(GetParam()) == 1) GTEST_SKIP() << "dialect 1 reads each generator alone";
    testsupport::Components window(countingPrepares());
    window.open(make(CompanyOptions{}));
    std::vector<GeneratorToRead> list;
    for (const resync::GeneratorEntry& entry : resync::GeneratorList)
        if (!entry.generator.empty())
            list.push_back({std::string(entry.generator), {{std::string(entry.table), "ID"}}});
    prepared = 0;
    const std::vector<GeneratorReading> together =
        resync::readGenerators(window.transaction, list, KeyRead::Index, {.smallTable = 0});
    const int batched = prepared;
    prepared = 0;
    db::Statement statement(window.transaction);
    resync::LargestKeyReader keys(KeyRead::Index, 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const GeneratorReading alone = resync::readGeneratorAlone(statement, keys, list[i], 3);
        EXPECT_EQ(together[i].current, alone.current);
        EXPECT_EQ(together[i].largestId, alone.largestId);
        EXPECT_EQ(together[i].failure, alone.failure);
    }
    // The catalogue, then 3 table references a table in blocks of at most 240.
    EXPECT_LE(batched, 1 + 2) << "read alone: " << prepared;
    EXPECT_GE(prepared, static_cast<int>(list.size()) * 3);
}

// The failure texts are the single reads', the server's own: entry 50's table, byte for byte.
TEST_P(BatchRead, AMissingTableFailsWithTheServersText) {
    testsupport::Components window;
    window.open(make());
    const std::vector<GeneratorToRead> list = generatorsToRead();
    const std::vector<GeneratorReading> together =
        resync::readGenerators(window.transaction, list, KeyRead::Index);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].generator != "KUR_BAGLANTI2_ID_GEN") continue;
        ASSERT_TRUE(together[i].failure);
        EXPECT_EQ(*together[i].failure,
                  "Undefined name.\r\nDynamic SQL Error.\r\nSQL error code = -204.\r\nTable "
                  "unknown.\r\nKUR_BAGLANTI2.\r\nAt line 1, column 21.\r\n");
        EXPECT_FALSE(together[i].current);
    }
}

// Firebird 4's 128-bit keys: read exactly while they fit a generator, else the single read's
// failure naming the table and the value.
TEST(BatchReadFirebird4, WideKeysReadAsAlone) {
    TORNAVEL_REQUIRE_FIREBIRD4();
    CompanyOptions options = mixedCompany(3);
    options.tables["KUR_BAGLANTI2"] = {"INT128", {"1", "9223372036854775808"}, 0};
    options.omittedTables.clear();
    options.tables["KASA"] = {"NUMERIC(38,0)", {"5000000000", "-7"}, 5000000000};
    const std::string name = testsupport::firebird4Company("company.fdb", options);
    testsupport::Components window;
    window.open(name);
    const std::vector<GeneratorToRead> list = generatorsToRead();
    const std::vector<GeneratorReading> together =
        resync::readGenerators(window.transaction, list, KeyRead::Index);
    db::Statement statement(window.transaction);
    resync::LargestKeyReader keys;
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(nameOf(list[i]));
        const GeneratorReading alone = resync::readGeneratorAlone(statement, keys, list[i], 3);
        EXPECT_EQ(together[i].current, alone.current);
        EXPECT_EQ(together[i].largestId, alone.largestId);
        EXPECT_EQ(together[i].failure, alone.failure);
    }
}

}  // namespace
