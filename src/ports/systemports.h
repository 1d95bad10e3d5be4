#pragma once

#include "portmap.h"

// The serial ports that the system has, found without opening any of them.
namespace SystemPorts {

// Linux's from its tty class; Windows's from its list of serial ports and
// what Device Manager says of each.
QList<SystemPort> list();

// From the kernel's tty class: every tty with a device behind
// it, less the motherboard's ttyS nodes that have no UART behind them, with
// what a USB adapter says of itself and a board's names for its header's
// UARTs (`devices`/serial0 and serial1). `ttyClass` is /sys/class/tty and
// `devices` is /dev; a test hands in a tree of its own.
QList<SystemPort> fromSysfs(const QString &ttyClass, const QString &devices);

} // namespace SystemPorts
