// The main window's handlers over the recording front end and the recording fake client:
// "Düzenle" ending, failing at a table or at the first one, a close request before, during
// and after a run, a nested run, the folder button during a run, and the database selection
// with its retry display.
#include "db/errors.h"
#include "db/file_name.h"
#include "db/text.h"
#include "resync/generator_list.h"
#include "tests/support/fake_client.h"
#include "tests/support/program_settings.h"
#include "tests/support/recording_window.h"
#include "ui/texts.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using Seen = std::vector<std::string>;

const std::string done = "information: " + std::string(ui::completionMessage);
const std::string doneAtOnce = "information at once: " + std::string(ui::completionMessage);
const int tables = static_cast<int>(resync::GeneratorCount);

// The text of a failed select as the fake client reports it, with the full-stop rule applied.
const std::string selectFailure = "failure: Dynamic SQL Error.\r\nTable unknown.\r\n";

fake::Failure tableUnknown() {
    return {-204, "Dynamic SQL Error", {"Table unknown"}};
}

// The table of the n-th entry with a generator (from 1).
std::string tableWithGenerator(int n) {
    for (const auto& [table, generator] : resync::GeneratorList)
        if (!generator.empty() && --n == 0) return std::string(table);
    throw std::out_of_range("fewer generators");
}

struct Window {
    Window() : company(client.library(), [] { return testsupport::programSettings; }) {}
    // Connected to a database, the transaction started unless told otherwise; the calls so
    // far forgotten.
    void connect(bool start = true) {
        company.database().setName("company.fdb");
        company.database().connect();
        if (start) company.transaction().start();
        client.clear();
    }
    fake::Client client;
    resync::CompanyDatabase company;
    testsupport::RecordingWindow window{company};
};

struct RunCase {
    const char* name;
    bool connected = true;
    bool transaction = true;
    int failingTable = 0;      // the n-th table's select fails (from 1); 0: none
    int closeAtPump = 0;       // a close request comes at the n-th pump; 0: none
    bool closeBefore = false;  // ... before the run, while the loop waits
    bool closeAfter = false;   // ... after the run
    int pumps = 0;
    Seen seen;
};

