// tornavel-cli.exe expands its own PATH arguments, as Windows programs do: * and ? in a name's
// last part, a folder for its *.fdb and *.gdb files, names compared without regard to case.
// The real program runs with the recording gds32.dll beside it; its attaches show which
// databases it opened, in which order.
#include "windows_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class CliPaths : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path built = wintest::programFolder() / TORNAVEL_CLI_PROGRAM;
        fs::create_directories(m_program);
        fs::create_directories(m_work / "data" / "sub");
        fs::create_directories(m_work / "empty");
        fs::create_directories(m_scratch.path() / "AppData");
        fs::copy_file(built, m_program / "tornavel-cli.exe");
        fs::copy_file(built.parent_path() / "tornavel.conf", m_program / "tornavel.conf");
        fs::copy_file(wintest::layoutFolder("client") / "gds32.dll", m_program / "gds32.dll");
        for (const char* name : {"c.fdb", "A.FDB", "b.gdb", "notes.txt", "sub/d.fdb"})
            std::ofstream(m_work / "data" / name) << "company";
    }

    // The databases attached, by file name, in order: each attach, first or retry, once.
    std::vector<std::string> attached(const std::vector<std::wstring>& arguments,
                                      unsigned long exitCode, std::string* out = nullptr) {
        const wintest::FakeClientSession fake("attach * => ok\nmax * 0\n");
        const wintest::ProcessOutput result =
            wintest::runProgram(m_program / "tornavel-cli.exe", arguments, m_work);
        EXPECT_EQ(result.exitCode, exitCode) << result.out << result.err;
        if (out != nullptr) *out = result.out;
        std::vector<std::string> names;
        for (const wintest::LoggedCall& call : fake.calls("isc_attach_database")) {
            const std::string name = call["name"];
            names.push_back(name.substr(name.find_last_of('\\') + 1));
        }
        return names;
    }

    wintest::TempFolder m_scratch;
    const fs::path m_program = m_scratch.path() / "Program Files" / "Tornavel";
    const fs::path m_work = m_scratch.path() / "work";
    const wintest::ScopedVariable m_appData{L"APPDATA", (m_scratch.path() / "AppData").wstring()};
};

using Names = std::vector<std::string>;

TEST_F(CliPaths, WildcardsAndFoldersGiveTheirFilesInNameOrder) {
    EXPECT_EQ(attached({L"check", L"--jobs", L"1", L"data\\*.fdb"}, 0), (Names{"A.FDB", "c.fdb"}));
    EXPECT_EQ(attached({L"check", L"--jobs", L"1", L"data\\?.GDB"}, 0), (Names{"b.gdb"}));
    EXPECT_EQ(attached({L"check", L"--jobs", L"1", L"data"}, 0),
              (Names{"A.FDB", "b.gdb", "c.fdb"}));
    // The full path of the folder as given, with its own separator.
    EXPECT_EQ(attached({L"check", L"--jobs", L"1", (m_work / L"data").wstring() + L"\\"}, 0),
              (Names{"A.FDB", "b.gdb", "c.fdb"}));
}

TEST_F(CliPaths, APatternThatMatchesNothingAndAnEmptyFolderAreErrorsOfTheirOwn) {
    std::string out;
    EXPECT_EQ(
        attached({L"check", L"--jobs", L"1", L"data\\x*.fdb", L"empty", L"data\\c.fdb"}, 2, &out),
        (Names{"c.fdb"}));
    EXPECT_NE(out.find("error: No file matches data\\x*.fdb."), std::string::npos) << out;
    EXPECT_NE(out.find("error: No database (*.fdb, *.gdb) in the folder empty."), std::string::npos)
        << out;
    EXPECT_NE(out.find("3 databases: 1 ok, 0 behind, 2 failed"), std::string::npos) << out;
}

TEST_F(CliPaths, OneFileNamedAsItIsKeepsTheSingleReport) {
    std::string out;
    EXPECT_EQ(attached({L"check", L"data\\c.fdb"}, 0, &out), (Names{"c.fdb"}));
    EXPECT_EQ(out.find("== "), std::string::npos) << out;
    EXPECT_NE(out.find("\ncheck: 110 of 110 generators: 110 ok, 0 behind, 0 ahead, 0 failed\r\n"),
              std::string::npos)
        << out;
}

}  // namespace
