#pragma once

#include "serialline.h"

// The line for an address, of the kind the address names: a local serial
// device, or a serial port on the network. Every kind the program has.
std::unique_ptr<SerialLine> createLine(const PortAddress &address);
