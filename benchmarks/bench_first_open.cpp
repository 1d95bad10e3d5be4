// What the first network open costs the program: loading the network module
// and Qt Network, on top of the open itself, against a second open. Built
// beside the program, so that it finds the module as the program does.
// Prints "first_open_ms=<ms> later_open_ms=<ms> grown_kib=<KiB> network_at_start=<0|1>".
//
// usage: bench_first_open PORT, with an RFC 2217 server on 127.0.0.1:PORT
#include "linefactory.h"
#include "mscomm.h"
#include "resident.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

QByteArray procSelf(const char *file)
{
    QFile status(QStringLiteral("/proc/self/") + QLatin1String(file));
    (void)status.open(QIODevice::ReadOnly);
    return status.readAll();
}

double openMs(MSComm &comm)
{
    QElapsedTimer clock;
    clock.start();
    comm.setPortOpen(true);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    comm.setPortOpen(false);
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString address = QStringLiteral("rfc2217://127.0.0.1:%1").arg(QString::fromLatin1(argv[1]));
    MSComm comm(PortMap([&](short) { return address; }, [] { return QList<SystemPort>(); }), createLine);
    const bool networkAtStart = procSelf("maps").contains("libQt6Network");
    const qint64 before = residentKiB();
    const double first = openMs(comm);
    const qint64 grown = residentKiB() - before;
    double later = 0;
    constexpr int laterRuns = 5;
    for (int run = 0; run < laterRuns; ++run)
        later += openMs(comm) / laterRuns;
    std::printf("first_open_ms=%.1f later_open_ms=%.1f grown_kib=%lld network_at_start=%d\n", first, later,
                static_cast<long long>(grown), networkAtStart ? 1 : 0);
    return 0;
}
