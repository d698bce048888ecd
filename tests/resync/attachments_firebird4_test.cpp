// A fix while others are attached, on the Firebird 4 server (scripts/fb4server): its
// monitoring tables (attachment times with a time zone) and the same guard as on Firebird 3.
#include "company_fixture.h"
#include "db/column_value.h"
#include "db/statement.h"
#include "firebird4_test_env.h"
#include "firebird_test_env.h"
#include "resync/attachments.h"
#include "resync/company_run.h"
#include "tests/support/components.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace {

using resync::SetPolicy;

constexpr const char* kTable = "ADRES";
constexpr const char* kGenerator = "ADRES_ID_GEN";

// Each test makes a company, attaches a client, then runs the fix on a second attachment and
// compares the run's report with what the database does next.
class Firebird4WithOthers : public ::testing::Test {
protected:
    void SetUp() override { TORNAVEL_REQUIRE_FIREBIRD4(); }

    // The company database with every generator right but the test's, at max + offset.
    std::string makeCompany(std::int64_t offset) {
        ++m_made;
        testsupport::CompanyOptions options;
        // Gives every generator its expected value first. The test's own offset must come after
        // this loop, which would otherwise overwrite it.
        for (const auto& [generator, value] : testsupport::expectedGenerators(options))
            options.generators[generator] = value;
        options.generators[kGenerator] = max() + offset;
        return testsupport::firebird4Company("company" + std::to_string(m_made) + ".fdb", options);
    }
    static std::int64_t max() { return testsupport::expectedMax(kTable); }
    // Numbers the files, so a test that makes a company on each pass of its loop gets
    // company1.fdb, then company2.fdb.
    int m_made = 0;

    // Opens components of its own, so the run's attachment is separate from the client's. The hook
    // is handed a generator's name between the run's read and its set; left empty, nothing happens
    // there.
    static resync::CompanyRunResult fix(const std::string& name, bool force,
                                        const std::function<void(std::string_view)>& hook = {}) {
        testsupport::Components run;
        run.open(name);
        resync::CompanyRunHooks hooks;
        hooks.beforeSet = hook;
        return resync::runCompany(
            run.company, {SetPolicy::Always, false, false, resync::KeyRead::Index, force}, hooks);
    }
};

// A row stored with the next key by the client: "(no failure)" or the failure's text.
std::string insertRow(testsupport::Components& client) {
    // gen_id works outside transaction control: a key drawn for an insert that fails stays drawn.
    // The retaining commit makes the row visible to others and leaves the transaction open for the
    // next call.
    return testsupport::messageOf([&client] {
        db::Statement statement(client.transaction);
        statement.setSql(std::string("insert into ") + kTable + " (ID) values (gen_id(" +
                         kGenerator + ", 1))");
        statement.executeImmediate();
        client.transaction.commitRetaining();
    });
}

TEST_F(Firebird4WithOthers, TheClientIsNamedAndItsKeyNeverHandedOutAgainUnlessForced) {
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "fix");
        const std::string name = makeCompany(0);
        testsupport::Components client;
        client.open(name);
        const resync::CompanyRunResult result = fix(name, force, [&](std::string_view generator) {
            // The hook runs for other generators too; without this check the client would store
            // more than one row.
            if (generator == kGenerator) {
                EXPECT_EQ(insertRow(client), "(no failure)");
            }
        });
        ASSERT_EQ(result.failure, "");
        // Only the client counts, not the run's own attachment. Stops here otherwise, as front()
        // needs an entry.
        ASSERT_EQ(result.otherAttachments.size(), 1u);
        EXPECT_TRUE(result.otherAttachmentsVisible);
        EXPECT_EQ(result.otherAttachments.front().user, "SYSDBA");
        // Date 10, blank 1, time 8, point 1 and decimals 4 make 24, so a time zone left at the end
        // would fail.
        EXPECT_EQ(result.otherAttachments.front().attachedAt.size(), 24u)
            << result.otherAttachments.front().attachedAt;
        // With max 50, the hook's row took 51. Unforced, the generator stays at 51 and this insert
        // gets 52; forced, it was set back to 50, so 51 comes again and collides.
        const std::string next = insertRow(client);
        EXPECT_EQ(next.find("PRIMARY or UNIQUE KEY constraint") != std::string::npos, force)
            << next;
    }
}

TEST_F(Firebird4WithOthers, AheadIsLeftWithAClientAndBehindRaisedByIncrement) {
    for (const std::int64_t offset : {1000, -20}) {
        SCOPED_TRACE(offset);
        const std::string name = makeCompany(offset);
        testsupport::Components client;
        client.open(name);
        const resync::CompanyRunResult result = fix(name, false);
        ASSERT_EQ(result.failure, "");
        // Relies on the test's generator leading the run's list, which the next check confirms.
        const resync::GeneratorRow& row = result.rows.front();
        EXPECT_EQ(row.generator, kGenerator);
        if (offset > 0) {
            EXPECT_EQ(row.leftAheadBecause, "others are attached");
            EXPECT_EQ(testsupport::generatorValue(name, kGenerator), max() + offset);
        } else {
            // From max - 20 the run adds 20. No client draws meanwhile, so the result is exactly
            // max.
            EXPECT_EQ(row.setBy, "increment");
            EXPECT_EQ(row.newValue, max());
            EXPECT_EQ(testsupport::generatorValue(name, kGenerator), max());
        }
    }
}

}  // namespace
