// The server fails under the program: it is killed in the middle of a run, it is down when a
// database is chosen, another connection holds a conflicting change. Each test shows what the
// user is told and what the database holds afterwards, read back through a restarted server.
#include "company_fixture.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/statement.h"
#include "fault_env.h"
#include "firebird_test_env.h"
#include "resync/attachments.h"
#include "resync/company_run.h"
#include "resync/generator_list.h"
#include "resync/resync_run.h"
#include "tests/support/components.h"
#include "tests/support/recording_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <iostream>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The client converts file names from the locale's character set; the window runs in UTF-8.
[[maybe_unused]] const bool utf8Locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

const std::string kSystemError =
    "Unsuccessful execution caused by a system error that precludes successful execution of "
    "subsequent statements.\r\n";

// The window's handlers over its two database components, and what the user saw.
struct Window : testsupport::Components {
    // The folder button with the dialog answering name: the edit box ends up showing `shown`;
    // a failure box's text is raised.
    void choose(const std::string& name) {
        const testsupport::WindowChoice choice = testsupport::chooseAsWindow(company, name);
        shown = choice.shown;
        if (!choice.failure.empty()) throw std::runtime_error(choice.failure);
    }
    // "Düzenle": the failure box's text, or "" when the run went through.
    std::string run(const std::function<void()>& pump = {}) {
        const testsupport::WindowRun outcome = testsupport::runAsWindow(company, pump);
        completed = outcome.completed();
        return outcome.failure;
    }
    std::string shown;
    bool completed = false;  // the last run showed the completion box
};

class ServerFaults : public ::testing::Test {
protected:
    void SetUp() override {
        server.emplace(workspace.path() / "server");
        ASSERT_NO_THROW(server->start());
    }
    // A fresh company database; the private server may open it unless told otherwise.
    fs::path company(bool forServer = true) {
        const fs::path file = workspace.path() / "company.fdb";
        testsupport::createCompanyDatabase(file);
        if (forServer) faultstest::handToUnprivilegedUser(file);
        return file;
    }
    faultstest::Workspace workspace;
    std::optional<faultstest::PrivateServer> server;
};

// --- The server is killed in the middle of a run --------------------------------------------

struct KillCase {
    const char* name;
    int tablesBeforeKill;  // the server dies right after this many generators were committed
};

void PrintTo(const KillCase& c, std::ostream* out) {
    *out << c.name;
}

class KilledMidRun : public ServerFaults, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledMidRun, RunStopsTruthfullyAndEveryEarlierTableStaysCommitted) {
    const KillCase& c = GetParam();
    const fs::path file = company();
    const std::string name = server->nameOf(file);
    Window window;
    ASSERT_NO_THROW(window.choose(name));
    ASSERT_EQ(window.shown, name) << "the direct attempt connects";

    // The window handles its waiting input after each committed table, and once more before
    // the run's box.
    int pumps = 0;
    const std::string message = window.run([&] {
        if (++pumps == c.tablesBeforeKill) server->kill();
    });

    const int generatorTables = static_cast<int>(testsupport::expectedGenerators({}).size());
    if (c.tablesBeforeKill == generatorTables) {
        // Everything was committed before the server died and nothing left needs the
        // server, so the run ends as a success, which it is.
        EXPECT_EQ(message, "");
        EXPECT_TRUE(window.completed);
    } else {
        EXPECT_EQ(pumps, c.tablesBeforeKill + 1) << "no table after the failure is visited";
        EXPECT_FALSE(window.completed) << "a failed run never reports completion";
        // The statement of the next table fails with the client's own text and no component
        // line; whether the client notices the closed socket on reading or on writing is up
        // to the system.
        EXPECT_THAT(message,
                    ::testing::AnyOf(kSystemError + "Error reading data from the connection.\r\n",
                                     kSystemError + "Error writing data to the connection.\r\n"));
        std::cout << "failure after " << c.tablesBeforeKill << " tables: " << message;

        // The program keeps running: the components are as the run left them, and a second
        // "Düzenle" fails the same way instead of crashing or hanging.
        EXPECT_TRUE(window.database.connected());
        EXPECT_TRUE(window.transaction.active());
        const std::string again = window.run();
        EXPECT_TRUE(again.starts_with(kSystemError)) << again;
        EXPECT_FALSE(window.completed);
    }

