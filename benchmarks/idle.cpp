// What an open port costs while nothing happens: how often the event loop
// wakes in ten seconds with a pseudo-terminal open and silent, against the
// same ten seconds with no port open.
// Prints "open_wakes=<n> closed_wakes=<n> seconds=<s>".
#include "pseudoterminal.h"
#include "testports.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace {

constexpr std::chrono::seconds span(10);

int wakesWhileIdle()
{
    int wakes = 0;
    const QMetaObject::Connection counting = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&wakes] { ++wakes; });
    QEventLoop idle;
    QTimer::singleShot(span, &idle, &QEventLoop::quit);
    idle.exec();
    QObject::disconnect(counting);
    return wakes;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int closedWakes = wakesWhileIdle();

    PseudoTerminal device;
    MSComm comm(testPorts(), testLine);
    openPort(comm, 1, device.devicePath());
    const int openWakes = wakesWhileIdle();

    std::printf("open_wakes=%d closed_wakes=%d seconds=%lld\n", openWakes, closedWakes,
                static_cast<long long>(span.count()));
    return comm.portOpen() ? 0 : 1;
}
