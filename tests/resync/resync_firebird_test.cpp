// The run on a real company database: the embedded engine by plain path and the test server
// by "127.0.0.1:" and path. Every generator is read back afterwards through the server.
#include "company_fixture.h"
#include "db/connection.h"
#include "db/errors.h"
#include "firebird_test_env.h"
#include "resync/generator_list.h"
#include "resync/resync_run.h"
#include "tests/support/components.h"
#include "tests/support/recording_window.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>

namespace {

namespace fs = std::filesystem;
using testsupport::CompanyOptions;
using testsupport::TableContent;
using testsupport::throughServer;

// The window's components over the real client library, and what its runs showed.
struct Window : testsupport::Components {
    // The "Düzenle" button: returns the failure's message, or "" after a whole run.
    std::string run() {
        const testsupport::WindowRun outcome = testsupport::runAsWindow(company);
        if (outcome.completed()) ++completions;
        return outcome.failure;
    }
    int completions = 0;  // runs that went through the whole list
};

class CompanyRun : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { TORNAVEL_REQUIRE_SERVER(); }

    // Makes the company database, runs "Düzenle" on it once per entry of runs, closes the
    // connection, and reads every generator back.
    std::map<std::string, std::int64_t> runOn(const CompanyOptions& options,
                                              std::vector<std::string>& messages, int runs = 1,
                                              const std::string& fileName = "company.fdb") {
        const fs::path file = testsupport::scratchDirectory() / fileName;
        testsupport::createCompanyDatabase(file, options);
        {
            Window window;
            window.open(GetParam() ? throughServer(file) : file.string());
            for (int i = 0; i < runs; ++i) messages.push_back(window.run());
            completions = window.completions;
        }
        return testsupport::generatorValues(throughServer(file));
    }
    int completions = 0;
};

INSTANTIATE_TEST_SUITE_P(Firebird, CompanyRun, ::testing::Values(false, true),
                         [](const auto& paramInfo) {
                             return paramInfo.param ? "Server" : "Embedded";
                         });

