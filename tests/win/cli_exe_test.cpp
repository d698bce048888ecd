// The real tornavel-cli.exe as a whole Windows process: a copy of it, its settings file and the
// recording fake gds32.dll in a folder of their own, as an installation has them. The fake logs
// every call the program makes, so the connection attempts, the parameter blocks, the
// statements and the commits are checked against the process's exit code, report and errors.
#include "resync/generator_list.h"
#include "windows_test_support.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using resync::GeneratorList;
using wintest::LoggedCall;

const std::string firma = "C:\\verkon\\data\\FIRMA.FDB";

// The 29 octets: version 1, user_name SYSDBA, password plumdrift, lc_ctype WIN1254.
const std::string programDpb =
    "01 1c 06 53 59 53 44 42 41 1d 09 70 6c 75 6d 64 72 69 66 74 30 07 57 49 4e 31 32 35 34";
// The 5 octets: version 3, write, nowait, rec_version, read_committed.
const std::string programTpb = "03 09 07 11 0f";

const std::string noFileThere =
    "attach * => fail -902 Unsuccessful execution caused by a system error that precludes "
    "successful execution of subsequent statements / I/O error during \"open\" operation for file "
    "\"C:\\verkon\\data\\FIRMA.FDB\" / Error while trying to open file / The system cannot find "
    "the file specified.\n";
const std::string onlyThroughTheServer = "attach 127.0.0.1:* => ok\n" + noFileThere;
const std::string kurBaglanti2Missing =
    "statement select max(id) from KUR_BAGLANTI2 => fail -204 Undefined name / Dynamic SQL "
    "Error / SQL error code = -204 / Table unknown / KUR_BAGLANTI2 / At line 1, column 21\n";

// The text the Windows C runtime writes for a text with "\n" line ends: its streams are in
// text mode, where each "\n" goes out as CR LF.
std::string asWritten(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::wstring wide(const std::string& utf8) {
    const int size = static_cast<int>(utf8.size());
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    out.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), size)));
    return out;
}

// The path as code page 1254 text, the way a Turkish Windows hands it to the client.
std::string codePage1254(const fs::path& path) {
    const std::wstring text = path.wstring();
    const int size = static_cast<int>(text.size());
    std::string out(static_cast<std::size_t>(size) * 2, '\0');
    out.resize(static_cast<std::size_t>(WideCharToMultiByte(
        1254, 0, text.data(), size, out.data(), static_cast<int>(out.size()), nullptr, nullptr)));
    return out;
}

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// The generators the list sets, each with its entry (from 1) and table.
struct ListedGenerator {
    int entry;
    std::string table;
    std::string generator;
};
std::vector<ListedGenerator> listedGenerators() {
    std::vector<ListedGenerator> out;
    for (std::size_t i = 0; i < GeneratorList.size(); ++i)
        if (!GeneratorList[i].generator.empty())
            out.push_back({static_cast<int>(i + 1), std::string(GeneratorList[i].table),
                           std::string(GeneratorList[i].generator)});
    return out;
}

// One row of the text report: "#  TABLE  GENERATOR  CURRENT  MAX(ID)  READ  STATUS".
struct ReportRow {
    int entry = 0;
    std::string table, generator, current, largest, read, status;
};
// The rows of a text report, in report order; the header and the summary line are no rows.
std::vector<ReportRow> reportRows(const std::string& report) {
    std::vector<ReportRow> rows;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        ReportRow row;
        if (!(words >> row.entry >> row.table >> row.generator >> row.current >> row.largest >>
              row.read))
            continue;
        // How the largest ID was read: "index", "full scan" or "-".
        if (std::string scan; row.read == "full" && words >> scan) row.read += " " + scan;
        std::getline(words >> std::ws, row.status);
        rows.push_back(row);
    }
    return rows;
}

// The last line of a text, without its line end.
std::string lastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text.substr(text.find_last_of('\n') + 1);
}

std::vector<std::string> names(const std::vector<LoggedCall>& calls) {
    std::vector<std::string> out;
    for (const LoggedCall& call : calls) out.push_back(call.name);
    return out;
}

