// The report without a database: statuses, exit codes, the text rows and the JSON document.
#include "cli/report.h"
#include "cli/monitoring.h"
#include "judged.h"
#include "resync/fix_decision.h"
#include "resync/key_limits.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace {

using cli::Report;
using resync::GeneratorRow;

// Leaves out what a test does not care about: no newValue means nothing was set, and an empty
// error or keyRead means there is none. A missing current or largestId is not 0 but a value that
// was not read, and the tests below rely on that difference.
GeneratorRow row(int entry, std::string_view table, std::string_view generator,
                 std::optional<std::int64_t> current, std::optional<std::int64_t> largestId,
                 std::optional<std::int64_t> newValue = std::nullopt, std::string error = {},
                 std::string keyRead = {}) {
    // Each field by name: the row grows fields that these reports leave empty.
    GeneratorRow made;
    made.entry = entry;
    made.table = std::string(table);
    made.generator = std::string(generator);
    made.current = current;
    made.largestId = largestId;
    made.newValue = newValue;
    made.error = std::move(error);
    made.keyRead = std::move(keyRead);
    return made;
}

TEST(CliReport, StatusAndExitCode) {
    const GeneratorRow ok = row(1, "ADRES", "ADRES_ID_GEN", 12, 12);
    const GeneratorRow behind = row(3, "BANKA_HAREKET", "BANKA_HAREKET_ID_GEN", 0, 7);
    const GeneratorRow ahead = row(4, "BANKA_HESAP", "BANKA_HESAP_ID_GEN", 9, -2);
    const GeneratorRow failed = row(50, "KUR_BAGLANTI2", "KUR_BAGLANTI2_ID_GEN", std::nullopt,
                                    std::nullopt, std::nullopt, "Undefined name.\nTable unknown.");
    // No error text here, yet without a largest key there is nothing to compare 3 with, so
    // statusOf gives Failed.
    const GeneratorRow unread = row(5, "BARKOD_PLU", "GEN_BARKOD_PLU_ID", 3, std::nullopt);
    struct Case {
        const char* name;
        cli::Command command;
        std::vector<GeneratorRow> rows;
        std::string failure;
        bool interrupted;
        int exitCode;
    };
    // The table fixes how causes outweigh one another: in a check a failed row beats a behind one,
    // and an interruption beats the failure text that comes with it. The same behind row that
    // gives exitBehind in a check leaves a fix at exitOk, while a failed table gives exitFailed in
    // either command.
    const Case cases[] = {
        {"check, all ok", cli::Command::Check, {ok, ok}, "", false, cli::exitOk},
        {"check, ahead is harmless", cli::Command::Check, {ok, ahead}, "", false, cli::exitOk},
        {"check, one behind", cli::Command::Check, {ok, behind, ahead}, "", false, cli::exitBehind},
        {"check, a failed table outweighs behind",
         cli::Command::Check,
         {behind, failed, ok},
         "",
         false,
         cli::exitFailed},
        {"check, a value that could not be read",
         cli::Command::Check,
         {unread},
         "",
         false,
         cli::exitFailed},
        {"check, no connection",
         cli::Command::Check,
         {},
         "Unable to complete network request.",
         false,
         cli::exitFailed},
        {"check, interrupted",
         cli::Command::Check,
         {behind},
         "Interrupted.",
         true,
         cli::exitInterrupted},
        {"fix, behind rows are no failure",
         cli::Command::Fix,
         {behind, ahead},
         "",
         false,
         cli::exitOk},
        {"fix, stopped by a table",
         cli::Command::Fix,
         {ok, failed},
         "Undefined name.\nTable unknown.",
         false,
         cli::exitFailed},
        {"fix, interrupted", cli::Command::Fix, {ok}, "Interrupted.", true, cli::exitInterrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Report report;
        report.command = c.command;
        report.rows = c.rows;
        report.failure = c.failure;
        report.interrupted = c.interrupted;
        // judged returns the report with its verdict filled in, and that is what exitCode and the
        // formatters are given. A change to the original report does not reach the returned one,
        // so the tests below call judged again after they switch an option.
        EXPECT_EQ(cli::exitCode(clitest::judged(report)), c.exitCode);
    }
    EXPECT_EQ(resync::statusOf(ok), resync::GeneratorStatus::Ok);
    EXPECT_EQ(resync::statusOf(behind), resync::GeneratorStatus::Behind);
    EXPECT_EQ(resync::statusOf(ahead), resync::GeneratorStatus::Ahead);
    EXPECT_EQ(resync::statusOf(failed), resync::GeneratorStatus::Failed);
    EXPECT_EQ(resync::statusOf(unread), resync::GeneratorStatus::Failed);
}

TEST(CliReport, CheckTextIsOneAlignedRowPerGeneratorAndASummary) {
    Report report;
    report.command = cli::Command::Check;
    // 5000000000 does not fit 32 bits and is wider than its heading, so it sets the width of the
    // MAX(ID) column; numbers align right, names left. The third row has neither value and shows a
    // dash for each, and the line break in its error becomes a space, which keeps the row on one
    // line.
    report.rows = {
        row(1, "ADRES", "ADRES_ID_GEN", 12, 12, std::nullopt, {}, "index"),
        row(3, "BANKA_HAREKET", "BANKA_HAREKET_ID_GEN", 0, 5000000000, std::nullopt, {},
            "full scan"),
        row(50, "KUR_BAGLANTI2", "KUR_BAGLANTI2_ID_GEN", std::nullopt, std::nullopt, std::nullopt,
            "Undefined name.\nTable unknown."),
    };
    EXPECT_EQ(cli::formatText(clitest::judged(report)),
              "other attachments: none\n"
              " #  TABLE          GENERATOR             CURRENT     MAX(ID)  READ       STATUS\n"
              " 1  ADRES          ADRES_ID_GEN               12          12  index      ok\n"
              " 3  BANKA_HAREKET  BANKA_HAREKET_ID_GEN        0  5000000000  full scan  behind\n"
              "50  KUR_BAGLANTI2  KUR_BAGLANTI2_ID_GEN        -           -  -          Undefined "
              "name. Table unknown.\n"
              "check: 3 of 110 generators: 1 ok, 1 behind, 0 ahead, 1 failed\n");
    // The summary line repeats the option. The leading line break in the searched text makes sure
    // it stands at the start of a line.
    report.options.keyRead = resync::KeyRead::FullScan;
    EXPECT_NE(cli::formatText(clitest::judged(report)).find("\ncheck --full-scan: 3 of 110"),
              std::string::npos);
}

TEST(CliReport, FixTextNamesWhatHappenedToEachGenerator) {
    // Two comparisons are at work. The found counts set current against largestId: 9 and 9 is ok,
    // 0 and 7 behind, 17 and 12 as well as 30 and 4 ahead. The result and the changed count set
    // current against newValue: 17 to 12 is lowered, 0 to 7 raised, and the two rows whose value
    // stays are unchanged or, when still above the largest key, left ahead.
    const std::vector<GeneratorRow> rows = {
        row(1, "ADRES", "ADRES_ID_GEN", 17, 12, 12),
        row(3, "BANKA_HAREKET", "BANKA_HAREKET_ID_GEN", 0, 7, 7),
        row(4, "BANKA_HESAP", "BANKA_HESAP_ID_GEN", 9, 9, 9),
        row(5, "BARKOD_PLU", "GEN_BARKOD_PLU_ID", 30, 4, 30),  // --only-behind keeps it
    };
    struct Case {
        const char* name;
        bool dryRun;
        std::vector<std::string> results;
        std::string summary;
    };
    const Case cases[] = {
        {"fix",
         false,
         {"lowered", "raised", "unchanged", "left ahead"},
         "fix: 4 of 110 generators, found 1 ok, 1 behind, 2 ahead, 0 failed; 2 changed\n"},
        {"dry run",
         true,
         {"would lower", "would raise", "unchanged", "left ahead"},
         "fix --dry-run: 4 of 110 generators, found 1 ok, 1 behind, 2 ahead, 0 failed; 2 would "
         "change, "
         "nothing was changed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Report report;
        report.command = cli::Command::Fix;
        report.options.dryRun = c.dryRun;
        report.rows = rows;
        const std::string text = cli::formatText(clitest::judged(report));
        std::vector<std::string> lines;
        // Cuts the text at its line breaks. A last line without one would be dropped here and show
        // up as a wrong count below.
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1)
            lines.push_back(text.substr(start, end - start));
        // Three more lines than rows: the attachments, the headings and the summary. It is an
        // ASSERT because the indexes below would run past the end of a shorter list.
        ASSERT_EQ(lines.size(), rows.size() + 3) << text;
        EXPECT_EQ(lines[0], "other attachments: none");
        EXPECT_EQ(lines[1].find("OLD") + 3, lines[2].find("17") + 2) << "numbers align right";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string& line = lines[i + 2];
            // The result is the last column, so the end of the line is enough. A line shorter than
            // the expected result would wrap the subtraction and make substr throw.
            EXPECT_EQ(line.substr(line.size() - c.results[i].size()), c.results[i]) << line;
        }
        EXPECT_EQ(lines.back() + "\n", c.summary);
    }
}

