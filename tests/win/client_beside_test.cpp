// The client library as the program uses it on Windows: the fake gds32.dll beside this
// program, called through the entry-point table by the database layer. The fake logs each
// call, so the blocks, texts and dialects the DLL received are checked octet for octet.
#include "db/client_library.h"
#include "db/column_value.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/statement.h"
#include "tests/support/program_settings.h"
#include "windows_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using wintest::layoutFolder;

// The settings lambda in Components can use this reference without a capture because it lives at
// namespace scope.
const std::vector<std::string>& shippedSettings = testsupport::programSettings;

const char* const script =
    R"(# a plain path fails as a missing file does; through 127.0.0.1 it opens
attach 127.0.0.1:* => ok
attach * => fail -902 Unsuccessful execution caused by a system error that precludes successful execution of subsequent statements / I/O error during "open" operation for file "C:\verkon\data\FIRMA.FDB" / Error while trying to open file / The system cannot find the file specified.
statement select max(id) from KUR_BAGLANTI2 => fail -204 Undefined name / Dynamic SQL Error / SQL error code = -204 / Table unknown / KUR_BAGLANTI2 / At line 1, column 21
max ADRES 1100
max BANKA_HAREKET null
max * 7
)";

// The window's database and transaction components over the default client library.
struct Components {
    db::Database database{"Form1.PasswordDatabase", db::ClientLibrary(),
                          [] { return shippedSettings; }};
    // Declared after database because it is built on it: members are built in declaration order
    // and destroyed in reverse, so the transaction goes first.
    db::Transaction transaction{"Form1.PasswordTransaction",
                                database,
                                {"write", "nowait", "rec_version", "read_committed"}};
};

TEST(ClientBeside, TheProgramsFolderComesBeforeTheCurrentFolderAndPath) {
    // Both hold a gds32.dll without fb_interpret: loading either would fail.
    const wintest::ScopedCurrentFolder folder(layoutFolder("interbase"));
    const wintest::ScopedVariable path(L"PATH", layoutFolder("interbase").wstring());
    db::ClientLibrary library;
    EXPECT_NO_THROW((void)library.api());
    // Loading without an error does not show which file was taken, so the path of the loaded
    // module is compared as well.
    EXPECT_EQ(wintest::loadedModule(L"gds32.dll"), layoutFolder("client") / "gds32.dll");
}

TEST(ClientBeside, TheDllReceivesTheProgramsBlocksNamesAndDialect) {
    // Declared before the components and so destroyed after them: calls made while they are torn
    // down still fall within this session.
    const wintest::FakeClientSession fake(script);
    Components components;
    components.database.setName("C:\\verkon\\data\\FIRMA.FDB");
    EXPECT_THROW(components.database.connect(), db::DatabaseError);
    // The test itself makes the retry, on the same Database object: after a failed connect it must
    // accept a new name and connect again.
    components.database.setName("127.0.0.1:C:\\verkon\\data\\FIRMA.FDB");
    components.database.connect();
    components.transaction.start();

    const auto attaches = fake.calls("isc_attach_database");
    // Fatal on a wrong count, because the lines below index into the list.
    ASSERT_EQ(attaches.size(), 2u);
    EXPECT_EQ(attaches[0]["name"], "C:\\verkon\\data\\FIRMA.FDB");
    EXPECT_EQ(attaches[1]["name"], "127.0.0.1:C:\\verkon\\data\\FIRMA.FDB");
    // The 29 octets: version 1, user_name, password, lc_ctype.
    const std::string dpb =
        "01 1c 06 53 59 53 44 42 41 1d 09 70 6c 75 6d 64 72 69 66 74 30 07 57 49 4e 31 32 35 34";
    EXPECT_EQ(attaches[0]["dpb"], dpb);
    // Changing the name between the attempts must leave the parameter block as it was.
    EXPECT_EQ(attaches[1]["dpb"], dpb);

    // The attachment id, then the dialect, asked one item at a time.
    const auto infos = fake.calls("isc_database_info");
    // Both requests belong to the attach that succeeded; a failed one must not be followed by any.
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0]["items"], "16");
    EXPECT_EQ(infos[1]["items"], "3e");

    // One database, the 5 octets: version 3, write, nowait, rec_version, read_committed.
    const auto starts = fake.calls("isc_start_multiple");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["count"], "1");
    EXPECT_EQ(starts[0]["tpb"], "03 09 07 11 0f");
}