// A folder laid out as an installation: tornavel-cli.exe and tornavel.conf, the fake
// gds32.dll beside them unless a test leaves it out. APPDATA points at an empty folder, so
// the settings file beside the program is the one read.
class CliExe : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path built = wintest::programFolder() / TORNAVEL_CLI_PROGRAM;
        fs::create_directories(m_programFolder);
        fs::create_directories(m_work);
        fs::create_directories(m_scratch.path() / "AppData");
        fs::copy_file(built, m_programFolder / "tornavel-cli.exe");
        fs::copy_file(built.parent_path() / "tornavel.conf", m_programFolder / "tornavel.conf");
    }

    void placeClient(const fs::path& folder) {
        fs::copy_file(wintest::layoutFolder("client") / "gds32.dll", folder / "gds32.dll");
    }

    // The program run from the working folder, with the fake's log and script of this test.
    wintest::ProcessOutput run(const std::vector<std::wstring>& arguments) {
        return wintest::runProgram(m_programFolder / "tornavel-cli.exe", arguments, m_work);
    }

    wintest::TempFolder m_scratch;
    const fs::path m_programFolder = m_scratch.path() / "Program Files" / "Tornavel";
    const fs::path m_work = m_scratch.path() / "work";
    const wintest::ScopedVariable m_appData{L"APPDATA", (m_scratch.path() / "AppData").wstring()};
};

class CliExeWithClient : public CliExe {
protected:
    void SetUp() override {
        CliExe::SetUp();
        placeClient(m_programFolder);
    }
};

TEST_F(CliExeWithClient, CheckRetriesThroughTheServerAndReportsEachGenerator) {
    // ADRES ahead, BANKA_HAREKET ok, BARKOD_PLU's generator at 527; every other generator
    // reads null (0), against the largest ID the case gives the other tables.
    const std::string values =
        "max ADRES 100\ngenerator ADRES_ID_GEN 1100\n"
        "max BANKA_HAREKET 314\ngenerator BANKA_HAREKET_ID_GEN 314\n"
        "generator GEN_BARKOD_PLU_ID 527\n";
    struct Case {
        const char* name;
        std::string script;
        unsigned long exitCode;
        std::map<std::string, std::string> rows;  // table: "CURRENT MAX(ID) STATUS"
        std::string othersStatus;                 // of every table not in rows
        std::string summary;
    };
    const std::string ahead = "1100 100 ahead";
    const std::string ok = "314 314 ok";
    const Case cases[] = {
        {"SomeBehind",
         "max * 7\nmax BARKOD_PLU 528\n",
         1,
         {{"ADRES", ahead}, {"BANKA_HAREKET", ok}, {"BARKOD_PLU", "527 528 behind"}},
         "behind",
         "check: 110 of 110 generators: 1 ok, 108 behind, 1 ahead, 0 failed"},
        {"NoneBehind",
         "max * 0\nmax BARKOD_PLU 527\n",
         0,
         {{"ADRES", ahead}, {"BANKA_HAREKET", ok}, {"BARKOD_PLU", "527 527 ok"}},
         "ok",
         "check: 110 of 110 generators: 109 ok, 0 behind, 1 ahead, 0 failed"},
        {"ATableFails",
         "max * 0\nmax BARKOD_PLU 527\n" + kurBaglanti2Missing,
         2,
         {{"ADRES", ahead},
          {"BANKA_HAREKET", ok},
          {"KUR_BAGLANTI2",
           "- - Undefined name. Dynamic SQL Error. SQL error code = -204. Table unknown. "
           "KUR_BAGLANTI2. At line 1, column 21."}},
         "ok",
         "check: 110 of 110 generators: 108 ok, 0 behind, 1 ahead, 1 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wintest::FakeClientSession fake(c.script + values + onlyThroughTheServer);
        const wintest::ProcessOutput result = run({L"check", wide(firma)});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        // A failing table is reported on its row, and the check goes on.
        EXPECT_EQ(result.err, "");

        const auto attaches = fake.calls("isc_attach_database");
        ASSERT_EQ(attaches.size(), 2u);
        EXPECT_EQ(attaches[0]["name"], firma);
        EXPECT_EQ(attaches[1]["name"], "127.0.0.1:" + firma);
        for (const LoggedCall& attach : attaches) EXPECT_EQ(attach["dpb"], programDpb);
        const auto starts = fake.calls("isc_start_multiple");
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0]["tpb"], programTpb);
        int statementCalls = 0;
        for (const LoggedCall& call : fake.calls()) {
            if (!call.fields.contains("dialect")) continue;
            ++statementCalls;
            EXPECT_EQ(call["dialect"], "3") << call.name;
        }
        EXPECT_GT(statementCalls, 0);
        // A check changes nothing.
        EXPECT_TRUE(fake.calls("isc_dsql_execute_immediate").empty());
        EXPECT_TRUE(fake.calls("isc_commit_retaining").empty());

        const std::vector<ReportRow> rows = reportRows(result.out);
        const std::vector<ListedGenerator> listed = listedGenerators();
        ASSERT_EQ(rows.size(), listed.size()) << result.out;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(listed[i].table);
            EXPECT_EQ(rows[i].entry, listed[i].entry);
            EXPECT_EQ(rows[i].table, listed[i].table);
            EXPECT_EQ(rows[i].generator, listed[i].generator);
            const auto named = c.rows.find(listed[i].table);
            if (named != c.rows.end())
                EXPECT_EQ(rows[i].current + " " + rows[i].largest + " " + rows[i].status,
                          named->second);
            else
                EXPECT_EQ(rows[i].status, c.othersStatus);
        }
        EXPECT_EQ(lastLine(result.out), c.summary);
    }
}

