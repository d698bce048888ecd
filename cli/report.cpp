#include "report.h"

#include "resync/generator_list.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace cli {

namespace {

// Keeps the keys in the order written: the summary first, each row's names before its values.
using Json = nlohmann::ordered_json;

constexpr std::array<std::string_view, 4> statusNames{"ok", "behind", "ahead", "failed"};

std::string_view statusName(Status status) {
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

// What fix did to the row, or for a dry run what it would do.
std::string fixResult(const GeneratorRow& row, bool dryRun) {
    if (statusOf(row) == Status::Failed) return oneLine(row.error);
    if (!changed(row)) return statusOf(row) == Status::Ahead ? "left ahead" : "unchanged";
    const bool raised = *row.newValue > *row.current;
    if (dryRun) return raised ? "would raise" : "would lower";
    return raised ? "raised" : "lowered";
}

std::string commandLine(const Report& report) {
    std::string text = report.command;
    if (report.command == "fix" && report.fix.dryRun) text += " --dry-run";
    if (report.command == "fix" && report.fix.onlyBehind) text += " --only-behind";
    return text;
}

Json optionalNumber(const std::optional<std::int64_t>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json optionalText(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

// The command went through the whole list (a check also past tables that failed).
bool completed(const Report& report) {
    return report.failure.empty() && report.rows.size() == resync::GeneratorCount;
}

}  // namespace

Counts countRows(const std::vector<GeneratorRow>& rows) {
    Counts counts;
    for (const GeneratorRow& row : rows) {
        switch (statusOf(row)) {
            case Status::Ok:
                ++counts.ok;
                break;
            case Status::Behind:
                ++counts.behind;
                break;
            case Status::Ahead:
                ++counts.ahead;
                break;
            case Status::Failed:
                ++counts.failed;
                break;
        }
        if (changed(row)) ++counts.changed;
    }
    return counts;
}

int exitCode(const Report& report) {
    if (report.interrupted) return exitInterrupted;
    const Counts counts = countRows(report.rows);
    if (!report.failure.empty() || counts.failed > 0) return exitFailed;
    if (report.command == "check" && counts.behind > 0) return exitBehind;
    return exitOk;
}

std::string formatText(const Report& report) {
    const bool isFix = report.command == "fix";
    std::vector<std::array<std::string, 6>> lines;
    lines.push_back({"#", "TABLE", "GENERATOR", isFix ? "OLD" : "CURRENT",
                     isFix ? "NEW" : "MAX(ID)", isFix ? "RESULT" : "STATUS"});
    for (const GeneratorRow& row : report.rows) {
        const Status status = statusOf(row);
        lines.push_back({std::to_string(row.entry), std::string(row.table),
                         std::string(row.generator), number(row.current),
                         number(isFix ? row.newValue : row.largestId),
                         isFix                      ? fixResult(row, report.fix.dryRun)
                         : status == Status::Failed ? oneLine(row.error)
                                                    : std::string(statusName(status))});
    }
    std::array<std::size_t, 5> widths{};
    for (const auto& line : lines)
        for (std::size_t i = 0; i < widths.size(); ++i)
            widths[i] = std::max(widths[i], line[i].size());

    std::string text;
    for (const auto& line : lines) {
        text += fmt::format("{:>{}}  {:<{}}  {:<{}}  {:>{}}  {:>{}}  {}\n", line[0], widths[0],
                            line[1], widths[1], line[2], widths[2], line[3], widths[3], line[4],
                            widths[4], line[5]);
    }

    const Counts counts = countRows(report.rows);
    // A fix tells what it found before it changed anything.
    text +=
        fmt::format("{}: {} of {} generators{} {} ok, {} behind, {} ahead, {} failed",
                    commandLine(report), report.rows.size(), resync::GeneratorCount,
                    isFix ? ", found" : ":", counts.ok, counts.behind, counts.ahead, counts.failed);
    if (isFix) {
        text += fmt::format("; {} {}", counts.changed,
                            report.fix.dryRun ? "would change, nothing was changed" : "changed");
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
    return text + "\n";
}

std::string formatJson(const Report& report) {
    const bool isFix = report.command == "fix";
    Json generators = Json::array();
    for (const GeneratorRow& row : report.rows) {
        Json object = {
            {"entry", row.entry},
            {"table", row.table},
            {"generator", row.generator},
            {"current", optionalNumber(row.current)},
            {"max_id", optionalNumber(row.largestId)},
            {"status", statusName(statusOf(row))},
            {"error", optionalText(row.error)},
        };
        if (isFix) {
            object["new"] = optionalNumber(row.newValue);
            object["changed"] = changed(row);
        }
        generators.push_back(std::move(object));
    }

    const Counts counts = countRows(report.rows);
    Json summary = {
        {"command", report.command},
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
    };
    if (isFix) {
        summary["dry_run"] = report.fix.dryRun;
        summary["only_behind"] = report.fix.onlyBehind;
        summary["changed"] = counts.changed;
    }
    const Json document = {{"summary", summary}, {"generators", generators}};
    // Keys in the order given; a path that is not UTF-8 still gives valid JSON, with replacement
    // characters.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace cli
