#pragma once

// What a fix writes of many generators at once: the raises it decided, sent together in list
// order, each value and each failure exactly what the generator's own increment gives.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace db {
class Statement;
class Transaction;
}  // namespace db

namespace resync {

/// A raise a fix decided: the generator, named as it goes into a statement, to at least value.
struct RaiseTo {
    std::string generator;
    std::int64_t value = 0;
};

/// What the raises sent did: the value each returned, in order, up to the first that failed;
/// that one's failure text (db::Error::what()), after which nothing more was sent.
struct RaisesSent {
    std::vector<std::int64_t> values;
    std::optional<std::string> failure;
};

/// Sends the raises in order, each as incrementSql's statement does it, in as few EXECUTE
/// BLOCKs as textLimit characters allow (dialect 1, which has no BIGINT variables, each alone),
/// then commits retaining once, so that what was raised survives the server (an increment
/// stands at once for every attachment, but reaches the disk only with a commit). A block
/// stopped partway leaves the raises before the stop done, and those after it unsent: the
/// increments are outside the transaction. Then the rest are sent alone, so that a failure's
/// text, and a value, are exactly the generator's own increment's. When the commit fails,
/// none of them counts as sent: the first carries the commit's failure. Nothing is raised: a
/// failure is the result's.
[[nodiscard]] RaisesSent raiseTogether(db::Transaction& transaction, db::Statement& statement,
                                       std::span<const RaiseTo> raises, int dialect,
                                       std::size_t textLimit);

/// One block of raises, as raiseTogether sends it: a row (its position, the value) per raise.
[[nodiscard]] std::string raiseBlockSql(std::span<const RaiseTo> raises);

}  // namespace resync