TEST(CliReport, JsonHasOneObjectPerGeneratorAndMatchingCounts) {
    Report report;
    report.command = cli::Command::Fix;
    report.options.set = resync::SetPolicy::OnlyBehind;
    report.database = "/srv/firma/\xff.fdb";  // not UTF-8: still valid JSON
    report.attachedAs = report.database;
    report.options.keyRead = resync::KeyRead::FullScan;
    report.rows = {
        row(1, "ADRES", "ADRES_ID_GEN", 0, 12, 12, {}, "full scan"),
        row(3, "BANKA_HAREKET", "BANKA_HAREKET_ID_GEN", 9, 7, 9, {}, "full scan"),
        row(4, "BANKA_HESAP", "BANKA_HESAP_ID_GEN", std::nullopt, std::nullopt, std::nullopt,
            "Undefined name.\nTable unknown."),
    };
    report.failure = report.rows.back().error;

    const nlohmann::json document = nlohmann::json::parse(cli::formatJson(clitest::judged(report)));
    const nlohmann::json& summary = document.at("summary");
    EXPECT_EQ(summary.at("command"), "fix");
    EXPECT_EQ(summary.at("only_behind"), true);
    EXPECT_EQ(summary.at("dry_run"), false);
    // The byte FF cannot occur in UTF-8; U+FFFD, the bytes EF BF BD, is written in its place.
    EXPECT_EQ(summary.at("database"), "/srv/firma/\xef\xbf\xbd.fdb");
    EXPECT_EQ(summary.at("generators"), 3);
    EXPECT_EQ(summary.at("ok"), 0);
    EXPECT_EQ(summary.at("behind"), 1);
    EXPECT_EQ(summary.at("ahead"), 1);
    EXPECT_EQ(summary.at("failed"), 1);
    // Changed compares new with current: 0 to 12 counts, 9 to 9 does not, and the failed row has
    // neither.
    EXPECT_EQ(summary.at("changed"), 1);
    EXPECT_EQ(summary.at("completed"), false);
    EXPECT_EQ(summary.at("error"), "Undefined name.\nTable unknown.");
    EXPECT_EQ(summary.at("exit_code"), cli::exitFailed);
    EXPECT_EQ(summary.at("full_scan"), true);

    // Both sides are parsed, so spacing and member order do not matter, but the members must be
    // the same: one more or one less in a row fails this test. What has no value is written as
    // null rather than left out, and the key fields are null because no key limit was applied to
    // these rows.
    const nlohmann::json expectedRows = nlohmann::json::parse(R"([
        {"entry": 1, "table": "ADRES", "generator": "ADRES_ID_GEN", "current": 0,
         "max_id": 12, "key_read": "full scan", "new": 12, "changed": true, "status": "behind",
         "error": null, "key_type": null, "key_limit": null, "keys_left": null,
         "used_percent": null, "near_limit": false, "set_by": null, "left_ahead_because": null},
        {"entry": 3, "table": "BANKA_HAREKET", "generator": "BANKA_HAREKET_ID_GEN",
         "current": 9, "max_id": 7, "key_read": "full scan", "new": 9, "changed": false,
         "status": "ahead", "error": null, "key_type": null, "key_limit": null,
         "keys_left": null, "used_percent": null, "near_limit": false, "set_by": null,
         "left_ahead_because": null},
        {"entry": 4, "table": "BANKA_HESAP", "generator": "BANKA_HESAP_ID_GEN",
         "current": null, "max_id": null, "key_read": null, "new": null, "changed": false,
         "status": "failed",
         "error": "Undefined name.\nTable unknown.", "key_type": null, "key_limit": null,
         "keys_left": null, "used_percent": null, "near_limit": false, "set_by": null,
         "left_ahead_because": null}
    ])");
    EXPECT_EQ(document.at("generators"), expectedRows);
}

