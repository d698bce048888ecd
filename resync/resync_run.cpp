#include "resync_run.h"

#include "db/connection.h"
#include "db/statement.h"
#include "generator_list.h"

#include <string>

namespace resync {

std::optional<std::int64_t> readLargestId(db::Statement& statement, std::string_view table) {
    statement.setSql("select max(id) from " + std::string(table));
    statement.execQuery();
    if (statement.rowCount() <= 0) {
        statement.close();
        return std::nullopt;
    }
    // The full 64-bit value: a generator set to only the low 32 bits of a larger key would
    // fall below the stored rows.
    const std::int64_t largestId = db::columnAsInteger(statement.firstColumn());
    statement.close();
    return largestId;
}

void setGenerator(db::Statement& statement, std::string_view generator, std::int64_t value) {
    statement.setSql("set generator " + std::string(generator) + " TO " + std::to_string(value));
    statement.execQuery();
}

void SyncGenerator(db::Transaction& transaction, std::string_view table, std::string_view generator,
                   const std::function<void()>& pumpMessages) {
    if (generator.empty()) return;

    // One short-lived statement object for the table's select and its generator.
    db::Statement statement(transaction.defaultDatabase(), transaction);
    const std::optional<std::int64_t> largestId = readLargestId(statement, table);
    if (!largestId) return;
    setGenerator(statement, generator, *largestId);
    transaction.commitRetaining();
    if (pumpMessages) pumpMessages();
}

void runResync(db::Database& database, db::Transaction& transaction, const RunHooks& hooks) {
    if (!database.connected()) return;
    for (const GeneratorEntry& entry : GeneratorList)
        SyncGenerator(transaction, entry.table, entry.generator, hooks.pumpMessages);
    if (hooks.showInformation) hooks.showInformation(std::string(completionMessage));
}

}  // namespace resync
