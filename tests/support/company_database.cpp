/*
 * Builds Firebird databases from a CompanyOptions value and tells, from the same options, what
 * they should hold. The SQL and the expected values both come from contentOf and initialGenerator,
 * which keeps them in step. buildCompanyDatabase runs the whole script, while
 * createCompanyDatabase copies a kept default database of the dialect and applies only the
 * differences found by variantSql. A table's position in resync::GeneratorList decides its default
 * maximum and in which way its generator is wrong, so reordering the list changes both.
 */
#include "company_database.h"

#include "firebird_test_env.h"
#include "resync/generator_list.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace testsupport {
namespace {

// An unknown name throws, so a misspelt table cannot get a made-up maximum.
std::size_t indexOf(std::string_view table) {
    const auto& list = resync::GeneratorList;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const auto& entry) { return entry.table == table; });
    if (found == list.end()) {
        throw std::invalid_argument("not a table of the list: " + std::string(table));
    }
    return static_cast<std::size_t>(found - list.begin());
}

std::size_t indexOfGenerator(std::string_view generator) {
    const auto& list = resync::GeneratorList;
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& entry) {
        // Entries without a generator have an empty name; skipping them makes a search for an
        // empty name throw instead of finding the first such table.
        return !entry.generator.empty() && entry.generator == generator;
    });
    if (found == list.end()) {
        throw std::invalid_argument("not a generator of the list: " + std::string(generator));
    }
    return static_cast<std::size_t>(found - list.begin());
}

// Each table gets a maximum of its own, so that a generator set from the wrong table shows.
std::int64_t defaultMaximum(std::size_t index) {
    // Index 0 gives 100, index 1 gives 207 and index 8 gives 900 + 56 % 50 = 906. The added part
    // stays below 50 and the steps are 100, so no two tables share a maximum.
    return static_cast<std::int64_t>(100 * (index + 1) + (index * 7) % 50);
}

std::string createTableSql(std::string_view table, const TableContent& content) {
    // idColumn carries the constraints as well as the type, so a table has a primary key only if
    // its content says so.
    return "create table " + std::string(table) + " (ID " + content.idColumn +
           ", ACIKLAMA varchar(40));\n";
}

std::string insertRowsSql(std::string_view table, const TableContent& content) {
    std::string sql;
    int row = 0;
    for (const std::string& id : content.ids) {
        // Turkish letters in the other column: the database's character set is WIN1254.
        sql += "insert into " + std::string(table) + " (ID, ACIKLAMA) values (" + id +
               ", 'Örnek kayıt " + std::to_string(++row) + " ğüşiöçİ');\n";
    }
    return sql;
}

std::string setGeneratorSql(std::string_view generator, std::int64_t value) {
    return "set generator " + std::string(generator) + " to " + std::to_string(value) + ";\n";
}

// The whole database after "create database": tables, generators, rows, generator values.
std::string companySql(const CompanyOptions& options) {
    std::string ddl = "set autoddl off;\n";
    std::string data;
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        if (options.omittedTables.count(entry.table) == 0) {
            const TableContent content = contentOf(options, entry.table);
            ddl += createTableSql(entry.table, content);
            data += insertRowsSql(entry.table, content);
        }
        if (!entry.generator.empty()) {
            ddl += "create generator " + std::string(entry.generator) + ";\n";
            data += setGeneratorSql(entry.generator, initialGenerator(options, entry.generator));
        }
    }
    // With autoddl off, isql does not commit each definition by itself. The explicit commit must
    // come before the data, because Firebird cannot insert into a table whose creation is still
    // uncommitted.
    return ddl + "commit;\n" + data + "commit;\n";
}

// The changes that turn the default database of the dialect into the one the options
// describe.
std::string variantSql(const CompanyOptions& options) {
    // The baseline needs the same dialect, since the copy was made for it and initialGenerator
    // depends on it.
    CompanyOptions defaults;
    defaults.dialect = options.dialect;
    std::string drops;
    std::string creates;
    std::string data;
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        const bool omitted = options.omittedTables.count(entry.table) != 0;
        const bool replaced = options.tables.count(entry.table) != 0;
        if (omitted || replaced) {
            drops += "drop table " + std::string(entry.table) + ";\n";
        }
        // A table both omitted and replaced is only dropped: omission wins.
        if (replaced && !omitted) {
            const TableContent content = contentOf(options, entry.table);
            creates += createTableSql(entry.table, content);
            data += insertRowsSql(entry.table, content);
        }
        if (!entry.generator.empty()) {
            const std::int64_t value = initialGenerator(options, entry.generator);
            // Replacing a table usually moves its generator as well: at index 0, an expected value
            // of 12 turns 1100 into 1012. The generators already exist in the copy, so they are
            // set and not created.
            if (value != initialGenerator(defaults, entry.generator)) {
                data += setGeneratorSql(entry.generator, value);
            }
        }
    }
    // creates needs no test, as each creation comes with a drop.
    if (drops.empty() && data.empty()) {
        return {};
    }
    // The drops are committed first because the new tables reuse their names.
    return "set autoddl off;\n" + drops + "commit;\n" + creates + "commit;\n" + data + "commit;\n";
}

