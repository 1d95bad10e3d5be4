#pragma once

#include "eventloopwait.h"

#include <QString>
#include <QtGlobal>

#include <functional>

// Output that a line has handed on and that has not gone out yet, and the
// drain before a close that lets it go. The same for a terminal and a socket.
namespace OutputQueue {

// Bytes written to a terminal or a socket that the system has not yet sent.
DOVIRAR_LINES_EXPORT qint64 inSystem(qintptr descriptor);

struct Drained
{
    qint64 unsent = 0; // what is still queued
    bool givenUp = false; // the wait was abandoned, rather than run out of time
};

// Waits, with the event loop running, until nothing is `queued` or the line
// is `gone`, within LineBounds::drain of what is queued now, or until this
// wait is abandoned.
DOVIRAR_LINES_EXPORT Drained drain(EventLoopWait &wait, const std::function<qint64()> &queued,
                                   const std::function<bool()> &gone);

// Why `drained.unsent` bytes did not go out, for the close's failure:
// `slowOne` names who did not take them.
DOVIRAR_LINES_EXPORT QString whyNotSent(const Drained &drained, const QString &slowOne);

} // namespace OutputQueue
