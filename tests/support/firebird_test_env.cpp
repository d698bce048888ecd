/*
 * Finds the test server and a scratch folder for the running test, and queries databases by
 * running isql and parsing the text it prints. Queries use isql's list mode, where a column's name
 * is followed by its value; the generator, dialect and version helpers build on the two query
 * functions and convert that text strictly to integers. The server probe, the engine version and
 * the last scratch folder are kept in function statics, so they last as long as the process.
 */
#include "firebird_test_env.h"

#include "resync/generator_list.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace testsupport {
namespace {

std::string trimmed(std::string_view text) {
    // Text of blanks alone has no first character to keep and must return here, since the substr
    // below needs a valid start.
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) {
        return {};
    }
    const auto end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

// Accepts the text only when the number fills it: "12x" uses 2 of 3 characters and throws. Empty
// text, "<null>" and values out of range make stoll throw, which ends in the same error naming
// what was read.
std::int64_t toInteger(const std::string& text, std::string_view what) {
    std::size_t used = 0;
    std::int64_t value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size()) {
        throw std::runtime_error("not an integer for " + std::string(what) + ": \"" + text + "\"");
    }
    return value;
}

}  // namespace

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and one set to nothing look the same to callers; a std::string must not be
    // built from the null pointer.
    return value == nullptr ? std::string() : std::string(value);
}

// Works byte by byte, so a UTF-8 letter of two bytes becomes two underscores. Different names can
// meet: "a/b" and "a_b" both give "a_b".
std::string sanitized(std::string_view name) {
    std::string result;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        result += plain ? c : '_';
    }
    return result;
}

std::string serverHost() {
    return environmentValue("TORNAVEL_TEST_SERVER");
}

std::string serverProblem() {
    // The first answer is kept for the whole process, whatever happens to the server or the
    // variables afterwards.
    static const std::string problem = [] {
        const std::string host = serverHost();
        // The server's port: its clients share its configuration, which names the port that
        // "127.0.0.1:" + path reaches.
        std::string port = environmentValue("TORNAVEL_FB_PORT");
        if (port.empty()) {
            port = "3050";
        }
        if (host.empty()) {
            return std::string("TORNAVEL_TEST_SERVER is not set");
        }
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
            return "the test server's host " + host + " cannot be resolved";
        }
        std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
        for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
            const int fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
            // A socket can fail for one address family alone, as where IPv6 is off, so the next
            // address still gets its try.
            if (fd < 0) {
                continue;
            }
            const bool connected = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
            close(fd);
            if (connected) {
                return std::string();
            }
        }
        return "TORNAVEL_TEST_SERVER is " + host + ", but nothing answers on " + host + ":" + port +
               " (start it with scripts/fbserver start)";
    }();
    return problem;
}

std::string throughServer(const std::filesystem::path& path) {
    return serverHost() + ":" + path.string();
}

std::filesystem::path scratchDirectory() {
    // Only the latest name is remembered. Going back to an earlier name, or to "process" outside a
    // test, empties that folder and makes it anew.
    static std::string lastTest;
    static std::filesystem::path lastFolder;

    std::string name = "process";
    if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name = std::string(test->test_suite_name()) + "." + test->name();
    }
    if (name == lastTest && !lastFolder.empty()) {
        return lastFolder;
    }
    std::filesystem::path base = environmentValue("TORNAVEL_TEST_DATA");
    if (base.empty()) {
        base = std::filesystem::temp_directory_path() / "tornavel-test-data";
    }
    // The process id keeps parallel test processes apart; the removal below clears what an earlier
    // process with the same id left behind.
    const std::filesystem::path folder = base / (sanitized(name) + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    lastTest = name;
    lastFolder = folder;
    return folder;
}

// The sql must bring its own closing semicolon, because only a line break is added to it.
std::map<std::string, std::string> queryRow(const std::string& database, const std::string& sql) {
    // In list mode isql-fb prints each column of a row as "NAME value" on a line of its
    // own, and a blank line between rows.
    const std::string output = runIsql(database, "set list on;\n" + sql + "\n");
    std::map<std::string, std::string> row;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (trimmed(line).empty()) {
            // Blank lines before the first column are skipped; the first one after it ends the
            // row, so later rows are ignored.
            if (!row.empty()) {
                break;
            }
            continue;
        }
        // Splits at the first blank: "ID     42" gives "ID" and "42", and blanks inside a value
        // survive. A line without a blank is a column with an empty value.
        const auto nameEnd = line.find(' ');
        const std::string columnName = line.substr(0, nameEnd);
        // Columns of the same name overwrite each other, so a query that yields several like-named
        // columns needs aliases.
        row[columnName] =
            nameEnd == std::string::npos ? std::string() : trimmed(line.substr(nameEnd));
    }
    if (row.empty()) {
        throw std::runtime_error("no row from " + database + ": " + sql);
    }
    return row;
}

std::string queryValue(const std::string& database, const std::string& sql) {
    const std::string output = runIsql(database, "set list on;\n" + sql + "\n");
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!trimmed(line).empty()) {
            const auto nameEnd = line.find(' ');
            return nameEnd == std::string::npos ? std::string() : trimmed(line.substr(nameEnd));
        }
    }
    throw std::runtime_error("no row from " + database + ": " + sql);
}

std::int64_t generatorValue(const std::string& database, std::string_view generator) {
    const std::string name(generator);
    // A step of 0 makes gen_id return the current value without advancing the generator.
    return toInteger(queryValue(database, "select gen_id(" + name + ", 0) from rdb$database;"),
                     name);
}

std::map<std::string, std::int64_t> generatorValues(const std::string& database) {
    std::string sql = "select ";
    bool first = true;
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        if (entry.generator.empty()) {
            continue;
        }
        const std::string name(entry.generator);
        // The alias is needed because every gen_id column would otherwise be called GEN_ID and
        // queryRow would keep just one. The flag changes only after an entry is added, so skipped
        // entries at the start leave no stray comma.
        sql += (first ? "" : ", ") + std::string("gen_id(") + name + ", 0) as " + name;
        first = false;
    }
    sql += " from rdb$database;";
    std::map<std::string, std::int64_t> values;
    for (const auto& [name, text] : queryRow(database, sql)) {
        values[name] = toInteger(text, name);
    }
    return values;
}

int databaseDialect(const std::string& database) {
    return static_cast<int>(
        toInteger(queryValue(database, "select mon$sql_dialect from mon$database;"), "dialect"));
}

int engineMajorVersion(const std::string& database) {
    const std::string version = queryValue(
        database, "select rdb$get_context('SYSTEM', 'ENGINE_VERSION') from rdb$database;");
    // Keeps what stands before the first dot: "3.0.11" gives 3. Without a dot, find returns npos
    // and the whole text is converted.
    return static_cast<int>(toInteger(version.substr(0, version.find('.')), "engine version"));
}

int testServerEngineMajorVersion() {
    static const int major = [] {
        // The file lands in the scratch folder of whichever test asks first; later tests get the
        // kept number without a database.
        const std::string name = throughServer(scratchDirectory() / "engine-version.fdb");
        createDatabase(name, 3, "");
        return engineMajorVersion(name);
    }();
    return major;
}

int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address{};
    // The port stays 0 from the initialiser, which asks the system to choose one; getsockname then
    // reads the choice back.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    // Closed before returning so that the caller can bind the port itself. Nothing reserves it in
    // between, so it should be used soon.
    close(fd);
    if (!ok) throw std::runtime_error("no free port on 127.0.0.1");
    return ntohs(address.sin_port);
}

}  // namespace testsupport
