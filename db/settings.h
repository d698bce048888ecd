#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace db {

/// Reads the connection parameter lines from the settings file: one "name=value" or "name"
/// per line; blank lines and lines starting with "#" are skipped. A file that cannot be
/// read throws ClientError naming the file.
[[nodiscard]] std::vector<std::string> readConnectionSettings(const std::filesystem::path& file);

/// Where the program keeps its settings file, relative to the folder of its executable:
/// ../etc/tornavel/tornavel.conf, the same in the build tree and in an installed tree.
[[nodiscard]] std::filesystem::path settingsFileFor(const std::filesystem::path& executableDir);

}  // namespace db
