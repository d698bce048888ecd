// What a check and a fix do to a company database, against the recording fake client: the
// value each policy sets (or under a dry run would set) on the list's generators and on a
// discovered one, where a failure stops the run, and the commit after each generator set.
#include "resync/company_run.h"

#include "resync/discovery.h"
#include "resync/generator_list.h"
#include "tests/support/components.h"
#include "tests/support/fake_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using resync::SetPolicy;

struct Window : testsupport::Components {
    explicit Window(fake::Client& client) : Components(client.library()) {
        database.setName("company.fdb");
        database.connect();
        transaction.start();
        client.clear();
    }
};

// Where a generator stands against its table, the same for every table of a case.
enum class State { Behind, Ahead, Equal, Empty, Failed };

constexpr std::int64_t largestKey = 50;

std::int64_t currentValue(State state) {
    return state == State::Behind  ? 30
           : state == State::Ahead ? 70
           : state == State::Empty ? 30
                                   : 50;
}

// What the fake delivers for one generator: its table's max, then the generator's value.
void deliver(fake::Client& client, State state) {
    fake::Column largest{SQL_LONG, 0, false, fake::raw<std::int32_t>(largestKey)};
    if (state == State::Empty) largest.noRow = true;
    client.nextColumns.push_back(largest);
    client.nextColumns.push_back(
        {SQL_INT64, 0, false, fake::raw<std::int64_t>(currentValue(state))});
}

const fake::Failure tableUnknown{-204, "", {"table unknown"}};

// Every largest key by max(), one select per table: the policies are what these tests are
// about (the ways of reading a key: resync_run_test.cpp).
constexpr resync::KeyRead fullScan = resync::KeyRead::FullScan;

// A generator outside the list whose table's key column is ID.
resync::DiscoveredGenerator proje() {
    resync::PairedTable table;
    table.table = "PROJE";
    table.sources = {resync::PairSource::Name};
    table.keyColumn = "ID";
    return {"PROJE_ID_GEN", {table}};
}

// Each set followed at once by its own commit, and each block of raises by one; the number of
// sets.
std::size_t setsEachCommitted(const fake::Client& client) {
    std::size_t sets = 0;
    bool raisesSent = false;
    for (std::size_t i = 0; i < client.calls.size(); ++i) {
        const fake::Call& call = client.calls[i];
        if (call.name == "dsql_prepare")
            raisesSent = call.text.starts_with("execute block returns (n integer, v bigint)");
        if (client.calls[i].name == "commit_retaining") {
            EXPECT_GT(i, 0u);
            if (!raisesSent) {
                EXPECT_EQ(client.calls[i - 1].name, "dsql_execute_immediate")
                    << "a commit of nothing";
            }
            raisesSent = false;
        }
        if (client.calls[i].name != "dsql_execute_immediate") continue;
        ++sets;
        EXPECT_LT(i + 1, client.calls.size());
        if (i + 1 < client.calls.size()) {
            EXPECT_EQ(client.calls[i + 1].name, "commit_retaining");
        }
    }
    return sets;
}

// How a fix writes the list's generator.
enum class Write { None, Increment, Lower };

struct PolicyCase {
    const char* name;
    SetPolicy policy;
    State state;
    std::optional<std::int64_t> listValue;     // the list's row: new value (none for a check)
    Write listWrite;                           // ... and how a fix writes it
    std::optional<std::int64_t> outsideValue;  // a discovered generator's row, likewise
    bool outsideSets;                          // ... set (without a guard, by SET GENERATOR)
};

const PolicyCase policyCases[] = {
    {"check, behind", SetPolicy::Never, State::Behind, {}, Write::None, {}, false},
    {"check, ahead", SetPolicy::Never, State::Ahead, {}, Write::None, {}, false},
    {"check, equal", SetPolicy::Never, State::Equal, {}, Write::None, {}, false},
    {"check, empty table", SetPolicy::Never, State::Empty, {}, Write::None, {}, false},
    {"check, failed table", SetPolicy::Never, State::Failed, {}, Write::None, {}, false},
    {"fix, behind: raised by increment", SetPolicy::Always, State::Behind, 50, Write::Increment, 50,
     true},
    {"fix, ahead: the list's lowered after a fresh look and read, a discovered one never",
     SetPolicy::Always, State::Ahead, 50, Write::Lower, 70, false},
    {"fix, equal: not written", SetPolicy::Always, State::Equal, 50, Write::None, 50, false},
    {"fix, empty table", SetPolicy::Always, State::Empty, 30, Write::None, 30, false},
    {"fix, failed table", SetPolicy::Always, State::Failed, {}, Write::None, {}, false},
    {"only behind, behind", SetPolicy::OnlyBehind, State::Behind, 50, Write::Increment, 50, true},
    {"only behind, ahead", SetPolicy::OnlyBehind, State::Ahead, 70, Write::None, 70, false},
    {"only behind, equal", SetPolicy::OnlyBehind, State::Equal, 50, Write::None, 50, false},
    {"only behind, empty table", SetPolicy::OnlyBehind, State::Empty, 30, Write::None, 30, false},
    {"only behind, failed table", SetPolicy::OnlyBehind, State::Failed, {}, Write::None, {}, false},
};

