#pragma once

// The program's real rules and the real handlers of the main window (ui::Program,
// ui::FormController) over a front end that records what it is asked to do instead of
// drawing it. No toolkit: the tests of every build, the Windows ones included, use it.
#include "resync/company_database.h"
#include "ui/form_controller.h"
#include "ui/program.h"
#include "ui/texts.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

/// The window without a toolkit. `seen` lists, in order, what the user was shown and what the
/// program asked of the toolkit:
///   "information: TEXT"      an information box that waited for the user
///   "information at once: TEXT"  one that opened and closed again at once
///   "information boxes closed"   the open information boxes were closed
///   "failure: TEXT"          a failure box
///   "dialog"                 the file dialog
///   "edData: TEXT"           a text shown in the edit box
///   "close window"           the main window's ordinary close
///   "loop ended"             the main loop was told to end
class RecordingWindow final : public ui::ProgramFrontEnd, public ui::FormFrontEnd {
public:
    explicit RecordingWindow(resync::CompanyDatabase& company)
        : program(*this), form(program, *this, company) {}
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    // --- What the user does --------------------------------------------------------------

    /// A click on "Düzenle", the folder button or "Çıkış", as the toolkit delivers it.
    void clickButton1() {
        program.runHandler([this] { form.Button1Click(); });
    }
    void clickSpeedButton1() {
        program.runHandler([this] { form.SpeedButton1Click(); });
    }
    void clickButton2() {
        program.runHandler([this] { form.Button2Click(); });
    }
    /// The title-bar close button, Alt+F4: the request to end is taken.
    void closeRequest() { program.endRequested(); }

    /// Runs the main loop over `actions`, one after the other, until the loop is told to end.
    int runLoop(std::vector<std::function<void()>> actions) {
        m_actions = std::move(actions);
        return program.run();
    }

    /// What the file dialog answers, one answer per opening; a cancel once none is left.
    std::deque<std::optional<std::filesystem::path>> dialogAnswers;
    /// Called at the n-th pump (from 1), while the waiting input is handled.
    std::map<int, std::function<void()>> atPump;
    /// Called at every pump, after atPump's.
    std::function<void()> onEveryPump;
    /// Called while an information box waits for the user.
    std::function<void()> whileInformationBoxOpen;
    /// Called while a failure box waits for the user.
    std::function<void()> whileFailureBoxOpen;
    /// A mouse button pressed on the window and not released yet, as the handled input tells.
    bool mouseButtonDown = false;
    /// The input that arrives while the program waits for input; without it nothing arrives
    /// and the wait lasts its whole bound.
    std::function<void()> inputArriving;

    // --- What happened -------------------------------------------------------------------

    std::vector<std::string> seen;
    /// How often the waiting input was handled (once per table whose generator was set, and
    /// once more at the end of a run).
    int pumps = 0;
    /// The bound of each wait for input, in order.
    std::vector<std::chrono::milliseconds> waits;
    bool loopEnded = false;

    ui::Program program;
    ui::FormController form;

private:
    int runMainLoop() override {
        for (auto& action : m_actions) {
            if (loopEnded) break;
            action();
        }
        return 0;
    }
    void endMainLoop() override {
        seen.emplace_back("loop ended");
        loopEnded = true;
    }
    void processPendingEvents() override {
        const auto action = atPump.find(++pumps);
        if (action != atPump.end()) action->second();
        if (onEveryPump) onEveryPump();
    }
    [[nodiscard]] bool mouseButtonHeld() const override { return mouseButtonDown; }
    void waitForInput(std::chrono::milliseconds bound) override {
        waits.push_back(bound);
        if (inputArriving)
            inputArriving();
        else
            std::this_thread::sleep_for(bound);
    }
    void showInformation(const std::string& text) override {
        seen.push_back("information: " + text);
        if (whileInformationBoxOpen) std::exchange(whileInformationBoxOpen, {})();
    }
    void flashInformation(const std::string& text) override {
        seen.push_back("information at once: " + text);
    }
    void closeInformationBoxes() override { seen.emplace_back("information boxes closed"); }
    void showFailure(const std::string& text) override {
        seen.push_back("failure: " + text);
        if (whileFailureBoxOpen) std::exchange(whileFailureBoxOpen, {})();
    }
    std::optional<std::filesystem::path> chooseDatabaseFile() override {
        seen.emplace_back("dialog");
        if (dialogAnswers.empty()) return std::nullopt;
        std::optional<std::filesystem::path> answer = std::move(dialogAnswers.front());
        dialogAnswers.pop_front();
        return answer;
    }
    void showInEdit(const std::string& text) override { seen.push_back("edData: " + text); }
    void closeMainWindow() override {
        seen.emplace_back("close window");
        // The toolkit's ordinary close of the main window is a request to end.
        program.endRequested();
    }

    std::vector<std::function<void()>> m_actions;
};

/// How a "Düzenle" run ended, as the window showed it.
struct WindowRun {
    std::string failure;  ///< the failure box's text; empty when none was shown
    int pumps = 0;        ///< how often the window handled its waiting input: after each table
                          ///< whose generator was set, and once before the run's box
    bool completionShown = false;
    /// True when the window showed its completion box: the run went through the whole list.
    [[nodiscard]] bool completed() const { return completionShown; }
};

/// A click on "Düzenle" of the real window's handlers (ui::FormController) over a recording
/// front end; pump (if any) is called wherever the window handles its waiting input, after
/// each table whose generator was set and committed.
inline WindowRun runAsWindow(resync::CompanyDatabase& company,
                             const std::function<void()>& pump = {}) {
    RecordingWindow window(company);
    window.onEveryPump = pump;
    window.clickButton1();
    WindowRun run;
    run.pumps = window.pumps;
    const std::string failure = "failure: ";
    const std::string completion = "information: " + std::string(ui::completionMessage);
    for (const std::string& seen : window.seen) {
        if (seen.starts_with(failure)) run.failure = seen.substr(failure.size());
        if (seen == completion) run.completionShown = true;
    }
    return run;
}

/// What the window showed for a choice of its folder button.
struct WindowChoice {
    std::string shown;    ///< the edit box's text at the end
    std::string failure;  ///< the failure box's text; empty when none was shown
};

/// A click on the folder button of the real window's handlers over a recording front end, the
/// dialog answering path.
inline WindowChoice chooseAsWindow(resync::CompanyDatabase& company,
                                   const std::filesystem::path& path) {
    RecordingWindow window(company);
    window.dialogAnswers.emplace_back(path);
    window.clickSpeedButton1();
    WindowChoice choice;
    const std::string edit = "edData: ";
    const std::string failure = "failure: ";
    for (const std::string& seen : window.seen) {
        if (seen.starts_with(edit)) choice.shown = seen.substr(edit.size());
        if (seen.starts_with(failure)) choice.failure = seen.substr(failure.size());
    }
    return choice;
}

}  // namespace testsupport
