#pragma once

#include "column_value.h"
#include "handles.h"

#include <cstdint>
#include <string>

namespace db {

class Database;
class Transaction;

/// One statement on a database and a transaction, executed and read one first row at a time
/// (the run's short-lived statement object). It never starts or commits a transaction.
class Statement {
public:
    Statement(Database& database, Transaction& transaction);
    /// Closes an open select and drops a prepared statement; raises nothing.
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    /// Replaces the statement text; a statement prepared before is dropped.
    void setSql(std::string sql);
    /// Checks that the database is connected and the transaction active, then runs the text:
    /// "SET GENERATOR ..." directly with isc_dsql_execute_immediate, anything else prepared,
    /// executed and, for a select, its first row fetched.
    void execQuery();
    /// Rows fetched since the execution: 0 or 1.
    [[nodiscard]] int rowCount() const noexcept { return m_rowCount; }
    /// The first column of the fetched row.
    [[nodiscard]] const ColumnValue& firstColumn() const;
    /// Ends the select's cursor.
    void close();

private:
    void drop() noexcept;

    Database& m_database;
    Transaction& m_transaction;
    std::string m_sql;
    StatementHandle m_handle;
    bool m_open = false;  // a select whose cursor is open
    int m_rowCount = 0;
    ColumnValue m_firstColumn;
};

}  // namespace db
