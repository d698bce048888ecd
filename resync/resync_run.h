#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace db {
class Database;
class Statement;
class Transaction;
}  // namespace db

namespace resync {

/// What the run needs from the window: the message pump that runs after each table whose
/// generator was set, and the information box for the completion message.
struct RunHooks {
    std::function<void()> pumpMessages;
    std::function<void(const std::string& text)> showInformation;
};

/// The completion message, UTF-8.
inline constexpr std::string_view completionMessage = "İşlem tamamlandı!";

/// Reads a table's largest ID on the statement ("select max(id) from %s"), converted to an
/// integer, and closes the select again; none when the select yields no row.
[[nodiscard]] std::optional<std::int64_t> readLargestId(db::Statement& statement,
                                                        std::string_view table);

/// Sets a generator on the statement ("set generator %s TO %d"), without committing.
void setGenerator(db::Statement& statement, std::string_view generator, std::int64_t value);

/// Sets one table's generator to the table's largest ID and commits retaining; an empty
/// generator name does nothing at all. Every failure is raised.
void SyncGenerator(db::Transaction& transaction, std::string_view table, std::string_view generator,
                   const std::function<void()>& pumpMessages);

/// The whole run over GeneratorList (the "Düzenle" button): nothing while the database is
/// not connected, else every entry in order and then the completion message. A failure ends
/// the run at its entry, with every earlier table committed.
void runResync(db::Database& database, db::Transaction& transaction, const RunHooks& hooks);

}  // namespace resync
