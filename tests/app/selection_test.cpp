// Choosing the company database with the folder button, with the recording fake client
// behind the window: the edit box, the direct attempt, the loopback retry, the failure box.
#include "gui_helpers.h"

#include "app/database_file_dialog.h"
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "tests/support/fake_client.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>

namespace {

using apptest::ModalAnswerer;
using apptest::SeenBox;

// Encodes a path as Qt encodes file names for the system, so that names holding letters such as İ
// are compared with what the client received byte by byte, not as Unicode text.
std::string bytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The members depend on their order: path needs folder, loopback needs path, and form takes its
// library from client. Destruction runs backwards, so the form goes while the client it calls
// still exists.
class Selection : public ::testing::Test {
protected:
    QTemporaryDir folder;
    // A name typed into the dialog for a file that need not exist: the fake opens anything.
    const QString path = folder.filePath(QStringLiteral("FİRMA 2024.FDB"));
    // Firebird reads host:path as a request to the server on that host, so this is the same file
    // reached through the local server instead of opened directly.
    const QString loopback = QStringLiteral("127.0.0.1:") + path;
    fake::Client client;
    TForm1 form{client.library(), apptest::fakeParams()};

    void SetUp() override { ASSERT_TRUE(apptest::showActive(form)); }

    // Clicks the folder button; the dialog and any box after it get the answers given.
    std::vector<SeenBox> clickFolder(std::vector<ModalAnswerer::Responder> answers) {
        // The answers have to be in place before the click: the dialog is modal, so mouseClick
        // returns only once it and any box after it are closed. seen() then holds the whole run.
        ModalAnswerer answerer(std::move(answers));
        QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
        return answerer.seen();
    }

    // One answer and one box seen mean that the attempt, with its retry if there was one, ended
    // without a failure box. The assertion leaves only this helper, so a test goes on with its own
    // checks after it fails.
    void choose(const QString& file) {
        const std::vector<SeenBox> seen = clickFolder({apptest::chooseFile(file)});
        ASSERT_EQ(seen.size(), 1U) << "the dialog only, no failure box";
    }

    // The database names the client was asked to attach, in order.
    std::vector<std::string> attached() const {
        std::vector<std::string> names;
        for (const fake::Call& call : client.callsOf("attach_database")) {
            names.push_back(call.text);
        }
        return names;
    }

    // The calls that open and close, in order.
    std::vector<std::string> openAndClose() const {
        std::vector<std::string> names = client.names();
        // Dropping the other calls lets a test compare the whole sequence exactly without
        // depending on what else the window asks of the client.
        std::erase_if(names, [](const std::string& name) {
            return name != "attach_database" && name != "start_multiple" &&
                   name != "rollback_transaction" && name != "detach_database";
        });
        return names;
    }

