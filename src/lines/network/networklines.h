#pragma once

#include "serialline.h"

// The line for a network address: RFC 2217 or raw TCP.
std::unique_ptr<SerialLine> createNetworkLine(const PortAddress &address);
