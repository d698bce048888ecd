#include "resync_run.h"

#include "attachments.h"

#include "db/column_value.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/statement.h"

#include <charconv>
#include <string>
#include <system_error>

namespace resync {

namespace {

// CHAR and VARCHAR: their max() compares the keys as text.
bool isText(const db::ColumnValue& value) {
    return value.sqlType == 448 || value.sqlType == 452;
}

// Firebird 4's 128-bit integers (INT128, and NUMERIC or DECIMAL of 19 to 38 digits), as a
// Firebird 4 client describes them.
constexpr int kInt128 = 32752;

// How a Firebird 3 client refuses, at prepare, a select of a type it does not know (such as a
// Firebird 4 server's INT128): SQL code -204 and the one status text "Data type unknown".
bool isUnknownType(const db::DatabaseError& failure) {
    return std::string_view(failure.what()).find("Data type unknown") != std::string_view::npos;
}

// One-row select of one column, closed again after reading; none when no row came back.
std::optional<db::ColumnValue> selectValue(db::Statement& statement, std::string sql) {
    statement.setSql(std::move(sql));
    statement.execQuery();
    std::optional<db::ColumnValue> value;
    if (statement.rowCount() > 0) value = statement.firstColumn();
    statement.close();
    return value;
}

// The full 64-bit value: a generator set to only the low 32 bits of a larger key would fall
// below the stored rows.
std::optional<std::int64_t> selectInteger(db::Statement& statement, std::string sql) {
    const std::optional<db::ColumnValue> value = selectValue(statement, std::move(sql));
    if (!value) return std::nullopt;
    return db::columnAsInteger(*value);
}

// A 128-bit maximum, read as its decimal digits ("-12", "170141183460469231731687303715884105727",
// "12.75" for a scaled column) and taken exactly, its fraction cut off as for every exact
// numeric. A value beyond what a generator holds is refused by name, before anything is set.
std::optional<std::int64_t> readWideKey(db::Statement& statement, std::string_view table,
                                        std::string_view column) {
    const std::optional<db::ColumnValue> value =
        selectValue(statement, "select cast(max(" + std::string(column) +
                                   ") as varchar(40)) from " + std::string(table));
    if (!value) return std::nullopt;
    if (value->isNull) return 0;  // an empty table, as every other column type reads it
    const std::string digits = db::columnAsText(*value);
    const std::string_view whole = std::string_view(digits).substr(0, digits.find('.'));
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), number);
    if (error == std::errc::result_out_of_range) {
        const bool below = whole.starts_with('-');
        throw db::ClientError(
            "The largest ID of " + std::string(table) + ", " + digits +
            ", does not fit a generator (" +
            (below ? "at least -9223372036854775808" : "at most 9223372036854775807") + ").");
    }
    if (error != std::errc() || end != whole.data() + whole.size() || whole.empty())
        throw db::ClientError("Invalid data conversion.");
    return number;
}

}  // namespace

// Text keys are first read as the column's own maximum, so a key that is no number fails with
// the conversion's error; since text compares '9' above '10', the numeric maximum is then
// asked for by a second select, only for such a table. Dialect 1 knows no BIGINT ("Client SQL
// dialect 1 does not support reference to BIGINT datatype"): there the keys are cast to
// INTEGER, the widest value its generator statements carry anyway. A 128-bit key, which a
// Firebird 3 client cannot read and a Firebird 4 one delivers as 16 octets, is read again as
// its digits, only for such a table.
std::optional<std::int64_t> readLargestKey(db::Statement& statement, std::string_view table,
                                           std::string_view column, int dialect) {
    std::optional<db::ColumnValue> value;
    try {
        value = selectValue(statement,
                            "select max(" + std::string(column) + ") from " + std::string(table));
    } catch (const db::DatabaseError& failure) {
        if (!isUnknownType(failure)) throw;
        return readWideKey(statement, table, column);
    }
    if (!value) return std::nullopt;
    if (value->sqlType == kInt128) return readWideKey(statement, table, column);
    // Read even when it is text, so that a key that is no number fails here.
    const std::int64_t largest = db::columnAsInteger(*value);
    if (!isText(*value) || value->isNull) return largest;
    const std::string type = dialect < 3 ? "integer" : "bigint";
    return selectInteger(statement, "select max(cast(" + std::string(column) + " as " + type +
                                        ")) from " + std::string(table));
}

// rdb$database has exactly one row.
std::int64_t readGeneratorValue(db::Statement& statement, std::string_view generator) {
    return selectInteger(statement,
                         "select gen_id(" + std::string(generator) + ", 0) from rdb$database")
        .value_or(0);
}

