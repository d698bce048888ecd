#pragma once

// The databases of one call, each on its own attachment, N at a time.
#include "report.h"

#include "resync/company_run.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace cli {

/// Opens report.database as the window does (directly, then once through 127.0.0.1) and runs
/// the report's command on it, filling the report in and judging it (judge). Nothing escapes: what
/// fails is the report's failure.
void runDatabase(Report& report, const std::filesystem::path& settingsFile,
                 const resync::Progress& progress);

/// What the caller of runDatabases hears, each from the thread that works on the database;
/// never two calls at once.
struct BatchHooks {
    /// A database's progress: its index among the reports, then as resync::Progress.
    std::function<void(std::size_t index, int position, int count, std::string_view table)>
        progress;
    /// A database is done: its report is complete. Told in any order.
    std::function<void(std::size_t index)> finished;
};

/// True when the name reaches its database through a server on another machine ("host:path",
/// "host/port:path", "inet://host/path", "\\\\host\\path"), not through this machine's own
/// (a plain path, a drive letter, 127.0.0.1, localhost, ::1).
[[nodiscard]] bool onAnotherMachine(std::string_view name);

/// Databases on another machine worked on at once by default: there a run mostly waits for
/// the link, not for a processor (bench/README.md, "Several databases across a link").
inline constexpr unsigned remoteJobs = 8;

/// The number of databases worked on at once when --jobs is not given: the processors, or
/// remoteJobs when any database is on another machine and that is more; at most the
/// databases, at least one.
[[nodiscard]] unsigned defaultJobs(std::size_t databases, bool anyOnAnotherMachine = false);

/// Runs every report's database, jobs at a time, each on a thread and an attachment of its own,
/// in the order of the reports, each judged when done. A report with a failure already set is
/// not opened; one not yet started when a stop is requested is marked interrupted and not
/// opened. Returns when all are done.
void runDatabases(std::vector<Report>& reports, unsigned jobs,
                  const std::filesystem::path& settingsFile, const BatchHooks& hooks);

}  // namespace cli
