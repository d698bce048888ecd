#pragma once

#include <QObject>

class QSocketNotifier;

namespace app {

/// Turns the signals that ask a process to end (SIGTERM, SIGHUP at the end of a session,
/// SIGINT) into a Qt signal on the event loop, so the program can end through its ordinary
/// close.
///
/// They are blocked in every thread and read from a signal file descriptor, so no handler ever
/// runs for them: the Firebird client puts in handlers of its own for SIGTERM and SIGINT while
/// it opens a database through its engine, and some of its versions do not pass a signal on
/// to the handler they replaced. A signal that arrives while the event loop cannot run (a
/// blocking attach, the engine's start) stays pending until it can.
class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    /// Blocks the signals in the calling thread, and so in every thread it starts from then on.
    /// The program calls it first, before any other thread exists: a thread that left them
    /// unblocked would take them itself, through whatever handler is in place.
    static void block();

    /// Blocks the signals in the calling thread and reads them on its event loop. One object at
    /// a time.
    explicit TerminationSignals(QObject* parent = nullptr);
    /// Stops reading them; they stay blocked.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

Q_SIGNALS:
    /// A request to end the process arrived (several at once count as one).
    void received();

private:
    void drain();

    int m_signals = -1;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace app
