#pragma once

// The window's two database components as the tests build them, over any client library.
#include "db/client_library.h"
#include "db/connection.h"
#include "db/errors.h"
#include "resync/company_database.h"
#include "resync/resync_run.h"
#include "tests/support/program_settings.h"

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

/// The program's company database over any client library, with the shipped settings, and
/// its PasswordDatabase and PasswordTransaction at hand.
struct Components {
    explicit Components(
        db::ClientLibrary library = db::ClientLibrary(),
        db::ParamsSource params = [] { return programSettings; })
        : company(std::move(library), std::move(params)),
          database(company.database()),
          transaction(company.transaction()) {}

    /// Names the database, connects and starts the transaction: one attempt, no retry.
    void open(const std::string& name) {
        database.setName(name);
        database.connect();
        transaction.start();
    }

    resync::CompanyDatabase company;
    db::Database& database;
    db::Transaction& transaction;
};

/// How a "Düzenle" run ended, as the window showed it.
struct WindowRun {
    resync::RunEnd end = resync::RunEnd::NotConnected;
    std::string failure;  ///< the failure box's message; empty when nothing failed
    int pumps = 0;        ///< tables after which the window handled its waiting input
    /// True when the window shows its completion box: the run went through the whole list.
    [[nodiscard]] bool completed() const {
        return failure.empty() && end == resync::RunEnd::Completed;
    }
};

/// Runs as the window's "Düzenle" does: the default step, and after each table whose
/// generator was set and committed the window's pump, where pump (if any) is called.
inline WindowRun runAsWindow(resync::CompanyDatabase& company,
                             const std::function<void()>& pump = {}) {
    struct Pumping final : resync::RunObserver {
        explicit Pumping(WindowRun& run, const std::function<void()>& pump)
            : m_run(run), m_pump(pump) {}
        void afterEntry(std::size_t, const resync::GeneratorEntry&,
                        const resync::StepResult& result) override {
            if (!result.valueSet) return;
            ++m_run.pumps;
            if (m_pump) m_pump();
        }
        WindowRun& m_run;
        const std::function<void()>& m_pump;
    };
    WindowRun run;
    Pumping observer(run, pump);
    try {
        run.end = resync::runResync(company, observer);
    } catch (const db::Error& e) {
        run.failure = e.what();
    }
    return run;
}

/// The message of the database-layer failure that action raises, or "(no failure)".
inline std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const db::Error& e) {
        return e.what();
    }
    return "(no failure)";
}

}  // namespace testsupport
