#pragma once

#include "eventloopwait.h"
#include "linefailure.h"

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

// The close of a line on a device of the system's own: the drain, then what
// did not go out let go of (`discard`), so that closing does not wait for
// it, and the device let go of (`shut`), the failure naming the bytes not
// sent. A device that went away meanwhile (`gone`) has ended the session
// and said so itself.
struct Closing
{
    std::function<qint64()> queued;
    std::function<bool()> gone;
    std::function<void()> discard;
    std::function<void()> shut;
};
DOVIRAR_LINES_EXPORT LineResult closeAfterDrain(EventLoopWait &wait, const Closing &closing);

} // namespace OutputQueue
