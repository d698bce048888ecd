#pragma once

// How many keys a generator has left before an insert overflows its table's key column: the
// column's type as the catalogue describes it, the largest key that type holds, and the keys
// between that and the generator or the table's largest key, whichever is higher.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace db {
class Transaction;
}  // namespace db

namespace resync {

struct CompanyRunResult;
struct GeneratorRow;

/// A column's type as RDB$FIELDS stores it (a NULL is 0).
struct ColumnType {
    int fieldType = 0;        ///< RDB$FIELD_TYPE: 7 SMALLINT, 8 INTEGER, 16 BIGINT, 26 INT128, ...
    int subType = 0;          ///< RDB$FIELD_SUB_TYPE: 1 NUMERIC, 2 DECIMAL for the exact numerics
    int precision = 0;        ///< RDB$FIELD_PRECISION
    int scale = 0;            ///< RDB$FIELD_SCALE, 0 or negative
    int characterLength = 0;  ///< RDB$CHARACTER_LENGTH, for CHAR and VARCHAR
    int fieldLength = 0;      ///< RDB$FIELD_LENGTH, in octets
};

/// The type as SQL names it: "SMALLINT", "INTEGER", "BIGINT", "INT128", "NUMERIC(9,0)",
/// "DECIMAL(18,2)", "VARCHAR(10)", "CHAR(10)", "DOUBLE PRECISION", ...
[[nodiscard]] std::string typeName(const ColumnType& type);

/// The largest key the column holds for a generator's keys in a database of this dialect;
/// none for keys that are not whole numbers (text, scaled, floating point in dialect 3).
[[nodiscard]] std::optional<std::int64_t> keyLimit(const ColumnType& type, int dialect);

/// Key columns by table and column, as the reports show the names (db::toDisplayText).
using KeyColumnTypes = std::map<std::pair<std::string, std::string>, ColumnType>;

/// The one catalogue select of a run: every table's ID column, or with allColumns every column
/// of the user's tables (the key columns of the generators outside the list can be any).
[[nodiscard]] KeyColumnTypes readKeyColumnTypes(db::Transaction& transaction, bool allColumns);

/// Fills in row's keyType, keyLimit, keysLeft and usedPercent from its key column's type and
/// its figures: the generator (for a fix the value it was left at) or the table's largest key,
/// whichever is higher.
void applyKeyLimit(GeneratorRow& row, const ColumnType& type, int dialect, bool afterFix);

/// The lowest limit of the key columns given by table and column (display names); none when
/// none of them is known with a limit.
[[nodiscard]] std::optional<std::int64_t> tightestKeyLimit(
    const KeyColumnTypes& types, const std::vector<std::pair<std::string, std::string>>& columns,
    int dialect);

/// The same for every row of a run, from types already read.
void addKeyLimits(const KeyColumnTypes& types, int dialect, CompanyRunResult& result,
                  bool afterFix);

/// The same for every row of a run, the types read by one readKeyColumnTypes. A row of several
/// tables takes the key column with the lowest limit. A catalogue that cannot be read leaves
/// the rows without their key types.
void addKeyLimits(db::Transaction& transaction, CompanyRunResult& result, bool afterFix);

}  // namespace resync
