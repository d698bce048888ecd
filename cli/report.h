#pragma once

#include "resync/company_run.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

/// Exit codes: nothing behind and nothing failed; a generator behind its data (check); the
/// command could not run, a table failed or a key column has no keys left; a key near its
/// column's limit (nothing behind, nothing failed); the database did not answer or finish
/// within --timeout; the command line was wrong; interrupted.
inline constexpr int exitOk = 0;
inline constexpr int exitBehind = 1;
inline constexpr int exitFailed = 2;
inline constexpr int exitNearLimit = 3;
inline constexpr int exitTimedOut = 4;
inline constexpr int exitUsage = 64;
inline constexpr int exitInterrupted = 130;

/// The commands of tornavel-cli.
enum class Command { Check, Fix };

/// The command as it is typed and as the reports name it: "check" or "fix".
[[nodiscard]] std::string_view commandName(Command command);

/// The Monitoring Plugins' states, which are also the plugin's exit codes.
enum class PluginState { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

/// What a generator came to, as every printer names it.
enum class Status { Ok, Behind, Ahead, Failed, NoKeysLeft };

/// "ok", "behind", "ahead", "failed", "no keys left".
[[nodiscard]] std::string_view statusName(Status status);

/// The rows counted by status; changed counts fix rows whose new value differs from the old.
struct Counts {
    int ok = 0;
    int behind = 0;
    int ahead = 0;
    int failed = 0;
    int changed = 0;
    int noKeysLeft = 0;

    Counts& operator+=(const Counts& other) {
        ok += other.ok;
        behind += other.behind;
        ahead += other.ahead;
        failed += other.failed;
        changed += other.changed;
        noKeysLeft += other.noKeysLeft;
        return *this;
    }
};

/// What one generator's row came to.
struct RowVerdict {
    Status status = Status::Failed;
    bool nearLimit = false;     ///< its keys used at or above --keys-used-warning
    bool keysCritical = false;  ///< at or above --keys-used-critical, or no keys left
    bool changed = false;       ///< a fix: its new value differs from the old
};

/// The judgement of one report, made once where the report is built (judge): every printer
/// (text, JSON, the plugin line, the metrics) only prints it.
struct Verdict {
    std::vector<RowVerdict> rows;     ///< one per Report::rows
    std::vector<RowVerdict> outside;  ///< one per Report::outside
    Counts listCounts;                ///< the list's rows
    Counts outsideCounts;             ///< the rows outside the list
    Counts allCounts;                 ///< both
    int nearLimit = 0;                ///< generators near their limit, list and outside
    int keysCritical = 0;             ///< generators at the critical threshold or out of keys
    std::optional<std::int64_t> fewestKeysLeft;
    std::optional<double> largestUsedPercent;
    bool completed = false;  ///< went through the whole list (a check also past failed tables)
    int exitCode = 0;
    PluginState pluginState = PluginState::Unknown;
};

/// One attempt at opening the database that failed: the name it used and its failure's text.
struct FailedAttempt {
    std::string name;
    std::string error;
};

/// Everything a command found, for the text and the JSON report.
struct Report {
    Command command = Command::Check;
    /// As the command line asked: the set policy (Never for check; --only-behind), --dry-run,
    /// --discover.
    resync::CompanyRunOptions options;
    std::string database;    ///< as given on the command line
    std::string attachedAs;  ///< the name the connection used; empty when it failed
    std::vector<resync::GeneratorRow> rows;
    std::string failure;       ///< what stopped the command (connection or run); empty when none
    bool interrupted = false;  ///< stopped between two tables on request
    /// --timeout: the seconds a database's run may take, from its open to its end; 0: no limit.
    int timeoutSeconds = 0;
    /// The run was cut off by --timeout before it ended (failure then says so: timeoutText).
    bool timedOut = false;
    bool discovered = false;                    ///< the generators outside the list were looked for
    std::vector<resync::GeneratorRow> outside;  ///< one row per generator found outside the list
    std::vector<std::string> warnings;          ///< what the metadata says against the list
    /// The database could not be opened: the direct attempt, then the retry through the server.
    std::vector<FailedAttempt> failedAttempts;
    bool noListTable = false;  ///< none of the list's tables exists: not a company database
    /// A generator is near its key's limit from this much of the key's positive range used
    /// (--keys-used-warning).
    double keysUsedWarning = 85.0;
    /// From this much used a key is CRITICAL under --nagios (--keys-used-critical).
    double keysUsedCritical = 95.0;
    std::chrono::system_clock::time_point checkedAt;  ///< when the command ended on it
    /// Who else was attached when the command started; otherAttachmentsVisible is false when
    /// this user may see only attachments of its own.
    std::vector<resync::Attachment> otherAttachments;
    bool otherAttachmentsVisible = true;
    /// What it all came to: filled by judge once the command is done with the database.
    Verdict verdict;
};

/// Judges the report once its command is done with it: each row's status, the counts, the
/// keys near or past their limits, the exit code and the monitoring state, into
/// report.verdict. Every rule of what a report means lives here.
void judge(Report& report);

/// The row's status: failed when it carries an error or a value is missing; no keys left when
/// the next key does not fit its column; else its generator against its table's largest key.
[[nodiscard]] Status rowStatus(const resync::GeneratorRow& row);

/// The row's key is near its column's limit: its used percent at or above the threshold.
[[nodiscard]] bool nearLimit(const resync::GeneratorRow& row, double keysUsedWarning);

/// The generators of the list and outside it whose keys are near their limit.
[[nodiscard]] int nearLimitCount(const Report& report);

/// The fewest keys left and the largest used percent over every generator of the report;
/// none when no generator's keys are counted.
[[nodiscard]] std::optional<std::int64_t> fewestKeysLeft(const Report& report);
[[nodiscard]] std::optional<double> largestUsedPercent(const Report& report);

/// What a database cut off by --timeout did: "did not answer within N s" when it was not
/// opened, else "did not finish within N s".
[[nodiscard]] std::string timeoutText(const Report& report);

/// The failure of a database that holds none of the list's tables.
[[nodiscard]] std::string noListTableMessage();

[[nodiscard]] Counts countRows(const std::vector<resync::GeneratorRow>& rows);

/// The exit code judged (report.verdict).
[[nodiscard]] int exitCode(const Report& report);

/// The counts of the list's rows and of those outside the list together.
[[nodiscard]] Counts countAll(const Report& report);

/// One aligned row per generator and a summary line; with --discover then the section of the
/// generators outside the list, its warnings and its summary line.
[[nodiscard]] std::string formatText(const Report& report);

/// One object per generator and a summary, indented.
[[nodiscard]] std::string formatJson(const Report& report);

/// A database's result in one or a few words, by its judged exit code: "ok", "behind", "near
/// limit", "no keys left", "failed", "timed out", "interrupted".
[[nodiscard]] std::string_view resultWord(const Report& report);

/// Several databases: the worst exit code over them (130 over 2 over 4 over 1 over 3 over 0).
[[nodiscard]] int worstExitCode(const std::vector<Report>& reports);

/// Several databases: one database's block, headed by its path and the name it was attached
/// as, then its report (or what kept it from being opened).
[[nodiscard]] std::string formatBlock(const Report& report);

/// Several databases: one row per database (its counts and its result) and the totals.
[[nodiscard]] std::string formatSummary(const std::vector<Report>& reports);

/// Several databases: one document with each database's report and the totals.
[[nodiscard]] std::string formatJsonAll(const std::vector<Report>& reports);

}  // namespace cli
