#include "report.h"

#include "resync/generator_list.h"

#include <fmt/format.h>

#include <array>

// The rules of what a report means, in one place: the printers (text_report.cpp,
// json_report.cpp, monitoring.cpp) only print the verdict judged here.
namespace cli {

using resync::GeneratorRow;

namespace {

constexpr std::array<std::string_view, 5> statusNames{"ok", "behind", "ahead", "failed",
                                                      "no keys left"};

bool changed(const GeneratorRow& row) {
    return row.current && row.newValue && *row.current != *row.newValue;
}

// The keys of the row are spent: the next key its generator hands out (for a fix, after the
// fix) or the next row after the largest key does not fit the column.
bool noKeysLeft(const GeneratorRow& row) {
    return row.keyLimit && row.keysLeft && *row.keysLeft <= 0;
}

bool atLeast(const GeneratorRow& row, double percent) {
    return row.usedPercent && row.keyLimit && row.keysLeft && *row.usedPercent >= percent;
}

RowVerdict judgeRow(const GeneratorRow& row, const Report& report) {
    RowVerdict verdict;
    verdict.status = rowStatus(row);
    verdict.nearLimit = nearLimit(row, report.keysUsedWarning);
    verdict.keysCritical =
        verdict.status == Status::NoKeysLeft || atLeast(row, report.keysUsedCritical);
    verdict.changed = changed(row);
    return verdict;
}

void count(Counts& counts, const RowVerdict& row) {
    switch (row.status) {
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
        case Status::NoKeysLeft:
            ++counts.noKeysLeft;
            break;
    }
    if (row.changed) ++counts.changed;
}

int judgedExitCode(const Report& report, const Verdict& verdict) {
    if (report.interrupted) return exitInterrupted;
    if (report.timedOut) return exitTimedOut;
    const Counts& counts = verdict.allCounts;
    if (!report.failure.empty() || counts.failed > 0 || counts.noKeysLeft > 0) return exitFailed;
    if (report.command == Command::Check && counts.behind > 0) return exitBehind;
    if (verdict.nearLimit > 0) return exitNearLimit;
    return exitOk;
}

// Critical when it was not opened, did not answer or finish in time, a table failed, a
// generator is behind or a key is at the critical threshold; warning when a key is near its limit;
// unknown when interrupted.
PluginState judgedState(const Report& report, const Verdict& verdict) {
    if (report.interrupted) return PluginState::Unknown;
    const Counts& counts = verdict.allCounts;
    if (report.timedOut || !report.failure.empty() || counts.failed > 0 || counts.behind > 0 ||
        verdict.keysCritical > 0)
        return PluginState::Critical;
    if (verdict.nearLimit > 0) return PluginState::Warning;
    return PluginState::Ok;
}

}  // namespace

std::string_view commandName(Command command) {
    return command == Command::Fix ? "fix" : "check";
}

std::string_view statusName(Status status) {
    return statusNames[static_cast<std::size_t>(status)];
}

Status rowStatus(const GeneratorRow& row) {
    switch (resync::statusOf(row)) {
        case resync::GeneratorStatus::Failed:
            return Status::Failed;
        case resync::GeneratorStatus::Behind:
            // A fix raises it; a check that finds it behind says so before its keys.
            if (noKeysLeft(row)) return Status::NoKeysLeft;
            return Status::Behind;
        case resync::GeneratorStatus::Ahead:
            return noKeysLeft(row) ? Status::NoKeysLeft : Status::Ahead;
        case resync::GeneratorStatus::Ok:
            break;
    }
    return noKeysLeft(row) ? Status::NoKeysLeft : Status::Ok;
}

Counts countRows(const std::vector<GeneratorRow>& rows) {
    Counts counts;
    Report report;  // the thresholds do not count here
    for (const GeneratorRow& row : rows) count(counts, judgeRow(row, report));
    return counts;
}

void judge(Report& report) {
    Verdict verdict;
    for (const GeneratorRow& row : report.rows) {
        verdict.rows.push_back(judgeRow(row, report));
        count(verdict.listCounts, verdict.rows.back());
    }
    for (const GeneratorRow& row : report.outside) {
        verdict.outside.push_back(judgeRow(row, report));
        count(verdict.outsideCounts, verdict.outside.back());
    }
    verdict.allCounts = verdict.listCounts;
    verdict.allCounts += verdict.outsideCounts;
    for (const std::vector<RowVerdict>* rows : {&verdict.rows, &verdict.outside}) {
        for (const RowVerdict& row : *rows) {
            if (row.nearLimit) ++verdict.nearLimit;
            if (row.keysCritical) ++verdict.keysCritical;
        }
    }
    for (const std::vector<GeneratorRow>* rows : {&report.rows, &report.outside}) {
        for (const GeneratorRow& row : *rows) {
            if (row.keysLeft &&
                (!verdict.fewestKeysLeft || *row.keysLeft < *verdict.fewestKeysLeft))
                verdict.fewestKeysLeft = row.keysLeft;
            if (row.usedPercent &&
                (!verdict.largestUsedPercent || *row.usedPercent > *verdict.largestUsedPercent))
                verdict.largestUsedPercent = row.usedPercent;
        }
    }
    verdict.completed = report.failure.empty() && report.rows.size() == resync::GeneratorCount;
    verdict.exitCode = judgedExitCode(report, verdict);
    verdict.pluginState = judgedState(report, verdict);
    report.verdict = std::move(verdict);
}

Counts countAll(const Report& report) {
    return report.verdict.allCounts;
}

bool nearLimit(const GeneratorRow& row, double keysUsedWarning) {
    return atLeast(row, keysUsedWarning);
}

int nearLimitCount(const Report& report) {
    return report.verdict.nearLimit;
}

std::optional<std::int64_t> fewestKeysLeft(const Report& report) {
    return report.verdict.fewestKeysLeft;
}

std::optional<double> largestUsedPercent(const Report& report) {
    return report.verdict.largestUsedPercent;
}

int exitCode(const Report& report) {
    return report.verdict.exitCode;
}

std::string_view resultWord(const Report& report) {
    switch (exitCode(report)) {
        case exitOk:
            return "ok";
        case exitBehind:
            return "behind";
        case exitNearLimit:
            return "near limit";
        case exitInterrupted:
            return "interrupted";
        case exitTimedOut:
            return "timed out";
        default:
            break;
    }
    const Counts& counts = report.verdict.allCounts;
    if (report.failure.empty() && counts.failed == 0 && counts.noKeysLeft > 0)
        return "no keys left";
    return "failed";
}

std::string timeoutText(const Report& report) {
    return fmt::format("did not {} within {} s", report.attachedAs.empty() ? "answer" : "finish",
                       report.timeoutSeconds);
}

std::string noListTableMessage() {
    return fmt::format(
        "None of the {} tables of the generator list exists in this database: it is not a "
        "company database.",
        resync::GeneratorCount);
}

int worstExitCode(const std::vector<Report>& reports) {
    // Not the numbers' order: a key near its limit (3) weighs less than a generator behind (1),
    // and a database that did not answer in time (4) less than one that failed (2), which needs
    // someone, but more than one behind: what it would have shown is not known.
    const auto rank = [](int code) {
        switch (code) {
            case exitInterrupted:
                return 5;
            case exitFailed:
                return 4;
            case exitTimedOut:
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

}  // namespace cli
