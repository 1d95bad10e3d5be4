#include "outputqueue.h"

namespace OutputQueue {

// Windows tells nobody what a socket has yet to send: a close waits for
// what Qt holds, and the system sends the rest after it (a graceful close).
// A COM port's queue is its line's to count.
qint64 inSystem(qintptr)
{
    return 0;
}

} // namespace OutputQueue
