#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace db {

/// What the settings file holds.
struct Settings {
    /// The connection parameter lines sent at attach ("name=value" or "name"), in file order.
    std::vector<std::string> connectionParams;
    /// The value of the last "client_library=" line: the full path of the client library to
    /// load instead of the usual search (Windows); empty when there is none.
    std::string clientLibrary;
};

/// Reads the settings file: one "name=value" or "name" per line; blank lines and lines
/// starting with "#" are skipped, and a "client_library=" line is not a connection
/// parameter. A file that cannot be read throws ClientError naming the file and, on Linux,
/// which user and group may read it.
[[nodiscard]] Settings readSettings(const std::filesystem::path& file);

/// The connection parameter lines of the settings file (readSettings without the client
/// library).
[[nodiscard]] std::vector<std::string> readConnectionSettings(const std::filesystem::path& file);

/// Where the installation keeps the settings file, from the folder of the executable: in the
/// configuration folder of the installation's prefix (the folder above the executable's), that
/// is /etc/tornavel/tornavel.conf for a program in /usr/bin (or /bin), else
/// ../etc/tornavel/tornavel.conf (the same in the build tree); on Windows tornavel.conf beside
/// the executable.
[[nodiscard]] std::filesystem::path settingsFileFor(const std::filesystem::path& executableDir);

/// The user's own settings file: $XDG_CONFIG_HOME/tornavel/tornavel.conf (by default
/// ~/.config/tornavel/tornavel.conf), on Windows %APPDATA%\Tornavel\tornavel.conf; empty
/// when neither the variable nor a home folder is known.
[[nodiscard]] std::filesystem::path userSettingsFile();

/// The settings file the program reads: the user's own when it exists, else the installed
/// one (settingsFileFor).
[[nodiscard]] std::filesystem::path settingsFile(const std::filesystem::path& executableDir);

}  // namespace db
