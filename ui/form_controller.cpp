#include "form_controller.h"

#include "texts.h"

#include "db/text.h"
#include "resync/resync_run.h"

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

// Counts a run for as long as it goes, however it ends.
class RunCount {
public:
    explicit RunCount(int& count) : m_count(count) { ++m_count; }
    ~RunCount() { --m_count; }
    RunCount(const RunCount&) = delete;
    RunCount& operator=(const RunCount&) = delete;

private:
    int& m_count;
};

// Tells the front end, however the attempt ended.
class ConnectAttempt {
public:
    explicit ConnectAttempt(FormFrontEnd& frontEnd) : m_frontEnd(frontEnd) {}
    ~ConnectAttempt() { m_frontEnd.afterConnectAttempt(); }
    ConnectAttempt(const ConnectAttempt&) = delete;
    ConnectAttempt& operator=(const ConnectAttempt&) = delete;

private:
    FormFrontEnd& m_frontEnd;
};

}  // namespace

void FormController::Button1Click() {
    const RunCount running(m_runsInProgress);
    PumpingObserver pump(m_program);
    if (resync::runResync(m_company, pump) == resync::RunEnd::Completed)
        m_program.showInformation(std::string(completionMessage));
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
    const ConnectAttempt attempt(m_frontEnd);
    // The earlier connection goes in every case, even when the path cannot reach the client.
    m_company.close();
    m_company.openFile(*chosen,
                       [this](const std::string& shownName) { m_frontEnd.showInEdit(shownName); });
}

}  // namespace ui
