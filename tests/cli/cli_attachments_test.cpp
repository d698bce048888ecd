// tornavel-cli on a company database that others are attached to, through the test server:
// the attachments it names, and a fix that lowers nothing under them and raises by increment;
// a user who may draw keys but not alter generators, named in the settings file.
#include "cli_process.h"

#include "company_fixture.h"
#include "firebird_test_env.h"
#include "resync/fix_decision.h"
#include "resync/generator_list.h"
#include "tests/support/components.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clitest::runCli;
using testsupport::CompanyOptions;
using testsupport::throughServer;
using Values = std::map<std::string, std::int64_t>;

// Each generator raised where it is behind and left where it is ahead.
Values raisedOnly(const CompanyOptions& options) {
    // With a generator at 10 and a largest key of 50 the result is 50; at 80 with the same key it
    // stays 80. This is what a fix must leave when it may not lower anything.
    Values values = testsupport::initialGenerators(options);
    for (const auto& [generator, value] : testsupport::expectedGenerators(options))
        values[generator] = std::max(values[generator], value);
    return values;
}

// makeCompany has to run before generators(), since it sets the file that generators() reads. The
// options are shared by the creation of the database and the expected values, so the two stay in
// step.
class CliWithOthers : public ::testing::Test {
protected:
    void SetUp() override { TORNAVEL_REQUIRE_SERVER(); }

    std::string makeCompany(const std::string& fileName = "company.fdb") {
        // The file is created by its plain path, but callers get the name that goes through the
        // server, which is how the tool and a test's own client can be attached to it together.
        m_file = testsupport::scratchDirectory() / fileName;
        testsupport::createCompanyDatabase(m_file, m_options);
        return throughServer(m_file);
    }
    Values generators() const { return testsupport::generatorValues(throughServer(m_file)); }

    CompanyOptions m_options;
    fs::path m_file;
};

// The JSON rows by generator.
std::map<std::string, nlohmann::json> rowsOf(const nlohmann::json& document) {
    std::map<std::string, nlohmann::json> rows;
    // Rows are keyed by generator name, so if two rows name the same generator the later one
    // replaces the earlier. at() throws when the document has no generators or a row has no name.
    for (const nlohmann::json& row : document.at("generators")) rows[row.at("generator")] = row;
    return rows;
}

