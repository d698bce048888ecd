/*
 * Turns judged reports into text for monitoring tools and writes a text to disk by way of a
 * temporary file. judge must have filled each report's verdict first: the counts, states and exit
 * codes printed here are read from it, not worked out again. formatNagios builds one line from a
 * summary and the performance data of the databases, with pluginText and perfLabel keeping
 * reserved characters out. formatMetrics goes family by family instead and loops over the reports
 * within each. The functions share no mutable state.
 */
#include "monitoring.h"

#include "console.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace cli {

namespace {

// Indexed by the numeric value of PluginState, so the order must follow the enumerators.
// formatNagios counts states by the same index and prints 0 to 3 as ok, warning, critical and
// unknown.
constexpr std::array<std::string_view, 4> stateNames{"OK", "WARNING", "CRITICAL", "UNKNOWN"};

// The first line of a failure, "|" made "/": the plugin's text ends at the first line and at
// the first "|".
std::string pluginText(std::string_view text) {
    // Without a line feed find gives npos, and substr then takes the whole text.
    std::string line(text.substr(0, text.find('\n')));
    std::replace(line.begin(), line.end(), '|', '/');
    return line;
}

// The four counts can add up to less than the total, because a generator with no keys left has a
// status of its own, even when it is also behind or ahead. With 60 generators, 2 of them spent,
// the four add up to 58, and databaseSummary names the 2 separately.
std::string generatorCounts(const Report& report) {
    const Counts counts = countAll(report);
    return fmt::format("{} generators: {} ok, {} behind, {} ahead, {} failed",
                       report.rows.size() + report.outside.size(), counts.ok, counts.behind,
                       counts.ahead, counts.failed);
}

// What one database came to, for the plugin's text.
std::string databaseSummary(const Report& report) {
    std::string text = report.database + ": ";
    // Interrupted comes before timed out, and both return before the counts, which a check cut off
    // does not have whole.
    if (report.interrupted) return text + "interrupted";
    if (report.timedOut) return text + "timed out, " + timeoutText(report);
    // The direct attempt's failure says why (the retry through the server usually adds only
    // that no server answered); its lines as one.
    if (report.attachedAs.empty()) {
        std::string why =
            report.failedAttempts.empty() ? report.failure : report.failedAttempts.front().error;
        // pluginText cuts at the first line feed, so without this the rest of the reason would be
        // lost.
        std::replace(why.begin(), why.end(), '\n', ' ');
        return text + "not opened: " + why;
    }
    text += generatorCounts(report);
    if (!report.failure.empty()) text += "; " + report.failure;
    if (const int spent = report.verdict.allCounts.noKeysLeft; spent > 0)
        text += fmt::format("; {} with no keys left", spent);
    // A spent key can be counted here as well as above: nearLimit goes by the share used, not by
    // the status.
    if (const int near = nearLimitCount(report); near > 0)
        text += fmt::format("; {} near the key's limit", near);
    if (const std::optional<std::int64_t> fewest = fewestKeysLeft(report))
        text += fmt::format("; fewest keys left {}", *fewest);
    return text;
}

// "U" is the plugin format's mark for a value that could not be determined; a 0 would read as a
// measured figure.
std::string perfValue(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : std::string("U");
}

// behind, ahead, failed, keys_left and used: critical above 0 behind or failed, a warning at
// the threshold of a key's range used. A database not opened has no figures ("U").
std::string perfData(const Report& report, const std::string& prefix) {
    const bool opened = !report.attachedAs.empty();
    const Counts counts = countAll(report);
    // Drops the counts of a database that was not opened, where zeros would pass for a good
    // result.
    const auto count = [opened](int value) {
        return opened ? std::optional<std::int64_t>(value) : std::nullopt;
    };
    const std::optional<double> used = largestUsedPercent(report);
    // Each item is label=value;warning;critical;minimum;maximum, with unused fields left empty. A
    // critical of 0 means the range 0 to 0, so a count of 1 already lies outside it. With 87.5
    // percent used and a warning at 80, the last item reads 'used'=87.50%;80;;0;100.
    return fmt::format("{}={};;0;0 {}={};;;0 {}={};;0;0 {}={};;;0 {}={};{};;0;100",
                       perfLabel(prefix + "behind"), perfValue(count(counts.behind)),
                       perfLabel(prefix + "ahead"), perfValue(count(counts.ahead)),
                       perfLabel(prefix + "failed"), perfValue(count(counts.failed)),
                       perfLabel(prefix + "keys_left"), perfValue(fewestKeysLeft(report)),
                       perfLabel(prefix + "used"),
                       used ? fmt::format("{:.2f}%", *used) : std::string("U"),
                       fmt::format("{:g}", report.keysUsedWarning));
}

// The worst of two states: unknown (an interrupted check knows nothing whole) over critical
// over warning over ok.
PluginState worse(PluginState a, PluginState b) {
    // A state missing from this switch would rank 0, level with ok, and could not raise the
    // result, so a new enumerator needs its rank here. Warning against critical is 1 against 2 and
    // gives critical.
    const auto rank = [](PluginState state) {
        switch (state) {
            case PluginState::Unknown:
                return 3;
            case PluginState::Critical:
                return 2;
            case PluginState::Warning:
                return 1;
            case PluginState::Ok:
                break;
        }
        return 0;
    };
    return rank(a) >= rank(b) ? a : b;
}

// Not opened, or cut off by --timeout: nothing was counted whole, and a part would pass for the
// whole.
bool counted(const Report& report) {
    return !report.attachedAs.empty() && !report.timedOut;
}

// The exposition format wants these two lines once per family, ahead of its samples. The help goes
// in unescaped, so it must hold no line feed or backslash.
void metricFamily(std::string& text, std::string_view name, std::string_view help) {
    text += fmt::format("# HELP {} {}\n# TYPE {} gauge\n", name, help, name);
}

// The braces are left to the caller, which lets tornavel_generators add its status label after
// these two.
std::string metricLabels(const Report& report) {
    return fmt::format("command=\"{}\",database=\"{}\"", commandName(report.command),
                       metricLabelValue(report.database));
}

}  // namespace

