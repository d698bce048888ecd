#pragma once

// The window's two database components as the tests build them, over any client library.
#include "db/client_library.h"
#include "db/connection.h"
#include "db/errors.h"

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

/// The connection parameter lines the program ships with.
inline const std::vector<std::string> programSettings{"user_name=SYSDBA", "password=plumdrift",
                                                      "lc_ctype=WIN1254"};

/// PasswordDatabase and PasswordTransaction, named as on the window and paired.
struct Components {
    explicit Components(
        db::ClientLibrary library = db::ClientLibrary(),
        db::ParamsSource params = [] { return programSettings; })
        : database("Form1.PasswordDatabase", std::move(library), std::move(params)),
          transaction("Form1.PasswordTransaction", database, db::programTransactionParams()) {}

    /// Names the database, connects and starts the transaction.
    void open(const std::string& name) {
        database.setName(name);
        database.connect();
        transaction.start();
    }

    db::Database database;
    db::Transaction transaction;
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
