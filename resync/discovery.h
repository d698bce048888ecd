#pragma once

// The generators that GeneratorList does not know: read from the database's own metadata
// (triggers, identity columns, the application's naming of generators), paired with their
// tables, and checked or raised with the same reading rules as the list.

#include "batch_read.h"
#include "resync_run.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace db {
class Transaction;
}  // namespace db

namespace resync {

/// How a generator was paired with a table.
enum class PairSource {
    Trigger,   ///< a before-insert trigger of the table draws from the generator
    Identity,  ///< the generator of the table's identity column
    Name,      ///< the generator's name fits the table's name as the list names them
};

[[nodiscard]] std::string_view sourceName(PairSource source);

/// What the system tables say, as far as the pairing needs it. Names as stored, without the
/// blanks that pad them.
struct Catalogue {
    struct Column {
        std::string name;
        bool integer = false;  ///< SMALLINT, INTEGER or BIGINT without a scale
    };
    /// A before-insert trigger of a table that draws from a generator, and the columns of its
    /// table that it uses.
    struct TriggerUse {
        std::string table;
        std::string trigger;
        std::string generator;
        std::vector<std::string> columns;
    };
    struct Identity {
        std::string table;
        std::string column;
        std::string generator;
        bool always = false;     ///< GENERATED ALWAYS (RDB$IDENTITY_TYPE 0), else BY DEFAULT
        std::int64_t start = 0;  ///< START WITH (the generator's RDB$INITIAL_VALUE)
        std::int64_t increment = 1;
    };

    std::set<std::string, std::less<>> generators;  ///< the user's generators
    std::map<std::string, std::vector<Column>, std::less<>> tables;
    std::map<std::string, std::vector<std::string>, std::less<>> primaryKeys;
    std::vector<TriggerUse> triggers;
    std::vector<Identity> identities;
    bool identitiesKnown = false;  ///< false on servers whose system tables have no identities
    /// Since Firebird 4, START WITH n makes n the first key; before, n + the increment.
    bool startIsFirstKey = false;
};

/// One table a discovered generator serves.
struct PairedTable {
    std::string table;
    std::vector<PairSource> sources;
    std::string keyColumn;  ///< the column whose largest value counts; empty when none fits
    std::string problem;    ///< why no key column was chosen
    /// For an identity column: how it is generated and the first key of an empty table, as
    /// this server reads its START WITH ("by default, starts at 100").
    std::string identity;
};

/// A generator outside the list and the tables it serves.
struct DiscoveredGenerator {
    std::string generator;
    std::vector<PairedTable> tables;
};

/// What the discovery found: generators in name order, and the warnings about the list
/// (a list entry that its table's trigger contradicts, a table drawing from a list generator).
struct Discovery {
    std::vector<DiscoveredGenerator> generators;
    std::vector<std::string> warnings;
};

/// Reads the catalogue in a few statements for the whole database (not one per table). The
/// identity columns are read only where RDB$RELATION_FIELDS has RDB$GENERATOR_NAME.
[[nodiscard]] Catalogue readCatalogue(db::Transaction& transaction);

/// Pairs the generators that GeneratorList does not name with the tables it does not give a
/// generator: by trigger, by identity column, and by name (only a generator paired by
/// neither, with a table that no trigger or identity column covers); chooses each table's key
/// column.
[[nodiscard]] Discovery pairGenerators(const Catalogue& catalogue);

/// readCatalogue, then pairGenerators.
[[nodiscard]] Discovery discoverGenerators(db::Transaction& transaction);

/// A name from the catalogue as it goes into a statement: in dialect 3 a quoted identifier
/// (double quotes, inner ones doubled); in dialect 1, which has no quoted identifiers, the
/// name itself when it is a plain upper-case name, else a ClientError.
[[nodiscard]] std::string statementName(std::string_view name, int dialect);

/// Reads a discovered generator and the largest key over all of its tables (a table without a
/// key column fails with its problem), then sets it as the options say (setAndCommit), except
/// that it is never lowered: Always counts as OnlyBehind. Every failure is raised.
StepResult syncDiscovered(db::Transaction& transaction, const DiscoveredGenerator& discovered,
                          const StepOptions& options);

/// The same with the run's reader of largest keys (one catalogue read for every generator);
/// readBy says FullScan when any of the tables was read by max().
StepResult syncDiscovered(db::Transaction& transaction, const DiscoveredGenerator& discovered,
                          const StepOptions& options, LargestKeyReader& keys);

/// A discovered generator as readGenerators reads it: its name and each table's key column as
/// they go into a statement. A table without a key column fails with its problem, a name the
/// dialect cannot carry as statementName says.
[[nodiscard]] GeneratorToRead discoveredToRead(const DiscoveredGenerator& discovered, int dialect);

/// The end of syncDiscovered, for a generator already read (result.current, largestId): sets it
/// as the options say (setAndCommit), never lowering it. Every failure is raised.
void setDiscovered(db::Transaction& transaction, db::Statement& statement,
                   const DiscoveredGenerator& discovered, const StepOptions& options,
                   StepResult& result, LargestKeyReader& keys);

}  // namespace resync
