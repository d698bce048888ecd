// The run on a real company database: the embedded engine by plain path and the test server
// by "127.0.0.1:" and path. Every generator is read back afterwards through the server.
#include "company_database.h"
#include "db/connection.h"
#include "db/errors.h"
#include "firebird_test_env.h"
#include "resync/generator_list.h"
#include "resync/resync_run.h"
#include "tests/support/components.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace fs = std::filesystem;
using testsupport::CompanyOptions;
using testsupport::TableContent;
using testsupport::throughServer;

// The window's components over the real client library, and what a run showed.
struct Window : testsupport::Components {
    // The "Düzenle" button: returns the failure's message, or "" after a whole run.
    std::string run() {
        try {
            resync::runResync(
                database, transaction,
                {[this] { ++pumps; }, [this](const std::string& text) { boxes.push_back(text); }});
        } catch (const db::Error& e) {
            return e.what();
        }
        return {};
    }
    int pumps = 0;
    std::vector<std::string> boxes;
};

class CompanyRun : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { TORNAVEL_REQUIRE_SERVER(); }

    // Makes the company database, runs "Düzenle" on it once per entry of runs, closes the
    // connection, and reads every generator back.
    std::map<std::string, std::int64_t> runOn(const CompanyOptions& options,
                                              std::vector<std::string>& messages, int runs = 1) {
        const fs::path file = testsupport::scratchDirectory() / "company.fdb";
        testsupport::createCompanyDatabase(file, options);
        {
            Window window;
            window.open(GetParam() ? throughServer(file) : file.string());
            for (int i = 0; i < runs; ++i) messages.push_back(window.run());
            boxes = window.boxes;
        }
        return testsupport::generatorValues(throughServer(file));
    }
    std::vector<std::string> boxes;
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
    EXPECT_EQ(boxes, (std::vector<std::string>{"İşlem tamamlandı!", "İşlem tamamlandı!"}));
}

TEST_P(CompanyRun, ColumnTypesAndEdgeValues) {
    CompanyOptions options;
    options.tables["ADRES"] = {"INTEGER", {}, 0};                           // empty table
    options.tables["CARI"] = {"INTEGER", {"-40", "-7"}, -7};                // negative maximum
    options.tables["DEPO"] = {"NUMERIC(9,2)", {"3.5", "12.75"}, 12};        // scaled
    options.tables["STOK"] = {"BIGINT", {"5000000000", "17"}, 5000000000};  // above 32 bits
    options.tables["KASA"] = {"DOUBLE PRECISION", {"-99.9"}, -99};          // floating point
    options.tables["YETKILI"] = {"VARCHAR(10)", {"'9'", "'10'"}, 9};        // text: '9' > '10'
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
    EXPECT_TRUE(boxes.empty());

    const auto expected = testsupport::expectedGenerators(options);
    const auto initial = testsupport::initialGenerators(options);
    for (std::size_t i = 0; i < resync::GeneratorList.size(); ++i) {
        const std::string generator(resync::GeneratorList[i].generator);
        if (generator.empty()) continue;
        SCOPED_TRACE(generator);
        EXPECT_EQ(values.at(generator), i < 49 ? expected.at(generator) : initial.at(generator));
    }
}

TEST_P(CompanyRun, CharIdKeepsItsPaddingAndCannotBeConverted) {
    CompanyOptions options;
    options.tables["BANKA_HAREKET"] = {"CHAR(10)", {"'42'"}, 42};  // entry 3
    std::vector<std::string> messages;
    const auto values = runOn(options, messages);
    EXPECT_EQ(messages.at(0), "Invalid data conversion.");
    EXPECT_EQ(values.at("ADRES_ID_GEN"),
              testsupport::expectedGenerators(options).at("ADRES_ID_GEN"));
    EXPECT_EQ(values.at("BANKA_HAREKET_ID_GEN"),
              testsupport::initialGenerators(options).at("BANKA_HAREKET_ID_GEN"));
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
