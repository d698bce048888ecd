// Reads the state of a running Tornavel.exe from outside, as another Windows program in the
// same session sees it, and prints it as one JSON object: the window test drives the real
// window with X input and asks this probe what the system shows.
//
//   window_inspector form          the application window, the main window, its controls,
//                                  the focus and the tab sequence
//   window_inspector boxes         the message boxes that are open: handle, caption, text, icon,
//                                  buttons
//   window_inspector dialog        the open-file dialog: caption, filter, file name, folder,
//                                  frame
//   window_inspector endsession    asks the program whether the session may end, then ends it
//   window_inspector taskbarclose  Close on the taskbar button's menu
//   window_inspector serve         reads these commands from standard input, one a line, and
//                                  answers each with one line
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- JSON --------------------------------------------------------------------------------

std::string quoted(const std::wstring& text) {
    std::string out = "\"";
    for (const wchar_t c : text) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        }
    }
    return out + "\"";
}

std::string number(long long value) {
    return std::to_string(value);
}

std::string boolean(bool value) {
    return value ? "true" : "false";
}

std::string list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out + "]";
}

class Object {
public:
    Object& add(const char* key, const std::string& json) {
        m_text +=
            (m_text.empty() ? "" : ",") + quoted(std::wstring(key, key + strlen(key))) + ":" + json;
        return *this;
    }
    [[nodiscard]] std::string json() const { return "{" + m_text + "}"; }

private:
    std::string m_text;
};

// ---- Windows of the program --------------------------------------------------------------

std::wstring className(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

// The text as the window itself gives it (WM_GETTEXT, marshalled across processes).
std::wstring textOf(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    text.resize(copied);
    return text;
}

BOOL CALLBACK collect(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

std::vector<HWND> topLevelWindows() {
    std::vector<HWND> windows;
    EnumWindows(collect, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::vector<HWND> children(HWND parent) {
    std::vector<HWND> windows;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT))
        windows.push_back(child);
    return windows;
}

HWND applicationWindow() {
    for (HWND window : topLevelWindows())
        if (className(window) == L"TornavelApplication") return window;
    return nullptr;
}

// The dialog-class windows owned by owner.
std::vector<HWND> ownedDialogs(HWND owner) {
    std::vector<HWND> dialogs;
    for (HWND window : topLevelWindows())
        if (owner != nullptr && GetWindow(window, GW_OWNER) == owner &&
            className(window) == L"#32770")
            dialogs.push_back(window);
    return dialogs;
}

HWND mainWindow() {
    const std::vector<HWND> dialogs = ownedDialogs(applicationWindow());
    return dialogs.empty() ? nullptr : dialogs.front();
}

// Message boxes and the file dialog hang below the main window, or the application window.
std::vector<HWND> programDialogs() {
    std::vector<HWND> dialogs = ownedDialogs(mainWindow());
    for (HWND window : ownedDialogs(applicationWindow()))
        if (window != mainWindow()) dialogs.push_back(window);
    return dialogs;
}

std::string rect(const RECT& r) {
    return list(
        {number(r.left), number(r.top), number(r.right - r.left), number(r.bottom - r.top)});
}

LONG_PTR style(HWND window) {
    return GetWindowLongPtrW(window, GWL_STYLE);
}

bool visible(HWND window) {
    return IsWindowVisible(window) != FALSE;
}

int dpiOf(HWND window) {
    using Function = UINT(WINAPI*)(HWND);
    const auto getDpiForWindow = reinterpret_cast<Function>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr) return static_cast<int>(getDpiForWindow(window));
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// ---- Commands ----------------------------------------------------------------------------

// True while a push button is drawn pressed: it took a press whose release it has not had.
// False as well when the program does not answer within a second.
bool pushed(HWND child) {
    if (className(child) != L"Button") return false;
    DWORD_PTR state = 0;
    if (SendMessageTimeoutW(child, BM_GETSTATE, 0, 0, SMTO_ABORTIFHUNG, 1000, &state) == 0)
        return false;
    return (state & BST_PUSHED) != 0;
}

std::string control(HWND child, HWND parent) {
    RECT screen;
    GetWindowRect(child, &screen);
    RECT onParent = screen;
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&onParent), 2);
    return Object()
        .add("id", number(GetDlgCtrlID(child)))
        .add("class", quoted(className(child)))
        .add("text", quoted(textOf(child)))
        .add("rect", rect(onParent))
        .add("screen", rect(screen))
        .add("style", number(style(child)))
        .add("exStyle", number(GetWindowLongPtrW(child, GWL_EXSTYLE)))
        .add("visible", boolean(visible(child)))
        .add("enabled", boolean(IsWindowEnabled(child) != FALSE))
        .add("pushed", boolean(pushed(child)))
        .json();
}