// Who else is attached, before the table, and what a fix did under them.
TEST(CliReport, TheOtherAttachmentsComeBeforeTheTableAndTheRowsSayHowTheyWereSet) {
    const resync::Attachment office{"MUHASEBE", "192.168.1.20/51234", "C:\\Muhasebe\\muh.exe",
                                    "2026-12-14 09:01:02.0000"};
    const resync::Attachment embedded{"SYSDBA", "", "", "2026-12-14 09:05:00.0000"};
    struct Case {
        const char* name;
        cli::Command command;
        std::vector<resync::Attachment> others;
        // False means that others may be attached unseen, so an empty list is not "none": a fix
        // then reports the same limits as with others attached.
        bool visible;
        bool force;
        std::string lines;  // what comes before the table
    };
    const Case cases[] = {
        {"alone", cli::Command::Fix, {}, true, false, "other attachments: none\n"},
        {"check, two others",
         cli::Command::Check,
         {office, embedded},
         true,
         false,
         "other attachments: 2\n"
         "  MUHASEBE from 192.168.1.20/51234 (C:\\Muhasebe\\muh.exe) since 2026-12-14 "
         "09:01:02.0000\n"
         "  SYSDBA from - (-) since 2026-12-14 09:05:00.0000\n"},
        {"fix, one other",
         cli::Command::Fix,
         {office},
         true,
         false,
         "other attachments: 1; lowering none, raising by increment\n"
         "  MUHASEBE from 192.168.1.20/51234 (C:\\Muhasebe\\muh.exe) since 2026-12-14 "
         "09:01:02.0000\n"},
        {"fix, forced",
         cli::Command::Fix,
         {office},
         true,
         true,
         "other attachments: 1; --force: set as when alone, their inserts can fail\n"
         "  MUHASEBE from 192.168.1.20/51234 (C:\\Muhasebe\\muh.exe) since 2026-12-14 "
         "09:01:02.0000\n"},
        {"fix, others unseen",
         cli::Command::Fix,
         {},
         false,
         false,
         "other attachments: cannot be seen by this user; lowering none, raising by "
         "increment\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Report report;
        report.command = c.command;
        report.options.force = c.force;
        report.otherAttachments = c.others;
        report.otherAttachmentsVisible = c.visible;
        const std::string text = cli::formatText(clitest::judged(report));
        // With rows, the # is padded to the widest entry number, as above entry 50 in the check
        // test, and those spaces would land in the compared part.
        EXPECT_EQ(text.substr(0, text.find("#  TABLE")), c.lines);  // no rows: no padding

        const nlohmann::json summary =
            nlohmann::json::parse(cli::formatJson(clitest::judged(report))).at("summary");
        EXPECT_EQ(summary.at("other_attachments").size(), c.others.size());
        EXPECT_EQ(summary.at("other_attachments_visible"), c.visible);
        EXPECT_EQ(summary.contains("force"), c.command == cli::Command::Fix);
        // Each case that has others lists office first, so front() can be compared with one fixed
        // object. Inside the raw string, the doubled backslash is JSON's escape for a single one.
        if (!c.others.empty()) {
            EXPECT_EQ(summary.at("other_attachments").front(),
                      nlohmann::json::parse(R"({"user": "MUHASEBE",
                          "remote_address": "192.168.1.20/51234",
                          "remote_process": "C:\\Muhasebe\\muh.exe",
                          "attached_at": "2026-12-14 09:01:02.0000"})"));
        }
    }

    // The rows: raised by increment, left ahead and why; neither is a failure.
    Report report;
    report.command = cli::Command::Fix;
    report.otherAttachments = {office};
    // Raised by increment, the new value need not equal the largest key: 3 becomes 14 over a
    // largest key of 12, and the JSON shows 14.
    GeneratorRow raised = row(1, "ADRES", "ADRES_ID_GEN", 3, 12, 14);
    raised.setBy = "increment";
    GeneratorRow ahead = row(3, "BANKA_HAREKET", "BANKA_HAREKET_ID_GEN", 90, 7, 90);
    ahead.leftAheadBecause = "others are attached";
    report.rows = {raised, ahead};
    const std::string text = cli::formatText(clitest::judged(report));
    // The two spaces before and the line break after tie the match to the whole last column.
    EXPECT_NE(text.find("  raised by increment\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  left ahead: others are attached\n"), std::string::npos) << text;
    EXPECT_EQ(cli::exitCode(clitest::judged(report)), cli::exitOk);
    const nlohmann::json rows =
        nlohmann::json::parse(cli::formatJson(clitest::judged(report))).at("generators");
    EXPECT_EQ(rows[0].at("set_by"), "increment");
    EXPECT_EQ(rows[0].at("new"), 14);
    EXPECT_EQ(rows[1].at("left_ahead_because"), "others are attached");
    EXPECT_EQ(rows[1].at("status"), "ahead");
    report.options.dryRun = true;
    EXPECT_NE(cli::formatText(clitest::judged(report)).find("  would raise by increment\n"),
              std::string::npos);
}

TEST(CliReport, TheWorstExitCodeOfSeveral) {
    // Builds the little a report needs to end in the given code, and checks that it does, so a
    // failure in the table below points at worstExitCode rather than at its input. For 0 no branch
    // applies and the report stays an empty check.
    const auto withCode = [](int code) {
        cli::Report report;
        report.command = cli::Command::Check;
        report.attachedAs = "x";
        if (code == cli::exitInterrupted) report.interrupted = true;
        if (code == cli::exitFailed) report.failure = "failed";
        if (code == cli::exitTimedOut) {
            report.timedOut = true;
            report.failure = "x: did not finish within 2 s";
        }
        if (code == cli::exitBehind) {
            GeneratorRow row;
            row.current = 1;
            row.largestId = 2;
            report.rows.push_back(row);
        }
        if (code == cli::exitNearLimit) {
            GeneratorRow row;
            // 32000 of the 32767 a SMALLINT holds is 97.66 %, above the 85 that a report warns at
            // when nothing else is set. Current equals the largest key, so the row is not behind
            // and the limit alone decides the code.
            row.current = 32000;
            row.largestId = 32000;
            resync::applyKeyLimit(row, {7, 0, 0, 0, 0, 2}, 3, false);
            report.rows.push_back(row);
        }
        EXPECT_EQ(cli::exitCode(clitest::judged(report)), code);
        return report;
    };
    struct Case {
        std::vector<int> codes;
        int worst;
    };
    // The codes do not weigh by their size. From light to heavy the cases give 0, 3, 1, 4, 2, 130:
    // {3, 1} ends in 1 and {4, 2} in 2, where a plain maximum would say 3 and 4. Order in the list
    // makes no difference to {1, 3}, and no reports at all give 0.
    const Case cases[] = {
        {{0, 0}, 0}, {{0, 1}, 1}, {{1, 2, 0}, 2}, {{2, 130, 1}, 130}, {{130, 0}, 130}, {{}, 0},
        {{0, 3}, 3}, {{3, 1}, 1}, {{1, 3}, 1},    {{3, 2, 0}, 2},     {{3, 130}, 130}, {{0, 4}, 4},
        {{4, 1}, 4}, {{3, 4}, 4}, {{4, 2}, 2},    {{4, 130}, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.codes));
        std::vector<cli::Report> reports;
        for (const int code : c.codes) reports.push_back(withCode(code));
        EXPECT_EQ(cli::worstExitCode(clitest::judged(reports)), c.worst);
    }
}

