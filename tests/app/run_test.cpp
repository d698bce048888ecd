// "Düzenle" on the window, with the recording fake client: what the user sees at the end of a
// run, a failure in the middle, a second run inside the first, closing during a run.
#include "gui_helpers.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "resync/generator_list.h"
#include "tests/support/fake_client.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace {

using apptest::ModalAnswerer;
using apptest::SeenBox;

const QString completion = QStringLiteral("İşlem tamamlandı!");

// The tables with a generator among the first entries of the list (all of them by default).
std::size_t tablesWithGenerator(std::size_t entries = resync::GeneratorList.size()) {
    return static_cast<std::size_t>(std::count_if(
        resync::GeneratorList.begin(), resync::GeneratorList.begin() + entries,
        [](const resync::GeneratorEntry& entry) { return !entry.generator.empty(); }));
}

class Run : public ::testing::Test {
protected:
    fake::Client client;
    TForm1 form{client.library(), apptest::fakeParams()};

    void SetUp() override {
        app::TApplication::setMainWindow(form);
        ASSERT_TRUE(apptest::showActive(form));
        form.PasswordDatabase.setName("/srv/verkon/data/FIRMA.FDB");
        form.PasswordDatabase.connect();
        form.PasswordTransaction.start();
        client.clear();
    }

    std::size_t commits() const { return client.callsOf("commit_retaining").size(); }

    // Answers a completion box after noting how many tables had been committed by then.
    ModalAnswerer::Responder noteCommitsThenEnter(std::vector<std::size_t>& notes) {
        return apptest::inspectThenEnter([this, &notes](QWidget&) { notes.push_back(commits()); });
    }
};

TEST_F(Run, SetsEveryGeneratorThenShowsTheCompletionBox) {
    ModalAnswerer answers({apptest::pressKey(Qt::Key_Return)});
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    ASSERT_EQ(answers.seen().size(), 1U);
    const SeenBox& box = answers.seen()[0];
    EXPECT_EQ(box.objectName, QString::fromLatin1(app::informationBoxName));
    EXPECT_EQ(box.title, app::TApplication::title());
    EXPECT_EQ(box.text, completion);
    EXPECT_FALSE(box.hasIcon);
    EXPECT_EQ(commits(), tablesWithGenerator());
    EXPECT_TRUE(form.PasswordTransaction.active());
}

TEST(RunNotConnected, DoesNothingAtAll) {
    fake::Client client;
    TForm1 form(client.library(), apptest::fakeParams());
    ASSERT_TRUE(apptest::showActive(form));
    ModalAnswerer answers;
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_TRUE(answers.seen().empty());
    EXPECT_TRUE(client.calls.empty());
}

TEST_F(Run, AFailureMidwayIsShownAndTheNextRunStartsAgain) {
    client.failOn("commit_retaining", {-901, "Lost connection", {"commit refused"}}, 5);
    {
        ModalAnswerer answers({apptest::pressKey(Qt::Key_Return)});
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        ASSERT_EQ(answers.seen().size(), 1U) << "the failure box, no completion box";
        const SeenBox& box = answers.seen()[0];
        EXPECT_EQ(box.objectName, QString::fromLatin1(app::failureBoxName));
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("Form1.PasswordTransaction:\n")))
            << box.text.toStdString();
        EXPECT_EQ(commits(), 5U);
    }
    client.clear();
    ModalAnswerer answers({apptest::pressKey(Qt::Key_Return)});
    QTest::keyClick(form.Button1, Qt::Key_Space);
    ASSERT_EQ(answers.seen().size(), 1U);
    EXPECT_EQ(answers.seen()[0].text, completion);
    EXPECT_EQ(commits(), tablesWithGenerator());
}

TEST_F(Run, ASecondRunDuringTheFirstShowsItsBoxFirst) {
    std::vector<std::size_t> commitsAtBox;
    ModalAnswerer answers({noteCommitsThenEnter(commitsAtBox), noteCommitsThenEnter(commitsAtBox)});
    // Waits for the first pump of the run, as a click made during the run does.
    QTimer::singleShot(0, form.Button1,
                       [this] { QTest::mouseClick(form.Button1, Qt::LeftButton); });
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    ASSERT_EQ(answers.seen().size(), 2U);
    EXPECT_EQ(answers.seen()[0].text, completion);
    EXPECT_EQ(answers.seen()[1].text, completion);
    const std::size_t oneRun = tablesWithGenerator();
    // The nested run's box comes while the first run is still short of its end.
    EXPECT_GT(commitsAtBox[0], oneRun);
    EXPECT_LT(commitsAtBox[0], 2 * oneRun);
    EXPECT_EQ(commitsAtBox[1], 2 * oneRun);
}

