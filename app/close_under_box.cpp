/*
 * Listens to the raw xcb events of the main window and turns two of them into a call of m_close
 * while m_boxOpen() is true: a full left click on the exit button and the window manager's delete
 * request. The constructor looks up what is needed to recognise these events, then installs the
 * object as a native event filter; the destructor removes it. nativeEventFilter sorts the events
 * and passes button events to button(), which carries a press over to its release in
 * m_pressedOnExit. Each event is only observed, so Qt still handles it afterwards.
 */
#include "close_under_box.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointF>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace app {

namespace {

// Null when Qt runs on a platform other than xcb.
xcb_connection_t* x11Connection() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Waits for the server's reply. The 0 passed as only_if_exists makes the server create a missing
// name, so 0 comes back only when the request fails. xcb allocates the reply with malloc, hence
// std::free.
unsigned atom(xcb_connection_t* connection, const char* name) {
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr),
        &std::free);
    return reply ? reply->atom : 0;
}

}  // namespace

CloseUnderBox::CloseUnderBox(QWidget& window, QWidget& exitButton, std::function<bool()> boxOpen,
                             std::function<void()> close)
    : m_window(window),
      m_exitButton(exitButton),
      m_boxOpen(std::move(boxOpen)),
      m_close(std::move(close)) {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) return;
    // Qt takes the mouse through the X Input extension where the server has it, as every
    // current one does; its events carry the extension's number.
    if (const xcb_query_extension_reply_t* input =
            xcb_get_extension_data(connection, &xcb_input_id);
        input != nullptr && input->present)
        m_xinputOpcode = input->major_opcode;
    m_protocolsAtom = atom(connection, "WM_PROTOCOLS");
    m_deleteWindowAtom = atom(connection, "WM_DELETE_WINDOW");
    QCoreApplication::instance()->installNativeEventFilter(this);
}

CloseUnderBox::~CloseUnderBox() {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool CloseUnderBox::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    // internalWinId() does not force a native window into being; it gives 0 until there is one.
    const xcb_window_t window = static_cast<xcb_window_t>(m_window.internalWinId());
    if (window == 0) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client, as a window manager's close request is: 161
    // & 0x7f = 33, XCB_CLIENT_MESSAGE.
    switch (event->response_type & 0x7f) {
        case XCB_GE_GENERIC: {
            const auto* generic = static_cast<const xcb_ge_generic_event_t*>(message);
            if (generic->extension != m_xinputOpcode) break;
            if (generic->event_type != XCB_INPUT_BUTTON_PRESS &&
                generic->event_type != XCB_INPUT_BUTTON_RELEASE)
                break;
            const auto* input = static_cast<const xcb_input_button_press_event_t*>(message);
            // Positions in 16.16 fixed point.
            if (input->detail == 1 && input->event == window)
                button(generic->event_type == XCB_INPUT_BUTTON_PRESS, input->event_x >> 16,
                       input->event_y >> 16);
            break;
        }
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto* core = static_cast<const xcb_button_press_event_t*>(message);
            if (core->detail == 1 && core->event == window)
                button((event->response_type & 0x7f) == XCB_BUTTON_PRESS, core->event_x,
                       core->event_y);
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            // The window manager's close: its close button, Alt+F4, its menu.
            const auto* client = static_cast<const xcb_client_message_event_t*>(message);
            if (client->window == window && client->format == 32 && m_protocolsAtom != 0 &&
                client->type == m_protocolsAtom && client->data.data32[0] == m_deleteWindowAtom &&
                m_boxOpen())
                m_close();
            break;
        }
        default:
            break;
    }
    // Qt goes on with the event as ever: the box keeps the window disabled.
    return false;
}

void CloseUnderBox::button(bool pressed, int x, int y) {
    // From device pixels to Qt's logical ones: at a ratio of 1.5, (150, 90) becomes (100, 60).
    const QPointF point = QPointF(x, y) / m_window.devicePixelRatioF();
    const bool onExit = m_window.childAt(point.toPoint()) == &m_exitButton;
    // Every press is noted: one that the button took before the box came counts too.
    if (pressed) {
        m_pressedOnExit = onExit;
        return;
    }
    // Each release clears the noted press, so it cannot pair with a later one. With no box open
    // nothing is called here, which leaves the click to the button's own signal.
    if (std::exchange(m_pressedOnExit, false) && onExit && m_boxOpen()) m_close();
}

}  // namespace app
