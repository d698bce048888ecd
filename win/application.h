#pragma once

#include "ui/program.h"

#include <windows.h>

#include <functional>
#include <string>

namespace win {

/// The program as the system sees it: the application window, which carries the application
/// title and icon and holds the taskbar button while owning the main window; and the Win32
/// front end of the program's rules (ui::Program): the message loop, the pump and the two
/// boxes.
class TApplication final : private ui::ProgramFrontEnd {
public:
    /// Derives the title from the executable's name and creates the application window
    /// (shown with the main window).
    explicit TApplication(HINSTANCE instance);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    [[nodiscard]] HINSTANCE instance() const noexcept { return m_instance; }
    /// The application title: the caption of both boxes and of the taskbar button.
    [[nodiscard]] const std::wstring& title() const noexcept { return m_title; }
    /// The application window, the owner of the main window.
    [[nodiscard]] HWND window() const noexcept { return m_window; }
    /// The full path of the running executable.
    [[nodiscard]] static std::wstring executablePath();

    /// Makes mainWindow the program's main window: its keys are handled the way a dialog
    /// handles them, and a close of the taskbar button reaches it. release destroys it with
    /// its components; the end of a session calls it before the process ends.
    void setMainWindow(HWND mainWindow, std::function<void()> release);
    /// Shows the application window's taskbar button, then the main window.
    void showMainWindow();

    /// The program's rules. Every event handler runs through its runHandler(), so no
    /// exception ever crosses the system's code.
    [[nodiscard]] ui::Program& program() noexcept { return m_program; }

    /// The message loop, until the request to end the program is taken; then every window of
    /// the program is hidden.
    void run() { m_program.run(); }

    /// The main window's close: the request to end the program is taken.
    void terminate() { m_program.endRequested(); }

private:
    int runMainLoop() override;
    void endMainLoop() override;
    // Handles the messages that are waiting (the run calls this between two tables) and
    // returns when none is left.
    void processPendingEvents() override;
    [[nodiscard]] bool mouseButtonHeld() const override;
    void waitForInput(std::chrono::milliseconds bound) override;
    // The information box: the text unchanged, no icon, one OK button, captioned with the
    // title. A quit closes it (a box's own message loop ends on one).
    void showInformation(const std::string& text) override;
    void flashInformation(const std::string& text) override;
    void closeInformationBoxes() override;
    // The failure box: the error icon, one OK button, captioned with the title.
    void showFailure(const std::string& text) override;

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam,
                                       LPARAM lParam) noexcept;
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void dispatch(MSG& message);
    void hideWindows();
    [[noreturn]] void endSession();
    // A message box over the program's windows, which are disabled meanwhile.
    void showBox(const std::wstring& text, UINT flags);

    HINSTANCE m_instance;
    std::wstring m_title;
    HWND m_window = nullptr;
    HWND m_mainWindow = nullptr;
    std::function<void()> m_release;
    ui::Program m_program{*this};
};

}  // namespace win
