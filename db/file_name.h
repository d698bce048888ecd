#pragma once

#include <filesystem>
#include <string>

namespace db {

/// A database file's name as the client library takes it: 8-bit text in the system's code
/// page. On Linux that is the file system's own bytes. On Windows it is the ANSI code page
/// (1254 on a Turkish system); a name the code page cannot hold is given by the file's short
/// (8.3) name when the volume has one, and otherwise throws ClientError naming the path,
/// before anything is attached.
[[nodiscard]] std::string clientFileName(const std::filesystem::path& path);

}  // namespace db
