// tornavel-cli on several company databases in one call (folders, files, names that open
// nothing), N at a time, interrupted; and --discover on a database of a later version of the
// application. The embedded engine (plain paths, folders) and the test server
// ("127.0.0.1:" + path).
#include "cli_process.h"

#include "company_fixture.h"
#include "firebird_test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using clitest::runCli;
using nlohmann::json;
using testsupport::CompanyOptions;
using testsupport::throughServer;
using Values = std::map<std::string, std::int64_t>;

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The lines of a text that begin with prefix.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

std::string lastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

class CliOnSeveral : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { TORNAVEL_REQUIRE_SERVER(); }

    bool server() const { return GetParam(); }
    // The name the program is given for a file.
    std::string nameOf(const fs::path& file) const {
        return server() ? throughServer(file) : file.string();
    }
};

INSTANTIATE_TEST_SUITE_P(Firebird, CliOnSeveral, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& run) {
                             return run.param ? "Server" : "Embedded";
                         });

TEST_P(CliOnSeveral, EachDatabaseGetsItsBlockAndTheWorstExitCodeWhateverTheJobs) {
    const fs::path folder = testsupport::scratchDirectory() / "data";
    const fs::path empty = testsupport::scratchDirectory() / "empty";
    fs::create_directories(folder / "archive");
    fs::create_directories(empty);
    CompanyOptions missingTable;
    missingTable.omittedTables.insert("KUR_BAGLANTI2");
    testsupport::createCompanyDatabase(folder / "a.fdb");
    testsupport::createCompanyDatabase(folder / "b.gdb", missingTable);
    testsupport::createCompanyDatabase(folder / "archive" / "old.fdb");  // not a subfolder's
    writeFile(folder / "c.fdb", std::string(100, 'x'));                  // not a database
    writeFile(folder / "readme.txt", "not a database either, and not one by its name");

    // A folder (embedded) or the files one by one (server), a file that is not there, and a
    // folder without a database.
    std::vector<std::string> args;
    if (server()) {
        for (const char* file : {"a.fdb", "b.gdb", "c.fdb"}) args.push_back(nameOf(folder / file));
    } else {
        args.push_back(folder.string());
    }
    args.push_back(nameOf(folder / "missing.fdb"));
    args.push_back(empty.string());
    const std::vector<std::string> databases{nameOf(folder / "a.fdb"), nameOf(folder / "b.gdb"),
                                             nameOf(folder / "c.fdb"),
                                             nameOf(folder / "missing.fdb"), empty.string()};

    std::map<std::string, clitest::CliOutcome> text, document;
    for (const char* jobs : {"1", "2"}) {
        std::vector<std::string> call{"check", "--jobs", jobs};
        call.insert(call.end(), args.begin(), args.end());
        text[jobs] = runCli(call);
        call.insert(call.begin(), "--json");
        document[jobs] = runCli(call);
    }
    // The same report, in the order of the arguments, however many at a time.
    EXPECT_EQ(text["1"].out, text["2"].out);
    EXPECT_EQ(document["1"].out, document["2"].out);
    const clitest::CliOutcome& outcome = text["2"];
    EXPECT_EQ(outcome.exitCode, 2) << outcome.err;

    const std::vector<std::string> headers = linesStarting(outcome.out, "== ");
    ASSERT_EQ(headers.size(), databases.size()) << outcome.out;
    EXPECT_EQ(headers[0], "== " + databases[0] + ", attached as " + nameOf(folder / "a.fdb"));
    EXPECT_EQ(headers[1], "== " + databases[1] + ", attached as " + nameOf(folder / "b.gdb"));
    for (std::size_t i = 2; i < databases.size(); ++i)
        EXPECT_EQ(headers[i], "== " + databases[i] + ", not opened");
    EXPECT_NE(
        outcome.out.find("error: No database (*.fdb, *.gdb) in the folder " + empty.string() + "."),
        std::string::npos)
        << outcome.out;
    EXPECT_EQ(lastLine(outcome.out).substr(lastLine(outcome.out).find("5 databases")),
              "5 databases: 0 ok, 1 behind, 4 failed");
    EXPECT_EQ(linesStarting(outcome.out, "DATABASE ").size(), 1u);

    const json all = json::parse(document["2"].out);
    EXPECT_EQ(all.at("summary").at("databases"), 5);
    EXPECT_EQ(all.at("summary").at("databases_behind"), 1);
    EXPECT_EQ(all.at("summary").at("databases_failed"), 4);
    EXPECT_EQ(all.at("summary").at("exit_code"), 2);
    ASSERT_EQ(all.at("databases").size(), databases.size());
    for (std::size_t i = 0; i < databases.size(); ++i) {
        SCOPED_TRACE(databases[i]);
        const json& one = all.at("databases").at(i);
        EXPECT_EQ(one.at("summary").at("database"), databases[i]);
        EXPECT_EQ(one.at("summary").at("attached_as").is_null(), i >= 2);
        if (i >= 2) {
            EXPECT_FALSE(one.at("summary").at("error").is_null());
        }
        // The files that could not be opened were tried twice, each attempt named; the folder
        // without a database never reached the client.
        const bool triedTwice = i == 2 || i == 3;
        EXPECT_EQ(one.at("summary").contains("direct_attempt"), triedTwice);
        if (triedTwice) {
            EXPECT_EQ(one.at("summary").at("direct_attempt").at("name"), databases[i]);
            EXPECT_EQ(one.at("summary").at("retry_through_server").at("name"),
                      "127.0.0.1:" + databases[i]);
        }
    }
    EXPECT_NE(outcome.out.find("error: The direct attempt (" + databases[3] + ") failed: "),
              std::string::npos)
        << outcome.out;
    // Each database's report is the one a call with that database alone gives.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(databases[i]);
        const auto alone = runCli({"check", "--json", databases[i]});
        EXPECT_EQ(json::parse(alone.out), all.at("databases").at(i));
        EXPECT_EQ(alone.exitCode, all.at("databases").at(i).at("summary").at("exit_code"));
    }
}

