#pragma once

#include <chrono>

// Qt's Wayland platform can wait for good as it is torn down: its
// destructor waits for its event thread, which waits in turn on a read of
// the display that the main thread had begun (seen with Qt 6.4 on a busy
// machine: the window gone, the process never ending). By then the
// program's own work is done, the window closed and the port closed with
// its output drained; what is left is the toolkit's. So once that has run
// this long, the process ends with the program's status. A clipboard handed
// to the desktop's clipboard manager at exit, the longest of the toolkit's
// own waits, takes 5 s at most.
namespace TeardownLimit {

constexpr std::chrono::seconds toolkitTeardown{10};

// From here on, the process ends with `status` after `limit` at the latest.
void endWithin(std::chrono::seconds limit, int status);

} // namespace TeardownLimit