    // Closing the dead connection raises nothing and leaves both components closed.
    window.database.disconnect();
    EXPECT_FALSE(window.database.connected());
    EXPECT_FALSE(window.transaction.active());

    ASSERT_NO_THROW(server->start());
    EXPECT_EQ(testsupport::generatorValues(name), testsupport::committedUpTo(c.tablesBeforeKill));

    // Choosing the database again connects afresh, and a whole run completes.
    ASSERT_NO_THROW(window.choose(name));
    EXPECT_EQ(window.shown, name);
    EXPECT_EQ(window.run(), "");
    EXPECT_TRUE(window.completed);
    window.database.disconnect();
    EXPECT_EQ(testsupport::generatorValues(name), testsupport::committedUpTo(generatorTables));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, KilledMidRun,
    ::testing::Values(KillCase{"AfterTheFirstTable", 1}, KillCase{"InTheMiddle", 40},
                      KillCase{"AfterTheLastGenerator", static_cast<int>(resync::GeneratorCount)}),
    [](const auto& row) { return std::string(row.param.name); });

// --- A database chosen while the server is up or down ---------------------------------------

enum class FileKind { Readable, Unreadable, Missing };

struct ChoiceCase {
    const char* name;
    bool serverUp;
    FileKind file;
    // "" when the choice connects by the plain path; else the failure's message with {P} for
    // the path.
    std::string expected;
};

std::string withPath(std::string text, const std::string& path) {
    for (auto at = text.find("{P}"); at != std::string::npos; at = text.find("{P}", at)) {
        text.replace(at, 3, path);
        at += path.size();
    }
    return text;
}

void PrintTo(const ChoiceCase& c, std::ostream* out) {
    *out << c.name;
}

class ChoiceWithServer : public ServerFaults, public ::testing::WithParamInterface<ChoiceCase> {};

// The choice runs in the open helper as an ordinary user (nobody, when the tests run as root),
// whose client sends "127.0.0.1:" names to the private server: the direct attempt and the
// retry then meet the file as a user and a server without special rights would.
TEST_P(ChoiceWithServer, ShowsTheRetrysOutcomeWithoutHangingAndLeavesTheFileAlone) {
    const ChoiceCase& c = GetParam();
    fs::path file = workspace.path() / "company.fdb";
    if (c.file != FileKind::Missing) file = company(c.file == FileKind::Readable);
    // No permission for anyone; when the tests run as root it also stays root's file.
    if (c.file == FileKind::Unreadable) fs::permissions(file, fs::perms::none);
    if (!c.serverUp) server->kill();
    const std::string before = faultstest::fingerprint(file);

    const faultstest::ProcessResult result = faultstest::runProgram(
        {faultstest::helperProgramIn(workspace.path() / "bin").string(), file.string()},
        server->clientEnvironment(), true, 60s);
    ASSERT_TRUE(result.finished) << "the choice hung: " << result.output;
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::cout << "choice answered in " << result.elapsed.count() << " ms\n";

    const std::string path = file.string();
    if (c.expected.empty()) {
        EXPECT_EQ(result.output, "connected\n--\n" + path + "\n--\n");
    } else {
        EXPECT_EQ(result.output,
                  "failed\n--\n127.0.0.1:" + path + "\n--\n" + withPath(c.expected, path));
        EXPECT_EQ(faultstest::fingerprint(file), before) << "the chosen file was changed";
    }
}

const std::string kNetworkError = "Form1.PasswordDatabase:\r\n" + kSystemError +
                                  "Unable to complete network request to host \"127.0.0.1\".\r\n"
                                  "Failed to establish a connection.\r\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, ChoiceWithServer,
    ::testing::Values(ChoiceCase{"ReadableWithServerUp", true, FileKind::Readable, ""},
                      ChoiceCase{"ReadableWithServerDown", false, FileKind::Readable, ""},
                      ChoiceCase{"UnreadableWithServerUp", true, FileKind::Unreadable,
                                 "Form1.PasswordDatabase:\r\n" + kSystemError +
                                     "I/O error during \"open\" operation for file \"{P}\".\r\n"
                                     "Error while trying to open file.\r\n"
                                     "Permission denied.\r\n"},
                      ChoiceCase{"UnreadableWithServerDown", false, FileKind::Unreadable,
                                 kNetworkError},
                      ChoiceCase{"MissingWithServerDown", false, FileKind::Missing, kNetworkError}),
    [](const auto& row) { return std::string(row.param.name); });

