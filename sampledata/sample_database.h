#pragma once

// A company database made from the program's own generator list: every table of the list with
// an ID column and rows, the generators, each generator set wrong on purpose (some ahead of
// the data, some behind). The demo database of scripts/run, the fixture of the tests and the
// benchmark's large database are all made here; the options describe their differences, and
// the same options tell what each generator must read after a run.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sampledata {

/// What one table holds.
struct TableContent {
    /// The definition of the ID column after its name: "INTEGER NOT NULL", "NUMERIC(9,2)",
    /// "CHAR(10)", "BIGINT", ...
    std::string idColumn = "INTEGER";
    /// The ID of each row, as an SQL literal ("12", "12.75", "'7'", "NULL"), in insert order.
    std::vector<std::string> ids;
    /// What the table's generator must read after a successful run.
    std::int64_t expected = 0;
    /// Rows with the IDs 1 to this, inserted by one statement before the ids above.
    std::int64_t countedRows = 0;
    /// An ascending primary key on ID, added once the rows are in (one sort builds the index
    /// far faster than the inserts would one by one).
    bool primaryKey = false;
};

/// A company database: the default content of every table, changed where the options say.
struct CompanyOptions {
    /// The database's SQL dialect (3 or 1).
    int dialect = 3;
    /// Tables that are not created at all (their generators still are).
    std::set<std::string, std::less<>> omittedTables;
    /// Tables whose content replaces the default one.
    std::map<std::string, TableContent, std::less<>> tables;
    /// Generators whose starting value replaces the default one.
    std::map<std::string, std::int64_t, std::less<>> generators;
    /// By default every table holds three rows with a maximum of its own. With a number, each
    /// table with a generator holds the IDs 1 to that number instead, and the others none.
    std::optional<std::int64_t> rowsPerTable;
    /// False: the generators start at 0 instead of wrong.
    bool wrongGenerators = true;
    /// The database's page size in octets.
    int pageSize = 4096;
};

/// The same kind of database with no table or generator changed: the options without their
/// omitted tables, replaced tables and replaced generators.
[[nodiscard]] CompanyOptions baseOf(const CompanyOptions& options);

/// The content of a table under these options (the replacement, or the default). Throws for a
/// table that is not in the list.
[[nodiscard]] TableContent contentOf(const CompanyOptions& options, std::string_view table);

/// The starting value of a generator under these options: by default never its table's
/// maximum, alternately ahead of it, one below it and 0 (in dialect 1 always within 32 bits).
[[nodiscard]] std::int64_t initialGenerator(const CompanyOptions& options,
                                            std::string_view generator);

/// The largest ID of a table with the default three rows.
[[nodiscard]] std::int64_t expectedMax(std::string_view table);

/// What each generator of the list must read after a successful run, by generator name.
[[nodiscard]] std::map<std::string, std::int64_t> expectedGenerators(const CompanyOptions& options);

/// What each generator of the list reads before any run, by generator name.
[[nodiscard]] std::map<std::string, std::int64_t> initialGenerators(const CompanyOptions& options);

/// The isql-fb script that fills a new, empty database as the options describe: tables,
/// generators, rows, generator values, keys.
[[nodiscard]] std::string companyScript(const CompanyOptions& options);

/// The isql-fb script that turns the database of baseOf(options) into the one the options
/// describe; empty when they are the same.
[[nodiscard]] std::string variantScript(const CompanyOptions& options);

/// Creates the company database at path through the embedded engine (isql-fb, gfix). Forced
/// writes are off while it fills and on again afterwards, as a company database has them.
void buildCompanyDatabase(const std::filesystem::path& path, const CompanyOptions& options = {});

}  // namespace sampledata
