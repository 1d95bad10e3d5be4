#include "closethroughboxes.h"

#include "xcbatom.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QWindow>

namespace {

QWindow *topLevelWindow(xcb_window_t id)
{
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->handle() && xcb_window_t(window->winId()) == id)
            return window;
    return nullptr;
}

} // namespace

bool CloseThroughBoxes::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    // With no box up Qt hands every close on itself, and the protocol's
    // names are never asked for: Qt's own messages at start-up pay nothing.
    QWindow *const box = QGuiApplication::modalWindow();
    if (!box || !isCloseRequest(message))
        return false;
    QWindow *const window = topLevelWindow(static_cast<const xcb_client_message_event_t *>(message)->window);
    if (!window || window == box)
        return false;
    // A close asked through the window itself is never held back by a box.
    window->close();
    return true;
}

bool CloseThroughBoxes::isCloseRequest(const void *clientMessage)
{
    const auto *event = static_cast<const xcb_client_message_event_t *>(clientMessage);
    if (event->format != 32)
        return false;
    if (m_protocols == 0) {
        const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11)
            return false;
        m_protocols = internAtom(x11->connection(), "WM_PROTOCOLS");
        m_deleteWindow = internAtom(x11->connection(), "WM_DELETE_WINDOW");
    }
    return event->type == m_protocols && event->data.data32[0] == m_deleteWindow;
}