std::filesystem::path keptCopyFolder() {
    const char* data = std::getenv("TORNAVEL_TEST_DATA");
    std::filesystem::path folder =
        data != nullptr && *data != '\0'
            ? std::filesystem::path(data)
            : std::filesystem::temp_directory_path() / "tornavel-test-data";
    return folder / "company-templates";
}

}  // namespace

TableContent defaultContent(std::string_view table) {
    // Index 1 gives the IDs 167, 207 and 204, in that order.
    const std::size_t index = indexOf(table);
    const std::int64_t max = defaultMaximum(index);
    TableContent content;
    content.idColumn = "INTEGER NOT NULL PRIMARY KEY";
    // The maximum is neither the first nor the last row inserted.
    content.ids = {std::to_string(max - 40), std::to_string(max), std::to_string(max - 3)};
    content.expected = max;
    return content;
}

TableContent contentOf(const CompanyOptions& options, std::string_view table) {
    if (const auto found = options.tables.find(table); found != options.tables.end()) {
        return found->second;
    }
    return defaultContent(table);
}

std::int64_t initialGenerator(const CompanyOptions& options, std::string_view generator) {
    // A value given in the options is returned as it is, without the 32-bit check below.
    if (const auto found = options.generators.find(generator); found != options.generators.end()) {
        return found->second;
    }
    const std::size_t index = indexOfGenerator(generator);
    const std::int64_t expected = contentOf(options, resync::GeneratorList[index].table).expected;
    std::int64_t value = 0;
    switch (index % 3) {
        case 0:
            value = expected + 1000;  // ahead of the data
            break;
        case 1:
            value = expected - 1;  // one behind: the next key drawn collides
            break;
        default:
            // Where 0 would be the right value, 500 keeps the generator wrong.
            value = expected == 0 ? 500 : 0;  // never set, as after a restore
            break;
    }
    // A dialect 1 statement cannot name a value outside 32 bits; the table's maximum is
    // outside them then, so any value inside them is wrong.
    const bool fits = value >= std::numeric_limits<std::int32_t>::min() &&
                      value <= std::numeric_limits<std::int32_t>::max();
    // In dialect 1 a maximum of 5000000000 would give 5000001000 or 4999999999, so 1000 is used
    // instead.
    return options.dialect < 3 && !fits ? 1000 : value;
}

std::int64_t expectedMax(std::string_view table) {
    // This takes no options, so it does not hold for a table whose content was replaced.
    return defaultContent(table).expected;
}

std::map<std::string, std::int64_t> expectedGenerators(const CompanyOptions& options) {
    std::map<std::string, std::int64_t> values;
    // Generators of omitted tables are included, with the value their table's content would call
    // for.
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

void buildCompanyDatabase(const std::filesystem::path& path, const CompanyOptions& options) {
    createDatabase(path, options.dialect, companySql(options));
}

void createCompanyDatabase(const std::filesystem::path& path, const CompanyOptions& options) {
    CompanyOptions defaults;
    defaults.dialect = options.dialect;
    const std::string defaultSql = companySql(defaults);

    // The kept copy is named after its script, so a changed fixture never reuses an old one;
    // it is made under a private name and renamed, so parallel test processes never see a
    // half-made file.
    const std::filesystem::path folder = keptCopyFolder();
    std::filesystem::create_directories(folder);
    std::ostringstream name;
    name << "company-d" << options.dialect << "-" << std::hex
         << std::hash<std::string>{}(defaultSql) << ".fdb";
    const std::filesystem::path kept = folder / name.str();
    if (!std::filesystem::exists(kept)) {
        const std::filesystem::path building =
            folder / (name.str() + ".building-" + std::to_string(getpid()));
        // A file left by an earlier process with the same ID would be in the way. Two processes
        // that both miss the kept copy each build their own, and the later rename replaces the
        // earlier with equal content.
        std::filesystem::remove(building);
        createDatabase(building, options.dialect, defaultSql);
        std::filesystem::rename(building, kept);
    }
    // copy_file throws if the target exists. The changes then run on the copy, which leaves the
    // kept database at its defaults.
    std::filesystem::copy_file(kept, path);
    if (const std::string changes = variantSql(options); !changes.empty()) {
        runIsql(path.string(), changes);
    }
}

}  // namespace testsupport
