#pragma once

#include <filesystem>
#include <string>

namespace db {

/// Who may read the settings file, appended to the message when reading it is refused: on
/// Linux the user and group its permission bits let in, as " (readable by ...)"; empty where
/// the system tells nothing more (Windows) or where even that cannot be seen.
[[nodiscard]] std::string readersOf(const std::filesystem::path& file);

}  // namespace db