    // Both halves are needed: an attachment can be open while its transaction never started, as
    // the second case of OnlyTheRetrysFailureIsShown has it.
    bool ready() const {
        return form.PasswordDatabase.connected() && form.PasswordTransaction.active();
    }
};

TEST_F(Selection, ADirectConnectShowsThePathAndLeavesTheDatabaseReady) {
    choose(path);
    EXPECT_EQ(form.edData->text(), path);
    EXPECT_EQ(form.PasswordDatabase.name(), bytes(path)) << "the system's 8-bit file name";
    EXPECT_EQ(attached(), std::vector<std::string>{bytes(path)});
    EXPECT_TRUE(ready());
}

TEST_F(Selection, AFailedDirectAttemptIsRetriedThroughTheServerWithoutABox) {
    // The failure is used up by the first attach, so the direct path fails and the loopback name
    // succeeds. choose then also proves that the first failure stayed hidden.
    client.failOn("attach_database");
    choose(path);
    EXPECT_EQ(form.edData->text(), loopback);
    EXPECT_EQ(form.PasswordDatabase.name(), bytes(loopback));
    EXPECT_EQ(attached(), (std::vector<std::string>{bytes(path), bytes(loopback)}));
    EXPECT_TRUE(ready());
}

TEST_F(Selection, ADirectAttemptThatAttachedButCouldNotStartIsClosedBeforeTheRetry) {
    client.failOn("start_multiple");
    choose(path);
    // The failed start leaves an open attachment, which has to be detached before the second
    // attach. No rollback stands between them, as no transaction had begun.
    EXPECT_EQ(openAndClose(),
              (std::vector<std::string>{"attach_database", "start_multiple", "detach_database",
                                        "attach_database", "start_multiple"}));
    EXPECT_EQ(attached(), (std::vector<std::string>{bytes(path), bytes(loopback)}));
    EXPECT_EQ(form.edData->text(), loopback);
    EXPECT_TRUE(ready());
}

// One way for the retry to fail: the call that fails both times, the component named on the box's
// first line, and whether the attachment outlives the failure.
struct RetryFailureCase {
    const char* name;
    const char* failingCall;
    const char* firstLine;
    bool connectedAfter;
};

TEST(SelectionRetry, OnlyTheRetrysFailureIsShown) {
    const RetryFailureCase cases[] = {
        {"the retry cannot attach", "attach_database", "Form1.PasswordDatabase:", false},
        {"the retry attaches but cannot start", "start_multiple",
         "Form1.PasswordTransaction:", true},
    };
    const QString path = QStringLiteral("/srv/verkon/data/yok.fdb");
    const QString loopback = QStringLiteral("127.0.0.1:") + path;
    // Each case gets a client and a window of its own, so that neither call counts nor an open
    // connection carry over from the case before.
    for (const RetryFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Client client;
        TForm1 form(client.library(), apptest::fakeParams());
        ASSERT_TRUE(apptest::showActive(form));
        // The last argument is which call fails: 1 is the direct attempt, 2 the retry. The texts
        // differ so that the box shows which of the two errors was kept.
        client.failOn(c.failingCall, {-902, "Direct attempt", {"first failure"}}, 1);
        client.failOn(c.failingCall, {-902, "Second attempt", {"retry failure"}}, 2);
        ModalAnswerer answers({apptest::chooseFile(path), apptest::pressKey(Qt::Key_Return)});
        QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
        // Two boxes are expected, the file dialog and then the failure box. The assertion has to
        // stop the case here, since the next line reads the second one.
        ASSERT_EQ(answers.seen().size(), 2U);
        const SeenBox& box = answers.seen()[1];
        EXPECT_EQ(box.objectName, QString::fromLatin1(app::failureBoxName));
        // Each line of the error is given a capital and a full stop: "Second attempt" and "retry
        // failure" become "Second attempt." and "Retry failure." below the component's name.
        EXPECT_EQ(box.text, QString::fromLatin1(c.firstLine) +
                                QStringLiteral("\nSecond attempt.\nRetry failure.\n"));
        // The window and the database keep the loopback name even though the retry failed; the
        // direct path is not put back.
        EXPECT_EQ(form.edData->text(), loopback);
        EXPECT_EQ(form.PasswordDatabase.name(), bytes(loopback));
        EXPECT_EQ(form.PasswordDatabase.connected(), c.connectedAfter);
        EXPECT_FALSE(form.PasswordTransaction.active());
    }
}

TEST_F(Selection, CancellingTheDialogChangesNothing) {
    choose(path);
    // Forgets the calls of the first choice, so that an empty list below speaks of the cancelled
    // dialog alone.
    client.clear();
    const std::vector<SeenBox> seen = clickFolder({apptest::pressKey(Qt::Key_Escape)});
    EXPECT_EQ(seen.size(), 1U);
    EXPECT_TRUE(client.calls.empty());
    EXPECT_EQ(form.edData->text(), path);
    EXPECT_EQ(form.GDB_Dialog.fileName(), path) << "the dialog keeps the last confirmed path";
    EXPECT_EQ(form.PasswordDatabase.name(), bytes(path));
    EXPECT_TRUE(ready());
}

TEST_F(Selection, AfterACancelTheFixButtonStillWorksOnTheSameDatabase) {
    choose(path);
    clickFolder({apptest::pressKey(Qt::Key_Escape)});
    client.clear();
    ModalAnswerer answers({apptest::pressKey(Qt::Key_Return)});
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    ASSERT_EQ(answers.seen().size(), 1U);
    EXPECT_EQ(answers.seen()[0].text, QStringLiteral("İşlem tamamlandı!"));
    // The fix commits without attaching again, so it ran on the connection that was open before
    // the dialog was cancelled.
    EXPECT_TRUE(client.callsOf("attach_database").empty());
    EXPECT_FALSE(client.callsOf("commit_retaining").empty());
}

TEST_F(Selection, AChoiceThatCannotBeOpenedClosesTheEarlierOneAndLeavesNothingToFix) {
    choose(path);
    // Failing every attach defeats the direct attempt and the loopback retry alike, which is what
    // brings up the failure box answered below.
    client.failAlways("attach_database");
    const std::vector<SeenBox> seen =
        clickFolder({apptest::chooseFile(folder.filePath(QStringLiteral("bozuk.fdb"))),
                     apptest::pressKey(Qt::Key_Return)});
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[1].objectName, QString::fromLatin1(app::failureBoxName));
    EXPECT_FALSE(form.PasswordDatabase.connected());
    // The single detach belongs to the first file. Neither attempt on the second one got as far as
    // an attachment, so neither has anything to close.
    EXPECT_EQ(client.callsOf("detach_database").size(), 1U) << "the earlier connection is gone";

