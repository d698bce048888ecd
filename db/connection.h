#pragma once

#include "client_library.h"
#include "errors.h"
#include "internal/handles.h"

#include <functional>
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
