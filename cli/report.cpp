#include "report.h"

#include "resync/generator_list.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace cli {

using resync::GeneratorRow;
using resync::GeneratorStatus;
using resync::statusOf;

namespace {

// Keeps the keys in the order written: the summary first, each row's names before its values.
using Json = nlohmann::ordered_json;

constexpr std::array<std::string_view, 4> statusNames{"ok", "behind", "ahead", "failed"};

std::string_view statusName(GeneratorStatus status) {
    return statusNames[static_cast<std::size_t>(status)];
}

std::string number(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : std::string("-");
}

// One line per row: the error's lines are joined, so that each generator stays one line.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

bool changed(const GeneratorRow& row) {
    return row.current && row.newValue && *row.current != *row.newValue;
}

Json optionalNumber(const std::optional<std::int64_t>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json optionalText(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

// What fix did to the row, or for a dry run what it would do.
std::string fixResult(const GeneratorRow& row, bool dryRun) {
    if (statusOf(row) == GeneratorStatus::Failed) return oneLine(row.error);
    if (!row.leftAheadBecause.empty()) return "left ahead: " + row.leftAheadBecause;
    if (!changed(row)) return statusOf(row) == GeneratorStatus::Ahead ? "left ahead" : "unchanged";
    const bool raised = *row.newValue > *row.current;
    const std::string by = row.setBy == "increment" ? " by increment" : "";
    if (dryRun) return (raised ? "would raise" : "would lower") + by;
    return (raised ? "raised" : "lowered") + by;
}

// Who else was attached, before the table: one line, then one per attachment.
std::string attachmentsLines(const Report& report) {
    std::string text = "other attachments: ";
    if (!report.otherAttachmentsVisible) {
        text += "cannot be seen by this user";
        if (!report.otherAttachments.empty())
            text += fmt::format(" (its own: {})", report.otherAttachments.size());
    } else if (report.otherAttachments.empty()) {
        text += "none";
    } else {
        text += std::to_string(report.otherAttachments.size());
    }
    const bool guarded = !report.otherAttachmentsVisible || !report.otherAttachments.empty();
    if (report.command == Command::Fix && guarded) {
        text += report.options.force ? "; --force: set as when alone, their inserts can fail"
                                     : "; lowering none, raising by increment";
    }
    text += "\n";
    for (const resync::Attachment& attachment : report.otherAttachments) {
        const auto orDash = [](const std::string& value) { return value.empty() ? "-" : value; };
        text += fmt::format("  {} from {} ({}) since {}\n", orDash(attachment.user),
                            orDash(attachment.remoteAddress), orDash(attachment.remoteProcess),
                            orDash(attachment.attachedAt));
    }
    return text;
}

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

std::string commandLine(const Report& report) {
    std::string text(commandName(report.command));
    if (report.command == Command::Fix && report.options.dryRun) text += " --dry-run";
    if (report.command == Command::Fix && report.options.set == resync::SetPolicy::OnlyBehind)
        text += " --only-behind";
    if (report.command == Command::Fix && report.options.force) text += " --force";
    if (report.options.discover) text += " --discover";
    if (report.options.keyRead == resync::KeyRead::FullScan) text += " --full-scan";
    return text;
}

// Lines of cells aligned in columns: numbers (the columns in rightAligned) to the right, texts
// to the left; the last column unpadded.
std::string alignedLines(const std::vector<std::vector<std::string>>& lines,
                         const std::vector<bool>& rightAligned) {
    std::vector<std::size_t> widths(rightAligned.size(), 0);
    for (const auto& line : lines)
        for (std::size_t i = 0; i + 1 < line.size(); ++i)
            widths[i] = std::max(widths[i], line[i].size());
    std::string text;
    for (const auto& line : lines) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (i + 1 == line.size()) {
                text += line[i];
            } else if (rightAligned[i]) {
                text += fmt::format("{:>{}}  ", line[i], widths[i]);
            } else {
                text += fmt::format("{:<{}}  ", line[i], widths[i]);
            }
        }
        text += "\n";
    }
    return text;
}

// How the row's largest ID was read; "-" when it was not.
std::string keyRead(const GeneratorRow& row) {
    return row.keyRead.empty() ? std::string("-") : row.keyRead;
}

// "warning: CARI (CARI_ID_GEN): INTEGER key at 2000000000, 93.13 % of 2147483647 used, 147483647
// keys left", one for each generator near its key's limit.
std::string nearLimitLines(const std::vector<GeneratorRow>& rows, double keysUsedWarning) {
    std::string text;
    for (const GeneratorRow& row : rows) {
        if (!nearLimit(row, keysUsedWarning)) continue;
        text += fmt::format("warning: {} ({}): {} key at {}, {:.2f} % of {} used, {} keys left\n",
                            row.table, row.generator, row.keyType, *row.keyLimit - *row.keysLeft,
                            *row.usedPercent, *row.keyLimit, *row.keysLeft);
    }
    return text;
}

// A percent as JSON carries it: two decimals are all a threshold needs.
Json percent(const std::optional<double>& value) {
    return value ? Json(std::round(*value * 100.0) / 100.0) : Json(nullptr);
}

std::string lastColumn(const GeneratorRow& row, const Report& report) {
    if (report.command == Command::Fix) return fixResult(row, report.options.dryRun);
    const GeneratorStatus status = statusOf(row);
    return status == GeneratorStatus::Failed ? oneLine(row.error) : std::string(statusName(status));
}

// The section of the generators outside the list.
std::string outsideSection(const Report& report) {
    const bool isFix = report.command == Command::Fix;
    std::string text = "\noutside the list:\n";
    std::vector<std::vector<std::string>> lines;
    lines.push_back({"#", "TABLE", "GENERATOR", isFix ? "OLD" : "CURRENT",
                     isFix ? "NEW" : "MAX(ID)", "FOUND BY", "READ", isFix ? "RESULT" : "STATUS"});
    for (const GeneratorRow& row : report.outside) {
        lines.push_back({std::to_string(row.entry), row.table, row.generator, number(row.current),
                         number(isFix ? row.newValue : row.largestId), row.foundBy, keyRead(row),
                         lastColumn(row, report)});
    }
    if (!report.outside.empty())
        text += alignedLines(lines, {true, false, false, true, true, false, false, false});
    for (const std::string& warning : report.warnings)
        text += "warning: " + oneLine(warning) + "\n";
    text += nearLimitLines(report.outside, report.keysUsedWarning);
    const Counts counts = countRows(report.outside);
    text +=
        fmt::format("outside the list: {} generators: {} ok, {} behind, {} ahead, {} failed",
                    report.outside.size(), counts.ok, counts.behind, counts.ahead, counts.failed);
    if (isFix) {
        text +=
            fmt::format("; {} {}", counts.changed,
                        report.options.dryRun ? "would change, nothing was changed" : "changed");
    }
    return text + "\n";
}

Json rowJson(const GeneratorRow& row, bool isFix, bool outside, double keysUsedWarning) {
    Json object = {{"entry", row.entry}};
    if (outside) {
        Json tables = Json::array();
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
    object["status"] = statusName(statusOf(row));
    object["error"] = optionalText(row.error);
    if (isFix) {
        object["new"] = optionalNumber(row.newValue);
        object["changed"] = changed(row);
    }
    object["key_type"] = optionalText(row.keyType);
    object["key_limit"] = optionalNumber(row.keyLimit);
    object["keys_left"] = optionalNumber(row.keysLeft);
    object["used_percent"] = percent(row.usedPercent);
    object["near_limit"] = nearLimit(row, keysUsedWarning);
    if (isFix) {
        object["set_by"] = optionalText(row.setBy);
        object["left_ahead_because"] = optionalText(row.leftAheadBecause);
    }
    return object;
}

// The command went through the whole list (a check also past tables that failed).
bool completed(const Report& report) {
    return report.failure.empty() && report.rows.size() == resync::GeneratorCount;
}

}  // namespace

std::string_view commandName(Command command) {
    return command == Command::Fix ? "fix" : "check";
}

Counts countRows(const std::vector<GeneratorRow>& rows) {
    Counts counts;
    for (const GeneratorRow& row : rows) {
        switch (statusOf(row)) {
            case GeneratorStatus::Ok:
                ++counts.ok;
                break;
            case GeneratorStatus::Behind:
                ++counts.behind;
                break;
            case GeneratorStatus::Ahead:
                ++counts.ahead;
                break;
            case GeneratorStatus::Failed:
                ++counts.failed;
                break;
        }
        if (changed(row)) ++counts.changed;
    }
    return counts;
}

Counts countAll(const Report& report) {
    Counts counts = countRows(report.rows);
    counts += countRows(report.outside);
    return counts;
}

bool nearLimit(const GeneratorRow& row, double keysUsedWarning) {
    return row.usedPercent && row.keyLimit && row.keysLeft && *row.usedPercent >= keysUsedWarning;
}

int nearLimitCount(const Report& report) {
    int count = 0;
    for (const std::vector<GeneratorRow>* rows : {&report.rows, &report.outside})
        for (const GeneratorRow& row : *rows)
            if (nearLimit(row, report.keysUsedWarning)) ++count;
    return count;
}

std::optional<std::int64_t> fewestKeysLeft(const Report& report) {
    std::optional<std::int64_t> fewest;
    for (const std::vector<GeneratorRow>* rows : {&report.rows, &report.outside})
        for (const GeneratorRow& row : *rows)
            if (row.keysLeft && (!fewest || *row.keysLeft < *fewest)) fewest = row.keysLeft;
    return fewest;
}

std::optional<double> largestUsedPercent(const Report& report) {
    std::optional<double> largest;
    for (const std::vector<GeneratorRow>* rows : {&report.rows, &report.outside})
        for (const GeneratorRow& row : *rows)
            if (row.usedPercent && (!largest || *row.usedPercent > *largest))
                largest = row.usedPercent;
    return largest;
}

int exitCode(const Report& report) {
    if (report.interrupted) return exitInterrupted;
    const Counts counts = countAll(report);
    if (!report.failure.empty() || counts.failed > 0) return exitFailed;
    if (report.command == Command::Check && counts.behind > 0) return exitBehind;
    if (nearLimitCount(report) > 0) return exitNearLimit;
    return exitOk;
}

std::string noListTableMessage() {
    return fmt::format(
        "None of the {} tables of the generator list exists in this database: it is not a "
        "company database.",
        resync::GeneratorCount);
}

std::string formatText(const Report& report) {
    // No list to show: the failure says why, once; only what discovery found follows.
    // (Without a list before it, the section needs no blank line to part them.)
    if (report.noListTable) return report.discovered ? outsideSection(report).substr(1) : "";
    const bool isFix = report.command == Command::Fix;
    std::vector<std::vector<std::string>> lines;
    lines.push_back({"#", "TABLE", "GENERATOR", isFix ? "OLD" : "CURRENT",
                     isFix ? "NEW" : "MAX(ID)", "READ", isFix ? "RESULT" : "STATUS"});
    for (const GeneratorRow& row : report.rows) {
        lines.push_back({std::to_string(row.entry), row.table, row.generator, number(row.current),
                         number(isFix ? row.newValue : row.largestId), keyRead(row),
                         lastColumn(row, report)});
    }
    std::string text = attachmentsLines(report);
    text += alignedLines(lines, {true, false, false, true, true, false, false});

    const Counts counts = countRows(report.rows);
    // A fix tells what it found before it changed anything.
    text +=
        fmt::format("{}: {} of {} generators{} {} ok, {} behind, {} ahead, {} failed",
                    commandLine(report), report.rows.size(), resync::GeneratorCount,
                    isFix ? ", found" : ":", counts.ok, counts.behind, counts.ahead, counts.failed);
    if (isFix) {
        text +=
            fmt::format("; {} {}", counts.changed,
                        report.options.dryRun ? "would change, nothing was changed" : "changed");
        if (!report.failure.empty() && !report.interrupted && !report.rows.empty())
            text += fmt::format("; stopped at entry {} ({})", report.rows.back().entry,
                                report.rows.back().table);
    }
    if (report.interrupted) {
        text += report.rows.empty()
                    ? std::string("; interrupted before the first table")
                    : fmt::format("; interrupted after entry {} ({})", report.rows.back().entry,
                                  report.rows.back().table);
    }
    text += "\n";
    text += nearLimitLines(report.rows, report.keysUsedWarning);
    if (report.discovered) text += outsideSection(report);
    return text;
}

namespace {

Json outsideJson(const Report& report) {
    const bool isFix = report.command == Command::Fix;
    Json generators = Json::array();
    for (const GeneratorRow& row : report.outside)
        generators.push_back(rowJson(row, isFix, true, report.keysUsedWarning));
    const Counts counts = countRows(report.outside);
    Json summary = {
        {"looked_for", report.discovered},
        {"generators", report.outside.size()},
        {"ok", counts.ok},
        {"behind", counts.behind},
        {"ahead", counts.ahead},
        {"failed", counts.failed},
    };
    if (isFix) summary["changed"] = counts.changed;
    return {{"summary", summary}, {"generators", generators}, {"warnings", report.warnings}};
}

Json reportJson(const Report& report) {
    const bool isFix = report.command == Command::Fix;
    Json generators = Json::array();
    for (const GeneratorRow& row : report.rows)
        generators.push_back(rowJson(row, isFix, false, report.keysUsedWarning));

    const Counts counts = countRows(report.rows);
    Json summary = {
        {"command", std::string(commandName(report.command))},
        {"database", report.database},
        {"attached_as", optionalText(report.attachedAs)},
        {"generators", report.rows.size()},
        {"ok", counts.ok},
        {"behind", counts.behind},
        {"ahead", counts.ahead},
        {"failed", counts.failed},
        {"completed", completed(report)},
        {"interrupted", report.interrupted},
        {"error", optionalText(report.failure)},
        {"exit_code", exitCode(report)},
        {"full_scan", report.options.keyRead == resync::KeyRead::FullScan},
    };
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
    Json document = {{"summary", summary}, {"generators", generators}};
    if (report.options.discover) document["outside_the_list"] = outsideJson(report);
    return document;
}

}  // namespace

std::string formatJson(const Report& report) {
    // Keys in the order given; a path that is not UTF-8 still gives valid JSON, with replacement
    // characters.
    return reportJson(report).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

int worstExitCode(const std::vector<Report>& reports) {
    // Not the numbers' order: a key near its limit (3) weighs less than a generator behind (1).
    const auto rank = [](int code) {
        switch (code) {
            case exitInterrupted:
                return 4;
            case exitFailed:
                return 3;
            case exitBehind:
                return 2;
            case exitNearLimit:
                return 1;
            default:
                return 0;
        }
    };
    int worst = exitOk;
    for (const Report& report : reports) {
        const int code = exitCode(report);
        if (rank(code) > rank(worst)) worst = code;
    }
    return worst;
}

std::string formatBlock(const Report& report) {
    std::string text = "== " + report.database;
    text += report.attachedAs.empty() ? std::string(", not opened")
                                      : ", attached as " + report.attachedAs;
    text += "\n";
    if (!report.attachedAs.empty()) text += formatText(report);
    if (report.interrupted) {
        if (report.attachedAs.empty()) text += "interrupted before it was opened\n";
    } else if (!report.failure.empty()) {
        text += "error: " + oneLine(report.failure) + "\n";
    }
    return text;
}

namespace {

std::string resultWord(const Report& report) {
    switch (exitCode(report)) {
        case exitOk:
            return "ok";
        case exitBehind:
            return "behind";
        case exitNearLimit:
            return "near limit";
        case exitInterrupted:
            return "interrupted";
        default:
            return "failed";
    }
}

}  // namespace

std::string formatSummary(const std::vector<Report>& reports) {
    const bool isFix = !reports.empty() && reports.front().command == Command::Fix;
    const bool dryRun = isFix && reports.front().options.dryRun;
    std::vector<std::vector<std::string>> lines;
    lines.push_back({"DATABASE", "OK", "BEHIND", "AHEAD", "FAILED", "RESULT"});
    Counts total;
    std::map<std::string, int> results;
    for (const Report& report : reports) {
        const std::string word = resultWord(report);
        ++results[word];
        std::string result = word;
        if (report.attachedAs.empty()) {
            if (!report.interrupted) result += ", not opened";
            lines.push_back({report.database, "-", "-", "-", "-", result});
            continue;
        }
        const Counts counts = countAll(report);
        total += counts;
        if (isFix)
            result += fmt::format(", {} {}", counts.changed, dryRun ? "would change" : "changed");
        lines.push_back({report.database, std::to_string(counts.ok), std::to_string(counts.behind),
                         std::to_string(counts.ahead), std::to_string(counts.failed), result});
    }
    std::string verdict = fmt::format("{} databases:", reports.size());
    bool first = true;
    for (const char* word : {"ok", "behind", "near limit", "failed", "interrupted"}) {
        if (results[word] == 0 &&
            (std::string_view(word) == "interrupted" || std::string_view(word) == "near limit"))
            continue;
        verdict += fmt::format("{} {} {}", first ? "" : ",", results[word], word);
        first = false;
    }
    if (isFix)
        verdict += fmt::format("; {} {}", total.changed, dryRun ? "would change" : "changed");
    lines.push_back({"total", std::to_string(total.ok), std::to_string(total.behind),
                     std::to_string(total.ahead), std::to_string(total.failed), verdict});
    return alignedLines(lines, {false, true, true, true, true, false});
}

std::string formatJsonAll(const std::vector<Report>& reports) {
    const bool isFix = !reports.empty() && reports.front().command == Command::Fix;
    Json databases = Json::array();
    Counts total;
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
        {"databases_interrupted", codes[exitInterrupted]},
        {"ok", total.ok},
        {"behind", total.behind},
        {"ahead", total.ahead},
        {"failed", total.failed},
    };
    if (isFix) summary["changed"] = total.changed;
    summary["exit_code"] = worstExitCode(reports);
    summary["databases_near_limit"] =
        std::count_if(reports.begin(), reports.end(),
                      [](const Report& report) { return nearLimitCount(report) > 0; });
    summary["near_limit"] = nearLimitTotal;
    const Json document = {{"summary", summary}, {"databases", databases}};
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace cli
