#pragma once

// Loading a library and finding its entry points: the one part of the client library that
// each platform does its own way, dlopen on Linux (client_library_posix.cpp), LoadLibraryExW
// with a search that skips the current folder on Windows (client_library_windows.cpp).
#include <string>

namespace db::loader {

/// A loaded library (a dlopen handle or an HMODULE); null for none.
using LibraryHandle = void*;

/// Loads the library of that name, or a full path; null when it cannot be loaded.
[[nodiscard]] LibraryHandle openLibrary(const std::string& name);
void closeLibrary(LibraryHandle handle) noexcept;
/// The entry point of that name; null when the library has none.
[[nodiscard]] void* symbol(LibraryHandle handle, const char* name);
/// The system's number and description of the last failure of symbol().
[[nodiscard]] int lastErrorCode();
[[nodiscard]] std::string lastErrorText();

}  // namespace db::loader
