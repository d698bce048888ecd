#pragma once

// A company database for the tests and the demo, made from the program's own generator list:
// every table of the list with an ID column and rows, the 110 generators, each generator set
// wrong on purpose (some ahead of the data, some behind). Options describe the variants the
// tests need; the same options tell a test what each generator must read after a run.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

/// What one table holds.
struct TableContent {
    /// The definition of the ID column after its name: "INTEGER NOT NULL PRIMARY KEY",
    /// "NUMERIC(9,2)", "CHAR(10)", "BIGINT", ...
    std::string idColumn = "INTEGER";
    /// The ID of each row, as an SQL literal ("12", "12.75", "'7'", "NULL"), in insert order.
    std::vector<std::string> ids;
    /// What the table's generator must read after a successful run.
    std::int64_t expected = 0;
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
};

/// The default content of a table of the list: a few rows, a maximum of its own, an INTEGER
/// primary key. Throws for a table that is not in the list.
[[nodiscard]] TableContent defaultContent(std::string_view table);

/// The content of a table under these options (the replacement, or the default).
[[nodiscard]] TableContent contentOf(const CompanyOptions& options, std::string_view table);

/// The starting value of a generator under these options: by default never its table's
/// maximum, alternately ahead of it, one below it and 0 (in dialect 1 always within 32 bits).
[[nodiscard]] std::int64_t initialGenerator(const CompanyOptions& options,
                                            std::string_view generator);

/// The largest ID of the default content of a table.
[[nodiscard]] std::int64_t expectedMax(std::string_view table);

/// What each of the 110 generators must read after a successful run, by generator name.
[[nodiscard]] std::map<std::string, std::int64_t> expectedGenerators(const CompanyOptions& options);

/// What each of the 110 generators reads before any run, by generator name.
[[nodiscard]] std::map<std::string, std::int64_t> initialGenerators(const CompanyOptions& options);

/// Creates the company database at path through the embedded engine. The default database
/// of each dialect is made once and kept beside the test data (under TORNAVEL_TEST_DATA, or
/// the system's temporary folder); each call copies it and applies the options' changes.
void createCompanyDatabase(const std::filesystem::path& path, const CompanyOptions& options = {});

/// Creates the company database at path from scratch, with no kept copy (for the demo).
void buildCompanyDatabase(const std::filesystem::path& path, const CompanyOptions& options = {});

}  // namespace testsupport
