// What an open port costs while nothing happens: how often the event loop
// wakes in ten seconds with a pseudo-terminal open and silent, against the
// same ten seconds with no port open.
// Prints "open_wakes=<n> closed_wakes=<n> seconds=<s>".
#include "idlewakes.h"
#include "pseudoterminal.h"
#include "testports.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr std::chrono::seconds span(10);

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int closedWakes = eventLoopWakesWithin(span);

    PseudoTerminal device;
    MSComm comm(testPorts(), testLine);
    openPort(comm, 1, device.devicePath());
    const int openWakes = eventLoopWakesWithin(span);

    std::printf("open_wakes=%d closed_wakes=%d seconds=%lld\n", openWakes, closedWakes,
                static_cast<long long>(span.count()));
    return comm.portOpen() ? 0 : 1;
}
