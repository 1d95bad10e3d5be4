#include "outputqueue.h"

#include <sys/ioctl.h>

namespace OutputQueue {

qint64 inSystem(qintptr descriptor)
{
    // TIOCOUTQ for a terminal, and the same request (SIOCOUTQ) for a socket.
    int queued = 0;
    return ::ioctl(int(descriptor), TIOCOUTQ, &queued) == 0 ? queued : 0;
}

} // namespace OutputQueue
