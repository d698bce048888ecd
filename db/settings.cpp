#include "settings.h"

#include "errors.h"
#include "text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <cwchar>
#else
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace db {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kClientLibrary = "client_library";

// The path as the user reads it in a message: the bytes of the name on Linux, UTF-8 on
// Windows (where messages are shown as UTF-8 when they are valid UTF-8).
std::string displayName(const fs::path& file) {
#ifdef _WIN32
    return pathToUtf8(file);
#else
    return file.string();
#endif
}

#ifndef _WIN32

// getpwuid_r and getgrgid_r want a buffer; names and home folders fit in this one.
constexpr std::size_t kEntryBuffer = 16384;

std::string userName(uid_t uid) {
    std::vector<char> buffer(kEntryBuffer);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}

std::string groupName(gid_t gid) {
    std::vector<char> buffer(kEntryBuffer);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->gr_name;
    return std::to_string(gid);
}

fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    std::vector<char> buffer(kEntryBuffer);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr)
        return found->pw_dir;
    return {};
}

// Who may read the file by its permission bits, so that a refused user learns whom to ask
// (or which group to join); empty when even that cannot be seen.
std::string readersOf(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {};
    const bool byOwner = (info.st_mode & S_IRUSR) != 0;
    const bool byGroup = (info.st_mode & S_IRGRP) != 0;
    if ((info.st_mode & S_IROTH) != 0) return " (readable by every user)";
    const std::string owner = "user " + userName(info.st_uid);
    const std::string members = "group " + groupName(info.st_gid);
    if (byOwner && byGroup) return " (readable by " + owner + " and " + members + ")";
    if (byOwner) return " (readable by " + owner + " only)";
    if (byGroup) return " (readable by " + members + " only)";
    return " (readable by no user or group)";
}

#endif

[[noreturn]] void cannotRead(const fs::path& file, int error) {
    std::string message =
        "Cannot read the settings file " + displayName(file) + ": " + std::strerror(error);
#ifndef _WIN32
    if (error == EACCES) message += readersOf(file);
#endif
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

fs::path settingsFileFor(const fs::path& executableDir) {
#ifdef _WIN32
    // The program's folder: readable by every user, writable only by administrators.
    return (executableDir / "tornavel.conf").lexically_normal();
#else
    // The installation's configuration folder: /etc for the system's own prefixes (/usr, /),
    // as CMake's GNUInstallDirs places it, else etc/ in the prefix, the folder above bin/ (the
    // build tree included; unlike GNUInstallDirs' /etc/opt, an /opt prefix keeps its own).
    const fs::path above = (executableDir / "..").lexically_normal();
    const fs::path prefix = above.has_filename() ? above : above.parent_path();
    const fs::path config = prefix == "/usr" || prefix == "/" ? fs::path("/etc") : prefix / "etc";
    return (config / "tornavel" / "tornavel.conf").lexically_normal();
#endif
}

fs::path userSettingsFile() {
#ifdef _WIN32
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (appData == nullptr || *appData == L'\0') return {};
    return fs::path(appData) / "Tornavel" / "tornavel.conf";
#else
    // A relative or empty XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
    fs::path base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr) base = config;
    if (!base.is_absolute()) {
        const fs::path home = homeFolder();
        if (home.empty()) return {};
        base = home / ".config";
    }
    return base / "tornavel" / "tornavel.conf";
#endif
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
