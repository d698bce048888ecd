// The company database holds what its model says: every end-to-end check of the generators
// relies on that. And the settings the tests connect with are the shipped ones.
#include "company_fixture.h"
#include "db/settings.h"
#include "firebird_test_env.h"
#include "program_settings.h"
#include "resync/generator_list.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {
namespace {

// The largest ID of each table of the list, by table name. One select may not name them all
// (Firebird allows 256 contexts), so they are read in a few parts.
std::map<std::string, std::string> maximaOfAllTables(const std::string& database) {
    std::map<std::string, std::string> maxima;
    std::string sql;
    for (std::size_t i = 0; i < resync::GeneratorList.size(); ++i) {
        const std::string table(resync::GeneratorList[i].table);
        sql +=
            (sql.empty() ? "select " : ", ") + ("(select max(id) from " + table + ") as " + table);
        // A part ends after 50 tables and after the last one, so a list of 120 would be read at i
        // = 49, 99 and 119. Without the second condition a remainder below 50 would never be read.
        // Clearing the text makes the next part begin with "select" again.
        if (i % 50 == 49 || i + 1 == resync::GeneratorList.size()) {
            maxima.merge(queryRow(database, sql + " from rdb$database;"));
            sql.clear();
        }
    }
    return maxima;
}

// What the tables' keys, the page size and the forced writes of a database are, in one row.
std::map<std::string, std::string> layoutOf(const std::string& database) {
    // mon$database has a single row, so the result is one row too, and the aliases are the keys a
    // caller compares with.
    return queryRow(database,
                    "select (select count(*) from rdb$relation_constraints where "
                    "rdb$constraint_type = 'PRIMARY KEY') as KEYS, mon$page_size as PAGE_SIZE, "
                    "mon$forced_writes as FORCED_WRITES from mon$database;");
}

TEST(CompanyDatabase, DefaultHoldsEveryTableWithItsMaximumAndEveryGeneratorWrong) {
    const auto path = scratchDirectory() / "company.fdb";
    createCompanyDatabase(path);

    const auto maxima = maximaOfAllTables(path.string());
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        SCOPED_TRACE(std::string(entry.table));
        EXPECT_EQ(maxima.at(std::string(entry.table)), std::to_string(expectedMax(entry.table)));
    }

    const CompanyOptions defaults;
    const auto initial = initialGenerators(defaults);
    const auto expected = expectedGenerators(defaults);
    EXPECT_EQ(generatorValues(path.string()), initial);
    int ahead = 0;
    int behind = 0;
    // Both maps take their keys from the same list, so at() finds each generator. An entry at
    // index 0 has the maximum 100 and its generator at 1100, ahead; one at index 1 has 207 and
    // 206, behind. The two counts are needed because generators wrong in one direction only would
    // still pass the inequality.
    for (const auto& [generator, value] : initial) {
        SCOPED_TRACE(generator);
        EXPECT_NE(value, expected.at(generator));
        (value > expected.at(generator) ? ahead : behind) += 1;
    }
    EXPECT_GT(ahead, 0);
    EXPECT_GT(behind, 0);
    EXPECT_EQ(databaseDialect(path.string()), 3);
    const std::map<std::string, std::string> layout{
        {"KEYS", std::to_string(resync::GeneratorList.size())},
        {"PAGE_SIZE", "4096"},
        {"FORCED_WRITES", "1"}};
    EXPECT_EQ(layoutOf(path.string()), layout);
}

TEST(CompanyDatabase, CountedRowsFillTheTablesWithAGeneratorUnderAnAscendingKey) {
    // The benchmark's kind: IDs 1..N, keys added after the rows, generators at 0.
    sampledata::CompanyOptions options;
    options.rowsPerTable = 25;
    options.wrongGenerators = false;
    options.pageSize = 8192;
    const auto path = scratchDirectory() / "counted.fdb";
    sampledata::buildCompanyDatabase(path, options);

    const auto maxima = maximaOfAllTables(path.string());
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        SCOPED_TRACE(std::string(entry.table));
        // Tables without a generator stay empty here, and max() over no rows is null.
        EXPECT_EQ(maxima.at(std::string(entry.table)), entry.generator.empty() ? "<null>" : "25");
    }
    // A maximum of 25 would also fit a table with one row; counting the distinct IDs tells the two
    // apart.
    EXPECT_EQ(queryValue(path.string(), "select count(distinct id) from ADRES;"), "25");
    EXPECT_EQ(generatorValues(path.string()), initialGenerators(options));
    // The comparison above takes its right side from the model, so it would pass with any value
    // both agree on. These literals pin the model itself.
    EXPECT_EQ(initialGenerators(options).at("ADRES_ID_GEN"), 0);
    EXPECT_EQ(expectedGenerators(options).at("ADRES_ID_GEN"), 25);
    // The map is keyed by generator name, so two entries sharing a generator would leave it short.
    EXPECT_EQ(expectedGenerators(options).size(), resync::GeneratorCount);

    const std::map<std::string, std::string> layout{
        {"KEYS", std::to_string(resync::GeneratorList.size())},
        {"PAGE_SIZE", "8192"},
        {"FORCED_WRITES", "1"}};
    EXPECT_EQ(layoutOf(path.string()), layout);
}

struct VariantCase {
    const char* name;
    CompanyOptions options;
    const char* table;       // the table to look at
    const char* maxText;     // its max(id) as isql-fb prints it
    const char* columnType;  // the ID column's type as the database describes it
};

// The content replaces the table's default as a whole: the ID column's definition, the IDs as SQL
// literals (text IDs bring their own quotes), and the value its generator is expected to have.
CompanyOptions withTable(const char* table, TableContent content, int dialect = 3) {
    CompanyOptions options;
    options.dialect = dialect;
    options.tables[table] = std::move(content);
    return options;
}

