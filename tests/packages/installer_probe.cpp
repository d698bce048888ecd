// Reads and answers the pages of the running installer from outside, as another Windows program
// in the same session sees them. tests/packages/windows_test.sh builds it with MinGW-w64 and
// runs it under Wine beside the installer:
//
//   installer_probe texts TITLE [TEXT]    waits (up to 60 s) for a window whose title starts
//                                         with TITLE and, when TEXT is given, that shows a
//                                         control whose text holds TEXT; prints its title, then
//                                         each visible control's text, one a line (UTF-8)
//   installer_probe press TITLE ID        presses the button of that id (1 next, 2 cancel)
//   installer_probe uncheck TITLE TEXT    clears the check box whose text holds TEXT
//   installer_probe check TITLE TEXT      ticks that check box as a click does (its page hears it)
//   installer_probe state TITLE TEXT      prints "checked" or "unchecked" for that check box
//   installer_probe settext TITLE TEXT NEW  replaces the text of the field that holds TEXT by NEW
//
// TITLE, TEXT and NEW are given as the hexadecimal digits of their UTF-8 bytes, so that they reach
// the probe whatever character set Wine assumes for the command line. Exit code 0 when done,
// 1 when no such window or control came.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::wstring textOf(HWND window) {
    // A drop-down list: the item chosen.
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    if (std::wcscmp(className, L"ComboBox") == 0) {
        const LRESULT chosen = SendMessageW(window, CB_GETCURSEL, 0, 0);
        if (chosen == CB_ERR) return {};
        std::wstring item(
            static_cast<std::size_t>(SendMessageW(window, CB_GETLBTEXTLEN, chosen, 0)) + 1, L'\0');
        item.resize(static_cast<std::size_t>(
            SendMessageW(window, CB_GETLBTEXT, chosen, reinterpret_cast<LPARAM>(item.data()))));
        return item;
    }
    // Asked of the control itself: GetWindowText gives another program's edit fields and rich
    // texts only their first text.
    DWORD_PTR length = 0;
    if (SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length) == 0)
        return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    text.resize(static_cast<std::size_t>(copied));
    // Window titles end in a blank.
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
}

// The text as the tests compare it: UTF-8, one line, without the accelerators' '&'.
std::string shown(const std::wstring& text) {
    std::wstring line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size() && text[i + 1] != L'&') continue;
        line += text[i] == L'\r' ? L' ' : text[i] == L'\n' ? L' ' : text[i];
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::vector<HWND> visibleControls(HWND window) {
    std::vector<HWND> controls;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM found) -> BOOL {
            if (IsWindowVisible(child))
                reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&controls));
    return controls;
}

// The first visible control whose text holds the part; of that class only, when one is given.
HWND controlHolding(HWND window, const std::wstring& part, const wchar_t* onlyClass = nullptr) {
    for (HWND control : visibleControls(window)) {
        wchar_t className[32] = {};
        GetClassNameW(control, className, 32);
        if (onlyClass != nullptr && lstrcmpiW(className, onlyClass) != 0) continue;
        if (shown(textOf(control)).find(shown(part)) != std::string::npos) return control;
    }
    return nullptr;
}

struct Search {
    std::wstring title;
    std::wstring text;
    HWND found = nullptr;
};

HWND findWindow(const std::wstring& title, const std::wstring& text) {
    for (int tries = 0; tries < 600; ++tries) {
        Search search{title, text};
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto& s = *reinterpret_cast<Search*>(data);
                if (!IsWindowVisible(window) || textOf(window).rfind(s.title, 0) != 0) return TRUE;
                if (!s.text.empty() && controlHolding(window, s.text) == nullptr) return TRUE;
                s.found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        Sleep(100);
    }
    return nullptr;
}

// The text whose UTF-8 bytes the hexadecimal digits give.
std::wstring fromHex(const std::wstring& digits) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::wstring(digits, i, 2), nullptr, 16));
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                        size);
    return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const std::wstring command = argv[1];
    const std::wstring title = fromHex(argv[2]);
    const std::wstring wanted = argc > 3 ? fromHex(argv[3]) : L"";
    HWND window = findWindow(title, command == L"texts" ? wanted : L"");
    if (window == nullptr) {
        std::fprintf(stderr, "no window \"%s\"\n", shown(title).c_str());
        return 1;
    }
    if (command == L"texts") {
        std::printf("%s\n", shown(textOf(window)).c_str());
        for (HWND control : visibleControls(window)) {
            const std::string text = shown(textOf(control));
            if (!text.empty()) std::printf("%s\n", text.c_str());
        }
        return 0;
    }
    if (command == L"press") {
        const int id = _wtoi(wanted.c_str());
        HWND button = GetDlgItem(window, id);
        if (button == nullptr) return 1;
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
        return 0;
    }
    if (command == L"uncheck") {
        HWND box = controlHolding(window, wanted);
        if (box == nullptr) return 1;
        SendMessageW(box, BM_SETCHECK, BST_UNCHECKED, 0);
        return 0;
    }
    if (command == L"check" || command == L"state") {
        HWND box = controlHolding(window, wanted, L"Button");
        if (box == nullptr) return 1;
        const bool checked = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
        if (command == L"state") {
            std::printf("%s\n", checked ? "checked" : "unchecked");
        } else if (!checked) {
            SendMessageW(box, BM_CLICK, 0, 0);
        }
        return 0;
    }
    if (command == L"settext" && argc > 4) {
        HWND field = controlHolding(window, wanted, L"Edit");
        if (field == nullptr) return 1;
        const std::wstring text = fromHex(argv[4]);
        SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        return 0;
    }
    return 2;
}
