// A request to end the program put on the real window at each moment of its work, with the
// recording fake client holding the call the program waits in while the request comes: the
// run's last table before its box, a box that is open, the attach of a database selection
// (where the Firebird engine puts in signal handlers of its own). Each request is taken at
// once or kept until the work it waited for ends; the main loop then ends with code 0. A
// signal is sent to the process, as kill sends it, so that any thread that left it unblocked
// would take it.
#include "gui_helpers.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "app/termination_signals.h"
#include "resync/generator_list.h"
#include "tests/support/fake_client.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <csignal>
#include <memory>

#include <sys/types.h>
#include <unistd.h>

namespace {

using apptest::ModalAnswerer;

// The tables with a generator among the first entries of the list (all of them by default).
int tablesWithGenerator(std::size_t entries = resync::GeneratorList.size()) {
    return static_cast<int>(std::count_if(
        resync::GeneratorList.begin(), resync::GeneratorList.begin() + entries,
        [](const resync::GeneratorEntry& entry) { return !entry.generator.empty(); }));
}

// A click on the button as the window system hands it to the window: queued, and taken by
// whichever event loop runs next, which drops it while a modal box blocks the window.
void queueClick(QWidget& button) {
    QWidget& form = *button.window();
    QWindow* window = form.windowHandle();
    const QPointF local = button.mapTo(&form, button.rect().center());
    const QPointF global = form.mapToGlobal(local);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QCoreApplication::postEvent(window, new QMouseEvent(type, local, local, global,
                                                            Qt::LeftButton, held, Qt::NoModifier));
    }
}

extern "C" void enginesHandler(int) {}

// As the Firebird engine does while it opens a database: handlers of its own for SIGTERM and
// SIGINT that pass nothing on.
void putInAHandlerThatPassesNothingOn() {
    struct sigaction engine {};
    engine.sa_handler = enginesHandler;
    sigemptyset(&engine.sa_mask);
    ::sigaction(SIGTERM, &engine, nullptr);
    ::sigaction(SIGINT, &engine, nullptr);
}

// The window as the program wires it: its close and the termination signals ask the program
// to end. Connected to the fake client's database, with the transaction started.
class EndRequest : public ::testing::Test {
protected:
    fake::Client client;
    app::TerminationSignals termination;
    TForm1 form{client.library(), apptest::fakeParams()};

    void SetUp() override {
        app::TApplication::setMainWindow(form);
        QObject::connect(&termination, &app::TerminationSignals::received, &form,
                         [this] { app::TApplication::endProgram(form); });
        ASSERT_TRUE(apptest::showActive(form));
        form.PasswordDatabase.setName("/srv/verkon/data/FIRMA.FDB");
        form.PasswordDatabase.connect();
        form.PasswordTransaction.start();
        client.clear();
    }

    void TearDown() override {
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
    }

    // The main loop, with the action taken from it; 99 when it did not end by itself.
    int runWith(const std::function<void()>& action) {
        QTimer::singleShot(0, &form, action);
        const auto watchdog = apptest::exitLoopsAfter(30000);
        return app::TApplication::run();
    }

    std::size_t commits() const { return client.callsOf("commit_retaining").size(); }
};

TEST_F(EndRequest, CloseWhileTheLastTableIsReadIsTakenAndTheCompletionBoxClosesAtOnce) {
    const int tables = tablesWithGenerator();
    client.holdOn(
        "dsql_prepare", [this] { queueClick(*form.Button2); }, tables);
    apptest::ShownWindows shown;
    EXPECT_EQ(runWith([this] { QTest::mouseClick(form.Button1, Qt::LeftButton); }), 0)
        << "the completion box waited for the user, or the request was lost";
    EXPECT_EQ(commits(), static_cast<std::size_t>(tables));
    EXPECT_TRUE(shown.names().contains(QString::fromLatin1(app::informationBoxName)));
    EXPECT_FALSE(form.isVisible()) << "hidden on the way out";
}

