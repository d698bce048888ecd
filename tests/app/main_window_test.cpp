// The window as the user meets it: every control in place, the fonts, the tab order and
// the start focus, the keys, closing.
#include "gui_helpers.h"

#include "app/app_texts.h"
#include "app/application.h"
#include "app/main_window.h"
#include "tests/support/fake_client.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <limits>
#include <memory>

namespace {

// Builds the form on a fake database client and checks its look, keys, focus and closing without a
// server. The fixture gives each test a fresh client and form and finds controls by object name;
// tables of cases then send key and mouse events through QTest. Tests that follow the focus first
// show the form and wait until it is active, because Qt gives the focus only to a widget of an
// active window. The key and closing tests outside the fixture build a new form for each case,
// since a case there can close it.
class MainWindow : public ::testing::Test {
protected:
    fake::Client client;
    std::unique_ptr<TForm1> form =
        std::make_unique<TForm1>(client.library(), apptest::fakeParams());

    // The search goes down through all levels, so "edData" is found inside GroupBox1. An unknown
    // name gives null, which a caller must check before using the result.
    QWidget* control(const char* name) const {
        return form->findChild<QWidget*>(QString::fromLatin1(name));
    }
};

// Push buttons and tool buttons both derive from QAbstractButton, so the first branch serves
// Button1, Button2 and SpeedButton1. A widget of another type gives a null string, which compares
// equal to the "" of a case without text.
QString shownText(const QWidget& widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        return button->text();
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(&widget)) {
        return group->title();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) {
        return edit->text();
    }
    return {};
}

struct ControlCase {
    const char* name;
    const char* parent;
    // Relative to the parent, not to the window. SpeedButton1 at (263, 16) inside GroupBox1 at (6,
    // 6) lies at (269, 22) in the form, and its middle at (280, 33).
    QRect geometry;
    const char* text;
    bool bold;
    bool takesFocus;
};

TEST_F(MainWindow, EveryControlHasItsPlaceTextAndFont) {
    const ControlCase cases[] = {
        {"Button2", "Form1", QRect(158, 58, 143, 25), "Çıkış", true, true},
        {"GroupBox1", "Form1", QRect(6, 6, 295, 46), " Firma Seçimi ", false, false},
        {"SpeedButton1", "GroupBox1", QRect(263, 16, 23, 22), "", false, false},
        {"edData", "GroupBox1", QRect(9, 16, 250, 21), "", false, true},
        {"Button1", "Form1", QRect(6, 58, 143, 25), "Düzenle", true, true},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* widget = control(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName().toStdString(), c.parent);
        EXPECT_EQ(widget->geometry(), c.geometry);
        EXPECT_EQ(shownText(*widget), QString::fromUtf8(c.text));
        // QFontInfo describes the font that matching really chose, while widget->font() holds the
        // one asked for. Asking for Tahoma is therefore not enough to pass where another family
        // takes its place.
        const QFontInfo font(widget->font());
        EXPECT_EQ(font.family(), QStringLiteral("Tahoma"));
        // pixelSize() is -1 for a font sized in points, so this also requires that the size was
        // set in pixels.
        EXPECT_EQ(widget->font().pixelSize(), 11);
        EXPECT_EQ(font.bold(), c.bold);
        EXPECT_EQ(widget->focusPolicy() != Qt::NoFocus, c.takesFocus);
    }
}

