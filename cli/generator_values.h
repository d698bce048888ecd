#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace db {
class Transaction;
}  // namespace db

namespace cli {

/// The table's largest ID, read with the run's own statement ("select max(id) from T") and
/// converted the way the run converts it; none when the select yields no row, where the run
/// would leave the generator alone.
[[nodiscard]] std::optional<std::int64_t> readLargestId(db::Transaction& transaction,
                                                        std::string_view table);

/// The generator's current value, left unchanged: "select gen_id(G, 0) from rdb$database".
[[nodiscard]] std::int64_t readGenerator(db::Transaction& transaction, std::string_view generator);

/// Sets the generator with the run's own statement ("set generator G TO v") and commits
/// retaining, as the run does after each table.
void setGenerator(db::Transaction& transaction, std::string_view generator, std::int64_t value);

}  // namespace cli
