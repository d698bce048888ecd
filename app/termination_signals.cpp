#include "termination_signals.h"

#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace app {

namespace {

constexpr std::array handledSignals = {SIGTERM, SIGHUP, SIGINT};

// The write end of the pipe, for the handler; -1 while no object exists.
volatile std::sig_atomic_t s_writeEnd = -1;

extern "C" void onTerminationSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a request, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(s_writeEnd, &byte, 1);
    errno = savedErrno;
}

void install(int signalNumber) {
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("Cannot create the pipe for termination signals");
    }
    m_readEnd = ends[0];
    s_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    for (const int signalNumber : handledSignals) {
        install(signalNumber);
    }
}

TerminationSignals::~TerminationSignals() {
    m_notifier->setEnabled(false);
    for (const int signalNumber : handledSignals) {
        ::signal(signalNumber, SIG_DFL);
    }
    const int writeEnd = s_writeEnd;
    s_writeEnd = -1;
    ::close(writeEnd);
    ::close(m_readEnd);
}

namespace {

bool ours(int signalNumber) {
    struct sigaction current {};
    ::sigaction(signalNumber, nullptr, &current);
    return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == onTerminationSignal;
}

}  // namespace

void TerminationSignals::reclaim() {
    for (const int signalNumber : handledSignals) {
        if (!ours(signalNumber)) {
            install(signalNumber);
        }
    }
}

bool TerminationSignals::installed() const {
    return std::all_of(handledSignals.begin(), handledSignals.end(), ours);
}

void TerminationSignals::drain() {
    std::array<char, 64> bytes{};
    while (::read(m_readEnd, bytes.data(), bytes.size()) > 0) {
    }
    Q_EMIT received();
}

}  // namespace app
