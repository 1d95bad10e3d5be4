#pragma once

#include "serialline.h"

// The line for a network address: RFC 2217 or raw TCP. For any other kind
// of address, none.
std::unique_ptr<SerialLine> createNetworkLine(const PortAddress &address);
