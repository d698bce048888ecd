#pragma once

#include "client_library.h"
#include "errors.h"
#include "internal/handles.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace db {

class Transaction;

/// The connection parameter lines ("user_name=SYSDBA", ...), asked for once, at the first
/// connect, when the database parameter block is built.
using ParamsSource = std::function<std::vector<std::string>()>;

/// The attachment to one database (the window's PasswordDatabase).
class Database {
public:
    /// dottedName names the component in messages ("Form1.PasswordDatabase").
    Database(std::string dottedName, ClientLibrary library, ParamsSource params,
             int sqlDialect = 3);
    /// Ends every active transaction on it by a forced rollback and detaches; raises nothing.
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    [[nodiscard]] const std::string& dottedName() const noexcept { return m_dottedName; }

    /// The database for the next connect: a path, or "127.0.0.1:" and a path (DBName).
    [[nodiscard]] const std::string& name() const noexcept { return m_name; }
    /// Sets the name. The same text does nothing; a different one while connected is
    /// refused with "Cannot perform operation -- DB is currently open.".
    void setName(const std::string& name);

    [[nodiscard]] bool connected() const noexcept { return static_cast<bool>(m_attachment); }
    /// The attach's own limit on how long it waits for the server (isc_dpb_connect_timeout),
    /// in whole seconds, for the next connect; none (the default) adds nothing to the block.
    /// Taken instead of a connect_timeout line of the parameters.
    void setConnectTimeout(std::optional<int> seconds);
    /// Attaches, reads the attachment id and the database's dialect, and lowers the
    /// effective dialect when the database's is lower. Does nothing when connected.
    void connect();
    /// The close sequence: each active transaction ends by a forced rollback, then the
    /// attachment is detached. Nothing the client library reports is raised.
    void disconnect() noexcept;

    /// From any thread: cancels the statement now running on the attachment (fb_cancel_raise;
    /// its call fails with the server's text), and from now on this database attaches, starts,
    /// prepares, executes, fetches and commits no more: each such call throws
    /// cancelledError(). Only the rollback and the detach of its close still go out. A client
    /// library without fb_cancel_operation lets the running statement finish. True when the
    /// cancel call was made.
    bool cancel() noexcept;
    /// cancel() was called.
    [[nodiscard]] bool cancelled() const noexcept { return m_cancelled.load(); }
    /// Throws cancelledError() once the database is cancelled.
    void checkNotCancelled() const;

    /// The dialect every statement receives: 3 unless a database of a lower one was
    /// attached during this run of the program.
    [[nodiscard]] int sqlDialect() const noexcept { return m_sqlDialect; }

    /// The client library, loaded or not.
    [[nodiscard]] ClientLibrary& library() noexcept { return m_library; }

    /// The attachment handle, for a client call on this database; only while connected.
    [[nodiscard]] RawHandle* handle() { return m_attachment.slot(m_library.api()); }

    /// Called by a transaction on this database as it comes and goes, so that closing the
    /// database can end it first.
    void addTransaction(Transaction& transaction);
    void removeTransaction(Transaction& transaction) noexcept;

private:
    std::string m_dottedName;
    ClientLibrary m_library;
    ParamsSource m_params;
    int m_sqlDialect;
    std::string m_name;
    std::vector<std::string> m_paramLines;  // read once, at the first connect
    bool m_paramsRead = false;
    std::optional<int> m_connectTimeout;
    AttachmentHandle m_attachment;
    // What cancel() reads from another thread, set and cleared under m_cancelLock.
    std::mutex m_cancelLock;
    const ClientApi* m_cancelApi = nullptr;
    RawHandle m_cancelHandle{};
    std::atomic<bool> m_cancelled{false};
    std::vector<Transaction*> m_transactions;  // every transaction on this database
};

/// The one transaction in which the program's statements run (PasswordTransaction).
class Transaction {
public:
    /// dottedName names the component in messages ("Form1.PasswordTransaction"); params are
    /// the transaction parameter lines ("write", "nowait", ...).
    Transaction(std::string dottedName, Database& database, std::vector<std::string> params);
    /// Ends an active transaction by a forced rollback; raises nothing.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    [[nodiscard]] const std::string& dottedName() const noexcept { return m_dottedName; }
    [[nodiscard]] Database& defaultDatabase() noexcept { return m_database; }
    [[nodiscard]] bool active() const noexcept { return static_cast<bool>(m_handle); }

    /// Starts the transaction on its database with isc_start_multiple. Does nothing when
    /// active.
    void start();
    /// Ends an active transaction by a rollback and raises a failure of that rollback.
    void stop();
    /// Commits everything so far and keeps the transaction open with the same handle.
    /// Inactive: "<dotted name> :Transaction is not active.".
    void commitRetaining();
    /// The implicit end: a rollback, tried once more on failure; the transaction counts as
    /// ended whatever the client library reports.
    void forceEnd() noexcept;

    /// The transaction handle, for a client call in this transaction; only while active.
    [[nodiscard]] RawHandle* handle() { return m_handle.slot(m_database.library().api()); }

private:
    std::string m_dottedName;
    Database& m_database;
    std::vector<std::string> m_params;
    std::string m_tpb;  // built once, at the first start
    TransactionHandle m_handle;
};

}  // namespace db
