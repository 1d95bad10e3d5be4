#pragma once

#include "serialline.h"

// The line over one of the system's own serial ports, defined by the
// platform's local line: on Linux a device's path, heeding the lock files
// that serial programs leave in `lockFolder`; on Windows a COM port's name,
// which the system itself lets one program hold at a time.
std::unique_ptr<SerialLine> localLine(const QString &device, const QString &lockFolder);
