#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace win {

/// The program as the system sees it: the application window, which carries the application
/// title and icon and holds the taskbar button while owning the main window; the message
/// loop; the one place where a failure that leaves an event handler is caught and shown; the
/// two boxes; and the end of the program.
class Application final {
public:
    /// Derives the title from the executable's name and creates the application window
    /// (shown with the main window).
    explicit Application(HINSTANCE instance);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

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

    /// Runs an event handler of the program. A failure that leaves it is shown in the failure
    /// box and the message loop goes on. Every handler runs through here, so no exception
    /// ever crosses the system's code.
    void runHandler(const std::function<void()>& handler) noexcept;

    /// The message loop, until the request to end the program is taken; then every window of
    /// the program is hidden.
    void run();

    /// Handles the messages that are waiting (the run calls this between two tables) and
    /// returns when none is left.
    void processWaitingMessages();

    /// The main window's close: asks the program to end. The request is taken when no
    /// handler runs any more; an information box then open closes at once, a failure box
    /// waits for the user.
    void terminate();

    /// True once the program has been asked to end.
    [[nodiscard]] bool ending() const noexcept { return m_ending; }

    /// The information box: the text unchanged, no icon, one OK button, captioned with the
    /// title. Returns when the user dismisses it, or at once when the program is ending.
    void showInformation(const std::wstring& text);
    /// The failure box: the message with the full-stop rule applied, the error icon, one OK
    /// button, captioned with the title. Waits for the user even when the program is ending.
    void showFailure(const std::wstring& message);

private:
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
    bool m_mainLoopRunning = false;
    bool m_ending = false;
    int m_handlersRunning = 0;
    int m_informationBoxesOpen = 0;
};

}  // namespace win
