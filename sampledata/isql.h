#pragma once

// isql-fb and gfix as the tools use them: SYSDBA, a database by plain path (the embedded
// engine) or "127.0.0.1:" + path (the server), statements fed on isql-fb's input.

#include "shipped_settings.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tools {

/// The SYSDBA password of the test server (scripts/fbserver): the one of the program's
/// shipped settings (app/tornavel.conf). The embedded engine does not check it.
inline constexpr std::string_view kSysdbaPassword = TORNAVEL_SHIPPED_PASSWORD;

/// Runs isql-fb -bail as SYSDBA on database (a plain path, opened by the embedded engine, or
/// "127.0.0.1:" + path, opened by the server) with connection character set UTF8, feeding it
/// sql. Returns what it printed; throws std::runtime_error with its output when it fails.
std::string runIsql(const std::string& database, const std::string& sql);

/// Creates a database at path through the embedded engine, with the given SQL dialect, page
/// size and default character set WIN1254, then runs sql (may be empty) in it and commits.
void createDatabase(const std::filesystem::path& path, int dialect, const std::string& sql,
                    int pageSize = 4096);

/// Turns the forced writes of the database at path on or off (gfix -write sync | async).
void setForcedWrites(const std::filesystem::path& path, bool on);

}  // namespace tools
