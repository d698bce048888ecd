/*
 * Finds generators that GeneratorList does not name, pairs them with tables, and raises them to
 * their data. readCatalogue turns system-table rows into a plain Catalogue; pairGenerators works
 * on that value alone, without touching the database. Pairing takes triggers first, then identity
 * columns, then names, because a name match counts only where the stronger evidence left both
 * generator and table free. The resulting DiscoveredGenerator then goes either through
 * discoveredToRead, to be read together with others, or through syncDiscovered, which reads it and
 * ends in setDiscovered. Both routes refuse a table without a key column before any name is put
 * into a statement.
 */
#include "discovery.h"

#include "attachments.h"
#include "generator_list.h"

#include "db/column_value.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/statement.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace resync {

namespace {

using Rows = std::vector<std::vector<db::ColumnValue>>;

// The statement lives only for this call and the rows are returned as values, so callers can loop
// over a result and run further selects in the same transaction.
Rows select(db::Transaction& transaction, std::string sql) {
    db::Statement statement(transaction);
    statement.setSql(std::move(sql));
    return statement.selectRows();
}

std::string text(const db::ColumnValue& value) {
    return db::columnAsText(value);
}

std::int64_t number(const db::ColumnValue& value) {
    return db::columnAsInteger(value);
}

// A trigger's type as the engine encodes it: one for before, and up to three actions of two
// bits each (1 insert, 2 update, 3 delete), counted from the type plus one.
bool beforeInsert(std::int64_t type) {
    // The lowest bit of type plus one is the phase, and an odd sum means after. Type 17 gives 18,
    // which is even, so it goes on to the slots; type 2 gives 3 and is rejected here.
    if (type <= 0 || type >= 8192 || (type + 1) % 2 != 0) return false;  // 8192 and up: database
    for (int slot = 1; slot <= 3; ++slot) {
        // The slots start at bits 1, 3 and 5, just above the phase bit. For type 17, 18 >> 1 is 9
        // and 9 & 3 is 1, an insert. For type 27 (28) the slots hold 2, 3 and 0, so it has no
        // insert and the result is false.
        if ((((type + 1) >> (slot * 2 - 1)) & 3) == 1) return true;
    }
    return false;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

// The list: its generators, and the generator of each table that has one.
struct ListNames {
    // Both sets of names are needed: a table can be outside the list while the generator its
    // trigger uses is inside it, and pairGenerators treats the two cases differently.
    std::set<std::string, std::less<>> generators;
    std::map<std::string, std::string, std::less<>> generatorOfTable;
    ListNames() {
        for (const GeneratorEntry& entry : GeneratorList) {
            // A listed table without a generator stays out of both containers, so discovery may
            // still pair it like an unlisted one.
            if (entry.generator.empty()) continue;
            generators.emplace(entry.generator);
            // emplace keeps the first entry, so a table that occurs twice in the list keeps the
            // generator named first.
            generatorOfTable.emplace(entry.table, entry.generator);
        }
    }
};

const ListNames& listNames() {
    // Built on the first call and kept until the program ends, so references to it may be held
    // freely.
    static const ListNames names;
    return names;
}

// The match is exact, including case, as names are stored. The pointer leads into the catalogue
// and holds only while that table's columns are unchanged; null means that the table or the column
// is unknown.
const Catalogue::Column* findColumn(const Catalogue& catalogue, std::string_view table,
                                    std::string_view column) {
    const auto found = catalogue.tables.find(table);
    if (found == catalogue.tables.end()) return nullptr;
    for (const Catalogue::Column& candidate : found->second)
        if (candidate.name == column) return &candidate;
    return nullptr;
}

// The column the trigger or identity names, else the single-column integer primary key, else
// a column ID; else none, with the reason.
void chooseKey(const Catalogue& catalogue, PairedTable& paired, const std::string& named) {
    // A named column that the table does not have is passed over rather than reported, and the
    // search goes on with the primary key.
    if (!named.empty() && findColumn(catalogue, paired.table, named) != nullptr) {
        paired.keyColumn = named;
        return;
    }
    const auto key = catalogue.primaryKeys.find(paired.table);
    // With a key of several columns, the largest value of one of them need not come from the
    // generator, so only a single-column key is used.
    if (key != catalogue.primaryKeys.end() && key->second.size() == 1) {
        const Catalogue::Column* column = findColumn(catalogue, paired.table, key->second[0]);
        if (column != nullptr && column->integer) {
            paired.keyColumn = column->name;
            return;
        }
    }
    if (findColumn(catalogue, paired.table, "ID") != nullptr) {
        paired.keyColumn = "ID";
        return;
    }
    // Reached only when keyColumn stays empty, so an empty keyColumn comes with a reason that
    // checkKeyColumns can put in its error. A single-column key that is not an integer gets the
    // second message.
    paired.problem =
        key != catalogue.primaryKeys.end() && key->second.size() > 1
            ? "No key column: the primary key has several columns (" + joined(key->second) + ")."
            : "No key column: no single-column integer primary key and no column ID.";
}

// Collects the pairs, one entry for each generator and table, however many sources report it. It
// holds the catalogue by reference, so the catalogue must outlive it. The order of the add calls
// matters: the first key column found for a pair stays, and later sources fill in only a missing
// one.
class Pairing {
public:
    explicit Pairing(const Catalogue& catalogue) : m_catalogue(catalogue) {}

    // The returned reference points into a vector, so it must be used before the next add for the
    // same generator, which may move the entries.
    PairedTable& add(const std::string& generator, const std::string& table, PairSource source,
                     const std::string& namedColumn) {
        // The lookup creates the generator's entry if there is none, and from then on paired() is
        // true for it.
        std::vector<PairedTable>& tables = m_pairs[generator];
        auto found = std::find_if(tables.begin(), tables.end(),
                                  [&](const PairedTable& paired) { return paired.table == table; });
        if (found == tables.end()) {
            PairedTable paired;
            paired.table = table;
            chooseKey(m_catalogue, paired, namedColumn);
            tables.push_back(std::move(paired));
            found = tables.end() - 1;
        } else if (found->keyColumn.empty() && !namedColumn.empty()) {
            // A later source that names a column gets a second try where none was found. For
            // example, a trigger using two columns names none; if the table also has no usable
            // primary key and no ID, the identity column can still settle it. The old problem must
            // be cleared first, because chooseKey writes it only on failure.
            found->problem.clear();
            chooseKey(m_catalogue, *found, namedColumn);
        }
        // Two triggers of one table that draw from the same generator are recorded as one Trigger
        // source.
        if (std::find(found->sources.begin(), found->sources.end(), source) == found->sources.end())
            found->sources.push_back(source);
        m_coveredTables.insert(table);
        return *found;
    }

    [[nodiscard]] bool paired(const std::string& generator) const {
        return m_pairs.contains(generator);
    }
    [[nodiscard]] bool covered(const std::string& table) const {
        return m_coveredTables.contains(table);
    }

    // Tables are sorted by name here, while the map already holds the generators in order, so the
    // result does not depend on the order in which pairs were added. Sorting moves entries, so
    // references from add must no longer be in use.
    std::vector<DiscoveredGenerator> take() {
        std::vector<DiscoveredGenerator> generators;
        for (auto& [generator, tables] : m_pairs) {
            std::sort(tables.begin(), tables.end(),
                      [](const PairedTable& a, const PairedTable& b) { return a.table < b.table; });
            generators.push_back({generator, tables});
        }
        return generators;
    }

private:
    const Catalogue& m_catalogue;
    std::map<std::string, std::vector<PairedTable>> m_pairs;  // in name order
    std::set<std::string> m_coveredTables;
};

// The tables (outside the list's pairs) whose name the generator's fits: a whole fit under the
// most used pattern that gives one; else an abbreviated fit, when exactly one table gives it.
std::vector<std::string> tablesByName(const Catalogue& catalogue, const std::string& generator) {
    const ListNames& list = listNames();
    for (const NamePattern& pattern : namePatterns()) {
        for (const auto& [table, columns] : catalogue.tables) {
            // Patterns form the outer loop, so a whole fit under an earlier pattern beats one
            // under a later pattern, whatever the tables are called. Within one pattern the first
            // table in name order wins.
            if (!list.generatorOfTable.contains(table) &&
                nameFit(generator, table, pattern) == NameFit::Whole)
                return {table};
        }
    }
    std::vector<std::string> fits;
    for (const NamePattern& pattern : namePatterns()) {
        for (const auto& [table, columns] : catalogue.tables) {
            // One table may fit under several patterns. It is kept once, since a repeat would make
            // the count below look like two candidates and discard a clear match.
            if (!list.generatorOfTable.contains(table) &&
                nameFit(generator, table, pattern) == NameFit::Abbreviated &&
                std::find(fits.begin(), fits.end(), table) == fits.end())
                fits.push_back(table);
        }
    }
    // Two or more abbreviated fits are ambiguous, so the generator is left unpaired rather than
    // tied to a guessed table.
    if (fits.size() == 1) return fits;
    return {};
}

// "by default, starts at 100": the key that an empty table's first row gets. Firebird 4 made
// START WITH the first value; before, the first value was one increment above it.
std::string identityNote(const Catalogue::Identity& identity, bool startIsFirstKey) {
    // With START WITH 100 and an increment of 10, the first key is 100 from Firebird 4 on and 110
    // before it.
    const std::int64_t first =
        startIsFirstKey ? identity.start : identity.start + identity.increment;
    return std::string(identity.always ? "always" : "by default") + ", starts at " +
           std::to_string(first);
}

}  // namespace

std::string_view sourceName(PairSource source) {
    // Name leaves the switch and shares the final return, so the function has a result on every
    // path. The views refer to string literals and stay valid.
    switch (source) {
        case PairSource::Trigger:
            return "trigger";
        case PairSource::Identity:
            return "identity";
        case PairSource::Name:
            break;
    }
    return "name";
}

Catalogue readCatalogue(db::Transaction& transaction) {
    Catalogue catalogue;
    // A null system flag counts as 0, so such a generator is taken as a user's own.
    for (const auto& row : select(transaction,
                                  "select rdb$generator_name from rdb$generators"
                                  " where coalesce(rdb$system_flag, 0) = 0"))
        catalogue.generators.insert(text(row[0]));

    // The type belongs to the field's domain in rdb$fields, hence the second join. Views are left
    // out by their view_blr, as they store no keys of their own.
    for (const auto& row : select(
             transaction,
             "select rf.rdb$relation_name, rf.rdb$field_name, f.rdb$field_type, f.rdb$field_scale"
             " from rdb$relation_fields rf"
             " join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name"
             " join rdb$fields f on f.rdb$field_name = rf.rdb$field_source"
             " where coalesce(r.rdb$system_flag, 0) = 0 and r.rdb$view_blr is null"
             " order by rf.rdb$relation_name, rf.rdb$field_position")) {
        const std::int64_t type = number(row[2]);
        // The scale matters because decimals share the integer storage types: a NUMERIC(9,2) is
        // stored as type 8 with scale -2 and must not pass as an integer key.
        const bool integer = (type == 7 || type == 8 || type == 16) && number(row[3]) == 0;
        catalogue.tables[text(row[0])].push_back({text(row[1]), integer});
    }

    // Segments come in index order, so a key of several columns is listed in its declared order in
    // chooseKey's message.
    for (const auto& row :
         select(transaction,
                "select rc.rdb$relation_name, s.rdb$field_name"
                " from rdb$relation_constraints rc"
                " join rdb$index_segments s on s.rdb$index_name = rc.rdb$index_name"
                " where rc.rdb$constraint_type = 'PRIMARY KEY'"
                " order by rc.rdb$relation_name, s.rdb$field_position"))
        catalogue.primaryKeys[text(row[0])].push_back(text(row[1]));

    // Each active before-insert trigger of a table, with the generators it draws from (type
    // 14) and the columns of its own table it uses (type 0), from its dependencies.
    std::map<std::string, Catalogue::TriggerUse> uses;
    // The rows are sorted by trigger name only, so a trigger's generators and columns can arrive
    // in any mixture. Both are gathered in full before they are combined below.
    std::map<std::string, std::vector<std::string>> generatorsOf;
    for (const auto& row : select(
             transaction,
             "select t.rdb$trigger_name, t.rdb$relation_name, t.rdb$trigger_type,"
             " d.rdb$depended_on_type, d.rdb$depended_on_name, d.rdb$field_name"
             " from rdb$triggers t"
             " join rdb$dependencies d on d.rdb$dependent_name = t.rdb$trigger_name"
             " and d.rdb$dependent_type = 2"
             " where coalesce(t.rdb$system_flag, 0) = 0 and t.rdb$relation_name is not null"
             " and coalesce(t.rdb$trigger_inactive, 0) = 0"
             " and (d.rdb$depended_on_type = 14 or (d.rdb$depended_on_type = 0"
             " and d.rdb$depended_on_name = t.rdb$relation_name and d.rdb$field_name is not null))"
             " order by t.rdb$trigger_name")) {
        // The type is tested here because its action slots are awkward to take apart in SQL;
        // triggers without a before-insert action drop out.
        if (!beforeInsert(number(row[2]))) continue;
        const std::string trigger = text(row[0]);
        Catalogue::TriggerUse& use = uses[trigger];
        use.trigger = trigger;
        use.table = text(row[1]);
        if (number(row[3]) == 14) {
            generatorsOf[trigger].push_back(text(row[4]));
        } else if (const std::string column = text(row[5]);
                   std::find(use.columns.begin(), use.columns.end(), column) == use.columns.end()) {
            use.columns.push_back(column);
        }
    }
    for (const auto& [trigger, generators] : generatorsOf) {
        for (const std::string& generator : generators) {
            // Each generator gets its own copy of the use, with the same columns: a trigger
            // drawing from two generators gives two entries. A trigger with no generator gives
            // none. The at() cannot fail, since generatorsOf is filled only after the trigger's
            // entry in uses exists.
            Catalogue::TriggerUse use = uses.at(trigger);
            use.generator = generator;
            catalogue.triggers.push_back(std::move(use));
        }
    }

    // Identity columns (Firebird 3 and later); older system tables lack the column.
    const Rows known = select(transaction,
                              "select count(*) from rdb$relation_fields"
                              " where rdb$relation_name = 'RDB$RELATION_FIELDS'"
                              " and rdb$field_name = 'RDB$GENERATOR_NAME'");
    // This probe must come first: a statement naming a column that the system tables lack fails
    // when it is prepared, so the identity query runs only on a positive count.
    catalogue.identitiesKnown = !known.empty() && number(known[0][0]) > 0;
    if (catalogue.identitiesKnown) {
        // The left join keeps an identity column whose generator has no row, and a missing
        // increment then counts as 1. A null identity type is taken as BY DEFAULT, as only a
        // stored 0 sets always.
        for (const auto& row :
             select(transaction,
                    "select rf.rdb$relation_name, rf.rdb$field_name, rf.rdb$generator_name,"
                    " rf.rdb$identity_type, g.rdb$initial_value, g.rdb$generator_increment"
                    " from rdb$relation_fields rf"
                    " join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name"
                    " left join rdb$generators g on g.rdb$generator_name = rf.rdb$generator_name"
                    " where rf.rdb$generator_name is not null"
                    " and coalesce(r.rdb$system_flag, 0) = 0"
                    " order by rf.rdb$relation_name"))
            catalogue.identities.push_back({text(row[0]), text(row[1]), text(row[2]),
                                            !row[3].isNull && number(row[3]) == 0, number(row[4]),
                                            row[5].isNull ? 1 : number(row[5])});
        // The engine's version, not the database's: the engine reads START WITH.
        const Rows version = select(transaction,
                                    "select rdb$get_context('SYSTEM', 'ENGINE_VERSION')"
                                    " from rdb$database");
        // atoi stops at the first character that is not a digit, so "4.0.1" gives 4 and "3.0.7"
        // gives 3. Without a row the older rule stays in force.
        catalogue.startIsFirstKey = !version.empty() && std::atoi(text(version[0][0]).c_str()) >= 4;
    }
    return catalogue;
}

Discovery pairGenerators(const Catalogue& catalogue) {
    const ListNames& list = listNames();
    Discovery discovery;
    Pairing pairing(catalogue);

    // Triggers go first, so that their tables are covered before names are tried. A table on the
    // list is never paired here; a trigger that disagrees with the list only produces a warning.
    for (const Catalogue::TriggerUse& use : catalogue.triggers) {
        const auto listed = list.generatorOfTable.find(use.table);
        if (listed != list.generatorOfTable.end()) {
            if (listed->second != use.generator)
                discovery.warnings.push_back(use.table + ": its trigger " + use.trigger +
                                             " draws from " + use.generator + ", the list gives " +
                                             listed->second + ".");
            continue;
        }
        // The table is unlisted but the generator belongs to the list. Pairing it would place one
        // generator under both sets of rules, so it is only reported.
        if (list.generators.contains(use.generator)) {
            discovery.warnings.push_back(use.table + ": its trigger " + use.trigger +
                                         " draws from " + use.generator +
                                         ", which the list compares with its own table only.");
            continue;
        }
        // A trigger that uses one column of its table is most likely filling the key, so that
        // column is named. With two or more it is unclear which one is the key, so none is named
        // and chooseKey falls back to the primary key or ID.
        pairing.add(use.generator, use.table, PairSource::Trigger,
                    use.columns.size() == 1 ? use.columns[0] : std::string());
    }
    for (const Catalogue::Identity& identity : catalogue.identities) {
        if (list.generatorOfTable.contains(identity.table)) {
            discovery.warnings.push_back(identity.table + ": its identity column " +
                                         identity.column + " draws from " + identity.generator +
                                         ", the list gives " +
                                         list.generatorOfTable.at(identity.table) + ".");
            continue;
        }
        // The note is written through the returned reference at once, before another add could
        // move the entry.
        pairing.add(identity.generator, identity.table, PairSource::Identity, identity.column)
            .identity = identityNote(identity, catalogue.startIsFirstKey);
    }
    // Names last: keys drawn in the application's own SQL leave no trace but the name.
    for (const std::string& generator : catalogue.generators) {
        // A generator that a trigger or identity column has already claimed is not matched by name
        // as well, so a chance likeness cannot add a second table to it.
        if (list.generators.contains(generator) || pairing.paired(generator)) continue;
        for (const std::string& table : tablesByName(catalogue, generator)) {
            // add also marks the table as covered, so when two generators fit the same table by
            // name, the first in name order gets it and the second stays unpaired.
            if (!pairing.covered(table)) pairing.add(generator, table, PairSource::Name, {});
        }
    }
    discovery.generators = pairing.take();
    return discovery;
}

Discovery discoverGenerators(db::Transaction& transaction) {
    // The temporary catalogue lasts until pairGenerators returns. That is long enough, because the
    // Discovery holds its own strings.
    return pairGenerators(readCatalogue(transaction));
}

std::string statementName(std::string_view name, int dialect) {
    // Quoting keeps case, blanks and special characters: A"B becomes "A""B".
    if (dialect >= 3) {
        std::string quoted = "\"";
        for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        return quoted + "\"";
    }
    // Without quotes the engine folds a name to upper case, so a stored name such as Order would
    // refer to a different object and is refused. ORDER_ID2 passes; 2ND fails on its first
    // character, and so does an empty name.
    const bool plain =
        !name.empty() && name.front() >= 'A' && name.front() <= 'Z' &&
        std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
        });
    if (!plain)
        throw db::ClientError("The name " + std::string(name) +
                              " cannot be written in a dialect 1 statement.");
    return std::string(name);
}