TEST_F(CliWithOthers, FixNamesTheClientLowersNothingAndRaisesByIncrement) {
    const std::string database = makeCompany();
    const Values initial = testsupport::initialGenerators(m_options);
    const Values expected = testsupport::expectedGenerators(m_options);
    // This client lives in the test process and stays attached to the end of the test, so each run
    // of the tool below finds exactly one other attachment.
    testsupport::Components client;
    client.open(database);

    // The dry run has to come first. It writes nothing, so the real fix still starts from the
    // initial values and both passes can be checked against the same two maps.
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "fix");
        std::vector<std::string> args{"fix", "--json", database};
        if (dryRun) args.push_back("--dry-run");
        const auto fix = runCli(args);
        EXPECT_EQ(fix.exitCode, 0) << fix.err;
        const auto document = nlohmann::json::parse(fix.out);
        const nlohmann::json& summary = document.at("summary");
        EXPECT_EQ(summary.at("other_attachments_visible"), true);
        EXPECT_EQ(summary.at("force"), false);
        ASSERT_EQ(summary.at("other_attachments").size(), 1u);
        const nlohmann::json& other = summary.at("other_attachments").front();
        EXPECT_EQ(other.at("user"), "SYSDBA");
        // Only the start of the address is compared, because the server can add the client's port
        // after it.
        EXPECT_TRUE(other.at("remote_address").get<std::string>().starts_with("127.0.0.1"));
        // The other attachment is the test program itself, so its process name is the one to look
        // for.
        EXPECT_NE(other.at("remote_process").get<std::string>().find("cli_tests"),
                  std::string::npos);
        EXPECT_FALSE(other.at("attached_at").is_null());

        int behind = 0;
        int ahead = 0;
        for (const auto& [generator, row] : rowsOf(document)) {
            SCOPED_TRACE(generator);
            // initial is what the generator held before any run and expected is the largest key.
            // From 10 to 50 the row must show an increment ending at 50; from 80 with a key of 50
            // it must keep 80 and say why. Equal values are not checked here.
            const std::int64_t before = initial.at(generator);
            const std::int64_t max = expected.at(generator);
            if (before < max) {
                ++behind;
                EXPECT_EQ(row.at("set_by"), "increment");
                EXPECT_EQ(row.at("new"), max);
                EXPECT_TRUE(row.at("left_ahead_because").is_null());
            } else if (before > max) {
                ++ahead;
                EXPECT_TRUE(row.at("set_by").is_null());
                EXPECT_EQ(row.at("new"), before);
                EXPECT_EQ(row.at("left_ahead_because"), "others are attached");
                EXPECT_EQ(row.at("status"), "ahead");
            }
        }
        // Without these two counts the loop would also pass on a database where no generator was
        // behind or none was ahead.
        EXPECT_GT(behind, 0);
        EXPECT_GT(ahead, 0);
        // The rows of a dry run show the values a fix would set, so only reading the generators
        // back tells the two passes apart.
        EXPECT_EQ(generators(), dryRun ? initial : raisedOnly(m_options));
    }

    // The text names the client before the table; a check too.
    for (const std::string command : {"check", "fix"}) {
        // The database has already been fixed by now; these runs are only about how the text
        // output reports the client.
        const auto text = runCli({command, database});
        EXPECT_NE(text.out.find("other attachments: 1"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("  SYSDBA from 127.0.0.1"), std::string::npos) << text.out;
        EXPECT_LT(text.out.find("other attachments:"), text.out.find("GENERATOR"));
    }
}

TEST_F(CliWithOthers, AGeneratorOutsideTheListIsRaisedByIncrementToo) {
    const std::string database = makeCompany();
    // The new table's largest key is 50 and its generator stands at 10, so the generator is behind
    // by 40.
    testsupport::runIsql(database,
                         "create generator PROJE_ID_GEN;\n"
                         "create table PROJE (ID integer not null primary key);\n"
                         "commit;\n"
                         "insert into PROJE (ID) values (50);\n"
                         "set generator PROJE_ID_GEN to 10;\n"
                         "commit;\n");
    testsupport::Components client;
    client.open(database);
    // Without --discover the tool is not asked to look past its own list. What it finds there is
    // reported in a section of its own, not among the usual rows.
    const auto fix = runCli({"fix", "--discover", "--json", database});
    EXPECT_EQ(fix.exitCode, 0) << fix.err;
    const auto document = nlohmann::json::parse(fix.out);
    const nlohmann::json& outside = document.at("outside_the_list").at("generators");
    // The section must hold this generator and no other, so the ones already on the list are not
    // reported a second time.
    ASSERT_EQ(outside.size(), 1u) << outside;
    EXPECT_EQ(outside.front().at("generator"), "PROJE_ID_GEN");
    EXPECT_EQ(outside.front().at("set_by"), "increment");
    EXPECT_EQ(outside.front().at("new"), 50);
    EXPECT_EQ(testsupport::generatorValue(database, "PROJE_ID_GEN"), 50);
}

TEST_F(CliWithOthers, ForcedTheClientIsNamedAndEveryGeneratorSetAsWhenAlone) {
    const std::string database = makeCompany();
    testsupport::Components client;
    client.open(database);
    const auto fix = runCli({"fix", "--force", database});
    EXPECT_EQ(fix.exitCode, 0) << fix.err;
    EXPECT_NE(fix.out.find("other attachments: 1; --force"), std::string::npos) << fix.out;
    EXPECT_NE(fix.out.find("fix --force: "), std::string::npos) << fix.out;
    EXPECT_NE(fix.out.find("lowered"), std::string::npos);
    // The generators are compared with the full expected values and not with raisedOnly: --force
    // also lowers those that are ahead, although the client is still attached.
    EXPECT_EQ(generators(), testsupport::expectedGenerators(m_options));
}

