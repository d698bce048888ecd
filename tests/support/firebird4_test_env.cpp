#include "firebird4_test_env.h"

#include "firebird_test_env.h"
#include "resync/generator_list.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace testsupport {
namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// "127.0.0.1/3063" as host and port.
std::pair<std::string, std::string> hostAndPort() {
    const std::string server = environmentValue("TORNAVEL_FB4_SERVER");
    const auto slash = server.find('/');
    if (slash == std::string::npos) return {server, "3050"};
    return {server.substr(0, slash), server.substr(slash + 1)};
}

bool answers(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr)
        return false;
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd < 0) continue;
        const bool connected = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        close(fd);
        if (connected) return true;
    }
    return false;
}

std::string sanitized(std::string_view name) {
    std::string result;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        result += plain ? c : '_';
    }
    return result;
}

}  // namespace

std::string firebird4Absence() {
    if (const std::string why = environmentValue("TORNAVEL_FB4_UNAVAILABLE"); !why.empty())
        return "no Firebird 4 server here: " + why;
    if (environmentValue("TORNAVEL_FB4_SERVER").empty())
        return "no Firebird 4 server: TORNAVEL_FB4_SERVER is not set (scripts/fb4server start, "
               "then eval \"$(scripts/fb4server env)\")";
    return {};
}

std::string firebird4Problem() {
    static const std::string problem = [] {
        const auto [host, port] = hostAndPort();
        if (answers(host, port)) return std::string();
        return "TORNAVEL_FB4_SERVER is " + host + "/" + port +
               ", but nothing answers there (start it with scripts/fb4server start)";
    }();
    return problem;
}

std::string firebird4Database(const std::string& fileName) {
    std::string name = "process";
    if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info())
        name = std::string(test->test_suite_name()) + "." + test->name();
    // The folder as the server sees it, inside the root, and as this process reaches it.
    const std::string inside = environmentValue("TORNAVEL_FB4_DATA") + "/" + sanitized(name) + "-" +
                               std::to_string(getpid());
    const std::filesystem::path here = environmentValue("TORNAVEL_FB4_ROOT") + inside;
    if (!std::filesystem::exists(here)) {
        std::filesystem::create_directories(here);
        // The server runs as its own user and creates the files.
        std::filesystem::permissions(here, std::filesystem::perms::all);
    }
    std::filesystem::remove(here / fileName);
    return environmentValue("TORNAVEL_FB4_SERVER") + ":" + inside + "/" + fileName;
}

std::map<std::string, std::int64_t> largestAfterDrawingNextKeys(const std::string& database) {
    std::string inserts;
    std::string select;
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        if (entry.generator.empty()) continue;
        const std::string table(entry.table);
        const std::string generator(entry.generator);
        inserts += "insert into " + table + " (ID) values (gen_id(" + generator + ", 1));\n";
        select += (select.empty() ? "select " : ", ") + std::string("(select max(ID) from ") +
                  table + ") as " + generator;
    }
    runIsql(database, inserts + "commit;\n");
    std::map<std::string, std::int64_t> largest;
    for (const auto& [generator, text] : queryRow(database, select + " from rdb$database;"))
        largest[generator] = std::stoll(text);
    return largest;
}

}  // namespace testsupport