TEST_P(CliOnSeveral, AFixOfEveryDatabaseThenACheckOfThemAllPasses) {
    const fs::path folder = testsupport::scratchDirectory();
    std::vector<std::string> names;
    for (const char* file : {"a.fdb", "b.fdb", "c.fdb"}) {
        testsupport::createCompanyDatabase(folder / file);
        names.push_back(nameOf(folder / file));
    }
    std::vector<std::string> fix{"fix", "--jobs", "3"};
    fix.insert(fix.end(), names.begin(), names.end());
    const auto fixed = runCli(fix);
    EXPECT_EQ(fixed.exitCode, 0) << fixed.err;
    EXPECT_EQ(lastLine(fixed.out).substr(lastLine(fixed.out).find("3 databases")),
              "3 databases: 3 ok, 0 behind, 0 failed; 330 changed");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(
            testsupport::generatorValues(name.rfind("127.", 0) == 0 ? name : throughServer(name)),
            testsupport::expectedGenerators(CompanyOptions{}));
    }
    std::vector<std::string> check{"check"};
    check.insert(check.end(), names.begin(), names.end());
    EXPECT_EQ(runCli(check).exitCode, 0);

    // One generator behind in one database: that one's code is the call's.
    testsupport::runIsql(throughServer(folder / "b.fdb"), "set generator ADRES_ID_GEN to 1;\n");
    const auto behind = runCli(check);
    EXPECT_EQ(behind.exitCode, 1) << behind.out;
    EXPECT_NE(behind.out.find("3 databases: 2 ok, 1 behind, 0 failed"), std::string::npos);
}

TEST_P(CliOnSeveral, CtrlCStopsEveryRunOfAParallelFixBetweenTwoTables) {
    const CompanyOptions options;
    const Values initial = testsupport::initialGenerators(options);
    Values adresFixed = initial;
    adresFixed["ADRES_ID_GEN"] = testsupport::expectedGenerators(options).at("ADRES_ID_GEN");

    const fs::path folder = testsupport::scratchDirectory();
    std::vector<std::string> args{"--json", "fix", "--jobs", "2"};
    for (const char* file : {"a.fdb", "b.fdb", "c.fdb"}) {
        testsupport::createCompanyDatabase(folder / file, options);
        args.push_back(nameOf(folder / file));
    }
    // The signal comes while the first progress line waits to be shown: every run at work
    // finishes the table it is on and stops before the next; the third database is not begun.
    const auto outcome = clitest::runCliSignalledAtFirstTable(args, SIGINT);
    EXPECT_EQ(outcome.exitCode, 130) << outcome.err;
    EXPECT_NE(outcome.err.find("Interrupted."), std::string::npos) << outcome.err;
    const json all = json::parse(outcome.out);
    EXPECT_EQ(all.at("summary").at("exit_code"), 130);
    ASSERT_EQ(all.at("databases").size(), 3u);
    const char* files[] = {"a.fdb", "b.fdb", "c.fdb"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(files[i]);
        const json& one = all.at("databases").at(i);
        EXPECT_EQ(one.at("summary").at("interrupted"), true);
        EXPECT_EQ(one.at("summary").at("exit_code"), 130);
        const std::size_t done = one.at("generators").size();
        ASSERT_LE(done, 1u);
        // What was done is committed; nothing after it was touched.
        EXPECT_EQ(testsupport::generatorValues(throughServer(folder / files[i])),
                  done == 1 ? adresFixed : initial);
    }
    EXPECT_TRUE(all.at("databases").at(2).at("summary").at("attached_as").is_null());
}