std::string form() {
    const HWND application = applicationWindow();
    const HWND main = mainWindow();
    Object out;
    if (application != nullptr) {
        RECT r;
        GetWindowRect(application, &r);
        out.add("app", Object()
                           .add("title", quoted(textOf(application)))
                           .add("rect", rect(r))
                           .add("visible", boolean(visible(application)))
                           .add("style", number(style(application)))
                           .add("exStyle", number(GetWindowLongPtrW(application, GWL_EXSTYLE)))
                           .json());
    }
    if (main == nullptr) return out.json();

    RECT outer, client;
    GetWindowRect(main, &outer);
    GetClientRect(main, &client);
    POINT origin{0, 0};
    ClientToScreen(main, &origin);
    out.add("main", Object()
                        .add("title", quoted(textOf(main)))
                        .add("rect", rect(outer))
                        .add("client", list({number(client.right), number(client.bottom)}))
                        .add("clientOrigin", list({number(origin.x), number(origin.y)}))
                        .add("style", number(style(main)))
                        .add("exStyle", number(GetWindowLongPtrW(main, GWL_EXSTYLE)))
                        .add("visible", boolean(visible(main)))
                        .add("enabled", boolean(IsWindowEnabled(main) != FALSE))
                        .add("dpi", number(dpiOf(main)))
                        .json());
    out.add("screen",
            list({number(GetSystemMetrics(SM_CXSCREEN)), number(GetSystemMetrics(SM_CYSCREEN))}));

    std::vector<std::string> controls;
    for (HWND child : children(main)) controls.push_back(control(child, main));
    out.add("controls", list(controls));

    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    const bool known = GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &thread) != FALSE;
    out.add("focus", known && thread.hwndFocus != nullptr && IsChild(main, thread.hwndFocus)
                         ? number(GetDlgCtrlID(thread.hwndFocus))
                         : "null");
    out.add("active", boolean(known && thread.hwndActive == main));

    // The tab sequence, from the first tab stop round to where it starts again.
    std::vector<std::string> tab;
    const HWND first = GetNextDlgTabItem(main, nullptr, FALSE);
    for (HWND item = first; item != nullptr && tab.size() < 16;) {
        tab.push_back(number(GetDlgCtrlID(item)));
        item = GetNextDlgTabItem(main, item, FALSE);
        if (item == first) break;
    }
    out.add("tab", list(tab));
    return out.json();
}

std::string boxes() {
    std::vector<std::string> found;
    for (HWND box : programDialogs()) {
        const HWND message = GetDlgItem(box, 0xFFFF);
        if (message == nullptr) continue;
        bool icon = false;
        std::vector<std::string> buttons;
        for (HWND child : children(box)) {
            if (!visible(child)) continue;
            const std::wstring kind = className(child);
            if (_wcsicmp(kind.c_str(), L"Static") == 0 && (style(child) & SS_TYPEMASK) == SS_ICON) {
                // The system keeps the icon's place in every box; only a box with an icon
                // has one in it.
                DWORD_PTR shown = 0;
                SendMessageTimeoutW(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000, &shown);
                icon = icon || shown != 0;
            }
            if (_wcsicmp(kind.c_str(), L"Button") == 0) buttons.push_back(quoted(textOf(child)));
        }
        RECT r;
        GetWindowRect(box, &r);
        found.push_back(Object()
                            .add("handle", number(static_cast<long long>(
                                               reinterpret_cast<std::uintptr_t>(box))))
                            .add("title", quoted(textOf(box)))
                            .add("text", quoted(textOf(message)))
                            .add("icon", boolean(icon))
                            .add("buttons", list(buttons))
                            .add("rect", rect(r))
                            .add("visible", boolean(visible(box)))
                            .add("ownerIsMain", boolean(GetWindow(box, GW_OWNER) == mainWindow()))
                            .json());
    }
    return Object().add("boxes", list(found)).json();
}

