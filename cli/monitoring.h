#pragma once

// The report as monitoring tools read it: a Monitoring Plugins line (Nagios, Icinga, Zabbix,
// Checkmk) and node_exporter's textfile-collector metrics (Prometheus). Each only prints the
// reports' verdicts (report.h's judge).

#include "report.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

/// "OK", "WARNING", "CRITICAL", "UNKNOWN".
[[nodiscard]] std::string_view pluginStateName(PluginState state);

/// A database's state as judged (report.verdict): critical when it was not opened, a table
/// failed, a generator is behind, or a key is at --keys-used-critical or has none left; warning
/// when a key is near its limit; unknown when the check was interrupted; else ok.
[[nodiscard]] PluginState pluginState(const Report& report);

/// What --nagios prints and exits with.
struct PluginOutput {
    PluginState state = PluginState::Unknown;
    std::string line;  ///< "TORNAVEL OK - summary | perfdata", ending with "\n"
};

/// One line over every database (one or many): the worst state (unknown when interrupted, then
/// critical, warning, ok), a summary, and the performance data behind, ahead, failed,
/// keys_left and used per database.
[[nodiscard]] PluginOutput formatNagios(const std::vector<Report>& reports);

/// The line of a check that could not run at all (a wrong command line): UNKNOWN.
[[nodiscard]] std::string nagiosUnknown(std::string_view why);

/// A performance data label: in single quotes, the quote and the equals sign (which no label
/// may hold) and "|" (which ends the text) made "_".
[[nodiscard]] std::string perfLabel(std::string_view label);

/// A label value of the exposition format: backslash, double quote and line feed escaped.
[[nodiscard]] std::string metricLabelValue(std::string_view value);

/// node_exporter's textfile-collector format: per database (label database, the path as
/// given) the generators by status, those near their limit, those with no keys left, the
/// fewest keys left, the largest
/// share of a key's range used, the time of the check and its exit code.
[[nodiscard]] std::string formatMetrics(const std::vector<Report>& reports);

/// The metrics of a command that has no whole report to count (interrupted, a wrong command
/// line): only its exit code and when it ended, without labels and without generator lines.
[[nodiscard]] std::string formatRunMetrics(int exitCode,
                                           std::chrono::system_clock::time_point endedAt);

/// Writes text to path through a new file in the same folder, put in path's place in one
/// step (replaceFile): a collector never reads half a file, and a check that ends early leaves
/// the old one. Throws std::runtime_error "Cannot write the metrics file PATH: reason".
void writeFileWhole(const std::filesystem::path& path, const std::string& text);

}  // namespace cli
