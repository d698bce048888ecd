#pragma once

// A table's largest key: a small table read whole by one select of its first rows, a larger one
// found through an ascending index of its key column (a few page reads however many rows it
// holds), and today's "select max(...)" for every table where neither gives the same answer.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace db {
class Statement;
}  // namespace db

namespace resync {

/// How a table's largest key is read.
enum class KeyRead {
    Index,     ///< through an ascending index of the key column where one qualifies, else max()
    FullScan,  ///< always "select max(...)", which reads every row of an ascending-keyed table
};

/// "index" or "full scan", as the reports print it.
[[nodiscard]] std::string_view keyReadName(KeyRead read);

/// The integer key columns that lead an active ascending index (not an expression index), by
/// table and column as the catalogue stores them, with the column's type code (7 SMALLINT,
/// 8 INTEGER, 16 BIGINT).
using IndexedKeys = std::map<std::pair<std::string, std::string>, int, std::less<>>;

/// The name as the catalogue stores it, for a name as it goes into a statement: a quoted
/// identifier without its quotes, a plain one in upper case; none for anything else.
[[nodiscard]] std::optional<std::string> storedName(std::string_view statementName);

/// The one statement that finds the largest value of column (a SMALLINT, INTEGER or BIGINT
/// column of the given type code, both names as they go into a statement) by navigating its
/// ascending index: a doubling then halving search of "the first key at or above t", run on
/// the server. It yields one row: the largest key, or NULL when every key is NULL or there is
/// no row.
[[nodiscard]] std::string indexSearchSql(std::string_view table, std::string_view column,
                                         int fieldType);

/// The search of indexSearchSql alone, as statements of a block's body: it expects the block's
/// variables lo (NULL), y, t, step (1) and up (1), all BIGINT but up, and leaves the largest key
/// in lo (NULL when there is none).
[[nodiscard]] std::string indexSearchLoop(std::string_view table, std::string_view column,
                                          int fieldType);

/// The statement that reads the first count rows of table in storage order, giving one row:
/// how many it read, and the largest value of column among them (NULL when none has one).
[[nodiscard]] std::string firstRowsSql(std::string_view table, std::string_view column, int count);

/// A table's largest key and how it was read.
struct LargestKey {
    std::optional<std::int64_t> value;  ///< as readLargestKey gives it
    KeyRead readBy = KeyRead::FullScan;
};

/// Reads the largest keys of one run, in its transaction. The catalogue of indexed keys is read
/// once, at the first large table; a table neither way fits, and any table whose read fails,
/// is read by readLargestKey, whose statements then give the value or the failure exactly as a
/// full scan does.
class LargestKeyReader {
public:
    /// A table of at most this many rows is read whole by one plain select, which costs what
    /// max() costs there; a larger one is searched. Below about this size compiling the search
    /// costs more than reading the rows (the benchmark's keys command shows both).
    static constexpr int smallTableRows = 256;

    /// smallTable: the size up to which a table is read whole (0: every table with a row is
    /// searched, as the tests of the search want).
    explicit LargestKeyReader(KeyRead preferred = KeyRead::Index, int smallTable = smallTableRows)
        : m_preferred(preferred), m_smallTableRows(smallTable) {}

    /// The largest key of table's column, both named as they go into a statement; dialect is
    /// the connection's.
    LargestKey read(db::Statement& statement, std::string_view table, std::string_view column,
                    int dialect);

private:
    [[nodiscard]] std::optional<int> indexedKeyType(db::Statement& statement,
                                                    std::string_view table,
                                                    std::string_view column);

    // The table read whole when small, else searched; none when max() must read it.
    [[nodiscard]] std::optional<LargestKey> readWithoutMax(db::Statement& statement,
                                                           std::string_view table,
                                                           std::string_view column);

    KeyRead m_preferred;
    int m_smallTableRows;
    std::optional<IndexedKeys> m_keys;  // read at the first table that needs it
    bool m_catalogueFailed = false;
};

/// Reads the catalogue's indexed integer keys of every table in one statement.
[[nodiscard]] IndexedKeys readIndexedKeys(db::Statement& statement);

}  // namespace resync
