#include "largest_key.h"

#include "db/column_value.h"
#include "db/errors.h"
#include "db/statement.h"
#include "resync_run.h"

#include <algorithm>
#include <cctype>

namespace resync {

namespace {

// Every index whose first segment is a plain SMALLINT, INTEGER or BIGINT column of a table (not
// a computed column), active and ascending; only tables have indexes, views none. NUMERIC(n,0)
// is stored the same way and counts too; a scaled column does not.
constexpr const char* indexedKeysSql =
    "select i.rdb$relation_name, s.rdb$field_name, f.rdb$field_type"
    " from rdb$indices i"
    " join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name"
    " and s.rdb$field_position = 0"
    " join rdb$relation_fields rf on rf.rdb$relation_name = i.rdb$relation_name"
    " and rf.rdb$field_name = s.rdb$field_name"
    " join rdb$fields f on f.rdb$field_name = rf.rdb$field_source"
    " where coalesce(i.rdb$index_inactive, 0) = 0 and coalesce(i.rdb$index_type, 0) = 0"
    " and i.rdb$expression_blr is null"
    " and f.rdb$computed_blr is null and f.rdb$field_scale = 0"
    " and f.rdb$field_type in (7, 8, 16)";

constexpr int smallintType = 7;
constexpr int integerType = 8;

struct TypeRange {
    const char* minimum;  // a BIGINT expression (a variable's default takes no expression)
    const char* maximum;
};

TypeRange rangeOf(int fieldType) {
    if (fieldType == smallintType) return {"-32768", "32767"};
    if (fieldType == integerType) return {"-2147483648", "2147483647"};
    // -9223372036854775808 is no literal of its own: its digits alone overflow.
    return {"-9223372036854775807 - 1", "9223372036854775807"};
}

}  // namespace

std::string_view keyReadName(KeyRead read) {
    return read == KeyRead::Index ? "index" : "full scan";
}

std::optional<std::string> storedName(std::string_view name) {
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        std::string stored;
        for (std::size_t i = 1; i + 1 < name.size(); ++i) {
            stored += name[i];
            if (name[i] == '"') ++i;  // a doubled quote stands for one
        }
        return stored;
    }
    const auto plain = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
    };
    if (name.empty() || std::isalpha(static_cast<unsigned char>(name.front())) == 0 ||
        !std::all_of(name.begin(), name.end(), plain))
        return std::nullopt;
    std::string stored(name);
    for (char& c : stored) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return stored;
}

// One probe, "the first key at or above t", sent again and again: it walks the ascending index
// from t, skipping NULLs and the versions this transaction cannot see, exactly the rows max()
// does not count. The first probe, at the type's minimum, finds the smallest key (or none: no
// key at all). Then the search keeps lo, a visible key, and step, a power of two. While
// doubling (up = 1), each probe at lo + step either finds a key (lo moves up to it, step
// doubles) or finds none: then no key lies at or above lo + step. From there on (up = 0) step
// halves before every probe, which keeps that bound: a probe at lo + step that finds y moves lo
// to y, and the old bound lo + 2 * step is at most y + step. When step reaches 0, no key lies
// at or above lo + 1: lo is the largest. A probe past the type's maximum finds nothing by
// definition and is never sent (t stays NULL), so no sum overflows: lo + step is formed only
// when it fits (lo < 0 and step <= 2^62, or step <= maximum - lo), and step stops doubling at
// 2^62. The probe's text appears once, so the block compiles one select rather than two.
std::string indexSearchLoop(std::string_view table, std::string_view column, int fieldType) {
    const TypeRange range = rangeOf(fieldType);
    const std::string maximum = range.maximum;
    const std::string key(column);
    return "  t = " + std::string(range.minimum) +
           ";\n"
           "  while (step > 0) do\n"
           "  begin\n"
           "    y = null;\n"
           "    if (t is not null) then\n"
           "      select first 1 " +
           key + " from " + std::string(table) + " where " + key + " >= :t order by " + key +
           " into :y;\n"
           "    if (y is not null) then\n"
           "    begin\n"
           "      if (up = 1 and lo is not null and step < 4611686018427387904) then\n"
           "        step = step * 2;\n"
           "      lo = y;\n"
           "    end\n"
           "    else if (lo is null) then\n"
           "      leave;\n"
           "    else\n"
           "      up = 0;\n"
           "    if (up = 0) then step = step / 2;\n"
           "    t = null;\n"
           "    if ((lo >= 0 and step <= " +
           maximum + " - lo) or (lo < 0 and lo + step <= " + maximum +
           ")) then\n"
           "      t = lo + step;\n"
           "  end\n";
}

