#include "db/module_file.h"

#include <windows.h>

#include <string>

namespace db {

std::filesystem::path moduleFile(void* module) {
    const auto handle = static_cast<HMODULE>(module);
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(handle, path.data(), static_cast<DWORD>(path.size()));
        // A full buffer means the path was cut: try again with twice the room.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace db
