// Loading the client library on Linux: dlopen through the system's library search.
#include "client_library.h"
#include "internal/library_loader.h"

#include <dlfcn.h>

#include <cerrno>
#include <string>

namespace db {

const char* const defaultClientLibraryName = "libfbclient.so.2";

namespace loader {

LibraryHandle openLibrary(const std::string& name) {
    return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void closeLibrary(LibraryHandle handle) noexcept {
    dlclose(handle);
}

void* symbol(LibraryHandle handle, const char* name) {
    return dlsym(handle, name);
}

// dlsym gives no error number of its own; a missing entry point is a function this
// system does not implement, and dlerror says which one.
int lastErrorCode() {
    return ENOSYS;
}

std::string lastErrorText() {
    const char* text = dlerror();
    return text != nullptr ? text : "";
}

}  // namespace loader

}  // namespace db
