// What the program costs while nothing is asked of it: how often the event
// loop wakes in ten seconds with a silent pseudo-terminal open, against the
// same ten seconds with no port open; and the processor time its thread
// takes in ten seconds in each state a port can be in, on each kind of line,
// once it has done what the state asks of it.
// Prints "open_wakes=<n> closed_wakes=<n> seconds=<s>", then one line per
// state: "<line>|<state>|<processor ms>", the first the floor with no port.
#include "programstates.h"

#include <QCoreApplication>

#include <cstdio>
#include <ctime>

namespace {

constexpr std::chrono::seconds span(10);

// Processor time of this thread alone: the far end's own thread, where a
// pseudo-terminal is streamed, is not the program's.
double threadProcessorMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double processorMsWithin(std::chrono::milliseconds within)
{
    const double before = threadProcessorMs();
    eventLoopWakesWithin(within);
    return threadProcessorMs() - before;
}

void measure(const char *kindName, LineKind kind, const PortState &state)
{
    FarEnd far(kind, state.far);
    MSComm comm(testPorts(), testLine);
    if (!bringInto(state.then, comm, far).isEmpty()) {
        std::printf("%s|%s|-1\n", kindName, state.name);
        return;
    }
    settles();
    std::printf("%s|%s|%.1f\n", kindName, state.name, processorMsWithin(span));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int closedWakes = eventLoopWakesWithin(span);
    int openWakes = -1;
    {
        PseudoTerminal device;
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.devicePath());
        openWakes = eventLoopWakesWithin(span);
    }
    std::printf("open_wakes=%d closed_wakes=%d seconds=%lld\n", openWakes, closedWakes,
                static_cast<long long>(span.count()));

    std::printf("none|no port|%.1f\n", processorMsWithin(span));
    for (const auto &[kindName, kind] : lineKinds)
        for (const PortState &state : portStates)
            measure(kindName, kind, state);
    return 0;
}