TEST_F(EndRequest, CloseWhileTheFailingTableIsReadIsTakenAndItsFailureBoxStillWaits) {
    // Entry 50 names a table the database does not have; its second select (max) is the
    // run's last call.
    const int failing = tablesWithGenerator(50);
    client.failOnTable("KUR_BAGLANTI2", {-204, "Undefined name", {"Table unknown"}});
    client.holdOn(
        "dsql_prepare", [this] { queueClick(*form.Button2); }, failing + 1);
    bool endingAtTheBox = false;
    bool boxUpAfterAWhile = false;
    ModalAnswerer answers({[&](QWidget& box) {
        QTest::qWait(300);  // the user reads it
        endingAtTheBox = app::TApplication::ending();
        boxUpAfterAWhile = box.isVisible() && QApplication::activeModalWidget() == &box;
        apptest::pressKey(Qt::Key_Return)(box);
    }});
    EXPECT_EQ(runWith([this] { QTest::mouseClick(form.Button1, Qt::LeftButton); }), 0)
        << "the request to end was lost";
    ASSERT_EQ(answers.seen().size(), 1U);
    EXPECT_EQ(answers.seen()[0].objectName, QString::fromLatin1(app::failureBoxName));
    EXPECT_TRUE(endingAtTheBox) << "the click made before the box came was taken";
    EXPECT_TRUE(boxUpAfterAWhile) << "the failure box waits for the user";
    EXPECT_EQ(commits(), static_cast<std::size_t>(failing - 1));
}

struct SignalCase {
    const char* name;
    int signalNumber;
};

const SignalCase signalCases[] = {
    {"SIGTERM", SIGTERM},
    {"SIGHUP", SIGHUP},
    {"SIGINT", SIGINT},
};

TEST_F(EndRequest, ASignalWhileAFailureBoxIsOpenIsKeptUntilTheUserDismissesIt) {
    for (const SignalCase& c : signalCases) {
        SCOPED_TRACE(c.name);
        client.failOn("commit_retaining", {-901, "Lost connection", {"commit refused"}}, 3);
        bool endingAtTheBox = false;
        bool boxUpAfterAWhile = false;
        ModalAnswerer answers({[&](QWidget& box) {
            ::kill(::getpid(), c.signalNumber);
            QTest::qWait(300);
            endingAtTheBox = app::TApplication::ending();
            boxUpAfterAWhile = box.isVisible() && QApplication::activeModalWidget() == &box;
            apptest::pressKey(Qt::Key_Return)(box);
        }});
        EXPECT_EQ(runWith([this] { QTest::mouseClick(form.Button1, Qt::LeftButton); }), 0);
        ASSERT_EQ(answers.seen().size(), 1U);
        EXPECT_EQ(answers.seen()[0].objectName, QString::fromLatin1(app::failureBoxName));
        EXPECT_TRUE(endingAtTheBox);
        EXPECT_TRUE(boxUpAfterAWhile) << "the failure box waits for the user";
        form.show();
    }
}

TEST_F(EndRequest, ASignalWhileTheCompletionBoxIsOpenClosesItAndEndsTheProgram) {
    apptest::ShownWindows shown;
    bool signalled = false;
    // Raised from the box's own event loop, once the box is up.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (signalled || box == nullptr || !box->isVisible()) return;
        signalled = true;
        ::kill(::getpid(), SIGTERM);
    });
    poll.start();
    EXPECT_EQ(runWith([this] { QTest::mouseClick(form.Button1, Qt::LeftButton); }), 0)
        << "the completion box waited for the user";
    EXPECT_TRUE(signalled);
    EXPECT_TRUE(shown.names().contains(QString::fromLatin1(app::informationBoxName)));
}

// The attach of a selection: the client library's engine starts and puts in its own signal
// handlers; a signal then is kept until the selection is done, and ends the program.
TEST_F(EndRequest, ASignalDuringTheAttachIsKeptUntilTheSelectionIsDone) {
    for (const SignalCase& c : signalCases) {
        SCOPED_TRACE(c.name);
        client.holdOn("attach_database", [&c] {
            putInAHandlerThatPassesNothingOn();
            ::kill(::getpid(), c.signalNumber);
        });
        ModalAnswerer answers({apptest::chooseFile(QStringLiteral("/srv/verkon/data/B.FDB"))});
        EXPECT_EQ(runWith([this] { QTest::mouseClick(form.SpeedButton1, Qt::LeftButton); }), 0)
            << "the signal was lost";
        EXPECT_EQ(answers.seen().size(), 1U) << "the file dialog, and no box after it";
        EXPECT_TRUE(form.PasswordDatabase.connected()) << "the selection went to its end";
        EXPECT_TRUE(form.PasswordTransaction.active());
        form.show();
    }
}

}  // namespace
