// Where the settings file is on Linux, and who may read it.
#include "settings.h"

#include "internal/settings_readers.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace db {

namespace fs = std::filesystem;

namespace {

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

}  // namespace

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

fs::path settingsFileFor(const fs::path& executableDir) {
    // The installation's configuration folder: /etc for the system's own prefixes (/usr, /),
    // as CMake's GNUInstallDirs places it, else etc/ in the prefix, the folder above bin/ (the
    // build tree included; unlike GNUInstallDirs' /etc/opt, an /opt prefix keeps its own).
    const fs::path above = (executableDir / "..").lexically_normal();
    const fs::path prefix = above.has_filename() ? above : above.parent_path();
    const fs::path config = prefix == "/usr" || prefix == "/" ? fs::path("/etc") : prefix / "etc";
    return (config / "tornavel" / "tornavel.conf").lexically_normal();
}

fs::path userSettingsFile() {
    // A relative or empty XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
    fs::path base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr) base = config;
    if (!base.is_absolute()) {
        const fs::path home = homeFolder();
        if (home.empty()) return {};
        base = home / ".config";
    }
    return base / "tornavel" / "tornavel.conf";
}

}  // namespace db
