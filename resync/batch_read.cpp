#include "batch_read.h"

#include "resync_run.h"

#include "db/column_value.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/statement.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace resync {

namespace {

constexpr int smallintType = 7;
constexpr int integerType = 8;
constexpr int bigintType = 16;

// Past this many names the catalogue select reads every generator rather than a list of them
// (the engine takes at most 1500 values in an IN list).
constexpr std::size_t namesInAList = 1000;

// A key column as the catalogue describes it.
struct KeyColumn {
    int fieldType = 0;
    bool wholeNumber = false;  // SMALLINT, INTEGER or BIGINT (NUMERIC(n,0) too), not computed
    bool indexed = false;      // leads an active ascending index, as readIndexedKeys finds it
};

struct Catalogue {
    std::set<std::string, std::less<>> generators;
    std::map<std::pair<std::string, std::string>, KeyColumn, std::less<>> columns;
};

std::string sqlLiteral(std::string_view text) {
    std::string literal = "'";
    for (const char c : text) {
        literal += c;
        if (c == '\'') literal += '\'';
    }
    return literal + "'";
}

std::string inList(const std::set<std::string, std::less<>>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + sqlLiteral(name);
    return list;
}

// The generators that exist, and every user column of those names with its type and whether
// an index leads with it: one select for the whole database.
Catalogue readCatalogue(db::Statement& statement,
                        const std::set<std::string, std::less<>>& generators,
                        const std::set<std::string, std::less<>>& columns) {
    const std::string generatorFilter =
        generators.size() <= namesInAList
            ? " where g.rdb$generator_name in (" + inList(generators) + ")"
            : std::string();
    statement.setSql(
        "select 0, g.rdb$generator_name, g.rdb$generator_name, 0, 0, 0, 0 from rdb$generators g" +
        generatorFilter +
        " union all"
        " select 1, rf.rdb$relation_name, rf.rdb$field_name, f.rdb$field_type,"
        " coalesce(f.rdb$field_scale, 0), iif(f.rdb$computed_blr is null, 0, 1),"
        " iif(exists(select 1 from rdb$indices i"
        " join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name"
        " and s.rdb$field_position = 0"
        " where i.rdb$relation_name = rf.rdb$relation_name"
        " and s.rdb$field_name = rf.rdb$field_name"
        " and coalesce(i.rdb$index_inactive, 0) = 0 and coalesce(i.rdb$index_type, 0) = 0"
        " and i.rdb$expression_blr is null), 1, 0)"
        " from rdb$relation_fields rf"
        " join rdb$fields f on f.rdb$field_name = rf.rdb$field_source"
        " where rf.rdb$field_name in (" +
        inList(columns) + ")");
    Catalogue catalogue;
    for (const std::vector<db::ColumnValue>& row : statement.selectRows()) {
        if (row.size() != 7) throw db::ClientError("Invalid data conversion.");
        const std::string name = db::columnAsText(row[1]);
        if (db::columnAsInteger(row[0]) == 0) {
            catalogue.generators.insert(name);
            continue;
        }
        KeyColumn column;
        column.fieldType = static_cast<int>(db::columnAsInteger(row[3]));
        const bool integral = column.fieldType == smallintType || column.fieldType == integerType ||
                              column.fieldType == bigintType;
        column.wholeNumber =
            integral && db::columnAsInteger(row[4]) == 0 && db::columnAsInteger(row[5]) == 0;
        column.indexed = column.wholeNumber && db::columnAsInteger(row[6]) == 1;
        catalogue.columns.emplace(std::make_pair(name, db::columnAsText(row[2])), column);
    }
    return catalogue;
}

// How a generator's tables go into a block: each with its key column's description.
struct BlockEntry {
    std::size_t index = 0;  // in the list given
    std::vector<std::pair<const KeyedTable*, KeyColumn>> tables;
};

// The table references ("contexts") a block's reads of one generator's tables take, as
// measured on Firebird 3.0.11 and 4.0.5 alike (both refuse a block past 256: "Too many
// Contexts of Relation/Procedure/Views. Maximum allowed is 256"): a plain select takes one, an
// aggregate over a table two (the table and the aggregate). So max() takes 2, the first rows'
// count and max() over a derived table 2, the index search 1: with KeyRead::Index a table
// searched through its index takes 3, one left to max() after its first rows 4.
int contextsOf(const BlockEntry& entry, KeyRead keyRead) {
    int contexts = 0;
    for (const auto& table : entry.tables)
        contexts += keyRead == KeyRead::FullScan ? 2 : table.second.indexed ? 3 : 4;
    return contexts;
}

// One table's largest key into x, and s = 0 when it was not read through the index: as
// LargestKeyReader::read does it, a small table read whole, a larger one searched when its
// key leads an index, else max(). A NULL key reads as 0, as it does for the run.
std::string tableRead(const KeyedTable& table, const KeyColumn& column, KeyRead keyRead,
                      int smallTable) {
    const std::string max =
        "    select max(" + table.column + ") from " + table.table + " into :x;\n";
    std::string sql;
    if (keyRead == KeyRead::FullScan) {
        sql = max + "    s = 0;\n";
    } else {
        sql = "    " + firstRowsSql(table.table, table.column, smallTable + 1) +
              " into :c, :x;\n"
              "    if (c > " +
              std::to_string(smallTable) +
              ") then\n"
              "    begin\n";
        if (column.indexed) {
            sql += "    lo = null; step = 1; up = 1;\n" +
                   indexSearchLoop(table.table, table.column, column.fieldType) + "    x = lo;\n";
        } else {
            sql += max + "    s = 0;\n";
        }
        sql += "    end\n    else s = 0;\n";
    }
    return sql +
           "    x = coalesce(x, 0);\n"
           "    if (top is null or x > top) then top = x;\n";
}

std::string blockSql(std::span<const GeneratorToRead> list, std::span<const BlockEntry> entries,
                     KeyRead keyRead, int smallTable) {
    std::string sql =
        "execute block returns (n integer, g bigint, top bigint, s smallint) as\n"
        "declare c integer;\n"
        "declare x bigint;\n"
        "declare lo bigint;\n"
        "declare y bigint;\n"
        "declare t bigint;\n"
        "declare step bigint;\n"
        "declare up smallint;\n"
        "begin\n";
    for (const BlockEntry& entry : entries) {
        sql += "  n = " + std::to_string(entry.index) + "; top = null; s = 1;\n";
        for (const auto& [table, column] : entry.tables)
            sql += tableRead(*table, column, keyRead, smallTable);
        // The generator after its tables, as the run reads it.
        sql += "  g = gen_id(" + list[entry.index].generator + ", 0);\n  suspend;\n";
    }
    return sql + "end";
}

class BatchReader {
public:
    BatchReader(db::Transaction& transaction, std::span<const GeneratorToRead> list,
                KeyRead keyRead, const BatchLimits& limits, std::vector<GeneratorReading>& out)
        : m_statement(transaction),
          m_list(list),
          m_keyRead(keyRead),
          m_limits(limits),
          m_out(out) {}