std::string_view pluginStateName(PluginState state) {
    return stateNames[static_cast<std::size_t>(state)];
}

PluginState pluginState(const Report& report) {
    return report.verdict.pluginState;
}

PluginOutput formatNagios(const std::vector<Report>& reports) {
    PluginOutput output;
    output.state = PluginState::Ok;
    // Ok has the lowest rank, so any other state takes over from it, and the result does not
    // depend on the order of the reports.
    for (const Report& report : reports) output.state = worse(output.state, pluginState(report));
    std::string summary;
    std::string perf;
    // One database keeps plain labels such as 'behind'. With several, each label starts with the
    // path, as in 'a.fdb behind', to keep the databases' figures apart within the line.
    if (reports.size() == 1) {
        summary = databaseSummary(reports.front());
        perf = perfData(reports.front(), "");
    } else {
        std::array<int, 4> states{};
        std::string problems;
        for (const Report& report : reports) {
            const PluginState state = pluginState(report);
            ++states[static_cast<std::size_t>(state)];
            // A database that is ok appears in the summary only as a number, while its performance
            // data is still added below.
            if (state != PluginState::Ok) problems += "; " + databaseSummary(report);
            if (!perf.empty()) perf += " ";
            perf += perfData(report, report.database + " ");
        }
        summary = fmt::format("{} databases: {} ok, {} warning, {} critical, {} unknown{}",
                              reports.size(), states[0], states[1], states[2], states[3], problems);
    }
    // The summary's own bars are gone after pluginText and those of the labels after perfLabel, so
    // the one written here is where the performance data starts.
    output.line = fmt::format("TORNAVEL {} - {} | {}\n", pluginStateName(output.state),
                              pluginText(summary), perf);
    return output;
}

std::string nagiosUnknown(std::string_view why) {
    return fmt::format("TORNAVEL UNKNOWN - {}\n", pluginText(why));
}

std::string perfLabel(std::string_view label) {
    std::string text(label);
    // A line feed is replaced too, since it would break the single line. Spaces can stay because
    // the quotes hold the label together: it's=1 becomes 'it_s_1'.
    for (char& c : text)
        if (c == '\'' || c == '=' || c == '|' || c == '\n') c = '_';
    return "'" + text + "'";
}

std::string metricLabelValue(std::string_view value) {
    std::string text;
    // One pass over the input, so the backslashes added here are not escaped again, as they would
    // be if quotes were replaced first and backslashes after.
    for (const char c : value) {
        if (c == '\\') {
            text += "\\\\";
        } else if (c == '"') {
            text += "\\\"";
        } else if (c == '\n') {
            text += "\\n";
        } else {
            text += c;
        }
    }
    return text;
}

