#pragma once

#include <QObject>

class QSocketNotifier;

namespace app {

/// Turns the signals that ask a process to end (SIGTERM, SIGHUP at the end of a session,
/// SIGINT) into a Qt signal on the event loop, through a pipe written by the handler, so
/// the program can end through its ordinary close.
class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    /// Installs the handlers. One object at a time.
    explicit TerminationSignals(QObject* parent = nullptr);
    /// Puts the default handlers back.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    /// Installs the handlers again where a library replaced them. The Firebird client puts
    /// in its own for SIGTERM and SIGINT once it has opened a database through its engine.
    void reclaim();

    /// True while the handlers are the ones this object installed.
    [[nodiscard]] bool installed() const;

Q_SIGNALS:
    /// A request to end the process arrived.
    void received();

private:
    void drain();

    int m_readEnd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace app
