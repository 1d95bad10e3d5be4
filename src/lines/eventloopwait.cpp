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
        QTimer::singleShot(std::chrono::milliseconds(next), &loop, &QEventLoop::quit);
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
