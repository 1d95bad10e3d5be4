#include "onesize.h"

#include <QEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

OneSize::OneSize(QWidget *window)
    : QObject(window)
    , m_window(window)
    , m_size(window->size())
{
    window->installEventFilter(this);
}

bool OneSize::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        connect(m_window->windowHandle(), &QWindow::windowStateChanged, this, &OneSize::stateChanged,
                Qt::UniqueConnection);
        break;
    case QEvent::Resize:
        resized(static_cast<QResizeEvent *>(event)->size());
        break;
    case QEvent::Paint:
        // weston hears a request to leave a state only once the window has
        // been drawn in it: asked before, it thinks the window not yet
        // maximized and leaves it so for good.
        if (m_givingWay && !m_askingBack && m_window->size() != m_size
            && (m_window->windowHandle()->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
            m_askingBack = true;
            QTimer::singleShot(0, this, &OneSize::askBack);
        }
        break;
    default:
        break;
    }
    return false;
}

void OneSize::stateChanged(Qt::WindowState state)
{
    if (state == Qt::WindowNoState)
        return;
    // A Wayland compositor ends a client that draws its maximized or
    // full-screen window at another size than it set, and Qt agrees to the
    // state before the program hears of it. So the window gives way to that
    // size, and asks to be normal once it has been drawn at it.
    if (onWayland() && state != Qt::WindowMinimized) {
        if (!m_givingWay) {
            m_givingWay = true;
            m_window->setMinimumSize(0, 0);
            m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
        return;
    }
    m_window->windowHandle()->setWindowStates(Qt::WindowNoState);
}

void OneSize::askBack()
{
    m_askingBack = false;
    m_window->windowHandle()->setWindowStates(Qt::WindowNoState);
}

void OneSize::resized(QSize size)
{
    if (m_givingWay) {
        if (size == m_size && m_window->windowHandle()->windowStates() == Qt::WindowNoState) {
            m_givingWay = false;
            m_window->setFixedSize(m_size);
        }
        return;
    }
    // A window manager that stretches the window without a word of its state
    // is asked for the window's size back.
    if (size != m_size && m_window->windowHandle())
        m_window->windowHandle()->resize(m_size);
}
