// The installed program as the users of a machine meet it. The build is installed as root into
// a temporary prefix, and the installed tornavel-cli checks a company database as two other
// users: a member of the group firebird, who reads the installed settings file and opens the
// database with the embedded engine, and a user outside that group, who cannot read the
// installed file, is told who can, and with a settings file of their own connects through the
// server on this machine.
//
// The embedded engine's lock folder is a private one made like the system's /tmp/firebird
// (root, group firebird, 0770), so the members of the group may use it and nobody else may.
#include "company_fixture.h"
#include "db/settings.h"
#include "fault_env.h"
#include "firebird_test_env.h"
#include "resync/generator_list.h"
#include "sampledata/process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <optional>
#include <sstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kGroup = "firebird";
constexpr const char* kMember = "tornavel-member";
constexpr const char* kOutsider = "tornavel-outsider";
constexpr uid_t kServerUser = 65534;  // nobody, who runs the private server

std::optional<gid_t> groupId(const char* name) {
    const group* entry = getgrnam(name);
    return entry == nullptr ? std::nullopt : std::optional<gid_t>(entry->gr_gid);
}

bool inGroup(const char* user, const char* groupName) {
    const group* entry = getgrnam(groupName);
    for (char** member = entry == nullptr ? nullptr : entry->gr_mem; member && *member; ++member)
        if (std::string_view(*member) == user) return true;
    return false;
}

// A program that changes the machine (useradd, cmake --install): output and errors together.
tools::ProcessResult runAdministration(const std::vector<std::string>& args,
                                       std::chrono::seconds timeout = 60s) {
    return tools::runProcess(args, {.mergeErrors = true, .timeout = timeout});
}

// A throwaway system user without a home folder, made when missing; a member of the group
// firebird or not. Returns what went wrong, or "".
std::string ensureUser(const char* user, bool member) {
    if (getpwnam(user) == nullptr) {
        std::vector<std::string> args{"useradd",      "--system", "--no-create-home", "--home-dir",
                                      "/nonexistent", "--shell",  "/usr/sbin/nologin"};
        if (member) args.insert(args.end(), {"--groups", kGroup});
        args.emplace_back(user);
        const tools::ProcessResult made = runAdministration(args);
        if (made.exitCode != 0) return "useradd " + std::string(user) + ": " + made.out;
    } else if (member && !inGroup(user, kGroup)) {
        const tools::ProcessResult added =
            runAdministration({"usermod", "--append", "--groups", kGroup, user});
        if (added.exitCode != 0) return "usermod " + std::string(user) + ": " + added.out;
    }
    if (!member && inGroup(user, kGroup))
        return std::string(user) + " must not be a member of the group " + kGroup;
    return {};
}

void giveTo(const fs::path& path, uid_t user, gid_t groupOwner, fs::perms mode) {
    if (chown(path.c_str(), user, groupOwner) != 0)
        throw std::system_error(errno, std::generic_category(), "chown " + path.string());
    fs::permissions(path, mode);
}

// The JSON report at the start of the output; a failure's message on stderr may follow it.
nlohmann::json reportOf(const std::string& output) {
    std::istringstream in(output);
    nlohmann::json report;
    in >> report;
    return report;
}

struct UserCase {
    const char* name;
    const char* user;
    bool ownSettings;           // a copy of the installed file in the user's XDG_CONFIG_HOME
    bool throughServer;         // connects by the loopback retry instead of the plain path
    std::string expectedError;  // when the user cannot connect at all; {S}: the installed file
};

class InstalledProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!faultstest::runningAsRoot())
            GTEST_SKIP() << "needs root: installs the build and runs the installed "
                            "tornavel-cli as two users made for the test";
        if (!groupId(kGroup))
            GTEST_SKIP() << "no group firebird here (the Firebird server package makes it)";
        for (const auto& [user, member] : {std::pair{kMember, true}, std::pair{kOutsider, false}})
            if (const std::string problem = ensureUser(user, member); !problem.empty())
                FAIL() << problem;

        prefix = workspace.path() / "prefix";
        const tools::ProcessResult installed = runAdministration(
            {TORNAVEL_CMAKE, "--install", TORNAVEL_BUILD_DIR, "--prefix", prefix.string()}, 120s);
        ASSERT_EQ(installed.exitCode, 0) << installed.out;
        installOutput = installed.out;

        server.emplace(workspace.path() / "server");
        ASSERT_NO_THROW(server->start());
        lockFolder = workspace.path() / "lock";
        fs::create_directory(lockFolder);
        giveTo(lockFolder, 0, *groupId(kGroup), fs::perms::owner_all | fs::perms::group_all);
        // Read and written by the members of the group with the embedded engine, and by the
        // server's user through the server.
        fs::create_directory(workspace.path() / "data");
        company = workspace.path() / "data" / "company.fdb";
        testsupport::createCompanyDatabase(company);
        giveTo(company, kServerUser, *groupId(kGroup),
               fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                   fs::perms::group_write);
    }

    // The installed tornavel-cli's JSON check of the company database, run as user with
    // XDG_CONFIG_HOME at configHome (empty: unset).
    tools::ProcessResult check(const std::string& user, const fs::path& configHome) {
        return tools::runProcess(
            {"setpriv", "--reuid=" + user, "--regid=" + user, "--init-groups",
             (prefix / "bin" / "tornavel-cli").string(), "--json", "check", company.string()},
            {.environment = {"HOME=" + (workspace.path() / ("home-" + user)).string(),
                             "XDG_CONFIG_HOME=" + configHome.string(),
                             // The private server's configuration: "127.0.0.1:" names reach it.
                             server->clientEnvironment().front(),
                             "FIREBIRD_LOCK=" + lockFolder.string()},
             .mergeErrors = true,
             .timeout = 120s});
    }

    faultstest::Workspace workspace;
    fs::path prefix;
    std::string installOutput;
    std::optional<faultstest::PrivateServer> server;
    fs::path lockFolder;
    fs::path company;
};