    // The block of these entries; when it fails, each half again, down to a generator read
    // alone, whose failure is then exactly the single read's.
    void read(std::span<const BlockEntry> entries) {
        if (entries.empty()) return;
        try {
            m_statement.setSql(blockSql(m_list, entries, m_keyRead, m_limits.smallTable));
            const std::vector<std::vector<db::ColumnValue>> rows = m_statement.selectRows();
            if (rows.size() != entries.size()) throw db::ClientError("Invalid data conversion.");
            for (const std::vector<db::ColumnValue>& row : rows) {
                if (row.size() != 4) throw db::ClientError("Invalid data conversion.");
                GeneratorReading& reading =
                    m_out.at(static_cast<std::size_t>(db::columnAsInteger(row[0])));
                reading.current = db::columnAsInteger(row[1]);
                reading.largestId = db::columnAsInteger(row[2]);
                reading.readBy =
                    db::columnAsInteger(row[3]) == 1 ? KeyRead::Index : KeyRead::FullScan;
            }
            return;
        } catch (const db::Error&) {
            if (entries.size() == 1) {
                m_alone.push_back(entries.front().index);
                return;
            }
        }
        const std::size_t half = entries.size() / 2;
        read(entries.first(half));
        read(entries.subspan(half));
    }

    db::Statement& statement() { return m_statement; }
    std::vector<std::size_t>& alone() { return m_alone; }

private:
    db::Statement m_statement;
    std::span<const GeneratorToRead> m_list;
    KeyRead m_keyRead;
    const BatchLimits& m_limits;
    std::vector<GeneratorReading>& m_out;
    std::vector<std::size_t> m_alone;
};

}  // namespace

