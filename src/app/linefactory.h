#pragma once

#include "serialline.h"

// The lines of every kind, with network lines made by `network`: local
// serial devices here, which heed the lock files in `lockFolder`, and
// serial ports on the network there.
LineFactory linesWith(LineFactory network, const QString &lockFolder);

// The program's lines: network lines come from the module beside the
// program, loaded the first time a network port is opened.
std::unique_ptr<SerialLine> createLine(const PortAddress &address);
