// The real tornavel-cli as a process: its command line, and check and fix on a company database
// through the embedded engine (plain path) and through the test server ("127.0.0.1:" + path).
// Every generator is read back afterwards through the server.
#include "cli_process.h"

#include "cli/report.h"
#include "company_fixture.h"
#include "firebird_test_env.h"
#include "resync/company_run.h"
#include "resync/generator_list.h"
#include "resync/resync_run.h"
#include "tests/support/components.h"
#include "tests/support/recording_window.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using clitest::runCli;
using testsupport::CompanyOptions;
using testsupport::throughServer;
using Values = std::map<std::string, std::int64_t>;

// Recomputes the status from the two numbers, so the tests don't lean on the program's own
// comparison: 5 against a largest key of 12 is "behind", 20 against 12 is "ahead", 12 against 12
// is "ok".
std::string statusWord(std::int64_t current, std::int64_t largest) {
    return current < largest ? "behind" : current > largest ? "ahead" : "ok";
}

// generator -> "ok" / "behind" / "ahead", from the values it starts with and must end with.
std::map<std::string, std::string> expectedStatuses(const CompanyOptions& options) {
    const Values initial = testsupport::initialGenerators(options);
    const Values expected = testsupport::expectedGenerators(options);
    std::map<std::string, std::string> statuses;
    // at() throws for a generator that has no expected value, which ends the test; operator[]
    // would put in a 0 and make up a status.
    for (const auto& [generator, value] : initial)
        statuses[generator] = statusWord(value, expected.at(generator));
    return statuses;
}

// Rows are keyed by generator, so two rows for one generator would fold into one, the later
// winning. Where the number of rows matters, a test has to compare the array's size as well.
std::map<std::string, std::string> jsonStatuses(const nlohmann::json& document) {
    std::map<std::string, std::string> statuses;
    for (const nlohmann::json& row : document.at("generators"))
        statuses[row.at("generator")] = row.at("status");
    return statuses;
}

// The last column (STATUS or RESULT: a word, or a failure's text) of each generator's row in
// the text report, by generator. The header and the summary line are no rows.
std::map<std::string, std::string> textStatuses(const std::string& text) {
    std::map<std::string, std::string> statuses;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string entry, table, generator, current, largest, status;
        // A row needs five words and more text after them, and its first word must be all digits.
        // That drops the header and the summary line. std::ws eats the padding, so that the rest
        // begins right at the next column.
        if (!(words >> entry >> table >> generator >> current >> largest >> std::ws) ||
            !std::all_of(entry.begin(), entry.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // The rest is taken as a whole line, because both "full scan" and a failure's text contain
        // spaces that >> would split at.
        std::getline(words, status);
        // The READ column before it: "index", "full scan" or "-".
        for (const std::string_view read : {"full scan", "index", "-"}) {
            if (status.starts_with(read)) {
                // Cuts the READ word and the blanks after it: for "full scan  behind" the search
                // starts at 9, finds 'b' at 11, and erasing 11 characters leaves "behind". If only
                // blanks follow, the search gives npos and the whole text is erased, leaving an
                // empty status.
                status.erase(0, status.find_first_not_of(' ', read.size()));
                // Only one READ value is taken off, so a status text that itself begins with one
                // of these words stays whole.
                break;
            }
        }
        statuses[generator] = status;
    }
    return statuses;
}

// The counts of the summary must be those of the rows.
void expectCountsMatchRows(const nlohmann::json& document) {
    // Counts are taken from the rows and then compared with the summary. Reading counted[status]
    // for a state without rows gives 0, so the summary must name all four states, also those with
    // a count of 0.
    std::map<std::string, int> counted;
    int changed = 0;
    for (const nlohmann::json& row : document.at("generators")) {
        ++counted[row.at("status").get<std::string>()];
        // Not every report has "changed" in its rows, so it is looked up only where present; at()
        // on a missing key would throw.
        if (row.contains("changed") && row.at("changed").get<bool>()) ++changed;
    }
    const nlohmann::json& summary = document.at("summary");
    EXPECT_EQ(summary.at("generators"), document.at("generators").size());
    for (const char* status : {"ok", "behind", "ahead", "failed"}) {
        SCOPED_TRACE(status);
        EXPECT_EQ(summary.at(status), counted[status]);
    }
    if (summary.contains("changed")) {
        EXPECT_EQ(summary.at("changed"), changed);
    }
}

// The window's "Düzenle" run in this process: its failure's message, or "" after a whole run.
std::string windowRunMessage(const std::string& name) {
    // Gives the reference text for MissingTableAtEntry50. The run really changes the database it
    // is given, so it needs one of its own, not the one the program is tested on afterwards.
    testsupport::Components window;
    window.open(name);
    return testsupport::runAsWindow(window.company).failure;
}

// Each test runs twice, with the parameter choosing how the program is given its database: false
// for the plain path, true for the server's name. A test makes a database with company(), runs the
// program on the returned name and then asks generators() what the file holds.
class CliOnCompany : public ::testing::TestWithParam<bool> {
protected:
    // The plain-path runs need the server as well, because generators() reads through it whatever
    // the parameter is.
    void SetUp() override { TORNAVEL_REQUIRE_SERVER(); }

    // A company database made with these options, and the name the program is given for it.
    std::string makeCompany(const CompanyOptions& options, const std::string& fileName) {
        const fs::path file = testsupport::scratchDirectory() / fileName;
        testsupport::createCompanyDatabase(file, options);
        // Kept by file name, so that company() can find the path again: the returned name may
        // carry the server's prefix and is then no file path.
        m_files[fileName] = file;
        return GetParam() ? throughServer(file) : file.string();
    }
    // The company database the test works on; generators() reads the last one made.
    std::string company(const CompanyOptions& options,
                        const std::string& fileName = "company.fdb") {
        const std::string name = makeCompany(options, fileName);
        // Only company() moves m_current. A database made with makeCompany() alone is therefore
        // not the one that generators() reads.
        m_current = m_files.at(fileName);
        return name;
    }
    Values generators() const { return testsupport::generatorValues(throughServer(m_current)); }
    std::map<std::string, fs::path> m_files;
    fs::path m_current;
};

// The last argument names the runs, so a result shows as ".../Embedded" or ".../Server" in place
// of an index.
INSTANTIATE_TEST_SUITE_P(Firebird, CliOnCompany, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& run) {
                             return run.param ? "Server" : "Embedded";
                         });

