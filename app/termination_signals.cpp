/*
 * Keeps the termination signals pending in the kernel and reads them through a descriptor that the
 * Qt event loop watches. The constructor opens the descriptor, and its notifier calls drain(),
 * which empties it and emits received().
 */
#include "termination_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace app {

namespace {

sigset_t handledSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

void TerminationSignals::block() {
    const sigset_t set = handledSignals();
    // The error number is the return value here, not errno as with signalfd below.
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) {
        throw std::runtime_error("Cannot block the termination signals: " +
                                 std::string(std::strerror(error)));
    }
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    block();
    const sigset_t set = handledSignals();
    // Non-blocking, so that the last read in drain() fails instead of hanging the event loop.
    m_signals = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_signals < 0) {
        throw std::runtime_error("Cannot read the termination signals: " +
                                 std::string(std::strerror(errno)));
    }
    m_notifier = new QSocketNotifier(m_signals, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);
}

TerminationSignals::~TerminationSignals() {
    // The notifier is a child object that outlives this body, so it must stop watching before the
    // descriptor closes.
    m_notifier->setEnabled(false);
    ::close(m_signals);
}

void TerminationSignals::drain() {
    signalfd_siginfo info{};
    bool any = false;
    // With SIGTERM and SIGINT pending, two reads succeed, the third ends the loop, and received()
    // is emitted once.
    while (::read(m_signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        any = true;
    }
    if (any) {
        Q_EMIT received();
    }
}

}  // namespace app
