#include "form_controller.h"

#include "texts.h"

#include "db/text.h"
#include "resync/resync_run.h"

#include <exception>

namespace ui {

namespace {

// The window's run: after each table whose generator was set and committed, the waiting
// input is handled, so the window repaints and its buttons work between two tables.
class PumpingObserver final : public resync::RunObserver {
public:
    explicit PumpingObserver(Program& program) : m_program(program) {}
    void afterEntry(std::size_t, const resync::GeneratorEntry&,
                    const resync::StepResult& result) override {
        if (result.valueSet) m_program.processPendingEvents();
    }

private:
    Program& m_program;
};

}  // namespace

void FormController::Button1Click() {
    const ScopedCount running(m_runsInProgress);
    PumpingObserver pump(m_program);
    resync::RunEnd end = resync::RunEnd::NotConnected;
    std::exception_ptr failure;
    try {
        end = resync::runResync(m_company, pump);
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever the user did after the run's last pause (the last table, the failing one) is
    // still waiting in the window system's queue. Left there, the box's own event loop would
    // take it, with the window disabled under the box: a click on "Çıkış" or the close
    // button made while the window still worked would be dropped, the request to end lost,
    // and the window would stay after the box. So the run hands control to the event loop
    // once more before its box: a request to end made until then is taken, the completion
    // box then closes at once and a failure box still waits for the user. A click whose
    // press was handled by then and whose release is still on its way completes first. A
    // click on the window while a box is up is no request: the window is disabled then.
    if (end != resync::RunEnd::NotConnected || failure) m_program.processPendingEventsBeforeBox();
    if (failure) std::rethrow_exception(failure);
    if (end == resync::RunEnd::Completed) m_program.showInformation(std::string(completionMessage));
}

void FormController::SpeedButton1Click() {
    if (m_runsInProgress > 0) return;
    SelectDatabase();
}

void FormController::Button2Click() {
    m_frontEnd.closeMainWindow();
}

void FormController::SelectDatabase() {
    const std::optional<std::filesystem::path> chosen = m_frontEnd.chooseDatabaseFile();
    if (!chosen) return;
    // The path as the dialog gave it, shown as is; the retry shows its loopback form.
    m_frontEnd.showInEdit(db::pathToUtf8(*chosen));
    // The earlier connection goes in every case, even when the path cannot reach the client.
    m_company.close();
    m_company.openFile(*chosen,
                       [this](const std::string& shownName) { m_frontEnd.showInEdit(shownName); });
}

}  // namespace ui