// Some generators already right, so that all three states are there, and one table with text
// keys, whose maximum counts as a number ('120' above '9').
CompanyOptions mixedOptions() {
    CompanyOptions options;
    // Starting these three at their table's largest key makes them "ok". The names follow the
    // fixture's pattern, table plus "_ID_GEN", as in "ADRES_ID_GEN".
    for (const char* table : {"ADRES", "CARI", "STOK"})
        options.generators[std::string(table) + "_ID_GEN"] = testsupport::expectedMax(table);
    // The fields are the key's type, the rows' keys as SQL literals, and the maximum the tests
    // expect. Compared as text, '9' would be the largest; compared as numbers it is 120.
    options.tables["DEPO"] = {"VARCHAR(10)", {"'9'", "'120'", "'10'"}, 120};
    return options;
}

TEST_P(CliOnCompany, CheckListsEveryGeneratorAsBehindAheadOrOkAndChangesNothing) {
    const CompanyOptions options = mixedOptions();
    const auto expected = expectedStatuses(options);
    // The fixture is checked before the program runs: with a short list, or with one of the states
    // missing, the comparisons below could pass without having tested that state.
    ASSERT_EQ(expected.size(), 110u);
    for (const char* status : {"ok", "behind", "ahead"})
        ASSERT_TRUE(std::any_of(expected.begin(), expected.end(),
                                [&](const auto& e) { return e.second == status; }))
            << "the fixture has no " << status << " generator";
    const std::string database = company(options);

    const auto text = runCli({"check", database});
    // Exit code 1 means that check worked and found generators that are not "ok". It is 0 when all
    // of them match and 2 when a table could not be read, as other tests here expect.
    EXPECT_EQ(text.exitCode, 1) << text.err;
    EXPECT_EQ(textStatuses(text.out), expected) << text.out;
    EXPECT_EQ(text.err, "") << "no progress and no message in a pipe";

    const auto json = runCli({"check", "--json", database});
    EXPECT_EQ(json.exitCode, 1) << json.err;
    const auto document = nlohmann::json::parse(json.out);
    EXPECT_EQ(jsonStatuses(document), expected);
    expectCountsMatchRows(document);
    const Values initial = testsupport::initialGenerators(options);
    const Values largest = testsupport::expectedGenerators(options);
    // The status alone would not show a wrong number on the right side of the comparison, so both
    // numbers behind it are compared too.
    for (const nlohmann::json& row : document.at("generators")) {
        const std::string generator = row.at("generator");
        SCOPED_TRACE(generator);
        EXPECT_EQ(row.at("current"), initial.at(generator));
        EXPECT_EQ(row.at("max_id"), largest.at(generator));
    }
    EXPECT_EQ(document.at("summary").at("completed"), true);

    // --full-scan: the same maxima, every one read by max().
    const auto fullScan = runCli({"check", "--json", "--full-scan", database});
    EXPECT_EQ(fullScan.exitCode, 1) << fullScan.err;
    const auto scanned = nlohmann::json::parse(fullScan.out);
    // An ASSERT, because the loop below uses one index for both arrays and would throw at the end
    // of the shorter one.
    ASSERT_EQ(scanned.at("generators").size(), document.at("generators").size());
    // Rows are paired by position, so this also relies on both runs listing the generators in the
    // same order.
    for (std::size_t i = 0; i < scanned.at("generators").size(); ++i) {
        const nlohmann::json& row = scanned.at("generators").at(i);
        EXPECT_EQ(row.at("max_id"), document.at("generators").at(i).at("max_id"));
        EXPECT_EQ(row.at("key_read"), "full scan");
    }
    EXPECT_EQ(document.at("summary").at("attached_as"), database) << "the direct attempt worked";

    // Read after all three runs, so one comparison covers the text, the JSON and the full-scan
    // check.
    EXPECT_EQ(generators(), initial);
}