TEST(CliArguments, APatternIsANameOnLinuxAndAFolderNeedsADatabase) {
    const fs::path folder = testsupport::scratchDirectory();
    // The shell expands patterns on Linux: the program takes "*.fdb" as a name of its own.
    const auto pattern = runCli({"check", (folder / "*.fdb").string(), folder.string()});
    EXPECT_EQ(pattern.exitCode, 2);
    EXPECT_NE(pattern.out.find("== " + (folder / "*.fdb").string() + ", not opened"),
              std::string::npos)
        << pattern.out;
    EXPECT_NE(pattern.out.find("No database (*.fdb, *.gdb) in the folder " + folder.string()),
              std::string::npos);
}

// A later version of the application: tables and generators that the list does not know.
// PROJE holds 300 rows (keys -289 to 10), more than a small table: its key is searched through
// its index, while GOREV's one row is read whole.
const char* laterVersion =
    "create table PROJE (PROJE_NO integer not null primary key, AD varchar(20));\n"
    "create generator PROJE_NO_GEN;\n"
    "set term ^;\n"
    "create trigger PROJE_BI for PROJE active before insert position 0 as begin\n"
    "  if (new.PROJE_NO is null) then new.PROJE_NO = gen_id(PROJE_NO_GEN, 1); end^\n"
    "create trigger CARI_BI for CARI active before insert as begin\n"
    "  new.ID = gen_id(PROJE_NO_GEN, 1); end^\n"
    "execute block as declare i integer = -289; begin\n"
    "  while (i <= 10) do begin insert into PROJE values (:i, 'a'); i = i + 1; end end^\n"
    "set term ;^\n"
    "create table GOREV (ID integer not null primary key);\n"
    "create generator GOREV_ID_GEN;\n"
    "insert into GOREV values (5);\n"
    "create table ILERI (ID integer);\n"
    "create generator ILERI_ID_GEN;\n"
    "insert into ILERI values (4);\n"
    "set generator ILERI_ID_GEN to 100;\n"
    "commit;\n";

TEST_P(CliOnSeveral, DiscoverReportsAndRaisesTheGeneratorsOutsideTheList) {
    const fs::path file = testsupport::scratchDirectory() / "later.fdb";
    testsupport::createCompanyDatabase(file);
    testsupport::runIsql(throughServer(file), laterVersion);
    const std::string name = nameOf(file);

    // Without --discover the report is the list's alone.
    const auto plain = runCli({"check", name});
    EXPECT_EQ(plain.out.find("outside the list"), std::string::npos);

    const auto check = runCli({"check", "--discover", name});
    EXPECT_EQ(check.exitCode, 1) << check.err;
    const std::string section = check.out.substr(check.out.find("\noutside the list:\n"));
    EXPECT_EQ(
        section,
        "\noutside the list:\n"
        "#  TABLE  GENERATOR     CURRENT  MAX(ID)  FOUND BY                READ       STATUS\n"
        "1  GOREV  GOREV_ID_GEN        0        5  name                    full scan  behind\n"
        "2  ILERI  ILERI_ID_GEN      100        4  name                    full scan  ahead\n"
        "3  PROJE  PROJE_NO_GEN        0       10  trigger (key PROJE_NO)  index      behind\n"
        "warning: CARI: its trigger CARI_BI draws from PROJE_NO_GEN, the list gives "
        "CARI_ID_GEN.\n"
        "outside the list: 3 generators: 0 ok, 2 behind, 1 ahead, 0 failed\n");

    const auto dryRun = runCli({"--json", "fix", "--dry-run", "--discover", name});
    EXPECT_EQ(dryRun.exitCode, 0) << dryRun.err;
    const json planned = json::parse(dryRun.out).at("outside_the_list");
    EXPECT_EQ(planned.at("summary").at("changed"), 2);
    EXPECT_EQ(testsupport::generatorValue(throughServer(file), "GOREV_ID_GEN"), 0);

    const auto fix = runCli({"--json", "fix", "--discover", name});
    EXPECT_EQ(fix.exitCode, 0) << fix.err;
    const json outside = json::parse(fix.out).at("outside_the_list");
    ASSERT_EQ(outside.at("generators").size(), 3u);
    const json& proje = outside.at("generators").at(2);
    EXPECT_EQ(proje.at("generator"), "PROJE_NO_GEN");
    EXPECT_EQ(proje.at("tables"), json::parse(R"([{"table": "PROJE", "key": "PROJE_NO"}])"));
    EXPECT_EQ(proje.at("found_by"), "trigger (key PROJE_NO)");
    EXPECT_EQ(proje.at("key_read"), "index");
    EXPECT_EQ(proje.at("new"), 10);
    EXPECT_EQ(proje.at("changed"), true);

    const std::string server = throughServer(file);
    EXPECT_EQ(testsupport::generatorValue(server, "GOREV_ID_GEN"), 5);
    EXPECT_EQ(testsupport::generatorValue(server, "PROJE_NO_GEN"), 10);
    EXPECT_EQ(testsupport::generatorValue(server, "ILERI_ID_GEN"), 100);  // never lowered
    const auto after = runCli({"check", "--discover", name});
    EXPECT_EQ(after.exitCode, 0) << after.out;
}

}  // namespace
