// A fix's writes on a real company database through the test server: the generators behind
// are raised together, in list order, with the values and the report of a raise sent alone,
// and a failure partway leaves every earlier generator written and none after it. And the
// generators outside the list, more than one block reads, read and raised together.
#include "company_fixture.h"
#include "db/errors.h"
#include "db/statement.h"
#include "firebird_test_env.h"
#include "resync/attachments.h"
#include "resync/company_run.h"
#include "resync/generator_list.h"
#include "tests/support/components.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using resync::SetPolicy;
using testsupport::CompanyOptions;
using testsupport::throughServer;

// The position (from 0) of a generator among the list's generators.
int positionOf(std::string_view generator) {
    int position = 0;
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        if (entry.generator.empty()) continue;
        if (entry.generator == generator) return position;
        ++position;
    }
    return -1;
}

class FixWrites : public ::testing::Test {
protected:
    void SetUp() override { TORNAVEL_REQUIRE_SERVER(); }

    fs::path make(const CompanyOptions& options) {
        const fs::path file =
            testsupport::scratchDirectory() / ("writes" + std::to_string(++m_made) + ".fdb");
        testsupport::createCompanyDatabase(file, options);
        return file;
    }
    static resync::CompanyRunResult fix(const fs::path& file, SetPolicy policy) {
        testsupport::Components run;
        run.open(throughServer(file));
        return resync::runCompany(run.company, {policy}, {});
    }
    int m_made = 0;
};

// Every generator behind (and, with every generator, one ahead and one already right): each
// behind is raised by increment to its data and reported so, the others as before.
TEST_F(FixWrites, EveryGeneratorBehindIsRaisedInOneFixAndReportedAsAlone) {
    for (const SetPolicy policy : {SetPolicy::Always, SetPolicy::OnlyBehind}) {
        SCOPED_TRACE(policy == SetPolicy::Always ? "fix" : "fix --only-behind");
        CompanyOptions options;
        const auto expected = testsupport::expectedGenerators(options);
        for (const auto& [generator, value] : expected) options.generators[generator] = value - 5;
        options.generators["ADRES_ID_GEN"] = expected.at("ADRES_ID_GEN") + 7;  // ahead
        options.generators["CARI_ID_GEN"] = expected.at("CARI_ID_GEN");        // right
        const fs::path file = make(options);

        const resync::CompanyRunResult result = fix(file, policy);
        ASSERT_EQ(result.failure, "");
        ASSERT_EQ(result.rows.size(), resync::GeneratorCount);
        for (const resync::GeneratorRow& row : result.rows) {
            SCOPED_TRACE(row.generator);
            const std::int64_t largest = expected.at(row.generator);
            EXPECT_EQ(row.current, options.generators.at(row.generator));
            EXPECT_EQ(row.largestId, largest);
            if (row.generator == "ADRES_ID_GEN") {
                EXPECT_EQ(row.setBy, policy == SetPolicy::Always ? "set generator" : "");
                EXPECT_EQ(row.newValue, policy == SetPolicy::Always ? largest : largest + 7);
            } else {
                EXPECT_EQ(row.setBy, row.generator == "CARI_ID_GEN" ? "" : "increment");
                EXPECT_EQ(row.newValue, largest);
            }
        }
        auto after = expected;
        if (policy == SetPolicy::OnlyBehind) after["ADRES_ID_GEN"] += 7;
        EXPECT_EQ(testsupport::generatorValues(throughServer(file)), after);
        // A second fix finds nothing behind.
        for (const resync::GeneratorRow& row : fix(file, policy).rows)
            EXPECT_EQ(row.setBy, "") << row.generator;
    }
}