TEST_P(CliOnCompany, FixSetsEveryGeneratorToItsTableAndThenCheckPasses) {
    const CompanyOptions options = mixedOptions();
    const std::string database = company(options);
    const Values initial = testsupport::initialGenerators(options);
    const Values expected = testsupport::expectedGenerators(options);

    // Here --json stands before the subcommand, while other tests put it after; the program has to
    // accept both places.
    const auto fix = runCli({"--json", "fix", database});
    EXPECT_EQ(fix.exitCode, 0) << fix.err;
    const auto document = nlohmann::json::parse(fix.out);
    expectCountsMatchRows(document);
    // The statuses in fix's report describe each generator as it was found, not as it was left.
    // After a whole run they would otherwise all be "ok".
    EXPECT_EQ(jsonStatuses(document), expectedStatuses(options));
    for (const nlohmann::json& row : document.at("generators")) {
        const std::string generator = row.at("generator");
        SCOPED_TRACE(generator);
        EXPECT_EQ(row.at("current"), initial.at(generator));
        EXPECT_EQ(row.at("new"), expected.at(generator));
    }
    // The report's "new" values are only what the program says; this reads what the database
    // really holds.
    EXPECT_EQ(generators(), expected);

    const auto check = runCli({"check", database});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    const auto statuses = textStatuses(check.out);
    // Without the count, a report from which no row could be read would leave the loop below empty
    // and the test green.
    EXPECT_EQ(statuses.size(), 110u);
    for (const auto& [generator, status] : statuses) EXPECT_EQ(status, "ok") << generator;
}

TEST_P(CliOnCompany, DryRunAndOnlyBehind) {
    const CompanyOptions options = mixedOptions();
    const Values initial = testsupport::initialGenerators(options);
    const Values expected = testsupport::expectedGenerators(options);
    Values raisedOnly;
    // With --only-behind a generator never goes down: at 5 with a largest key of 12 it becomes 12,
    // at 20 with 12 it stays 20.
    for (const auto& [generator, value] : initial)
        raisedOnly[generator] = std::max(value, expected.at(generator));

    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> options;
        Values reported;  // the new value in each row
        Values after;     // what the database holds afterwards
    };
    // Each case has a database file of its own, since a run that really sets generators would
    // change the start for the next. In the dry runs the two value sets differ: the rows tell what
    // would be set, while the database keeps its initial values.
    const Case cases[] = {
        {"dry run", "dry.fdb", {"--dry-run"}, expected, initial},
        {"only behind", "behind.fdb", {"--only-behind"}, raisedOnly, raisedOnly},
        {"dry run, only behind",
         "dry-behind.fdb",
         {"--only-behind", "--dry-run"},
         raisedOnly,
         initial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // company() also makes this file the current one, so generators() at the end of the loop
        // reads this case's database.
        const std::string database = company(options, c.file);
        std::vector<std::string> args{"fix", "--json", database};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto fix = runCli(args);
        EXPECT_EQ(fix.exitCode, 0) << fix.err;
        const auto document = nlohmann::json::parse(fix.out);
        expectCountsMatchRows(document);
        Values reported;
        for (const nlohmann::json& row : document.at("generators"))
            reported[row.at("generator")] = row.at("new");
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(generators(), c.after);
    }
}

