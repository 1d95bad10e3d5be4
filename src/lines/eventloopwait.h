#pragma once

#include "linesexport.h"

#include <QDeadlineTimer>

#include <chrono>
#include <functional>

class QEventLoop;

// Waits for a condition with the event loop running, so that the window
// paints, keeps the user's input for afterwards, and a close of the window
// reaches it. What a condition looks at either says so through wake(), or is
// looked at again every `poll` (the system's output queue tells nobody).
class DOVIRAR_LINES_EXPORT EventLoopWait
{
public:
    // Abandoned: given up by abandon(), or by the thread's event loops being
    // told to quit, after which no event loop waits any more.
    enum class Outcome { Done, Abandoned, TimedOut };

    Outcome until(const std::function<bool()> &done, QDeadlineTimer deadline,
                  std::chrono::milliseconds poll = std::chrono::milliseconds::zero());

    // Something the condition looks at may have changed.
    void wake();
    // Gives up the wait under way at once, if there is one. A wait begun
    // afterwards runs its course: the close that follows a given-up wait
    // still lets queued output go out.
    void abandon();

private:
    struct Under
    {
        QEventLoop *loop = nullptr;
        bool abandoned = false;
    };
    // The wait under way (the innermost, if one runs inside another); none
    // between waits.
    Under *m_under = nullptr;
};
