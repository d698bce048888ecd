#pragma once

#include "program.h"

#include "resync/company_database.h"

#include <filesystem>
#include <optional>
#include <string>

namespace ui {

/// What only a toolkit can do for the main window's handlers.
class FormFrontEnd {
public:
    virtual ~FormFrontEnd() = default;

    /// Shows the open-file dialog for the company database (GDB_Dialog) modally: the chosen
    /// file's full path, or nothing when the dialog was cancelled, closed or the choice did
    /// not fit its file-name field.
    virtual std::optional<std::filesystem::path> chooseDatabaseFile() = 0;
    /// Replaces the text of the edit box edData (UTF-8).
    virtual void showInEdit(const std::string& text) = 0;
    /// Closes the main window by its ordinary close, as its title-bar close button does.
    virtual void closeMainWindow() = 0;
};

/// The handlers of the main window (Form1) over the company database (PasswordDatabase and
/// PasswordTransaction), whichever toolkit draws it. The front end calls each handler through
/// Program::runHandler().
class FormController {
public:
    FormController(Program& program, FormFrontEnd& frontEnd, resync::CompanyDatabase& company)
        : m_program(program), m_frontEnd(frontEnd), m_company(company) {}
    FormController(const FormController&) = delete;
    FormController& operator=(const FormController&) = delete;

    /// "Düzenle": sets every generator of the list from its table, handling the waiting input
    /// after each table whose generator was set and once more at the end of the run, then
    /// shows the completion box. Nothing while no database is connected. A failure ends the
    /// run at its table and leaves this, after that last handling of the waiting input.
    void Button1Click();
    /// The folder button: SelectDatabase(), refused while a run is in progress, so that one
    /// run never spans two databases.
    void SpeedButton1Click();
    /// "Çıkış": closes the main window the ordinary way, which asks the program to end.
    void Button2Click();
    /// Asks for the database file, shows its path in edData, closes what was open and
    /// connects: directly by the path, and if that fails in any way, once more through the
    /// server on this machine, with "127.0.0.1:" + path shown in edData before that retry.
    /// Only a failure of the retry leaves this.
    void SelectDatabase();

    /// The runs in progress now, a nested one counted.
    [[nodiscard]] int runsInProgress() const noexcept { return m_runsInProgress; }

private:
    Program& m_program;
    FormFrontEnd& m_frontEnd;
    resync::CompanyDatabase& m_company;
    int m_runsInProgress = 0;
};

}  // namespace ui
