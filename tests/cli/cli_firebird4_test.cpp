// tornavel-cli against a Firebird 4 server (scripts/fb4server) with this machine's own client
// library: check, fix and --discover on company databases made there, in both dialects.
#include "cli_process.h"

#include "company_fixture.h"
#include "firebird4_test_env.h"
#include "firebird_test_env.h"
#include "resync/generator_list.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <map>

namespace {

using clitest::runCli;
using nlohmann::json;
using testsupport::CompanyOptions;
using Values = std::map<std::string, std::int64_t>;

// A column of every row of a report, by generator.
template <typename T>
std::map<std::string, T> byGenerator(const json& document, const char* column) {
    std::map<std::string, T> values;
    // at() throws on a row without the column and get<T>() on a value of another type, so a null
    // max_id ends the test with an exception instead of counting as 0. Of two rows with the same
    // generator, the last one's value stays.
    for (const json& row : document.at("generators"))
        values[row.at("generator")] = row.at(column).get<T>();
    return values;
}

// The parameter is the SQL dialect of the company database. A test must copy it into
// options.dialect before it calls company(), which does not read it.
class CliOnFirebird4 : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { TORNAVEL_REQUIRE_FIREBIRD4(); }

    // The name returned is both the program's argument and the one the tests read the generators
    // by, so a report can be held against the database itself.
    std::string company(const CompanyOptions& options) {
        const std::string name = testsupport::firebird4Database("company.fdb");
        sampledata::buildCompanyDatabase(name, options);
        return name;
    }
};

INSTANTIATE_TEST_SUITE_P(Dialect, CliOnFirebird4, ::testing::Values(3, 1),
                         [](const auto& info) { return "Dialect" + std::to_string(info.param); });

TEST_P(CliOnFirebird4, CheckThenFixThenTheNextKeysFollowTheData) {
    CompanyOptions options;
    options.dialect = GetParam();
    const std::string name = company(options);
    const Values initial = testsupport::initialGenerators(options);
    const Values expected = testsupport::expectedGenerators(options);

    const auto check = runCli({"check", "--json", name});
    EXPECT_EQ(check.exitCode, 1) << check.err;
    const json checked = json::parse(check.out);
    // Whole maps are compared, so a generator missing from the report, or one too many, fails just
    // as a wrong value does.
    EXPECT_EQ(byGenerator<std::int64_t>(checked, "current"), initial);
    EXPECT_EQ(byGenerator<std::int64_t>(checked, "max_id"), expected);
    EXPECT_EQ(checked.at("summary").at("attached_as"), name);
    EXPECT_EQ(testsupport::generatorValues(name), initial) << "check changes nothing";

    const auto fix = runCli({"fix", "--json", name});
    EXPECT_EQ(fix.exitCode, 0) << fix.err;
    EXPECT_EQ(byGenerator<std::int64_t>(json::parse(fix.out), "new"), expected);
    EXPECT_EQ(testsupport::generatorValues(name), expected);

    const auto again = runCli({"check", "--json", name});
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    for (const auto& [generator, status] :
         byGenerator<std::string>(json::parse(again.out), "status"))
        EXPECT_EQ(status, "ok") << generator;

    // After the fix a generator stands at its table's largest key, so the next key drawn is one
    // more: a largest key of 120 gives 121. This step comes last because drawing keys moves the
    // generators away from the values compared above.
    Values nextKeys;
    for (const auto& [generator, largest] : expected) nextKeys[generator] = largest + 1;
    EXPECT_EQ(testsupport::largestAfterDrawingNextKeys(name), nextKeys);
}

TEST_P(CliOnFirebird4, FixStopsAtAMissingTableWithTheServersText) {
    CompanyOptions options;
    options.dialect = GetParam();
    options.omittedTables.insert("KUR_BAGLANTI2");  // entry 50
    const std::string name = company(options);

    const auto fix = runCli({"fix", name});
    EXPECT_EQ(fix.exitCode, 2);
    // The whole of stderr is compared, so nothing may be added to the server's message there; the
    // entry the fix stopped at is told on stdout.
    EXPECT_EQ(fix.err,
              "Undefined name.\nDynamic SQL Error.\nSQL error code = -204.\nTable unknown.\n"
              "KUR_BAGLANTI2.\nAt line 1, column 21.\n");
    EXPECT_NE(fix.out.find("stopped at entry 50 (KUR_BAGLANTI2)"), std::string::npos) << fix.out;

    // Entries 1 to 49 are committed, the rest untouched.
    const auto generatorsBefore =
        std::count_if(resync::GeneratorList.begin(), resync::GeneratorList.begin() + 49,
                      [](const resync::GeneratorEntry& entry) { return !entry.generator.empty(); });
    // The count passed is of generators, not of entries: an entry with an empty generator name is
    // not counted, so the number can be below 49.
    EXPECT_EQ(testsupport::generatorValues(name),
              testsupport::committedUpTo(static_cast<int>(generatorsBefore), options));
}

// A 128-bit key beyond a generator: check reports it on its row, fix stops there by name.
TEST(CliOnFirebird4WideKeys, AKeyBeyondAGeneratorIsNamedAndItsGeneratorKept) {
    TORNAVEL_REQUIRE_FIREBIRD4();
    CompanyOptions options;
    // Thirty-eight nines are far above 2^63 - 1 = 9223372036854775807. The key is therefore given
    // as text, and the last field, which elsewhere holds the largest key as a number, is 0.
    options.tables["STOK"] = {"NUMERIC(38,0)", {"99999999999999999999999999999999999999"}, 0};
    const std::string name = testsupport::firebird4Database("company.fdb");
    sampledata::buildCompanyDatabase(name, options);
    const std::string message =
        "The largest ID of STOK, 99999999999999999999999999999999999999, does not fit a "
        "generator (at most 9223372036854775807).";

    const auto check = runCli({"check", "--json", name});
    EXPECT_EQ(check.exitCode, 2);
    EXPECT_EQ(byGenerator<std::string>(json::parse(check.out), "status").at("STOK_ID_GEN"),
              "failed");
    const auto fix = runCli({"fix", name});
    EXPECT_EQ(fix.exitCode, 2);
    EXPECT_EQ(fix.err, message + "\n");
    // The generator must keep the value it was made with; a fix that cut the key down to 64 bits
    // and went on would show here.
    EXPECT_EQ(testsupport::generatorValue(name, "STOK_ID_GEN"),
              testsupport::initialGenerator(options, "STOK_ID_GEN"));
}

}  // namespace