StepResult syncDiscovered(db::Transaction& transaction, const DiscoveredGenerator& discovered,
                          const StepOptions& options) {
    // This reader serves one call only. A run over many generators should use the overload below
    // with one shared reader, so that what it has read is used again.
    LargestKeyReader keys(options.keyRead);
    return syncDiscovered(transaction, discovered, options, keys);
}

namespace {

// A table without a key column fails with its problem.
void checkKeyColumns(const DiscoveredGenerator& discovered) {
    // Stops at the first table without a key column. Leaving that table out instead would give a
    // largest key that ignores its rows, and the generator could be set too low.
    for (const PairedTable& paired : discovered.tables) {
        if (paired.keyColumn.empty()) throw db::ClientError(paired.table + ": " + paired.problem);
    }
}

// The key columns of a discovered generator's tables, as they go into a statement.
std::vector<KeyColumn> keyColumnsOf(const DiscoveredGenerator& discovered, int dialect) {
    // The result follows the order of discovered.tables, one entry for each table.
    checkKeyColumns(discovered);
    std::vector<KeyColumn> columns;
    for (const PairedTable& paired : discovered.tables)
        columns.push_back(
            {statementName(paired.table, dialect), statementName(paired.keyColumn, dialect)});
    return columns;
}

}  // namespace

