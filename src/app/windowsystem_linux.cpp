#include "windowsystem.h"

#include <QByteArray>
#include <QtGlobal>

namespace WindowSystem {

namespace {

QByteArray variable(const char *name)
{
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? QByteArrayLiteral("not set") : value;
}

} // namespace

// On Wayland the toolkit (Qt 6.4) draws the title bar itself, with maximize
// and minimize buttons whatever the window asks for. It sends a maximize
// request the moment the button is clicked and cannot take it back, and the
// compositor then ends a client whose window does not fill the screen; a
// minimized window has no way back on a desktop without a task bar. Through
// the X server that the Wayland desktop runs beside (XWayland), the window
// manager draws the title bar and honours a window of one size. So X11 is
// taken where both are there, unless the user chose a platform.
void choose(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY")
        || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
            return;
    qputenv("QT_QPA_PLATFORM", "xcb;wayland"); // Wayland still, where the X server cannot be reached
}

QString whyNotOpened(const QString &toolkitSaid)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringLiteral("no display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY is set");
    return QStringLiteral("cannot open the window (DISPLAY %1, WAYLAND_DISPLAY %2): %3")
        .arg(QString::fromLocal8Bit(variable("DISPLAY")), QString::fromLocal8Bit(variable("WAYLAND_DISPLAY")),
             toolkitSaid);
}

} // namespace WindowSystem
