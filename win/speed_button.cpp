/*
 * Implements a mouse-only button as a window class of its own, keeping picture handle, picture
 * size and state bits in the window's extra bytes. Mouse messages change the bits through
 * setState, which invalidates the window on a change, and the next WM_PAINT derives frame and
 * picture offset from them. Creation stores the picture but no size, so setSpeedButtonGlyphSize
 * has to follow before the picture can show. A press takes the mouse capture, and a release inside
 * the button sends the click to the parent.
 */
#include "speed_button.h"

#include <windowsx.h>

namespace win {

namespace {

constexpr const wchar_t* speedButtonClass = L"TornavelSpeedButton";

// The button's state lives in its window's extra bytes.
constexpr int glyphSlot = 0;
constexpr int sizeSlot = glyphSlot + static_cast<int>(sizeof(LONG_PTR));
constexpr int stateSlot = sizeSlot + static_cast<int>(sizeof(LONG_PTR));
// Three pointer-sized slots: offsets 0, 8 and 16 and 24 bytes in all in a 64-bit build. Windows
// zeroes them, so a new button starts with no picture, size 0 and no state bits.
constexpr int extraBytes = stateSlot + static_cast<int>(sizeof(LONG_PTR));

// Its state bits.
constexpr LONG_PTR MouseOver = 1;     // the mouse is over the button
constexpr LONG_PTR MouseDown = 2;     // the left button went down over it and is still held
constexpr LONG_PTR LeaveTracked = 4;  // the system reports when the mouse leaves

LONG_PTR state(HWND button) {
    return GetWindowLongPtrW(button, stateSlot);
}

void setState(HWND button, LONG_PTR newState) {
    // Mouse moves arrive constantly; an unchanged state must not cause a repaint.
    if (state(button) == newState) return;
    SetWindowLongPtrW(button, stateSlot, newState);
    InvalidateRect(button, nullptr, FALSE);
}

bool cursorInside(HWND button, LPARAM lParam) {
    RECT client;
    GetClientRect(button, &client);
    // The coordinates are signed: with the capture held, the mouse can be left of or above the
    // button, at negative values.
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    return PtInRect(&client, point) != FALSE;
}

void paint(HWND button) {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(button, &ps);
    RECT client;
    GetClientRect(button, &client);
    // The group box around it shows through: the button has no background of its own.
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));

    const LONG_PTR current = state(button);
    // A held button with the mouse dragged off it has MouseDown alone and is drawn flat.
    const bool pressed = (current & MouseDown) != 0 && (current & MouseOver) != 0;
    if (pressed)
        DrawEdge(dc, &client, BDR_SUNKENOUTER, BF_RECT);
    else if ((current & MouseOver) != 0)
        DrawEdge(dc, &client, BDR_RAISEDINNER, BF_RECT);

    const auto glyph = reinterpret_cast<HBITMAP>(GetWindowLongPtrW(button, glyphSlot));
    const auto size = static_cast<int>(GetWindowLongPtrW(button, sizeSlot));
    BITMAP bitmap{};
    if (glyph != nullptr && GetObjectW(glyph, sizeof bitmap, &bitmap) != 0) {
        const HDC source = CreateCompatibleDC(dc);
        const HGDIOBJ old = SelectObject(source, glyph);
        // The colour of the bottom-left pixel is the picture's transparent colour.
        const COLORREF transparent = GetPixel(source, 0, bitmap.bmHeight - 1);
        const int offset = pressed ? 1 : 0;
        // Centred, then moved one pixel right and down while pressed: a client width of 25 and a
        // size of 16 give 4, or 5 when pressed.
        const int left = (client.right - size) / 2 + offset;
        const int top = (client.bottom - size) / 2 + offset;
        GdiTransparentBlt(dc, left, top, size, size, source, 0, 0, bitmap.bmWidth, bitmap.bmHeight,
                          transparent);
        // The glyph has to leave the DC before the DC is deleted.
        SelectObject(source, old);
        DeleteDC(source);
    }
    EndPaint(button, &ps);
}

LRESULT CALLBACK speedButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    switch (message) {
        case WM_MOUSEMOVE: {
            LONG_PTR current = state(button);
            // A leave request is used up by one WM_MOUSELEAVE, which clears the bit so the next
            // entry asks again.
            if ((current & LeaveTracked) == 0) {
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, button, 0};
                if (TrackMouseEvent(&track)) current |= LeaveTracked;
            }
            // While held, the frame follows whether the mouse is over the button.
            current = cursorInside(button, lParam) ? (current | MouseOver) : (current & ~MouseOver);
            setState(button, current);
            return 0;
        }
        case WM_MOUSELEAVE:
            setState(button, state(button) & ~(MouseOver | LeaveTracked));
            return 0;
        case WM_LBUTTONDOWN:
            // With the capture, the release arrives here even when it happens outside the button.
            SetCapture(button);
            setState(button, state(button) | MouseDown | MouseOver);
            return 0;
        case WM_LBUTTONUP: {
            const bool wasDown = (state(button) & MouseDown) != 0;
            const bool inside = cursorInside(button, lParam);
            // With all three bits set (7), a release inside leaves 5 and one outside leaves 4. The
            // state is settled before the click is sent, because SendMessageW returns only after
            // the parent has handled it.
            setState(button, (state(button) & ~(MouseDown | MouseOver)) | (inside ? MouseOver : 0));
            if (GetCapture() == button) ReleaseCapture();
            if (wasDown && inside)
                SendMessageW(GetParent(button), WM_COMMAND,
                             MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                             reinterpret_cast<LPARAM>(button));
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Losing the capture in mid-press cancels the click, since the later release finds
            // MouseDown clear.
            setState(button, state(button) & ~MouseDown);
            return 0;
        case WM_ERASEBKGND:
            // Reports the background as erased; paint fills the whole client area itself, which
            // avoids flicker.
            return 1;
        case WM_PAINT:
            paint(button);
            return 0;
        default:
            return DefWindowProcW(button, message, wParam, lParam);
    }
}

}  // namespace

HWND createSpeedButton(HINSTANCE instance, HWND parent, int id, HBITMAP glyph) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // The class is registered on the first call only; later buttons of this instance find it.
    if (GetClassInfoExW(instance, speedButtonClass, &windowClass) == FALSE) {
        windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = speedButtonProc;
        windowClass.cbWndExtra = extraBytes;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        windowClass.lpszClassName = speedButtonClass;
        RegisterClassExW(&windowClass);
    }
    const HWND button =
        CreateWindowExW(0, speedButtonClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    // Only the handle is stored, so the bitmap must outlive the button.
    SetWindowLongPtrW(button, glyphSlot, reinterpret_cast<LONG_PTR>(glyph));
    return button;
}

void setSpeedButtonGlyphSize(HWND button, int size) {
    SetWindowLongPtrW(button, sizeSlot, size);
    InvalidateRect(button, nullptr, FALSE);
}

}  // namespace win
