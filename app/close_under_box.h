#pragma once

#include <QAbstractNativeEventFilter>

#include <functional>

class QWidget;

namespace app {

/// While a box is open, Qt drops the mouse input and the close requests that the window system
/// sends to the main window under it, before any event filter of the program sees them. A click
/// on "Çıkış" (its press and its release both on the button) or the window manager's close of
/// the main window made then is still the user's request to end: this watches the window
/// system's own events for them and calls close, which then waits for the box like any other
/// request. Under X11 (Qt's xcb platform); elsewhere it sees nothing.
class CloseUnderBox final : public QAbstractNativeEventFilter {
public:
    /// Watches window, whose exitButton is "Çıkış", while boxOpen() says a box is open.
    CloseUnderBox(QWidget& window, QWidget& exitButton, std::function<bool()> boxOpen,
                  std::function<void()> close);
    ~CloseUnderBox() override;
    CloseUnderBox(const CloseUnderBox&) = delete;
    CloseUnderBox& operator=(const CloseUnderBox&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    /// A press (pressed) or release of the first mouse button at x, y of the main window's
    /// client area, in the window system's pixels.
    void button(bool pressed, int x, int y);

    QWidget& m_window;
    QWidget& m_exitButton;
    std::function<bool()> m_boxOpen;
    std::function<void()> m_close;
    bool m_pressedOnExit = false;
    int m_xinputOpcode = -1;
    unsigned m_protocolsAtom = 0;
    unsigned m_deleteWindowAtom = 0;
};

}  // namespace app