TEST(Button1Click, RunsTheListAndShowsHowItEnded) {
    // The waiting input is handled after each table whose generator was set, and once more
    // when a run that reached the database ends, before its box.
    const RunCase cases[] = {
        {.name = "a run that ends", .pumps = tables + 1, .seen = {done}},
        {.name = "not connected: nothing at all", .connected = false, .pumps = 0, .seen = {}},
        {.name = "fails at the 50th table",
         .failingTable = 50,
         .pumps = 50,
         .seen = {selectFailure}},
        {.name = "fails at the first table",
         .failingTable = 1,
         .pumps = 1,
         .seen = {selectFailure}},
        {.name = "connected without transaction: fails before anything is sent",
         .transaction = false,
         .pumps = 1,
         .seen = {"failure: Form1.PasswordTransaction :Transaction is not active."}},
        {.name = "close request before the run: the loop ends, no run",
         .closeBefore = true,
         .pumps = 0,
         .seen = {"loop ended"}},
        {.name = "close request during the run: the whole list, the box at once, then the end",
         .closeAtPump = 10,
         .pumps = tables + 1,
         .seen = {doneAtOnce, "loop ended"}},
        {.name = "close request during the run, a later failure: its box waits, then the end",
         .failingTable = 50,
         .closeAtPump = 10,
         .pumps = 50,
         .seen = {selectFailure, "loop ended"}},
        {.name = "close request after the last table, before the box: the box at once, the end",
         .closeAtPump = tables + 1,
         .pumps = tables + 1,
         .seen = {doneAtOnce, "loop ended"}},
        {.name = "close request after the failing table, before its box: it waits, the end",
         .failingTable = 50,
         .closeAtPump = 50,
         .pumps = 50,
         .seen = {selectFailure, "loop ended"}},
        {.name = "close request after a failure at the first table, before its box",
         .failingTable = 1,
         .closeAtPump = 1,
         .pumps = 1,
         .seen = {selectFailure, "loop ended"}},
        {.name = "close request after the run",
         .closeAfter = true,
         .pumps = tables + 1,
         .seen = {done, "loop ended"}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        if (c.connected) w.connect(c.transaction);
        if (c.failingTable > 0)
            w.client.failOnTable(tableWithGenerator(c.failingTable), tableUnknown());
        auto& window = w.window;
        if (c.closeAtPump > 0) window.atPump[c.closeAtPump] = [&] { window.closeRequest(); };
        std::vector<std::function<void()>> actions;
        if (c.closeBefore) actions.emplace_back([&] { window.closeRequest(); });
        actions.emplace_back([&] { window.clickButton1(); });
        if (c.closeAfter) actions.emplace_back([&] { window.closeRequest(); });
        window.runLoop(actions);

        EXPECT_EQ(window.seen, c.seen);
        EXPECT_EQ(window.pumps, c.pumps);
        EXPECT_EQ(window.form.runsInProgress(), 0);
        if (!c.connected) {
            EXPECT_TRUE(w.client.calls.empty()) << "nothing sent";
        }
        if (c.failingTable > 0) {
            // One select for each table before it (small ones, read whole), two for the one
            // that fails: its first rows, then max(), whose failure is shown.
            EXPECT_EQ(static_cast<int>(w.client.callsOf("dsql_prepare").size()), c.failingTable + 1)
                << "no table after the failing one is visited";
        }
    }
}

TEST(Button1Click, ASecondClickDuringTheRunRunsNestedAndEachShowsItsBox) {
    Window w;
    w.connect();
    auto& window = w.window;
    int runsDuringTheNestedOne = 0;
    window.atPump[5] = [&] { window.clickButton1(); };
    window.atPump[6] = [&] { runsDuringTheNestedOne = window.form.runsInProgress(); };
    window.clickButton1();
    EXPECT_EQ(runsDuringTheNestedOne, 2);
    EXPECT_EQ(window.pumps, 2 * (tables + 1));
    EXPECT_EQ(window.seen, (Seen{done, done}));
    EXPECT_EQ(static_cast<int>(w.client.callsOf("commit_retaining").size()), 2 * tables);
}

TEST(SpeedButton1Click, IsRefusedDuringARunAndOpensTheDialogOtherwise) {
    Window w;
    w.connect();
    auto& window = w.window;
    window.atPump[5] = [&] { window.clickSpeedButton1(); };
    window.clickButton1();
    EXPECT_EQ(window.seen, Seen{done}) << "no dialog during the run";
    EXPECT_TRUE(w.company.connected());

    window.clickSpeedButton1();
    EXPECT_EQ(window.seen, (Seen{done, "dialog"})) << "cancelled: nothing else";
    EXPECT_TRUE(w.company.connected()) << "a cancel leaves the connection";
}

// A click is a press and a release that reach the program one after the other. "Çıkış"
// pressed by the time of the run's last pause, before its box, is released before the box
// opens: the click completes and the request to end is taken. A button held down longer, or a
// release that never comes, holds the box back for a bounded time only, and is no request.
TEST(Button1Click, AClickPressedByTheLastPauseCompletesBeforeTheBox) {
    const struct {
        const char* name;
        int failingTable;    // 0: the run completes
        int releasedAtWait;  // the release arrives during the n-th wait (from 1); 0: never
        Seen seen;
    } cases[] = {
        {.name = "failing run, released at once: the failure box waits, then the end",
         .failingTable = 50,
         .releasedAtWait = 1,
         .seen = {"close window", selectFailure, "loop ended"}},
        {.name = "failing run, released after other input",
         .failingTable = 50,
         .releasedAtWait = 3,
         .seen = {"close window", selectFailure, "loop ended"}},
        {.name = "completing run: the completion box at once, then the end",
         .failingTable = 0,
         .releasedAtWait = 1,
         .seen = {"close window", doneAtOnce, "loop ended"}},
        {.name = "failing run, never released: the box after the bound, no request",
         .failingTable = 50,
         .releasedAtWait = 0,
         .seen = {selectFailure}},
        {.name = "completing run, never released: the box after the bound",
         .failingTable = 0,
         .releasedAtWait = 0,
         .seen = {done}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.connect();
        if (c.failingTable > 0)
            w.client.failOnTable(tableWithGenerator(c.failingTable), tableUnknown());
        auto& window = w.window;
        const int lastPump = c.failingTable > 0 ? c.failingTable : tables + 1;
        window.atPump[lastPump] = [&] { window.mouseButtonDown = true; };
        int waits = 0;
        if (c.releasedAtWait > 0) {
            window.inputArriving = [&] {
                if (++waits < c.releasedAtWait) return;
                window.mouseButtonDown = false;
                window.clickButton2();
            };
        }
        window.runLoop({[&] { window.clickButton1(); }});
        EXPECT_EQ(window.seen, c.seen);
        if (c.releasedAtWait > 0) {
            EXPECT_EQ(static_cast<int>(window.waits.size()), c.releasedAtWait);
        }
        EXPECT_FALSE(window.waits.empty()) << "the box waited for the release";
        EXPECT_LE(window.waits.front(), ui::Program::clickCompletionBound);
        EXPECT_EQ(window.form.runsInProgress(), 0);
    }
}

TEST(Button2Click, ClosesTheWindowTheOrdinaryWayWhichEndsTheProgram) {
    Window w;
    auto& window = w.window;
    window.runLoop({[&] { window.clickButton2(); }});
    EXPECT_EQ(window.seen, (Seen{"close window", "loop ended"}));
}

TEST(SelectDatabase, ShowsThePathAndOnARetryItsLoopbackFormBeforeTheRetry) {
    const struct {
        const char* name;
        std::vector<std::string> failingCalls;  // each fails once
        Seen seen;
        const char* databaseName;
        bool ready;
    } cases[] = {
        {"direct attempt connects",
         {},
         {"dialog", "edData: /data/FIRMA.fdb"},
         "/data/FIRMA.fdb",
         true},
        {"direct attempt refused, retry connects",
         {"attach_database"},
         {"dialog", "edData: /data/FIRMA.fdb", "edData: 127.0.0.1:/data/FIRMA.fdb"},
         "127.0.0.1:/data/FIRMA.fdb",
         true},
        {"both refused: the retry's failure is shown",
         {"attach_database", "attach_database"},
         {"dialog", "edData: /data/FIRMA.fdb", "edData: 127.0.0.1:/data/FIRMA.fdb",
          "failure: Form1.PasswordDatabase:\r\nUnsuccessful execution caused by a system error.\r\n"
          "Failed on purpose.\r\n"},
         "127.0.0.1:/data/FIRMA.fdb",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.connect();
        int occurrence = 1;
        for (const std::string& call : c.failingCalls) w.client.failOn(call, {}, occurrence++);
        w.window.dialogAnswers.emplace_back(std::filesystem::path("/data/FIRMA.fdb"));
        w.window.clickSpeedButton1();
        EXPECT_EQ(w.window.seen, c.seen);
        EXPECT_EQ(w.company.database().name(), c.databaseName);
        EXPECT_EQ(w.company.connected() && w.company.transaction().active(), c.ready);
        ASSERT_FALSE(w.client.calls.empty());
        EXPECT_EQ(w.client.calls.front().name, "rollback_transaction")
            << "the earlier connection goes first";
    }
}

TEST(SelectDatabase, TheRetryShowsTheChosenNameWhileTheClientIsGivenItsOwn) {
    // On Windows the client takes the name in the ANSI code page; edData shows it as chosen.
    const std::string chosen =
        "/data/M\xC3\x9C"
        "D\xC3\x9C"
        "R.fdb";
    Window w;
    w.client.failOn("attach_database");
    w.window.dialogAnswers.emplace_back(db::pathFromUtf8(chosen));
    w.window.clickSpeedButton1();
    EXPECT_EQ(w.window.seen, (Seen{"dialog", "edData: " + chosen, "edData: 127.0.0.1:" + chosen}));
    EXPECT_EQ(w.company.database().name(),
              "127.0.0.1:" + db::clientFileName(db::pathFromUtf8(chosen)));
    EXPECT_TRUE(w.company.transaction().active());
}

}  // namespace
