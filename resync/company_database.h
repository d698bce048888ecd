#pragma once

#include "db/client_library.h"
#include "db/connection.h"

#include <filesystem>
#include <functional>
#include <string>

namespace resync {

/// The company database as the program holds it: the client library, the connection
/// (PasswordDatabase) with the program's connection settings, and the one transaction
/// (PasswordTransaction) in which the run works. Every front end opens the database through
/// here, so the names, the parameters and the loopback retry exist once.
class CompanyDatabase {
public:
    /// The dotted names that the database errors carry.
    static constexpr const char* databaseName = "Form1.PasswordDatabase";
    static constexpr const char* transactionName = "Form1.PasswordTransaction";

    /// Over the given client library; params gives the connection parameter lines at the
    /// first connect.
    CompanyDatabase(db::ClientLibrary library, db::ParamsSource params);
    /// Over the system's client library, with the connection parameter lines read from the
    /// settings file at the first connect.
    explicit CompanyDatabase(const std::filesystem::path& settingsFile);
    CompanyDatabase(const CompanyDatabase&) = delete;
    CompanyDatabase& operator=(const CompanyDatabase&) = delete;

    /// Told the loopback name just before the retry is made.
    using RetryNotice = std::function<void(const std::string& retryName)>;

    /// Opens path and starts the transaction, closing whatever was open first: directly by
    /// the path, and if anything in that fails, whatever the failure, once more through the
    /// server on this machine by loopbackName(path). Only a failure of that retry is raised;
    /// there is no third attempt.
    void open(const std::string& path, const RetryNotice& onRetry = {});
    /// Rolls back the transaction and detaches; raises nothing.
    void close() noexcept;

    [[nodiscard]] bool connected() const noexcept { return m_database.connected(); }
    [[nodiscard]] db::Database& database() noexcept { return m_database; }
    [[nodiscard]] db::Transaction& transaction() noexcept { return m_transaction; }

private:
    // The transaction goes first, by a forced rollback; then the database is detached.
    db::Database m_database;
    db::Transaction m_transaction;
};

/// The name that reaches path through the database server on this machine, over TCP/IP at
/// the loopback address: "127.0.0.1:" followed by the whole path.
[[nodiscard]] std::string loopbackName(const std::string& path);

/// The program's transaction parameter lines: a read-write, read-committed transaction that
/// reads the latest committed version and does not wait on a lock conflict.
[[nodiscard]] std::vector<std::string> programTransactionParams();

}  // namespace resync
