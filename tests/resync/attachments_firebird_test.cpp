// A fix while others are attached, on a real company database through the test server: who
// the run sees, and what it does to a generator a client draws from between the run's read and
// its set (the hook between the two makes that moment certain).
#include "company_fixture.h"
#include "db/column_value.h"
#include "db/errors.h"
#include "db/statement.h"
#include "firebird_test_env.h"
#include "resync/attachments.h"
#include "resync/company_run.h"
#include "resync/fix_decision.h"
#include "tests/support/components.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using resync::CompanyRunOptions;
using resync::SetPolicy;
using testsupport::throughServer;

constexpr const char* kTable = "ADRES";
constexpr const char* kGenerator = "ADRES_ID_GEN";
constexpr const char* kStored = "(no failure)";

// Another program at work on the database: its own attachment through the server, drawing keys
// as the accounting application does.
struct Client : testsupport::Components {
    explicit Client(const std::string& name) { open(name); }

    // A row stored with the next key, in a transaction of its own: "(no failure)" or the
    // failure's text.
    std::string insertRow() {
        return testsupport::messageOf([this] {
            db::Statement statement(transaction);
            statement.setSql(std::string("insert into ") + kTable + " (ID) values (gen_id(" +
                             kGenerator + ", 1))");
            statement.executeImmediate();
            transaction.commitRetaining();
        });
    }
    // A key drawn and kept, as an entry form does when it opens.
    std::int64_t drawKey() {
        db::Statement statement(transaction);
        statement.setSql(std::string("select gen_id(") + kGenerator + ", 1) from rdb$database");
        statement.execQuery();
        const std::int64_t key = db::columnAsInteger(statement.firstColumn());
        statement.close();
        return key;
    }
};

class FixWithOthers : public ::testing::Test {
protected:
    void SetUp() override { TORNAVEL_REQUIRE_SERVER(); }

    // The company database with the test's generator at value (and every other one right, so
    // that only its row is of interest); returns its file.
    fs::path makeCompany(std::int64_t offsetFromMax, int dialect = 3) {
        testsupport::CompanyOptions options;
        options.dialect = dialect;
        for (const auto& [generator, value] : testsupport::expectedGenerators(options))
            options.generators[generator] = value;
        options.generators[kGenerator] = max() + offsetFromMax;
        const fs::path file =
            testsupport::scratchDirectory() / ("company" + std::to_string(++m_made) + ".fdb");
        testsupport::createCompanyDatabase(file, options);
        return file;
    }
    static std::int64_t max() { return testsupport::expectedMax(kTable); }
    int m_made = 0;

    // A fix on the run's own attachment through the server; the hook runs before each set,
    // atMoment at each moment of each generator's work.
    resync::CompanyRunResult fix(const fs::path& file, CompanyRunOptions options,
                                 const std::function<void(std::string_view)>& beforeSet = {},
                                 const resync::SetGuard::AtMoment& atMoment = {}) {
        testsupport::Components run;
        run.open(throughServer(file));
        resync::CompanyRunHooks hooks;
        hooks.beforeSet = beforeSet;
        hooks.atMoment = atMoment;
        return resync::runCompany(run.company, options, hooks);
    }
    static const resync::GeneratorRow& rowOf(const resync::CompanyRunResult& result) {
        return result.rows.front();  // ADRES is the list's first entry
    }
    static std::int64_t generator(const fs::path& file) {
        return testsupport::generatorValue(throughServer(file), kGenerator);
    }
};

TEST_F(FixWithOthers, TheOtherAttachmentsAreNamedAndTheRunsOwnIsLeftOut) {
    const fs::path file = makeCompany(0);
    {
        testsupport::Components alone;
        alone.open(file.string());  // embedded: the engine's own attachments are not others
        const resync::OtherAttachments others = resync::readOtherAttachments(alone.transaction);
        EXPECT_TRUE(others.visible);
        EXPECT_TRUE(others.attachments.empty());
    }
    Client client(throughServer(file));
    testsupport::Components run;
    run.open(throughServer(file));
    const resync::OtherAttachments others = resync::readOtherAttachments(run.transaction);
    EXPECT_TRUE(others.visible);
    ASSERT_EQ(others.attachments.size(), 1u);
    const resync::Attachment& seen = others.attachments.front();
    EXPECT_EQ(seen.user, "SYSDBA");
    EXPECT_TRUE(seen.remoteAddress.starts_with("127.0.0.1")) << seen.remoteAddress;
    EXPECT_NE(seen.remoteProcess.find("resync_firebird_tests"), std::string::npos)
        << seen.remoteProcess;
    EXPECT_EQ(seen.attachedAt.size(), 24u) << seen.attachedAt;  // "2026-12-14 17:36:34.1234"

    // The run's transaction keeps what it saw first; a look of its own sees who came since.
    Client later(throughServer(file));
    EXPECT_EQ(resync::readOtherAttachments(run.transaction).attachments.size(), 1u);
    EXPECT_EQ(resync::readOtherAttachmentsNow(run.database).attachments.size(), 2u);
}

