/*
 * Runs fromSysfs on the live system's own tty class and device directory.
 */
#include "systemports.h"

namespace SystemPorts {

QList<SystemPort> list()
{
    return fromSysfs(QStringLiteral("/sys/class/tty"), QStringLiteral("/dev"));
}

} // namespace SystemPorts
