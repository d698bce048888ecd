// A database file's name for the client on Linux: the file system's own bytes.
#include "file_name.h"

namespace db {

std::string clientFileName(const std::filesystem::path& path) {
    return path.native();
}

}  // namespace db
