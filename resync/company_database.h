#pragma once

#include "db/client_library.h"
#include "db/connection.h"
#include "db/errors.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

    /// Told, just before the retry is made, the retry's name as the user reads it: UTF-8,
    /// the loopback form of the name that was shown for the database.
    using RetryNotice = std::function<void(const std::string& shownName)>;

    /// Opens path (the name as the client library takes it) and starts the transaction,
    /// closing whatever was open first: directly by the path, and if anything in that fails,
    /// whatever the failure, once more through the server on this machine by
    /// loopbackName(path). Only a failure of that retry is raised, as a ConnectFailure whose
    /// text is the retry's (unless the client library could not even be loaded: then as it
    /// is); there is no third attempt.
    void open(const std::string& path, const RetryNotice& onRetry = {});
    /// The same for a file the user chose: opened by its client file name, the retry told by
    /// the loopback form of its UTF-8 name, which is how the user sees the file.
    void openFile(const std::filesystem::path& file, const RetryNotice& onRetry = {});
    /// A moment by which the opens must be done: each attempt then gives the attach the whole
    /// seconds left as its own time limit, and the retry is not made once none is left. None
    /// (the default): the attach waits as the client's configuration says.
    void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) noexcept {
        m_deadline = deadline;
    }
    /// Rolls back the transaction and detaches; raises nothing.
    void close() noexcept;

    [[nodiscard]] bool connected() const noexcept { return m_database.connected(); }
    [[nodiscard]] db::Database& database() noexcept { return m_database; }
    [[nodiscard]] db::Transaction& transaction() noexcept { return m_transaction; }

private:
    void openAs(const std::string& path, const std::string& shownPath, const RetryNotice& onRetry);
    // Before an attempt: its time limit, false when no time is left.
    bool limitAttempt();

    // The transaction goes first, by a forced rollback; then the database is detached.
    db::Database m_database;
    db::Transaction m_transaction;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
};

/// The retry's text when the direct attempt used up the time allowed.
inline constexpr std::string_view retryNotTriedMessage = "Not tried: no time was left.";

/// Both attempts of an open failed. what() is the retry's text exactly as the database layer
/// raised it, so that whoever shows one text shows the last attempt's; the direct attempt's
/// name and text are kept beside it. Names and texts are the client library's 8-bit ones.
class ConnectFailure final : public db::Error {
public:
    /// One attempt at the database: the name it used and the text of its failure.
    struct Attempt {
        std::string name;
        std::string message;
    };

    ConnectFailure(Attempt direct, Attempt retry);

    [[nodiscard]] const Attempt& direct() const noexcept { return m_direct; }
    [[nodiscard]] const Attempt& retry() const noexcept { return m_retry; }
    /// Both attempts, each headed by its name: the direct one first, then the retry.
    [[nodiscard]] std::string bothAttempts() const;

private:
    Attempt m_direct;
    Attempt m_retry;
};

/// Whether the database holds a table (or a view) of at least one of GeneratorList's
/// generators: one that holds none of them is no company database.
[[nodiscard]] bool holdsAListTable(CompanyDatabase& company);

/// The name that reaches path through the database server on this machine, over TCP/IP at
/// the loopback address: "127.0.0.1:" followed by the whole path.
[[nodiscard]] std::string loopbackName(const std::string& path);

/// The program's transaction parameter lines: a read-write, read-committed transaction that
/// reads the latest committed version and does not wait on a lock conflict.
[[nodiscard]] std::vector<std::string> programTransactionParams();

}  // namespace resync
