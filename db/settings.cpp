#include "settings.h"

#include "errors.h"
#include "internal/settings_readers.h"
#include "text.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace db {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kClientLibrary = "client_library";

[[noreturn]] void cannotRead(const fs::path& file, int error) {
    std::string message =
        "Cannot read the settings file " + pathToUtf8(file) + ": " + std::strerror(error);
    if (error == EACCES) message += readersOf(file);
    throw ClientError(message);
}

}  // namespace

Settings readSettings(const fs::path& file) {
    // A folder is refused before it is opened, so that the reason reads the same on every
    // system.
    std::error_code ignored;
    if (fs::is_directory(file, ignored)) cannotRead(file, EISDIR);
    std::ifstream in(file);
    if (!in) cannotRead(file, errno);
    // Windows editors save UTF-8 with a byte-order mark in front (Notepad's "UTF-8 with
    // BOM", PowerShell 5's Set-Content -Encoding UTF8); it is no part of the first line.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    std::string line;
    Settings settings;
    for (bool atStart = true; std::getline(in, line); atStart = false) {
        if (atStart && line.starts_with(byteOrderMark)) line.erase(0, byteOrderMark.size());
        // A line is taken as it stands (a password may hold blanks); only a Windows line end
        // is dropped.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        // The client library's location is for the loader; it never reaches the server.
        const auto equals = line.find('=');
        if (std::string_view(line).substr(0, equals) == kClientLibrary) {
            settings.clientLibrary = equals == std::string::npos ? "" : line.substr(equals + 1);
            continue;
        }
        settings.connectionParams.push_back(line);
    }
    if (in.bad()) cannotRead(file, errno);
    return settings;
}

std::vector<std::string> readConnectionSettings(const fs::path& file) {
    return readSettings(file).connectionParams;
}

fs::path settingsFile(const fs::path& executableDir) {
    // Anything at the user's path counts, a broken link too: its failure then names the
    // file the user made rather than the installed one.
    const fs::path own = userSettingsFile();
    std::error_code ignored;
    if (!own.empty() && fs::exists(fs::symlink_status(own, ignored))) return own;
    return settingsFileFor(executableDir);
}

}  // namespace db