// The dry runs of a fix; a check is one run.
std::vector<bool> dryRunsOf(SetPolicy policy) {
    return policy == SetPolicy::Never ? std::vector<bool>{false} : std::vector<bool>{false, true};
}

TEST(RunCompany, TheListsGeneratorsAreSetAsThePolicySaysEachWithItsCommit) {
    for (const PolicyCase& c : policyCases) {
        for (const bool dryRun : dryRunsOf(c.policy)) {
            SCOPED_TRACE(std::string(c.name) + (dryRun ? ", dry run" : ""));
            fake::Client client;
            Window window(client);
            // A raise is an increment, a select that returns the value it left; a lowering
            // reads the table's largest key again first, in a transaction of its own.
            const bool increments = c.listWrite == Write::Increment && !dryRun;
            const bool lowers = c.listWrite == Write::Lower && !dryRun;
            // Every generator of the list is read before the first is written.
            if (c.state == State::Failed) {
                client.failAlways("dsql_prepare", tableUnknown);
            } else {
                for (std::size_t i = 0; i < resync::GeneratorCount; ++i) deliver(client, c.state);
                for (std::size_t i = 0; i < resync::GeneratorCount; ++i) {
                    if (increments)
                        client.nextColumns.push_back(
                            {SQL_INT64, 0, false, fake::raw<std::int64_t>(largestKey)});
                    if (lowers)
                        client.nextColumns.push_back(
                            {SQL_LONG, 0, false, fake::raw<std::int32_t>(largestKey)});
                }
            }
            const resync::CompanyRunResult result =
                resync::runCompany(window.company, {c.policy, dryRun, false, fullScan}, {});

            const bool check = c.policy == SetPolicy::Never;
            // A check reports a failing table and goes on; a fix stops there.
            const std::size_t rows =
                c.state == State::Failed && !check ? 1 : resync::GeneratorCount;
            ASSERT_EQ(result.rows.size(), rows);
            EXPECT_EQ(result.failure, c.state == State::Failed && !check ? "Table unknown." : "");
            EXPECT_FALSE(result.interrupted);
            EXPECT_FALSE(result.discovered);
            const resync::GeneratorRow& row = result.rows.front();
            EXPECT_EQ(row.entry, 1);
            EXPECT_EQ(row.generator, "ADRES_ID_GEN");
            EXPECT_EQ(row.newValue, c.listValue);
            if (c.state == State::Failed) {
                EXPECT_EQ(row.error, "Table unknown.");
                EXPECT_FALSE(row.current || row.largestId);
            } else {
                EXPECT_EQ(row.current, currentValue(c.state));
                EXPECT_EQ(row.largestId, c.state == State::Empty
                                             ? std::nullopt
                                             : std::optional<std::int64_t>(largestKey));
                EXPECT_EQ(row.error, check && c.state == State::Empty
                                         ? "select max(id) returned no row."
                                         : "");
            }
            EXPECT_EQ(setsEachCommitted(client), lowers ? resync::GeneratorCount : 0u);
            if (lowers) {
                EXPECT_EQ(client.callsOf("dsql_execute_immediate").front().text,
                          "set generator ADRES_ID_GEN TO 50");
            }
            // Every raise in one block, in list order, then one commit; none alone.
            std::vector<std::string> blocks;
            for (const fake::Call& call : client.callsOf("dsql_prepare")) {
                EXPECT_FALSE(call.text.starts_with("select gen_id(ADRES_ID_GEN, maxvalue("));
                if (call.text.starts_with("execute block returns (n integer, v bigint)"))
                    blocks.push_back(call.text);
            }
            ASSERT_EQ(blocks.size(), increments ? 1u : 0u);
            if (increments) {
                const std::string& block = blocks.front();
                EXPECT_NE(block.find("  n = 0; v = gen_id(ADRES_ID_GEN, maxvalue(50 - "
                                     "gen_id(ADRES_ID_GEN, 0), 0)); suspend;\n"),
                          std::string::npos)
                    << block;
                EXPECT_LT(block.find("ADRES_ID_GEN"), block.find("BANKA_HAREKET_ID_GEN"));
                EXPECT_EQ(client.callsOf("commit_retaining").size(), 1u);
                // After the block: its rows fetched, a row per raise, then the commit.
                const std::vector<std::string> names = client.names();
                const auto prepared = std::find_if(
                    client.calls.begin(), client.calls.end(), [](const fake::Call& call) {
                        return call.text.starts_with("execute block returns (n integer, v bigint)");
                    });
                const auto after = names.begin() + (prepared - client.calls.begin());
                const auto commit = std::find(after, names.end(), "commit_retaining");
                EXPECT_EQ(std::count(after, commit, "dsql_prepare"), 1);
                EXPECT_EQ(std::count(after, commit, "dsql_fetch"),
                          static_cast<std::ptrdiff_t>(resync::GeneratorCount + 1))
                    << "the block executed, its rows fetched, then the commit";
            }
            // A dry run says which way it would set.
            EXPECT_EQ(row.setBy, c.listWrite == Write::Increment ? "increment"
                                 : c.listWrite == Write::Lower   ? "set generator"
                                                                 : "");
            if (increments) {
                EXPECT_EQ(result.rows.back().newValue, largestKey);
            }
            // The fake shows the run's own attachment alone; where every prepare fails, the
            // attachments could not be read either, and others count as unseen.
            EXPECT_EQ(result.otherAttachmentsVisible, c.state != State::Failed);
            EXPECT_TRUE(result.otherAttachments.empty());
        }
    }
}

