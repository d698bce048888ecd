#pragma once

// The window's two database components as the tests build them, over any client library.
#include "db/client_library.h"
#include "db/connection.h"
#include "db/errors.h"
#include "resync/company_database.h"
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