// Forced, the fix is the window's run: SET GENERATOR for every generator (unforced, those behind
// are raised by increment: tests/cli and tests/resync show it on a real server).
TEST_F(CliExeWithClient, FixSetsEveryGeneratorInListOrderAndCommitsEach) {
    const wintest::FakeClientSession fake(
        "attach * => ok\nmax ADRES 100\ngenerator ADRES_ID_GEN 1100\n"
        "generator BANKA_HAREKET_ID_GEN 7\nmax * 7\n");
    const wintest::ProcessOutput result = run({L"--json", L"fix", L"--force", wide(firma)});
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    EXPECT_EQ(result.err, "");

    // Opened directly, at the first attempt.
    const auto attaches = fake.calls("isc_attach_database");
    ASSERT_EQ(attaches.size(), 1u);
    EXPECT_EQ(attaches[0]["name"], firma);
    EXPECT_EQ(attaches[0]["dpb"], programDpb);

    const std::vector<ListedGenerator> listed = listedGenerators();
    const auto sets = fake.calls("isc_dsql_execute_immediate");
    ASSERT_EQ(sets.size(), listed.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const std::string value = listed[i].table == "ADRES" ? "100" : "7";
        EXPECT_EQ(sets[i]["sql"], "set generator " + listed[i].generator + " TO " + value);
        EXPECT_EQ(sets[i]["dialect"], "3");
    }
    // Each set is committed before the next table is read.
    std::vector<std::string> order;
    for (const std::string& name : names(fake.calls()))
        if (name == "isc_dsql_execute_immediate" || name == "isc_commit_retaining")
            order.push_back(name);
    std::vector<std::string> alternating;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        alternating.push_back("isc_dsql_execute_immediate");
        alternating.push_back("isc_commit_retaining");
    }
    EXPECT_EQ(order, alternating);

    const nlohmann::json document = nlohmann::json::parse(result.out);
    const nlohmann::json& summary = document.at("summary");
    EXPECT_EQ(summary.at("command"), "fix");
    EXPECT_EQ(summary.at("database"), firma);
    EXPECT_EQ(summary.at("attached_as"), firma);
    EXPECT_EQ(summary.at("completed"), true);
    EXPECT_EQ(summary.at("exit_code"), 0);
    EXPECT_TRUE(summary.at("error").is_null());
    const nlohmann::json& rows = document.at("generators");
    ASSERT_EQ(rows.size(), listed.size());
    std::map<std::string, int> counted;
    int changed = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(listed[i].table);
        EXPECT_EQ(rows[i].at("entry"), listed[i].entry);
        EXPECT_EQ(rows[i].at("generator"), listed[i].generator);
        EXPECT_EQ(rows[i].at("new"), listed[i].table == "ADRES" ? 100 : 7);
        ++counted[rows[i].at("status").get<std::string>()];
        if (rows[i].at("changed").get<bool>()) ++changed;
    }
    // ADRES was ahead and is lowered, BANKA_HAREKET was right, the rest were behind (null).
    EXPECT_EQ(counted, (std::map<std::string, int>{{"ahead", 1}, {"ok", 1}, {"behind", 108}}));
    for (const char* status : {"ok", "behind", "ahead", "failed"}) {
        SCOPED_TRACE(status);
        EXPECT_EQ(summary.at(status), counted[status]);
    }
    EXPECT_EQ(summary.at("generators"), rows.size());
    EXPECT_EQ(summary.at("changed"), changed);
    EXPECT_EQ(changed, 109);
}