TEST_F(Run, TheFolderButtonDoesNothingWhileARunIsInProgress) {
    ModalAnswerer answers({apptest::pressKey(Qt::Key_Return)});
    QTimer::singleShot(0, form.SpeedButton1,
                       [this] { QTest::mouseClick(form.SpeedButton1, Qt::LeftButton); });
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    ASSERT_EQ(answers.seen().size(), 1U) << "no file dialog during the run";
    EXPECT_EQ(answers.seen()[0].text, completion);
    EXPECT_TRUE(client.callsOf("attach_database").empty());
    EXPECT_TRUE(client.callsOf("detach_database").empty());
}

// Clicks "Düzenle" from the main event loop, and "Çıkış" at the first turn of the event loop
// inside the run; from then on notes at each turn how many tables are committed and whether
// the window is up.
class CloseDuringRun : public Run {
protected:
    struct Turn {
        std::size_t commits;
        bool windowVisible;
    };
    std::vector<Turn> turnsAfterClose;

    void SetUp() override {
        Run::SetUp();
        m_turns.setInterval(0);
        QObject::connect(&m_turns, &QTimer::timeout, [this] {
            turnsAfterClose.push_back({commits(), form.isVisible()});
        });
        QTimer::singleShot(0, &form, [this] {
            QTimer::singleShot(0, form.Button2, [this] {
                QTest::mouseClick(form.Button2, Qt::LeftButton);
                m_turns.start();
            });
            QTest::mouseClick(form.Button1, Qt::LeftButton);
        });
    }

    void expectTheWindowUpWhileTheRunWentOn() const {
        ASSERT_FALSE(turnsAfterClose.empty());
        EXPECT_LT(turnsAfterClose.front().commits, tablesWithGenerator())
            << "the close request came during the run";
        EXPECT_TRUE(std::all_of(turnsAfterClose.begin(), turnsAfterClose.end(),
                                [](const Turn& turn) { return turn.windowVisible; }))
            << "the window stays up until the main loop takes the request";
    }

private:
    QTimer m_turns;
};

TEST_F(CloseDuringRun, TheRunGoesOnToTheEndItsBoxFlashesAndTheLoopEndsWithCodeZero) {
    apptest::ShownWindows shown;
    // Should the completion box wait for the user, this ends its loop and the main one with
    // another code.
    const auto watchdog = apptest::exitLoopsAfter(30000);
    EXPECT_EQ(app::TApplication::run(), 0);
    EXPECT_EQ(commits(), tablesWithGenerator()) << "the run went on to the end of the list";
    EXPECT_TRUE(shown.names().contains(QString::fromLatin1(app::informationBoxName)));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    expectTheWindowUpWhileTheRunWentOn();
    EXPECT_FALSE(form.isVisible()) << "hidden on the way out";
}

TEST_F(CloseDuringRun, AFailureAfterTheRequestIsShownAndWaitsForTheUserThenTheLoopEnds) {
    // Entry 50 names a table the database does not have.
    const std::size_t failing = tablesWithGenerator(50);
    client.failOnTable("KUR_BAGLANTI2",
                       {-204,
                        "Undefined name",
                        {"Dynamic SQL Error", "SQL error code = -204", "Table unknown",
                         "KUR_BAGLANTI2", "At line 1, column 21"}});
    bool endingAtTheBox = false;
    bool windowUpAtTheBox = false;
    bool boxUpAfterAWhile = false;
    ModalAnswerer answers({[&](QWidget& box) {
        endingAtTheBox = app::TApplication::ending();
        windowUpAtTheBox = form.isVisible();
        QTest::qWait(300);  // the user reads it
        boxUpAfterAWhile = box.isVisible() && QApplication::activeModalWidget() == &box;
        apptest::pressKey(Qt::Key_Return)(box);
    }});
    const auto watchdog = apptest::exitLoopsAfter(30000);
    EXPECT_EQ(app::TApplication::run(), 0);
    ASSERT_EQ(answers.seen().size(), 1U) << "the failure box, and no completion box";
    const SeenBox& box = answers.seen()[0];
    EXPECT_EQ(box.objectName, QString::fromLatin1(app::failureBoxName));
    EXPECT_TRUE(box.text.contains(QStringLiteral("Table unknown.\nKUR_BAGLANTI2.\n")))
        << box.text.toStdString();
    EXPECT_TRUE(endingAtTheBox) << "the close request was taken before the failure";
    EXPECT_TRUE(windowUpAtTheBox);
    EXPECT_TRUE(boxUpAfterAWhile) << "the box waits until the user dismisses it";
    EXPECT_EQ(commits(), failing - 1) << "the run stopped at the failing table";
    expectTheWindowUpWhileTheRunWentOn();
    EXPECT_FALSE(form.isVisible()) << "hidden on the way out";
}

}  // namespace