TEST_F(InstalledProgram, MembersOfTheGroupAndUsersWithTheirOwnSettingsConnect) {
    const fs::path installedSettings = prefix / "etc" / "tornavel" / "tornavel.conf";
    struct stat info {};
    ASSERT_EQ(stat(installedSettings.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, *groupId(kGroup));
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_NE(installOutput.find(installedSettings.string() +
                                 " is readable by its owner and the group firebird (0640)"),
              std::string::npos)
        << installOutput;

    const UserCase cases[] = {
        {"MemberReadsTheInstalledFile", kMember, false, false, ""},
        {"OutsiderIsToldWhoMayRead", kOutsider, false, false,
         "Cannot read the settings file {S}: Permission denied (readable by user root and "
         "group firebird)"},
        {"OutsiderWithOwnFile", kOutsider, true, true, ""},
    };
    for (const UserCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path configHome;
        if (c.ownSettings) {
            // As the README says: a copy of the installed file that only its user reads.
            const passwd* user = getpwnam(c.user);
            ASSERT_NE(user, nullptr);
            configHome = workspace.path() / ("config-" + std::string(c.user));
            fs::create_directories(configHome / "tornavel");
            fs::copy_file(installedSettings, configHome / "tornavel" / "tornavel.conf");
            giveTo(configHome, user->pw_uid, user->pw_gid, fs::perms::owner_all);
            giveTo(configHome / "tornavel", user->pw_uid, user->pw_gid, fs::perms::owner_all);
            giveTo(configHome / "tornavel" / "tornavel.conf", user->pw_uid, user->pw_gid,
                   fs::perms::owner_read | fs::perms::owner_write);
        }
        const tools::ProcessResult result = check(c.user, configHome);
        ASSERT_FALSE(result.timedOut) << "tornavel-cli hung: " << result.out;
        std::cout << c.name << ": " << result.elapsed.count() << " ms\n";
        EXPECT_EQ(result.out.find(testsupport::kSysdbaPassword), std::string::npos)
            << "the password was printed";
        const nlohmann::json summary = reportOf(result.out).at("summary");

        if (c.expectedError.empty()) {
            const std::string expectedName =
                c.throughServer ? "127.0.0.1:" + company.string() : company.string();
            EXPECT_EQ(summary.at("attached_as"), expectedName) << result.out;
            EXPECT_EQ(summary.at("generators"), resync::GeneratorCount);
            EXPECT_EQ(summary.at("failed"), 0) << result.out;
            EXPECT_EQ(result.exitCode, summary.at("exit_code").get<int>());
            EXPECT_NE(result.exitCode, 2);
        } else {
            std::string expected = c.expectedError;
            expected.replace(expected.find("{S}"), 3, installedSettings.string());
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_TRUE(summary.at("attached_as").is_null());
            EXPECT_EQ(summary.at("error"), expected);
        }
    }
}

// Where `cmake --install` puts the settings file and where the installed program looks for it
// agree for every kind of prefix: /etc for /usr (as a distribution installs), etc/ in the
// prefix for every other. Installed with DESTDIR into a scratch folder, so no root is needed;
// the manual pages and the licence go along.
TEST(InstallPrefix, TheSettingsGoWhereTheInstalledProgramLooks) {
    const faultstest::Workspace workspace;
    for (const fs::path prefix : {"/usr", "/usr/local", "/opt/tornavel"}) {
        SCOPED_TRACE(prefix.string());
        const fs::path destination = workspace.path() / prefix.relative_path();
        const tools::ProcessResult installed = tools::runProcess(
            {TORNAVEL_CMAKE, "--install", TORNAVEL_BUILD_DIR, "--prefix", prefix.string()},
            {.environment = {"DESTDIR=" + destination.string()},
             .mergeErrors = true,
             .timeout = 120s});
        ASSERT_EQ(installed.exitCode, 0) << installed.out;
        const auto inside = [&destination](const fs::path& path) {
            return destination / path.relative_path();
        };
        const fs::path settings = db::settingsFileFor(prefix / "bin");
        EXPECT_EQ(settings, prefix == "/usr" ? fs::path("/etc/tornavel/tornavel.conf")
                                             : prefix / "etc/tornavel/tornavel.conf");
        EXPECT_TRUE(fs::is_regular_file(inside(settings))) << installed.out;
        EXPECT_FALSE(fs::exists(inside("/usr/etc"))) << "a /usr/etc folder was made";
        for (const char* file : {"bin/Tornavel", "bin/tornavel-cli", "share/man/man1/tornavel.1",
                                 "share/man/man1/tornavel-cli.1", "share/doc/Tornavel/LICENSE"})
            EXPECT_TRUE(fs::is_regular_file(inside(prefix / file))) << file;
        EXPECT_EQ(fs::read_symlink(inside(prefix / "share/man/man1/Tornavel.1")), "tornavel.1");
    }
}

}  // namespace
