#include "teardownlimit.h"

#include <cstdlib>
#include <thread>

namespace TeardownLimit {

void endWithin(std::chrono::seconds limit, int status)
{
    // A thread of its own, since the main thread is the one that may wait;
    // nothing is flushed, since a stuck thread may hold a stream's lock, and
    // the program writes only to standard error, unbuffered.
    std::thread([limit, status] {
        std::this_thread::sleep_for(limit);
        std::_Exit(status);
    }).detach();
}

} // namespace TeardownLimit