    client.clear();
    ModalAnswerer answers;
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_TRUE(answers.seen().empty()) << "Düzenle does nothing when not connected";
    EXPECT_TRUE(client.calls.empty());
}

TEST_F(Selection, ALostConnectionIsClosedSilentlyWhenTheNextFileIsChosen) {
    choose(path);
    client.failAlways("rollback_transaction");
    client.failAlways("detach_database");
    client.clear();
    const QString other = folder.filePath(QStringLiteral("other.gdb"));
    // choose accepts no box but the dialog, so the errors from closing the old connection must be
    // swallowed. They must not count against the new file either: it is attached once, directly,
    // with no loopback retry.
    choose(other);
    EXPECT_EQ(attached(), std::vector<std::string>{bytes(other)});
    EXPECT_TRUE(ready());
}

TEST_F(Selection, AChoiceTooLongForTheFileNameFieldCountsAsCancelled) {
    // Folders that do not exist, each name short enough for the file system.
    QString tooLong = folder.path();
    // Each pass adds 51 characters, a slash and 50 letters, and the loop stops at the first length
    // above the limit, so at most 51 over it. The file name then adds 10 more.
    while (tooLong.size() <= app::DatabaseFileDialog::maxPathLength) {
        tooLong += u'/' + QString(50, u'k');
    }
    tooLong += QStringLiteral("/firma.fdb");
    ASSERT_GT(tooLong.size(), app::DatabaseFileDialog::maxPathLength);
    choose(tooLong);
    // No attach is tried with a shortened path. Nothing was chosen earlier in this test, so the
    // edit box and the dialog's file name stay empty as they began.
    EXPECT_TRUE(client.calls.empty());
    EXPECT_TRUE(form.edData->text().isEmpty());
    EXPECT_TRUE(form.GDB_Dialog.fileName().isEmpty());
}

TEST_F(Selection, ChoosingTheSameFileAgainClosesThenOpensAgainFromTheLastPath) {
    choose(path);
    client.clear();
    QStringList offered;
    const std::vector<SeenBox> seen = clickFolder({[&offered](QWidget& dialog) {
        offered = static_cast<QFileDialog&>(dialog).selectedFiles();
        // Return in the name field, with nothing typed, confirms the file the dialog came up with.
        // fileNameEdit is the object name inside Qt's own file dialog, so this needs that dialog
        // and not a native one.
        QTest::keyClick(dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")),
                        Qt::Key_Return);
    }});
    EXPECT_EQ(offered, QStringList{path}) << "the dialog starts from the last confirmed path";
    // The same name is no shortcut: the open transaction is rolled back and the attachment closed
    // before the file is attached again.
    EXPECT_EQ(openAndClose(), (std::vector<std::string>{"rollback_transaction", "detach_database",
                                                        "attach_database", "start_multiple"}));
    EXPECT_TRUE(ready());
}