TEST_F(MainWindow, IsAFixedDialogFrameWithItsCaptionAndCloseButtonOnly) {
    EXPECT_EQ(form->objectName(), QStringLiteral("Form1"));
    EXPECT_EQ(QString::fromLatin1(form->metaObject()->className()), QStringLiteral("TForm1"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Tornavel"));
    EXPECT_EQ(form->size(), QSize(308, 89));
    // Minimum and maximum equal to the size are what keep the user from resizing the window.
    EXPECT_EQ(form->minimumSize(), QSize(308, 89));
    EXPECT_EQ(form->maximumSize(), QSize(308, 89));
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(QFontInfo(form->font()).family(), QStringLiteral("Tahoma"));
    // The button face colour fills the window.
    EXPECT_EQ(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button));
}

TEST_F(MainWindow, OpensCentredOnThePrimaryScreen) {
    ASSERT_TRUE(apptest::showActive(*form));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect outer = form->frameGeometry();
    // The frame is part of the centred rectangle. The division drops a half pixel: an outer width
    // of 308 on a screen 1281 wide gives 973 / 2 = 486.
    EXPECT_EQ(outer.left(), screen.left() + (screen.width() - outer.width()) / 2);
    EXPECT_EQ(outer.top(), screen.top() + (screen.height() - outer.height()) / 2);
}

TEST_F(MainWindow, StartsEmptyWithTheFocusOnTheExitButtonDrawnAsDefault) {
    ASSERT_TRUE(apptest::showActive(*form));
    EXPECT_EQ(QApplication::focusWidget(), form->Button2);
    EXPECT_TRUE(form->Button2->isDefault());
    EXPECT_FALSE(form->Button1->isDefault());
    EXPECT_TRUE(form->edData->text().isEmpty());
    EXPECT_FALSE(form->PasswordDatabase.connected());
    EXPECT_TRUE(client.calls.empty()) << "nothing touches the database at start";
}

struct TabCase {
    const char* name;
    const char* from;
    Qt::KeyboardModifiers modifiers;
    const char* to;
};

// The ring is Button2, edData, Button1 and back to Button2; the six cases walk its three steps in
// both directions. SpeedButton1 is not in it because it accepts no focus.
TEST_F(MainWindow, TabRunsThroughExitEditBoxAndFixOnly) {
    const TabCase cases[] = {
        {"Tab from Çıkış", "Button2", Qt::NoModifier, "edData"},
        {"Tab from the edit box", "edData", Qt::NoModifier, "Button1"},
        {"Tab from Düzenle wraps", "Button1", Qt::NoModifier, "Button2"},
        {"Shift+Tab from Çıkış wraps", "Button2", Qt::ShiftModifier, "Button1"},
        {"Shift+Tab from Düzenle", "Button1", Qt::ShiftModifier, "edData"},
        {"Shift+Tab from the edit box", "edData", Qt::ShiftModifier, "Button2"},
    };
    ASSERT_TRUE(apptest::showActive(*form));
    for (const TabCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case sets its own starting point, so none depends on where the one before it left
        // the focus.
        control(c.from)->setFocus(Qt::OtherFocusReason);
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier still set. QTest sends just
        // the key it is given, so the translation has to be made here.
        const Qt::Key key = c.modifiers == Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab;
        QTest::keyClick(QApplication::focusWidget(), key, c.modifiers);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), c.to);
    }
}

TEST_F(MainWindow, TheEditBoxSelectsItsWholeTextWhenTabbedInto) {
    ASSERT_TRUE(apptest::showActive(*form));
    form->edData->setText(QStringLiteral("/srv/FİRMA.FDB"));
    // Clears any selection beforehand, so that the one checked below can only come from the Tab
    // key. QLineEdit selects everything when Tab brings the focus, but not when setFocus gives
    // Qt::OtherFocusReason.
    form->edData->deselect();
    QTest::keyClick(form->Button2, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->edData);
    EXPECT_EQ(form->edData->selectedText(), QStringLiteral("/srv/FİRMA.FDB"));
}

struct KeyCase {
    const char* name;
    const char* focus;
    Qt::Key key;
    const char* pressed;  // the push button the key presses, or "" for none
};