// --- Another connection holds an uncommitted change of a generator ------------------------
//
// Firebird 3 takes no lock for "set generator": the value is applied when its transaction
// commits. A change that another connection holds open therefore never makes the run wait or
// fail; the last of the two commits decides the value.

struct HeldCase {
    const char* name;
    bool otherCommits;  // after the run: commit the held change, or close and roll it back
};

void PrintTo(const HeldCase& c, std::ostream* out) {
    *out << c.name;
}

class HeldGenerator : public ServerFaults, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldGenerator, RunNeitherWaitsNorFailsAndTheLastCommitDecides) {
    const HeldCase& c = GetParam();
    const fs::path file = company();
    const std::string name = server->nameOf(file);
    Window other, window;
    ASSERT_NO_THROW(other.choose(name));
    ASSERT_NO_THROW(window.choose(name));
    {
        db::Statement alter(other.transaction);
        alter.setSql("set generator STOK_ID_GEN TO 777");
        alter.executeImmediate();
    }

    // The holder runs on this same thread: had the run waited for it, the run would never
    // come back, and the test would end on its time-out instead.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(window.run(), "");
    std::cout << "run beside the held change took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count()
              << " ms\n";
    EXPECT_TRUE(window.completed);
    EXPECT_TRUE(other.transaction.active()) << "the other change is still held";

    if (c.otherCommits) other.transaction.commitRetaining();
    other.database.disconnect();
    window.database.disconnect();
    auto expected = testsupport::expectedGenerators({});
    if (c.otherCommits) expected.at("STOK_ID_GEN") = 777;
    EXPECT_EQ(testsupport::generatorValues(name), expected);
}

INSTANTIATE_TEST_SUITE_P(Faults, HeldGenerator,
                         ::testing::Values(HeldCase{"OtherRollsBack", false},
                                           HeldCase{"OtherCommitsLater", true}),
                         [](const auto& row) { return std::string(row.param.name); });

// --- The server is killed in the middle of tornavel-cli's fix --------------------------------

// The fix reads every generator first, then decides each in list order; the raises go to the
// server together, before the next lowering and at the end. Killed as the fix reaches a
// generator, the server keeps every write committed before, and nothing after: the database
// holds a list-order prefix of the fix, and the report's last row is the first generator not
// written, with the client's text, every row before it written.
TEST_F(ServerFaults, AFixKilledMidwayLeavesAListOrderPrefixAndSaysWhere) {
    for (const int killAt : {2, 40, 110}) {
        SCOPED_TRACE("killed at generator " + std::to_string(killAt));
        fs::remove(workspace.path() / "company.fdb");
        const fs::path file = company();
        const std::string name = server->nameOf(file);
        resync::CompanyRunResult result;
        {
            testsupport::Components run;
            run.open(name);
            resync::CompanyRunHooks hooks;
            int reached = 0;
            hooks.atMoment = [&](std::string_view, resync::FixMoment moment) {
                if (moment == resync::FixMoment::GeneratorRead && ++reached == killAt)
                    server->kill();
            };
            result = resync::runCompany(run.company, {resync::SetPolicy::Always}, hooks);
            run.database.disconnect();
        }
        ASSERT_FALSE(result.rows.empty());
        const std::size_t failed = result.rows.size() - 1;
        EXPECT_LE(failed, static_cast<std::size_t>(killAt));
        EXPECT_THAT(result.failure, ::testing::HasSubstr("Error "));
        EXPECT_EQ(result.rows.back().error, result.failure);
        for (std::size_t i = 0; i < failed; ++i) EXPECT_EQ(result.rows[i].error, "") << i;
        std::cout << "killed at generator " << killAt << ": the report stops at " << failed + 1
                  << "\n";

        ASSERT_NO_THROW(server->start());
        EXPECT_EQ(testsupport::generatorValues(name),
                  testsupport::committedUpTo(static_cast<int>(failed)));
    }
}

}  // namespace
