#include "application.h"

#include "wide_text.h"

#include "db/module_file.h"
#include "ui/texts.h"

#include <utility>
#include <vector>

namespace win {

namespace {

constexpr const wchar_t* applicationClass = L"TornavelApplication";
// Posted to the application window when it is activated: the activation passes on to the
// window the user last worked in.
constexpr UINT activateLastPopup = WM_APP + 1;

std::u16string systemLowerCase(std::u16string_view text) {
    std::wstring lower = fromU16(text);
    if (!lower.empty()) CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
    return toU16(lower);
}

BOOL CALLBACK collectVisible(HWND window, LPARAM list) {
    if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

// The visible top-level windows of this thread.
std::vector<HWND> threadWindows() {
    std::vector<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), collectVisible, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// While a box is open, the program's windows other than its owner (which the box disables
// itself, and enables again before it goes, so that the owner gets the activation back) are
// disabled too.
class OtherWindowsDisabled {
public:
    explicit OtherWindowsDisabled(HWND owner) {
        for (HWND window : threadWindows()) {
            if (window != owner && IsWindowEnabled(window)) {
                EnableWindow(window, FALSE);
                m_disabled.push_back(window);
            }
        }
    }
    ~OtherWindowsDisabled() {
        for (HWND window : m_disabled)
            if (IsWindow(window)) EnableWindow(window, TRUE);
    }
    OtherWindowsDisabled(const OtherWindowsDisabled&) = delete;
    OtherWindowsDisabled& operator=(const OtherWindowsDisabled&) = delete;

private:
    std::vector<HWND> m_disabled;
};

// While it exists, the next message box that opens captions its button "OK", the program's
// own English caption for the information box, whatever the system's language.
class EnglishOkButton {
public:
    EnglishOkButton() {
        s_hook = SetWindowsHookExW(WH_CBT, onEvent, nullptr, GetCurrentThreadId());
    }
    ~EnglishOkButton() {
        if (s_hook != nullptr) UnhookWindowsHookEx(s_hook);
        s_hook = nullptr;
    }
    EnglishOkButton(const EnglishOkButton&) = delete;
    EnglishOkButton& operator=(const EnglishOkButton&) = delete;

private:
    static LRESULT CALLBACK onEvent(int code, WPARAM wParam, LPARAM lParam) {
        const LRESULT next = CallNextHookEx(nullptr, code, wParam, lParam);
        if (code == HCBT_ACTIVATE && s_hook != nullptr) {
            // The box's one push button, whatever its control number.
            EnumChildWindows(reinterpret_cast<HWND>(wParam), captionButton, 0);
            UnhookWindowsHookEx(s_hook);
            s_hook = nullptr;
        }
        return next;
    }
    static BOOL CALLBACK captionButton(HWND child, LPARAM) {
        wchar_t className[16] = {};
        GetClassNameW(child, className, 16);
        if (lstrcmpiW(className, L"Button") != 0) return TRUE;
        SetWindowTextW(child, L"OK");
        return FALSE;
    }

    static inline HHOOK s_hook = nullptr;
};

}  // namespace

TApplication::TApplication(HINSTANCE instance)
    : m_instance(instance),
      m_title(fromU16(ui::applicationTitleFor(toU16(executablePath()), systemLowerCase))) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TApplication::windowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                                      GetSystemMetrics(SM_CXICON),
                                                      GetSystemMetrics(SM_CYICON), LR_SHARED));
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                                        GetSystemMetrics(SM_CXSMICON),
                                                        GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.lpszClassName = applicationClass;
    RegisterClassExW(&windowClass);
    // No size: only its taskbar button shows, with the title, the icon and a menu that
    // minimises, restores and closes the program.
    m_window =
        CreateWindowExW(0, applicationClass, m_title.c_str(),
                        WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                        GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                        nullptr, nullptr, instance, this);
}

TApplication::~TApplication() {
    if (m_window != nullptr) DestroyWindow(m_window);
    UnregisterClassW(applicationClass, m_instance);
}

std::wstring TApplication::executablePath() {
    return db::moduleFile().wstring();
}