TEST_F(CliExeWithClient, FixStopsAtAFailingTableWithEveryEarlierOneCommitted) {
    const wintest::FakeClientSession fake("attach * => ok\nmax * 7\n" + kurBaglanti2Missing);
    const wintest::ProcessOutput result = run({L"fix", L"--force", wide(firma)});
    EXPECT_EQ(result.exitCode, 2u);
    // The statement's own lines, without the component's, one a line.
    EXPECT_EQ(result.err, asWritten("Undefined name.\nDynamic SQL Error.\nSQL error code = -204.\n"
                                    "Table unknown.\nKUR_BAGLANTI2.\nAt line 1, column 21.\n"));

    std::vector<std::string> expectedSets;
    for (const ListedGenerator& g : listedGenerators())
        if (g.entry < 50) expectedSets.push_back("set generator " + g.generator + " TO 7");
    std::vector<std::string> sets;
    for (const LoggedCall& call : fake.calls("isc_dsql_execute_immediate"))
        sets.push_back(call["sql"]);
    EXPECT_EQ(sets, expectedSets);

    // Every generator is read first, the failing select among the reads; then each earlier one
    // is set and committed on its own, in list order, and nothing is set or committed after the
    // last of them. Only the report's read of the key columns' types may follow.
    const auto calls = fake.calls();
    const auto named = [](const char* name) {
        return [name](const LoggedCall& call) { return call.name == name; };
    };
    const auto failing = std::find_if(calls.begin(), calls.end(), [](const LoggedCall& call) {
        return call.name == "isc_dsql_prepare" &&
               call["sql"] == "select max(id) from KUR_BAGLANTI2";
    });
    ASSERT_NE(failing, calls.end());
    const auto firstSet =
        std::find_if(calls.begin(), calls.end(), named("isc_dsql_execute_immediate"));
    EXPECT_TRUE(failing < firstSet);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), named("isc_commit_retaining")),
              static_cast<std::ptrdiff_t>(expectedSets.size()));
    for (auto call = firstSet; call != calls.end(); ++call) {
        if (call->name != "isc_dsql_execute_immediate") continue;
        const auto next = std::find_if(call + 1, calls.end(), [](const LoggedCall& later) {
            return later.name == "isc_dsql_execute_immediate" ||
                   later.name == "isc_commit_retaining";
        });
        ASSERT_NE(next, calls.end());
        EXPECT_EQ(next->name, "isc_commit_retaining") << (*call)["sql"];
    }
    const auto lastCommit =
        std::find_if(calls.rbegin(), calls.rend(), named("isc_commit_retaining")).base();
    for (auto call = lastCommit; call != calls.end(); ++call) {
        if (call->name == "isc_dsql_prepare") {
            EXPECT_TRUE((*call)["sql"].starts_with("select rf.rdb$relation_name"))
                << (*call)["sql"];
        }
        EXPECT_NE(call->name, "isc_dsql_execute_immediate");
    }

    const std::vector<ReportRow> rows = reportRows(result.out);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().entry, 50);
    EXPECT_EQ(
        lastLine(result.out),
        "fix --force: 40 of 110 generators, found 0 ok, 39 behind, 0 ahead, 1 failed; 39 changed; "
        "stopped at entry 50 (KUR_BAGLANTI2)");
}