std::optional<std::int64_t> valueToSet(SetPolicy policy, std::optional<std::int64_t> current,
                                       std::optional<std::int64_t> largestId) {
    if (!largestId) return std::nullopt;
    switch (policy) {
        case SetPolicy::Always:
            return largestId;
        case SetPolicy::OnlyBehind:
            if (current && *current >= *largestId) return std::nullopt;
            return largestId;
        case SetPolicy::Never:
            break;
    }
    return std::nullopt;
}

void setAndCommit(db::Transaction& transaction, db::Statement& statement,
                  std::string_view generator, const StepOptions& options, StepResult& result,
                  const ReadAgain& readAgain) {
    if (options.guard != nullptr) {
        options.guard->set(transaction, statement, generator, options, result, readAgain);
        return;
    }
    result.newValue = valueToSet(options.set, result.current, result.largestId);
    if (!result.newValue) return;
    result.setBy = SetBy::SetGenerator;
    if (options.dryRun) return;
    statement.setSql("set generator " + std::string(generator) + " TO " +
                     std::to_string(*result.newValue));
    statement.executeImmediate();
    transaction.commitRetaining();
    result.valueSet = result.newValue;
}

std::string_view setByName(SetBy setBy) {
    switch (setBy) {
        case SetBy::SetGenerator:
            return "set generator";
        case SetBy::Increment:
            return "increment";
        case SetBy::Nothing:
            break;
    }
    return {};
}

StepResult SyncGenerator(db::Transaction& transaction, std::string_view table,
                         std::string_view generator, const StepOptions& options) {
    LargestKeyReader keys(options.keyRead);
    return SyncGenerator(transaction, table, generator, options, keys);
}

StepResult SyncGenerator(db::Transaction& transaction, std::string_view table,
                         std::string_view generator, const StepOptions& options,
                         LargestKeyReader& keys) {
    StepResult result;
    if (generator.empty()) return result;

    // One short-lived statement object for the table's select and its generator.
    db::Statement statement(transaction);
    const int dialect = transaction.defaultDatabase().sqlDialect();
    const std::vector<KeyColumn> columns{{std::string(table), "id"}};
    const LargestKey key = readLargestOf(statement, columns, keys, dialect);
    result.largestId = key.value;
    result.readBy = key.readBy;
    if (options.guard != nullptr) options.guard->tableRead(generator);
    if (options.readCurrent || options.set == SetPolicy::OnlyBehind)
        result.current = readGeneratorValue(statement, generator);
    setAndCommit(transaction, statement, generator, options, result,
                 [&columns, &keys, dialect](db::Statement& again) {
                     return readLargestOf(again, columns, keys, dialect).value;
                 });
    return result;
}

LargestKey readLargestOf(db::Statement& statement, const std::vector<KeyColumn>& columns,
                         LargestKeyReader& keys, int dialect) {
    if (columns.size() == 1)
        return keys.read(statement, columns.front().table, columns.front().column, dialect);
    LargestKey largest;
    largest.readBy = KeyRead::Index;
    for (const KeyColumn& column : columns) {
        const LargestKey key = keys.read(statement, column.table, column.column, dialect);
        if (key.readBy == KeyRead::FullScan) largest.readBy = KeyRead::FullScan;
        if (key.value && (!largest.value || *key.value > *largest.value)) largest.value = key.value;
    }
    return largest;
}

bool RunObserver::beforeEntry(std::size_t, const GeneratorEntry&) {
    return true;
}

void RunObserver::afterEntry(std::size_t, const GeneratorEntry&, const StepResult&) {}

bool RunObserver::entryFailed(std::size_t, const GeneratorEntry&, const db::Error&) {
    return false;
}

RunEnd runResync(CompanyDatabase& company, RunObserver& observer, const StepOptions& options) {
    if (!company.connected()) return RunEnd::NotConnected;
    LargestKeyReader keys(options.keyRead);
    for (std::size_t index = 0; index < GeneratorList.size(); ++index) {
        const GeneratorEntry& entry = GeneratorList[index];
        if (entry.generator.empty()) continue;
        if (!observer.beforeEntry(index, entry)) return RunEnd::Stopped;
        StepResult result;
        try {
            result =
                SyncGenerator(company.transaction(), entry.table, entry.generator, options, keys);
        } catch (const db::Error& failure) {
            if (!observer.entryFailed(index, entry, failure)) throw;
            continue;
        }
        observer.afterEntry(index, entry, result);
    }
    return RunEnd::Completed;
}

}  // namespace resync
