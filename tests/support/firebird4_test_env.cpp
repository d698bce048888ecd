/*
 * Tells whether a Firebird 4 server named by environment variables can be used, and makes
 * databases on it for the running test. Each database file has two names: a path inside the
 * server's root, which goes into the connection string, and a path on this machine, which the file
 * operations use. A company database is built once under a name derived from its script, then
 * copied into the test's folder, opened to the server's user and changed through isql.
 */
#include "firebird4_test_env.h"

#include "firebird_test_env.h"
#include "resync/generator_list.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>

namespace testsupport {
namespace {

// "127.0.0.1/3063" as host and port.
std::pair<std::string, std::string> hostAndPort() {
    const std::string server = environmentValue("TORNAVEL_FB4_SERVER");
    // Without a slash the whole value is the host, and the port falls back to 3050, Firebird's
    // usual one.
    const auto slash = server.find('/');
    if (slash == std::string::npos) return {server, "3050"};
    return {server.substr(0, slash), server.substr(slash + 1)};
}

// Tries the resolved addresses in turn until one accepts a TCP connection. The socket is closed at
// once, so true means that something listens there, not that it speaks Firebird's protocol. A host
// that does not resolve counts as no answer.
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

}  // namespace

std::string firebird4Absence() {
    // A reason given by the environment wins over the check for a missing server name, so the skip
    // message carries the more precise cause.
    if (const std::string why = environmentValue("TORNAVEL_FB4_UNAVAILABLE"); !why.empty())
        return "no Firebird 4 server here: " + why;
    if (environmentValue("TORNAVEL_FB4_SERVER").empty())
        return "no Firebird 4 server: TORNAVEL_FB4_SERVER is not set (scripts/fb4server start, "
               "then eval \"$(scripts/fb4server env)\")";
    return {};
}

std::string firebird4Problem() {
    // The probe runs at the first call and its result is kept, so a server started or stopped
    // later in the process does not change the answer.
    static const std::string problem = [] {
        const auto [host, port] = hostAndPort();
        if (answers(host, port)) return std::string();
        return "TORNAVEL_FB4_SERVER is " + host + "/" + port +
               ", but nothing answers there (start it with scripts/fb4server start)";
    }();
    return problem;
}

namespace {

// A folder in the server's data folder: its path inside the root, and on this machine. The
// server runs as its own user and creates the files there.
struct Folder {
    std::string inside;
    std::filesystem::path here;
};

Folder serverFolder(const std::string& name) {
    Folder folder;
    folder.inside = environmentValue("TORNAVEL_FB4_DATA") + "/" + name;
    // Joined as strings because the data folder is an absolute path: the path operator / would
    // drop the root before it. Root "/srv/fb" and data folder "/data" give "/data/kept" inside and
    // "/srv/fb/data/kept" here.
    folder.here = environmentValue("TORNAVEL_FB4_ROOT") + folder.inside;
    if (!std::filesystem::exists(folder.here)) {
        std::filesystem::create_directories(folder.here);
        // Set explicitly because the umask narrows what create_directories grants, and the
        // server's user must be able to create files here.
        std::filesystem::permissions(folder.here, std::filesystem::perms::all);
    }
    return folder;
}

Folder testFolder() {
    std::string name = "process";
    if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info())
        name = std::string(test->test_suite_name()) + "." + test->name();
    // The slashes in a parameterised test's name would nest folders, so they become underscores:
    // "All/Suite.Works/0" in process 42 gives "All_Suite.Works_0-42".
    return serverFolder(sanitized(name) + "-" + std::to_string(getpid()));
}

std::string throughFirebird4(const Folder& folder, const std::string& fileName) {
    return environmentValue("TORNAVEL_FB4_SERVER") + ":" + folder.inside + "/" + fileName;
}

}  // namespace

std::string firebird4Database(const std::string& fileName) {
    const Folder folder = testFolder();
    // Clears a file left by an earlier call with the same name; a missing file is no error. Other
    // files in the folder stay.
    std::filesystem::remove(folder.here / fileName);
    return throughFirebird4(folder, fileName);
}

std::string firebird4Company(const std::string& fileName,
                             const sampledata::CompanyOptions& options) {
    // The kept copy is named after its script, and made under a private name and renamed, so
    // that parallel test processes never see a half-made file.
    const sampledata::CompanyOptions base = sampledata::baseOf(options);
    // The hash covers the whole script, so a changed script leads to another file name instead of
    // an outdated copy. The page size is written before std::hex and stays decimal.
    std::ostringstream keptName;
    keptName << "company-d" << base.dialect << "-p" << base.pageSize << "-" << std::hex
             << std::hash<std::string>{}(sampledata::companyScript(base)) << ".fdb";
    const Folder kept = serverFolder("kept");
    if (!std::filesystem::exists(kept.here / keptName.str())) {
        const std::string building = keptName.str() + ".building-" + std::to_string(getpid());
        std::filesystem::remove(kept.here / building);
        sampledata::buildCompanyDatabase(throughFirebird4(kept, building), base);
        std::filesystem::rename(kept.here / building, kept.here / keptName.str());
    }
    // Comes before the copy because it removes an old target, and copy_file throws when the target
    // exists.
    const std::string name = firebird4Database(fileName);
    const Folder folder = testFolder();
    std::filesystem::copy_file(kept.here / keptName.str(), folder.here / fileName);
    // Written by the server's own user.
    using std::filesystem::perms;
    std::filesystem::permissions(folder.here / fileName,
                                 perms::owner_read | perms::owner_write | perms::group_read |
                                     perms::group_write | perms::others_read | perms::others_write);
    // The changes go to the test's copy alone; the kept base is shared by later calls and must
    // stay as built.
    if (const std::string changes = sampledata::variantScript(options); !changes.empty())
        runIsql(name, changes);
    return name;
}

std::map<std::string, std::int64_t> largestAfterDrawingNextKeys(const std::string& database) {
    std::string inserts;
    std::string select;
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        if (entry.generator.empty()) continue;
        const std::string table(entry.table);
        const std::string generator(entry.generator);
        // For a table T with generator G this adds an insert of gen_id(G, 1) into T, and to the
        // select a column "(select max(ID) from T) as G", so that the result can be keyed by
        // generator.
        inserts += "insert into " + table + " (ID) values (gen_id(" + generator + ", 1));\n";
        select += (select.empty() ? "select " : ", ") + std::string("(select max(ID) from ") +
                  table + ") as " + generator;
    }
    // The commit matters because the select below runs in a separate isql call, which sees only
    // committed rows.
    runIsql(database, inserts + "commit;\n");
    std::map<std::string, std::int64_t> largest;
    for (const auto& [generator, text] : queryRow(database, select + " from rdb$database;"))
        largest[generator] = std::stoll(text);
    return largest;
}

}  // namespace testsupport
