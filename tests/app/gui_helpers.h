#pragma once

// What the window tests need around Qt's modal boxes and dialogs: they run their own event
// loop, so a test answers them from a timer while the code under test waits in them.

#include "db/connection.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << '{';
    for (const QString& text : texts) {
        PrintTo(text, out);
        *out << ' ';
    }
    *out << '}';
}

namespace apptest {

/// What a box showed the user.
struct SeenBox {
    QString objectName;
    QString title;
    QString text;
    bool hasIcon = false;
    QStringList buttons;
};

/// Reads a message box or the information box as the user sees it.
[[nodiscard]] SeenBox describe(QWidget& box);

/// Answers each modal widget that opens while it exists, in order, with the next responder;
/// a modal widget with no responder left is an unexpected box: it is recorded, reported as a
/// test failure and dismissed.
class ModalAnswerer {
public:
    using Responder = std::function<void(QWidget& modal)>;

    explicit ModalAnswerer(std::vector<Responder> responders = {});
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    /// Every modal widget seen so far, described when it opened.
    [[nodiscard]] const std::vector<SeenBox>& seen() const { return m_seen; }

private:
    void poll();

    QTimer m_timer;
    std::vector<Responder> m_responders;
    std::vector<SeenBox> m_seen;
    QPointer<QWidget> m_current;
};

/// A responder that presses a key in the modal widget (on its focused control).
[[nodiscard]] ModalAnswerer::Responder pressKey(Qt::Key key);
/// A responder that closes the modal widget as its close button would.
[[nodiscard]] ModalAnswerer::Responder closeIt();
/// A responder that types a file name into the open-file dialog and confirms it with Enter.
[[nodiscard]] ModalAnswerer::Responder chooseFile(const QString& path);
/// A responder that records something more about the box, then presses Enter.
[[nodiscard]] ModalAnswerer::Responder inspectThenEnter(std::function<void(QWidget&)> inspect);

/// Runs an action once if the time runs out before it goes out of scope: the way out of an
/// event loop or a box that a test expected to end by itself.
class Watchdog {
public:
    Watchdog(int milliseconds, std::function<void()> onTimeout);
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    QTimer m_timer;
};

/// A watchdog that ends every running event loop with code 99.
[[nodiscard]] std::unique_ptr<Watchdog> exitLoopsAfter(int milliseconds);

/// Records the object name of every window that is shown, however briefly.
class ShownWindows : public QObject {
public:
    ShownWindows();
    ~ShownWindows() override;
    ShownWindows(const ShownWindows&) = delete;
    ShownWindows& operator=(const ShownWindows&) = delete;
    [[nodiscard]] const QStringList& names() const { return m_names; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList m_names;
};

/// The shipped connection parameter lines, for a window whose client is the recording fake.
[[nodiscard]] db::ParamsSource fakeParams();

/// Shows the window and waits until it is active.
[[nodiscard]] bool showActive(QWidget& window);

}  // namespace apptest