TEST_P(CompanyRun, EveryGeneratorFollowsItsTableAndASecondRunChangesNothing) {
    const CompanyOptions options;
    ASSERT_NE(testsupport::initialGenerators(options), testsupport::expectedGenerators(options));
    std::vector<std::string> messages;
    EXPECT_EQ(runOn(options, messages, 2), testsupport::expectedGenerators(options));
    EXPECT_EQ(messages, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(completions, 2);
}

TEST_P(CompanyRun, ColumnTypesAndEdgeValues) {
    CompanyOptions options;
    options.tables["ADRES"] = {"INTEGER", {}, 0};                                // empty table
    options.tables["CARI"] = {"INTEGER", {"-40", "-7"}, -7};                     // negative maximum
    options.tables["DEPO"] = {"NUMERIC(9,2)", {"3.5", "12.75"}, 12};             // scaled
    options.tables["STOK"] = {"BIGINT", {"5000000000", "17"}, 5000000000};       // above 32 bits
    options.tables["KASA"] = {"DOUBLE PRECISION", {"-99.9"}, -99};               // floating point
    options.tables["YETKILI"] = {"VARCHAR(10)", {"'9'", "'120'", "'10'"}, 120};  // as numbers
    // The 27 tables without a generator are never read, so they need not exist.
    for (const auto& entry : resync::GeneratorList)
        if (entry.generator.empty()) options.omittedTables.insert(std::string(entry.table));
    std::vector<std::string> messages;
    EXPECT_EQ(runOn(options, messages), testsupport::expectedGenerators(options));
    EXPECT_EQ(messages.at(0), "");
}

TEST_P(CompanyRun, MissingTableStopsTheRunWithEarlierTablesCommitted) {
    CompanyOptions options;
    options.omittedTables.insert("KUR_BAGLANTI2");  // entry 50
    std::vector<std::string> messages;
    const auto values = runOn(options, messages);
    const std::string& message = messages.at(0);
    EXPECT_EQ(message.rfind("Undefined name.\r\n", 0), 0u) << "no component line: " << message;
    EXPECT_NE(message.find("KUR_BAGLANTI2"), std::string::npos) << message;
    EXPECT_EQ(completions, 0);

    // Entries 1 to 49 stay committed.
    const auto generatorsBefore =
        std::count_if(resync::GeneratorList.begin(), resync::GeneratorList.begin() + 49,
                      [](const resync::GeneratorEntry& entry) { return !entry.generator.empty(); });
    EXPECT_EQ(values, testsupport::committedUpTo(static_cast<int>(generatorsBefore), options));
}

// Text keys count as numbers: '120' is above '9'. A key the conversion refuses (a CHAR key
// keeps its padding blanks) or the server cannot cast stops the run at its table, with every
// earlier table committed and this table's generator untouched.
TEST_P(CompanyRun, TextKeysAreComparedAsNumbers) {
    struct Case {
        const char* name;
        int dialect;
        TableContent content;  // of BANKA_HAREKET, entry 3
        const char* failure;   // nullptr: the run completes; else a part of its message
    } const cases[] = {
        {"VARCHAR", 3, {"VARCHAR(10)", {"'9'", "'120'", "'10'"}, 120}, nullptr},
        {"VARCHAR primary key",
         3,
         {"VARCHAR(10) NOT NULL PRIMARY KEY", {"'10'", "'9'"}, 10},
         nullptr},
        {"VARCHAR in dialect 1", 1, {"VARCHAR(10)", {"'9'", "'120'", "'10'"}, 120}, nullptr},
        {"empty VARCHAR table", 3, {"VARCHAR(10)", {}, 0}, nullptr},
        {"CHAR(10) keeps its padding", 3, {"CHAR(10)", {"'42'"}, 42}, "Invalid data conversion."},
        {"text maximum that is no number",
         3,
         {"VARCHAR(10)", {"'10'", "'abc'"}, 0},
         "Invalid data conversion."},
        {"a key below the text maximum that is no number",
         3,
         {"VARCHAR(10)", {"'9'", "'1x'"}, 0},
         "from string \"1x\""},
        {"dialect 1: a key beyond 32 bits",
         1,
         {"VARCHAR(10)", {"'9'", "'5000000000'"}, 0},
         "overflow"},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompanyOptions options;
        options.dialect = c.dialect;
        options.tables["BANKA_HAREKET"] = c.content;
        std::vector<std::string> messages;
        const auto values =
            runOn(options, messages, 1, "company" + std::to_string(++made) + ".fdb");
        if (c.failure == nullptr) {
            EXPECT_EQ(messages.at(0), "");
            EXPECT_EQ(values, testsupport::expectedGenerators(options));
            continue;
        }
        EXPECT_NE(messages.at(0).find(c.failure), std::string::npos) << messages.at(0);
        EXPECT_EQ(completions, 0);
        auto expected = testsupport::initialGenerators(options);
        expected.at("ADRES_ID_GEN") = testsupport::expectedGenerators(options).at("ADRES_ID_GEN");
        EXPECT_EQ(values, expected) << "entry 1 committed, nothing from entry 3 on";
    }
}

TEST_P(CompanyRun, DialectOneDatabase) {
    CompanyOptions options;
    options.dialect = 1;
    options.tables["DEPO"] = {"NUMERIC(18,2)", {"3.5", "12.75"}, 12};  // a double in dialect 1
    std::vector<std::string> messages;
    EXPECT_EQ(runOn(options, messages), testsupport::expectedGenerators(options));
    EXPECT_EQ(messages.at(0), "");
}

TEST_P(CompanyRun, DialectOneRefusesAValueAbove32BitsWithAClearError) {
    CompanyOptions options;
    options.dialect = 1;
    options.tables["ADRES"] = {"DOUBLE PRECISION", {"5000000000"}, 5000000000};
    std::vector<std::string> messages;
    const auto values = runOn(options, messages);
    EXPECT_NE(messages.at(0).find("Token unknown"), std::string::npos) << messages.at(0);
    EXPECT_EQ(values.at("ADRES_ID_GEN"),
              testsupport::initialGenerators(options).at("ADRES_ID_GEN"));
}

}  // namespace
