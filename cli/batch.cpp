#include "batch.h"

#include "console.h"

#include "db/cancel_timer.h"
#include "db/errors.h"
#include "db/text.h"
#include "resync/company_database.h"
#include "resync/company_run.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <thread>

namespace cli {

namespace {

// The list's run met tables but none of them answered: a check where every row failed, or a
// fix that failed at its first table.
bool noTableAnswered(const Report& report) {
    return !report.interrupted && !report.rows.empty() &&
           std::all_of(report.rows.begin(), report.rows.end(), [](const resync::GeneratorRow& row) {
               return resync::statusOf(row) == resync::GeneratorStatus::Failed;
           });
}

// Asked only of a database where no table answered, so that a company database is spared the
// look at its catalogue; a catalogue that cannot be read leaves the report as it is.
bool mayBeACompanyDatabase(resync::CompanyDatabase& company) {
    try {
        return resync::holdsAListTable(company);
    } catch (const db::Error&) {
        return true;
    }
}

// The run did not end as a whole: stopped, failed, or a row failed.
bool cutOff(const Report& report) {
    const auto failed = [](const resync::GeneratorRow& row) { return !row.error.empty(); };
    return report.interrupted || !report.failure.empty() ||
           std::any_of(report.rows.begin(), report.rows.end(), failed) ||
           std::any_of(report.outside.begin(), report.outside.end(), failed);
}

// The command on one database, the report's figures filled in, not yet judged.
void runOn(Report& report, resync::CompanyDatabase& company, const resync::Progress& progress,
           const std::function<bool()>& timeUp) {
    try {
        company.open(databaseName(report.database));
    } catch (const resync::ConnectFailure& failure) {
        report.failure = resync::displayMessage(failure.bothAttempts());
        for (const resync::ConnectFailure::Attempt& attempt : {failure.direct(), failure.retry()})
            report.failedAttempts.push_back(
                {db::toDisplayText(attempt.name), resync::displayMessage(attempt.message)});
        return;
    } catch (const db::Error& error) {
        report.failure = resync::displayMessage(error.what());
        return;
    }
    // The name as the client took it: on Windows in the ANSI code page, which the report,
    // UTF-8 like every text it shows, must not carry as it is.
    report.attachedAs = db::toDisplayText(company.database().name());
    catchStopRequests();  // again: the engine may have put in its own

    // Once the time is up the run stops before its next table, as when asked to.
    const resync::CompanyRunHooks hooks{
        progress, [&timeUp] { return stopRequested() || timeUp(); }, {}, {}};
    resync::CompanyRunResult result = resync::runCompany(company, report.options, hooks);
    report.rows = std::move(result.rows);
    report.failure = std::move(result.failure);
    report.interrupted = result.interrupted;
    report.discovered = result.discovered;
    report.outside = std::move(result.outside);
    report.warnings = std::move(result.warnings);
    report.otherAttachments = std::move(result.otherAttachments);
    report.otherAttachmentsVisible = result.otherAttachmentsVisible;
    if (noTableAnswered(report) && !timeUp() && !mayBeACompanyDatabase(company)) {
        // Each of the list's rows could only say "Table unknown": one line says it instead,
        // and what discovery found there stays.
        report.noListTable = true;
        report.rows.clear();
        report.failure = noListTableMessage();
    }
}

}  // namespace

void runDatabase(Report& report, const std::filesystem::path& settingsFile,
                 const resync::Progress& progress) {
    // Going, it ends the transaction by a rollback of nothing (a fix has committed each table),
    // then detaches.
    resync::CompanyDatabase company(settingsFile);
    catchStopRequests();
    if (report.timeoutSeconds <= 0) {
        runOn(report, company, progress, [] { return false; });
        judge(report);
        return;
    }
    // --timeout: the attach is given the time left, and a statement still running when it is
    // up is cancelled by the timer's thread; the database then takes no more statements.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(report.timeoutSeconds);
    company.setDeadline(deadline);
    bool up = false;
    {
        const db::CancelTimer timer(company.database(), deadline);
        const auto timeUp = [&timer, deadline] {
            return timer.fired() || std::chrono::steady_clock::now() >= deadline;
        };
        runOn(report, company, progress, timeUp);
        up = timeUp();
    }
    // Cut off by the time, and not by a stop request: what it read so far stays in the report,
    // which ends as timed out.
    if (up && !stopRequested() && cutOff(report)) {
        report.interrupted = false;
        report.timedOut = true;
        report.failure = report.database + ": " + timeoutText(report);
    }
    judge(report);
}

bool onAnotherMachine(std::string_view name) {
    const auto local = [](std::string_view host) {
        for (const std::string_view own : {"127.0.0.1", "localhost", "::1", "[::1]", "."})
            if (host.size() == own.size() &&
                std::equal(host.begin(), host.end(), own.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == b;
                }))
                return true;
        return false;
    };
    for (const std::string_view scheme : {"inet://", "inet4://", "inet6://"}) {
        if (name.starts_with(scheme)) {
            const std::string_view rest = name.substr(scheme.size());
            std::string_view host = rest.substr(0, rest.find('/'));
            if (host.starts_with('['))
                host = host.substr(0, host.find(']') + 1);
            else
                host = host.substr(0, host.find(':'));
            return !local(host);
        }
    }
    if (name.starts_with("\\\\")) {
        const std::string_view rest = name.substr(2);
        return !local(rest.substr(0, rest.find('\\')));
    }
    // "host:path" or "host/port:path"; a single letter before the colon is a drive.
    const std::size_t colon = name.starts_with('[') ? name.find("]:") + 1 : name.find(':');
    if (colon == std::string_view::npos || colon <= 1) return false;
    std::string_view host = name.substr(0, colon);
    if (!host.starts_with('['))
        host = host.substr(0, host.find('/'));
    else
        host = host.substr(0, host.find(']') + 1);
    return !host.empty() && !local(host);
}

unsigned defaultJobs(std::size_t databases, bool anyOnAnotherMachine) {
    unsigned jobs = std::max(1U, std::thread::hardware_concurrency());
    if (anyOnAnotherMachine) jobs = std::max(jobs, remoteJobs);
    return static_cast<unsigned>(std::clamp<std::size_t>(databases, 1, jobs));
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
                judge(report);
            } else if (stopRequested()) {
                report.failure = resync::interruptedMessage;
                report.interrupted = true;
                judge(report);
            } else {
                runDatabase(report, settingsFile,
                            [&, index](int position, int count, std::string_view table) {
                                if (!hooks.progress) return;
                                const std::lock_guard lock(told);
                                hooks.progress(index, position, count, table);
                            });
            }
            report.checkedAt = std::chrono::system_clock::now();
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