void TApplication::setMainWindow(HWND mainWindow, std::function<void()> release) {
    m_mainWindow = mainWindow;
    m_release = std::move(release);
}

void TApplication::showMainWindow() {
    SetWindowPos(m_window, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ShowWindow(m_mainWindow, SW_SHOWNORMAL);
    SetForegroundWindow(m_mainWindow);
}

void TApplication::dispatch(MSG& message) {
    // Tab, Shift+Tab, Enter and Esc as in a dialog: the focused push button is the default.
    if (m_mainWindow != nullptr && IsDialogMessageW(m_mainWindow, &message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

int TApplication::runMainLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) dispatch(message);
    // On the way out every window is hidden before any is destroyed.
    hideWindows();
    return 0;
}

void TApplication::endMainLoop() {
    PostQuitMessage(0);
}

void TApplication::processPendingEvents() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // The program posts its quit only when no handler runs, so one taken here came from
        // elsewhere: it is a request to end like any other.
        if (message.message == WM_QUIT) {
            m_program.endRequested();
            continue;
        }
        dispatch(message);
    }
}

bool TApplication::mouseButtonHeld() const {
    // The thread's own record of the buttons, kept as it takes each press and release from
    // its queue.
    for (const int button : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON})
        if (GetKeyState(button) < 0) return true;
    return false;
}

void TApplication::waitForInput(std::chrono::milliseconds bound) {
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(bound.count()), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    processPendingEvents();
}

void TApplication::showInformation(const std::string& text) {
    const EnglishOkButton okButton;
    showBox(fromUtf8(text), MB_OK);
    // The box passes on the quit that closed it; the program's own comes when the outermost
    // handler is done, so that a failure box after this one still waits for the user.
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

void TApplication::flashInformation(const std::string& text) {
    // The box's own message loop takes the quit at once.
    PostQuitMessage(0);
    showInformation(text);
}

void TApplication::closeInformationBoxes() {
    PostQuitMessage(0);
}

void TApplication::showFailure(const std::string& text) {
    showBox(messageText(text), MB_OK | MB_ICONERROR);
}

void TApplication::showBox(const std::wstring& text, UINT flags) {
    const HWND owner =
        m_mainWindow != nullptr && IsWindowVisible(m_mainWindow) ? m_mainWindow : m_window;
    const OtherWindowsDisabled othersDisabled(owner);
    MessageBoxW(owner, text.c_str(), m_title.c_str(), flags);
}

void TApplication::hideWindows() {
    for (HWND window : threadWindows()) ShowWindow(window, SW_HIDE);
}

void TApplication::endSession() {
    // The session ends when this message returns: the program goes now, the same way as at
    // the end of its message loop: windows hidden, the main window destroyed, then its
    // transaction rolled back and its database detached.
    hideWindows();
    if (m_release) m_release();
    ExitProcess(0);
}

LRESULT CALLBACK TApplication::windowProc(HWND window, UINT message, WPARAM wParam,
                                          LPARAM lParam) noexcept {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* application = reinterpret_cast<TApplication*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (application == nullptr || application->m_window != window)
        return DefWindowProcW(window, message, wParam, lParam);
    return application->handleMessage(message, wParam, lParam);
}

LRESULT TApplication::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            // Close on the taskbar button's menu: the main window's own close.
            if (m_mainWindow != nullptr)
                SendMessageW(m_mainWindow, WM_CLOSE, 0, 0);
            else
                terminate();
            return 0;
        case WM_QUERYENDSESSION:
            // The program never objects to a shutdown or log-off.
            return TRUE;
        case WM_ENDSESSION:
            if (wParam != FALSE) endSession();
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) PostMessageW(m_window, activateLastPopup, 0, 0);
            return 0;
        case activateLastPopup: {
            if (GetActiveWindow() != m_window || m_mainWindow == nullptr) return 0;
            const HWND popup = GetLastActivePopup(m_mainWindow);
            if (IsWindowVisible(popup) && IsWindowEnabled(popup)) SetActiveWindow(popup);
            return 0;
        }
        default:
            return DefWindowProcW(m_window, message, wParam, lParam);
    }
}

}  // namespace win