GeneratorReading readGeneratorAlone(db::Statement& statement, LargestKeyReader& keys,
                                    const GeneratorToRead& generator, int dialect) {
    GeneratorReading reading;
    try {
        for (const KeyedTable& table : generator.tables) {
            const LargestKey key = keys.read(statement, table.table, table.column, dialect);
            if (key.readBy == KeyRead::FullScan) reading.readBy = KeyRead::FullScan;
            if (key.value && (!reading.largestId || *key.value > *reading.largestId))
                reading.largestId = key.value;
        }
        reading.current = readGeneratorValue(statement, generator.generator);
    } catch (const db::Error& failure) {
        reading = {};
        reading.failure = failure.what();
    }
    return reading;
}

std::vector<GeneratorReading> readGenerators(db::Transaction& transaction,
                                             std::span<const GeneratorToRead> list, KeyRead keyRead,
                                             const BatchLimits& limits) {
    std::vector<GeneratorReading> out(list.size());
    const int dialect = transaction.defaultDatabase().sqlDialect();
    BatchReader reader(transaction, list, keyRead, limits, out);
    std::vector<std::size_t>& alone = reader.alone();

    // What the catalogue must say of each name; a name no statement form fits is read alone.
    std::set<std::string, std::less<>> generators;
    std::set<std::string, std::less<>> columns;
    for (const GeneratorToRead& generator : list) {
        if (const auto stored = storedName(generator.generator)) generators.insert(*stored);
        for (const KeyedTable& table : generator.tables)
            if (const auto stored = storedName(table.column)) columns.insert(*stored);
    }
    // Dialect 1 has no BIGINT for a block's values: the run's own reads there.
    std::optional<Catalogue> catalogue;
    if (dialect >= 3 && !generators.empty() && !columns.empty()) {
        try {
            catalogue = readCatalogue(reader.statement(), generators, columns);
        } catch (const db::Error&) {
            // Whatever keeps the catalogue from being read leaves every generator to its own
            // reads, which report their own failures.
        }
    }

    std::vector<BlockEntry> entries;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const GeneratorToRead& generator = list[i];
        BlockEntry entry{i, {}};
        const auto storedGenerator = storedName(generator.generator);
        bool fits = catalogue && storedGenerator && !generator.tables.empty() &&
                    catalogue->generators.contains(*storedGenerator);
        for (const KeyedTable& table : generator.tables) {
            if (!fits) break;
            const auto storedTable = storedName(table.table);
            const auto storedColumn = storedName(table.column);
            const auto found =
                storedTable && storedColumn
                    ? catalogue->columns.find(std::make_pair(*storedTable, *storedColumn))
                    : catalogue->columns.end();
            fits = found != catalogue->columns.end() && found->second.wholeNumber;
            if (fits) entry.tables.emplace_back(&table, found->second);
        }
        if (fits)
            entries.push_back(std::move(entry));
        else
            alone.push_back(i);
    }

    // As many generators to a block as its limits allow.
    std::size_t first = 0;
    int contexts = 0;
    std::size_t text = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int entryContexts = contextsOf(entries[i], keyRead);
        const std::size_t entryText =
            blockSql(list, std::span(entries).subspan(i, 1), keyRead, limits.smallTable).size();
        if (i > first &&
            (contexts + entryContexts > limits.contexts || text + entryText > limits.text)) {
            reader.read(std::span(entries).subspan(first, i - first));
            first = i;
            contexts = 0;
            text = 0;
        }
        contexts += entryContexts;
        text += entryText;
    }
    reader.read(std::span(entries).subspan(first));

    // The rest one by one, in the order given, with one reader of largest keys for them all.
    std::sort(alone.begin(), alone.end());
    LargestKeyReader keys(keyRead, limits.smallTable);
    for (const std::size_t i : alone)
        out[i] = readGeneratorAlone(reader.statement(), keys, list[i], dialect);
    return out;
}

}  // namespace resync