// The family headers are written even when no report has a sample for them: an empty list gives
// seven HELP and TYPE pairs and nothing else.
std::string formatMetrics(const std::vector<Report>& reports) {
    std::string text;
    metricFamily(text, "tornavel_generators",
                 "Generators of the company database by their status against their tables.");
    for (const Report& report : reports) {
        // Leaves the sample out rather than writing zeros, which would look like a finished count.
        if (!counted(report)) continue;
        const Counts counts = countAll(report);
        // Spent generators are in none of these four; they have the family
        // tornavel_generators_no_keys_left.
        const std::array<std::pair<std::string_view, int>, 4> statuses{{{"ok", counts.ok},
                                                                        {"behind", counts.behind},
                                                                        {"ahead", counts.ahead},
                                                                        {"failed", counts.failed}}};
        for (const auto& [status, count] : statuses)
            text += fmt::format("tornavel_generators{{{},status=\"{}\"}} {}\n",
                                metricLabels(report), status, count);
    }
    metricFamily(text, "tornavel_generators_near_limit",
                 "Generators whose keys have used at least the warning share of their key "
                 "column's range.");
    for (const Report& report : reports) {
        if (!counted(report)) continue;
        text += fmt::format("tornavel_generators_near_limit{{{}}} {}\n", metricLabels(report),
                            nearLimitCount(report));
    }
    metricFamily(text, "tornavel_generators_no_keys_left",
                 "Generators whose next key does not fit their key column: every insert that "
                 "draws one fails.");
    for (const Report& report : reports) {
        if (!counted(report)) continue;
        text += fmt::format("tornavel_generators_no_keys_left{{{}}} {}\n", metricLabels(report),
                            report.verdict.allCounts.noKeysLeft);
    }
    metricFamily(text, "tornavel_fewest_keys_left",
                 "The fewest keys any generator has left before an insert overflows its key "
                 "column.");
    for (const Report& report : reports) {
        // Without a figure there is no sample, as a 0 would say that a key range is used up.
        if (const std::optional<std::int64_t> fewest = fewestKeysLeft(report))
            text +=
                fmt::format("tornavel_fewest_keys_left{{{}}} {}\n", metricLabels(report), *fewest);
    }
    metricFamily(text, "tornavel_largest_keys_used_ratio",
                 "The largest share of a key column's positive range used, from 0 to 1.");
    for (const Report& report : reports) {
        // The verdict holds a percentage and the family a ratio: 87.5 is written as 0.875000.
        if (const std::optional<double> used = largestUsedPercent(report))
            text += fmt::format("tornavel_largest_keys_used_ratio{{{}}} {:.6f}\n",
                                metricLabels(report), *used / 100.0);
    }
    metricFamily(text, "tornavel_check_timestamp_seconds",
                 "When the command ended on the database, in seconds since the epoch.");
    for (const Report& report : reports) {
        // A duration in double keeps the fraction of a second, of which three decimals are
        // printed.
        const double seconds =
            std::chrono::duration<double>(report.checkedAt.time_since_epoch()).count();
        text += fmt::format("tornavel_check_timestamp_seconds{{{}}} {:.3f}\n", metricLabels(report),
                            seconds);
    }
    metricFamily(text, "tornavel_check_exit_code",
                 "The command's exit code for the database: 0 ok, 1 behind, 2 failed, not "
                 "opened or no keys left, 3 a key near its limit, 4 timed out.");
    // Written for each report, also for one that was not opened or timed out and so has no count
    // lines above; this sample tells why.
    for (const Report& report : reports)
        text += fmt::format("tornavel_check_exit_code{{{}}} {}\n", metricLabels(report),
                            exitCode(report));
    return text;
}

// Shares its two family names with formatMetrics but has help texts of its own. A file should hold
// the output of one or the other, since a family may have its header lines only once.
std::string formatRunMetrics(int exitCode, std::chrono::system_clock::time_point endedAt) {
    std::string text;
    metricFamily(text, "tornavel_check_timestamp_seconds",
                 "When the command ended, in seconds since the epoch.");
    text += fmt::format("tornavel_check_timestamp_seconds {:.3f}\n",
                        std::chrono::duration<double>(endedAt.time_since_epoch()).count());
    metricFamily(text, "tornavel_check_exit_code",
                 "The command's exit code when no database was counted: 64 a wrong command "
                 "line, 78 a wrong check.conf, 130 interrupted.");
    text += fmt::format("tornavel_check_exit_code {}\n", exitCode);
    return text;
}

void writeFileWhole(const std::filesystem::path& path, const std::string& text) {
    // Builds the exception and leaves the throw to the caller. u8string gives UTF-8 on every
    // platform, but in C++20 as char8_t, which std::string does not take directly, hence the copy
    // by iterators.
    const auto failed = [&path](const std::string& reason) {
        const std::u8string name = path.u8string();
        return std::runtime_error("Cannot write the metrics file " +
                                  std::string(name.begin(), name.end()) + ": " + reason);
    };
    // A name of its own for each writer, and one the collector passes over (not *.prom).
    std::filesystem::path temporary = path;
    // Appending to the full path keeps the temporary file in the target's folder, as in
    // x.prom.0012ab34.tmp, and so on the same file system, which a replacement in one step needs.
    temporary += fmt::format(".{:08x}.tmp", std::random_device{}());
    {
        // Binary mode keeps line feeds as they are; text mode on Windows would write two
        // characters for each.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) throw failed(std::generic_category().message(errno));
        file << text;
        // Closing flushes what is still buffered, so a full disk may show only here. A failed
        // write stays recorded in the stream, so the one test below covers both.
        file.close();
        if (!file) {
            // Read before the removal, which can change errno.
            const std::string reason = std::generic_category().message(errno);
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw failed(reason);
        }
    }
    try {
        replaceFile(temporary, path);
    } catch (const std::system_error& error) {
        // With an error_code a failed removal does not throw, so the caller still gets the reason
        // why the replacement failed.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw failed(error.code().message());
    }
}

}  // namespace cli