std::string indexSearchSql(std::string_view table, std::string_view column, int fieldType) {
    return "execute block returns (k bigint) as\n"
           "declare lo bigint;\n"
           "declare y bigint;\n"
           "declare t bigint;\n"
           "declare step bigint = 1;\n"
           "declare up smallint = 1;\n"
           "begin\n" +
           indexSearchLoop(table, column, fieldType) +
           "  k = lo;\n"
           "  suspend;\n"
           "end";
}

std::string firstRowsSql(std::string_view table, std::string_view column, int count) {
    return "select count(*), max(k) from (select first " + std::to_string(count) + " " +
           std::string(column) + " k from " + std::string(table) + ") rows_read";
}

IndexedKeys readIndexedKeys(db::Statement& statement) {
    statement.setSql(indexedKeysSql);
    IndexedKeys keys;
    for (const std::vector<db::ColumnValue>& row : statement.selectRows()) {
        if (row.size() != 3) throw db::ClientError("Invalid data conversion.");
        keys.emplace(std::make_pair(db::columnAsText(row.at(0)), db::columnAsText(row.at(1))),
                     static_cast<int>(db::columnAsInteger(row.at(2))));
    }
    return keys;
}

std::optional<int> LargestKeyReader::indexedKeyType(db::Statement& statement,
                                                    std::string_view table,
                                                    std::string_view column) {
    const std::optional<std::string> storedTable = storedName(table);
    const std::optional<std::string> storedColumn = storedName(column);
    if (!storedTable || !storedColumn) return std::nullopt;
    if (!m_keys && !m_catalogueFailed) {
        // Whatever keeps the catalogue from being read leaves every table to max(), whose
        // statements report their own failures.
        try {
            m_keys = readIndexedKeys(statement);
        } catch (const db::Error&) {
            m_catalogueFailed = true;
        }
    }
    if (!m_keys) return std::nullopt;
    const auto found = m_keys->find(std::make_pair(*storedTable, *storedColumn));
    if (found == m_keys->end()) return std::nullopt;
    return found->second;
}

std::optional<LargestKey> LargestKeyReader::readWithoutMax(db::Statement& statement,
                                                           std::string_view table,
                                                           std::string_view column) {
    // The first rows in storage order, one more than a small table holds: if no more come,
    // every row was read and the largest key among them is max()'s. This costs what max()
    // costs on a small table, which is most tables of a company database.
    statement.setSql(firstRowsSql(table, column, m_smallTableRows + 1));
    const std::vector<std::vector<db::ColumnValue>> rows = statement.selectRows();
    if (rows.size() != 1 || rows.front().size() != 2)
        throw db::ClientError("Invalid data conversion.");
    const db::ColumnValue& largest = rows.front().at(1);
    // Text, scaled, floating point or wider keys: max() and its rules for them.
    if (!db::isWholeNumber(largest)) return std::nullopt;
    // No key at all reads as max()'s NULL does.
    if (db::columnAsInteger(rows.front().at(0)) <= m_smallTableRows)
        return LargestKey{db::columnAsInteger(largest), KeyRead::FullScan};

    // A larger table: searched through an ascending index of the key, where one leads with it.
    const std::optional<int> type = indexedKeyType(statement, table, column);
    if (!type) return std::nullopt;
    statement.setSql(indexSearchSql(table, column, *type));
    statement.execQuery();
    std::optional<std::int64_t> value;
    // One row always; NULL (no key at all) is what max() gives an empty table.
    if (statement.rowCount() > 0) value = db::columnAsInteger(statement.firstColumn());
    statement.close();
    return LargestKey{value, KeyRead::Index};
}

LargestKey LargestKeyReader::read(db::Statement& statement, std::string_view table,
                                  std::string_view column, int dialect) {
    // Dialect 1 has no BIGINT to search with: max() there.
    if (m_preferred == KeyRead::Index && dialect >= 3) {
        try {
            if (std::optional<LargestKey> key = readWithoutMax(statement, table, column))
                return *key;
        } catch (const db::Error&) {
            // No permission, a lost index, anything: max() reads it and speaks for itself.
        }
    }
    return {readLargestKey(statement, table, column, dialect), KeyRead::FullScan};
}

}  // namespace resync
