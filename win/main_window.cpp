#include "main_window.h"

#include "application.h"
#include "dpi.h"
#include "speed_button.h"
#include "wide_text.h"

#include "ui/form.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace win {

namespace {

// The window's frame: a fixed dialog frame with a caption and a close button only, and no
// icon.
constexpr DWORD windowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD windowExStyle = WS_EX_DLGMODALFRAME;

// Control identifiers follow the table; none is IDOK or IDCANCEL, so Enter in the edit box
// and Esc press nothing.
constexpr int firstControlId = 100;

// The dialog manager builds the window from an empty template, for its key handling; the
// controls come from the form's table, in pixels.
struct EmptyDialogTemplate {
    DLGTEMPLATE header;
    WORD menu;
    WORD windowClass;
    WORD title;
};

GdiObject<HFONT> createFont(const ui::Font& font, int dpi) {
    return GdiObject<HFONT>(CreateFontW(
        ui::scaled(font.height, dpi), 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
        static_cast<BYTE>(font.charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
        DEFAULT_PITCH | FF_DONTCARE, fromUtf8(font.face).c_str()));
}

}  // namespace

TForm1::TForm1(TApplication& application, const std::filesystem::path& settingsFile)
    : m_application(application),
      Company(settingsFile),
      Handlers(application.program(), *this, Company) {
    EmptyDialogTemplate dialogTemplate{};
    dialogTemplate.header.style = windowStyle;
    dialogTemplate.header.dwExtendedStyle = windowExStyle;
    m_window = CreateDialogIndirectParamW(application.instance(), &dialogTemplate.header,
                                          application.window(), &TForm1::dialogProc,
                                          reinterpret_cast<LPARAM>(this));
    if (m_window == nullptr) throw std::runtime_error("The main window cannot be created");
    SetWindowTextW(m_window, fromUtf8(ui::form.caption).c_str());
    // Built on the primary screen, at its pixels per inch.
    layOut(dpiForWindow(m_window));
    centreOnScreen();
}

TForm1::~TForm1() {
    if (m_window != nullptr) DestroyWindow(m_window);
}

void TForm1::createControls() {
    m_folderGlyph.reset(static_cast<HBITMAP>(LoadImageW(
        m_application.instance(), L"GLYPH_SPEEDBUTTON1", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    const HINSTANCE instance = m_application.instance();
    int id = firstControlId;
    for (const ui::Control& c : ui::controls) {
        const std::wstring caption = fromUtf8(c.caption);
        const int controlId = id++;
        const auto menu = reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId));
        const DWORD tabStop = c.tabStop ? WS_TABSTOP : 0;
        HWND created = nullptr;
        switch (c.kind) {
            case ui::ControlKind::PushButton:
                // BS_NOTIFY: the window hears when a button gets the focus, and makes it the
                // default button.
                created =
                    CreateWindowExW(0, L"BUTTON", caption.c_str(),
                                    WS_CHILD | WS_VISIBLE | tabStop | BS_PUSHBUTTON | BS_NOTIFY, 0,
                                    0, 0, 0, m_window, menu, instance, nullptr);
                break;
            case ui::ControlKind::GroupBox:
                created = CreateWindowExW(0, L"BUTTON", caption.c_str(),
                                          WS_CHILD | WS_VISIBLE | tabStop | BS_GROUPBOX, 0, 0, 0, 0,
                                          m_window, menu, instance, nullptr);
                break;
            case ui::ControlKind::Edit:
                created = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", caption.c_str(),
                                          WS_CHILD | WS_VISIBLE | tabStop | ES_AUTOHSCROLL, 0, 0, 0,
                                          0, m_window, menu, instance, nullptr);
                // No length limit of its own (the system's default would be one).
                SendMessageW(created, EM_SETLIMITTEXT, 0, 0);
                break;
            case ui::ControlKind::SpeedButton:
                created = createSpeedButton(instance, m_window, controlId, m_folderGlyph.get());
                break;
        }
        if (created == nullptr)
            throw std::runtime_error("The control " + std::string(c.name) + " cannot be created");
        slot(c.name) = created;
    }
    // The controls sit on the window itself, so the dialog manager's Tab follows their order:
    // the tab sequence goes to the end, in its order.
    for (const std::string_view name : ui::tabSequence())
        SetWindowPos(control(name), HWND_BOTTOM, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

HWND& TForm1::slot(std::string_view name) {
    return ui::controlMember<HWND&>(*this, name);
}

HWND TForm1::control(std::string_view name) {
    return slot(name);
}

void TForm1::layOut(int dpi) {
    // The old fonts stay until every control has the new ones.
    GdiObject<HFONT> oldFormFont = std::move(m_formFont);
    GdiObject<HFONT> oldButtonFont = std::move(m_buttonFont);
    m_formFont = createFont(ui::form.font, dpi);
    m_buttonFont = createFont(ui::buttonFont, dpi);
    SendMessageW(m_window, WM_SETFONT, reinterpret_cast<WPARAM>(m_formFont.get()), FALSE);
    for (const ui::Control& c : ui::controls) {
        const HWND window = control(c.name);
        const ui::Rect place = ui::onFormScaled(c, dpi);
        MoveWindow(window, place.left, place.top, place.width, place.height, TRUE);
        const HFONT font = c.font == ui::buttonFont ? m_buttonFont.get() : m_formFont.get();
        SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    setSpeedButtonGlyphSize(SpeedButton1, ui::scaled(ui::glyphSize, dpi));

    const RECT outer =
        outerRectForClient(ui::scaled(ui::form.clientWidth, dpi),
                           ui::scaled(ui::form.clientHeight, dpi), windowStyle, windowExStyle, dpi);
    SetWindowPos(m_window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::centreOnScreen() {
    // By the window's outer size, on the primary screen.
    RECT outer;
    GetWindowRect(m_window, &outer);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    SetWindowPos(m_window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::show() {
    m_application.showMainWindow();
    // The focus starts on the first control of the tab sequence, "Çıkış".
    SendMessageW(m_window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control(ui::startFocus())),
                 TRUE);
}

void TForm1::defaultButtonFollowsFocus(HWND focus) {
    for (const ui::Control& c : ui::controls) {
        if (c.kind != ui::ControlKind::PushButton) continue;
        const HWND button = control(c.name);
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(button, GWL_STYLE));
        const bool isDefault = ui::form.focusedButtonIsDefault && button == focus;
        const DWORD type = isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        if ((style & BS_TYPEMASK) != type)
            SendMessageW(button, BM_SETSTYLE, (style & 0xFFFF & ~BS_TYPEMASK) | type, TRUE);
    }
}

void TForm1::onCommand(int id, int notification) {
    const HWND sender = GetDlgItem(m_window, id);
    if (sender == nullptr) return;  // IDOK from Enter in the edit box, IDCANCEL from Esc
    switch (notification) {
        case BN_CLICKED:
            if (sender == Button1)
                m_application.program().runHandler([this] { Handlers.Button1Click(); });
            else if (sender == SpeedButton1)
                m_application.program().runHandler([this] { Handlers.SpeedButton1Click(); });
            else if (sender == Button2)
                m_application.program().runHandler([this] { Handlers.Button2Click(); });
            break;
        case BN_SETFOCUS:
            defaultButtonFollowsFocus(sender);
            break;
        case EN_SETFOCUS:
            if (sender == edData) defaultButtonFollowsFocus(sender);
            break;
        default:
            break;
    }
}

void TForm1::mouseButton(HWND window, int hitTest, UINT mouseMessage) {
    if (mouseMessage != WM_LBUTTONDOWN && mouseMessage != WM_LBUTTONUP) return;
    // The system tells the window of each press and release over it, or over a control of
    // it, before it takes them. While a box has disabled the window it tells only that (the
    // hit-test code HTERROR, the window itself), and the box drops the click; but a click on
    // "Çıkış" made then, or pressed before the box came and released under it, is still the
    // request to end, which then waits for the box like any other.
    bool onExit = window == Button2;
    if (hitTest == HTERROR && window == m_window) {
        POINT point{};
        GetCursorPos(&point);
        ScreenToClient(m_window, &point);
        onExit = ChildWindowFromPointEx(m_window, point, CWP_SKIPINVISIBLE) == Button2;
    }
    if (mouseMessage == WM_LBUTTONDOWN) {
        m_pressedOnExit = onExit;
        return;
    }
    if (std::exchange(m_pressedOnExit, false) && onExit && hitTest == HTERROR &&
        m_application.program().boxOpen())
        m_application.program().runHandler([this] { Handlers.Button2Click(); });
}

std::optional<std::filesystem::path> TForm1::chooseDatabaseFile() {
    if (!GDB_Dialog.execute(m_window)) return std::nullopt;
    return std::filesystem::path(GDB_Dialog.fileName());
}

void TForm1::showInEdit(const std::string& text) {
    SetWindowTextW(edData, fromUtf8(text).c_str());
}

void TForm1::closeMainWindow() {
    SendMessageW(m_window, WM_CLOSE, 0, 0);
}

INT_PTR CALLBACK TForm1::dialogProc(HWND window, UINT message, WPARAM wParam,
                                    LPARAM lParam) noexcept {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        auto* form = reinterpret_cast<TForm1*>(lParam);
        form->m_window = window;
        form->createControls();
        // The focus is set when the window is shown.
        return FALSE;
    }
    auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, DWLP_USER));
    if (form == nullptr || form->m_window != window) return FALSE;
    return form->handleMessage(message, wParam, lParam);
}

INT_PTR TForm1::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            onCommand(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_CLOSE:
            // The close button, Alt+F4, the system menu, "Çıkış" and the taskbar button's
            // Close: the window stays and the program is asked to end.
            m_application.terminate();
            return TRUE;
        case WM_SETCURSOR:
            mouseButton(reinterpret_cast<HWND>(wParam), static_cast<short>(LOWORD(lParam)),
                        HIWORD(lParam));
            // The system's own handling goes on: the cursor, and under a box its beep.
            return FALSE;
        case WM_QUERYENDSESSION:
            SetWindowLongPtrW(m_window, DWLP_MSGRESULT, TRUE);
            return TRUE;
        case WM_DPICHANGED: {
            // Moved to a screen of another density: everything scaled anew, at the place the
            // system proposes.
            layOut(LOWORD(wParam));
            const auto* proposed = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(m_window, nullptr, proposed->left, proposed->top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

}  // namespace win
