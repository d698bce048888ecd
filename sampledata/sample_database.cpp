/*
 * Turns a set of options into the isql-fb scripts that fill a sample database, and into the
 * generator values to expect before and after a run. Both sides draw on contentOf and
 * initialGenerator, so a script and the expectations agree only when they are given the same
 * options. A table's position in the generator list decides its default rows and how its generator
 * starts out wrong, so reordering the list changes both. Nothing is kept between calls, and only
 * buildCompanyDatabase touches a file.
 */
#include "sample_database.h"

#include "isql.h"
#include "resync/generator_list.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace sampledata {
namespace {

std::size_t indexOf(std::string_view table) {
    const auto& list = resync::GeneratorList;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const auto& entry) { return entry.table == table; });
    if (found == list.end()) {
        throw std::invalid_argument("not a table of the list: " + std::string(table));
    }
    return static_cast<std::size_t>(found - list.begin());
}

// Entries without a generator are passed over, so an empty name throws instead of matching the
// first of them.
std::size_t indexOfGenerator(std::string_view generator) {
    const auto& list = resync::GeneratorList;
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& entry) {
        return !entry.generator.empty() && entry.generator == generator;
    });
    if (found == list.end()) {
        throw std::invalid_argument("not a generator of the list: " + std::string(generator));
    }
    return static_cast<std::size_t>(found - list.begin());
}

// Each table gets a maximum of its own, so that a generator set from the wrong table shows.
std::int64_t defaultMaximum(std::size_t index) {
    // Index 0 gives 100, index 1 gives 207, index 8 gives 900 + 56 % 50 = 906. Each step adds at
    // least 57, so no two tables share a maximum.
    return static_cast<std::int64_t>(100 * (index + 1) + (index * 7) % 50);
}

TableContent defaultContent(const CompanyOptions& options, std::string_view table) {
    const std::size_t index = indexOf(table);
    TableContent content;
    content.idColumn = "INTEGER NOT NULL";
    content.primaryKey = true;
    // Tables without a generator keep no rows and an expected value of 0 here. The row count is
    // also the largest ID, because the IDs run from 1 without gaps.
    if (options.rowsPerTable) {
        if (!resync::GeneratorList[index].generator.empty()) {
            content.countedRows = *options.rowsPerTable;
            content.expected = *options.rowsPerTable;
        }
        return content;
    }
    // The maximum is neither the first nor the last row inserted.
    const std::int64_t max = defaultMaximum(index);
    // For index 0 the IDs are 60, 100 and 97, in that order.
    content.ids = {std::to_string(max - 40), std::to_string(max), std::to_string(max - 3)};
    content.expected = max;
    return content;
}

std::string createTableSql(std::string_view table, const TableContent& content) {
    return "create table " + std::string(table) + " (ID " + content.idColumn +
           ", ACIKLAMA varchar(40));\n";
}

// The rows, committed per table when there are many; Turkish letters in the other column (the
// database's character set is WIN1254).
std::string insertRowsSql(std::string_view table, const TableContent& content) {
    std::string sql;
    // The block's body holds semicolons, at which isql would cut the statement short, so the
    // terminator is ^ until the block is committed.
    if (content.countedRows > 0) {
        sql += "set term ^;\nexecute block as\n  declare i integer = 1;\nbegin\n  while (i <= " +
               std::to_string(content.countedRows) + ") do\n  begin\n    insert into " +
               std::string(table) +
               " (ID, ACIKLAMA) values (:i, 'Örnek kayıt ' || :i);\n    i = i + 1;\n  end\n"
               "end^\ncommit^\nset term ;^\n";
    }
    int row = 0;
    for (const std::string& id : content.ids) {
        // The ID goes in as it stands, so a text ID must bring its own quotes. These rows stay
        // uncommitted until the script's next commit.
        sql += "insert into " + std::string(table) + " (ID, ACIKLAMA) values (" + id +
               ", 'Örnek kayıt " + std::to_string(++row) + " ğüşiöçİ');\n";
    }
    return sql;
}

std::string primaryKeySql(std::string_view table, const TableContent& content) {
    return content.primaryKey
               ? "alter table " + std::string(table) + " add primary key (ID);\ncommit;\n"
               : std::string();
}

std::string setGeneratorSql(std::string_view generator, std::int64_t value) {
    return "set generator " + std::string(generator) + " to " + std::to_string(value) + ";\n";
}

}  // namespace

// Dialect, page size, rowsPerTable and wrongGenerators are kept, so a variant can differ from its
// base only in tables and generator values.
CompanyOptions baseOf(const CompanyOptions& options) {
    CompanyOptions base = options;
    base.omittedTables.clear();
    base.tables.clear();
    base.generators.clear();
    return base;
}

// A replacement is taken whole: its expected value is not worked out from its ids, so whoever
// fills it in must set both to match. Omitted tables are not treated apart here.
TableContent contentOf(const CompanyOptions& options, std::string_view table) {
    if (const auto found = options.tables.find(table); found != options.tables.end()) {
        return found->second;
    }
    return defaultContent(options, table);
}

