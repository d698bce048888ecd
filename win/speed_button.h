#pragma once

#include <windows.h>

namespace win {

/// Creates the flat picture button (SpeedButton1) as a child of parent: drawn without a frame,
/// with a raised frame while the mouse is over it and a sunken one while it is pressed; it
/// fires when the left button, pressed over it, is released over it, and tells parent with
/// WM_COMMAND / BN_CLICKED. It never takes the focus, so only the mouse reaches it.
/// glyph is a bitmap whose bottom-left pixel gives its transparent colour; it stays the
/// caller's.
[[nodiscard]] HWND createSpeedButton(HINSTANCE instance, HWND parent, int id, HBITMAP glyph);

/// The size in pixels at which the button draws its picture.
void setSpeedButtonGlyphSize(HWND button, int size);

}  // namespace win
