#pragma once

// What the integration tests need around a real Firebird: the test server that scripts/test
// starts, a scratch folder per test, and isql-fb to make and inspect databases.
//
// isql-fb runs as a separate process. A database that the test process holds through the
// embedded engine (plain path) is locked against every other process, so a test inspects such
// a database through the server ("127.0.0.1:" + path) or after closing its own connection.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace testsupport {

/// The SYSDBA password of the test server, the same as the program's shipped settings.
inline constexpr std::string_view kSysdbaPassword = "plumdrift";

/// The test server's host ("127.0.0.1") from TORNAVEL_TEST_SERVER; empty when it is unset.
[[nodiscard]] std::string serverHost();

/// Why the test server cannot be used (nothing accepts connections on its port,
/// TORNAVEL_FB_PORT or 3050); empty
/// when it can. Checked once per process.
[[nodiscard]] std::string serverProblem();

/// The name that reaches path through the test server: "127.0.0.1:" + path.
[[nodiscard]] std::string throughServer(const std::filesystem::path& path);

/// An empty folder for the running test, under TORNAVEL_TEST_DATA (where the server can read
/// and write) or else the system's temporary folder. Made afresh at the first call in a test;
/// later calls in the same test return the same folder.
[[nodiscard]] std::filesystem::path scratchDirectory();

/// Runs isql-fb -bail as SYSDBA on database (a plain path, opened by the embedded engine, or
/// "127.0.0.1:" + path, opened by the server) with connection character set UTF8, feeding it
/// sql. Returns what it printed; throws std::runtime_error with its output when it fails.
std::string runIsql(const std::string& database, const std::string& sql);

/// Creates a database at path through the embedded engine, with the given SQL dialect and
/// default character set WIN1254, then runs sql (may be empty) in it and commits.
void createDatabase(const std::filesystem::path& path, int dialect, const std::string& sql);

/// The first column of the first row that sql yields, as isql-fb prints it without blanks
/// around it ("<null>" for NULL). Throws when there is no row.
[[nodiscard]] std::string queryValue(const std::string& database, const std::string& sql);

/// Every column of the first row that sql yields, by column name (or alias, upper case).
[[nodiscard]] std::map<std::string, std::string> queryRow(const std::string& database,
                                                          const std::string& sql);

/// The current value of a generator: select gen_id(G, 0) from rdb$database.
[[nodiscard]] std::int64_t generatorValue(const std::string& database, std::string_view generator);

/// The current value of each of the 110 generators of the program's list, read in one
/// isql-fb call, by generator name.
[[nodiscard]] std::map<std::string, std::int64_t> generatorValues(const std::string& database);

/// The SQL dialect of the database (mon$database).
[[nodiscard]] int databaseDialect(const std::string& database);

}  // namespace testsupport

/// Makes the calling test (or SetUp) need the test server: skipped when TORNAVEL_TEST_SERVER
/// is unset, failed when it is set but nothing answers on the server's port.
#define TORNAVEL_REQUIRE_SERVER()                                                           \
    do {                                                                                    \
        if (::testsupport::serverHost().empty()) {                                          \
            GTEST_SKIP() << "no test server: TORNAVEL_TEST_SERVER is not set";              \
        }                                                                                   \
        if (const std::string problem = ::testsupport::serverProblem(); !problem.empty()) { \
            FAIL() << problem;                                                              \
        }                                                                                   \
    } while (false)
