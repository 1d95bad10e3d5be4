// How long an RFC 2217 open takes through a connection with a round-trip
// time of its own (a delaying proxy): the connection alone, against
// dovirar's whole open, in the clear or over TLS (SCHEME rfc2217+tls, with
// the CA that proves the server). Prints medians in ms.
//
// usage: bench_open PORT RUNS [SCHEME CA]
#include "mscomm.h"
#include "testports.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 5)
        return 2;
    const QString scheme = argc == 5 ? QString::fromLatin1(argv[3]) : QStringLiteral("rfc2217");
    if (argc == 5)
        testSettings()[QStringLiteral("DOVIRAR_COM1_CA")] = QString::fromLocal8Bit(argv[4]);
    const quint16 port = quint16(QByteArray(argv[1]).toUShort());
    const int runs = QByteArray(argv[2]).toInt();
    std::vector<double> connects, opens;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        {
            QTcpSocket socket;
            clock.start();
            socket.connectToHost(QStringLiteral("127.0.0.1"), port);
            socket.waitForConnected(10000);
            connects.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        QThread::msleep(300); // the server lets the last client go
        useDevice(1, QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port));
        MSComm comm(testPorts(), testLine);
        comm.setCommPort(1);
        clock.start();
        try {
            comm.setPortOpen(true);
        } catch (const SerialError &error) {
            std::fprintf(stderr, "bench_open: %s\n", error.what());
            return 1;
        }
        opens.push_back(double(clock.nsecsElapsed()) / 1e6);
        comm.setPortOpen(false);
        QThread::msleep(300);
    }
    std::printf("connect_ms=%.1f open_ms=%.1f\n", median(connects), median(opens));
    return 0;
}
