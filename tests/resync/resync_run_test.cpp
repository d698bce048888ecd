// The run against the recording fake client: the calls per table, the statement texts, the
// dialect, what the observer hears and where it or a failure stops the run, and how each
// step option reads and sets a generator.
#include "resync/resync_run.h"
#include "db/connection.h"
#include "db/errors.h"
#include "resync/generator_list.h"
#include "tests/support/components.h"
#include "tests/support/fake_client.h"
#include "tests/support/recording_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

using Names = std::vector<std::string>;
using testsupport::messageOf;

// Test fixture over the recording fake: the components get the fake's library, so whatever they
// send ends up in client.calls. The client passed to the constructor and to connect() has to be
// the same object, and it must outlive the window.
struct Window : testsupport::Components {
    explicit Window(fake::Client& client) : Components(client.library()) {}

    // Brings the components to the state in which a run begins. Tests that choose a dialect set
    // client.databaseDialect before this call, and they set up columns and failures after it. With
    // start false the database is open but the transaction is not active.
    void connect(fake::Client& client, bool start = true) {
        database.setName("company.fdb");
        database.connect();
        if (start) transaction.start();
        // Forgets the calls of connecting and starting, so that a test can compare client.names()
        // with a whole expected list, or expect no call at all, counting from the run's first
        // statement.
        client.clear();
    }
};

// The calls of one table with an integer ID, as the window's run makes them.
const Names perTable{"dsql_alloc_statement2",
                     "dsql_prepare",
                     "dsql_sql_info",
                     "dsql_execute",
                     "dsql_fetch",
                     "dsql_free_statement",
                     "dsql_free_statement",
                     "dsql_execute_immediate",
                     "commit_retaining"};

// The calls of the one read of the catalogue of indexed keys, at the first table of a run in
// dialect 3: a select of three columns (described again), its end, and its drop.
const Names catalogueRead{"dsql_alloc_statement2", "dsql_prepare",       "dsql_sql_info",
                          "dsql_describe",         "dsql_execute",       "dsql_fetch",
                          "dsql_free_statement",   "dsql_free_statement"};

// A table's largest key in dialect 3: its first rows read (two columns, described again),
// then, for a table larger than a small one, the search (one column, like max()).
const Names firstRowsRead{
    "dsql_alloc_statement2", "dsql_prepare", "dsql_sql_info", "dsql_describe",
    "dsql_execute",          "dsql_fetch",   "dsql_fetch",    "dsql_free_statement",
    "dsql_free_statement"};
// The seven calls from the allocation to the drop, without the set and the commit. A search and a
// max() both deliver one column, so this list stands for either of them.
const Names searchRead(perTable.begin(), perTable.end() - 2);
// The last two calls of perTable, the generator's set and its commit. They are the same however
// the largest key was read, so the lists for both ways of reading end with them.
const Names setAndCommit(perTable.end() - 2, perTable.end());

// The first rows' select of a table, as sent.
std::string firstRowsOf(std::string_view table) {
    // The inner select caps the count at 257 however large the table is. The count therefore only
    // tells a small table from a larger one, and max(k) is the table's largest key only when the
    // count shows that no row was left out.
    return "select count(*), max(k) from (select first 257 id k from " + std::string(table) +
           ") rows_read";
}

// Every statement prepared, the catalogue's shown as "<catalogue>".
Names preparedTexts(const fake::Client& client) {
    // Texts come in the order sent, and a prepare that the fake refused is listed too, which the
    // failure tests below rely on. The catalogue's select is recognised by its "from rdb$indices".
    Names texts;
    for (const fake::Call& call : client.callsOf("dsql_prepare"))
        texts.push_back(call.text.find("from rdb$indices") != std::string::npos ? "<catalogue>"
                                                                                : call.text);
    return texts;
}

// The calls of one select after the first on the same statement object.
const Names anotherSelect{"dsql_free_statement", "dsql_alloc_statement2", "dsql_prepare",
                          "dsql_sql_info",       "dsql_execute",          "dsql_fetch",
                          "dsql_free_statement"};

// Everything the observer hears, in order.
struct Heard {
    // For one entry the order is Before and then either After or Failed. An entry at which the
    // observer stops the run has only its Before.
    enum Kind { Before, After, Failed } kind;
    std::size_t index;
    // Filled for After only; the other kinds carry a default result.
    resync::StepResult result;
    // Filled for Failed only, with the text copied out of the exception, which does not outlive
    // the callback.
    std::string failure;
};

// Plays both parts of an observer: it writes down each callback in order, and its two answers, set
// through stopAt and goOnAfterFailure, steer the run. With the defaults it never stops the run,
// and a failure is raised to the caller.
class RecordingObserver : public resync::RunObserver {
public:
    bool beforeEntry(std::size_t index, const resync::GeneratorEntry&) override {
        // The call is recorded before the answer is given, so the entry where the run stops is
        // still the last one heard.
        heard.push_back({Heard::Before, index, {}, {}});
        return index != stopAt;
    }
    void afterEntry(std::size_t index, const resync::GeneratorEntry&,
                    const resync::StepResult& result) override {
        heard.push_back({Heard::After, index, result, {}});
    }
    bool entryFailed(std::size_t index, const resync::GeneratorEntry&,
                     const db::Error& failure) override {
        // Only the failure's text is kept. The answer decides whether the run goes on to the next
        // entry or raises the failure.
        heard.push_back({Heard::Failed, index, {}, failure.what()});
        return goOnAfterFailure;
    }
    // Counts the callbacks of one kind over the whole run, whichever entries they belong to.
    [[nodiscard]] std::size_t count(Heard::Kind kind) const {
        return static_cast<std::size_t>(std::count_if(
            heard.begin(), heard.end(), [&](const Heard& h) { return h.kind == kind; }));
    }