std::int64_t initialGenerator(const CompanyOptions& options, std::string_view generator) {
    // A value given by the caller wins over everything below, including wrongGenerators and the
    // dialect 1 limit.
    if (const auto found = options.generators.find(generator); found != options.generators.end()) {
        return found->second;
    }
    const std::size_t index = indexOfGenerator(generator);
    if (!options.wrongGenerators) {
        return 0;
    }
    const std::int64_t expected = contentOf(options, resync::GeneratorList[index].table).expected;
    std::int64_t value = 0;
    // With default rows, index 0 (maximum 100) starts at 1100, index 1 (207) at 206 and index 2
    // (314) at 0.
    switch (index % 3) {
        case 0:
            value = expected + 1000;  // ahead of the data
            break;
        case 1:
            value = expected - 1;  // one behind: the next key drawn collides
            break;
        default:
            // For a table expected to end at 0, a start of 0 would already be right, hence 500.
            value = expected == 0 ? 500 : 0;  // never set, as after a restore
            break;
    }
    // A dialect 1 statement cannot name a value outside 32 bits; the table's maximum is
    // outside them then, so any value inside them is wrong.
    const bool fits = value >= std::numeric_limits<std::int32_t>::min() &&
                      value <= std::numeric_limits<std::int32_t>::max();
    // In dialect 1, an expected 3000000000 at index 0 would give 3000001000, so 1000 is used.
    return options.dialect < 3 && !fits ? 1000 : value;
}

std::int64_t expectedMax(std::string_view table) {
    return defaultContent({}, table).expected;
}

std::map<std::string, std::int64_t> expectedGenerators(const CompanyOptions& options) {
    std::map<std::string, std::int64_t> values;
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        if (!entry.generator.empty()) {
            values[std::string(entry.generator)] = contentOf(options, entry.table).expected;
        }
    }
    return values;
}

std::map<std::string, std::int64_t> initialGenerators(const CompanyOptions& options) {
    std::map<std::string, std::int64_t> values;
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        if (!entry.generator.empty()) {
            values[std::string(entry.generator)] = initialGenerator(options, entry.generator);
        }
    }
    return values;
}

std::string companyScript(const CompanyOptions& options) {
    // With autoddl off the create statements wait for the explicit commit, which must come before
    // the first insert uses the tables.
    std::string ddl = "set autoddl off;\n";
    std::string rows;
    std::string generators;
    std::string keys;
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        if (options.omittedTables.count(entry.table) == 0) {
            const TableContent content = contentOf(options, entry.table);
            ddl += createTableSql(entry.table, content);
            rows += insertRowsSql(entry.table, content);
            keys += primaryKeySql(entry.table, content);
        }
        if (!entry.generator.empty()) {
            ddl += "create generator " + std::string(entry.generator) + ";\n";
            // A new generator already reads 0, so only other values need a statement.
            if (const std::int64_t value = initialGenerator(options, entry.generator); value != 0) {
                generators += setGeneratorSql(entry.generator, value);
            }
        }
    }
    return ddl + "commit;\n" + rows + generators + "commit;\n" + keys;
}

std::string variantScript(const CompanyOptions& options) {
    const CompanyOptions base = baseOf(options);
    std::string drops;
    std::string creates;
    std::string data;
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        const bool omitted = options.omittedTables.count(entry.table) != 0;
        const bool replaced = options.tables.count(entry.table) != 0;
        // The base holds every table of the list, so the drop finds its table. One both omitted
        // and replaced is only dropped.
        if (omitted || replaced) {
            drops += "drop table " + std::string(entry.table) + ";\n";
        }
        if (replaced && !omitted) {
            const TableContent content = contentOf(options, entry.table);
            creates += createTableSql(entry.table, content);
            data += insertRowsSql(entry.table, content) + primaryKeySql(entry.table, content);
        }
        if (!entry.generator.empty()) {
            const std::int64_t value = initialGenerator(options, entry.generator);
            // Replacing a table can move its generator's default start: an expected 5000 at index
            // 0 gives 6000 instead of 1100. Zero is written too, as the base may hold another
            // value.
            if (value != initialGenerator(base, entry.generator)) {
                data += setGeneratorSql(entry.generator, value);
            }
        }
    }
    // Creates need no check of their own, since each comes with a drop.
    if (drops.empty() && data.empty()) {
        return {};
    }
    // The drops are committed first because the new tables reuse their names.
    return "set autoddl off;\n" + drops + "commit;\n" + creates + "commit;\n" + data + "commit;\n";
}

void buildCompanyDatabase(const std::filesystem::path& path, const CompanyOptions& options) {
    tools::createDatabase(path, options.dialect, "", options.pageSize);
    tools::setForcedWrites(path, false);
    // The script depends on the dialect through initialGenerator, so it must come from the same
    // options as the database.
    tools::runIsql(path.string(), companyScript(options));
    tools::setForcedWrites(path, true);
}

}  // namespace sampledata
