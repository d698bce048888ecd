#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace app {

/// Gives the activation and the focus back, when a modal box or dialog goes, to the window
/// and the control that had them when it opened, whether or not a window manager would.
class FocusReturn {
public:
    FocusReturn()
        : m_window(QApplication::activeWindow()),
          m_focus(m_window != nullptr ? m_window->focusWidget() : nullptr) {}
    ~FocusReturn() {
        if (m_window == nullptr || !m_window->isVisible()) {
            return;
        }
        m_window->activateWindow();
        if (m_focus != nullptr && m_focus->isVisible()) {
            m_focus->setFocus(Qt::ActiveWindowFocusReason);
        }
    }
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
};

}  // namespace app