GeneratorToRead discoveredToRead(const DiscoveredGenerator& discovered, int dialect) {
    // Checked before any name is converted, so a missing key column is reported ahead of a name
    // that dialect 1 cannot carry. keyColumnsOf checks again for its other callers.
    checkKeyColumns(discovered);
    GeneratorToRead read{statementName(discovered.generator, dialect), {}};
    // The loop keeps the returned vector alive until it ends, so its strings can be moved out.
    for (KeyColumn& column : keyColumnsOf(discovered, dialect))
        read.tables.push_back({std::move(column.table), std::move(column.column)});
    return read;
}

StepResult syncDiscovered(db::Transaction& transaction, const DiscoveredGenerator& discovered,
                          const StepOptions& options, LargestKeyReader& keys) {
    const int dialect = transaction.defaultDatabase().sqlDialect();
    // The check and the name conversions come before the reads, so an unusable pair fails without
    // a query on its tables.
    checkKeyColumns(discovered);
    const std::string generator = statementName(discovered.generator, dialect);
    const std::vector<KeyColumn> columns = keyColumnsOf(discovered, dialect);
    StepResult result;
    db::Statement statement(transaction);
    // Keys are read before the generator. If another session draws and stores a key between the
    // two reads, the generator looks ahead of the data, not falsely behind it.
    const LargestKey key = readLargestOf(statement, columns, keys, dialect);
    result.largestId = key.value;
    result.readBy = key.readBy;
    // The guard is optional. It is told once the tables have been read and before the generator
    // is, so this call must stay between the two reads.
    if (options.guard != nullptr) options.guard->tableRead(generator);
    result.current = readGeneratorValue(statement, generator);
    // result must already hold the current value and the largest key, since setDiscovered does not
    // make the first read itself.
    setDiscovered(transaction, statement, discovered, options, result, keys);
    return result;
}

void setDiscovered(db::Transaction& transaction, db::Statement& statement,
                   const DiscoveredGenerator& discovered, const StepOptions& options,
                   StepResult& result, LargestKeyReader& keys) {
    const int dialect = transaction.defaultDatabase().sqlDialect();
    const std::vector<KeyColumn> columns = keyColumnsOf(discovered, dialect);
    // A pair found in the metadata is a guess the list's own pairs are not: raise only.
    StepOptions raiseOnly = options;
    // Only Always is changed. Never passes through as it is, so a check remains a check, and the
    // caller's options are untouched because this is a copy.
    if (raiseOnly.set == SetPolicy::Always) raiseOnly.set = SetPolicy::OnlyBehind;
    raiseOnly.neverLower = true;
    // The lambda lets setAndCommit read the largest key again through the statement it supplies,
    // over the same tables. It holds columns and keys by reference, so it must not be kept after
    // this call returns.
    setAndCommit(transaction, statement, statementName(discovered.generator, dialect), raiseOnly,
                 result, [&columns, &keys, dialect](db::Statement& again) {
                     return readLargestOf(again, columns, keys, dialect).value;
                 });
}

}  // namespace resync
