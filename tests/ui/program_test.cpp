// The program's rules around its handlers, over the recording front end: every kind of
// failure turned into the failure box's text, the request to end and when it is carried out,
// and which box closes at once when the program is ending.
#include "ui/program.h"
#include "db/errors.h"
#include "tests/support/fake_client.h"
#include "tests/support/program_settings.h"
#include "tests/support/recording_window.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

namespace {

using Seen = std::vector<std::string>;

// Each test builds its own Window, so recorded entries, handler depth and a pending request to end
// do not carry over from one case to the next.
struct Window {
    Window() : company(client.library(), [] { return testsupport::programSettings; }) {}
    // The declaration order matters: the company is built from the client's library and the window
    // from the company, so each must exist before the next. Destruction runs the other way round.
    fake::Client client;
    resync::CompanyDatabase company;
    testsupport::RecordingWindow window{company};
};

TEST(FailureDisplay, EveryKindOfFailureLeavingAHandlerIsShownAndTheProgramGoesOn) {
    const struct {
        const char* name;
        // A std::function may throw a value of any type, which lets the table include a plain int
        // beside the exception classes.
        std::function<void()> handler;
        // The exact box text, or empty when no box may appear. A runtime_error or system_error
        // gains a closing full stop, while DatabaseError and ClientError texts keep their ending,
        // even a trailing blank. In the code page 1254 case the byte 0xFD must come out as "ı".
        Seen seen;
    } cases[] = {
        {"nothing fails", [] {}, {}},
        {"a database error: every line already ends in a full stop and a line break",
         [] { throw db::DatabaseError("Table unknown.\r\nKUR.\r\n", -204); },
         {"failure: Table unknown.\r\nKUR.\r\n"}},
        {"a database error's 8-bit text is decoded from code page 1254",
         [] { throw db::DatabaseError("Kay\xFDt yok.\r\n", -902); },
         {"failure: Kayıt yok.\r\n"}},
        {"the component's own text ends in a full stop",
         [] { throw db::ClientError("Form1.PasswordTransaction :Transaction is not active."); },
         {"failure: Form1.PasswordTransaction :Transaction is not active."}},
        {"the library cannot be loaded: the trailing blank stays",
         [] { throw db::ClientError("Can't load library libfbclient.so.2 "); },
         {"failure: Can't load library libfbclient.so.2 "}},
        {"any other exception: its message with a full stop",
         [] { throw std::runtime_error("The settings file is missing"); },
         {"failure: The settings file is missing."}},
        {"a system error",
         [] { throw std::system_error(std::make_error_code(std::errc::io_error)); },
         {"failure: " + std::make_error_code(std::errc::io_error).message() + "."}},
        {"something that is no exception at all", [] { throw 42; }, {"failure: Unknown failure."}},
        {"a silent abort shows nothing", [] { throw ui::SilentAbort(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        // The handler runs inside a loop so that a wrongly ended loop would show up, both as an
        // extra entry in seen and in loopEnded.
        w.window.runLoop({[&] { w.window.program.runHandler(c.handler); }});
        EXPECT_EQ(w.window.seen, c.seen);
        EXPECT_FALSE(w.window.loopEnded) << "the program keeps running";
        // The depth must return to 0 even when the handler is left by an exception; a count left
        // above 0 would make later close requests wait for a handler that is no longer running.
        EXPECT_EQ(w.window.program.handlerDepth(), 0);
    }
}

TEST(EndRequest, EndsTheLoopAtOnceOnlyWhenNoHandlerRuns) {
    Window w;
    auto& window = w.window;
    // This early request must leave no trace: the single "loop ended" expected below comes from
    // the second request alone.
    window.closeRequest();
    EXPECT_FALSE(window.program.ending()) << "no main loop runs yet: nothing to end";

    window.runLoop({[&] { window.closeRequest(); },
                    [&] { ADD_FAILURE() << "the loop goes on after the request"; }});
    EXPECT_EQ(window.seen, Seen{"loop ended"});
    EXPECT_FALSE(window.program.ending()) << "a new loop starts afresh";
}

TEST(EndRequest, TakenInAHandlerWaitsForItsFailureBoxThenEndsTheLoop) {
    Window w;
    auto& window = w.window;
    // The request comes first and the exception second, so the handler is still running when the
    // end is asked for. The loop may end only once the failure has been shown.
    window.runLoop({[&] {
        window.program.runHandler([&] {
            window.closeRequest();
            EXPECT_TRUE(window.program.ending());
            EXPECT_FALSE(window.loopEnded);
            throw std::runtime_error("late failure");
        });
    }});
    EXPECT_EQ(window.seen, (Seen{"failure: late failure.", "loop ended"}));
}

TEST(EndRequest, TakenWhileAFailureBoxIsOpenIsKeptUntilTheUserDismissesIt) {
    Window w;
    auto& window = w.window;
    // The callback stands for input that arrives while the failure box is open, after the handler
    // has already thrown.
    window.whileFailureBoxOpen = [&] {
        EXPECT_TRUE(window.program.boxOpen()) << "a click on Çıkış now is passed on";
        window.closeRequest();
        EXPECT_TRUE(window.program.ending());
        EXPECT_FALSE(window.loopEnded) << "the box still waits for the user";
    };
    window.runLoop({[&] { window.program.runHandler([] { throw std::runtime_error("failed"); }); },
                    [&] { ADD_FAILURE() << "the loop goes on after the box"; }});
    // Nothing is recorded between the box and the end of the loop: unlike an information box, a
    // failure box is not closed by the request.
    EXPECT_EQ(window.seen, (Seen{"failure: failed.", "loop ended"}));
    EXPECT_FALSE(window.program.boxOpen());
}

TEST(EndRequest, NestedHandlersEndTheLoopOnlyAfterTheOutermost) {
    Window w;
    auto& window = w.window;
    // The depth goes 1, 2, back to 1, then 0. The request is taken at 2, and leaving the inner
    // handler must not act on it, because the outer one still has work to do.
    window.runLoop({[&] {
        window.program.runHandler([&] {
            window.program.runHandler([&] { window.closeRequest(); });
            EXPECT_EQ(window.seen, Seen{}) << "the inner handler does not end the loop";
            EXPECT_EQ(window.program.handlerDepth(), 1);
        });
    }});
    EXPECT_EQ(window.seen, Seen{"loop ended"});
}

TEST(InformationBox, WaitsUnlessTheProgramIsEndingAndClosesWhenTheRequestComesWhileOpen) {
    const struct {
        const char* name;
        bool endFirst;      // the request to end is taken before the box opens
        bool endWhileOpen;  // ... while it is open
        Seen seen;
    } cases[] = {
        {"not ending", false, false, {"information: Bitti!"}},
        {"ending already", true, false, {"information at once: Bitti!", "loop ended"}},
        {"ending while it is open",
         false,
         true,
         {"information: Bitti!", "information boxes closed", "loop ended"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        auto& window = w.window;
        // Capturing the case by reference is sound because the window, and the callback it holds,
        // are gone before the loop moves to the next case.
        window.whileInformationBoxOpen = [&] {
            EXPECT_TRUE(window.program.boxOpen());
            if (c.endWhileOpen) window.closeRequest();
        };
        window.runLoop({[&] {
            window.program.runHandler([&] {
                // Taken inside the handler, the request leaves the loop running until the handler
                // returns, so the box is still reached and is recorded as closing at once.
                if (c.endFirst) window.closeRequest();
                window.program.showInformation("Bitti!");
            });
        }});
        // With endWhileOpen the order is: the box opens, the request closes it, the handler
        // returns, the loop ends.
        EXPECT_EQ(window.seen, c.seen);
    }
}

}  // namespace