// Each case needs its own form, because a press of Button2 closes it. For "Enter on Düzenle" the
// exit spy must not read 1, the other spy must read 1, and the window must still be visible.
TEST(MainWindowKeys, EnterAndSpacePressTheFocusedPushButtonAndEscPressesNothing) {
    const KeyCase cases[] = {
        {"Enter on Çıkış", "Button2", Qt::Key_Return, "Button2"},
        {"keypad Enter on Çıkış", "Button2", Qt::Key_Enter, "Button2"},
        {"Space on Çıkış", "Button2", Qt::Key_Space, "Button2"},
        {"Esc on Çıkış", "Button2", Qt::Key_Escape, ""},
        {"Enter on Düzenle", "Button1", Qt::Key_Return, "Button1"},
        {"Space on Düzenle", "Button1", Qt::Key_Space, "Button1"},
        {"Esc on Düzenle", "Button1", Qt::Key_Escape, ""},
        {"Enter in the edit box", "edData", Qt::Key_Return, ""},
        {"Esc in the edit box", "edData", Qt::Key_Escape, ""},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Client client;
        TForm1 form(client.library(), apptest::fakeParams());
        ASSERT_TRUE(apptest::showActive(form));
        QSignalSpy exitPressed(form.Button2, &QPushButton::clicked);
        QSignalSpy fixPressed(form.Button1, &QPushButton::clicked);
        auto* focus = form.findChild<QWidget*>(QString::fromLatin1(c.focus));
        focus->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(focus, c.key);
        const std::string pressed = c.pressed;
        EXPECT_EQ(exitPressed.count() == 1, pressed == "Button2");
        EXPECT_EQ(fixPressed.count() == 1, pressed == "Button1");
        // Only Çıkış closes the window.
        EXPECT_EQ(form.isVisible(), pressed != "Button2");
    }
}

TEST_F(MainWindow, TheEditBoxTakesTextOfAnyLength) {
    auto* edit = qobject_cast<QLineEdit*>(control("edData"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->maxLength(), std::numeric_limits<int>::max());
    // Beyond Qt's default limit of 32767 characters, set and typed.
    edit->setText(QString(40000, u'k'));
    // Typed characters go in at the cursor, so it is put at the end, with false for no selection;
    // a selection would be replaced by the typing. The total is then 40000 + 4 = 40004.
    edit->end(false);
    QTest::keyClicks(edit, QStringLiteral(".fdb"));
    EXPECT_EQ(edit->text().size(), 40004);
}

TEST_F(MainWindow, TheFolderButtonIsFlatFocuslessAndShowsTheFolderOnATransparentGround) {
    auto* folder = qobject_cast<QToolButton*>(control("SpeedButton1"));
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->autoRaise());
    EXPECT_FALSE(folder->autoFillBackground());
    EXPECT_EQ(folder->iconSize(), QSize(16, 16));
    // The ratio of 1.0 asks for 16 real pixels a side even on a scaled screen, so the pixel
    // positions read below mean the same everywhere.
    const QImage glyph = folder->icon().pixmap(QSize(16, 16), 1.0).toImage();
    // Stops the test on a missing or smaller picture, since reading a pixel outside the image
    // gives no meaningful colour.
    ASSERT_EQ(glyph.size(), QSize(16, 16));
    EXPECT_EQ(qAlpha(glyph.pixel(0, 15)), 0) << "the magenta ground is transparent";
    EXPECT_EQ(qAlpha(glyph.pixel(15, 0)), 0);
    EXPECT_EQ(qAlpha(glyph.pixel(3, 10)), 255) << "the folder itself is drawn";
    EXPECT_FALSE(folder->icon().pixmap(QSize(16, 16), 1.0, QIcon::Disabled).isNull());
}

TEST_F(MainWindow, TheFolderButtonFiresWhenReleasedOverItOnly) {
    ASSERT_TRUE(apptest::showActive(*form));
    QWidget* folder = control("SpeedButton1");
    QSignalSpy clicked(qobject_cast<QToolButton*>(folder), &QToolButton::clicked);
    // The button is 23 by 22 pixels, so (11, 11) is its middle and the release at x = 40 is well
    // past its last column, 22. Both events go to the button itself, as they do while it holds the
    // mouse.
    QTest::mousePress(folder, Qt::LeftButton, {}, QPoint(11, 11));
    QTest::mouseRelease(folder, Qt::LeftButton, {}, QPoint(40, 11));
    EXPECT_EQ(clicked.count(), 0) << "released away from the button";
    QTest::mouseClick(folder, Qt::RightButton, {}, QPoint(11, 11));
    EXPECT_EQ(clicked.count(), 0) << "the right mouse button";
    {
        // Has to exist before the click: the click does not return until the modal dialog is
        // closed, and the Esc that closes it comes from here.
        apptest::ModalAnswerer answers({apptest::pressKey(Qt::Key_Escape)});
        QTest::mouseClick(folder, Qt::LeftButton, {}, QPoint(11, 11));
        ASSERT_EQ(answers.seen().size(), 1U) << "the click opens the file dialog";
        EXPECT_EQ(answers.seen()[0].objectName, QStringLiteral("GDB_Dialog"));
    }
    // The spy has counted since the start of the test, so 1 means that neither the release outside
    // nor the right button added a click.
    EXPECT_EQ(clicked.count(), 1);
    // The window becomes active again some time after the dialog has gone, when the window system
    // says so. The focus is therefore waited for instead of read at once.
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return QApplication::focusWidget() == form->Button2; }, 30000))
        << "the folder button takes no focus";
}