// Alone, every generator ends where the window's run leaves it, but none is written with a
// value a client's draw can have passed: those behind by increment, those right not at all.
TEST_F(CliWithOthers, AloneTheFixEndsAsTheWindowsRunRaisingByIncrement) {
    const std::string database = makeCompany();
    const auto fix = runCli({"fix", "--json", database});
    EXPECT_EQ(fix.exitCode, 0) << fix.err;
    const auto document = nlohmann::json::parse(fix.out);
    EXPECT_TRUE(document.at("summary").at("other_attachments").empty());
    EXPECT_EQ(document.at("summary").at("other_attachments_visible"), true);
    std::map<std::string, int> statuses;
    for (const auto& [generator, row] : rowsOf(document)) {
        const std::string status = row.at("status");
        ++statuses[status];
        // The status tells how the generator was found, so a row that has been raised still reads
        // behind. Anything neither behind nor ahead must have a null set_by, meaning it was not
        // written at all.
        const nlohmann::json setBy = status == "behind"  ? nlohmann::json("increment")
                                     : status == "ahead" ? nlohmann::json("set generator")
                                                         : nlohmann::json(nullptr);
        EXPECT_EQ(row.at("set_by"), setBy) << generator;
        EXPECT_TRUE(row.at("left_ahead_because").is_null()) << generator;
    }
    EXPECT_GT(statuses["behind"], 0);
    EXPECT_GT(statuses["ahead"], 0);
    EXPECT_EQ(generators(), testsupport::expectedGenerators(m_options));
    // A second run, this time as text, is enough to check the line printed when nobody else is
    // attached; the generators are already right by then.
    EXPECT_NE(runCli({"fix", database}).out.find("other attachments: none\n"), std::string::npos);
}

// A user granted USAGE on the generators and SELECT on the tables, in a settings file of its
// own: it sees only its own attachment, raises what is behind by increment, and a lowering it
// may not do fails with the server's text.
TEST_F(CliWithOthers, AUserWithUsageAloneRaisesWhatIsBehindAndCannotLower) {
    const std::string database = makeCompany();
    // Server users are kept outside the company database and outlive it, so "create or alter" lets
    // the test run again on the same server. The commit makes the user exist before anything is
    // granted to it.
    std::string grants = "create or alter user TVUSAGE password 'usage31';\ncommit;\n";
    std::set<std::string> granted;
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        // Entries without a generator have nothing to grant. The set keeps a generator or table
        // that several entries share from being granted twice.
        if (entry.generator.empty()) continue;
        if (granted.insert(std::string(entry.generator)).second)
            grants +=
                "grant usage on generator " + std::string(entry.generator) + " to user TVUSAGE;\n";
        if (granted.insert(std::string(entry.table)).second)
            grants += "grant select on " + std::string(entry.table) + " to user TVUSAGE;\n";
    }
    testsupport::runIsql(database, grants + "commit;\n");

    const fs::path home = testsupport::scratchDirectory() / "home";
    fs::create_directories(home / "tornavel");
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the tool is started.
    std::ofstream(home / "tornavel" / "tornavel.conf")
        << "user_name=TVUSAGE\npassword=usage31\nlc_ctype=WIN1254\n";
    // XDG_CONFIG_HOME leads the tool to the settings file just written. It is passed only to the
    // runs that take these settings; the test's own connections do not go through it.
    const clitest::RunOptions settings{false, {"XDG_CONFIG_HOME=" + home.string()}, {}};
    const Values initial = testsupport::initialGenerators(m_options);

    // SYSDBA at work meanwhile, unseen by this user.
    testsupport::Components office;
    office.open(database);
    // The server shows an ordinary user only its own attachments. The tool has to say that it
    // cannot see others, not that there are none, because the office client is attached at this
    // moment.
    const auto check = runCli({"check", database}, settings);
    EXPECT_NE(check.out.find("other attachments: cannot be seen by this user"), std::string::npos)
        << check.out << check.err;

    const auto fix = runCli({"fix", "--json", database}, settings);
    EXPECT_EQ(fix.exitCode, 0) << fix.err;
    const auto document = nlohmann::json::parse(fix.out);
    // An empty list alone would look the same as being alone on the database; the visible flag is
    // what separates the two.
    EXPECT_EQ(document.at("summary").at("other_attachments_visible"), false);
    EXPECT_TRUE(document.at("summary").at("other_attachments").empty());
    for (const auto& [generator, row] : rowsOf(document)) {
        if (row.at("status") == "behind") {
            EXPECT_EQ(row.at("set_by"), "increment") << generator;
        }
        // Not being able to see others is treated as if they were there: what is ahead stays
        // ahead, with a reason of its own in place of "others are attached".
        if (row.at("status") == "ahead") {
            EXPECT_EQ(row.at("left_ahead_because"), "others cannot be seen by this user")
                << generator;
        }
    }
    EXPECT_EQ(generators(), raisedOnly(m_options));

    // The generators that were behind have been raised by the run above, so what is left for
    // --force is the lowering. USAGE lets a user draw from a generator, but setting its value
    // needs the ALTER right, so the server refuses.
    const auto forced = runCli({"fix", "--force", database}, settings);
    EXPECT_EQ(forced.exitCode, 2);
    EXPECT_NE(forced.err.find("permission for ALTER access to GENERATOR"), std::string::npos)
        << forced.err;
}

