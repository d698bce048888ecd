// The information box and the failure display as the user sees them.
#include "gui_helpers.h"

#include "app/application.h"
#include "app/message_boxes.h"
#include "ui/program.h"

#include "db/errors.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace {

// Opens the information box and the failure box in this process and checks what they show and how
// they close. Both are modal: the call that opens one returns only when it is dismissed, so
// whatever answers or measures it is set up beforehand and its findings are read afterwards. The
// information tests call showInformation themselves, while the fixture throws from a guarded
// button handler to bring up the failure box. The test of a program that is ending runs the real
// event loop, because the request to end is taken there.
TEST(InformationBox, ShowsTheTextUnderTheApplicationTitleWithoutIconAndWithOneOkButton) {
    apptest::ModalAnswerer answers({apptest::pressKey(Qt::Key_Return)});
    app::showInformation(QStringLiteral("İşlem tamamlandı!"));
    ASSERT_EQ(answers.seen().size(), 1U);
    const apptest::SeenBox& box = answers.seen()[0];
    EXPECT_EQ(box.objectName, QString::fromLatin1(app::informationBoxName));
    EXPECT_EQ(box.title, app::TApplication::title());
    EXPECT_EQ(box.text, QStringLiteral("İşlem tamamlandı!"));
    EXPECT_FALSE(box.hasIcon);
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
}

