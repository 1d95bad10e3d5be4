/*
 * Gives a line's queued output time to go out before a close, and words what was left.
 * closeAfterDrain runs drain, then discards a remainder and shuts the device, which it knows
 * through the callbacks in Closing alone. The event loop runs meanwhile, so the device can vanish
 * during the call.
 */
#include "outputqueue.h"

#include "linebounds.h"

using namespace std::chrono_literals;

namespace OutputQueue {

Drained drain(EventLoopWait &wait, const std::function<qint64()> &queued, const std::function<bool()> &gone)
{
    // The system tells nobody when its queue empties: it is looked at often
    // enough that a close is not held up by much.
    constexpr auto lookAgain = 10ms;
    // The time allowed is fixed once, from what is queued at the start.
    const auto outcome = wait.until([&] { return gone() || queued() == 0; },
                                    QDeadlineTimer(LineBounds::drain(queued())), lookAgain);
    const qint64 unsent = gone() ? 0 : queued();
    return {unsent, unsent > 0 && outcome == EventLoopWait::Outcome::Abandoned};
}

QString whyNotSent(const Drained &drained, const QString &slowOne)
{
    if (drained.givenUp)
        return QStringLiteral("%1 bytes not sent: the program is closing, and gave up waiting for %2 to take them")
            .arg(drained.unsent)
            .arg(slowOne);
    return QStringLiteral("%1 bytes not sent: %2 did not take them in time").arg(drained.unsent).arg(slowOne);
}

LineResult closeAfterDrain(EventLoopWait &wait, const Closing &closing)
{
    const Drained drained = drain(wait, closing.queued, closing.gone);
    // The session has already ended here, so neither discard nor shut runs.
    if (closing.gone())
        return std::nullopt;
    if (drained.unsent > 0)
        closing.discard();
    closing.shut();
    // The count was taken before the discard, so it still tells what was lost.
    if (drained.unsent > 0)
        return LineFailure{SerialErrorKind::OutputNotDrained, whyNotSent(drained, QStringLiteral("the device"))};
    return std::nullopt;
}

} // namespace OutputQueue
