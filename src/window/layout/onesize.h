#pragma once

#include <QObject>
#include <QSize>

class QWidget;

// Holds a top-level window to the one size it has when this is made. A
// window of one size is never maximized, minimized or shown full screen, but
// a window manager or compositor may do it anyway: weston's maximizes such a
// window on request, and its key bindings maximize or fill the screen with
// it without telling an XWayland window of any state at all. The state and
// the size are taken back at once.
class OneSize : public QObject
{
public:
    explicit OneSize(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void stateChanged(Qt::WindowState state);
    void resized(QSize size);
    void askBack();

    QWidget *m_window;
    QSize m_size;
    // On Wayland the window gives way to the size its compositor set for a
    // maximized or full-screen state until it is normal again.
    bool m_givingWay = false;
    bool m_askingBack = false;
};
