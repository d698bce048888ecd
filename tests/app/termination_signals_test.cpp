// The termination signals reach the event loop as one Qt signal, also after a library has put
// in handlers of its own.
#include "app/termination_signals.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <csignal>

namespace {

extern "C" void someLibrarysHandler(int) {}

struct SignalCase {
    const char* name;
    int signalNumber;
};

TEST(TerminationSignals, EachRequestToEndReachesTheEventLoop) {
    const SignalCase cases[] = {
        {"SIGTERM", SIGTERM},
        {"SIGHUP at the end of the session", SIGHUP},
        {"SIGINT", SIGINT},
    };
    app::TerminationSignals termination;
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy received(&termination, &app::TerminationSignals::received);
        std::raise(c.signalNumber);
        EXPECT_TRUE(received.wait(5000));
        EXPECT_EQ(received.count(), 1);
    }
}

TEST(TerminationSignals, ReclaimPutsTheHandlersBackThatALibraryReplaced) {
    app::TerminationSignals termination;
    ASSERT_TRUE(termination.installed());
    struct sigaction library {};
    library.sa_handler = someLibrarysHandler;
    sigemptyset(&library.sa_mask);
    ::sigaction(SIGTERM, &library, nullptr);
    EXPECT_FALSE(termination.installed());

    termination.reclaim();
    EXPECT_TRUE(termination.installed());
    QSignalSpy received(&termination, &app::TerminationSignals::received);
    std::raise(SIGTERM);
    EXPECT_TRUE(received.wait(5000));
}

}  // namespace
