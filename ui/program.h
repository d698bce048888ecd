#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace ui {

/// What only a toolkit can do for the program as a whole. Each front end (the Qt window, the
/// Win32 window) implements it; the tests implement it with a recorder.
class ProgramFrontEnd {
public:
    virtual ~ProgramFrontEnd() = default;

    /// Runs the main event loop until endMainLoop() is called; returns the loop's code.
    virtual int runMainLoop() = 0;
    /// Makes the main event loop end as soon as control returns to it.
    virtual void endMainLoop() = 0;
    /// Handles the input that is waiting and returns as soon as none is left.
    virtual void processPendingEvents() = 0;
    /// True while a mouse button pressed on a window of the program is held, as the input
    /// handled so far tells: its release has not been handled yet.
    [[nodiscard]] virtual bool mouseButtonHeld() const = 0;
    /// Waits until new input arrives or bound has passed, and handles what has arrived.
    virtual void waitForInput(std::chrono::milliseconds bound) = 0;
    /// Shows the information box with text (UTF-8) and returns when the user dismisses it or
    /// closeInformationBoxes() closes it.
    virtual void showInformation(const std::string& text) = 0;
    /// Opens the information box with text and closes it again at once.
    virtual void flashInformation(const std::string& text) = 0;
    /// Closes every information box that is open now.
    virtual void closeInformationBoxes() = 0;
    /// Shows the failure box with text (UTF-8, or the system's 8-bit text where it is not
    /// valid UTF-8) exactly as given; returns when the user dismisses it.
    virtual void showFailure(const std::string& text) = 0;
};

/// Counts something (a run, an open box) for as long as it lasts, however it ends.
class ScopedCount {
public:
    explicit ScopedCount(int& count) noexcept : m_count(count) { ++m_count; }
    ~ScopedCount() { --m_count; }
    ScopedCount(const ScopedCount&) = delete;
    ScopedCount& operator=(const ScopedCount&) = delete;

private:
    int& m_count;
};

/// The silent failure: it ends the handler that raises it, and nothing is shown for it.
class SilentAbort final : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "Operation aborted"; }
};

/// The program's rules around its event handlers, whichever toolkit draws the window: every
/// handler runs through runHandler(), which shows whatever failure leaves it; a request to end
/// the program taken while a handler runs waits for the outermost handler (and its failure
/// box); an information box closes at once once the program is ending, a failure box waits for
/// the user.
class Program {
public:
    explicit Program(ProgramFrontEnd& frontEnd) : m_frontEnd(frontEnd) {}
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    /// The main event loop, from a fresh start until the request to end is taken.
    int run();

    /// Runs an event handler. A failure that leaves it is shown in the failure box (nothing
    /// for a SilentAbort) and the loop goes on. No exception leaves this, so none crosses a
    /// toolkit's code.
    void runHandler(const std::function<void()>& handler) noexcept;

    /// A request to end the program was taken (a close of the main window, a quit). Ignored
    /// while the main loop does not run. With no handler running the loop ends now; otherwise
    /// an information box that is open closes, and the loop ends after the outermost handler.
    void endRequested();

    /// Handles the waiting input (between two tables of a run).
    void processPendingEvents() { m_frontEnd.processPendingEvents(); }

    /// Handles the waiting input before a box of a handler opens; while a mouse button
    /// pressed on the window is still held, goes on handling input as it comes until its
    /// release has been handled, for at most clickCompletionBound.
    void processPendingEventsBeforeBox();

    /// How long processPendingEventsBeforeBox() waits for the release of a held mouse button.
    static constexpr std::chrono::milliseconds clickCompletionBound{2000};

    /// The information box: waits for the user, unless the program is ending, when it opens
    /// and closes again at once.
    void showInformation(const std::string& text);

    /// True from the taken request to end until the main loop has ended.
    [[nodiscard]] bool ending() const noexcept { return m_ending; }
    [[nodiscard]] bool mainLoopRunning() const noexcept { return m_mainLoopRunning; }
    /// How many handlers are running now, nested ones counted.
    [[nodiscard]] int handlerDepth() const noexcept { return m_handlerDepth; }
    /// True while an information box or a failure box is open. The box disables the window
    /// under it, but a click on "Çıkış" made then is still the request to end: the front end
    /// passes it on as the click's own handler, and it waits for the box like any other.
    [[nodiscard]] bool boxOpen() const noexcept { return m_boxesOpen > 0; }

private:
    ProgramFrontEnd& m_frontEnd;
    bool m_mainLoopRunning = false;
    bool m_ending = false;
    int m_handlerDepth = 0;
    int m_informationBoxesOpen = 0;
    int m_boxesOpen = 0;
};

/// The text of the failure box for a failure that left a handler: a database error's text
/// decoded for display, any other failure's own message, "Unknown failure" for anything else;
/// then the full-stop rule. Nothing for a SilentAbort.
[[nodiscard]] std::optional<std::string> failureText(const std::exception_ptr& failure);

}  // namespace ui
