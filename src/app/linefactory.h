#pragma once

#include "serialline.h"

// The lines of every kind, with network lines made by `network`: local
// serial devices here, serial ports on the network there.
LineFactory linesWith(LineFactory network);

// The program's lines: network lines come from the module beside the
// program, loaded the first time a network port is opened.
std::unique_ptr<SerialLine> createLine(const PortAddress &address);