// A fix that fails at a generator leaves every generator before it written (raised, or lowered
// alone) and every one after it as it was, whether its table fails at the read or its raise
// fails where the others went together; the failure is the one its own statement gives.
TEST_F(FixWrites, AFailurePartwayLeavesTheEarlierGeneratorsWrittenAndNoneAfter) {
    constexpr std::int64_t farBelow = std::numeric_limits<std::int64_t>::min() + 10;
    struct Case {
        const char* name;
        const char* generator;  // where the fix stops
        bool tableMissing;      // else the raise overflows: the generator far below zero
        const char* failure;    // a line of the failure's text
    };
    const Case cases[] = {
        {"a table that fails at the read", "KUR_BAGLANTI2_ID_GEN", true, "KUR_BAGLANTI2"},
        {"a raise that fails", "DEPO_ID_GEN", false, "Integer overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompanyOptions options;
        const auto expected = testsupport::expectedGenerators(options);
        for (const auto& [generator, value] : expected) options.generators[generator] = value - 3;
        if (c.tableMissing) {
            options.omittedTables.insert("KUR_BAGLANTI2");
        } else {
            options.generators[c.generator] = farBelow;
        }
        const fs::path file = make(options);
        const int position = positionOf(c.generator);
        ASSERT_GT(position, 1);

        const resync::CompanyRunResult result = fix(file, SetPolicy::Always);
        ASSERT_EQ(result.rows.size(), static_cast<std::size_t>(position + 1));
        const resync::GeneratorRow& failed = result.rows.back();
        EXPECT_EQ(failed.generator, c.generator);
        EXPECT_NE(failed.error.find(c.failure), std::string::npos) << failed.error;
        EXPECT_EQ(result.failure, failed.error);
        EXPECT_FALSE(failed.current || failed.newValue);
        for (int i = 0; i < position; ++i) {
            EXPECT_EQ(result.rows[static_cast<std::size_t>(i)].setBy, "increment");
            EXPECT_EQ(result.rows[static_cast<std::size_t>(i)].error, "");
        }
        EXPECT_EQ(testsupport::generatorValues(throughServer(file)),
                  testsupport::committedUpTo(position, options));

        if (c.tableMissing) continue;
        // The text is the raise's own, sent alone.
        testsupport::Components alone;
        alone.open(throughServer(file));
        db::Statement statement(alone.transaction);
        statement.setSql(resync::incrementSql(c.generator, expected.at(c.generator)));
        try {
            statement.execQuery();
            ADD_FAILURE() << "the raise alone went through";
        } catch (const db::Error& error) {
            EXPECT_EQ(resync::displayMessage(error.what()), failed.error);
        }
    }
}

// More generators outside the list than one block takes (each small table is three table
// references of a block's 240): every one read and reported as when read alone, those behind
// raised by increment, one whose raise fails reported on its row while the later ones are still
// raised, and a check after the fix finds each at its data.
TEST_F(FixWrites, ManyGeneratorsOutsideTheListAreReadAndRaisedTogether) {
    constexpr int extra = 90;
    constexpr std::int64_t farBelow = std::numeric_limits<std::int64_t>::min() + 10;
    const fs::path file = make({});
    {
        testsupport::Components setup;
        setup.open(throughServer(file));
        db::Statement statement(setup.transaction);
        const auto run = [&](const std::string& sql) {
            statement.setSql(sql);
            statement.executeImmediate();
        };
        for (int i = 1; i <= extra; ++i) {
            const std::string n = std::to_string(i);
            run("create table EK_" + n + " (ID integer not null primary key)");
            run("create generator EK_" + n + "_SAYAC");
        }
        setup.transaction.commitRetaining();
        for (int i = 1; i <= extra; ++i) {
            const std::string n = std::to_string(i);
            run("create trigger EK_" + n + "_BI for EK_" + n +
                " active before insert as begin if (new.ID is null) then new.ID = gen_id(EK_" + n +
                "_SAYAC, 1); end");
        }
        setup.transaction.commitRetaining();
        // Table i holds the keys 1 to i; its generator stands at i, or 1 below it when i is odd.
        for (int i = 1; i <= extra; ++i) {
            const std::string n = std::to_string(i);
            run("execute block as declare k integer = 0; begin while (k < " + n +
                ") do begin k = k + 1; insert into EK_" + n + " (ID) values (:k); end end");
            run("set generator EK_" + n + "_SAYAC TO " + std::to_string(i - i % 2));
        }
        // One whose raise overflows: its row fails, and the raises after it still go.
        run("set generator EK_41_SAYAC TO " + std::to_string(farBelow));
        setup.transaction.commitRetaining();
    }
    const auto outside = [&file](SetPolicy policy) {
        testsupport::Components run;
        run.open(throughServer(file));
        resync::CompanyRunOptions options{policy};
        options.discover = true;
        return resync::runCompany(run.company, options, {});
    };
    int pass = 0;
    for (const SetPolicy policy : {SetPolicy::Never, SetPolicy::Always, SetPolicy::Never}) {
        SCOPED_TRACE(++pass);
        const resync::CompanyRunResult result = outside(policy);
        EXPECT_EQ(result.failure, "");
        ASSERT_TRUE(result.discovered);
        ASSERT_EQ(result.outside.size(), static_cast<std::size_t>(extra));
        for (const resync::GeneratorRow& row : result.outside) {
            SCOPED_TRACE(row.generator);
            const int i = std::stoi(row.table.substr(3));
            EXPECT_EQ(row.generator, "EK_" + std::to_string(i) + "_SAYAC");
            if (i == 41) {
                if (policy == SetPolicy::Always) {
                    EXPECT_NE(row.error.find("Integer overflow"), std::string::npos) << row.error;
                    EXPECT_FALSE(row.current || row.newValue);
                } else {
                    EXPECT_EQ(row.current, farBelow);
                }
                continue;
            }
            EXPECT_EQ(row.largestId, i);
            EXPECT_EQ(row.error, "");
            EXPECT_EQ(row.foundBy, "trigger");
            EXPECT_EQ(row.current, pass == 3 ? i : i - i % 2);
            if (policy == SetPolicy::Always) {
                EXPECT_EQ(row.setBy, i % 2 == 1 ? "increment" : "");
                EXPECT_EQ(row.newValue, i);
            }
        }
    }
}

}  // namespace
