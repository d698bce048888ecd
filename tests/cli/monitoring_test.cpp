// The monitoring formats without a database: the Monitoring Plugins line and its state, the
// labels of both formats, the metrics text as promtool reads it, and the file written whole.
#include "cli/monitoring.h"
#include "cli/report.h"
#include "firebird_test_env.h"
#include "judged.h"
#include "promtool.h"
#include "resync/key_limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

// The labels of the performance data's items ('label'=value, each followed by a blank or the
// line's end). A label holds no quote: the formatter replaces them.
std::vector<std::string> perfLabels(std::string_view perf) {
    std::vector<std::string> labels;
    std::size_t at = 0;
    // The search for the end starts one past the opening quote and looks for a quote followed by
    // an equals sign, so blanks inside a label, as in '/srv/firma a.fdb behind', stay part of it.
    while ((at = perf.find('\'', at)) != std::string_view::npos) {
        const std::size_t end = perf.find("'=", at + 1);
        if (end == std::string_view::npos) break;
        labels.emplace_back(perf.substr(at + 1, end - at - 1));
        // Moves past the value to the blank or line end behind it. Continuing from the closing
        // quote instead would take that quote for the next opening one and shift every later
        // label.
        at = perf.find_first_of(" \n", end);
        if (at == std::string_view::npos) break;
    }
    return labels;
}

namespace fs = std::filesystem;
using cli::PluginState;
using cli::Report;
using resync::GeneratorRow;

// The figures expected below rest on a largest key of 2147483647 for this type: a key of 12 leaves
// 2147483635.
const resync::ColumnType integer{8, 0, 0, 0, 0, 4};

// A row of an INTEGER key, its keys counted as a check counts them.
GeneratorRow keyed(std::string table, std::optional<std::int64_t> current,
                   std::optional<std::int64_t> largest) {
    GeneratorRow row;
    // Copied, not moved, because the generator's name is still built from the table's name on the
    // next line.
    row.table = table;
    row.generator = table + "_ID_GEN";
    row.current = current;
    row.largestId = largest;
    // Comes after the values are set, on a complete row. In the expected figures the larger of the
    // two values counts as used: 3 against a largest key of 12 leaves 2147483635, and 2000000000
    // against 7 leaves 147483647.
    resync::applyKeyLimit(row, integer, 3, false);
    return row;
}

// Base of the reports whose database was opened. The command stays at its default, which the
// metrics test expects to read as "check".
Report opened(std::string path, std::vector<GeneratorRow> rows) {
    Report report;
    // Assigned from right to left: attachedAs takes over the path, and database then copies it
    // from there.
    report.database = report.attachedAs = std::move(path);
    report.rows = std::move(rows);
    // A fixed time, so that the timestamp can be compared as text: the metrics must show
    // 1797264000.000.
    report.checkedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1797264000));
    return report;
}

// Each generator stands exactly at its table's largest key. ADRES, at 12, has the fewest keys left
// of the two.
Report allOk(std::string path) {
    return opened(std::move(path), {keyed("ADRES", 12, 12), keyed("CARI", 7, 7)});
}
// CARI's generator is both ahead of its largest key 7 and near the limit: 2000000000 of 2147483647
// is 93.13 %, over the warning mark of 85.
Report nearLimit(std::string path) {
    return opened(std::move(path), {keyed("ADRES", 12, 12), keyed("CARI", 2000000000, 7)});
}
// ADRES would hand out 4 next while keys up to 12 exist, so one row behind is enough to make the
// whole database critical.
Report behind(std::string path) {
    return opened(std::move(path), {keyed("ADRES", 3, 12), keyed("CARI", 7, 7)});
}
// No rows are set, so the figures must read as unknown (U) and not as 0, which would look like a
// healthy count.
Report notOpened(std::string path) {
    Report report;
    report.database = path;
    // This text and the attempts below differ on purpose: the expected line quotes the first
    // attempt's own message, with its line break turned into a blank, and neither this wording nor
    // the second attempt.
    report.failure = "The direct attempt (" + path + ") failed:\nI/O error\nThe retry failed.";
    report.failedAttempts = {{path, "I/O error during \"open\" operation\nNo such file"},
                             {"127.0.0.1:" + path, "Unable to complete network request"}};
    report.checkedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1797264000));
    return report;
}
Report interrupted(std::string path) {
    Report report = allOk(std::move(path));
    // Drops CARI and keeps ADRES, so the report holds a partial count. Its figures are still
    // printed, with 2147483635 keys left, but the state must be unknown.
    report.rows.pop_back();
    report.failure = "Interrupted.";
    report.interrupted = true;
    return report;
}
// Cut off by --timeout 2 after one of its two generators.
Report timedOut(std::string path) {
    Report report = allOk(std::move(path));
    report.rows.pop_back();
    report.timeoutSeconds = 2;
    report.timedOut = true;
    // Needs the database's name already filled in by allOk. The failure carries the path itself,
    // yet the expected summary names it only once, before "timed out".
    report.failure = report.database + ": did not finish within 2 s";
    return report;
}

