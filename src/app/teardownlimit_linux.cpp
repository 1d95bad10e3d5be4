#include "teardownlimit.h"

#include <csignal>
#include <unistd.h>

namespace TeardownLimit {

namespace {

volatile std::sig_atomic_t endingStatus = 0;

extern "C" void endNow(int)
{
    _exit(endingStatus);
}

} // namespace

void endWithin(std::chrono::seconds limit, int status)
{
    // An alarm rather than a thread of its own: a thread still waiting as the
    // process ends normally would keep memory that a leak checker reports.
    // Nothing is flushed, since a stuck thread may hold a stream's lock, and
    // the program writes only to standard error, unbuffered.
    endingStatus = status;
    std::signal(SIGALRM, endNow);
    alarm(unsigned(limit.count()));
}

} // namespace TeardownLimit
