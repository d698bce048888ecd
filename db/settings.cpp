#include "settings.h"

#include "errors.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace db {

std::vector<std::string> readConnectionSettings(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in)
        throw ClientError("Cannot read the settings file " + file.string() + ": " +
                          std::strerror(errno));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // A line is taken as it stands (a password may hold blanks); only a Windows line end
        // is dropped.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        lines.push_back(line);
    }
    if (in.bad())
        throw ClientError("Cannot read the settings file " + file.string() + ": " +
                          std::strerror(errno));
    return lines;
}

std::filesystem::path settingsFileFor(const std::filesystem::path& executableDir) {
    return (executableDir / ".." / "etc" / "tornavel" / "tornavel.conf").lexically_normal();
}

}  // namespace db
