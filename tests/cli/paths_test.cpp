// The PATH arguments as databases: folders, patterns (as Windows reads them), names as given.
#include "cli/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using cli::DatabaseArgument;

TEST(CliPaths, WildcardMatch) {
    struct Case {
        const char* pattern;
        const char* name;
        bool caseInsensitive;
        bool matches;
    };
    // A match must cover the whole name: "*.fdb" refuses "a.fdb.bak", and "*a*b" refuses "xaxxbx"
    // because the last x is left over after the b. A * may stand for nothing, as in "firma*"
    // against "firma"; a ? takes one character, not two; brackets are plain characters, not a set.
    const Case cases[] = {
        {"*.fdb", "a.fdb", false, true},  {"*.fdb", "A.FDB", false, false},
        {"*.fdb", "A.FDB", true, true},   {"*.fdb", "a.fdb.bak", false, false},
        {"?.gdb", "b.gdb", false, true},  {"?.gdb", "bb.gdb", false, false},
        {"firma*", "firma", false, true}, {"*a*b*", "xaxxbx", false, true},
        {"*a*b", "xaxxbx", false, false}, {"", "", false, true},
        {"***", "anything", false, true}, {"[ab].fdb", "a.fdb", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
        EXPECT_EQ(cli::wildcardMatch(c.pattern, c.name, c.caseInsensitive), c.matches);
    }
}

class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("tornavel-arguments-" +
                  std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The same name can come back on a later run, and files left by one that was stopped would
        // turn up in the expanded lists.
        fs::remove_all(m_root);
        // sub.fdb is a folder whose name ends like a database's, so a match by name alone would
        // list it.
        fs::create_directories(m_root / "data" / "sub.fdb");
        fs::create_directories(m_root / "empty");
        for (const char* name : {"c.fdb", "A.FDB", "b.gdb", "notes.txt", "sub.fdb/d.fdb"})
            std::ofstream(m_root / "data" / name) << "x";
    }
    void TearDown() override { fs::remove_all(m_root); }
    std::string path(const char* relative) const { return (m_root / relative).string(); }
    fs::path m_root;
};

// Turns each result into one string, the path or "! " and the problem, so that one comparison
// covers order, paths and failures.
std::vector<std::string> paths(const std::vector<DatabaseArgument>& databases) {
    std::vector<std::string> out;
    for (const DatabaseArgument& database : databases)
        out.push_back(database.problem.empty() ? database.path : "! " + database.problem);
    return out;
}

TEST_F(Folder, AFolderGivesItsDatabasesAndAPatternItsMatchesWhereTheRulesSaySo) {
    // Both sets of rules are given by hand, so the two behaviours are tested on whichever system
    // runs this.
    const cli::ExpandRules linux{false, false};
    const cli::ExpandRules windows{true, true};
    const std::string data = path("data");
    // A folder: its *.fdb and *.gdb files (A.FDB only where case does not count), in name
    // order; not a folder named like a database, nor a subfolder's files.
    EXPECT_EQ(paths(cli::expandArguments({data}, linux)),
              (std::vector<std::string>{data + "/b.gdb", data + "/c.fdb"}));
    EXPECT_EQ(paths(cli::expandArguments({data}, windows)),
              (std::vector<std::string>{data + "/A.FDB", data + "/b.gdb", data + "/c.fdb"}));
    // none.fdb does not exist and still comes through: a plain name is passed on unchecked. The
    // results keep the order of the arguments.
    EXPECT_EQ(paths(cli::expandArguments({data + "/*.fdb", path("none.fdb")}, windows)),
              (std::vector<std::string>{data + "/A.FDB", data + "/c.fdb", path("none.fdb")}));
    // Without wildcards a pattern is a name like any other, for the client to open or not.
    EXPECT_EQ(paths(cli::expandArguments({data + "/*.fdb"}, linux)),
              (std::vector<std::string>{data + "/*.fdb"}));
    // An argument that leads to nothing keeps an entry with its problem, so two arguments give two
    // entries here.
    EXPECT_EQ(paths(cli::expandArguments({data + "/x*", path("empty")}, windows)),
              (std::vector<std::string>{
                  "! No file matches " + data + "/x*.",
                  "! No database (*.fdb, *.gdb) in the folder " + path("empty") + "."}));

    EXPECT_TRUE(cli::singleDatabase({path("data/c.fdb")}, windows));
    EXPECT_TRUE(cli::singleDatabase({"127.0.0.1:/srv/a.fdb"}, linux));
    EXPECT_FALSE(cli::singleDatabase({data}, linux));
    // c*.fdb fits just one file here, c.fdb, and is still no single database: the pattern decides,
    // not the number of matches.
    EXPECT_FALSE(cli::singleDatabase({data + "/c*.fdb"}, windows));
    EXPECT_FALSE(cli::singleDatabase({path("data/c.fdb"), path("data/b.gdb")}, linux));
}

}  // namespace
