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
// a view, not a computed column), active and ascending. NUMERIC(n,0) is stored the same way and
// counts too; a scaled column does not.
constexpr const char* indexedKeysSql =
    "select i.rdb$relation_name, s.rdb$field_name, f.rdb$field_type"
    " from rdb$indices i"
    " join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name"
    " and s.rdb$field_position = 0"
    " join rdb$relations r on r.rdb$relation_name = i.rdb$relation_name"
    " join rdb$relation_fields rf on rf.rdb$relation_name = i.rdb$relation_name"
    " and rf.rdb$field_name = s.rdb$field_name"
    " join rdb$fields f on f.rdb$field_name = rf.rdb$field_source"
    " where coalesce(i.rdb$index_inactive, 0) = 0 and coalesce(i.rdb$index_type, 0) = 0"
    " and i.rdb$expression_blr is null and r.rdb$view_blr is null"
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

// The search keeps lo, a visible key, and step, a power of two. While doubling, each probe at
// lo + step either finds a key (lo moves up to it, step doubles) or finds none: then no key lies
// at or above lo + step. From there on every halving keeps that bound: a probe at lo + step/2
// that finds y moves lo to y >= lo + step/2, so the old bound lo + step is at most y + step/2.
// At step 1 no key lies at or above lo + 1: lo is the largest. A probe past the type's maximum
// finds nothing by definition and is never sent, so no sum overflows: lo + step is formed only
// when it fits (lo < 0 and step <= 2^62, or step <= maximum - lo), and step stops doubling
// at 2^62. "order by" makes each probe walk the ascending index from t, skipping NULLs and
// the versions this transaction cannot see, exactly the rows max() would not count.
std::string indexSearchSql(std::string_view table, std::string_view column, int fieldType) {
    const TypeRange range = rangeOf(fieldType);
    const std::string maximum = range.maximum;
    const std::string probe = "select first 1 " + std::string(column) + " from " +
                              std::string(table) + " where " + std::string(column) +
                              " >= :t order by " + std::string(column);
    return "execute block returns (k bigint) as\n"
           "declare lo bigint;\n"
           "declare y bigint;\n"
           "declare t bigint;\n"
           "declare step bigint = 1;\n"
           "declare up smallint = 1;\n"
           "begin\n"
           "  t = " +
           std::string(range.minimum) +
           ";\n"
           "  " +
           probe +
           " into :lo;\n"
           "  if (lo is not null) then\n"
           "  while (up = 1 or step > 1) do\n"
           "  begin\n"
           "    if (up = 0) then step = step / 2;\n"
           "    if ((lo >= 0 and step > " +
           maximum + " - lo) or (lo < 0 and lo + step > " + maximum +
           ")) then up = 0;\n"
           "    else\n"
           "    begin\n"
           "      t = lo + step;\n"
           "      y = null;\n"
           "      " +
           probe +
           " into :y;\n"
           "      if (y is null) then up = 0;\n"
           "      else\n"
           "      begin\n"
           "        lo = y;\n"
           "        if (up = 1 and step < 4611686018427387904) then step = step * 2;\n"
           "      end\n"
           "    end\n"
           "  end\n"
           "  k = lo;\n"
           "  suspend;\n"
           "end";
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

LargestKey LargestKeyReader::read(db::Statement& statement, std::string_view table,
                                  std::string_view column, int dialect) {
    // Dialect 1 has no BIGINT to search with: max() there.
    if (m_preferred == KeyRead::Index && dialect >= 3) {
        if (const std::optional<int> type = indexedKeyType(statement, table, column)) {
            try {
                statement.setSql(indexSearchSql(table, column, *type));
                statement.execQuery();
                std::optional<std::int64_t> value;
                // One row always; NULL (no key at all) is what max() gives an empty table.
                if (statement.rowCount() > 0) value = db::columnAsInteger(statement.firstColumn());
                statement.close();
                return {value, KeyRead::Index};
            } catch (const db::Error&) {
                // No permission, a lost index, anything: max() reads it and speaks for itself.
            }
        }
    }
    return {readLargestKey(statement, table, column, dialect), KeyRead::FullScan};
}

}  // namespace resync
