#include "eventloopwait.h"

#include <QEventLoop>
#include <QScopedValueRollback>
#include <QTimer>

EventLoopWait::Outcome EventLoopWait::until(const std::function<bool()> &done, QDeadlineTimer deadline,
                                            std::chrono::milliseconds poll)
{
    Under under;
    const QScopedValueRollback current(m_under, &under);
    for (;;) {
        // Given up comes first: a give-up that arrives in the same turn as
        // what the wait waited for still ends the call, which would
        // otherwise go on to its next wait.
        if (under.abandoned)
            return Outcome::Abandoned;
        if (done())
            return Outcome::Done;
        if (deadline.hasExpired())
            return Outcome::TimedOut;
        qint64 next = deadline.remainingTime();
        if (poll > poll.zero())
            next = std::min<qint64>(next, poll.count());
        QEventLoop loop;
        // A timer of this turn's own, gone with it: a single shot would stay
        // registered after a wake ends the turn early, and wake the idle
        // program once for each such turn when its time came.
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeout.start(std::chrono::milliseconds(next));
        const QScopedValueRollback running(under.loop, &loop);
        // Once the thread's event loops are told to quit (the application
        // is ending), every new one returns at once, without running: the
        // wait would only spin until its deadline.
        if (loop.exec() < 0)
            return Outcome::Abandoned;
    }
}

void EventLoopWait::wake()
{
    if (m_under && m_under->loop)
        m_under->loop->quit();
}

void EventLoopWait::abandon()
{
    if (!m_under)
        return;
    m_under->abandoned = true;
    wake();
}
