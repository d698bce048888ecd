#include "resync_run.h"

#include "db/column_value.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/statement.h"

#include <string>

namespace resync {

namespace {

// CHAR and VARCHAR: their max() compares the keys as text.
bool isText(const db::ColumnValue& value) {
    return value.sqlType == 448 || value.sqlType == 452;
}

// One-row select of one integer, closed again after reading; none when no row came back.
std::optional<std::int64_t> selectInteger(db::Statement& statement, std::string sql,
                                          bool* text = nullptr) {
    statement.setSql(std::move(sql));
    statement.execQuery();
    if (statement.rowCount() <= 0) {
        statement.close();
        return std::nullopt;
    }
    const db::ColumnValue& value = statement.firstColumn();
    // The full 64-bit value: a generator set to only the low 32 bits of a larger key would
    // fall below the stored rows.
    const std::int64_t number = db::columnAsInteger(value);
    if (text != nullptr) *text = isText(value) && !value.isNull;
    statement.close();
    return number;
}

}  // namespace

// Text keys are first read as the column's own maximum, so a key that is no number fails with
// the conversion's error; since text compares '9' above '10', the numeric maximum is then
// asked for by a second select, only for such a table. Dialect 1 knows no BIGINT ("Client SQL
// dialect 1 does not support reference to BIGINT datatype"): there the keys are cast to
// INTEGER, the widest value its generator statements carry anyway.
std::optional<std::int64_t> readLargestKey(db::Statement& statement, std::string_view table,
                                           std::string_view column, int dialect) {
    bool text = false;
    std::optional<std::int64_t> largest = selectInteger(
        statement, "select max(" + std::string(column) + ") from " + std::string(table), &text);
    if (largest && text) {
        const std::string type = dialect < 3 ? "integer" : "bigint";
        largest = selectInteger(statement, "select max(cast(" + std::string(column) + " as " +
                                               type + ")) from " + std::string(table));
    }
    return largest;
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
                  std::string_view generator, const StepOptions& options, StepResult& result) {
    result.newValue = valueToSet(options.set, result.current, result.largestId);
    if (!result.newValue || options.dryRun) return;
    statement.setSql("set generator " + std::string(generator) + " TO " +
                     std::to_string(*result.newValue));
    statement.executeImmediate();
    transaction.commitRetaining();
    result.valueSet = result.newValue;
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
    const LargestKey key =
        keys.read(statement, table, "id", transaction.defaultDatabase().sqlDialect());
    result.largestId = key.value;
    result.readBy = key.readBy;
    if (options.readCurrent || options.set == SetPolicy::OnlyBehind)
        result.current = readGeneratorValue(statement, generator);
    setAndCommit(transaction, statement, generator, options, result);
    return result;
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
