#pragma once

#include "modalboxwatcher.h"
#include "testports.h"
#include "windowdriver.h"

// The program's window over the machine's own ports, as a user starts it
// with nothing set, shown, with COM1: chosen, and every box it shows
// answered and kept.
class SystemWindow
{
public:
    SystemWindow()
        : m_window(std::make_unique<MSComm>(PortMap::system(), testLine), PortMap::system())
        , m_ui(m_window)
    {
        m_window.show();
        m_ui.choosePort(1);
    }

    const WindowDriver &ui() const { return m_ui; }
    const QList<ModalBoxWatcher::Box> &boxes() const { return m_boxes.boxes(); }

private:
    ModalBoxWatcher m_boxes; // from before the first click, which may show one
    ZOR_Test m_window;
    WindowDriver m_ui;
};