// A client stores a row with the next key between the run's read and its set; then it stores
// another. The generator stood at its table's largest key, so the first row takes max + 1.
TEST_F(FixWithOthers, AKeyDrawnBetweenTheReadAndTheSetIsNeverHandedOutAgainUnlessForced) {
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "fix");
        const fs::path file = makeCompany(0);
        Client client(throughServer(file));
        const resync::CompanyRunResult result =
            fix(file, {SetPolicy::Always, false, false, resync::KeyRead::Index, force},
                [&client](std::string_view generator) {
                    if (generator == kGenerator) {
                        EXPECT_EQ(client.insertRow(), kStored);
                    }
                });
        ASSERT_EQ(result.failure, "");
        EXPECT_EQ(result.otherAttachments.size(), 1u);
        // Already at its data: only --force writes it.
        EXPECT_EQ(rowOf(result).setBy, force ? "set generator" : "");
        // Forced, the run set max back under the row stored meanwhile: the next insert collides.
        const std::string next = client.insertRow();
        if (force) {
            EXPECT_NE(next.find("PRIMARY or UNIQUE KEY constraint"), std::string::npos) << next;
        } else {
            EXPECT_EQ(next, kStored);
        }
        EXPECT_EQ(generator(file), max() + (force ? 1 : 2));
    }
}

// Behind: the increment adds to whatever the client drew meanwhile, and reports the value it
// left, never less than the table's largest key.
TEST_F(FixWithOthers, ABehindGeneratorIsRaisedByOneIncrementOverWhatWasDrawnMeanwhile) {
    struct Case {
        int drawn;
        int dialect;
    };
    for (const Case c : {Case{0, 3}, Case{3, 3}, Case{30, 3}, Case{3, 1}}) {
        const int drawn = c.drawn;
        SCOPED_TRACE(std::to_string(drawn) + " keys drawn meanwhile, dialect " +
                     std::to_string(c.dialect));
        const fs::path file = makeCompany(-20, c.dialect);
        Client client(throughServer(file));
        std::int64_t lastDrawn = 0;
        const resync::CompanyRunResult result =
            fix(file, {SetPolicy::Always, false, false}, [&](std::string_view generator) {
                if (generator != kGenerator) return;
                for (int i = 0; i < drawn; ++i) lastDrawn = client.drawKey();
            });
        ASSERT_EQ(result.failure, "");
        const resync::GeneratorRow& row = rowOf(result);
        EXPECT_EQ(row.setBy, "increment");
        EXPECT_EQ(row.current, max() - 20);
        const std::int64_t expected = std::max(max(), lastDrawn);
        EXPECT_EQ(row.newValue, expected);
        EXPECT_EQ(generator(file), expected);
        EXPECT_EQ(client.insertRow(), kStored);  // the client's next key collides with no row
    }
}

struct AheadCase {
    const char* name;
    bool clientAtStart;       // a client is attached when the run starts
    bool clientAttachesLate;  // one attaches after the start, before the generator's set
    bool force;
    std::string leftAheadBecause;  // empty: lowered as the window does
};

TEST_F(FixWithOthers, AnAheadGeneratorIsLoweredOnlyWhenTheRunIsAloneOrForced) {
    const AheadCase cases[] = {
        {"alone: lowered as the window does", false, false, false, ""},
        {"a client attached", true, false, false, "others are attached"},
        {"a client attached after the start", false, true, false, "others are attached"},
        {"a client attached, forced", true, false, true, ""},
    };
    for (const AheadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = makeCompany(1000);
        std::optional<Client> client;
        if (c.clientAtStart) client.emplace(throughServer(file));
        const resync::CompanyRunResult result =
            fix(file, {SetPolicy::Always, false, false, resync::KeyRead::Index, c.force},
                [&](std::string_view generator) {
                    if (generator == kGenerator && c.clientAttachesLate)
                        client.emplace(throughServer(file));
                });
        ASSERT_EQ(result.failure, "");
        EXPECT_EQ(result.otherAttachments.size(), c.clientAtStart ? 1u : 0u);
        const resync::GeneratorRow& row = rowOf(result);
        EXPECT_EQ(row.leftAheadBecause, c.leftAheadBecause);
        const std::int64_t after = c.leftAheadBecause.empty() ? max() : max() + 1000;
        EXPECT_EQ(row.newValue, after);
        EXPECT_EQ(row.setBy, c.leftAheadBecause.empty() ? "set generator" : "");
        EXPECT_EQ(generator(file), after);
    }
}

