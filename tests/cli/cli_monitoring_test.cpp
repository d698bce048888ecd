// tornavel-cli as a monitoring system runs it, on real company databases (the embedded engine
// by plain path and the test server by "127.0.0.1:"): each key column's type and the keys its
// generator has left, --nagios's line and exit code, and --metrics-file as promtool reads it.
#include "cli_process.h"
#include "company_fixture.h"
#include "firebird_test_env.h"
#include "promtool.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using clitest::runCli;
using testsupport::CompanyOptions;
using testsupport::throughServer;

// Every generator at its table's largest key: nothing behind, nothing ahead.
CompanyOptions allRight(CompanyOptions options) {
    // The expected values are worked out from the tables in the options, so changes to tables must
    // be made before this call: with STOK's largest key at 30000, STOK_ID_GEN becomes 30000. The
    // options are a copy, and the caller's own stay as they were.
    for (const auto& [generator, value] : testsupport::expectedGenerators(options))
        options.generators[generator] = value;
    return options;
}

// The generators right, and CARI's pushed to 2 000 000 000: 147 483 647 INTEGER keys left.
CompanyOptions cariNearItsLimit(CompanyOptions options = {}) {
    // This must come first: it sets CARI's generator too, and would undo the 2000000000 given to
    // it below.
    options = allRight(options);
    options.generators["CARI_ID_GEN"] = 2000000000;
    return options;
}

// A file that cannot be opened gives an empty string, so a missing metrics file fails at the
// caller's search for a figure and not here.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps the whole row, so that several columns of one generator can be compared; at() on the
// result throws for a generator the report does not have.
std::map<std::string, nlohmann::json> rowsByGenerator(const nlohmann::json& document) {
    std::map<std::string, nlohmann::json> rows;
    for (const nlohmann::json& row : document.at("generators")) rows[row.at("generator")] = row;
    return rows;
}

// The parameter chooses the way to the database: false gives the plain path for the embedded
// engine, true the name through the test server. The file is made the same way for both.
class CliMonitoring : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { TORNAVEL_REQUIRE_SERVER(); }

    // A company database made with these options, and the name the program is given for it.
    std::string company(const CompanyOptions& options, const std::string& fileName) {
        const fs::path file = testsupport::scratchDirectory() / fileName;
        testsupport::createCompanyDatabase(file, options);
        return GetParam() ? throughServer(file) : file.string();
    }
};

INSTANTIATE_TEST_SUITE_P(Firebird, CliMonitoring, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& run) {
                             return run.param ? "Server" : "Embedded";
                         });

