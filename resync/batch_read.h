#pragma once

// What a check reads of many generators at once: each generator's value and its tables'
// largest keys, in a few statements for the whole database instead of several per table, each
// value and each failure exactly what reading that generator alone gives.

#include "largest_key.h"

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

/// A table a generator serves and its key column, both named as they go into a statement.
struct KeyedTable {
    std::string table;
    std::string column;
};

/// A generator to read (named as it goes into a statement) and the tables it serves.
struct GeneratorToRead {
    std::string generator;
    std::vector<KeyedTable> tables;
};

/// What was read of one generator.
struct GeneratorReading {
    std::optional<std::int64_t> current;    ///< the generator's value; none when it failed
    std::optional<std::int64_t> largestId;  ///< the largest key over its tables
    KeyRead readBy = KeyRead::Index;        ///< FullScan when any table was read so
    std::optional<std::string> failure;     ///< the failure's text (db::Error::what())
};

/// How one generator is read alone, as the run reads it: each table's largest key by the
/// reader (the largest of them counts), then the generator ("select gen_id(G, 0) ..."). A
/// failure ends the reading and is kept as its text.
[[nodiscard]] GeneratorReading readGeneratorAlone(db::Statement& statement, LargestKeyReader& keys,
                                                  const GeneratorToRead& generator, int dialect);

/// Limits of one batch statement. Firebird 3.0.11 and 4.0.5 (measured alike) refuse a block
/// with more than 256 table references ("Too many Contexts of Relation/Procedure/Views.
/// Maximum allowed is 256"; a max() takes two of them), and one whose compiled form grows too
/// large ("request size limit exceeded": Firebird 3 took a block of 660 KB of reads and refused
/// one of 1.1 MB; a block of 12 000 raises, 1.2 MB of text, ran on both); a search through an
/// index takes about 1 KB of text. The same limits therefore serve both versions.
struct BatchLimits {
    int contexts = 240;                                 ///< table references per block
    std::size_t text = 200'000;                         ///< characters of a block's text
    int smallTable = LargestKeyReader::smallTableRows;  ///< as LargestKeyReader's
};

/// Reads every generator of the list given, the way readGeneratorAlone does, in a bounded
/// number of statements: one catalogue select (the key columns' types, their indexes, which
/// generators exist), then as few EXECUTE BLOCKs as the limits allow, each returning a row per
/// generator; a table read whole when small, searched through its index where today's reader
/// would search it, else by max(). A generator the blocks cannot take (a missing table,
/// column or generator, a key that is not a whole number, dialect 1) or whose block fails is
/// read alone afterwards, so that its value or its failure text is exactly the single read's.
/// The result has one reading per generator, in the order given.
[[nodiscard]] std::vector<GeneratorReading> readGenerators(db::Transaction& transaction,
                                                           std::span<const GeneratorToRead> list,
                                                           KeyRead keyRead,
                                                           const BatchLimits& limits = {});

}  // namespace resync