// A row whose key column is of this type (SMALLINT 7, INTEGER 8, BIGINT 16, VARCHAR 37), its
// keys counted as a check counts them.
GeneratorRow keyed(GeneratorRow base, resync::ColumnType type) {
    // base is a copy, so the caller's row stays as it was. Its values must be in place first,
    // because the keys used are counted from the larger of current and largestId: 2000000000 over
    // 12 in CARI, 30000 over 5 in BANKA.
    resync::applyKeyLimit(base, type, 3, false);
    return base;
}

const resync::ColumnType smallint{7, 0, 0, 0, 0, 2};
const resync::ColumnType integer{8, 0, 0, 0, 0, 4};
const resync::ColumnType bigint{16, 0, 0, 0, 0, 8};
// The fields go by position; the 10 is the length that the JSON test sees as VARCHAR(10). A text
// type has no highest key, so its limit, keys left and percentage come out as null there.
const resync::ColumnType varchar{37, 0, 0, 0, 10, 40};

TEST(CliReport, AKeyNearItsLimitIsAWarningLineAndExitCode3) {
    // 2000000000 of 2147483647 is 93.13 %, which passes a threshold of 85 but not 95.
    const GeneratorRow cari = keyed(row(20, "CARI", "CARI_ID_GEN", 2000000000, 12), integer);
    // 30000 of 32767 is 91.5555 %, printed as 91.56, so a threshold of 91.55 still warns.
    const GeneratorRow stok = keyed(row(120, "STOK", "STOK_ID_GEN", 30000, 30000), smallint);
    const GeneratorRow far = keyed(row(1, "ADRES", "ADRES_ID_GEN", 5000000000, 17), bigint);
    const GeneratorRow textKey = keyed(row(30, "DEPO", "DEPO_ID_GEN", 120, 120), varchar);
    // Both behind and near its limit: the exit code is the one for behind, while the warning line
    // is still printed.
    const GeneratorRow behind = keyed(row(3, "BANKA", "BANKA_ID_GEN", 5, 30000), smallint);
    struct Case {
        const char* name;
        cli::Command command;
        std::vector<GeneratorRow> rows;
        double threshold;
        std::vector<std::string> warnings;
        int exitCode;
    };
    const std::string cariLine =
        "warning: CARI (CARI_ID_GEN): INTEGER key at 2000000000, 93.13 % "
        "of 2147483647 used, 147483647 keys left";
    const std::string stokLine =
        "warning: STOK (STOK_ID_GEN): SMALLINT key at 30000, 91.56 % of 32767 used, 2767 keys left";
    const Case cases[] = {
        {"far from the limit, and text", cli::Command::Check, {far, textKey}, 85, {}, cli::exitOk},
        {"an integer and a smallint near theirs",
         cli::Command::Check,
         {far, cari, stok},
         85,
         {cariLine, stokLine},
         cli::exitNearLimit},
        {"a higher threshold spares both", cli::Command::Check, {cari, stok}, 95, {}, cli::exitOk},
        {"at the threshold counts",
         cli::Command::Check,
         {stok},
         91.55,
         {stokLine},
         cli::exitNearLimit},
        {"behind outweighs near",
         cli::Command::Check,
         {cari, behind},
         85,
         {cariLine,
          "warning: BANKA (BANKA_ID_GEN): SMALLINT key at 30000, 91.56 % of 32767 used, "
          "2767 keys left"},
         cli::exitBehind},
        {"a fix near the limit", cli::Command::Fix, {cari}, 85, {cariLine}, cli::exitNearLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Report report;
        report.command = c.command;
        report.rows = c.rows;
        report.keysUsedWarning = c.threshold;
        EXPECT_EQ(cli::exitCode(clitest::judged(report)), c.exitCode);
        EXPECT_EQ(cli::nearLimitCount(clitest::judged(report)),
                  static_cast<int>(c.warnings.size()));
        // The warnings follow the summary line, one line each, and end the report.
        const std::string text = cli::formatText(clitest::judged(report));
        std::string expected;
        for (const std::string& warning : c.warnings) expected += warning + "\n";
        // The searched text starts with a line break so that it meets the summary at the start of
        // its line. The ASSERT is needed: with npos, summary + 1 would wrap to 0 and the first
        // line would be taken for the summary.
        const std::size_t summary =
            text.find(c.command == cli::Command::Fix ? "\nfix: " : "\ncheck: ");
        ASSERT_NE(summary, std::string::npos) << text;
        EXPECT_EQ(text.substr(text.find('\n', summary + 1) + 1), expected);
    }
}

TEST(CliReport, JsonCarriesEachRowsKeysLeftAndTheDatabasesFewest) {
    Report report;
    report.command = cli::Command::Check;
    report.database = report.attachedAs = "/srv/firma.fdb";
    report.options.discover = true;
    report.discovered = true;
    report.rows = {keyed(row(20, "CARI", "CARI_ID_GEN", 2000000000, 12), integer),
                   keyed(row(30, "DEPO", "DEPO_ID_GEN", 120, 120), varchar)};
    // A generator kept in report.outside instead of report.rows; its keys count toward the summary
    // all the same: 30000 of 32767 leaves 2767.
    GeneratorRow outside = keyed(row(1, "SAYAC", "SAYAC_GEN", 30000, 2), smallint);
    outside.tables = {"SAYAC"};
    outside.keyColumns = {"ID"};
    report.outside = {outside};

    const nlohmann::json document = nlohmann::json::parse(cli::formatJson(clitest::judged(report)));
    const nlohmann::json& cari = document.at("generators").at(0);
    EXPECT_EQ(cari.at("key_type"), "INTEGER");
    EXPECT_EQ(cari.at("key_limit"), 2147483647);
    EXPECT_EQ(cari.at("keys_left"), 147483647);
    EXPECT_EQ(cari.at("used_percent"), 93.13);
    EXPECT_EQ(cari.at("near_limit"), true);
    const nlohmann::json& depo = document.at("generators").at(1);
    EXPECT_EQ(depo.at("key_type"), "VARCHAR(10)");
    EXPECT_EQ(depo.at("key_limit"), nullptr);
    EXPECT_EQ(depo.at("keys_left"), nullptr);
    EXPECT_EQ(depo.at("used_percent"), nullptr);
    EXPECT_EQ(depo.at("near_limit"), false);
    EXPECT_EQ(document.at("outside_the_list").at("generators").at(0).at("keys_left"), 2767);

    const nlohmann::json& summary = document.at("summary");
    EXPECT_EQ(summary.at("near_limit"), 2) << "the list's and the outside's";
    // The two extremes come from different rows: the fewest keys left from SAYAC with 2767, the
    // largest share from CARI, whose 93.13 % still leaves 147483647.
    EXPECT_EQ(summary.at("fewest_keys_left"), 2767);
    EXPECT_EQ(summary.at("largest_used_percent"), 93.13);
    // The test does not set it: 85 is the value in use when nothing else is given.
    EXPECT_EQ(summary.at("keys_used_warning"), 85.0);
    EXPECT_EQ(summary.at("exit_code"), cli::exitNearLimit);

    Report other = report;
    other.database = other.attachedAs = "/srv/other.fdb";
    other.rows = {keyed(row(20, "CARI", "CARI_ID_GEN", 12, 12), integer)};
    // The copy brought the SAYAC row along; left in, this database would be near a limit too and
    // the counts below would be off.
    other.outside.clear();
    const nlohmann::json all = nlohmann::json::parse(
        cli::formatJsonAll(clitest::judged(std::vector<cli::Report>{report, other})));
    EXPECT_EQ(all.at("summary").at("databases_near_limit"), 1);
    EXPECT_EQ(all.at("summary").at("near_limit"), 2);
    EXPECT_EQ(all.at("summary").at("exit_code"), cli::exitNearLimit);
    EXPECT_NE(cli::formatSummary(clitest::judged(std::vector<cli::Report>{report, other}))
                  .find("2 databases: 1 ok, 0 behind, 1 near limit, "
                        "0 failed"),
              std::string::npos)
        << cli::formatSummary(clitest::judged(std::vector<cli::Report>{report, other}));
}

}  // namespace