TEST_F(Selection, ANewChoiceAfterARetryStartsWithTheDirectPath) {
    client.failOn("attach_database");
    choose(path);
    client.clear();
    const QString other = folder.filePath(QStringLiteral("other.gdb"));
    choose(other);
    // The first choice ended on the loopback name. The second has to begin with the bare path, so
    // the prefix is neither kept nor tried first.
    EXPECT_EQ(attached(), std::vector<std::string>{bytes(other)});
    EXPECT_EQ(form.edData->text(), other);
}

TEST_F(Selection, TypingIntoTheEditBoxChangesNeitherNameNorConnection) {
    choose(path);
    client.clear();
    form.edData->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(form.edData, QStringLiteral("/somewhere/else.fdb"));
    QTest::keyClick(form.edData, Qt::Key_Return);
    // Only choosing a file sets the database name. What the edit box itself reads after the typing
    // is not checked here.
    EXPECT_EQ(form.PasswordDatabase.name(), bytes(path));
    EXPECT_TRUE(ready());
    EXPECT_TRUE(client.calls.empty());
}

TEST_F(Selection, TheDialogOffersOneFilterAndAcceptsAFileThatDoesNotExist) {
    QFileDialog::FileMode mode{};
    QStringList filters;
    // The suffix and detailsHidden start with values that the checks below reject, so those checks
    // fail if the responder never reads the dialog.
    QString suffix = QStringLiteral("unset");
    bool detailsHidden = false;
    const std::vector<SeenBox> seen = clickFolder({[&](QWidget& modal) {
        auto& dialog = static_cast<QFileDialog&>(modal);
        // The properties are copied out while the dialog is open; Escape then closes it without a
        // choice, and the checks run afterwards on the copies.
        mode = dialog.fileMode();
        filters = dialog.nameFilters();
        suffix = dialog.defaultSuffix();
        detailsHidden = dialog.testOption(QFileDialog::HideNameFilterDetails);
        QTest::keyClick(&modal, Qt::Key_Escape);
    }});
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].objectName, QStringLiteral("GDB_Dialog"));
    EXPECT_EQ(mode, QFileDialog::AnyFile);
    EXPECT_EQ(filters, QStringList{QStringLiteral("Verkon Dosyalari (*.gdb *.fdb)")});
    EXPECT_TRUE(detailsHidden) << "the filter reads \"Verkon Dosyalari\"";
    EXPECT_TRUE(suffix.isEmpty());
}

TEST(DatabaseFileDialog, StartsInTheCompanyDataFolderWhenItExists) {
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    // The starting folder is looked up under HOME, so a temporary home decides whether verkon/data
    // exists. HOME must stay changed until the dialog has run and is put back after that.
    qputenv("HOME", QFile::encodeName(home.path()));
    EXPECT_TRUE(app::DatabaseFileDialog::initialFolder().isEmpty()) << "no data folder yet";
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("verkon/data")));
    QWidget owner;
    app::DatabaseFileDialog dialog(&owner);
    QString shown;
    {
        ModalAnswerer answers({[&shown](QWidget& modal) {
            shown = static_cast<QFileDialog&>(modal).directory().absolutePath();
            QTest::keyClick(&modal, Qt::Key_Escape);
        }});
        // execute returns false for a cancelled dialog, and fileName stays empty: showing the
        // starting folder does not count as a choice.
        EXPECT_FALSE(dialog.execute());
    }
    qputenv("HOME", savedHome);
    EXPECT_EQ(shown, QDir(home.filePath(QStringLiteral("verkon/data"))).absolutePath());
    EXPECT_TRUE(dialog.fileName().isEmpty());
}

}  // namespace
