#pragma once

#include "column_value.h"
#include "internal/handles.h"

#include <string>
#include <vector>

namespace db {

class Database;
class Transaction;

/// One statement in a transaction, on the transaction's database (the run's short-lived
/// statement object). It never starts or commits a transaction, and it has no name: its
/// database errors carry no component line.
class Statement {
public:
    explicit Statement(Transaction& transaction);
    /// Closes an open select and drops a prepared statement; raises nothing.
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    /// Replaces the statement text; a statement prepared before is dropped.
    void setSql(std::string sql);
    /// Prepares and executes the text and, for a select, fetches its first row. The database
    /// must be connected and the transaction active.
    void execQuery();
    /// Executes the text directly, unprepared and without a result (a definition statement
    /// such as "set generator"); a statement prepared before is dropped first.
    void executeImmediate();

    /// Rows fetched since the execution: 0 or 1.
    [[nodiscard]] int rowCount() const noexcept { return m_rowCount; }
    /// The first column of the fetched row.
    [[nodiscard]] const ColumnValue& firstColumn() const;
    /// Ends the select's cursor.
    void close();

    /// Prepares and executes the text, a select, and fetches every row it yields, each with
    /// all of its columns in order; the cursor is closed again before it returns.
    [[nodiscard]] std::vector<std::vector<ColumnValue>> selectRows();
    /// The same, each row appended to rows as it is fetched: when a fetch fails, the rows
    /// fetched before it stay there (a block whose every row stands once it is sent).
    void selectRows(std::vector<std::vector<ColumnValue>>& rows);

private:
    class OutputArea;

    void checkReady() const;
    /// Checks, closes an open cursor, prepares and executes; true (cursor open) for a select.
    bool openQuery(OutputArea& output);
    bool prepare(OutputArea& output);
    void execute();
    void fetchFirstRow(OutputArea& output);
    void drop() noexcept;
    [[nodiscard]] unsigned short dialect() const noexcept;

    Transaction& m_transaction;
    Database& m_database;
    std::string m_sql;
    StatementHandle m_handle;
    bool m_open = false;  // a select whose cursor is open
    int m_rowCount = 0;
    ColumnValue m_firstColumn;
};

}  // namespace db
