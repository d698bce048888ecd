/*
 * A 5 ms timer looks for the active modal widget, records what it shows, then hands it to the next
 * responder, which sends the keys or the close. Timers and the event filter act only while an
 * event loop runs, so a helper must be created before the call that blocks and must outlive it.
 */
#include "gui_helpers.h"

#include "tests/support/program_settings.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace apptest {

SeenBox describe(QWidget& box) {
    SeenBox seen;
    seen.objectName = box.objectName();
    seen.title = box.windowTitle();
    if (auto* message = qobject_cast<QMessageBox*>(&box)) {
        seen.text = message->text();
        seen.hasIcon = message->icon() != QMessageBox::NoIcon;
    } else if (auto* label = box.findChild<QLabel*>(QStringLiteral("Message"))) {
        seen.text = label->text();
        // The message label is in this list too, but its null pixmap leaves the flag as it was.
        for (const QLabel* other : box.findChildren<QLabel*>()) {
            seen.hasIcon = seen.hasIcon || !other->pixmap().isNull();
        }
    }
    for (const QAbstractButton* button : box.findChildren<QAbstractButton*>()) {
        // A child counts as visible only once its window is shown, so call this on an open box.
        if (button->isVisible()) {
            seen.buttons << button->text();
        }
    }
    return seen;
}

ModalAnswerer::ModalAnswerer(std::vector<Responder> responders)
    : m_responders(std::move(responders)) {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start();
}

void ModalAnswerer::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // The timer goes on firing while a box stays open; the comparison keeps one box from using up
    // two responders.
    if (modal == nullptr || modal == m_current || !modal->isVisible()) {
        return;
    }
    m_current = modal;
    m_seen.push_back(describe(*modal));
    // The box is already recorded, so the first gives size 1 and takes responder 0; with two
    // responders, the third box falls through to the failure.
    if (m_seen.size() <= m_responders.size()) {
        m_responders[m_seen.size() - 1](*modal);
        return;
    }
    ADD_FAILURE() << "unexpected box " << modal->objectName().toStdString() << ": "
                  << m_seen.back().text.toStdString();
    // Closing it lets the code blocked in the box return.
    modal->close();
}

namespace {

QWidget& focusedIn(QWidget& window) {
    QWidget* focused = window.focusWidget();
    return focused != nullptr ? *focused : window;
}

}  // namespace

ModalAnswerer::Responder pressKey(Qt::Key key) {
    return [key](QWidget& modal) { QTest::keyClick(&focusedIn(modal), key); };
}

ModalAnswerer::Responder closeIt() {
    return [](QWidget& modal) { modal.close(); };
}

ModalAnswerer::Responder chooseFile(const QString& path) {
    return [path](QWidget& modal) {
        auto* name = modal.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The fatal assertion leaves only this lambda, which must return void, before the null
        // pointer is used.
        ASSERT_NE(name, nullptr) << "not the open-file dialog: "
                                 << modal.objectName().toStdString();
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    };
}

ModalAnswerer::Responder inspectThenEnter(std::function<void(QWidget&)> inspect) {
    return [inspect = std::move(inspect)](QWidget& modal) {
        inspect(modal);
        QTest::keyClick(&focusedIn(modal), Qt::Key_Return);
    };
}

Watchdog::Watchdog(int milliseconds, std::function<void()> onTimeout) {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, std::move(onTimeout));
    m_timer.start(milliseconds);
}

std::unique_ptr<Watchdog> exitLoopsAfter(int milliseconds) {
    // The caller must keep the result, since destroying it cancels the timer.
    return std::make_unique<Watchdog>(milliseconds, [] { QCoreApplication::exit(99); });
}

ShownWindows::ShownWindows() {
    qApp->installEventFilter(this);
}

ShownWindows::~ShownWindows() {
    qApp->removeEventFilter(this);
}

bool ShownWindows::eventFilter(QObject* watched, QEvent* event) {
    // Child widgets get Show events too; the type check makes the cast valid.
    if (event->type() == QEvent::Show && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
        m_names << watched->objectName();
    }
    return false;
}

db::ParamsSource fakeParams() {
    return [] { return testsupport::programSettings; };
}

bool showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    // Activation arrives asynchronously; false means it did not come before the wait timed out.
    return QTest::qWaitForWindowActive(&window);
}

}  // namespace apptest
