// The window on a real Firebird: the embedded engine by plain path, and the test server
// through the loopback retry when the server holds the file.
#include "gui_helpers.h"
#include "tests/support/components.h"

#include "app/main_window.h"
#include "app/message_boxes.h"
#include "app/termination_signals.h"
#include "company_fixture.h"
#include "firebird_test_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <csignal>

#include <sys/types.h>
#include <unistd.h>

namespace {

using apptest::ModalAnswerer;
using apptest::SeenBox;

db::ParamsSource programParams() {
    return [] { return testsupport::programSettings; };
}

QString displayed(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

class WindowOnFirebird : public ::testing::Test {
protected:
    TForm1 form{db::ClientLibrary(), programParams()};

    void SetUp() override { ASSERT_TRUE(apptest::showActive(form)); }

    std::vector<SeenBox> clickFolder(std::vector<ModalAnswerer::Responder> answers) {
        ModalAnswerer answerer(std::move(answers));
        QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
        return answerer.seen();
    }

    std::vector<SeenBox> clickFix() {
        ModalAnswerer answerer({apptest::pressKey(Qt::Key_Return)});
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        return answerer.seen();
    }

    bool ready() const {
        return form.PasswordDatabase.connected() && form.PasswordTransaction.active();
    }
};

TEST_F(WindowOnFirebird, ACompanyDatabaseOpenedByItsPathGetsEveryGeneratorSet) {
    const std::filesystem::path path = testsupport::scratchDirectory() / "FİRMA 2024.FDB";
    testsupport::createCompanyDatabase(path);

    ASSERT_EQ(clickFolder({apptest::chooseFile(displayed(path))}).size(), 1U);
    EXPECT_EQ(form.edData->text(), displayed(path));
    ASSERT_TRUE(ready());

    const std::vector<SeenBox> boxes = clickFix();
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].text, QStringLiteral("İşlem tamamlandı!"));

    // The engine keeps the file to this process while it is open.
    form.PasswordDatabase.disconnect();
    EXPECT_EQ(testsupport::generatorValues(path.string()), testsupport::expectedGenerators({}));
}

TEST_F(WindowOnFirebird, AFileTheServerHoldsIsReachedThroughTheLoopbackRetry) {
    TORNAVEL_REQUIRE_SERVER();
    const std::filesystem::path path = testsupport::scratchDirectory() / "firma.fdb";
    testsupport::createCompanyDatabase(path);
    // Someone else works in it through the server, so the engine cannot open it directly.
    db::Database other("", db::ClientLibrary(), programParams());
    other.setName(testsupport::throughServer(path));
    other.connect();

    ASSERT_EQ(clickFolder({apptest::chooseFile(displayed(path))}).size(), 1U)
        << "the direct attempt's failure is not shown";
    EXPECT_EQ(form.edData->text(), QStringLiteral("127.0.0.1:") + displayed(path));
    EXPECT_EQ(form.PasswordDatabase.name(), testsupport::throughServer(path));
    ASSERT_TRUE(ready());

    const std::vector<SeenBox> boxes = clickFix();
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].text, QStringLiteral("İşlem tamamlandı!"));
    EXPECT_EQ(testsupport::generatorValues(testsupport::throughServer(path)),
              testsupport::expectedGenerators({}));
}

TEST_F(WindowOnFirebird, AFileThatIsNotThereShowsTheRetrysFailureAndLeavesNothingOpen) {
    TORNAVEL_REQUIRE_SERVER();
    const std::filesystem::path path = testsupport::scratchDirectory() / "yok.fdb";
    const std::vector<SeenBox> seen =
        clickFolder({apptest::chooseFile(displayed(path)), apptest::pressKey(Qt::Key_Return)});
    ASSERT_EQ(seen.size(), 2U);
    const SeenBox& box = seen[1];
    EXPECT_EQ(box.objectName, QString::fromLatin1(app::failureBoxName));
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("Form1.PasswordDatabase:\n")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(displayed(path))) << box.text.toStdString();
    EXPECT_TRUE(box.text.endsWith(QStringLiteral(".\n"))) << "no full stop added after the break";
    EXPECT_EQ(form.edData->text(), QStringLiteral("127.0.0.1:") + displayed(path));
    EXPECT_FALSE(form.PasswordDatabase.connected());
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is written to the chosen file";
}

// The engine puts in its own handlers for SIGTERM and SIGINT the first time it loads in a
// process; the program's signals, sent to the process as kill sends them (any of the engine's
// threads that left them unblocked would take them), still reach it, and the engine does not
// shut down under it.
TEST(TerminationOnFirebird, TheProgramStillGetsItsSignalsOnceTheEngineHasOpenedADatabase) {
    const std::filesystem::path path = testsupport::scratchDirectory() / "firma.fdb";
    testsupport::createDatabase(path, 3, "");
    app::TerminationSignals termination;
    TForm1 form(db::ClientLibrary(), programParams());
    ASSERT_TRUE(apptest::showActive(form));
    {
        ModalAnswerer answers({apptest::chooseFile(displayed(path))});
        QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
        ASSERT_EQ(answers.seen().size(), 1U);
    }
    ASSERT_TRUE(form.PasswordDatabase.connected());

    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        QSignalSpy received(&termination, &app::TerminationSignals::received);
        ::kill(::getpid(), signalNumber);
        EXPECT_TRUE(received.wait(30000));
    }
    EXPECT_TRUE(form.PasswordDatabase.connected()) << "the engine did not shut down under us";
}

}  // namespace
