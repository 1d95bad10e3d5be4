#include "outputqueue.h"

#include "linebounds.h"

#include <sys/ioctl.h>

using namespace std::chrono_literals;

namespace OutputQueue {

qint64 inSystem(qintptr descriptor)
{
    int queued = 0;
    return ::ioctl(int(descriptor), TIOCOUTQ, &queued) == 0 ? queued : 0;
}

qint64 drain(EventLoopWait &wait, const std::function<qint64()> &queued, const std::function<bool()> &gone)
{
    // The system tells nobody when its queue empties: it is looked at often
    // enough that a close is not held up by much.
    constexpr auto lookAgain = 10ms;
    wait.until([&] { return gone() || queued() == 0; }, QDeadlineTimer(LineBounds::drain(queued())), lookAgain);
    return gone() ? 0 : queued();
}

} // namespace OutputQueue