// A client of the short-lived kind (a report, an import, a web service): it attaches, draws
// its key, stores its row and detaches, all at one moment of the fix's work on the generator,
// while the run was alone when it started. Its key is never handed out again, except in the
// one window left: a row stored after the fresh read, before the lowering is committed.
struct MomentCase {
    const char* name;
    std::int64_t offset;  // the generator against its table's largest key
    resync::FixMoment moment;
    bool stored;      // the client's row goes in (behind: its key is taken, it only draws)
    bool windowLeft;  // the lowering came after it: the generator ends below its row
};

TEST_F(FixWithOthers, AClientThatComesAndGoesInsideTheRunLosesNoKeyToIt) {
    using resync::FixMoment;
    const MomentCase cases[] = {
        {"right, after the table's read", 0, FixMoment::TableRead, true, false},
        {"right, after the generator's read", 0, FixMoment::GeneratorRead, true, false},
        {"behind, after the table's read", -20, FixMoment::TableRead, false, false},
        {"behind, after the generator's read", -20, FixMoment::GeneratorRead, false, false},
        {"ahead, after the table's read", 1000, FixMoment::TableRead, true, false},
        {"ahead, after the generator's read", 1000, FixMoment::GeneratorRead, true, false},
        {"ahead, between the second look and the fresh read", 1000, FixMoment::FreshLook, true,
         false},
        {"ahead, between the fresh read and the lowering", 1000, FixMoment::FreshRead, true, true},
    };
    for (const MomentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = makeCompany(c.offset);
        std::optional<std::int64_t> key;  // the key the client stored or drew
        bool came = false;
        const resync::CompanyRunResult result =
            fix(file, {SetPolicy::Always, false, false}, {},
                [&](std::string_view generator, FixMoment moment) {
                    if (generator != kGenerator || moment != c.moment || came) return;
                    came = true;
                    Client client(throughServer(file));
                    key = client.drawKey();
                    if (c.stored) {
                        db::Statement statement(client.transaction);
                        statement.setSql(std::string("insert into ") + kTable + " (ID) values (" +
                                         std::to_string(*key) + ")");
                        statement.executeImmediate();
                        client.transaction.commitRetaining();
                    }
                });
        ASSERT_EQ(result.failure, "");
        ASSERT_TRUE(came);
        EXPECT_TRUE(result.otherAttachments.empty());  // alone at the start
        const std::int64_t after = generator(file);
        if (c.windowLeft) {
            EXPECT_EQ(after, max());
            EXPECT_LT(after, *key);
            continue;
        }
        EXPECT_GE(after, *key);
        EXPECT_GE(after, max());
        Client next(throughServer(file));
        EXPECT_EQ(next.insertRow(), kStored);
    }
}

// A generator past its INTEGER key column's limit hands out keys no insert can store: the fix
// lowers it to the table's largest key with a client attached, and says why.
TEST_F(FixWithOthers, AGeneratorPastItsColumnsLimitIsLoweredWhoeverIsAttached) {
    const fs::path file = makeCompany(3000000000 - max());
    Client client(throughServer(file));
    EXPECT_NE(client.insertRow(), kStored);  // the next key does not fit
    const resync::CompanyRunResult result = fix(file, {SetPolicy::Always, false, false});
    ASSERT_EQ(result.failure, "");
    EXPECT_EQ(result.otherAttachments.size(), 1u);
    const resync::GeneratorRow& row = rowOf(result);
    EXPECT_EQ(row.loweredBecause, resync::spentReason);
    EXPECT_EQ(row.leftAheadBecause, "");
    EXPECT_EQ(row.setBy, "set generator");
    EXPECT_EQ(row.newValue, max());
    EXPECT_EQ(row.keysLeft, 2147483647 - max());
    EXPECT_EQ(generator(file), max());
    EXPECT_EQ(client.insertRow(), kStored);
}

}  // namespace
