#pragma once

#include "client_library.h"
#include "errors.h"
#include "handles.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace db {

class Transaction;
class Statement;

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
    /// Attaches, reads the attachment id and the database's dialect, and lowers the
    /// effective dialect when the database's is lower. Does nothing when connected.
    void connect();
    /// The close sequence: each active transaction ends by a forced rollback, then the
    /// attachment is detached. Nothing the client library reports is raised.
    void disconnect() noexcept;

    /// The dialect every statement receives: 3 unless a database of a lower one was
    /// attached during this run of the program.
    [[nodiscard]] int sqlDialect() const noexcept { return m_sqlDialect; }

    /// The client library, loaded or not.
    [[nodiscard]] ClientLibrary& library() noexcept { return m_library; }

private:
    friend class Transaction;
    friend class Statement;

    std::string m_dottedName;
    ClientLibrary m_library;
    ParamsSource m_params;
    int m_sqlDialect;
    std::string m_name;
    std::string m_dpb;  // built once, at the first connect
    AttachmentHandle m_attachment;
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

private:
    friend class Statement;

    std::string m_dottedName;
    Database& m_database;
    std::vector<std::string> m_params;
    std::string m_tpb;  // built once, at the first start
    TransactionHandle m_handle;
};

/// The name that reaches path through the database server on this machine, over TCP/IP at
/// the loopback address: "127.0.0.1:" followed by the whole path.
[[nodiscard]] std::string loopbackName(const std::string& path);

/// Opens path on a closed database and starts its transaction: directly first, and if
/// anything in that fails, whatever the failure, once more through the server by
/// loopbackName(path), after closing whatever the first attempt left open. beforeRetry is
/// told the loopback name before the second attempt. Only a failure of that attempt is
/// raised; there is no third.
void connectWithLoopbackRetry(Database& database, Transaction& transaction, const std::string& path,
                              const std::function<void(const std::string&)>& beforeRetry);

/// The program's transaction parameter lines: a read-write, read-committed transaction that
/// reads the latest committed version and does not wait on a lock conflict.
[[nodiscard]] std::vector<std::string> programTransactionParams();

}  // namespace db
