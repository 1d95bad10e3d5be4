#pragma once

#include "eventloopwait.h"

#include <QtGlobal>

#include <functional>

// Output that a line has handed on and that has not gone out yet, and the
// drain before a close that lets it go. The same for a terminal and a socket.
namespace OutputQueue {

// Bytes written to a terminal or a socket that the system has not yet sent.
qint64 inSystem(qintptr descriptor);

// Waits, with the event loop running, until nothing is `queued` or the line
// is `gone`, within LineBounds::drain of what is queued now, or until this
// wait is abandoned. Returns what is still queued.
qint64 drain(EventLoopWait &wait, const std::function<qint64()> &queued, const std::function<bool()> &gone);

} // namespace OutputQueue