// One report covers several column types at once, then the text report and a higher threshold are
// tried on the same database. check changes no generator, so the three runs see the same values.
TEST_P(CliMonitoring, EachKeyColumnsTypeLimitAndKeysLeftInBothDialects) {
    // The expected columns are json values so that a null can stand beside numbers: a key column
    // without a limit has null for both key_limit and keys_left, and is not near a limit.
    struct Row {
        const char* generator;
        nlohmann::json keyType;
        nlohmann::json keyLimit;
        nlohmann::json keysLeft;
        bool nearLimit;
    };
    struct Case {
        const char* name;
        CompanyOptions options;
        std::vector<Row> rows;
        std::vector<std::string> warnings;
    };
    CompanyOptions dialect3;
    // 32767 - 30000 leaves 2767 keys; 30000 / 32767 is 91.56 % used, above the 85 % at which a
    // warning begins.
    dialect3.tables["STOK"] = {"SMALLINT", {"30000"}, 30000};
    // The largest key is beyond 32 bits, so a limit or a difference worked out in 32 bits would
    // show: 9223372036854775807 - 5000000000 = 9223372031854775807.
    dialect3.tables["KASA"] = {"BIGINT", {"5000000000"}, 5000000000};
    // As text '9' sorts after '120', but the largest key expected is 120: the keys must be
    // compared as numbers. A text column has no limit to count from.
    dialect3.tables["DEPO"] = {"VARCHAR(10)", {"'9'", "'120'"}, 120};
    // The limit expected is that of the 32-bit integer a NUMERIC(9,0) is stored in, not nine
    // nines: 2147483647 - 12 = 2147483635.
    dialect3.tables["YETKILI"] = {"NUMERIC(9,0)", {"12"}, 12};
    // A key with decimals counts by its whole part, 3.5 as 3, and its column is given no limit.
    dialect3.tables["ADRES"] = {"NUMERIC(9,2)", {"3.5"}, 3};
    CompanyOptions dialect1;
    dialect1.dialect = 1;
    // Dialect 1 stores NUMERIC(15,0) as DOUBLE PRECISION; its generator's keys end at 2^31 - 1.
    dialect1.tables["STOK"] = {"NUMERIC(15,0)", {"1900000000"}, 1900000000};
    dialect1.tables["DEPO"] = {"SMALLINT", {"17"}, 17};
    const Case cases[] = {
        {"dialect 3",
         cariNearItsLimit(dialect3),
         {{"CARI_ID_GEN", "INTEGER", 2147483647, 147483647, true},
          {"STOK_ID_GEN", "SMALLINT", 32767, 2767, true},
          {"KASA_ID_GEN", "BIGINT", 9223372036854775807, 9223372031854775807, false},
          {"DEPO_ID_GEN", "VARCHAR(10)", nullptr, nullptr, false},
          {"YETKILI_ID_GEN", "NUMERIC(9,0)", 2147483647, 2147483635, false},
          {"ADRES_ID_GEN", "NUMERIC(9,2)", nullptr, nullptr, false}},
         {"warning: CARI (CARI_ID_GEN): INTEGER key at 2000000000, 93.13 % of 2147483647 used, "
          "147483647 keys left",
          "warning: STOK (STOK_ID_GEN): SMALLINT key at 30000, 91.56 % of 32767 used, 2767 keys "
          "left"}},
        {"dialect 1",
         cariNearItsLimit(dialect1),
         {{"CARI_ID_GEN", "INTEGER", 2147483647, 147483647, true},
          {"STOK_ID_GEN", "DOUBLE PRECISION", 2147483647, 247483647, true},
          {"DEPO_ID_GEN", "SMALLINT", 32767, 32750, false}},
         {"warning: CARI (CARI_ID_GEN): INTEGER key at 2000000000, 93.13 % of 2147483647 used, "
          "147483647 keys left",
          "warning: STOK (STOK_ID_GEN): DOUBLE PRECISION key at 1900000000, 88.48 % of "
          "2147483647 used, 247483647 keys left"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Position 7 of the case's name is its space, so "dialect 3" becomes the file
        // dialect-3.fdb, and the two cases do not share a database.
        const std::string database =
            company(c.options, std::string(c.name).replace(7, 1, "-") + ".fdb");
        const auto json = runCli({"check", "--json", database});
        // No generator is behind and none failed; the 3 comes from the keys near their limit
        // alone.
        EXPECT_EQ(json.exitCode, 3) << json.err;
        const nlohmann::json document = nlohmann::json::parse(json.out);
        const auto rows = rowsByGenerator(document);
        for (const Row& expected : c.rows) {
            SCOPED_TRACE(expected.generator);
            const nlohmann::json& row = rows.at(expected.generator);
            // CARI's generator was pushed past its data and is ahead. The other rows listed stand
            // at their largest key, so being near a limit does not change a status: STOK is near
            // its limit and still "ok".
            EXPECT_EQ(row.at("status"),
                      expected.generator == std::string("CARI_ID_GEN") ? "ahead" : "ok");
            EXPECT_EQ(row.at("key_type"), expected.keyType);
            EXPECT_EQ(row.at("key_limit"), expected.keyLimit);
            EXPECT_EQ(row.at("keys_left"), expected.keysLeft);
            EXPECT_EQ(row.at("near_limit"), expected.nearLimit);
        }
        const nlohmann::json& summary = document.at("summary");
        // A row near its limit has one warning line in the text, so the expected warnings give the
        // count as well.
        EXPECT_EQ(summary.at("near_limit"), c.warnings.size());
        EXPECT_EQ(summary.at("exit_code"), 3);
        // The threshold in force when the option is not given. It lies below the 88.48 % of
        // dialect 1's STOK, the lowest share that is warned of here.
        EXPECT_EQ(summary.at("keys_used_warning"), 85.0);

        // The text: the same warnings after the summary line.
        const auto text = runCli({"check", database});
        EXPECT_EQ(text.exitCode, 3);
        std::string warnings;
        for (const std::string& warning : c.warnings) warnings += warning + "\n";
        // Comparing the end of the output shows that the warnings come last and in this order,
        // with no line after them.
        EXPECT_EQ(text.out.substr(text.out.size() - warnings.size()), warnings) << text.out;

        // A threshold above both: nothing near, nothing to warn of.
        const auto spared = runCli({"check", "--keys-used-warning", "95", database});
        // 95 is above CARI's 93.13 %, the highest share in both cases. The exit code 0 also shows
        // that a generator ahead of its data does not count against a check.
        EXPECT_EQ(spared.exitCode, 0) << spared.out;
        EXPECT_EQ(spared.out.find("warning:"), std::string::npos);
    }
}

// A table of a later version, whose SMALLINT key PROJE_NO a trigger draws from PROJE_NO_GEN,
// pushed to 30 000: 2 767 keys left.
TEST_P(CliMonitoring, AGeneratorOutsideTheListCountsItsOwnKeyColumn) {
    // The generators of the list are all right here, so the exit code 3 below can come only from
    // the one outside it.
    const std::string database = company(allRight({}), "later.fdb");
    // The script goes through the server in both runs. Under the server parameter the name already
    // has the server's prefix and must not get it twice. The insert leaves the key out, so the
    // trigger fills it from the generator, which is pushed to 30000 only afterwards.
    testsupport::runIsql(
        GetParam() ? database : throughServer(database),
        "create table PROJE (PROJE_NO smallint not null primary key, AD varchar(20));\n"
        "create generator PROJE_NO_GEN;\n"
        "set term ^;\n"
        "create trigger PROJE_BI for PROJE active before insert position 0 as begin\n"
        "  new.PROJE_NO = gen_id(PROJE_NO_GEN, 1); end^\n"
        "set term ;^\n"
        "insert into PROJE (AD) values ('a');\n"
        "set generator PROJE_NO_GEN to 30000;\n"
        "commit;\n");

    const auto json = runCli({"check", "--json", "--discover", database});
    EXPECT_EQ(json.exitCode, 3) << json.err;
    const nlohmann::json document = nlohmann::json::parse(json.out);
    const nlohmann::json& proje = document.at("outside_the_list").at("generators").at(0);
    EXPECT_EQ(proje.at("generator"), "PROJE_NO_GEN");
    EXPECT_EQ(proje.at("key_type"), "SMALLINT");
    EXPECT_EQ(proje.at("key_limit"), 32767);
    EXPECT_EQ(proje.at("keys_left"), 2767);
    EXPECT_EQ(proje.at("near_limit"), true);
    // The smallest number of keys left is taken over the list and the generators outside it
    // together: 2767 is PROJE's.
    EXPECT_EQ(document.at("summary").at("fewest_keys_left"), 2767);

    const auto text = runCli({"check", "--discover", database});
    EXPECT_NE(text.out.find("warning: PROJE (PROJE_NO_GEN): SMALLINT key at 30000, 91.56 % of "
                            "32767 used, 2767 keys left\noutside the list: 1 generators"),
              std::string::npos)
        << text.out;
}

// Under --nagios the exit code is the monitoring state and not the plain check's code: keys near a
// limit give 1 instead of 3, a generator behind gives 2 instead of 1, and a wrong command line
// gives 3 instead of 64.
TEST_P(CliMonitoring, NagiosStatesAndExitCodesForOneDatabaseAndForSeveral) {
    const std::string ok = company(allRight({}), "ok.fdb");
    const std::string near = company(cariNearItsLimit(), "near.fdb");
    const std::string behind = company({}, "behind.fdb");  // generators wrong on purpose
    const std::string missing = (testsupport::scratchDirectory() / "missing.fdb").string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string start;
    };
    // The same file named twice counts as two databases. With several, the worst state decides:
    // one database that is not opened makes the call critical beside a warning and an ok. The
    // details after the semicolon begin with the first argument, though the missing one is worse.
    const Case cases[] = {
        {"ok", {ok}, 0, "TORNAVEL OK - " + ok + ": 110 generators: 110 ok, 0 behind"},
        {"warning", {near}, 1, "TORNAVEL WARNING - " + near + ": 110 generators: 109 ok"},
        {"critical: behind", {behind}, 2, "TORNAVEL CRITICAL - " + behind + ": 110 generators"},
        {"critical: not opened", {missing}, 2, "TORNAVEL CRITICAL - " + missing + ": not opened: "},
        {"unknown: a wrong command line",
         {"--keys-used-warning", "200", ok},
         3,
         "TORNAVEL UNKNOWN - --keys-used-warning: "},
        {"several, ok", {ok, ok}, 0, "TORNAVEL OK - 2 databases: 2 ok, 0 warning"},
        {"several, warning", {ok, near}, 1, "TORNAVEL WARNING - 2 databases: 1 ok, 1 warning"},
        {"several, critical",
         {near, missing, ok},
         2,
         "TORNAVEL CRITICAL - 3 databases: 1 ok, 1 warning, 1 critical, 0 unknown; " + near},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"check", "--nagios"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto outcome = runCli(args);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.out << outcome.err;
        EXPECT_EQ(outcome.out.rfind(c.start, 0), 0u) << outcome.out;
        // The first newline must be the last character, so the output is a single line that is
        // ended.
        EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << "one line";
        // Performance data, but for a check that never began.
        EXPECT_EQ(outcome.out.find(" | ") != std::string::npos, c.exitCode != 3) << outcome.out;
        // Even a wrong command line is told on stdout, in the status line, and leaves stderr
        // empty.
        EXPECT_EQ(outcome.err, "");
    }
    // Interrupted at its first table: the check knows nothing whole.
    const auto interrupted =
        clitest::runCliSignalledAtFirstTable({"check", "--nagios", ok}, SIGINT);
    // Unlike the wrong command line above, an interrupted check still writes the separator for its
    // performance data.
    EXPECT_EQ(interrupted.exitCode, 3);
    EXPECT_EQ(interrupted.out.rfind("TORNAVEL UNKNOWN - " + ok + ": interrupted | ", 0), 0u)
        << interrupted.out;
}

TEST_P(CliMonitoring, TheMetricsFileIsValidForACheckAndAFix) {
    const std::string near = company(cariNearItsLimit(), "near.fdb");
    const std::string behind = company({}, "behind.fdb");
    const fs::path folder = testsupport::scratchDirectory() / "textfile";
    fs::create_directories(folder);
    const fs::path metrics = folder / "tornavel.prom";

    // The database near its limit has code 3 and the one behind has code 1, yet the call returns
    // 1: a generator behind outweighs a near limit, so the worst code is not the largest number.
    const auto check = runCli({"check", "--metrics-file", metrics.string(), near, behind});
    EXPECT_EQ(check.exitCode, 1) << check.err;
    // The text is read now because the fixes below write to the same path; promtool is given this
    // copy at the end.
    const std::string text = fileText(metrics);
    const std::string labels = "command=\"check\",database=\"" + near + "\"";
    EXPECT_NE(text.find("\ntornavel_fewest_keys_left{" + labels + "} 147483647\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\ntornavel_check_exit_code{" + labels + "} 3\n"), std::string::npos);
    EXPECT_NE(
        text.find("\ntornavel_check_exit_code{command=\"check\",database=\"" + behind + "\"} 1\n"),
        std::string::npos);
    // The metrics file must be the folder's only entry, so a temporary file left by the writing
    // would fail here.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // A fix writes its figures too, counted from what it leaves: lowered, CARI's generator
    // has its keys back; left ahead, it stays near its limit. A folder that is missing fails
    // the command.
    const auto fix = runCli({"fix", "--dry-run", "--metrics-file", metrics.string(), near});
    // --dry-run leaves the database as it is, so the next fix starts from the same CARI generator
    // at 2000000000 and the two exit codes can be compared.
    EXPECT_EQ(fix.exitCode, 0) << fix.err;
    const auto onlyBehind =
        runCli({"fix", "--dry-run", "--only-behind", "--metrics-file", metrics.string(), near});
    EXPECT_EQ(onlyBehind.exitCode, 3) << onlyBehind.err;
    EXPECT_NE(fileText(metrics).find("tornavel_check_exit_code{command=\"fix\""),
              std::string::npos);
    const fs::path nowhere = folder / "missing" / "tornavel.prom";
    const auto failed = runCli({"check", "--metrics-file", nowhere.string(), near});
    EXPECT_EQ(failed.exitCode, 2);
    EXPECT_EQ(failed.err, "Cannot write the metrics file " + nowhere.string() +
                              ": No such file or directory\n");

    const clitest::PromtoolVerdict verdict = clitest::checkMetrics(text);
    TORNAVEL_REQUIRE_PROMTOOL(verdict);
    EXPECT_EQ(verdict.exitCode, 0) << verdict.output << "\n" << text;
    // promtool also prints remarks on metrics it accepts, so an empty output asks for more than
    // the exit code 0.
    EXPECT_EQ(verdict.output, "");
}

// A command that made no whole report (interrupted, or never begun) replaces the file of the
// run before with its exit code and the time alone: no database's figures, whole or in part.
TEST_P(CliMonitoring, TheMetricsFileTellsACommandThatDidNotFinish) {
    const std::string near = company(cariNearItsLimit(), "near.fdb");
    const fs::path folder = testsupport::scratchDirectory() / "textfile";
    fs::create_directories(folder);
    const fs::path metrics = folder / "tornavel.prom";
    const std::string file = metrics.string();
    // Eight mentions of one database with two jobs leave databases still waiting when the signal
    // comes at the first table.
    const std::vector<std::string> many(8, near);

    // The two codes are kept apart because they differ under --nagios: the process ends with 3,
    // while the file keeps the plain code, 130 for a signal or 64 for a wrong command line.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int signalNumber;  // sent before the first table; 0: none
        int exitCode;
        int metricsExitCode;
    };
    const auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // The wrong command lines name the metrics file after the bad option, before it, and in the
    // form with "=". The file must be found each time, although the command line is refused.
    const Case cases[] = {
        {"SIGTERM during a check of many databases",
         with({"check", "--jobs", "2", "--metrics-file", file, "--"}, many), SIGTERM, 130, 130},
        {"SIGINT during a check of one", {"check", "--metrics-file", file, near}, SIGINT, 130, 130},
        {"SIGHUP during a fix",
         {"fix", "--dry-run", "--metrics-file", file, near},
         SIGHUP,
         130,
         130},
        {"SIGTERM under --nagios", with({"check", "--nagios", "--metrics-file", file}, many),
         SIGTERM, 3, 130},
        {"an unknown option",
         {"check", "--no-such-option", "--metrics-file", file, near},
         0,
         64,
         64},
        {"an option's value out of range",
         {"check", "--metrics-file=" + file, "--keys-used-warning", "200", near},
         0,
         64,
         64},
        {"no database", {"check", "--metrics-file", file}, 0, 64, 64},
        {"a wrong command line under --nagios",
         {"check", "--nagios", "--jobs", "0", "--metrics-file", file, near},
         0,
         3,
         64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The figures of a whole check before it.
        ASSERT_EQ(runCli({"check", "--metrics-file", file, near}).exitCode, 3);
        // Makes sure that figures by database are there to be replaced; without them, their
        // absence after the run would prove nothing.
        ASSERT_NE(fileText(metrics).find("tornavel_generators{"), std::string::npos);

        const double before =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        const auto outcome = c.signalNumber != 0
                                 ? clitest::runCliSignalledAtFirstTable(c.args, c.signalNumber)
                                 : runCli(c.args);
        const double after =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.out << outcome.err;

        const std::string text = fileText(metrics);
        EXPECT_EQ(text.find("database="), std::string::npos) << text;
        // The name is followed by a space and not by a brace: the exit code here belongs to the
        // command and has no labels.
        EXPECT_NE(
            text.find("\ntornavel_check_exit_code " + std::to_string(c.metricsExitCode) + "\n"),
            std::string::npos)
            << text;
        // The newline in front ties the search to the start of a line, so a comment line that
        // names the metric is passed over and the sample itself is found.
        const std::string stamp = "\ntornavel_check_timestamp_seconds ";
        const std::size_t at = text.find(stamp);
        ASSERT_NE(at, std::string::npos) << text;
        const double seconds = std::stod(text.substr(at + stamp.size()));
        // The time must lie between the clock readings before and after the run, which rules out a
        // stamp kept from the earlier check. The millisecond on either side allows for rounding in
        // the written number.
        EXPECT_GE(seconds, before - 0.001);
        EXPECT_LE(seconds, after + 0.001);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

        const clitest::PromtoolVerdict verdict = clitest::checkMetrics(text);
        TORNAVEL_REQUIRE_PROMTOOL(verdict);
        EXPECT_EQ(verdict.exitCode, 0) << verdict.output << "\n" << text;
        EXPECT_EQ(verdict.output, "");
    }
}

}  // namespace
