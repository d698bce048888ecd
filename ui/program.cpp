#include "program.h"

#include "texts.h"

#include "db/errors.h"
#include "db/text.h"

namespace ui {

std::optional<std::string> failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SilentAbort&) {
        return std::nullopt;
    } catch (const db::Error& error) {
        // The client library's texts are 8-bit (code page 1254); the box shows them decoded.
        return withFullStop(db::toDisplayText(error.what()));
    } catch (const std::exception& error) {
        return withFullStop(error.what());
    } catch (...) {
        // Whatever else a handler lets out is still a failure the user is told about, and the
        // program goes on.
        return withFullStop("Unknown failure");
    }
}

int Program::run() {
    m_ending = false;
    m_mainLoopRunning = true;
    const int result = m_frontEnd.runMainLoop();
    m_mainLoopRunning = false;
    // A later loop starts afresh.
    m_ending = false;
    return result;
}

void Program::runHandler(const std::function<void()>& handler) noexcept {
    ++m_handlerDepth;
    std::optional<std::string> failure;
    try {
        handler();
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    // Shown outside the handler: the failed handler is not resumed, and its exception is gone
    // before the box runs its own event loop. The box waits for the user even when the
    // program is ending.
    if (failure) {
        const ScopedCount open(m_boxesOpen);
        m_frontEnd.showFailure(*failure);
    }
    --m_handlerDepth;
    // A request to end taken during the handler has waited for it and for its failure box;
    // now the main loop ends.
    if (m_handlerDepth == 0 && m_ending) m_frontEnd.endMainLoop();
}

void Program::endRequested() {
    if (!m_mainLoopRunning) return;
    if (!m_ending) {
        m_ending = true;
        // Ending the loop at once would end every event loop started from now on as well, and
        // a failure box shown later in the running handler would vanish unread. So the handler
        // goes on, an open information box closes, and the outermost handler ends the loop.
        if (m_informationBoxesOpen > 0) m_frontEnd.closeInformationBoxes();
    }
    if (m_handlerDepth == 0) m_frontEnd.endMainLoop();
}

void Program::processPendingEventsBeforeBox() {
    m_frontEnd.processPendingEvents();
    // A click is a press and a release that reach the program one after the other. A press
    // handled by now whose release is still on its way would meet its release only inside
    // the box's own loop, where the window under the box takes no input: the click would
    // never complete, and a click on "Çıkış" made while the window worked would be lost. So
    // the box waits for that release, for as long as a click takes and no longer: a button
    // that is held down on purpose, or whose release never comes, does not hold the box
    // back.
    const auto deadline = std::chrono::steady_clock::now() + clickCompletionBound;
    while (m_frontEnd.mouseButtonHeld()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) break;
        m_frontEnd.waitForInput(left);
        m_frontEnd.processPendingEvents();
    }
}

void Program::showInformation(const std::string& text) {
    if (m_ending) {
        // The program is already on its way out: the box opens and closes again at once.
        m_frontEnd.flashInformation(text);
        return;
    }
    const ScopedCount open(m_boxesOpen);
    const ScopedCount information(m_informationBoxesOpen);
    m_frontEnd.showInformation(text);
}

}  // namespace ui
