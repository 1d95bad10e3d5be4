#include "teardownlimit.h"

#include <windows.h>

namespace TeardownLimit {

namespace {

UINT endingStatus = 0;

VOID CALLBACK endNow(PVOID, BOOLEAN)
{
    TerminateProcess(GetCurrentProcess(), endingStatus);
}

} // namespace

void endWithin(std::chrono::seconds limit, int status)
{
    // A timer of the system's thread pool, which runs whatever the main
    // thread is stuck in.
    endingStatus = UINT(status);
    HANDLE timer = nullptr;
    CreateTimerQueueTimer(&timer, nullptr, endNow, nullptr, DWORD(limit.count() * 1000), 0, WT_EXECUTEONLYONCE);
}

} // namespace TeardownLimit