TEST_P(CliOnCompany, MissingTableAtEntry50) {
    CompanyOptions options = mixedOptions();
    options.omittedTables.insert("KUR_BAGLANTI2");  // entry 50
    const Values initial = testsupport::initialGenerators(options);
    const Values expected = testsupport::expectedGenerators(options);
    // The window's run gets a separate file, because it commits the tables before entry 50. Run on
    // the program's database, it would leave those generators already fixed and the initial values
    // below would be wrong.
    const std::string windowMessage =
        resync::displayMessage(windowRunMessage(makeCompany(options, "window.fdb")));
    // The message has several lines. Checking its start first makes sure that the window's run
    // really failed on the missing table, since an empty message would make the comparisons below
    // meaningless.
    ASSERT_EQ(windowMessage.rfind("Undefined name.\n", 0), 0u) << windowMessage;
    const std::string database = company(options);

    // check reports the table on its row and goes on to the end of the list.
    const auto check = runCli({"check", "--json", database});
    EXPECT_EQ(check.exitCode, 2);
    const auto checked = nlohmann::json::parse(check.out);
    expectCountsMatchRows(checked);
    auto statuses = expectedStatuses(options);
    // expectedStatuses() knows only the values, so the row that cannot be read is put in by hand.
    statuses["KUR_BAGLANTI2_ID_GEN"] = "failed";
    EXPECT_EQ(jsonStatuses(checked), statuses);
    for (const nlohmann::json& row : checked.at("generators")) {
        if (row.at("entry") == 50) {
            EXPECT_EQ(row.at("error"), windowMessage);
        }
    }
    EXPECT_EQ(checked.at("summary").at("failed"), 1);
    const auto checkText = runCli({"check", database});
    EXPECT_EQ(checkText.exitCode, 2);
    // The text report keeps each generator on one line, so the message's line breaks are expected
    // as spaces there. The JSON row and stderr carry them unchanged.
    std::string oneLine = windowMessage;
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    EXPECT_EQ(textStatuses(checkText.out).at("KUR_BAGLANTI2_ID_GEN"), oneLine) << checkText.out;

    // fix stops there with the window's message; earlier tables stay committed.
    const auto fix = runCli({"fix", database});
    EXPECT_EQ(fix.exitCode, 2);
    EXPECT_EQ(fix.err, windowMessage + "\n");
    EXPECT_NE(fix.out.find("stopped at entry 50 (KUR_BAGLANTI2)"), std::string::npos) << fix.out;
    const Values after = generators();
    int position = 0;
    for (const auto& entry : resync::GeneratorList) {
        // Entries without a generator count too, because the program's entry numbers run over the
        // whole list. Counting after the continue would shift the numbers and put the border at 50
        // in the wrong place.
        ++position;
        if (entry.generator.empty()) continue;
        const std::string generator(entry.generator);
        SCOPED_TRACE(generator);
        // Entry 50 itself and everything after it must still have the initial value; only
        // positions 1 to 49 were committed.
        EXPECT_EQ(after.at(generator),
                  position < 50 ? expected.at(generator) : initial.at(generator));
    }

    // This second run starts from a database whose first 49 entries are already set. It has to
    // stop at the same place all the same, with entry 50 as its last row.
    const auto fixJson = runCli({"fix", "--json", database});
    const auto fixed = nlohmann::json::parse(fixJson.out);
    expectCountsMatchRows(fixed);
    EXPECT_EQ(fixed.at("generators").back().at("entry"), 50);
    EXPECT_EQ(fixed.at("generators").back().at("error"), windowMessage);
    EXPECT_EQ(fixed.at("summary").at("error"), windowMessage);
    EXPECT_EQ(fixed.at("summary").at("completed"), false);
}

TEST_P(CliOnCompany, CheckReadsEachIdTypeAsTheRunDoes) {
    CompanyOptions options;
    // The third field is the maximum expected after conversion to a whole number. The fraction is
    // cut off toward zero: 12.75 gives 12, where rounding would give 13, and -99.9 gives -99,
    // where rounding down would give -100.
    options.tables["DEPO"] = {"NUMERIC(9,2)", {"3.5", "12.75"}, 12};             // scaled
    options.tables["STOK"] = {"BIGINT", {"5000000000", "17"}, 5000000000};       // above 32 bits
    options.tables["KASA"] = {"DOUBLE PRECISION", {"-99.9"}, -99};               // floating point
    options.tables["YETKILI"] = {"VARCHAR(10)", {"'9'", "'120'", "'10'"}, 120};  // as numbers
    options.tables["ADRES"] = {"INTEGER", {}, 0};                                // empty
    options.tables["BANKA_HAREKET"] = {"CHAR(10)", {"'42'"}, 42};                // padded
    options.tables["CARI"] = {"VARCHAR(10)", {"'10'", "'abc'"}, 0};              // no number
    // For these two tables the maximum given above is not used. The '42' is padded with eight
    // blanks to fill CHAR(10), and the run refuses that as a number just as it refuses 'abc';
    // check has to report the same failure and not a friendlier value.
    const std::map<std::string, std::string> failures{
        {"BANKA_HAREKET_ID_GEN", "Invalid data conversion."},
        {"CARI_ID_GEN", "Invalid data conversion."}};
    const std::string database = company(options);

    const auto check = runCli({"check", "--json", database});
    EXPECT_EQ(check.exitCode, 2);
    const auto document = nlohmann::json::parse(check.out);
    expectCountsMatchRows(document);
    EXPECT_EQ(document.at("summary").at("failed"), failures.size());
    EXPECT_EQ(document.at("generators").size(), 110u) << "check goes on after a failure";
    const Values expected = testsupport::expectedGenerators(options);
    for (const nlohmann::json& row : document.at("generators")) {
        const std::string generator = row.at("generator");
        SCOPED_TRACE(generator);
        if (const auto failure = failures.find(generator); failure != failures.end()) {
            EXPECT_EQ(row.at("error"), failure->second);
            // The key must be there with null, so that a reader of the JSON can tell a failed read
            // from an empty table, whose maximum is 0.
            EXPECT_EQ(row.at("max_id"), nullptr);
        } else {
            EXPECT_EQ(row.at("max_id"), expected.at(generator));
        }
    }
    EXPECT_EQ(generators(), testsupport::initialGenerators(options)) << "check changes nothing";
}