TEST(InformationBox, IsCentredOnTheScreen) {
    QRect outer;
    // The frame is measured from inside the box's own loop, before Enter closes it; after
    // showInformation returns there is no open box to measure.
    apptest::ModalAnswerer answers(
        {apptest::inspectThenEnter([&outer](QWidget& box) { outer = box.frameGeometry(); })});
    app::showInformation(QStringLiteral("İşlem tamamlandı!"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(outer.left(), screen.left() + (screen.width() - outer.width()) / 2);
    EXPECT_EQ(outer.top(), screen.top() + (screen.height() - outer.height()) / 2);
}

struct DismissCase {
    const char* name;
    apptest::ModalAnswerer::Responder answer;
};

TEST(InformationBox, EnterEscSpaceAndTheCloseButtonDismissIt) {
    const DismissCase cases[] = {
        {"Enter", apptest::pressKey(Qt::Key_Return)},
        {"keypad Enter", apptest::pressKey(Qt::Key_Enter)},
        {"Esc", apptest::pressKey(Qt::Key_Escape)},
        {"Space", apptest::pressKey(Qt::Key_Space)},
        {"close button", apptest::closeIt()},
    };
    for (const DismissCase& c : cases) {
        SCOPED_TRACE(c.name);
        apptest::ModalAnswerer answers({c.answer});
        // Should the key not dismiss it, this does, after the check below has failed.
        const apptest::Watchdog watchdog(30000, [] {
            // Null when no modal box is open, so a firing that finds nothing reports no failure.
            if (QWidget* box = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "still open";
                box->close();
            }
        });
        app::showInformation(QStringLiteral("İşlem tamamlandı!"));
        EXPECT_EQ(answers.seen().size(), 1U);
    }
}

struct WrapCase {
    const char* name;
    QString text;
    bool wrapped;
};

// The long text is 60 times two short words and has to break. The 204 characters without a space
// offer no place to break, so they stay on one line, even if that is wider than half the screen.
TEST(InformationBox, WrapsTheTextAtWordsAtHalfTheScreenWidth) {
    const int halfScreen = QGuiApplication::primaryScreen()->geometry().width() / 2;
    const WrapCase cases[] = {
        {"short text on one line", QStringLiteral("İşlem tamamlandı!"), false},
        {"long text wrapped", QStringLiteral("uzun metin ").repeated(60).trimmed(), true},
        {"a word longer than half the screen kept whole",
         QString(200, u'x') + QStringLiteral(".fdb"), false},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        QSize label;
        int lineHeight = 0;
        int longestWord = 0;
        apptest::ModalAnswerer answers({apptest::inspectThenEnter([&](QWidget& box) {
            const auto* message = box.findChild<QLabel*>(QStringLiteral("Message"));
            label = message->size();
            lineHeight = message->fontMetrics().lineSpacing();
            // Words are measured with the label's own font metrics, so the widths compared below
            // are in the same pixels as the label's size.
            for (const QString& word : c.text.split(u' ')) {
                longestWord = std::max(longestWord, message->fontMetrics().horizontalAdvance(word));
            }
        })});
        app::showInformation(c.text);
        // The limit is the larger of the two: half the screen for ordinary text, or the longest
        // word where that is wider.
        EXPECT_LE(label.width(), std::max(halfScreen, longestWord));
        EXPECT_GE(label.width(), longestWord) << "no word is cut";
        // Two line spacings are the threshold: with a spacing of 14, a label 28 or more high
        // counts as wrapped, and one line with a little padding does not.
        EXPECT_EQ(label.height() >= 2 * lineHeight, c.wrapped);
    }
}

struct EndingCase {
    const char* name;
    bool requestWhileTheBoxIsOpen;
};

TEST(InformationBox, ClosesAtOnceWhenTheProgramIsEnding) {
    const EndingCase cases[] = {
        {"opened after the request to end was taken", false},
        {"open when the request to end is taken", true},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        app::TApplication::setMainWindow(window);
        ASSERT_TRUE(apptest::showActive(window));
        // Records the windows that appear, to show that the box was really opened and not just
        // skipped because the program is ending. There is no answerer here, so the box must close
        // without any key.
        apptest::ShownWindows shown;
        bool returned = false;
        // In a handler, as the run shows it: the request ends the loop once the handler is done.
        QTimer::singleShot(0, &window, [&] {
            app::TApplication::runHandler([&] {
                if (c.requestWhileTheBoxIsOpen) {
                    // The handler blocks in showInformation, so this timer can fire only in the
                    // box's own loop, which means the box is already open when the request comes.
                    QTimer::singleShot(50, &window, [&] { app::TApplication::endProgram(window); });
                } else {
                    app::TApplication::endProgram(window);
                    // endProgram only posts the request; handling the waiting events is what makes
                    // ending() true before the box is opened.
                    QCoreApplication::processEvents();
                    // A failure here leaves only this inner function, so returned stays false and
                    // the check after the run fails too.
                    ASSERT_TRUE(app::TApplication::ending());
                }
                app::showInformation(QStringLiteral("İşlem tamamlandı!"));
                returned = true;
            });
        });
        const auto watchdog = apptest::exitLoopsAfter(30000);
        EXPECT_EQ(app::TApplication::run(), 0);
        EXPECT_TRUE(returned);
        EXPECT_TRUE(shown.names().contains(QString::fromLatin1(app::informationBoxName)));
        // A flag left set would make the next case start in the ending state, and its box would
        // not be tested as open beforehand.
        EXPECT_FALSE(app::TApplication::ending()) << "a new event loop starts afresh";
    }
}

// A push button on a real window whose handler raises the given failure.
class FailingHandler : public ::testing::Test {
protected:
    QWidget window;
    // The window is the parent of both controls and deletes them when it is destroyed, so the
    // fixture does not.
    QPushButton* button = new QPushButton(QStringLiteral("Dene"), &window);
    QLineEdit* edit = new QLineEdit(&window);
    // Looked up at each click, so a test can change what the connected handler does without
    // connecting again. It must be set before a click, since calling an empty std::function
    // throws.
    std::function<void()> raise;
    int handled = 0;
    int finished = 0;

    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(button);
        // Qt does not support exceptions that leave a slot, so the wrapper has to catch them
        // first. A throw from raise() leaves handled one ahead of finished, which is how the tests
        // tell a broken-off handler from a completed one.
        QObject::connect(button, &QPushButton::clicked, app::TApplication::guarded([this] {
                             ++handled;
                             raise();
                             ++finished;
                         }));
        ASSERT_TRUE(apptest::showActive(window));
    }
};

struct FailureCase {
    const char* name;
    std::function<void()> raise;
    bool boxShown;
    QString text;
};

// The expected texts show the rule: a full stop is added unless the text is empty or already ends
// in a full stop or a line break, and \r\n becomes \n. So "Tablo bulunamad\xFD" is shown as "Tablo
// bulunamadı." with both the letter converted and the stop added.
TEST_F(FailingHandler, AFailureIsShownInTheErrorBoxAndTheProgramGoesOn) {
    const FailureCase cases[] = {
        {"plain failure gets a full stop",
         [] { throw std::runtime_error("Database name is missing"); }, true,
         QStringLiteral("Database name is missing.")},
        {"own text ending in a full stop",
         [] { throw db::ClientError("Invalid data conversion."); }, true,
         QStringLiteral("Invalid data conversion.")},
        {"database error lines end in a line break",
         [] {
             throw db::DatabaseError(
                 "Form1.PasswordDatabase:\r\nUnsuccessful execution.\r\nI/O error.\r\n", -902);
         },
         true, QStringLiteral("Form1.PasswordDatabase:\nUnsuccessful execution.\nI/O error.\n")},
        {"database text in code page 1254", [] { throw db::ClientError("Tablo bulunamad\xFD"); },
         true, QStringLiteral("Tablo bulunamadı.")},
        {"empty message", [] { throw std::runtime_error(""); }, true, QString()},
        {"silent abort", [] { throw ui::SilentAbort(); }, false, QString()},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        raise = c.raise;
        // The fixture lives through the whole table, so the counters start again for each case.
        handled = 0;
        finished = 0;
        {
            apptest::ModalAnswerer answers({apptest::pressKey(Qt::Key_Return)});
            QTest::mouseClick(button, Qt::LeftButton);
            // Stops before the first entry is read from an empty list. SilentAbort must leave the
            // list empty.
            ASSERT_EQ(answers.seen().size(), c.boxShown ? 1U : 0U);
            if (c.boxShown) {
                const apptest::SeenBox& box = answers.seen()[0];
                EXPECT_EQ(box.objectName, QString::fromLatin1(app::failureBoxName));
                EXPECT_EQ(box.title, app::TApplication::title());
                EXPECT_EQ(box.text, c.text);
                EXPECT_TRUE(box.hasIcon);
                EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
            }
        }
        EXPECT_EQ(handled, 1);
        EXPECT_EQ(finished, 0) << "the failed handler is not resumed";
        // The program carries on: the same control works again.
        raise = [] {};
        // This time raise does nothing, so finished goes from 0 to 1.
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_EQ(finished, 1);
    }
}

TEST_F(FailingHandler, TheFocusComesBackWhereItWasAfterTheBox) {
    raise = [] { throw std::runtime_error("Hata"); };
    edit->setFocus(Qt::OtherFocusReason);
    apptest::ModalAnswerer answers({apptest::pressKey(Qt::Key_Escape)});
    // The key is sent straight to the button, which leaves the focus on the edit box; a mouse
    // click would have moved it to the button first.
    QTest::keyClick(button, Qt::Key_Space);
    ASSERT_EQ(answers.seen().size(), 1U);
    EXPECT_TRUE(QTest::qWaitFor([this] { return QApplication::focusWidget() == edit; }, 30000));
}

}  // namespace
