#include "windowsystem.h"

namespace WindowSystem {

// Windows has one window system. What a Unix environment around the
// program says (wine passes DISPLAY on) is not its business.
void choose(int, char *[]) {}

QString whyNotOpened(const QString &toolkitSaid)
{
    return QStringLiteral("cannot open the window: %1").arg(toolkitSaid);
}

} // namespace WindowSystem