TEST(CompanyDatabase, VariantsHoldWhatTheirOptionsSay) {
    // The last number of each content is the maximum as a whole number, cut toward zero: 12.75
    // gives 12 and -12.75 gives -12, while max(id) keeps its decimals. The CHAR IDs compare as
    // text, so '7' is above '12', and the expected value is 0. 5000000000 is past 2147483647, the
    // largest 32-bit value, and so needs BIGINT or, in dialect 1, DOUBLE PRECISION.
    const VariantCase cases[] = {
        {"scaled numeric", withTable("ADRES", {"NUMERIC(9,2)", {"1.50", "12.75", "-3"}, 12}),
         "ADRES", "12.75", "INTEGER scale -2"},
        {"negative numeric", withTable("ADRES", {"NUMERIC(9,2)", {"-12.75", "-20"}, -12}), "ADRES",
         "-12.75", "INTEGER scale -2"},
        {"char id", withTable("CARI", {"CHAR(10)", {"'7'", "'12'"}, 0}), "CARI", "7", "CHAR"},
        {"bigint above 2^31", withTable("STOK", {"BIGINT", {"12", "5000000000"}, 5000000000}),
         "STOK", "5000000000", "BIGINT"},
        {"negative maximum", withTable("KASA", {"INTEGER", {"-17", "-5"}, -5}), "KASA", "-5",
         "INTEGER"},
        {"empty table", withTable("DEPO", {"INTEGER", {}, 0}), "DEPO", "<null>", "INTEGER"},
        {"dialect 1", withTable("ADRES", {"INTEGER", {"3", "9"}, 9}, 1), "ADRES", "9", "INTEGER"},
        {"dialect 1 double above 2^31",
         withTable("ADRES", {"DOUBLE PRECISION", {"5000000000", "7"}, 5000000000}, 1), "ADRES",
         "5000000000.000000", "DOUBLE"},
        {"dialect 1 default table",
         [] {
             // Only the dialect differs from the defaults, so variantSql has nothing to change and
             // the copied database is tested as it is.
             CompanyOptions o;
             o.dialect = 1;
             return o;
         }(),
         "YETKILI", "", "INTEGER"},
    };
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = scratchDirectory() / (std::string(c.name) + ".fdb");
        createCompanyDatabase(path, c.options);
        const std::string db = path.string();

        EXPECT_EQ(databaseDialect(db), c.options.dialect);
        // A case with no text of its own is checked against the table's default maximum, which is
        // right only when the case leaves that table alone.
        const std::string maxText =
            *c.maxText != '\0' ? std::string(c.maxText) : std::to_string(expectedMax(c.table));
        EXPECT_EQ(queryValue(db, "select max(id) from " + std::string(c.table) + ";"), maxText);
        // The type is stored with the column's domain, hence the join through rdb$field_source.
        // Firebird keeps the scale as a negative number, so NUMERIC(9,2) reads as "INTEGER scale
        // -2"; a scale of 0 adds nothing.
        const auto type = queryRow(
            db,
            "select trim(case f.rdb$field_type when 8 then 'INTEGER' when 16 then 'BIGINT' "
            "when 14 then 'CHAR' when 27 then 'DOUBLE' else 'OTHER' end) || iif(f.rdb$field_scale "
            "<> 0, ' scale ' || "
            "f.rdb$field_scale, '') as T from rdb$relation_fields r join rdb$fields f on "
            "f.rdb$field_name = r.rdb$field_source where r.rdb$relation_name = '" +
                std::string(c.table) + "' and r.rdb$field_name = 'ID';");
        EXPECT_EQ(type.at("T"), c.columnType);
        // This compares the generators of all tables, so a variant that disturbed one it does not
        // mention would fail too.
        EXPECT_EQ(generatorValues(db), initialGenerators(c.options));
    }
}

TEST(CompanyDatabase, OmittedTableIsMissingButItsGeneratorIsThere) {
    CompanyOptions options;
    options.omittedTables = {"KUR_BAGLANTI2"};
    ASSERT_EQ(resync::GeneratorList[49].table, "KUR_BAGLANTI2");
    const auto path = scratchDirectory() / "company.fdb";
    createCompanyDatabase(path, options);

    EXPECT_EQ(queryValue(path.string(),
                         "select count(*) from rdb$relations where rdb$relation_name in "
                         "('KUR_BAGLANTI2', 'KUR_BAGLANTI1', 'MEDIA');"),
              "2");
    // The start value still follows from the content the table would have had: index 49 gives the
    // maximum 5043, and 49 % 3 is 1, so the generator stands at 5042.
    EXPECT_EQ(generatorValue(path.string(), "KUR_BAGLANTI2_ID_GEN"),
              initialGenerator(options, "KUR_BAGLANTI2_ID_GEN"));
}

TEST(ProgramSettings, AreTheConnectionLinesOfTheShippedSettingsFile) {
    // The tests' constants and the shipped file must change together; editing one alone fails
    // here.
    EXPECT_EQ(db::readConnectionSettings(TORNAVEL_SHIPPED_SETTINGS), programSettings);
}

TEST(CompanyDatabase, OpensThroughTheServer) {
    TORNAVEL_REQUIRE_SERVER();
    const auto path = scratchDirectory() / "company.fdb";
    createCompanyDatabase(path);

    const std::string remote = throughServer(path);
    EXPECT_EQ(generatorValues(remote), initialGenerators({}));
    // An embedded attachment has no remote protocol, so this value shows that the connection went
    // over the network instead of opening the file directly.
    EXPECT_EQ(queryValue(remote,
                         "select mon$remote_protocol from mon$attachments where "
                         "mon$attachment_id = current_connection;"),
              "TCPv4");
}

}  // namespace
}  // namespace testsupport