TEST_F(CliExeWithClient, BothAttemptsFailingNameEachWithItsText) {
    const wintest::FakeClientSession fake(
        "attach 127.0.0.1:* => fail -902 Unsuccessful execution caused by a system error that "
        "precludes successful execution of subsequent statements / Unable to complete network "
        "request to host \"127.0.0.1\" / Failed to establish a connection\n" +
        noFileThere);
    const std::string systemError =
        "Form1.PasswordDatabase:\n"
        "Unsuccessful execution caused by a system error that precludes successful execution of "
        "subsequent statements.\n";
    const std::string directError = systemError +
                                    "I/O error during \"open\" operation for file \"" + firma +
                                    "\".\nError while trying to open file.\n"
                                    "The system cannot find the file specified.";
    const std::string retryError = systemError +
                                   "Unable to complete network request to host \"127.0.0.1\".\n"
                                   "Failed to establish a connection.";
    const std::string both = "The direct attempt (" + firma + ") failed:\n" + directError +
                             "\nThe retry through the server (127.0.0.1:" + firma + ") failed:\n" +
                             retryError + "\n";

    const wintest::ProcessOutput text = run({L"check", wide(firma)});
    EXPECT_EQ(text.exitCode, 2u);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, asWritten(both));
    EXPECT_EQ(fake.calls("isc_attach_database").size(), 2u);
    EXPECT_TRUE(fake.calls("isc_start_multiple").empty());

    const wintest::ProcessOutput json = run({L"--json", L"fix", wide(firma)});
    EXPECT_EQ(json.exitCode, 2u);
    EXPECT_EQ(json.err, asWritten(both));
    const nlohmann::json summary = nlohmann::json::parse(json.out).at("summary");
    EXPECT_EQ(summary.at("error").get<std::string>() + "\n", both);
    EXPECT_EQ(summary.at("direct_attempt"),
              (nlohmann::json{{"name", firma}, {"error", directError}}));
    EXPECT_EQ(summary.at("retry_through_server"),
              (nlohmann::json{{"name", "127.0.0.1:" + firma}, {"error", retryError}}));
}

TEST_F(CliExe, AClientLibraryInTheCurrentFolderIsNotLoaded) {
    placeClient(m_work);
    const wintest::FakeClientSession fake("attach * => ok\n");
    const wintest::ProcessOutput result = run({L"check", wide(firma)});
    EXPECT_EQ(result.exitCode, 2u);
    EXPECT_EQ(result.err, asWritten("Can't load library gds32.dll \n"));
    EXPECT_TRUE(fake.calls().empty());
}

// On a Turkish Windows the client takes file names in code page 1254: "Ş" is 0xDE and "ş" is
// 0xFE there. The argument comes in as UTF-16, full or relative to the current folder.
TEST_F(CliExeWithClient, ATurkishPathReachesTheClientInCodePage1254) {
    if (GetACP() != 1254)
        GTEST_SKIP() << "the ANSI code page is " << GetACP()
                     << ", not 1254: run under the windows-x64 test preset (LC_ALL=tr_TR.UTF-8)";
    const fs::path folder = m_work / u8"Şirket verisi";
    const fs::path database = folder / u8"şube 1.fdb";
    std::error_code made;
    fs::create_directories(folder, made);
    if (made)
        GTEST_SKIP() << "no file name with \"\u015E\" can be made here (" << made.message()
                     << "): Wine writes Linux file names in the C library's character set, ASCII "
                        "while the locale tr_TR.UTF-8 is missing";
    std::ofstream(database).close();
    ASSERT_TRUE(fs::exists(database));
    const std::string expectedName = codePage1254(m_work) + "\\\xDEirket verisi\\\xFEube 1.fdb";

    const struct {
        const char* name;
        std::wstring argument;
    } cases[] = {
        {"Full", database.wstring()},
        {"RelativeToTheCurrentFolder", L"\u015Eirket verisi\\\u015Fube 1.fdb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const wintest::FakeClientSession fake("attach * => ok\nmax * 0\n");
        const wintest::ProcessOutput result = run({L"--json", L"check", c.argument});
        EXPECT_EQ(result.exitCode, 0u) << result.err;
        const auto attaches = fake.calls("isc_attach_database");
        ASSERT_EQ(attaches.size(), 1u);
        EXPECT_EQ(attaches[0]["name"], expectedName);

        // The report shows both names as UTF-8: the argument, and the name the client got.
        const nlohmann::json summary = nlohmann::json::parse(result.out).at("summary");
        EXPECT_EQ(summary.at("database"), utf8(fs::path(c.argument)));
        EXPECT_EQ(summary.at("attached_as"), utf8(database));
    }
}

TEST_F(CliExe, CtrlCStopsBetweenTwoTables) {
    GTEST_SKIP() << "Ctrl-C cannot be sent reliably to a console process under Wine; the stop "
                    "between two tables is tested on Linux with SIGINT";
}

}  // namespace
