#pragma once

#include <windows.h>

namespace win {

/// The pixels per inch of the monitor the window is on (the system's on a Windows before
/// per-monitor scaling).
[[nodiscard]] int dpiForWindow(HWND window);

/// The outer rectangle of a window whose client area is clientWidth x clientHeight, at dpi,
/// with the frame of style and exStyle, placed at (0, 0) for its client area.
[[nodiscard]] RECT outerRectForClient(int clientWidth, int clientHeight, DWORD style, DWORD exStyle,
                                      int dpi);

}  // namespace win
