#pragma once

// The file a Windows module was loaded from, the running program's own by default: the
// program folder of the settings file, the client library beside the program and the tests'
// layout. Windows only; no toolkit.

#include <filesystem>

namespace db {

/// The full path of the file of module (an HMODULE; nullptr: the running program), however
/// long it is (GetModuleFileNameW with a growing buffer).
std::filesystem::path moduleFile(void* module = nullptr);

}  // namespace db
