// The run against a Firebird 4 server (scripts/fb4server), with this machine's own client
// library: company databases made there in both dialects, every generator read back, and the
// next key drawn from each generator checked against the data. Firebird 4 changed what
// "alter sequence ... restart with" means; "set generator" still means "the current value is
// n", so the next key is the largest ID + 1. Also the 128-bit keys that only Firebird 4 has.
#include "company_fixture.h"
#include "db/connection.h"
#include "firebird4_test_env.h"
#include "firebird_test_env.h"
#include "resync/generator_list.h"
#include "resync/resync_run.h"
#include "tests/support/components.h"
#include "tests/support/recording_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

using testsupport::CompanyOptions;
using testsupport::TableContent;

// Clicks "Düzenle" once on the database and closes the connection again; returns the failure
// box's text ("" after a whole run).
std::string runWindowOn(const std::string& name) {
    testsupport::Components window;
    window.open(name);
    const testsupport::WindowRun run = testsupport::runAsWindow(window.company);
    EXPECT_EQ(run.completed(), run.failure.empty()) << run.failure;
    return run.failure;
}

class Firebird4Company : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { TORNAVEL_REQUIRE_FIREBIRD4(); }
};

INSTANTIATE_TEST_SUITE_P(Dialect, Firebird4Company, ::testing::Values(3, 1),
                         [](const auto& paramInfo) {
                             return "Dialect" + std::to_string(paramInfo.param);
                         });

TEST_P(Firebird4Company, EveryGeneratorFollowsItsTableAndTheNextKeyIsTheLargestPlusOne) {
    CompanyOptions options;
    options.dialect = GetParam();
    const std::string name = testsupport::firebird4Company("company.fdb", options);
    ASSERT_EQ(runWindowOn(name), "");
    ASSERT_EQ(testsupport::queryValue(
                  name, "select rdb$get_context('SYSTEM', 'ENGINE_VERSION') from rdb$database;")
                  .substr(0, 2),
              "4.");
    ASSERT_EQ(testsupport::databaseDialect(name), GetParam());

    const auto expected = testsupport::expectedGenerators(options);
    EXPECT_EQ(testsupport::generatorValues(name), expected);
    std::map<std::string, std::int64_t> nextKeys;
    for (const auto& [generator, largest] : expected) nextKeys[generator] = largest + 1;
    EXPECT_EQ(testsupport::largestAfterDrawingNextKeys(name), nextKeys);
}

TEST_P(Firebird4Company, MissingTableStopsTheRunWithTheServersTextAndEarlierTablesCommitted) {
    CompanyOptions options;
    options.dialect = GetParam();
    options.omittedTables.insert("KUR_BAGLANTI2");  // entry 50
    const std::string name = testsupport::firebird4Company("company.fdb", options);
    const std::string message = runWindowOn(name);
    EXPECT_EQ(message,
              "Undefined name.\r\nDynamic SQL Error.\r\nSQL error code = -204.\r\nTable "
              "unknown.\r\nKUR_BAGLANTI2.\r\nAt line 1, column 21.\r\n");

    const auto generatorsBefore =
        std::count_if(resync::GeneratorList.begin(), resync::GeneratorList.begin() + 49,
                      [](const resync::GeneratorEntry& entry) { return !entry.generator.empty(); });
    EXPECT_EQ(testsupport::generatorValues(name),
              testsupport::committedUpTo(static_cast<int>(generatorsBefore), options));
}

// A 128-bit key above what a generator holds stops the window's run at its table, naming the
// table and the value; every earlier table is committed, this one's generator is untouched.
TEST(Firebird4WideKeys, AKeyBeyondAGeneratorStopsTheWindowsRunAtItsTable) {
    TORNAVEL_REQUIRE_FIREBIRD4();
    CompanyOptions options;
    options.tables["KUR_BAGLANTI2"] = {"INT128", {"1", "9223372036854775808"}, 0};  // entry 50
    const std::string name = testsupport::firebird4Company("company.fdb", options);
    EXPECT_EQ(runWindowOn(name),
              "The largest ID of KUR_BAGLANTI2, 9223372036854775808, does not fit a generator "
              "(at most 9223372036854775807).");
    const auto generatorsBefore =
        std::count_if(resync::GeneratorList.begin(), resync::GeneratorList.begin() + 49,
                      [](const resync::GeneratorEntry& entry) { return !entry.generator.empty(); });
    EXPECT_EQ(testsupport::generatorValues(name),
              testsupport::committedUpTo(static_cast<int>(generatorsBefore), options));
}

// Keys of Firebird 4's 128-bit type (INT128, NUMERIC and DECIMAL of 19 to 38 digits) are read
// exactly while their largest value fits a generator; beyond that the entry fails by name and
// its generator keeps its value.
TEST(Firebird4WideKeys, ReadExactlyWhileTheyFitAGenerator) {
    TORNAVEL_REQUIRE_FIREBIRD4();
    struct Case {
        const char* column;
        std::vector<std::string> ids;
        std::optional<std::int64_t> expected;  // none: the entry fails with failure
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"INT128", {"5000000000", "17"}, 5000000000, ""},
        {"INT128", {}, 0, ""},  // an empty table
        {"NUMERIC(38,0)", {"-40", "-7"}, -7, ""},
        {"NUMERIC(19,0)", {"9223372036854775807", "1"}, INT64_MAX, ""},
        {"NUMERIC(38,2)", {"12.75", "3.5"}, 12, ""},
        {"DECIMAL(20,0)", {"-9223372036854775808"}, INT64_MIN, ""},
        {"INT128", {"9223372036854775808"}, std::nullopt, "9223372036854775808"},
        {"INT128",
         {"170141183460469231731687303715884105727"},
         std::nullopt,
         "170141183460469231731687303715884105727"},
        {"NUMERIC(38,0)",
         {"-9223372036854775809"},
         std::nullopt,
         "-9223372036854775809, does not fit a generator (at least -9223372036854775808)"},
    };
    std::string script;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string table = "WIDE" + std::to_string(i);
        script += "create table " + table + " (ID " + cases[i].column + ");\n";
        script += "create generator G_" + table + ";\n";
        script += "set generator G_" + table + " to 77;\n";
        for (const std::string& id : cases[i].ids)
            script += "insert into " + table + " (ID) values (" + id + ");\n";
    }
    const std::string name = testsupport::firebird4Database("wide.fdb");
    testsupport::createDatabase(name, 3, script);

    std::vector<std::string> failures(cases.size());
    {
        testsupport::Components window;
        window.open(name);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const std::string table = "WIDE" + std::to_string(i);
            failures[i] = testsupport::messageOf(
                [&] { resync::SyncGenerator(window.transaction, table, "G_" + table); });
        }
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string table = "WIDE" + std::to_string(i);
        SCOPED_TRACE(table + " " + c.column + " " + (c.ids.empty() ? "" : c.ids.front()));
        if (c.expected) {
            EXPECT_EQ(failures[i], "(no failure)");
            EXPECT_EQ(testsupport::generatorValue(name, "G_" + table), *c.expected);
        } else {
            EXPECT_EQ(failures[i].rfind("The largest ID of " + table + ", ", 0), 0u) << failures[i];
            EXPECT_NE(failures[i].find(c.failure), std::string::npos) << failures[i];
            EXPECT_EQ(testsupport::generatorValue(name, "G_" + table), 77);
        }
    }
}

}  // namespace