    std::vector<Heard> heard;
    // The default SIZE_MAX equals no index of the list, so nothing stops the run unless a test
    // sets this.
    std::size_t stopAt = SIZE_MAX;  // the entry index whose beforeEntry answers false
    bool goOnAfterFailure = false;
};

// The list index of the n-th entry with a generator (from 1).
std::size_t indexOfGenerator(int n) {
    // The && keeps n from being counted down at entries without a generator. In a list whose
    // second entry has none, n = 2 skips index 1 and gives index 2. The result is an index into
    // the whole list, which is what the observer is told.
    for (std::size_t i = 0; i < resync::GeneratorList.size(); ++i)
        if (!resync::GeneratorList[i].generator.empty() && --n == 0) return i;
    // Reached when n is larger than the number of generators, and also for n = 0, which is counted
    // down to -1 at the first generator and never meets 0 again. The exception fails the test
    // instead of letting it go on with a wrong index.
    throw std::out_of_range("fewer generators");
}

// Pins the complete call sequence of a whole run, so an additional, missing or reordered client
// call at any table fails here. The two dialects differ only in how the key is read; the set and
// the commit are the same.
TEST(ResyncRun, WindowRunMakesTheSameCallsForEveryTableInBothDialects) {
    for (const int dialect : {3, 1}) {
        SCOPED_TRACE(dialect);
        fake::Client client;
        client.databaseDialect = dialect;
        Window window(client);
        window.connect(client);
        // This column answers every select of the run, so each table has -7 as its largest key.
        // The negative value also shows that the sign reaches the statement text.
        client.column = {SQL_LONG, 0, false, fake::raw<std::int32_t>(-7)};
        const testsupport::WindowRun run = testsupport::runAsWindow(window.company);
        EXPECT_TRUE(run.completed()) << run.failure;

        // In dialect 3 each small table is read whole by its first rows (no catalogue is
        // needed); dialect 1 has no index search, and max() reads every table.
        Names expected;
        // GeneratorCount counts only the entries that have a generator. The others add nothing to
        // the expected calls, because no call is made for them.
        for (std::size_t i = 0; i < resync::GeneratorCount; ++i) {
            if (dialect == 3) {
                expected.insert(expected.end(), firstRowsRead.begin(), firstRowsRead.end());
                expected.insert(expected.end(), setAndCommit.begin(), setAndCommit.end());
            } else {
                expected.insert(expected.end(), perTable.begin(), perTable.end());
            }
        }
        EXPECT_EQ(client.names(), expected);
        // After each table, and once more before the completion box.
        EXPECT_EQ(run.pumps, static_cast<int>(resync::GeneratorCount) + 1);

        const Names prepared = preparedTexts(client);
        const auto set = client.callsOf("dsql_execute_immediate");
        // Position among the entries with a generator. The loop below walks the whole list, so k
        // may advance only where a statement was sent, or the texts would be compared with the
        // wrong table.
        std::size_t k = 0;
        for (const auto& [table, generator] : resync::GeneratorList) {
            if (generator.empty()) continue;
            SCOPED_TRACE(table);
            EXPECT_EQ(prepared.at(k), dialect == 3 ? firstRowsOf(table)
                                                   : "select max(id) from " + std::string(table));
            EXPECT_EQ(set.at(k).text, "set generator " + std::string(generator) + " TO -7");
            EXPECT_EQ(set.at(k).option, 0) << "length 0: a zero-terminated text";
            ++k;
        }
        // Calls that carry no dialect are recorded with -1 and skipped. Each of the others must
        // use the database's own dialect, for the selects as well as for the set statements.
        for (const fake::Call& call : client.calls) {
            if (call.dialect != -1) {
                EXPECT_EQ(call.dialect, dialect) << call.name;
            }
        }
        // The first table's select frees its statement twice: first the cursor is closed, then the
        // statement itself is dropped. Names alone cannot tell the two calls apart, so the options
        // are checked here.
        const auto freed = client.callsOf("dsql_free_statement");
        EXPECT_EQ(freed.at(0).option, DSQL_close);
        EXPECT_EQ(freed.at(1).option, DSQL_drop);
    }
}

