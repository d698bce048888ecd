// Where the client library is looked for on Windows, run from a folder with no gds32.dll
// beside the program: the current folder and relative folders of PATH are never searched,
// absolute folders of PATH are, and a full path loads that file.
#include "db/client_library.h"
#include "db/errors.h"
#include "windows_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using wintest::layoutFolder;

// The search is decided per process: once a gds32.dll is loaded, Windows can answer a later load
// by bare name with that module and look in no folder. So each test must begin and end without
// one.
class ClientSearch : public ::testing::Test {
protected:
    // A fatal assertion here makes GoogleTest skip the test body, so no case runs against a module
    // left from before.
    void SetUp() override { ASSERT_TRUE(wintest::loadedModule(L"gds32.dll").empty()); }
    // Each case starts from a process without the library, as a new program run does.
    void TearDown() override { wintest::unloadClientLibraries(); }
};

struct SearchCase {
    const char* name;
    // The folder, PATH and file name are functions, called only when their case's turn comes in
    // the loop; the expected failure is worked out while the table is built.
    std::function<fs::path()> currentFolder;
    std::function<std::wstring()> path;  // PATH during the load
    std::function<std::string()> fileName;
    std::string failure;  // "" when the fake gds32.dll from client/ loads
};

TEST_F(ClientSearch, LooksInThePathsFoldersButNeverInTheCurrentOne) {
    const auto client = [] { return layoutFolder("client"); };
    const auto search = [] { return layoutFolder("search"); };
    const auto bareName = [] { return std::string("gds32.dll"); };
    const auto noClientOnPath = [] { return layoutFolder("search").wstring(); };
    // The trailing space belongs to the message, as the texts are compared whole.
    const std::string cannotLoad = "Can't load library gds32.dll ";
    const SearchCase cases[] = {
        {"PlantedInTheCurrentFolder", client, noClientOnPath, bareName, cannotLoad},
        {"OnPathOnlyRelatively", [] { return layoutFolder(""); },
         [] { return std::wstring(L"client;.\\client;..\\win\\client"); }, bareName, cannotLoad},
        {"InAnAbsoluteFolderOfPath", search,
         [] {
             // The client folder comes last, after a folder called nowhere and an empty entry
             // (";;"), so the search has to get past both to find it.
             return layoutFolder("nowhere").wstring() + L";;" + layoutFolder("client").wstring();
         },
         bareName, ""},
        {"InAQuotedFolderOfPath", search,
         [] { return L"\"" + layoutFolder("client").wstring() + L"\""; }, bareName, ""},
        {"ByFullPath", search, noClientOnPath,
         [] { return (layoutFolder("client") / "gds32.dll").string(); }, ""},
        {"ByFullPathWithForwardSlashes", search, noClientOnPath,
         [] { return (layoutFolder("client") / "gds32.dll").generic_string(); }, ""},
        {"ByARelativePath", search, noClientOnPath,
         [] { return std::string("..\\client\\gds32.dll"); },
         "Can't load library ..\\client\\gds32.dll "},
        {"ByAFullPathThatDoesNotExist", search, noClientOnPath,
         [] { return (layoutFolder("nowhere") / "gds32.dll").string(); },
         "Can't load library " + (layoutFolder("nowhere") / "gds32.dll").string() + " "},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const wintest::ScopedCurrentFolder folder(c.currentFolder());
        const wintest::ScopedVariable path(L"PATH", c.path());
        // Declared after the folder and PATH, so it is destroyed before them at the end of the
        // round.
        db::ClientLibrary library(c.fileName());
        if (c.failure.empty()) {
            EXPECT_NO_THROW((void)library.api());
            // A load without an exception isn't enough: a gds32.dll from some other folder would
            // pass too, so the module's own path is compared.
            EXPECT_EQ(wintest::loadedModule(L"gds32.dll"), layoutFolder("client") / "gds32.dll");
        } else {
            try {
                (void)library.api();
                ADD_FAILURE() << "loaded " << wintest::loadedModule(L"gds32.dll");
            } catch (const db::ClientError& e) {
                EXPECT_EQ(std::string(e.what()), c.failure);
            }
            EXPECT_FALSE(library.loaded());
        }
        // TearDown runs once, after the whole table. Without this call the module from
        // InAnAbsoluteFolderOfPath would still be there when InAQuotedFolderOfPath asks for the
        // same bare name.
        wintest::unloadClientLibraries();
    }
}

TEST_F(ClientSearch, AFailedLoadIsTriedAgainAtTheNextUse) {
    const wintest::ScopedCurrentFolder folder(layoutFolder("search"));
    // One object serves both attempts, so a remembered failure would show up in the second.
    db::ClientLibrary library;
    {
        // The inner block ends this PATH before the next one is set.
        const wintest::ScopedVariable path(L"PATH", layoutFolder("search").wstring());
        EXPECT_THROW((void)library.api(), db::ClientError);
    }
    const wintest::ScopedVariable path(L"PATH", layoutFolder("client").wstring());
    EXPECT_NO_THROW((void)library.api());
    EXPECT_TRUE(library.loaded());
}

TEST_F(ClientSearch, ALibraryWithoutAnEntryPointIsNotLoaded) {
    const fs::path incomplete = layoutFolder("interbase") / "gds32.dll";
    db::ClientLibrary library(incomplete.string());
    try {
        (void)library.api();
        ADD_FAILURE() << "loaded";
    } catch (const db::ClientError& e) {
        // ERROR_PROC_NOT_FOUND, with the system's own description of it.
        EXPECT_FALSE(wintest::systemErrorText(127).empty());
        EXPECT_EQ(std::string(e.what()),
                  "System Error.  Code: 127.\r\n" + wintest::systemErrorText(127));
    }
    EXPECT_FALSE(library.loaded());
    // The object's own state doesn't show whether the process still holds the rejected file, so
    // the module is looked up as well.
    EXPECT_TRUE(wintest::loadedModule(L"gds32.dll").empty()) << "left loaded";
}

}  // namespace
