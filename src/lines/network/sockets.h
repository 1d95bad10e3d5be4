#pragma once

#include <QtGlobal>

// What the network lines need of a connected socket beyond what Qt's
// sockets offer, kept in one place.
namespace Sockets {

// Makes a TCP connection notice a peer that vanished without a word within
// about a minute, rather than the system's two hours.
void keepAliveWithinAMinute(qintptr socket);

} // namespace Sockets