TEST(ClientBeside, AFailedAttachIsComposedFromTheDllsStatusVector) {
    const wintest::FakeClientSession fake(script);
    Components components;
    components.database.setName("C:\\verkon\\data\\FIRMA.FDB");
    // Caught by hand because the code and the whole text are both checked; EXPECT_THROW would
    // check only the type.
    try {
        components.database.connect();
        ADD_FAILURE() << "connected";
    } catch (const db::DatabaseError& e) {
        EXPECT_EQ(e.sqlCode(), -902);
        // The component's name and a colon come first, then each message of the script's rule with
        // a full stop and CR LF added, the last one included.
        EXPECT_EQ(
            std::string(e.what()),
            "Form1.PasswordDatabase:\r\n"
            "Unsuccessful execution caused by a system error that precludes successful "
            "execution of subsequent statements.\r\n"
            "I/O error during \"open\" operation for file \"C:\\verkon\\data\\FIRMA.FDB\".\r\n"
            "Error while trying to open file.\r\n"
            "The system cannot find the file specified.\r\n");
    }
    EXPECT_FALSE(components.database.connected());
}

TEST(ClientBeside, StatementsReachTheDllWithTheirTextAndDialect) {
    const wintest::FakeClientSession fake(script);
    Components components;
    components.database.setName("127.0.0.1:C:\\verkon\\data\\FIRMA.FDB");
    components.database.connect();
    components.transaction.start();

    // One table with a number of its own, one whose maximum is null, and one that falls to the
    // wildcard rule.
    const struct {
        const char* table;
        std::optional<std::int64_t> maxId;
    } selects[] = {{"ADRES", 1100}, {"BANKA_HAREKET", std::nullopt}, {"CARI", 7}};
    for (const auto& s : selects) {
        SCOPED_TRACE(s.table);
        db::Statement statement(components.transaction);
        statement.setSql(std::string("select max(id) from ") + s.table);
        statement.execQuery();
        // A null maximum still comes back as one row, so null has to show in the column and not as
        // a missing row.
        ASSERT_EQ(statement.rowCount(), 1);
        if (s.maxId)
            EXPECT_EQ(db::columnAsInteger(statement.firstColumn()), *s.maxId);
        else
            EXPECT_TRUE(statement.firstColumn().isNull);
    }

    db::Statement failing(components.transaction);
    failing.setSql("select max(id) from KUR_BAGLANTI2");
    try {
        failing.execQuery();
        ADD_FAILURE() << "no failure";
    } catch (const db::DatabaseError& e) {
        EXPECT_EQ(e.sqlCode(), -204);
        // Unlike a failed attach, a failed statement puts no component name before its messages.
        EXPECT_EQ(std::string(e.what()),
                  "Undefined name.\r\nDynamic SQL Error.\r\nSQL error code = -204.\r\n"
                  "Table unknown.\r\nKUR_BAGLANTI2.\r\nAt line 1, column 21.\r\n");
    }

    db::Statement set(components.transaction);
    set.setSql("set generator ADRES_ID_GEN TO 1100");
    set.executeImmediate();
    components.transaction.commitRetaining();

    const auto prepares = fake.calls("isc_dsql_prepare");
    // Three selects that succeed and the one that fails, which is logged too; executeImmediate
    // adds no prepare.
    ASSERT_EQ(prepares.size(), 4u);
    EXPECT_EQ(prepares[0]["sql"], "select max(id) from ADRES");
    EXPECT_EQ(prepares[3]["sql"], "select max(id) from KUR_BAGLANTI2");
    for (const auto& prepare : prepares) EXPECT_EQ(prepare["dialect"], "3");
    const auto immediates = fake.calls("isc_dsql_execute_immediate");
    ASSERT_EQ(immediates.size(), 1u);
    EXPECT_EQ(immediates[0]["sql"], "set generator ADRES_ID_GEN TO 1100");
    EXPECT_EQ(immediates[0]["dialect"], "3");
    // Length 0 tells the client that the statement text is null-terminated.
    EXPECT_EQ(immediates[0]["length"], "0");
    EXPECT_EQ(fake.calls("isc_commit_retaining").size(), 1u);
}

}  // namespace
