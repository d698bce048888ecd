// Opening the company database against the recording fake client: what is closed first, the
// direct attempt, the single retry through the server at the loopback address, and which
// failure the caller sees, with the direct attempt's kept beside it.
#include "resync/company_database.h"
#include "db/errors.h"
#include "db/file_name.h"
#include "db/text.h"
#include "tests/support/components.h"
#include "tests/support/fake_client.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;
using testsupport::messageOf;

// Keeps the company database and the names passed to its retry callback side by side, so a test
// can compare both after an attempt. The tests declare the fake client first, so this object is
// destroyed before it.
struct Opened {
    explicit Opened(fake::Client& client)
        : company(client.library(), [] { return testsupport::programSettings; }) {}
    // Opens path, keeping every retry name the window would show.
    void open(const std::string& path) {
        // The callback appends instead of overwriting, so an empty list means the direct attempt
        // was enough, and a second notice would show up as an extra element.
        company.open(path, [this](const std::string& name) { retried.push_back(name); });
    }
    resync::CompanyDatabase company;
    std::vector<std::string> retried;
};

// The calls of one open that succeeds at the first attempt, in order: attach, two information
// requests, then the transaction start. The failure cases further down spell out the same
// sequence, cut off where a call fails and begun again for the retry.
const Names connectCalls{"attach_database", "database_info", "database_info", "start_multiple"};

TEST(CompanyDatabase, DirectSuccessNeedsNoRetry) {
    fake::Client client;
    Opened opened(client);
    opened.open("/data/a.fdb");
    EXPECT_TRUE(opened.retried.empty());
    EXPECT_EQ(client.names(), connectCalls);
    EXPECT_EQ(client.callsOf("attach_database").at(0).text, "/data/a.fdb");
    // The program's own connection and transaction parameters.
    EXPECT_EQ(client.callsOf("attach_database").at(0).block,
              std::string("\x01\x1C\x06SYSDBA\x1D\x09plumdrift\x30\x07WIN1254", 29));
    // The count beside the literal has to change with its bytes: too small a count would cut the
    // expected block short, too large a one would take in bytes past its end.
    EXPECT_EQ(client.callsOf("start_multiple").at(0).block, std::string("\x03\x09\x07\x11\x0F", 5));
    EXPECT_EQ(opened.company.database().name(), "/data/a.fdb");
    EXPECT_TRUE(opened.company.connected());
    EXPECT_TRUE(opened.company.transaction().active());
}

