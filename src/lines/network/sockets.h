#pragma once

#include <QtGlobal>

#include <chrono>

// What the network lines need of a connected socket beyond the system's
// plain calls, kept in one place.
namespace Sockets {

// Bytes that have arrived on the socket and not yet been read.
qint64 bytesWaiting(qintptr socket);

// Bytes written to the socket that the peer has not yet taken.
qint64 bytesQueuedToSend(qintptr socket);

// Sends what the socket takes within `limit`, waiting for room while the
// limit lasts, and never raising SIGPIPE on a closed connection. Returns
// the number of bytes taken.
qsizetype sendWithin(qintptr socket, const char *bytes, qsizetype size, std::chrono::milliseconds limit);

// Makes a TCP connection notice a peer that vanished without a word within
// about a minute, rather than the system's two hours.
void keepAliveWithinAMinute(qintptr socket);

} // namespace Sockets
