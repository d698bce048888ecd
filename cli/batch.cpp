#include "batch.h"

#include "console.h"

#include "db/errors.h"
#include "db/text.h"
#include "resync/company_database.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace cli {

void runDatabase(Report& report, const std::filesystem::path& settingsFile,
                 const Progress& progress) {
    resync::CompanyDatabase company(settingsFile);
    catchStopRequests();
    try {
        company.open(databaseName(report.database));
    } catch (const db::Error& error) {
        report.failure = displayMessage(error.what());
        return;
    }
    // The name as the client took it: on Windows in the ANSI code page, which the report,
    // UTF-8 like every text it shows, must not carry as it is.
    report.attachedAs = db::toDisplayText(company.database().name());
    catchStopRequests();  // again: the engine may have put in its own

    const Hooks hooks{progress, [] { return stopRequested(); }};
    const resync::KeyRead keyRead =
        report.fullScan ? resync::KeyRead::FullScan : resync::KeyRead::Index;
    CommandResult result =
        report.command == "check"
            ? checkGenerators(company, hooks, report.discover, keyRead)
            : fixGenerators(company, report.fix, hooks, report.discover, keyRead);
    report.rows = std::move(result.rows);
    report.failure = std::move(result.failure);
    report.interrupted = result.interrupted;
    report.discovered = result.discovered;
    report.outside = std::move(result.outside);
    report.warnings = std::move(result.warnings);
    // Leaving: the transaction ends by a rollback of nothing (a fix has committed each table),
    // then the database is detached.
}

unsigned defaultJobs(std::size_t databases) {
    const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
    return static_cast<unsigned>(
        std::clamp<std::size_t>(databases, 1, static_cast<std::size_t>(processors)));
}

void runDatabases(std::vector<Report>& reports, unsigned jobs,
                  const std::filesystem::path& settingsFile, const BatchHooks& hooks) {
    std::atomic<std::size_t> next{0};
    std::mutex told;  // one hook call at a time
    const auto work = [&] {
        for (;;) {
            const std::size_t index = next.fetch_add(1);
            if (index >= reports.size()) return;
            Report& report = reports[index];
            if (!report.failure.empty()) {
                // Nothing to open: the argument named no database.
            } else if (stopRequested()) {
                report.failure = interruptedMessage;
                report.interrupted = true;
            } else {
                runDatabase(report, settingsFile,
                            [&, index](int position, int count, std::string_view table) {
                                if (!hooks.progress) return;
                                const std::lock_guard lock(told);
                                hooks.progress(index, position, count, table);
                            });
            }
            if (hooks.finished) {
                const std::lock_guard lock(told);
                hooks.finished(index);
            }
        }
    };
    const std::size_t threads =
        std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(1, reports.size()));
    std::vector<std::jthread> workers;
    for (std::size_t i = 1; i < threads; ++i) workers.emplace_back(work);
    work();  // this thread is one of them
}

}  // namespace cli
