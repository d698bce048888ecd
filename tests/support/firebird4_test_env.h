#pragma once

// The Firebird 4 server of the tests (scripts/fb4server): Debian 13's server in a root of its
// own, reached with this machine's client library as "127.0.0.1/<port>:" + a path inside that
// root. The tests make their databases through it, so every file is Firebird 4's own.

#include "sampledata/sample_database.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace testsupport {

/// Why the Firebird 4 tests are skipped here (no root rights or no debootstrap for the Debian
/// 13 root, as scripts/fb4server env says; or no server started); empty when they can run.
[[nodiscard]] std::string firebird4Absence();

/// Why a Firebird 4 server that the environment names cannot be used (nothing answers on its
/// port); empty when it can. Checked once per process.
[[nodiscard]] std::string firebird4Problem();

/// The name that reaches a new database fileName through the Firebird 4 server, in an empty
/// folder of the running test ("127.0.0.1/3063:/var/lib/.../Suite.Test-<pid>/" + fileName).
[[nodiscard]] std::string firebird4Database(const std::string& fileName);

/// The company database of the options on the Firebird 4 server, as firebird4Database names
/// it: the database of sampledata::baseOf(options) is made once through the server and kept in
/// its data folder (scripts/fb4server empties it at each start); each call copies it and
/// applies the options' changes through the server.
[[nodiscard]] std::string firebird4Company(const std::string& fileName,
                                           const sampledata::CompanyOptions& options);

/// Draws the next key of every table of the program's list from its generator, as the
/// application does (an insert of gen_id(G, 1)), and reads each table's largest ID afterwards,
/// by generator name. After a right run each is the table's largest ID before, plus one.
[[nodiscard]] std::map<std::string, std::int64_t> largestAfterDrawingNextKeys(
    const std::string& database);

}  // namespace testsupport

/// Makes the calling test (or SetUp) need the Firebird 4 server: skipped, saying why, where
/// none can run here; failed when one is named but does not answer.
#define TORNAVEL_REQUIRE_FIREBIRD4()                                                           \
    do {                                                                                       \
        if (const std::string absence = ::testsupport::firebird4Absence(); !absence.empty()) { \
            GTEST_SKIP() << absence;                                                           \
        }                                                                                      \
        if (const std::string problem = ::testsupport::firebird4Problem(); !problem.empty()) { \
            FAIL() << problem;                                                                 \
        }                                                                                      \
    } while (false)