struct CloseCase {
    const char* name;
    // The Enter case ignores the form it is given and sends the key to whatever has the focus, so
    // it also depends on Button2 having it at the start.
    std::function<void(TForm1&)> close;
};

TEST(MainWindowClose, EveryWayOfClosingEndsTheEventLoopWithCodeZero) {
    const CloseCase cases[] = {
        {"Çıkış clicked", [](TForm1& f) { QTest::mouseClick(f.Button2, Qt::LeftButton); }},
        {"Enter right after start",
         [](TForm1&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }},
        {"the title bar's close button", [](TForm1& f) { f.close(); }},
        {"a termination signal", [](TForm1& f) { app::TApplication::endProgram(f); }},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Client client;
        TForm1 form(client.library(), apptest::fakeParams());
        app::TApplication::setMainWindow(form);
        ASSERT_TRUE(apptest::showActive(form));
        bool upAfterTheClose = false;
        // A timer of zero fires only once the loop in run() is turning, so the close is asked for
        // from inside the loop it has to end. With the form as context, the timer cannot fire
        // after the form is gone.
        QTimer::singleShot(0, &form, [&form, &c, &upAfterTheClose] {
            c.close(form);
            // Read in the same callback, before control is back in the loop; this is the moment
            // when the window must still be visible.
            upAfterTheClose = form.isVisible();
        });
        // Should the close not end the loop, this ends it with another code.
        const auto watchdog = apptest::exitLoopsAfter(30000);
        EXPECT_EQ(app::TApplication::run(), 0);
        EXPECT_TRUE(upAfterTheClose) << "the window stays up until the loop takes the request";
        EXPECT_FALSE(form.isVisible());
    }
}

TEST(MainWindowClose, ReleasesTheTransactionBeforeTheConnection) {
    fake::Client client;
    {
        // The inner block destroys the form while the client is still there to record what the
        // destructor calls.
        TForm1 form(client.library(), apptest::fakeParams());
        form.PasswordDatabase.setName("/srv/firma.fdb");
        form.PasswordDatabase.connect();
        form.PasswordTransaction.start();
        // Drops the calls made by connecting and starting the transaction, so that only those of
        // the destruction are left to compare.
        client.clear();
    }
    // The order matters to Firebird, which refuses to detach a database while a transaction on it
    // is still open.
    EXPECT_EQ(client.names(),
              (std::vector<std::string>{"rollback_transaction", "detach_database"}));
}

TEST(Application, ReportsItsVersionTitleAndIcon) {
    EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("1.0.0.0"));
    // The expected title is worked out from the path of the running executable, here the test
    // program, so no fixed name is written down.
    EXPECT_EQ(app::TApplication::title(),
              app::applicationTitleFor(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(QCoreApplication::applicationName(), app::TApplication::title());
    // Known by its title, without Qt adding that title to the main window's caption.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), app::TApplication::title());
    const QIcon icon = QApplication::windowIcon();
    // A null icon would give a null image with no pixels to read, so the test stops here.
    ASSERT_FALSE(icon.isNull());
    const QImage spanner = icon.pixmap(QSize(28, 28), 1.0).toImage();
    EXPECT_EQ(spanner.size(), QSize(28, 28));
    EXPECT_EQ(qAlpha(spanner.pixel(27, 0)), 0) << "transparent beside the spanner";
    EXPECT_EQ(qAlpha(spanner.pixel(20, 20)), 255) << "the handle";
}

}  // namespace
