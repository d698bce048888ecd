// The JSON report of one database and of several. It prints report.verdict (judge), deciding
// nothing.
#include "report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>

namespace cli {

using resync::GeneratorRow;

namespace {

// Keeps the keys in the order written: the summary first, each row's names before its values.
using Json = nlohmann::ordered_json;

// An absent value becomes an explicit null, so the key stays in the object, and a real 0 stays 0.
// Both branches are wrapped in Json because the conditional operator needs one common type.
Json optionalNumber(const std::optional<std::int64_t>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json optionalText(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

// Starts from Json::array(), so a report without other attachments gives [] and not null. The user
// is written as it is, while the three other texts turn into null when empty.
Json attachmentsJson(const Report& report) {
    Json list = Json::array();
    for (const resync::Attachment& attachment : report.otherAttachments) {
        list.push_back({{"user", attachment.user},
                        {"remote_address", optionalText(attachment.remoteAddress)},
                        {"remote_process", optionalText(attachment.remoteProcess)},
                        {"attached_at", optionalText(attachment.attachedAt)}});
    }
    return list;
}

// A percent as JSON carries it: two decimals are all a threshold needs.
Json percent(const std::optional<double>& value) {
    // Scales by 100, rounds and scales back: 84.996 gives 8499.6, then 8500, then 85.0. The
    // near_limit flag of a row comes from its verdict and not from this rounded figure.
    return value ? Json(std::round(*value * 100.0) / 100.0) : Json(nullptr);
}

// Serves both lists: outside picks the table pairs and found_by instead of the single table name,
// and isFix adds the keys that only a fix has. The verdict must be the one at the same index as
// the row.
Json rowJson(const GeneratorRow& row, const RowVerdict& verdict, bool isFix, bool outside) {
    Json object = {{"entry", row.entry}};
    if (outside) {
        Json tables = Json::array();
        // Pairs the two vectors by index and stops at the shorter one: three tables with two key
        // columns give two pairs.
        for (std::size_t i = 0; i < row.tables.size() && i < row.keyColumns.size(); ++i)
            tables.push_back({{"table", row.tables[i]}, {"key", optionalText(row.keyColumns[i])}});
        object["tables"] = tables;
        object["found_by"] = row.foundBy;
    } else {
        object["table"] = row.table;
    }
    object["generator"] = row.generator;
    object["current"] = optionalNumber(row.current);
    object["max_id"] = optionalNumber(row.largestId);
    object["key_read"] = optionalText(row.keyRead);
    object["status"] = statusName(verdict.status);
    object["error"] = optionalText(row.error);
    // A check leaves these keys out altogether, where a fix may write new as null. The fix keys
    // come in two blocks because the order of assignment is the order in the output.
    if (isFix) {
        object["new"] = optionalNumber(row.newValue);
        object["changed"] = verdict.changed;
    }
    object["key_type"] = optionalText(row.keyType);
    object["key_limit"] = optionalNumber(row.keyLimit);
    object["keys_left"] = optionalNumber(row.keysLeft);
    object["used_percent"] = percent(row.usedPercent);
    object["near_limit"] = verdict.nearLimit;
    if (isFix) {
        object["set_by"] = optionalText(row.setBy);
        object["left_ahead_because"] = optionalText(row.leftAheadBecause);
        // Unlike left_ahead_because, which is null without a reason, this key appears only when
        // there is one.
        if (!row.loweredBecause.empty()) object["lowered_because"] = row.loweredBecause;
    }
    return object;
}

Json outsideJson(const Report& report) {
    const bool isFix = report.command == Command::Fix;
    Json generators = Json::array();
    // The verdicts run parallel to the rows, so judging must come before formatting; at() throws
    // if there are fewer verdicts than rows.
    for (std::size_t i = 0; i < report.outside.size(); ++i)
        generators.push_back(rowJson(report.outside[i], report.verdict.outside.at(i), isFix, true));
    const Counts& counts = report.verdict.outsideCounts;
    Json summary = {
        {"looked_for", report.discovered},
        {"generators", report.outside.size()},
        {"ok", counts.ok},
        {"behind", counts.behind},
        {"ahead", counts.ahead},
        {"failed", counts.failed},
    };
    // Written only when above zero, so a reader has to take a missing key as 0.
    if (counts.noKeysLeft > 0) summary["no_keys_left"] = counts.noKeysLeft;
    if (isFix) summary["changed"] = counts.changed;
    return {{"summary", summary}, {"generators", generators}, {"warnings", report.warnings}};
}

Json reportJson(const Report& report) {
    const bool isFix = report.command == Command::Fix;
    Json generators = Json::array();
    for (std::size_t i = 0; i < report.rows.size(); ++i)
        generators.push_back(rowJson(report.rows[i], report.verdict.rows.at(i), isFix, false));

    // These counts cover the list alone; the generators outside it have their own counts in
    // outsideJson.
    const Counts& counts = report.verdict.listCounts;
    // exit_code is worked out before runSingle or runSeveral writes the metrics file, so a failure
    // there can change the process's code but not this value.
    Json summary = {
        {"command", std::string(commandName(report.command))},
        {"database", report.database},
        {"attached_as", optionalText(report.attachedAs)},
        {"generators", report.rows.size()},
        {"ok", counts.ok},
        {"behind", counts.behind},
        {"ahead", counts.ahead},
        {"failed", counts.failed},
        {"completed", report.verdict.completed},
        {"interrupted", report.interrupted},
        {"timed_out", report.timedOut},
        {"timeout_seconds",
         report.timeoutSeconds > 0 ? Json(report.timeoutSeconds) : Json(nullptr)},
        {"error", optionalText(report.failure)},
        {"exit_code", exitCode(report)},
        {"full_scan", report.options.keyRead == resync::KeyRead::FullScan},
    };
    if (counts.noKeysLeft > 0) summary["no_keys_left"] = counts.noKeysLeft;
    if (isFix) {
        summary["dry_run"] = report.options.dryRun;
        summary["only_behind"] = report.options.set == resync::SetPolicy::OnlyBehind;
        summary["changed"] = counts.changed;
    }
    // Only a database that could not be opened has them: every other report stays as it was.
    if (!report.failedAttempts.empty()) {
        const auto attempt = [](const FailedAttempt& failed) {
            return Json{{"name", failed.name}, {"error", failed.error}};
        };
        // With a single attempt both keys show the same one; with more than two, those between the
        // first and the last are not shown.
        summary["direct_attempt"] = attempt(report.failedAttempts.front());
        summary["retry_through_server"] = attempt(report.failedAttempts.back());
    }
    if (report.noListTable) summary["company_database"] = false;
    summary["other_attachments"] = attachmentsJson(report);
    summary["other_attachments_visible"] = report.otherAttachmentsVisible;
    if (isFix) summary["force"] = report.options.force;
    summary["near_limit"] = nearLimitCount(report);
    summary["fewest_keys_left"] = optionalNumber(fewestKeysLeft(report));
    summary["largest_used_percent"] = percent(largestUsedPercent(report));
    summary["keys_used_warning"] = report.keysUsedWarning;
    // The document takes a copy of summary, so every summary key must be set before this line.
    Json document = {{"summary", summary}, {"generators", generators}};
    // Present whenever discovery was asked for, even with an empty list of generators.
    if (report.options.discover) document["outside_the_list"] = outsideJson(report);
    return document;
}

}  // namespace

std::string formatJson(const Report& report) {
    // Keys in the order given; a path that is not UTF-8 still gives valid JSON, with replacement
    // characters.
    return reportJson(report).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string formatJsonAll(const std::vector<Report>& reports) {
    // The first report speaks for all, since runSeveral copies them from one command; the empty
    // check must come before front().
    const bool isFix = !reports.empty() && reports.front().command == Command::Fix;
    Json databases = Json::array();
    Counts total;
    // Indexing a code that no database had yields 0, so each databases_ key below is always a
    // number.
    std::map<int, int> codes;
    int nearLimitTotal = 0;
    for (const Report& report : reports) {
        databases.push_back(reportJson(report));
        const Counts counts = countAll(report);
        total += counts;
        ++codes[exitCode(report)];
        nearLimitTotal += nearLimitCount(report);
    }
    Json summary = {
        {"command",
         reports.empty() ? std::string() : std::string(commandName(reports.front().command))},
        {"databases", reports.size()},
        {"databases_ok", codes[exitOk]},
        {"databases_behind", codes[exitBehind]},
        {"databases_failed", codes[exitFailed]},
        {"databases_timed_out", codes[exitTimedOut]},
        {"databases_interrupted", codes[exitInterrupted]},
        {"ok", total.ok},
        {"behind", total.behind},
        {"ahead", total.ahead},
        {"failed", total.failed},
    };
    if (isFix) summary["changed"] = total.changed;
    // The worst code is not the largest number: by the order in the help text, 2 outranks 4, and 1
    // outranks 3.
    summary["exit_code"] = worstExitCode(reports);
    // Counts by near-limit generators and not by exit code, so a database that is also behind can
    // appear in both figures.
    summary["databases_near_limit"] =
        std::count_if(reports.begin(), reports.end(),
                      [](const Report& report) { return nearLimitCount(report) > 0; });
    summary["near_limit"] = nearLimitTotal;
    const Json document = {{"summary", summary}, {"databases", databases}};
    // Without the replace handler, one path that is not UTF-8 would make dump throw and lose the
    // report of every database.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace cli