TEST_P(CliOnCompany, ProgressGoesToATerminalOnly) {
    const std::string database = company(mixedOptions());
    clitest::RunOptions terminal;
    terminal.stderrOnTerminal = true;
    const auto onTerminal = runCli({"check", database}, terminal);
    EXPECT_EQ(onTerminal.exitCode, 1);
    // "\r" goes back to the start of the line and "\x1b[K" erases to its end, so each progress
    // text replaces the one before it.
    EXPECT_NE(onTerminal.err.find("\r\x1b[K[1/110] ADRES"), std::string::npos) << onTerminal.err;
    EXPECT_NE(onTerminal.err.find("\r\x1b[K[110/110] YETKILI"), std::string::npos);
    // The erase sequence is four bytes long: "\r", ESC, "[" and "K". The two checks above have
    // already looked for longer text; on an output shorter than four bytes the subtraction would
    // wrap and substr would throw.
    EXPECT_EQ(onTerminal.err.substr(onTerminal.err.size() - 4), "\r\x1b[K")
        << "the line is cleared at the end";
    EXPECT_EQ(textStatuses(onTerminal.out).size(), 110u) << "the report stays on stdout";

    const auto inPipe = runCli({"fix", "--dry-run", database});
    EXPECT_EQ(inPipe.exitCode, 0);
    EXPECT_EQ(inPipe.err, "");
}

TEST_P(CliOnCompany, ASignalStopsBetweenTwoTablesWithEachTableBeforeCommitted) {
    // Because ADRES is ahead, the first table alone tells the runs apart: a plain fix lowers its
    // generator, while --only-behind leaves it as it is.
    const CompanyOptions options;  // ADRES_ID_GEN ahead: only the whole run changes it
    const Values initial = testsupport::initialGenerators(options);
    Values adresFixed = initial;
    adresFixed["ADRES_ID_GEN"] = testsupport::expectedGenerators(options).at("ADRES_ID_GEN");
    // If the fixture had ADRES right from the start, "stopped after one table" and "did nothing"
    // would look the same in the database.
    ASSERT_NE(adresFixed, initial);

    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> args;
        int signalNumber;
        Values after;
    };
    // The last field is the database after the stop. Only the plain fix differs from the initial
    // values, and only in ADRES_ID_GEN.
    const Case cases[] = {
        {"check, Ctrl-C", "check.fdb", {"check"}, SIGINT, initial},
        {"fix, terminated", "fix.fdb", {"fix"}, SIGTERM, adresFixed},
        {"fix --only-behind, hung up", "behind.fdb", {"fix", "--only-behind"}, SIGHUP, initial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        args.push_back(company(options, c.file));
        // The signal comes while the program waits to show "[1/110] ADRES": it still does
        // that table and stops before the next.
        const auto outcome = clitest::runCliSignalledAtFirstTable(args, c.signalNumber);
        // The code is 130 for all three signals. It does not follow the shell's rule of 128 plus
        // the number, which would give 143 for SIGTERM and 129 for SIGHUP.
        EXPECT_EQ(outcome.exitCode, 130) << outcome.err;
        // Searched for and not compared whole, because stderr comes from the terminal here and
        // holds the progress line as well.
        EXPECT_NE(outcome.err.find("Interrupted."), std::string::npos) << outcome.err;
        const auto document = nlohmann::json::parse(outcome.out);
        expectCountsMatchRows(document);
        // Exactly one row shows both halves of the promise: the table in progress was finished,
        // and the next was not begun. It also guards the at(0) below.
        ASSERT_EQ(document.at("generators").size(), 1u) << outcome.out;
        EXPECT_EQ(document.at("generators").at(0).at("generator"), "ADRES_ID_GEN");
        EXPECT_EQ(document.at("summary").at("interrupted"), true);
        EXPECT_EQ(document.at("summary").at("completed"), false);
        EXPECT_EQ(generators(), c.after);
    }
}

