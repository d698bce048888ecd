#pragma once

// What the integration tests need around a real Firebird: the test server that scripts/test
// starts, a scratch folder per test, and isql-fb to inspect databases.
//
// isql-fb runs as a separate process. A database that the test process holds through the
// embedded engine (plain path) is locked against every other process, so a test inspects such
// a database through the server ("127.0.0.1:" + path) or after closing its own connection.

#include "sampledata/isql.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace testsupport {

// isql-fb as every tool runs it: SYSDBA, the test server's password, statements on its input.
using tools::createDatabase;
using tools::kSysdbaPassword;
using tools::runIsql;

/// The environment variable's value; empty when it is unset.
[[nodiscard]] std::string environmentValue(const char* name);

/// name with every character but letters, digits, '_', '.' and '-' made '_': fit for a file
/// name.
[[nodiscard]] std::string sanitized(std::string_view name);

/// The test server's host ("127.0.0.1") from TORNAVEL_TEST_SERVER; empty when it is unset.
[[nodiscard]] std::string serverHost();

/// Why the test server cannot be used (nothing accepts connections on its port,
/// TORNAVEL_FB_PORT or 3050); empty
/// when it can. Checked once per process.
[[nodiscard]] std::string serverProblem();

/// A port on 127.0.0.1 that nothing listens on right now: the one the system hands out for 0.
[[nodiscard]] int freePort();

/// The name that reaches path through the test server: "127.0.0.1:" + path.
[[nodiscard]] std::string throughServer(const std::filesystem::path& path);

/// An empty folder for the running test, under TORNAVEL_TEST_DATA (where the server can read
/// and write) or else the system's temporary folder. Made afresh at the first call in a test;
/// later calls in the same test return the same folder.
[[nodiscard]] std::filesystem::path scratchDirectory();

/// The first column of the first row that sql yields, as isql-fb prints it without blanks
/// around it ("<null>" for NULL). Throws when there is no row.
[[nodiscard]] std::string queryValue(const std::string& database, const std::string& sql);

/// Every column of the first row that sql yields, by column name (or alias, upper case).
[[nodiscard]] std::map<std::string, std::string> queryRow(const std::string& database,
                                                          const std::string& sql);

/// The current value of a generator: select gen_id(G, 0) from rdb$database.
[[nodiscard]] std::int64_t generatorValue(const std::string& database, std::string_view generator);

/// The current value of each generator of the program's list, read in one isql-fb call, by
/// generator name.
[[nodiscard]] std::map<std::string, std::int64_t> generatorValues(const std::string& database);

/// The SQL dialect of the database (mon$database).
[[nodiscard]] int databaseDialect(const std::string& database);

/// The major version of the engine that serves the database (3 for Firebird 3.0, 4 for 4.0):
/// its ENGINE_VERSION.
[[nodiscard]] int engineMajorVersion(const std::string& database);

/// The major version of the engine behind the test server (3 on Debian 12, 4 on Debian 13),
/// asked once per process of a database made through it in the running test's scratch folder.
[[nodiscard]] int testServerEngineMajorVersion();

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
