// A client library for the program tests that holds the program's attach at a moment the test
// picks, so that a signal sent then comes at that moment for certain. Named by client_library=,
// it has the system's client library behind it (its dependency, where every other entry point
// is found) and passes the attach on to it, holding it first (the engine has not started yet)
// or afterwards (the engine has started and put in its own signal handlers).
//
// TORNAVEL_HELD_ATTACH_FOLDER names a folder: the file "held" appears there once the attach is
// held, and the attach goes on once the test has made the file "released".
// TORNAVEL_HELD_ATTACH_MOMENT is "before" or "after"; without both, nothing is held.
#include <ibase.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

using AttachFunction = decltype(&isc_attach_database);

void holdIfAskedAt(std::string_view moment) {
    const char* folder = std::getenv("TORNAVEL_HELD_ATTACH_FOLDER");
    const char* wanted = std::getenv("TORNAVEL_HELD_ATTACH_MOMENT");
    if (folder == nullptr || wanted == nullptr || moment != wanted) return;
    std::ofstream(std::string(folder) + "/held").close();
    const std::string released = std::string(folder) + "/released";
    while (::access(released.c_str(), F_OK) != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

extern "C" ISC_STATUS ISC_EXPORT isc_attach_database(ISC_STATUS* status, short nameLength,
                                                     const ISC_SCHAR* name, isc_db_handle* handle,
                                                     short parametersLength,
                                                     const ISC_SCHAR* parameters) {
    const auto attach = reinterpret_cast<AttachFunction>(::dlsym(RTLD_NEXT, "isc_attach_database"));
    holdIfAskedAt("before");
    const ISC_STATUS result =
        attach(status, nameLength, name, handle, parametersLength, parameters);
    holdIfAskedAt("after");
    return result;
}
