#include "generator_values.h"

#include "db/connection.h"
#include "db/statement.h"
#include "resync/resync_run.h"

#include <string>

namespace cli {

namespace {

// Runs a one-row select on its own short-lived statement, as the run does per table.
std::optional<std::int64_t> selectOneInteger(db::Transaction& transaction, const std::string& sql) {
    db::Statement statement(transaction.defaultDatabase(), transaction);
    statement.setSql(sql);
    statement.execQuery();
    if (statement.rowCount() <= 0) return std::nullopt;
    const std::int64_t value = db::columnAsInteger(statement.firstColumn());
    statement.close();
    return value;
}

}  // namespace

std::optional<std::int64_t> readLargestId(db::Transaction& transaction, std::string_view table) {
    db::Statement statement(transaction.defaultDatabase(), transaction);
    return resync::readLargestId(statement, table);
}

std::int64_t readGenerator(db::Transaction& transaction, std::string_view generator) {
    // rdb$database has exactly one row, so there is always a value.
    return selectOneInteger(transaction,
                            "select gen_id(" + std::string(generator) + ", 0) from rdb$database")
        .value_or(0);
}

void setGenerator(db::Transaction& transaction, std::string_view generator, std::int64_t value) {
    db::Statement statement(transaction.defaultDatabase(), transaction);
    resync::setGenerator(statement, generator, value);
    transaction.commitRetaining();
}

}  // namespace cli