TEST_P(CliOnCompany, ANonAsciiPathOpensWhateverTheLocale) {
    const std::string database = company(CompanyOptions{}, "şirket.fdb");
    struct Case {
        const char* name;
        std::vector<std::string> environment;
    };
    // LC_ALL overrides the other two variables, so setting it is enough in the first and last
    // case. For "no locale set" all three have to be removed, which an entry without "=" does. One
    // database serves every case, since check leaves it unchanged.
    const Case cases[] = {
        {"C locale", {"LC_ALL=C"}},
        {"no locale set", {"LC_ALL", "LC_CTYPE", "LANG"}},
        {"UTF-8 locale", {"LC_ALL=C.UTF-8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clitest::RunOptions run;
        run.environment = c.environment;
        const auto outcome = runCli({"check", "--json", database}, run);
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        const auto document = nlohmann::json::parse(outcome.out);
        // The name must come back byte for byte. A path converted by way of the locale would fail
        // on the "ş" or need the retry, and the name would then differ.
        EXPECT_EQ(document.at("summary").at("attached_as"), database) << "the direct attempt";
        EXPECT_EQ(document.at("summary").at("failed"), 0);
    }
}

TEST(CliCommandLine, HelpVersionAndUsageErrors) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string outContains;  // empty: stdout must be empty
        std::string errContains;  // empty: stderr must be empty
    };
    // None of these runs gets as far as a database. The bad command lines exit with 64, which
    // keeps them apart from the 2 of a database that cannot be opened, although "a.fdb" is not
    // created here. An unknown command gets the same message as none at all.
    const Case cases[] = {
        {"help", {"--help"}, 0, "Exit codes:", ""},
        {"help of fix", {"fix", "--help"}, 0, "--only-behind", ""},
        {"help of fix names --force", {"fix", "--help"}, 0, "--force", ""},
        {"version", {"--version"}, 0, "1.0.0.0", ""},
        {"no command", {}, 64, "", "A subcommand is required"},
        {"unknown command", {"repair", "a.fdb"}, 64, "", "A subcommand is required"},
        {"no database", {"check"}, 64, "", "PATH is required"},
        {"no jobs", {"check", "--jobs", "0", "a.fdb", "b.fdb"}, 64, "", "--jobs"},
        {"jobs not a number", {"fix", "--jobs", "many", "a.fdb"}, 64, "", "--jobs"},
        {"discover on the window's run only", {"--discover", "fix", "a.fdb"}, 64, "", "--discover"},
        {"option of fix on check", {"check", "--dry-run", "a.fdb"}, 64, "", "--dry-run"},
        {"unknown option", {"fix", "--repair", "a.fdb"}, 64, "", "--repair"},
        {"force on check", {"check", "--force", "a.fdb"}, 64, "", "--force"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = runCli(c.args);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
        // Empty text needs its own branch: find("") succeeds on any output and would check
        // nothing.
        if (c.outContains.empty())
            EXPECT_EQ(outcome.out, "");
        else
            EXPECT_NE(outcome.out.find(c.outContains), std::string::npos) << outcome.out;
        if (c.errContains.empty())
            EXPECT_EQ(outcome.err, "");
        else
            EXPECT_NE(outcome.err.find(c.errContains), std::string::npos) << outcome.err;
    }
}

// A client configuration like the test server's (server, its FIREBIRD folder) whose
// "127.0.0.1:" names reach no server: its port is one that nothing listens on. The providers,
// and the plugins Firebird 4 finds in that folder, are the server's own (Engine12 on Firebird 3,
// Engine13 on 4).
std::vector<std::string> clientWithoutServer(const fs::path& server, const fs::path& folder) {
    fs::create_directories(folder / "lock");
    // copy_file throws when the target exists, so the folder has to be a fresh one; calling this
    // twice for one folder would end the test.
    for (const char* file : {"firebird.msg", "plugins.conf"})
        fs::copy_file(server / file, folder / file);
    for (const char* subfolder : {"intl", "plugins"}) {
        if (fs::exists(server / subfolder))
            fs::copy(server / subfolder, folder / subfolder, fs::copy_options::recursive);
    }
    std::ifstream serverConfig(server / "firebird.conf");
    std::string providers;
    // Only a line that begins with the word counts, which passes over a commented one
    // ("#Providers"). If there are several, the last is taken.
    for (std::string line; std::getline(serverConfig, line);) {
        if (line.starts_with("Providers")) providers = line;
    }
    // An EXPECT and not an ASSERT, since ASSERT needs a function that returns void.
    EXPECT_NE(providers, "") << "the test server's firebird.conf names its providers";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the program can read it.
    std::ofstream(folder / "firebird.conf")
        << "RemoteServicePort = " << testsupport::freePort() << "\n"
        << providers << "\n";
    // In the form RunOptions::environment takes. The lock folder is a separate one too, so this
    // client does not share lock files with the running server.
    return {"FIREBIRD=" + folder.string(), "FIREBIRD_LOCK=" + (folder / "lock").string()};
}

TEST(CliCommandLine, ADatabaseThatCannotBeOpenedExits2NamingBothAttempts) {
    TORNAVEL_REQUIRE_SERVER();
    const std::string missing = (testsupport::scratchDirectory() / "missing.fdb").string();
    // The closing quote is left out on purpose of the match: the text is searched for as a
    // beginning, up to the end of the path.
    const std::string ioError = "I/O error during \"open\" operation for file \"" + missing;
    const struct {
        const char* name;
        bool serverUp;
        std::string retryError;  // in the retry's text, after the component line
    } cases[] = {
        {"the server finds no file either", true, ioError},
        {"no server listens", false, "Unable to complete network request to host \"127.0.0.1\""},
    };
    const std::string direct = "The direct attempt (" + missing + ") failed:\n";
    const std::string retry = "The retry through the server (127.0.0.1:" + missing + ") failed:\n";
    for (const auto& c : cases) {
        clitest::RunOptions options;
        if (!c.serverUp) {
            const char* server = std::getenv("FIREBIRD");
            // Has to stop the test here, because making a path from a null pointer is undefined.
            ASSERT_NE(server, nullptr) << "the test server's client configuration";
            // Made once per case, outside the loop over the commands: both use the same folder,
            // and a second copy into it would throw.
            options.environment =
                clientWithoutServer(server, testsupport::scratchDirectory() / "client");
        }
        for (const char* command : {"check", "fix"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + command);
            const auto text = runCli({command, missing}, options);
            EXPECT_EQ(text.exitCode, 2);
            EXPECT_EQ(text.out, "");
            // The direct attempt by its path, then the retry; each with its own text.
            EXPECT_EQ(text.err.rfind(direct + "Form1.PasswordDatabase:\n", 0), 0u) << text.err;
            const auto retryAt = text.err.find(retry + "Form1.PasswordDatabase:\n");
            ASSERT_NE(retryAt, std::string::npos) << text.err;
            // The first place where the open error stands must come before the retry's heading,
            // which ties it to the direct attempt. With the server up the same text follows again
            // in the retry, so the next search begins at retryAt.
            EXPECT_LT(text.err.find(ioError), retryAt) << text.err;
            EXPECT_NE(text.err.find(c.retryError, retryAt), std::string::npos) << text.err;

            const auto json = runCli({command, "--json", missing}, options);
            EXPECT_EQ(json.exitCode, 2);
            const auto document = nlohmann::json::parse(json.out);
            const auto& summary = document.at("summary");
            EXPECT_EQ(document.at("generators"), nlohmann::json::array());
            // With --json the failure is told twice, in the document on stdout and as text on
            // stderr. The two may differ only by the line break at the end, and stderr is the same
            // as without --json.
            EXPECT_EQ(summary.at("error").get<std::string>() + "\n", json.err);
            EXPECT_EQ(json.err, text.err);
            EXPECT_EQ(summary.at("attached_as"), nullptr);
            EXPECT_EQ(summary.at("direct_attempt").at("name"), missing);
            EXPECT_NE(summary.at("direct_attempt").at("error").get<std::string>().find(ioError),
                      std::string::npos);
            EXPECT_EQ(summary.at("retry_through_server").at("name"), "127.0.0.1:" + missing);
            EXPECT_NE(summary.at("retry_through_server")
                          .at("error")
                          .get<std::string>()
                          .find(c.retryError),
                      std::string::npos);
        }
    }
}

TEST(CliCommandLine, ADatabaseWithoutAnyTableOfTheListIsSaidOnceAndDiscoveryStillLooks) {
    TORNAVEL_REQUIRE_SERVER();
    const fs::path file = testsupport::scratchDirectory() / "employee.fdb";
    // One table that is not in the list, with a generator tied to it by a trigger. The inserted 0
    // is replaced by gen_id(EMP_NO_GEN, 1), which leaves both the key and the generator at 1. "set
    // term" is needed because the trigger's body has semicolons of its own.
    testsupport::createDatabase(
        file, 3,
        "create table EMPLOYEE (EMP_NO integer not null primary key);\n"
        "create generator EMP_NO_GEN;\n"
        "set term ^;\n"
        "create trigger SET_EMP_NO for EMPLOYEE active before insert as begin\n"
        "  new.EMP_NO = gen_id(EMP_NO_GEN, 1); end^\n"
        "set term ;^\n"
        "insert into EMPLOYEE values (0);\n");
    const std::string name = throughServer(file);
    // Taken from the program's own function, so that a new wording needs no change here. The test
    // is about where and how often the message appears.
    const std::string message = cli::noListTableMessage();
    for (const char* command : {"check", "fix"}) {
        SCOPED_TRACE(command);
        const auto text = runCli({command, name});
        EXPECT_EQ(text.exitCode, 2);
        EXPECT_EQ(text.out, "");
        // Comparing the whole of stderr is what shows that the message comes once, and not once
        // for each table of the list.
        EXPECT_EQ(text.err, message + "\n");

        const auto json = runCli({command, "--json", name});
        EXPECT_EQ(json.exitCode, 2);
        const auto document = nlohmann::json::parse(json.out);
        EXPECT_EQ(document.at("generators"), nlohmann::json::array());
        EXPECT_EQ(document.at("summary").at("error"), message);
        EXPECT_EQ(document.at("summary").at("company_database"), false);
    }
    const auto discovered = runCli({"check", "--discover", name});
    // Finding a generator by discovery does not turn the run into a success: the exit code and
    // message stay those of a database without the list's tables.
    EXPECT_EQ(discovered.exitCode, 2);
    EXPECT_EQ(discovered.err, message + "\n");
    EXPECT_EQ(discovered.out.find("Table unknown"), std::string::npos) << discovered.out;
    // The section has to be the very start of stdout, so no rows of the list may come before it.
    EXPECT_EQ(discovered.out.rfind("outside the list:\n", 0), 0u) << discovered.out;
    EXPECT_NE(discovered.out.find("EMP_NO_GEN"), std::string::npos) << discovered.out;
    EXPECT_NE(discovered.out.find("trigger"), std::string::npos) << discovered.out;
    // 1 is the value the insert left, so neither check nor fix has touched a generator outside the
    // list.
    EXPECT_EQ(testsupport::generatorValue(name, "EMP_NO_GEN"), 1) << "nothing was set";
}

TEST(CliCommandLine, ARelativePathNamesAFileOfTheCurrentFolder) {
    TORNAVEL_REQUIRE_SERVER();
    const fs::path folder = testsupport::scratchDirectory();
    testsupport::createCompanyDatabase(folder / "company.fdb");
    clitest::RunOptions inFolder;
    inFolder.workingDirectory = folder.string();
    const auto outcome = runCli({"check", "--json", "company.fdb"}, inFolder);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    const auto document = nlohmann::json::parse(outcome.out);
    // "database" repeats the name as it was typed, while "attached_as" has the full path worked
    // out from the program's working folder, not from the test's.
    EXPECT_EQ(document.at("summary").at("database"), "company.fdb");
    EXPECT_EQ(document.at("summary").at("attached_as"), (folder / "company.fdb").string());
}

TEST(CliCommandLine, ThePasswordIsNeverPrinted) {
    TORNAVEL_REQUIRE_SERVER();
    const fs::path folder = testsupport::scratchDirectory();
    testsupport::createCompanyDatabase(folder / "company.fdb");
    const std::string good = throughServer(folder / "company.fdb");
    const std::string missing = (folder / "missing.fdb").string();
    // Covers the ways output comes about: help, version, a usage error (check without a path), a
    // failed opening with both attempts, and runs that succeed as text, as JSON and as a dry run.
    const std::vector<std::vector<std::string>> runs = {
        {"--help"},      {"fix", "--help"},         {"--version"},
        {"check"},       {"check", missing},        {"fix", "--json", missing},
        {"check", good}, {"check", "--json", good}, {"fix", "--dry-run", good},
    };
    for (const auto& args : runs) {
        const auto outcome = runCli(args);
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(outcome.out.find(testsupport::kSysdbaPassword), std::string::npos);
        EXPECT_EQ(outcome.err.find(testsupport::kSysdbaPassword), std::string::npos);
        // The search minds upper and lower case. The failed fix prints "Form1.PasswordDatabase"
        // inside its JSON, and the capital P keeps that from matching.
        EXPECT_EQ(outcome.out.find("password"), std::string::npos);
    }
}

}  // namespace