std::string dialog() {
    for (HWND window : programDialogs()) {
        const HWND filter = GetDlgItem(window, 0x470);  // cmb1: the file types
        if (filter == nullptr) continue;
        std::vector<std::string> filters;
        DWORD_PTR count = 0;
        SendMessageTimeoutW(filter, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count);
        for (DWORD_PTR i = 0; i < count && i < 16; ++i) {
            DWORD_PTR length = 0;
            SendMessageTimeoutW(filter, CB_GETLBTEXTLEN, i, 0, SMTO_ABORTIFHUNG, 5000, &length);
            std::wstring item(length + 1, L'\0');
            SendMessageTimeoutW(filter, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()),
                                SMTO_ABORTIFHUNG, 5000, &length);
            item.resize(length);
            filters.push_back(quoted(item));
        }
        HWND fileName = GetDlgItem(window, 0x47C);  // cmb13, or edt1 in older layouts
        if (fileName == nullptr) fileName = GetDlgItem(window, 0x480);
        const HWND folder = GetDlgItem(window, 0x471);    // cmb2: where it looks
        const HWND readOnly = GetDlgItem(window, 0x410);  // chx1
        return Object()
            .add("title", quoted(textOf(window)))
            .add("visible", boolean(visible(window)))
            .add("filters", list(filters))
            .add("fileName", fileName != nullptr ? quoted(textOf(fileName)) : "null")
            .add("folder", folder != nullptr ? quoted(textOf(folder)) : "null")
            .add("readOnlyBox", boolean(readOnly != nullptr && visible(readOnly)))
            .add("sizable", boolean((style(window) & WS_THICKFRAME) != 0))
            .add("ownerIsMain", boolean(GetWindow(window, GW_OWNER) == mainWindow()))
            .json();
    }
    return "{}";
}

std::string endSession() {
    const HWND application = applicationWindow();
    if (application == nullptr) return "{}";
    DWORD_PTR mayEnd = 0;
    const bool asked = SendMessageTimeoutW(application, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                           SMTO_ABORTIFHUNG, 5000, &mayEnd) != 0;
    // The program ends inside this message, so no answer is expected.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(application, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                        &ignored);
    return Object()
        .add("asked", boolean(asked))
        .add("mayEnd", number(static_cast<long long>(mayEnd)))
        .json();
}

// Close on the taskbar button's menu reaches the application window.
std::string closeFromTaskbar() {
    const HWND application = applicationWindow();
    const bool posted =
        application != nullptr && PostMessageW(application, WM_CLOSE, 0, 0) != FALSE;
    return Object().add("posted", boolean(posted)).json();
}

void becomeDpiAware() {
    // Coordinates as the screen has them, whatever the density.
    using Function = BOOL(WINAPI*)(HANDLE);
    const auto setContext = reinterpret_cast<Function>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    if (setContext == nullptr || !setContext(reinterpret_cast<HANDLE>(-4))) SetProcessDPIAware();
}

}  // namespace

namespace {

// The answer to one command; empty for a command the probe does not know.
std::string answer(const std::wstring& command) {
    if (command == L"form") return form();
    if (command == L"boxes") return boxes();
    if (command == L"dialog") return dialog();
    if (command == L"endsession") return endSession();
    if (command == L"taskbarclose") return closeFromTaskbar();
    return {};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    becomeDpiAware();
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command != L"serve") {
        const std::string out = answer(command);
        if (out.empty()) {
            std::fputs("usage: window_inspector form|boxes|dialog|endsession|taskbarclose|serve\n",
                       stderr);
            return 64;
        }
        std::puts(out.c_str());
        return 0;
    }
    // One command a line on standard input, one JSON line back for each, until the input ends:
    // the test asks many questions and a program start under Wine takes a while.
    char line[256];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const std::string out = answer(std::wstring(text.begin(), text.end()));
        std::printf("%s\n", out.empty() ? "{\"error\":\"unknown command\"}" : out.c_str());
        std::fflush(stdout);
    }
    return 0;
}
