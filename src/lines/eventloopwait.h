#pragma once

#include <QDeadlineTimer>

#include <chrono>
#include <functional>

class QEventLoop;

// Waits for a condition with the event loop running, so that the window
// paints, keeps the user's input for afterwards, and a close of the window
// reaches it. What a condition looks at either says so through wake(), or is
// looked at again every `poll` (the system's output queue tells nobody).
class EventLoopWait
{
public:
    enum class Outcome { Done, Abandoned, TimedOut };

    Outcome until(const std::function<bool()> &done, QDeadlineTimer deadline,
                  std::chrono::milliseconds poll = std::chrono::milliseconds::zero());

    // Something the condition looks at may have changed.
    void wake();
    // Gives up the wait under way, and every later one, at once: the program
    // is closing.
    void abandon();

private:
    QEventLoop *m_loop = nullptr;
    bool m_abandoned = false;
};
