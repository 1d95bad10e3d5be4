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

enum class Then { Nothing, OneReceive, SeveralReceives, Send, FarEndLeaves };

void measure(const char *lineName, LineKind kind, const char *stateName, FarBehaviour behaviour, Then then)
{
    FarEnd far(kind, behaviour, QStringLiteral(DOVIRAR_STATES "/state_peer.py"));
    MSComm comm(testPorts(), testLine);
    try {
        openPort(comm, 1, far.address());
        if (then == Then::OneReceive || then == Then::SeveralReceives) {
            settles();
            for (int click = 0; click < (then == Then::OneReceive ? 1 : 5); ++click)
                comm.input();
        } else if (then == Then::Send) {
            comm.setOutput(QString(1 << 20, QLatin1Char('x')));
        } else if (then == Then::FarEndLeaves) {
            far.goAway();
            QDeadlineTimer deadline(std::chrono::seconds(20));
            while (comm.portOpen() && !deadline.hasExpired())
                eventLoopWakesWithin(std::chrono::milliseconds(50));
            comm.raisePendingFailure();
        }
    } catch (const SerialError &) {
        // a far end that left is told this way; any other failure shows as -1
        if (then != Then::FarEndLeaves) {
            std::printf("%s|%s|-1\n", lineName, stateName);
            return;
        }
    }
    settles();
    std::printf("%s|%s|%.1f\n", lineName, stateName, processorMsWithin(span));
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
    const std::pair<const char *, LineKind> kinds[] = {
        {"local", LineKind::Local}, {"rfc2217", LineKind::Rfc2217}, {"raw", LineKind::Raw}};
    for (const auto &[name, kind] : kinds) {
        measure(name, kind, "silent", FarBehaviour::Silent, Then::Nothing);
        measure(name, kind, "streaming, never read", FarBehaviour::Stream, Then::Nothing);
        measure(name, kind, "streaming, after one Receive", FarBehaviour::Stream, Then::OneReceive);
        measure(name, kind, "streaming, after five Receives", FarBehaviour::Stream, Then::SeveralReceives);
        measure(name, kind, "output queued to a far end that takes nothing", FarBehaviour::Deaf, Then::Send);
        measure(name, kind, "after the far end went away", FarBehaviour::Leave, Then::FarEndLeaves);
    }
    return 0;
}