// A key column with no keys left (its generator past the limit, or its largest key at it) is a
// status of its own, exit code 2 and CRITICAL; --keys-used-critical makes a key that close to
// its limit CRITICAL under --nagios while its exit code stays 3.
TEST(CliReport, NoKeysLeftIsItsOwnStatusAndCritical) {
    GeneratorRow lowered = row(20, "CARI", "CARI_ID_GEN", 3000000000, 12, 12);
    lowered.setBy = "set generator";
    lowered.loweredBecause = resync::spentReason;
    // Runs after the values are set: 3000000000 is past the INTEGER limit of 2147483647 and was
    // brought down to 12. The last argument is true here and false in keyed; with it the row
    // counts as having keys left and the exit code is exitOk, although current is still past the
    // limit.
    resync::applyKeyLimit(lowered, integer, 3, true);
    struct Case {
        const char* name;
        cli::Command command;
        GeneratorRow row;
        double critical;
        std::string status;  // the text's last column
        int exitCode;
        cli::PluginState state;
        int noKeysLeft;
    };
    // No key is left when the generator is past 2147483647, and also when the largest key is
    // exactly that, even though current and largest agree there. At 2147483646 one key is left:
    // the exit code is exitNearLimit either way, and the plugin state alone follows the critical
    // threshold, since 99.99999995 % is over 95 but under 100.
    const Case cases[] = {
        {"a generator past its column's limit", cli::Command::Check,
         keyed(row(20, "CARI", "CARI_ID_GEN", 3000000000, 12), integer), 95, "no keys left",
         cli::exitFailed, cli::PluginState::Critical, 1},
        {"the largest key at the limit", cli::Command::Check,
         keyed(row(20, "CARI", "CARI_ID_GEN", 2147483647, 2147483647), integer), 95, "no keys left",
         cli::exitFailed, cli::PluginState::Critical, 1},
        {"one key left, past the critical threshold", cli::Command::Check,
         keyed(row(20, "CARI", "CARI_ID_GEN", 2147483646, 12), integer), 95, "ahead",
         cli::exitNearLimit, cli::PluginState::Critical, 0},
        {"one key left, under a higher critical threshold", cli::Command::Check,
         keyed(row(20, "CARI", "CARI_ID_GEN", 2147483646, 12), integer), 100, "ahead",
         cli::exitNearLimit, cli::PluginState::Warning, 0},
        {"a fix that lowered it back to its data", cli::Command::Fix, lowered, 95,
         "lowered: past its key column's limit, no key it hands out fits", cli::exitOk,
         cli::PluginState::Ok, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Report report;
        report.command = c.command;
        report.database = report.attachedAs = "/srv/firma.fdb";
        report.rows = {c.row};
        report.keysUsedCritical = c.critical;
        const Report judged = clitest::judged(report);
        EXPECT_EQ(cli::exitCode(judged), c.exitCode);
        EXPECT_EQ(judged.verdict.pluginState, c.state);
        EXPECT_EQ(cli::formatNagios({judged}).state, c.state);
        EXPECT_EQ(judged.verdict.allCounts.noKeysLeft, c.noKeysLeft);

        const std::string text = cli::formatText(judged);
        EXPECT_NE(text.find("  " + c.status + "\n"), std::string::npos) << text;
        // Comparing two booleans tests both directions: the words must be there when a key column
        // is spent and must be absent when none is.
        EXPECT_EQ(text.find(", 1 no keys left\n") != std::string::npos, c.noKeysLeft > 0) << text;
        EXPECT_EQ(text.find("\ncritical: CARI (CARI_ID_GEN): INTEGER key at ") != std::string::npos,
                  c.noKeysLeft > 0)
            << text;

        const nlohmann::json document = nlohmann::json::parse(cli::formatJson(judged));
        // The JSON status is what was found, so the lowered row stays ahead (3000000000 over 12);
        // what was done to it is in the text's last column and in lowered_because.
        const std::string expectedStatus = c.noKeysLeft > 0 ? "no keys left" : "ahead";
        EXPECT_EQ(document.at("generators").at(0).at("status"), expectedStatus);
        // value() gives 0 when the member is missing, so a report without spent keys passes
        // whether it writes 0 or nothing.
        EXPECT_EQ(document.at("summary").value("no_keys_left", 0), c.noKeysLeft);
        EXPECT_EQ(document.at("summary").at("exit_code"), c.exitCode);
        if (c.command == cli::Command::Fix) {
            EXPECT_EQ(document.at("generators").at(0).at("lowered_because"), resync::spentReason);
        }

        // A count of zero still gets its line. The line break after the number keeps 1 from
        // matching 10 or more.
        EXPECT_NE(cli::formatMetrics({judged}).find("tornavel_generators_no_keys_left{command=\"" +
                                                    std::string(cli::commandName(c.command)) +
                                                    "\",database=\"/srv/firma.fdb\"} " +
                                                    std::to_string(c.noKeysLeft) + "\n"),
                  std::string::npos);
    }
    // Worst of several: no keys left weighs as a failure.
    Report spent;
    spent.rows = {cases[0].row};
    Report behind;
    // Behind alone would give exitBehind; the spent generator in the other report lifts the pair
    // to exitFailed.
    behind.rows = {row(3, "BANKA", "BANKA_ID_GEN", 0, 7)};
    EXPECT_EQ(cli::worstExitCode(clitest::judged(std::vector<Report>{behind, spent})),
              cli::exitFailed);
    EXPECT_EQ(cli::resultWord(clitest::judged(spent)), "no keys left");
}
