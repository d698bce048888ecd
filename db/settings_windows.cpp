// Where the settings file is on Windows.
#include "settings.h"

#include "internal/settings_readers.h"

#include <cwchar>
#include <string>

namespace db {

namespace fs = std::filesystem;

// The file's permissions say nothing of its readers that the system's message does not.
std::string readersOf(const fs::path&) {
    return {};
}

fs::path settingsFileFor(const fs::path& executableDir) {
    // The program's folder: readable by every user, writable only by administrators.
    return (executableDir / "tornavel.conf").lexically_normal();
}

fs::path userSettingsFile() {
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (appData == nullptr || *appData == L'\0') return {};
    return fs::path(appData) / "Tornavel" / "tornavel.conf";
}

}  // namespace db