// A detach is expected just where an attach had succeeded. When the attach itself is refused, the
// second attach follows directly; when a later call fails, the half-open connection is detached
// first, so the retry never leaves two attachments behind.
TEST(CompanyDatabase, AnyDirectFailureIsDroppedAndRetriedOnceThroughTheServer) {
    struct Case {
        const char* name;
        const char* failingCall;
        Names expected;
    } const cases[] = {
        {"attach refused",
         "attach_database",
         {"attach_database", "attach_database", "database_info", "database_info",
          "start_multiple"}},
        {"dialect unreadable after the attach: closed before the retry",
         "database_info",
         {"attach_database", "database_info", "detach_database", "attach_database", "database_info",
          "database_info", "start_multiple"}},
        {"transaction refused after the attach: closed before the retry",
         "start_multiple",
         {"attach_database", "database_info", "database_info", "start_multiple", "detach_database",
          "attach_database", "database_info", "database_info", "start_multiple"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Client client;
        Opened opened(client);
        // Without a failure text or a position, the first call of that name fails and later ones
        // succeed. With database_info, for example, the direct attempt stops at its first request,
        // and the retry gets through both of its own.
        client.failOn(c.failingCall);
        opened.open("/data/a.fdb");
        EXPECT_EQ(opened.retried, (std::vector<std::string>{"127.0.0.1:/data/a.fdb"}));
        EXPECT_EQ(client.names(), c.expected);
        EXPECT_EQ(client.callsOf("attach_database").back().text, "127.0.0.1:/data/a.fdb");
        EXPECT_EQ(opened.company.database().name(), "127.0.0.1:/data/a.fdb");
        EXPECT_TRUE(opened.company.transaction().active());
    }
}

TEST(CompanyDatabase, OnlyTheRetrysFailureIsRaisedWithTheDirectAttemptsBesideIt) {
    fake::Client client;
    Opened opened(client);
    // The last argument picks which call fails, 1 for the direct attach and 2 for the retry's.
    // Giving each its own text shows which attempt a message came from.
    client.failOn("attach_database", {-902, "first", {"direct attempt"}}, 1);
    client.failOn("attach_database", {-902, "second", {"through the server"}}, 2);
    try {
        opened.open("/a.fdb");
        // FAIL returns from the test, so the checks after the handler run only once a
        // ConnectFailure has been caught.
        FAIL() << "opened";
    } catch (const resync::ConnectFailure& failure) {
        // The window shows what() alone: the retry's text, exactly.
        EXPECT_STREQ(failure.what(),
                     "Form1.PasswordDatabase:\r\nSecond.\r\nThrough the server.\r\n");
        EXPECT_EQ(failure.direct().name, "/a.fdb");
        EXPECT_EQ(failure.direct().message,
                  "Form1.PasswordDatabase:\r\nFirst.\r\nDirect attempt.\r\n");
        EXPECT_EQ(failure.retry().name, "127.0.0.1:/a.fdb");
        EXPECT_EQ(failure.retry().message, failure.what());
        EXPECT_EQ(failure.bothAttempts(),
                  "The direct attempt (/a.fdb) failed:\r\n"
                  "Form1.PasswordDatabase:\r\nFirst.\r\nDirect attempt.\r\n"
                  "The retry through the server (127.0.0.1:/a.fdb) failed:\r\n"
                  "Form1.PasswordDatabase:\r\nSecond.\r\nThrough the server.\r\n");
    }
    // The failed retry leaves its own name on the database component, not the name the caller
    // asked for, although nothing is connected.
    EXPECT_EQ(opened.company.database().name(), "127.0.0.1:/a.fdb");
    EXPECT_FALSE(opened.company.connected());
    EXPECT_EQ(client.callsOf("attach_database").size(), 2u) << "no third attempt";
}

// The failure is built by hand from two pairs of name and message, so no client is needed. A text
// without a line end gets one, and an empty text adds no blank line after its heading.
TEST(CompanyDatabase, BothAttemptsKeepTheirLinesApartWhateverTheirTextsEndWith) {
    const resync::ConnectFailure failure({"a.fdb", "no line end"}, {"127.0.0.1:a.fdb", ""});
    EXPECT_EQ(failure.bothAttempts(),
              "The direct attempt (a.fdb) failed:\r\nno line end\r\n"
              "The retry through the server (127.0.0.1:a.fdb) failed:\r\n");
}

TEST(CompanyDatabase, TheRetryNoticeCarriesTheNameAsTheUserReadsIt) {
    // The path literals are split after an escape because a hex escape takes in every hex digit
    // that follows: "\xDE" directly before "EKER" would swallow the first E.
    const struct {
        const char* name;
        bool chosenFile;  // opened as a file the user chose, else by the client's name
        std::string path;
        std::string shown;
    } cases[] = {
        // The client's 8-bit name of a path in code page 1254: shown decoded, in UTF-8.
        {"a client name in code page 1254", false,
         "/data/\xDE"
         "EKER.fdb",
         "127.0.0.1:/data/\xC5\x9E"
         "EKER.fdb"},
        // On Windows the client takes it in the ANSI code page ("\xDC" for the letter).
        {"a chosen file: its UTF-8 name, whatever the client's", true,
         "/data/M\xC3\x9C"
         "D\xC3\x9C"
         "R.fdb",
         "127.0.0.1:/data/M\xC3\x9C"
         "D\xC3\x9C"
         "R.fdb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Client client;
        Opened opened(client);
        // Failing the first attach alone forces the notice and still lets the retry succeed, so
        // neither branch below throws.
        client.failOn("attach_database");
        const auto notice = [&opened](const std::string& name) { opened.retried.push_back(name); };
        if (c.chosenFile)
            opened.company.openFile(db::pathFromUtf8(c.path), notice);
        else
            opened.company.open(c.path, notice);
        EXPECT_EQ(opened.retried, (std::vector<std::string>{c.shown}));
        // The expected name is built with the same conversion the client's name goes through, so
        // the check holds on platforms where that differs from the UTF-8 shown in the notice.
        EXPECT_EQ(client.callsOf("attach_database").back().text,
                  resync::loopbackName(c.chosenFile ? db::clientFileName(db::pathFromUtf8(c.path))
                                                    : c.path))
            << "the client is given its own name";
    }
}

TEST(CompanyDatabase, AClientLibraryThatCannotBeLoadedIsRaisedAsItIs) {
    // Naming a missing library must not throw here, outside the try block; the load error is
    // expected from open.
    resync::CompanyDatabase company(db::ClientLibrary("no-such-client-library"),
                                    [] { return testsupport::programSettings; });
    try {
        company.open("/a.fdb");
        FAIL() << "opened";
    } catch (const resync::ConnectFailure& failure) {
        // Handlers are tried in order, so a ConnectFailure has to be caught ahead of the more
        // general database error to be told apart from it.
        FAIL() << "named both attempts: " << failure.bothAttempts();
    } catch (const db::Error& failure) {
        EXPECT_NE(std::string(failure.what()).find("no-such-client-library"), std::string::npos)
            << failure.what();
    }
}

TEST(CompanyDatabase, RetryThatAttachesButCannotStartLeavesItConnectedWithoutTransaction) {
    fake::Client client;
    Opened opened(client);
    // Both attempts attach and then fail to start. The direct one is detached to make way for the
    // retry, but the retry's attachment stays, and the message names the transaction component
    // instead of the database.
    client.failAlways("start_multiple", {-901, "lock", {"busy"}});
    EXPECT_EQ(messageOf([&] { opened.open("/a.fdb"); }),
              "Form1.PasswordTransaction:\r\nLock.\r\nBusy.\r\n");
    EXPECT_TRUE(opened.company.connected());
    EXPECT_FALSE(opened.company.transaction().active());
}

TEST(CompanyDatabase, OpeningAgainClosesWhatIsOpenFirst) {
    struct Case {
        const char* name;
        bool secondFails;  // both attempts at the second database are refused
    } const cases[] = {{"the second opens", false}, {"the second fails", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Client client;
        Opened opened(client);
        opened.open("/a.fdb");
        // Forgetting the first open's calls makes the recording begin with the closing of the old
        // database.
        client.clear();
        if (c.secondFails) client.failAlways("attach_database");
        const std::string failure = messageOf([&] { opened.open("/b.fdb"); });

        const Names closing{"rollback_transaction", "detach_database"};
        const Names names = client.names();
        // Stops the test before the iterator arithmetic below could run past the end of a shorter
        // list.
        ASSERT_GE(names.size(), 3u);
        EXPECT_EQ(Names(names.begin(), names.begin() + 2), closing) << "the old one goes first";
        EXPECT_EQ(client.callsOf("attach_database").at(0).text, "/b.fdb");
        EXPECT_EQ(opened.company.connected(), !c.secondFails);
        // messageOf returns "(no failure)" when nothing was thrown, so this ties an exception to
        // exactly the case where both attaches are refused.
        EXPECT_EQ(failure == "(no failure)", !c.secondFails) << failure;
    }
}

TEST(CompanyDatabase, CloseRollsBackAndDetachesRaisingNothing) {
    fake::Client client;
    Opened opened(client);
    opened.company.close();
    EXPECT_TRUE(client.calls.empty()) << "nothing open: nothing to close";
    opened.open("/a.fdb");
    client.clear();
    client.failAlways("rollback_transaction");
    client.failAlways("detach_database");
    EXPECT_NO_THROW(opened.company.close());
    // A failed rollback is tried once more, and the detach still follows after both have failed.
    // The component then counts as closed, even though the client refused every call.
    EXPECT_EQ(client.names(),
              (Names{"rollback_transaction", "rollback_transaction", "detach_database"}));
    EXPECT_FALSE(opened.company.connected());
    EXPECT_FALSE(opened.company.transaction().active());
}

TEST(CompanyDatabase, LoopbackNameIsTheWholePathAfterTheAddress) {
    EXPECT_EQ(resync::loopbackName("/srv/firma.fdb"), "127.0.0.1:/srv/firma.fdb");
    // A drive letter's colon stays as it is, so the result holds two colons, the first ending the
    // address.
    EXPECT_EQ(resync::loopbackName("C:\\verkon\\FIRMA.FDB"), "127.0.0.1:C:\\verkon\\FIRMA.FDB");
}

}  // namespace
