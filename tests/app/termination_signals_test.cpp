// The termination signals reach the event loop as one Qt signal, whatever handler a library
// has put in meanwhile, and one that came while nothing read them is kept. Each is sent to the
// process, as kill and the end of a session send it: any thread that left it unblocked would
// take it.
#include "app/termination_signals.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <csignal>

#include <sys/types.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t s_libraryHandlerRan = 0;

extern "C" void someLibrarysHandler(int) {
    s_libraryHandlerRan = 1;
}

struct SignalCase {
    const char* name;
    int signalNumber;
};

const SignalCase signalCases[] = {
    {"SIGTERM", SIGTERM},
    {"SIGHUP at the end of the session", SIGHUP},
    {"SIGINT", SIGINT},
};

TEST(TerminationSignals, EachRequestToEndReachesTheEventLoop) {
    app::TerminationSignals termination;
    for (const SignalCase& c : signalCases) {
        SCOPED_TRACE(c.name);
        QSignalSpy received(&termination, &app::TerminationSignals::received);
        ::kill(::getpid(), c.signalNumber);
        EXPECT_TRUE(received.wait(30000));
        EXPECT_EQ(received.count(), 1);
    }
}

// As the Firebird engine does while it opens a database: a handler of its own that does not
// pass the signal on.
TEST(TerminationSignals, AHandlerALibraryPutsInNeverTakesThem) {
    app::TerminationSignals termination;
    for (const SignalCase& c : signalCases) {
        SCOPED_TRACE(c.name);
        struct sigaction library {};
        library.sa_handler = someLibrarysHandler;
        sigemptyset(&library.sa_mask);
        struct sigaction before {};
        ::sigaction(c.signalNumber, &library, &before);
        s_libraryHandlerRan = 0;
        QSignalSpy received(&termination, &app::TerminationSignals::received);
        ::kill(::getpid(), c.signalNumber);
        EXPECT_TRUE(received.wait(30000));
        EXPECT_EQ(s_libraryHandlerRan, 0);
        ::sigaction(c.signalNumber, &before, nullptr);
    }
}

TEST(TerminationSignals, OneThatCameBeforeTheyWereReadIsKept) {
    app::TerminationSignals::block();
    ::kill(::getpid(), SIGTERM);
    app::TerminationSignals termination;
    QSignalSpy received(&termination, &app::TerminationSignals::received);
    EXPECT_TRUE(received.wait(30000));
}

}  // namespace
