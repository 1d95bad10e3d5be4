#include "eventloopwait.h"

#include <QEventLoop>
#include <QTimer>

EventLoopWait::Outcome EventLoopWait::until(const std::function<bool()> &done, QDeadlineTimer deadline,
                                            std::chrono::milliseconds poll)
{
    while (!done()) {
        if (m_abandoned)
            return Outcome::Abandoned;
        if (deadline.hasExpired())
            return Outcome::TimedOut;
        qint64 next = deadline.remainingTime();
        if (poll > poll.zero())
            next = std::min<qint64>(next, poll.count());
        QEventLoop loop;
        QTimer::singleShot(std::chrono::milliseconds(next), &loop, &QEventLoop::quit);
        QEventLoop *const outer = std::exchange(m_loop, &loop);
        loop.exec();
        m_loop = outer;
    }
    return Outcome::Done;
}

void EventLoopWait::wake()
{
    if (m_loop)
        m_loop->quit();
}

void EventLoopWait::abandon()
{
    m_abandoned = true;
    wake();
}
