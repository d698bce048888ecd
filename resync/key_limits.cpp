#include "key_limits.h"

#include "company_run.h"

#include "db/column_value.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/statement.h"
#include "db/text.h"

#include <algorithm>
#include <limits>

namespace resync {

namespace {

constexpr int smallintType = 7;
constexpr int integerType = 8;
constexpr int floatType = 10;
constexpr int charType = 14;
constexpr int bigintType = 16;
constexpr int int128Type = 26;
constexpr int doubleType = 27;
constexpr int varcharType = 37;

constexpr std::int64_t int32Largest = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t int64Largest = std::numeric_limits<std::int64_t>::max();

// Every name is of a table (not a view: no generator feeds one) and of a user's table.
constexpr const char* keyColumnsSql =
    "select rf.rdb$relation_name, rf.rdb$field_name, f.rdb$field_type, f.rdb$field_sub_type,"
    " f.rdb$field_precision, f.rdb$field_scale, f.rdb$character_length, f.rdb$field_length"
    " from rdb$relation_fields rf"
    " join rdb$fields f on f.rdb$field_name = rf.rdb$field_source"
    " where coalesce(rf.rdb$system_flag, 0) = 0";

bool isExactNumeric(int fieldType) {
    return fieldType == smallintType || fieldType == integerType || fieldType == bigintType ||
           fieldType == int128Type;
}

// The precision a NUMERIC or DECIMAL of this storage type has when the catalogue gives none.
int defaultPrecision(int fieldType) {
    switch (fieldType) {
        case smallintType:
            return 4;
        case integerType:
            return 9;
        case bigintType:
            return 18;
        default:
            return 38;
    }
}

int number(const db::ColumnValue& value) {
    return static_cast<int>(db::columnAsInteger(value));
}

}  // namespace

std::string typeName(const ColumnType& type) {
    const bool declaredNumeric = type.subType == 1 || type.subType == 2;
    if (isExactNumeric(type.fieldType) && (declaredNumeric || type.scale != 0)) {
        const int precision =
            type.precision > 0 ? type.precision : defaultPrecision(type.fieldType);
        return std::string(type.subType == 2 ? "DECIMAL" : "NUMERIC") + "(" +
               std::to_string(precision) + "," + std::to_string(-type.scale) + ")";
    }
    switch (type.fieldType) {
        case smallintType:
            return "SMALLINT";
        case integerType:
            return "INTEGER";
        case bigintType:
            return "BIGINT";
        case int128Type:
            return "INT128";
        case floatType:
            return "FLOAT";
        case doubleType:
            // A dialect 1 NUMERIC(10..18,s) is stored as one; the catalogue keeps its precision
            // only where it was declared so.
            if (type.precision > 0)
                return "NUMERIC(" + std::to_string(type.precision) + "," +
                       std::to_string(-type.scale) + ")";
            return "DOUBLE PRECISION";
        case charType:
        case varcharType: {
            const int length = type.characterLength > 0 ? type.characterLength : type.fieldLength;
            return std::string(type.fieldType == charType ? "CHAR" : "VARCHAR") + "(" +
                   std::to_string(length) + ")";
        }
        case 12:
            return "DATE";
        case 13:
            return "TIME";
        case 23:
            return "BOOLEAN";
        case 24:
            return "DECFLOAT(16)";
        case 25:
            return "DECFLOAT(34)";
        case 35:
            return "TIMESTAMP";
        default:
            return "type " + std::to_string(type.fieldType);
    }
}

// Firebird stores NUMERIC(p,0) and DECIMAL(p,0) as SMALLINT, INTEGER or BIGINT by p, and does
// not hold them to p digits: a NUMERIC(9,0) column takes 2147483647 as an INTEGER does
// (measured on Firebird 3). The stored type is the limit, not the precision. A generator is a
// 64-bit number, so a 128-bit key runs out where the generator does. In a dialect 1 database
// gen_id() gives the generator's low 32 bits, in its triggers as in any statement: past
// 2147483647 the next key comes out as -2147483648, whatever the column (a NUMERIC(15,0) there
// is a DOUBLE PRECISION that would hold more), so there every whole-number key ends at
// 2147483647.
std::optional<std::int64_t> keyLimit(const ColumnType& type, int dialect) {
    if (type.scale != 0) return std::nullopt;  // not whole numbers
    std::optional<std::int64_t> limit;
    switch (type.fieldType) {
        case smallintType:
            limit = std::numeric_limits<std::int16_t>::max();
            break;
        case integerType:
            limit = int32Largest;
            break;
        case bigintType:
        case int128Type:
            limit = int64Largest;
            break;
        case doubleType:
            // Floating point keys count as whole numbers only where dialect 1 made them of a
            // NUMERIC declaration; its generator's keys end below them anyway.
            if (dialect < 3) limit = int32Largest;
            break;
        default:
            break;
    }
    if (limit && dialect < 3) limit = std::min(*limit, int32Largest);
    return limit;
}

KeyColumnTypes readKeyColumnTypes(db::Transaction& transaction, bool allColumns) {
    db::Statement statement(transaction);
    std::string sql = keyColumnsSql;
    if (!allColumns) sql += " and rf.rdb$field_name = 'ID'";
    statement.setSql(std::move(sql));
    KeyColumnTypes types;
    for (const std::vector<db::ColumnValue>& row : statement.selectRows()) {
        if (row.size() != 8) throw db::ClientError("Invalid data conversion.");
        types.emplace(std::make_pair(db::toDisplayText(db::columnAsText(row[0])),
                                     db::toDisplayText(db::columnAsText(row[1]))),
                      ColumnType{number(row[2]), number(row[3]), number(row[4]), number(row[5]),
                                 number(row[6]), number(row[7])});
    }
    return types;
}

void applyKeyLimit(GeneratorRow& row, const ColumnType& type, int dialect, bool afterFix) {
    row.keyType = typeName(type);
    row.keyLimit = keyLimit(type, dialect);
    row.keysLeft.reset();
    row.usedPercent.reset();
    if (!row.keyLimit) return;
    std::optional<std::int64_t> generator = afterFix && row.newValue ? row.newValue : row.current;
    std::optional<std::int64_t> highest = generator;
    if (row.largestId && (!highest || *row.largestId > *highest)) highest = row.largestId;
    if (!highest) return;
    const std::int64_t limit = *row.keyLimit;
    // A generator far below zero leaves more keys than a 64-bit number counts: as many as it holds.
    row.keysLeft =
        *highest < 0 && limit > int64Largest + *highest ? int64Largest : limit - *highest;
    row.usedPercent = static_cast<double>(std::max<std::int64_t>(*highest, 0)) /
                      static_cast<double>(limit) * 100.0;
}

namespace {

// The tightest of the columns' types: the first insert to overflow ends the keys.
const ColumnType* tightestType(const KeyColumnTypes& types,
                               const std::vector<std::pair<std::string, std::string>>& columns,
                               int dialect) {
    const ColumnType* tightest = nullptr;
    std::optional<std::int64_t> tightestLimit;
    for (const auto& column : columns) {
        const auto found = types.find(column);
        if (found == types.end()) continue;
        const std::optional<std::int64_t> limit = keyLimit(found->second, dialect);
        if (tightest == nullptr || (limit && (!tightestLimit || *limit < *tightestLimit))) {
            tightest = &found->second;
            tightestLimit = limit;
        }
    }
    return tightest;
}

}  // namespace

std::optional<std::int64_t> tightestKeyLimit(
    const KeyColumnTypes& types, const std::vector<std::pair<std::string, std::string>>& columns,
    int dialect) {
    const ColumnType* tightest = tightestType(types, columns, dialect);
    return tightest == nullptr ? std::nullopt : keyLimit(*tightest, dialect);
}

void addKeyLimits(const KeyColumnTypes& types, int dialect, CompanyRunResult& result,
                  bool afterFix) {
    for (GeneratorRow& row : result.rows) {
        const auto found = types.find(std::make_pair(row.table, std::string("ID")));
        if (found != types.end()) applyKeyLimit(row, found->second, dialect, afterFix);
    }
    for (GeneratorRow& row : result.outside) {
        std::vector<std::pair<std::string, std::string>> columns;
        for (std::size_t i = 0; i < row.tables.size() && i < row.keyColumns.size(); ++i)
            columns.emplace_back(row.tables[i], row.keyColumns[i]);
        if (const ColumnType* tightest = tightestType(types, columns, dialect))
            applyKeyLimit(row, *tightest, dialect, afterFix);
    }
}

void addKeyLimits(db::Transaction& transaction, CompanyRunResult& result, bool afterFix) {
    KeyColumnTypes types;
    try {
        types = readKeyColumnTypes(transaction, result.discovered);
    } catch (const db::Error&) {
        return;  // the keys left stay unknown; the run's own figures stand
    }
    addKeyLimits(types, transaction.defaultDatabase().sqlDialect(), result, afterFix);
}

}  // namespace resync