TEST(RunCompany, ADiscoveredGeneratorIsSetAsThePolicySaysButNeverLowered) {
    for (const PolicyCase& c : policyCases) {
        for (const bool dryRun : dryRunsOf(c.policy)) {
            SCOPED_TRACE(std::string(c.name) + (dryRun ? ", dry run" : ""));
            fake::Client client;
            Window window(client);
            if (c.state == State::Failed) {
                client.failOn("dsql_prepare", tableUnknown);
            } else {
                deliver(client, c.state);
            }
            resync::GeneratorRow row;
            resync::LargestKeyReader keys(fullScan);
            resync::runDiscovered(window.transaction, proje(), {c.policy, dryRun, true}, keys, row);

            const bool check = c.policy == SetPolicy::Never;
            EXPECT_EQ(row.newValue, check ? std::nullopt : c.outsideValue);
            if (c.state == State::Failed) {
                EXPECT_EQ(row.error, "Table unknown.");
            } else {
                EXPECT_EQ(row.error, "");
                EXPECT_EQ(row.current, currentValue(c.state));
            }
            const bool sets = c.outsideSets && !dryRun;
            EXPECT_EQ(setsEachCommitted(client), sets ? 1u : 0u);
            if (sets) {
                EXPECT_EQ(client.callsOf("dsql_execute_immediate").front().text,
                          "set generator \"PROJE_ID_GEN\" TO 50");
            }
        }
    }
}

TEST(RunCompany, StoppedOnRequestBetweenTwoTablesEachBeforeCommitted) {
    fake::Client client;
    Window window(client);
    for (std::size_t i = 0; i < resync::GeneratorCount; ++i) deliver(client, State::Behind);
    std::vector<int> told;
    resync::CompanyRunHooks hooks;
    hooks.progress = [&](int position, int count, std::string_view) {
        EXPECT_EQ(count, static_cast<int>(resync::GeneratorCount));
        told.push_back(position);
    };
    hooks.stopRequested = [&] { return told.size() == 3; };
    // Forced, as the window's run: each generator set and committed.
    const resync::CompanyRunResult result =
        resync::runCompany(window.company, {SetPolicy::Always, false, true, fullScan, true}, hooks);

    EXPECT_EQ(told, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(result.interrupted);
    EXPECT_EQ(result.failure, resync::interruptedMessage);
    EXPECT_EQ(result.rows.size(), 3u);
    EXPECT_EQ(setsEachCommitted(client), 3u);
    EXPECT_FALSE(result.discovered) << "the generators outside the list wait for a whole run";
}

TEST(RunCompany, DisplayMessageUsesUnixLineEndsAndDecodesTheClientText) {
    struct Case {
        const char* name;
        std::string message;
        std::string shown;
    };
    const Case cases[] = {
        {"database error", "Undefined name.\r\nTable unknown.\r\n",
         "Undefined name.\nTable unknown."},
        {"own failure", "Invalid data conversion.", "Invalid data conversion."},
        {"code page 1254", "Tablo bulunamad\xfd.\r\n", "Tablo bulunamadı."},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resync::displayMessage(c.message), c.shown);
    }
}

}  // namespace