// A generator past its INTEGER key column's limit: every insert into its table fails. check
// says so as its own status, exit code 2 and CRITICAL; fix lowers it to the table's largest key
// with a client attached, since none of the keys it hands out can be stored.
TEST_F(CliWithOthers, AGeneratorPastItsColumnsLimitIsCriticalAndLoweredWithAClientAttached) {
    const std::string database = makeCompany();
    // The largest INTEGER is 2147483647, so a generator at 3000000000 hands out keys that the ID
    // column cannot hold.
    testsupport::runIsql(database, "set generator ADRES_ID_GEN to 3000000000;\ncommit;\n");
    testsupport::Components client;
    client.open(database);

    const auto check = runCli({"check", database});
    EXPECT_EQ(check.exitCode, 2) << check.out << check.err;
    EXPECT_NE(check.out.find("  no keys left\n"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("\ncritical: ADRES (ADRES_ID_GEN): INTEGER key at 3000000000, "),
              std::string::npos)
        << check.out;
    // Exit code 2 is also what Nagios takes as critical, so the code and the first word of the
    // line have to agree.
    const auto nagios = runCli({"check", "--nagios", database});
    EXPECT_EQ(nagios.exitCode, 2) << nagios.out;
    EXPECT_TRUE(nagios.out.starts_with("TORNAVEL CRITICAL - ")) << nagios.out;

    const auto fix = runCli({"fix", "--json", database});
    // Only exit code 2 is ruled out here; the test leaves open which other code the run ends with.
    EXPECT_NE(fix.exitCode, 2) << fix.out << fix.err;
    // rowsOf returns a temporary map, so the row is copied out of it and not held by reference.
    const nlohmann::json adres = rowsOf(nlohmann::json::parse(fix.out)).at("ADRES_ID_GEN");
    const std::int64_t largest = testsupport::expectedGenerators(m_options).at("ADRES_ID_GEN");
    // This is the exception to leaving ahead generators alone while others are attached: with no
    // storable key beyond the limit, lowering takes nothing usable from the client. The row gives
    // its reason in lowered_because.
    EXPECT_EQ(adres.at("lowered_because"), resync::spentReason);
    EXPECT_EQ(adres.at("new"), largest);
    EXPECT_EQ(adres.at("status"), "ahead") << "as the fix leaves it";
    // Read back from the database, so the lowering is shown to have been written and not merely
    // reported.
    EXPECT_EQ(testsupport::generatorValue(database, "ADRES_ID_GEN"), largest);
}

}  // namespace
