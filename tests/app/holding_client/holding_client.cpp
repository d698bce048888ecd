// A client library for the program's tests on Linux: the system's libfbclient.so.2, with the
// statements the test names held until the test lets them go on. The program loads it by the
// settings file's client_library= line; every entry point this file does not define comes
// from libfbclient.so.2, which this library depends on, so the program's lookups in it find
// the real ones.
//
//   TORNAVEL_HOLDING_CLIENT_LOG    a file: "sent<TAB>statement" is appended for every
//                                  statement, "hold<TAB>statement" when one starts to wait,
//                                  "go on<TAB>statement" when it goes on, "started<TAB>" once
//                                  a transaction has started (the database is open), and
//                                  "attach<TAB>name<TAB>" with the engine's answer for every
//                                  attach (empty when it succeeded)
//   TORNAVEL_HOLDING_CLIENT_HOLDS  patterns separated by ';' ('*' any run of characters):
//                                  the first statement that matches a pattern (prepared or
//                                  executed at once) waits, before it reaches the client,
//                                  until a file named as the log with ".release" added exists
//                                  (which it then removes); each pattern holds once
#include <ibase.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

bool matches(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) return text.empty();
    if (pattern.front() == '*') {
        for (std::size_t skip = 0; skip <= text.size(); ++skip)
            if (matches(pattern.substr(1), text.substr(skip))) return true;
        return false;
    }
    return !text.empty() && pattern.front() == text.front() &&
           matches(pattern.substr(1), text.substr(1));
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::vector<std::string> patternsToHold() {
    std::vector<std::string> patterns;
    const std::string list = environment("TORNAVEL_HOLDING_CLIENT_HOLDS");
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(';', start), list.size());
        if (end > start) patterns.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return patterns;
}

void log(const char* what, std::string_view statement) {
    const std::string file = environment("TORNAVEL_HOLDING_CLIENT_LOG");
    if (file.empty()) return;
    std::ofstream(file, std::ios::app) << what << '\t' << statement << '\n' << std::flush;
}

// A statement that a pattern names waits here until the test lets it go on.
void holdIfNamed(const char* text, unsigned short length) {
    static std::mutex guard;
    static std::vector<std::string> patterns = patternsToHold();
    const std::string statement = length == 0 ? std::string(text) : std::string(text, length);
    log("sent", statement);
    {
        const std::lock_guard lock(guard);
        const auto named =
            std::find_if(patterns.begin(), patterns.end(),
                         [&](const std::string& p) { return matches(p, statement); });
        if (named == patterns.end()) return;
        patterns.erase(named);
    }
    log("hold", statement);
    const std::filesystem::path release = environment("TORNAVEL_HOLDING_CLIENT_LOG") + ".release";
    std::error_code ignored;
    while (!std::filesystem::exists(release, ignored))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::filesystem::remove(release, ignored);
    log("go on", statement);
}

// The real entry point of libfbclient.so.2.
template <typename Function>
Function* real(const char* name) {
    static void* const client = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    return reinterpret_cast<Function*>(dlsym(client, name));
}

}  // namespace

extern "C" {

ISC_STATUS ISC_EXPORT isc_dsql_prepare(ISC_STATUS* status, isc_tr_handle* transaction,
                                       isc_stmt_handle* statement, unsigned short length,
                                       const ISC_SCHAR* text, unsigned short dialect,
                                       XSQLDA* output) {
    holdIfNamed(text, length);
    static auto* const call = real<decltype(isc_dsql_prepare)>("isc_dsql_prepare");
    return call(status, transaction, statement, length, text, dialect, output);
}

ISC_STATUS ISC_EXPORT isc_dsql_execute_immediate(ISC_STATUS* status, isc_db_handle* database,
                                                 isc_tr_handle* transaction, unsigned short length,
                                                 const ISC_SCHAR* text, unsigned short dialect,
                                                 const XSQLDA* input) {
    holdIfNamed(text, length);
    static auto* const call =
        real<decltype(isc_dsql_execute_immediate)>("isc_dsql_execute_immediate");
    return call(status, database, transaction, length, text, dialect, input);
}

ISC_STATUS ISC_EXPORT isc_attach_database(ISC_STATUS* status, short length, const ISC_SCHAR* name,
                                          isc_db_handle* database, short parameterLength,
                                          const ISC_SCHAR* parameters) {
    static auto* const call = real<decltype(isc_attach_database)>("isc_attach_database");
    const ISC_STATUS result = call(status, length, name, database, parameterLength, parameters);
    std::string answer;
    if (result != 0) {
        static auto* const interpret = real<decltype(fb_interpret)>("fb_interpret");
        const ISC_STATUS* vector = status;
        char line[512];
        while (interpret(line, sizeof line, &vector) > 0) answer.append(line).append(" / ");
    }
    log("attach", std::string(name, length == 0 ? std::strlen(name) : std::size_t(length))
                      .append("\t")
                      .append(answer));
    return result;
}

ISC_STATUS ISC_EXPORT isc_start_multiple(ISC_STATUS* status, isc_tr_handle* transaction,
                                         short count, void* vector) {
    static auto* const call = real<decltype(isc_start_multiple)>("isc_start_multiple");
    const ISC_STATUS result = call(status, transaction, count, vector);
    if (result == 0) log("started", "");
    return result;
}

}  // extern "C"