// Follows the largest key from the raw column to the text of the set statement. NULL, as max()
// gives for an empty table, becomes 0. A scaled 1275 with scale -2 is 12.75, and its fraction is
// cut off to give 12. 5000000000 lies above the 32-bit limit of 2147483647 and must come through
// whole.
TEST(ResyncRun, ValuesAreWrittenInPlainDecimal) {
    struct Case {
        const char* name;
        fake::Column column;
        const char* statement;
    } const cases[] = {
        {"empty table",
         {SQL_LONG, 0, true, fake::raw<std::int32_t>(0)},
         "set generator ADRES_ID_GEN TO 0"},
        {"negative",
         {SQL_LONG, 0, false, fake::raw<std::int32_t>(-15)},
         "set generator ADRES_ID_GEN TO -15"},
        {"scaled 12.75",
         {SQL_LONG, -2, false, fake::raw<std::int32_t>(1275)},
         "set generator ADRES_ID_GEN TO 12"},
        {"BIGINT above 32 bits",
         {SQL_INT64, 0, false, fake::raw<std::int64_t>(5000000000)},
         "set generator ADRES_ID_GEN TO 5000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Client client;
        Window window(client);
        window.connect(client);
        // Set as the standing column and not as one entry of nextColumns, because a step may need
        // more than one select: the scaled key is seen in the first rows and then read again by
        // max(), and both must get the same value.
        client.column = c.column;
        resync::SyncGenerator(window.transaction, "ADRES", "ADRES_ID_GEN");
        EXPECT_EQ(client.callsOf("dsql_execute_immediate").at(0).text, c.statement);
    }
}

// A text ID's maximum is the text's own: it is converted first (so a key that is no number
// fails there), and the numeric maximum is then asked for by a cast, for text only.
TEST(ResyncRun, TextKeysAreSetToTheirNumericMaximum) {
    // What the numeric cast delivers in dialect 3. It differs from the text maximum '9', so the
    // value set shows which of the two selects was used.
    const fake::Column numeric120{SQL_INT64, 0, false, fake::raw<std::int64_t>(120)};
    struct Case {
        const char* name;
        int dialect;
        std::vector<fake::Column> selects;  // what each select delivers, in order
        Names statements;                   // every select prepared
        std::string outcome;                // the statement set, or the failure
    } const cases[] = {
        {"INTEGER: one select",
         3,
         {{SQL_LONG, 0, false, fake::raw<std::int32_t>(9)}},
         {"select max(id) from T"},
         "set generator G TO 9"},
        {"VARCHAR '9' of '9', '10', '120': the cast gives 120",
         3,
         {{SQL_VARYING, 0, false, "9"}, numeric120},
         {"select max(id) from T", "select max(cast(id as bigint)) from T"},
         "set generator G TO 120"},
        {"CHAR filled to its length",
         3,
         {{SQL_TEXT, 0, false, "0000000009"}, numeric120},
         {"select max(id) from T", "select max(cast(id as bigint)) from T"},
         "set generator G TO 120"},
        {"dialect 1 has no BIGINT: the cast is to INTEGER",
         1,
         {{SQL_VARYING, 0, false, "9"}, {SQL_LONG, 0, false, fake::raw<std::int32_t>(120)}},
         {"select max(id) from T", "select max(cast(id as integer)) from T"},
         "set generator G TO 120"},
        {"empty text table: NULL is 0, no cast",
         3,
         {{SQL_VARYING, 0, true, ""}},
         {"select max(id) from T"},
         "set generator G TO 0"},
        {"CHAR(10) keeps its padding: refused before the cast",
         3,
         {{SQL_TEXT, 0, false, "42        "}},
         {"select max(id) from T"},
         "Invalid data conversion."},
        {"text maximum that is no number",
         3,
         {{SQL_VARYING, 0, false, "abc"}},
         {"select max(id) from T"},
         "Invalid data conversion."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Client client;
        client.databaseDialect = c.dialect;
        Window window(client);
        window.connect(client);
        // One column is used up per select, in order: the text maximum first, then the cast's
        // number where a second select is expected.
        client.nextColumns.assign(c.selects.begin(), c.selects.end());
        // max()'s rules, which the first rows' read leaves such keys to (see
        // TheFirstRowsLeaveOtherKeysToMax).
        resync::StepOptions fullScan;
        fullScan.keyRead = resync::KeyRead::FullScan;
        // messageOf() gives the text of what was thrown, or "(no failure)", so a case that
        // completes and one that is refused can be checked through the same string.
        const std::string failure =
            messageOf([&] { resync::SyncGenerator(window.transaction, "T", "G", fullScan); });

        EXPECT_EQ(preparedTexts(client), c.statements);
        const auto set = client.callsOf("dsql_execute_immediate");
        // The outcome's own beginning tells the two sorts of case apart: a set statement means
        // that the step completes, anything else is the failure's text.
        if (c.outcome.starts_with("set generator")) {
            EXPECT_EQ(failure, "(no failure)");
            ASSERT_EQ(set.size(), 1u);
            EXPECT_EQ(set[0].text, c.outcome);
            Names expected = perTable;
            // Position 6 of perTable lies between the first select's close and its drop. The seven
            // calls inserted there begin with the drop of the old statement and end with the close
            // of the new one, so the drop already in perTable then belongs to the second select. A
            // further select would go in at 6 + 7 = 13.
            for (std::size_t i = 1; i < c.statements.size(); ++i)
                expected.insert(expected.begin() + 6 + 7 * (i - 1), anotherSelect.begin(),
                                anotherSelect.end());
            EXPECT_EQ(client.names(), expected);
        } else {
            EXPECT_EQ(failure, c.outcome);
            // The conversion fails before the generator is touched, so there is neither a set nor
            // a commit to be undone.
            EXPECT_TRUE(set.empty());
            EXPECT_TRUE(client.callsOf("commit_retaining").empty());
        }
    }
}

TEST(ResyncRun, ServerRefusingTheCastLeavesTheGeneratorUnset) {
    fake::Client client;
    Window window(client);
    window.connect(client);
    client.nextColumns = {{SQL_VARYING, 0, false, "9"}};
    // The fetches: the catalogue's end, max(), the cast.
    client.failOn("dsql_fetch", {-413, "conversion error", {"Conversion error from string \"1x\""}},
                  3);
    // The raised text has the message of the SQL code first and the server's own line after it.
    // Each begins with a capital and ends with a full stop and a line break.
    EXPECT_EQ(messageOf([&] { resync::SyncGenerator(window.transaction, "T", "G"); }),
              "Conversion error.\r\nConversion error from string \"1x\".\r\n");
    // The text maximum '9' was converted without trouble before the cast failed. It must not be
    // used as a substitute, since the numeric maximum may be larger.
    EXPECT_TRUE(client.callsOf("dsql_execute_immediate").empty());
    EXPECT_TRUE(client.callsOf("commit_retaining").empty());
}

// Today's select for the table, so that the failures set up for it meet it and not the
// catalogue's select of the index search.
const resync::StepOptions maxOnly{false, resync::SetPolicy::Always, false,
                                  resync::KeyRead::FullScan};

// Firebird 4's 128-bit keys: a Firebird 3 client refuses their select at prepare ("Data type
// unknown"), a Firebird 4 one delivers 16 octets; either way the maximum is read again as its
// digits, taken exactly while it fits a generator and refused by name beyond.
TEST(ResyncRun, WideKeysAreReadAgainAsTheirDigits) {
    // The text "Data type unknown" is what marks a key that the client cannot describe. The next
    // test shows that a different refusal at prepare does not lead to a second select.
    const fake::Failure unknownType{-204, "Undefined name", {"Data type unknown"}};
    // Only the type and the length of 16 octets matter. The cases share this one column and still
    // end differently, because the value is taken from the second select.
    const fake::Column int128{32752, 0, false, std::string(16, '\0')};
    // The cast stands outside max(), so the server still compares numbers and only the result
    // becomes text; for text keys it stands inside. A 128-bit integer has at most 39 digits, which
    // with a sign makes 40 characters.
    const std::string digits = "select cast(max(id) as varchar(40)) from T";
    struct Case {
        const char* name;
        bool refusedAtPrepare;  // else the first select delivers an INT128
        std::string text;       // the digits the second select delivers
        std::string outcome;    // the statement set, or the failure
    } const cases[] = {
        {"refused at prepare", true, "5000000000", "set generator G TO 5000000000"},
        {"delivered as INT128", false, "-7", "set generator G TO -7"},
        {"scaled: the fraction is cut off", true, "12.75", "set generator G TO 12"},
        {"the largest a generator holds", false, "9223372036854775807",
         "set generator G TO 9223372036854775807"},
        {"one above", true, "9223372036854775808",
         "The largest ID of T, 9223372036854775808, does not fit a generator (at most "
         "9223372036854775807)."},
        {"below the smallest", false, "-9223372036854775809",
         "The largest ID of T, -9223372036854775809, does not fit a generator (at least "
         "-9223372036854775808)."},
        {"no number", false, "1E+3", "Invalid data conversion."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Client client;
        Window window(client);
        window.connect(client);
        const fake::Column text{SQL_VARYING, 0, false, c.text};
        if (c.refusedAtPrepare) {
            // The failure meets the first prepare only, and the second, for the digits, goes
            // through. A refused select delivers nothing, so nextColumns holds just the text here,
            // while the other branch needs a column for each of its two selects.
            client.failOn("dsql_prepare", unknownType);
            client.nextColumns = {text};
        } else {
            client.nextColumns = {int128, text};
        }
        const std::string failure =
            messageOf([&] { resync::SyncGenerator(window.transaction, "T", "G", maxOnly); });

        Names prepared;
        for (const fake::Call& call : client.callsOf("dsql_prepare")) prepared.push_back(call.text);
        // Both ways lead to the same two statements, as the refused prepare is recorded like one
        // that succeeded.
        EXPECT_EQ(prepared, (Names{"select max(id) from T", digits}));
        const auto set = client.callsOf("dsql_execute_immediate");
        // A value outside the 64-bit range of a generator ends in a message that names the table,
        // the value and the limit passed. Nothing is rounded or clipped to fit, and nothing is set
        // or committed.
        if (c.outcome.starts_with("set generator")) {
            EXPECT_EQ(failure, "(no failure)");
            ASSERT_EQ(set.size(), 1u);
            EXPECT_EQ(set[0].text, c.outcome);
        } else {
            EXPECT_EQ(failure, c.outcome);
            EXPECT_TRUE(set.empty());
            EXPECT_TRUE(client.callsOf("commit_retaining").empty());
        }
    }
}

// Any other failure at prepare is the run's failure, with no second select.
TEST(ResyncRun, OtherFailuresAtPrepareAreNotReadAgain) {
    fake::Client client;
    Window window(client);
    window.connect(client);
    client.failOn("dsql_prepare",
                  {-804, "", {"Dynamic SQL Error", "Incorrect values within SQLDA structure"}});
    const std::string failure =
        messageOf([&] { resync::SyncGenerator(window.transaction, "T", "G", maxOnly); });
    EXPECT_NE(failure.find("Incorrect values within SQLDA structure"), std::string::npos)
        << failure;
    // One prepare proves that the step gave up at once. Reading the digits after an unrelated
    // failure would hide its cause behind that of a second statement.
    EXPECT_EQ(client.callsOf("dsql_prepare").size(), 1u);
    EXPECT_TRUE(client.callsOf("dsql_execute_immediate").empty());
}

// Crosses the first option, which asks for the current value to be reported, with the three set
// policies. OnlyBehind has to compare, so it reads the current value even when the first option is
// false; Never without that option reads nothing but the key.
TEST(ResyncRun, StepOptionsReadAndSetAsTheySay) {
    using resync::SetPolicy;
    struct Case {
        const char* name;
        resync::StepOptions options;
        std::optional<std::int64_t> current;  // none: gen_id is not read
        std::int32_t largest;
        std::optional<std::int64_t> set;  // none: no set and no commit
    } const cases[] = {
        {"the window's run reads no current value", {false, SetPolicy::Always}, {}, 50, 50},
        {"always, lowering", {true, SetPolicy::Always}, 70, 50, 50},
        {"only behind raises", {false, SetPolicy::OnlyBehind}, 30, 50, 50},
        {"only behind never lowers", {false, SetPolicy::OnlyBehind}, 70, 50, {}},
        {"only behind leaves an equal one", {true, SetPolicy::OnlyBehind}, 50, 50, {}},
        {"never: reads only", {true, SetPolicy::Never}, 30, 50, {}},
        {"never, without the current value", {false, SetPolicy::Never}, {}, 50, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Client client;
        Window window(client);
        window.connect(client);
        // The columns are queued in the order in which the step reads: the table's largest key
        // first, the generator's current value second. Both are expected in the result, so swapped
        // reads would show up there.
        client.nextColumns = {{SQL_LONG, 0, false, fake::raw<std::int32_t>(c.largest)}};
        if (c.current)
            client.nextColumns.push_back(
                {SQL_INT64, 0, false, fake::raw<std::int64_t>(*c.current)});
        const resync::StepResult result =
            resync::SyncGenerator(window.transaction, "ADRES", "ADRES_ID_GEN", c.options);

        EXPECT_EQ(result.largestId, c.largest);
        EXPECT_EQ(result.current, c.current);
        EXPECT_EQ(result.valueSet, c.set);
        // gen_id() with a step of 0 returns the generator's value without moving it, so looking at
        // the current value changes nothing, even under the policy Never.
        Names expectedSelects{firstRowsOf("ADRES")};
        if (c.current)
            expectedSelects.push_back("select gen_id(ADRES_ID_GEN, 0) from rdb$database");
        EXPECT_EQ(preparedTexts(client), expectedSelects);
        const auto set = client.callsOf("dsql_execute_immediate");
        // This has to be an ASSERT: it leaves the test when the statement is missing, before
        // set[0] is read from an empty list.
        ASSERT_EQ(set.size(), c.set ? 1u : 0u);
        if (c.set) {
            EXPECT_EQ(set[0].text, "set generator ADRES_ID_GEN TO " + std::to_string(*c.set));
        }
        // The commit belongs to the set. A step that only reads, or that finds the generator equal
        // or ahead, as with 70 against a largest key of 50, sends no commit either.
        EXPECT_EQ(client.callsOf("commit_retaining").size(), c.set ? 1u : 0u);
    }
}

// No row at all is not the same as a row holding NULL. NULL counts as 0 and is written to the
// generator, while a select without a row leaves largestId empty and the generator as it was.
TEST(ResyncRun, NoRowSetsNothing) {
    fake::Client client;
    Window window(client);
    window.connect(client);
    client.column.noRow = true;
    const resync::StepResult result =
        resync::SyncGenerator(window.transaction, "ADRES", "ADRES_ID_GEN");
    EXPECT_FALSE(result.largestId);
    EXPECT_FALSE(result.valueSet);
    EXPECT_TRUE(client.callsOf("dsql_execute_immediate").empty());
    EXPECT_TRUE(client.callsOf("commit_retaining").empty());
}

// The empty generator name ends the step before anything is sent, even though the options ask for
// the current value and for a set. The table itself is not read either.
TEST(ResyncRun, EntryWithoutAGeneratorCausesNoCall) {
    fake::Client client;
    Window window(client);
    window.connect(client);
    const resync::StepResult result = resync::SyncGenerator(window.transaction, "BANKA_AYLIK", "",
                                                            {true, resync::SetPolicy::Always});
    EXPECT_TRUE(client.calls.empty());
    EXPECT_FALSE(result.current || result.largestId || result.valueSet);
}

// The observer is told of entries by their index in the whole list, not by their number among the
// generators, so gaps appear where the list has entries without one. Those entries are not
// announced at all.
TEST(ResyncRun, ObserverHearsEveryEntryWithAGeneratorAndWhatItsStepSaw) {
    fake::Client client;
    Window window(client);
    window.connect(client);
    client.column = {SQL_LONG, 0, false, fake::raw<std::int32_t>(12)};
    RecordingObserver observer;
    EXPECT_EQ(resync::runResync(window.company, observer), resync::RunEnd::Completed);

    // An ASSERT, as the loop below reads two records per generator: the Before at 2 * k and the
    // After at 2 * k + 1.
    ASSERT_EQ(observer.heard.size(), 2 * resync::GeneratorCount);
    for (std::size_t k = 0; k < resync::GeneratorCount; ++k) {
        const Heard& before = observer.heard[2 * k];
        const Heard& after = observer.heard[2 * k + 1];
        const std::size_t index = indexOfGenerator(static_cast<int>(k + 1));
        EXPECT_EQ(before.kind, Heard::Before);
        EXPECT_EQ(before.index, index);
        EXPECT_EQ(after.kind, Heard::After);
        EXPECT_EQ(after.index, index);
        EXPECT_FALSE(after.result.current) << "the window's run reads no current value";
        EXPECT_EQ(after.result.largestId, 12);
        EXPECT_EQ(after.result.valueSet, 12);
    }
    // Told after the commit: each table's commit is already made when its entry is heard.
    EXPECT_EQ(client.names().back(), "commit_retaining");
}

// Stops at the first table, in the middle and at the last one. The stop takes effect before the
// entry's first statement, so the tables already done are complete and committed, and the one at
// the stop is untouched.
TEST(ResyncRun, ObserverStopsBetweenTwoTables) {
    for (const int stopBefore : {1, 40, static_cast<int>(resync::GeneratorCount)}) {
        SCOPED_TRACE(stopBefore);
        fake::Client client;
        Window window(client);
        window.connect(client);
        RecordingObserver observer;
        observer.stopAt = indexOfGenerator(stopBefore);
        EXPECT_EQ(resync::runResync(window.company, observer), resync::RunEnd::Stopped);

        // With stopBefore 40, 39 tables are done. Each makes nine calls for its first rows and two
        // for the set and the commit, so 39 * 11 = 429 calls are expected. With stopBefore 1 there
        // are none.
        const auto done = static_cast<std::size_t>(stopBefore - 1);
        EXPECT_EQ(client.calls.size(), done * (firstRowsRead.size() + setAndCommit.size()))
            << "nothing sent after the stop";
        EXPECT_EQ(client.callsOf("commit_retaining").size(), done);
        EXPECT_EQ(observer.count(Heard::After), done);
        EXPECT_EQ(observer.heard.back().kind, Heard::Before);
        // Stopping does not end the transaction. The retaining commits kept it open after each
        // table, and it is left that way for the caller.
        EXPECT_TRUE(window.transaction.active());
    }
}

// A run without a connection is reported through the return value and not by an exception. The
// observer hears nothing, not even a first Before.
TEST(ResyncRun, NotConnectedDoesNothingAtAll) {
    fake::Client client;
    Window window(client);
    RecordingObserver observer;
    EXPECT_EQ(resync::runResync(window.company, observer), resync::RunEnd::NotConnected);
    EXPECT_TRUE(client.calls.empty());
    EXPECT_TRUE(observer.heard.empty());
}

// The counterpart of the test above: with the database open, the missing transaction is an error
// and not a quiet end. The check comes before the first client call, so the recorded list stays
// empty.
TEST(ResyncRun, ConnectedWithoutTransactionFailsAtTheFirstTableBeforeSendingAnything) {
    fake::Client client;
    Window window(client);
    window.connect(client, false);
    const testsupport::WindowRun run = testsupport::runAsWindow(window.company);
    EXPECT_EQ(run.failure, "Form1.PasswordTransaction :Transaction is not active.");
    EXPECT_FALSE(run.completed());
    EXPECT_TRUE(client.calls.empty());
}

// Each case makes the 40th generator's step fail at a different point: reading the key, setting
// the generator, or committing. Whether the later tables are still done depends only on what
// entryFailed() answers.
TEST(ResyncRun, AFailureStopsTheRunAtItsTableUnlessTheObserverGoesOn) {
    struct Case {
        const char* name;
        const char* call;
        std::vector<int> occurrences;  // the 40th table's: a missing table refuses its first
                                       // rows' select and then max()
        const char* message;
        std::size_t failedCommits;  // the failing table's commit call, when that is what failed
    } const cases[] = {
        {"missing table", "dsql_prepare", {40, 41}, "Table unknown.\r\n", 0},
        {"missing generator", "dsql_execute_immediate", {40}, "Table unknown.\r\n", 0},
        {"failed commit",
         "commit_retaining",
         {40},
         "Form1.PasswordTransaction:\r\nTable unknown.\r\n",
         1},
    };
    for (const Case& c : cases) {
        for (const bool goOn : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (goOn ? ", going on" : ", stopping"));
            fake::Client client;
            Window window(client);
            window.connect(client);
            // Each of the 39 tables before it prepares one statement, so prepares 40 and 41 both
            // belong to the failing table. Refusing only the 40th would not do, as max() would
            // then read the table and the step would succeed. When the run goes on, the next
            // table's prepare is the 42nd and is not refused.
            for (const int occurrence : c.occurrences)
                client.failOn(c.call, {-204, "", {"table unknown"}}, occurrence);
            RecordingObserver observer;
            observer.goOnAfterFailure = goOn;
            std::string failure;
            // Stays empty when the run raises the failure, which tells that end apart from each
            // value that runResync() can return.
            std::optional<resync::RunEnd> end;
            try {
                end = resync::runResync(window.company, observer);
            } catch (const db::DatabaseError& e) {
                failure = e.what();
            }

            const std::size_t failed = indexOfGenerator(40);
            // The failure is told once, whether or not it is then raised, and with the same text
            // that the exception carries.
            ASSERT_EQ(observer.count(Heard::Failed), 1u);
            const auto told = std::find_if(observer.heard.begin(), observer.heard.end(),
                                           [](const Heard& h) { return h.kind == Heard::Failed; });
            EXPECT_EQ(told->index, failed);
            EXPECT_EQ(told->failure, c.message);
            const std::size_t commits = client.callsOf("commit_retaining").size();
            if (goOn) {
                EXPECT_EQ(end, resync::RunEnd::Completed);
                EXPECT_EQ(failure, "");
                EXPECT_EQ(observer.count(Heard::After), 109u) << "no afterEntry for the failure";
                // The list has 110 generators, so 109 succeed. A commit that fails is still a
                // recorded call, which makes 110 commits in that case and 109 in the two others.
                EXPECT_EQ(commits, 109u + c.failedCommits);
            } else {
                EXPECT_FALSE(end) << "the failure is raised";
                EXPECT_EQ(failure, c.message);
                EXPECT_EQ(observer.count(Heard::After), 39u);
                EXPECT_EQ(commits, 39u + c.failedCommits);
                EXPECT_EQ(observer.heard.back().kind, Heard::Failed) << "no later entry";
            }
            // A failing step neither closes the connection nor ends the transaction. This is what
            // lets the run go on to the next table on the same components.
            EXPECT_TRUE(window.database.connected());
            EXPECT_TRUE(window.transaction.active());
        }
    }
}

}  // namespace

namespace {

// Every table of the list in the catalogue of indexed keys, but the one at skip.
std::vector<fake::IndexedKey> listIndexedKeys(std::string_view skip) {
    // The tables without a generator are left out, as the run never looks for their keys. The
    // skipped table still exists for the run but has no index to be searched by.
    std::vector<fake::IndexedKey> keys;
    for (const auto& [table, generator] : resync::GeneratorList)
        if (!generator.empty() && table != skip) keys.push_back({std::string(table), "ID", 8});
    return keys;
}

// A small table is read whole by its first rows; a larger one is searched through its index
// after one read of the catalogue, at the first such table; a larger one without an index
// (CARI here) goes to max(). The generator set and the commit are max()'s.
TEST(ResyncRun, IndexSearchChangesOnlyEachTablesSelect) {
    for (const bool searched : {false, true}) {
        SCOPED_TRACE(searched ? "searched" : "read whole");
        fake::Client client;
        Window window(client);
        window.connect(client);
        client.column = {SQL_INT64, 0, false, fake::raw<std::int64_t>(12)};
        client.indexedKeys = listIndexedKeys("CARI");
        // The two sides of the limit: a table with exactly smallTableRows rows is still read
        // whole, and one row more sends it to the search.
        client.firstRowsCount = searched ? resync::LargestKeyReader::smallTableRows + 1
                                         : resync::LargestKeyReader::smallTableRows;
        RecordingObserver observer;
        EXPECT_EQ(resync::runResync(window.company, observer), resync::RunEnd::Completed);

        Names expected;
        Names catalogue = catalogueRead;
        // catalogueRead already holds the one fetch that finds the end. One more is added for each
        // indexed key, right after it and before the two frees.
        catalogue.insert(catalogue.begin() + 6, client.indexedKeys.size(), "dsql_fetch");
        for (const auto& [table, generator] : resync::GeneratorList) {
            if (generator.empty()) continue;
            expected.insert(expected.end(), firstRowsRead.begin(), firstRowsRead.end());
            // The catalogue is read at the first table and kept for the rest of the run, so its
            // calls appear once, between that table's first rows and its search. CARI's max()
            // makes the same seven calls as a search and needs no branch of its own.
            if (searched) {
                if (table == resync::GeneratorList.front().table)
                    expected.insert(expected.end(), catalogue.begin(), catalogue.end());
                expected.insert(expected.end(), searchRead.begin(), searchRead.end());
            }
            expected.insert(expected.end(), setAndCommit.begin(), setAndCommit.end());
        }
        EXPECT_EQ(client.names(), expected);

        const Names prepared = preparedTexts(client);
        const auto set = client.callsOf("dsql_execute_immediate");
        // Two positions are needed: k counts the generators set, one per table, while p walks
        // through the prepared statements, of which a table has one, two or, at the first one
        // searched, three.
        std::size_t k = 0;
        std::size_t p = 0;
        for (const Heard& heard : observer.heard) {
            if (heard.kind != Heard::After) continue;
            const std::string table(resync::GeneratorList[heard.index].table);
            const std::string generator(resync::GeneratorList[heard.index].generator);
            SCOPED_TRACE(table);
            EXPECT_EQ(prepared.at(p++), firstRowsOf(table));
            if (!searched) {
                // A small table counts as fully scanned, although no max(id) was sent for it: its
                // first rows were all of its rows.
                EXPECT_EQ(heard.result.readBy, resync::KeyRead::FullScan);
            } else if (table == "CARI") {
                EXPECT_EQ(prepared.at(p++), "select max(id) from CARI");
                EXPECT_EQ(heard.result.readBy, resync::KeyRead::FullScan);
            } else {
                if (k == 0) {
                    EXPECT_EQ(prepared.at(p++), "<catalogue>");
                }
                // Only the opening and the inner select of the block are checked. They fix the
                // 64-bit result and the table walked in the order of its key; the rest of the text
                // may change without failing this test.
                const std::string& search = prepared.at(p++);
                EXPECT_EQ(search.rfind("execute block returns (k bigint)", 0), 0u) << search;
                EXPECT_NE(search.find("from " + table + " where id >= :t order by id"),
                          std::string::npos)
                    << search;
                EXPECT_EQ(heard.result.readBy, resync::KeyRead::Index);
            }
            EXPECT_EQ(heard.result.largestId, 12);
            EXPECT_EQ(set.at(k).text, "set generator " + generator + " TO 12");
            ++k;
        }
        EXPECT_EQ(k, resync::GeneratorCount);
        // Every prepared statement has been matched with a table, so none was sent beyond those
        // expected.
        EXPECT_EQ(p, prepared.size());
        EXPECT_EQ(client.callsOf("commit_retaining").size(), resync::GeneratorCount);
    }
}

// Keys that are no plain integer, seen in the first rows: max() reads them by its own rules.
TEST(ResyncRun, TheFirstRowsLeaveOtherKeysToMax) {
    const fake::Column numeric120{SQL_INT64, 0, false, fake::raw<std::int64_t>(120)};
    struct Case {
        const char* name;
        fake::Column key;
        Names statements;  // after the first rows' select
        const char* set;
    } const cases[] = {
        {"text",
         {SQL_VARYING, 0, false, "9"},
         {"select max(id) from T", "select max(cast(id as bigint)) from T"},
         "set generator G TO 120"},
        {"scaled",
         {SQL_INT64, -2, false, fake::raw<std::int64_t>(1275)},
         {"select max(id) from T"},
         "set generator G TO 12"},
        {"floating point",
         {SQL_DOUBLE, 0, false, fake::raw<double>(7.5)},
         {"select max(id) from T"},
         "set generator G TO 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Client client;
        Window window(client);
        window.connect(client);
        client.firstRowsCount = resync::LargestKeyReader::smallTableRows + 1;
        client.indexedKeys = {{"T", "ID", 16}};
        // The key is delivered twice, to the first rows and again to max(). The 120 is for the
        // cast and is used by the text case alone; the two others finish without asking for it.
        client.nextColumns = {c.key, c.key, numeric120};
        const resync::StepResult result = resync::SyncGenerator(window.transaction, "T", "G");
        Names expected{firstRowsOf("T")};
        expected.insert(expected.end(), c.statements.begin(), c.statements.end());
        EXPECT_EQ(preparedTexts(client), expected);
        EXPECT_EQ(result.readBy, resync::KeyRead::FullScan);
        const auto set = client.callsOf("dsql_execute_immediate");
        ASSERT_EQ(set.size(), 1u);
        EXPECT_EQ(set[0].text, c.set);
    }
}

// Whatever fails in the first rows, the catalogue or the search, max() reads the table, and
// when max() fails too, its failure is the one raised.
TEST(ResyncRun, AFailingIndexSearchLeavesTheTableToMax) {
    const fake::Failure searchFailure{-901, "", {"search failed"}};
    const Names firstRowsThenMax{"first rows", "select max(id) from T"};
    const Names catalogueThenMax{"first rows", "<catalogue>", "select max(id) from T"};
    const Names searchThenMax{"first rows", "<catalogue>", "search", "select max(id) from T"};
    // The fetches: the first rows' row and end, the catalogue's row and end, the search's row.
    struct Case {
        const char* name;
        const char* call;
        int occurrence;
        Names prepared;
    } const cases[] = {
        {"first rows refused", "dsql_prepare", 1, firstRowsThenMax},
        {"first rows execution", "dsql_execute", 1, firstRowsThenMax},
        {"first rows fetch", "dsql_fetch", 1, firstRowsThenMax},
        {"catalogue refused", "dsql_prepare", 2, catalogueThenMax},
        {"catalogue fetch", "dsql_fetch", 3, catalogueThenMax},
        {"search refused", "dsql_prepare", 3, searchThenMax},
        {"search execution", "dsql_execute", 3, searchThenMax},
        {"search fetch", "dsql_fetch", 5, searchThenMax},
    };
    for (const Case& c : cases) {
        for (const bool maxFails : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (maxFails ? ", max() fails too" : ""));
            fake::Client client;
            Window window(client);
            window.connect(client);
            client.column = {SQL_INT64, 0, false, fake::raw<std::int64_t>(12)};
            client.indexedKeys = {{"T", "ID", 16}};
            client.firstRowsCount = resync::LargestKeyReader::smallTableRows + 1;
            // Occurrences count over the whole step. With one indexed key the fifth fetch is the
            // search's: two for the first rows, two for the catalogue and then its own.
            client.failOn(c.call, searchFailure, c.occurrence);
            // max() is the last statement in each list, and every listed statement is one prepare,
            // so the list's length is also the number of max()'s prepare: 2 after refused first
            // rows, 4 after a failed search.
            const int maxPrepare = static_cast<int>(c.prepared.size());
            if (maxFails) client.failOn("dsql_prepare", {-204, "", {"table unknown"}}, maxPrepare);
            resync::StepResult result;
            const std::string failure =
                messageOf([&] { result = resync::SyncGenerator(window.transaction, "T", "G"); });

            Names prepared = preparedTexts(client);
            // The long texts are replaced by the short labels used in the cases. The texts of
            // max() are left as sent and are compared in full.
            for (std::string& text : prepared) {
                if (text.starts_with("select count(*), max(k)")) text = "first rows";
                if (text.starts_with("execute block")) text = "search";
            }
            EXPECT_EQ(prepared, c.prepared);
            const auto set = client.callsOf("dsql_execute_immediate");
            if (maxFails) {
                // The message is max()'s own. The earlier "search failed" must not reach the
                // caller, who would look for the cause in the wrong statement.
                EXPECT_EQ(failure, "Table unknown.\r\n");
                EXPECT_TRUE(set.empty());
                EXPECT_TRUE(client.callsOf("commit_retaining").empty());
            } else {
                EXPECT_EQ(failure, "(no failure)");
                EXPECT_EQ(result.largestId, 12);
                EXPECT_EQ(result.readBy, resync::KeyRead::FullScan);
                ASSERT_EQ(set.size(), 1u);
                // The value comes from max() after the failed attempt, and the set and the commit
                // are made once, as in a step without any failure.
                EXPECT_EQ(set[0].text, "set generator G TO 12");
                EXPECT_EQ(client.callsOf("commit_retaining").size(), 1u);
            }
        }
    }
}

// With FullScan the step goes straight to max(), without first rows and without a search. The
// index is offered to the fake, so it is the option, and not a missing index, that keeps the
// catalogue from being read.
TEST(ResyncRun, FullScanReadsNoCatalogue) {
    fake::Client client;
    Window window(client);
    window.connect(client);
    client.indexedKeys = {{"T", "ID", 8}};
    resync::StepOptions options;
    options.keyRead = resync::KeyRead::FullScan;
    const resync::StepResult result = resync::SyncGenerator(window.transaction, "T", "G", options);
    EXPECT_EQ(preparedTexts(client), Names{"select max(id) from T"});
    EXPECT_EQ(client.names(), perTable);
    EXPECT_EQ(result.readBy, resync::KeyRead::FullScan);
}

}  // namespace