TEST(Nagios, OneDatabaseOneLineItsStateAndItsPerformanceData) {
    struct Case {
        const char* name;
        Report report;
        PluginState state;
        std::string line;
    };
    // Each item reads value;warning;critical;minimum;maximum, with unused places left empty. A
    // critical mark of 0 on behind and failed means that a single such generator is too many. The
    // share used warns above 85, and 12 of 2147483647 rounds to 0.00%.
    const std::string perfOk =
        "'behind'=0;;0;0 'ahead'=0;;;0 'failed'=0;;0;0 "
        "'keys_left'=2147483635;;;0 'used'=0.00%;85;;0;100\n";
    // Whole lines are compared, so wording, order and rounding all count. The path with a pipe
    // must come out with a slash, since a pipe in the text would start the performance data too
    // early.
    const Case cases[] = {
        {"ok", allOk("/srv/a.fdb"), PluginState::Ok,
         "TORNAVEL OK - /srv/a.fdb: 2 generators: 2 ok, 0 behind, 0 ahead, 0 failed; fewest keys "
         "left 2147483635 | " +
             perfOk},
        {"a key near its limit", nearLimit("/srv/a.fdb"), PluginState::Warning,
         "TORNAVEL WARNING - /srv/a.fdb: 2 generators: 1 ok, 0 behind, 1 ahead, 0 failed; 1 near "
         "the key's limit; fewest keys left 147483647 | 'behind'=0;;0;0 'ahead'=1;;;0 "
         "'failed'=0;;0;0 'keys_left'=147483647;;;0 'used'=93.13%;85;;0;100\n"},
        {"behind", behind("/srv/a.fdb"), PluginState::Critical,
         "TORNAVEL CRITICAL - /srv/a.fdb: 2 generators: 1 ok, 1 behind, 0 ahead, 0 failed; fewest "
         "keys left 2147483635 | 'behind'=1;;0;0 'ahead'=0;;;0 'failed'=0;;0;0 "
         "'keys_left'=2147483635;;;0 'used'=0.00%;85;;0;100\n"},
        {"not opened: critical, the direct attempt's failure as one line",
         notOpened("/srv/a|b.fdb"), PluginState::Critical,
         "TORNAVEL CRITICAL - /srv/a/b.fdb: not opened: I/O error during \"open\" operation No "
         "such file | 'behind'=U;;0;0 'ahead'=U;;;0 'failed'=U;;0;0 'keys_left'=U;;;0 "
         "'used'=U;85;;0;100\n"},
        {"interrupted", interrupted("/srv/a.fdb"), PluginState::Unknown,
         "TORNAVEL UNKNOWN - /srv/a.fdb: interrupted | 'behind'=0;;0;0 'ahead'=0;;;0 "
         "'failed'=0;;0;0 'keys_left'=2147483635;;;0 'used'=0.00%;85;;0;100\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cli::PluginOutput output =
            cli::formatNagios(clitest::judged(std::vector<cli::Report>{c.report}));
        EXPECT_EQ(output.state, c.state);
        // The state of a single report must agree with that of a batch holding only this report.
        // Both calls judge their own copy, so neither sees what the other changed.
        EXPECT_EQ(cli::pluginState(clitest::judged(c.report)), c.state);
        EXPECT_EQ(output.line, c.line);
    }
}

TEST(Nagios, SeveralDatabasesTheWorstStateAndEachDatabasesFigures) {
    struct Case {
        const char* name;
        std::vector<Report> reports;
        PluginState state;
        std::string summary;  // the text between the state and the performance data
    };
    // A database that is ok appears only in the counts; each other one follows with its own text,
    // in the order given. The states rank ok, warning, critical, unknown, so one interrupted
    // database makes the batch unknown even beside a critical one.
    const Case cases[] = {
        {"all ok",
         {allOk("a.fdb"), allOk("b.fdb")},
         PluginState::Ok,
         "2 databases: 2 ok, 0 warning, 0 critical, 0 unknown"},
        {"one near its limit",
         {allOk("a.fdb"), nearLimit("b.fdb")},
         PluginState::Warning,
         "2 databases: 1 ok, 1 warning, 0 critical, 0 unknown; b.fdb: 2 generators: 1 ok, 0 "
         "behind, 1 ahead, 0 failed; 1 near the key's limit; fewest keys left 147483647"},
        {"critical over warning",
         {nearLimit("a.fdb"), notOpened("b.fdb"), allOk("c.fdb")},
         PluginState::Critical,
         "3 databases: 1 ok, 1 warning, 1 critical, 0 unknown; a.fdb: 2 generators: 1 ok, 0 "
         "behind, 1 ahead, 0 failed; 1 near the key's limit; fewest keys left 147483647; b.fdb: "
         "not opened: I/O error during \"open\" operation No such file"},
        {"timed out is critical",
         {nearLimit("a.fdb"), timedOut("b.fdb")},
         PluginState::Critical,
         "2 databases: 0 ok, 1 warning, 1 critical, 0 unknown; a.fdb: 2 generators: 1 ok, 0 "
         "behind, 1 ahead, 0 failed; 1 near the key's limit; fewest keys left 147483647; b.fdb: "
         "timed out, did not finish within 2 s"},
        {"interrupted over everything",
         {behind("a.fdb"), interrupted("b.fdb")},
         PluginState::Unknown,
         "2 databases: 0 ok, 0 warning, 1 critical, 1 unknown; a.fdb: 2 generators: 1 ok, 1 "
         "behind, 0 ahead, 0 failed; fewest keys left 2147483635; b.fdb: interrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cli::PluginOutput output = cli::formatNagios(clitest::judged(c.reports));
        EXPECT_EQ(output.state, c.state);
        // The closing bar belongs to the head, so the comparison also proves that nothing follows
        // the expected summary.
        const std::string head =
            "TORNAVEL " + std::string(cli::pluginStateName(c.state)) + " - " + c.summary + " | ";
        EXPECT_EQ(output.line.substr(0, head.size()), head) << output.line;
        // Five figures per database, each label headed by the database's path.
        const std::string perf = output.line.substr(head.size());
        const std::vector<std::string> labels = perfLabels(perf);
        for (std::size_t item = 0; item < labels.size(); ++item) {
            // Item 7 belongs to report 7 / 5 = 1, the second one. The index is held at the last
            // report so that surplus labels fail the count below instead of reading past the end.
            const std::string& database =
                c.reports[std::min(item / 5, c.reports.size() - 1)].database;
            EXPECT_EQ(labels[item].rfind(database + " ", 0), 0u) << labels[item];
        }
        // Needed besides the loop, which would pass without checking anything if no label were
        // found.
        EXPECT_EQ(labels.size(), c.reports.size() * 5);
        EXPECT_EQ(output.line.back(), '\n');
        EXPECT_EQ(output.line.find('\n'), output.line.size() - 1) << "one line";
    }
}

TEST(Nagios, LabelsAndUnknownLines) {
    // Quote, equals sign and pipe each become an underscore, because they delimit the performance
    // data; blanks and backslashes stay. perfLabels relies on this when it looks for the closing
    // quote.
    const std::pair<std::string, std::string> labels[] = {
        {"behind", "'behind'"},
        {"/srv/firma a.fdb behind", "'/srv/firma a.fdb behind'"},
        {"C:\\Firma\\O'Neil=1|2.fdb used", "'C:\\Firma\\O_Neil_1_2.fdb used'"},
    };
    for (const auto& [label, quoted] : labels) {
        SCOPED_TRACE(label);
        EXPECT_EQ(cli::perfLabel(label), quoted);
    }
    EXPECT_EQ(cli::nagiosUnknown("--nagios excludes --json"),
              "TORNAVEL UNKNOWN - --nagios excludes --json\n");
    // Here everything after the first line is dropped, whereas a failure to open has its lines
    // joined by a blank.
    EXPECT_EQ(cli::nagiosUnknown("a|b\nsecond line"), "TORNAVEL UNKNOWN - a/b\n");
}

TEST(Metrics, LabelValuesEscapedAsTheExpositionFormatSays) {
    // Backslash, double quote and line break are escaped; other bytes, such as the UTF-8 letters
    // of the last value, pass unchanged.
    const std::pair<std::string, std::string> values[] = {
        {"/srv/firma.fdb", "/srv/firma.fdb"},
        {"C:\\Firma\\a.fdb", "C:\\\\Firma\\\\a.fdb"},
        {"say \"x\"", "say \\\"x\\\""},
        {"two\nlines", "two\\nlines"},
        {"127.0.0.1:/srv/şirket.fdb", "127.0.0.1:/srv/şirket.fdb"},
    };
    for (const auto& [value, escaped] : values) {
        SCOPED_TRACE(value);
        EXPECT_EQ(cli::metricLabelValue(value), escaped);
    }
}

TEST(Metrics, EachDatabasesFiguresAsPromtoolReadsThem) {
    // A path with backslashes and quotes, so that the escaping is checked in the finished text as
    // well, and by promtool.
    Report fixed = nearLimit("C:\\Firma\\\"b\".fdb");
    fixed.command = cli::Command::Fix;
    const std::vector<Report> reports{nearLimit("/srv/a.fdb"), notOpened("/srv/gone.fdb"), fixed,
                                      timedOut("/srv/slow.fdb")};
    const std::string text = cli::formatMetrics(clitest::judged(reports));
    const std::string a = "command=\"check\",database=\"/srv/a.fdb\"";
    for (const std::string& line : std::vector<std::string>{
             "# TYPE tornavel_generators gauge",
             "tornavel_generators{" + a + ",status=\"ok\"} 1",
             "tornavel_generators{" + a + ",status=\"ahead\"} 1",
             "tornavel_generators{" + a + ",status=\"behind\"} 0",
             "tornavel_generators_near_limit{" + a + "} 1",
             "tornavel_generators_no_keys_left{" + a + "} 0",
             "tornavel_fewest_keys_left{" + a + "} 147483647",
             "tornavel_largest_keys_used_ratio{" + a + "} 0.931323",
             "tornavel_check_timestamp_seconds{" + a + "} 1797264000.000",
             "tornavel_check_exit_code{" + a + "} 3",
             "tornavel_check_exit_code{command=\"check\",database=\"/srv/gone.fdb\"} 2",
             "tornavel_check_exit_code{command=\"check\",database=\"/srv/slow.fdb\"} 4",
             "tornavel_check_exit_code{command=\"fix\",database=\"C:\\\\Firma\\\\\\\"b\\\".fdb\"} "
             "3",
         }) {
        // The line breaks on both sides demand a whole line; without them an expected value of 1
        // would also match 10.
        EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\n" << text;
    }
    // Only the generator counts are absent here: the exit codes 2 and 4 of these two databases are
    // expected above, so a failed run still shows.
    EXPECT_EQ(text.find("tornavel_generators{command=\"check\",database=\"/srv/gone.fdb\""),
              std::string::npos)
        << "a database not opened counted nothing";
    EXPECT_EQ(text.find("tornavel_generators{command=\"check\",database=\"/srv/slow.fdb\""),
              std::string::npos)
        << "nor one cut off by the time: a part would pass for the whole";

    const clitest::PromtoolVerdict verdict = clitest::checkMetrics(text);
    TORNAVEL_REQUIRE_PROMTOOL(verdict);
    EXPECT_EQ(verdict.exitCode, 0) << verdict.output << "\n" << text;
    // Checked besides the exit code, so that any remark promtool prints fails the test too.
    EXPECT_EQ(verdict.output, "") << "no lint findings";
}

TEST(Metrics, TheFileIsReplacedWholeAndNothingIsLeftBeside) {
    const fs::path folder = testsupport::scratchDirectory();
    const fs::path file = folder / "tornavel.prom";
    { std::ofstream(file) << "old\n"; }
    // The old file is already written and closed here, so this call has to replace existing
    // content and not merely create a file.
    cli::writeFileWhole(file, "new\n");
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "new\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "no temporary file left";

    const fs::path missing = folder / "no such folder" / "tornavel.prom";
    // Caught by hand because the message is compared as well as the type; it must name the full
    // path and the system's reason.
    try {
        cli::writeFileWhole(missing, "new\n");
        ADD_FAILURE() << "written into a missing folder";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot write the metrics file " + missing.string() +
                                                 ": No such file or directory");
    }
    // The count is still one: the failed write neither created the missing folder nor left
    // anything beside the first file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
