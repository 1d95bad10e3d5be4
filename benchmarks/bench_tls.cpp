// Network ports over TLS: Output and Input of SIZE bytes at a time through
// raw TCP over TLS (socket+tls://) against a peer that sinks or sources at
// full speed (benchmarks/tls_peer.py), beside the same peer in the clear;
// and what a TLS port costs in memory: the first open (which loads the TLS
// library), and the growth over RUNS transfers each way after the first.
// Prints "<kind>_output_mbps=… <kind>_input_mbps=…" for tls and clear, then
// "open_kib=… grown_kib=…".
//
// usage: bench_tls TLS_SINK TLS_SOURCE CLEAR_SINK CLEAR_SOURCE CA SIZE RUNS
#include "mscomm.h"
#include "resident.h"
#include "testports.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Takes in what the port has until `count` characters have come.
QString inputUntil(MSComm &comm, qsizetype count)
{
    QString got = comm.input();
    while (got.size() < count) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        got += comm.input();
    }
    return got;
}

MSComm *opened(const char *scheme, const char *port)
{
    useDevice(1, QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme), QLatin1String(port)));
    auto *comm = new MSComm(testPorts(), testLine);
    comm->setCommPort(1);
    comm->setPortOpen(true);
    return comm;
}

// MB/s of each run, Output into the sink and Input from the source.
std::pair<double, double> throughput(MSComm &sink, MSComm &source, const QString &block, int runs)
{
    std::vector<double> output, input;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        sink.setOutput(block);
        inputUntil(sink, 1);
        output.push_back(double(block.size()) / (double(clock.nsecsElapsed()) / 1e3));
        clock.start();
        source.setOutput(QStringLiteral("G"));
        inputUntil(source, block.size());
        input.push_back(double(block.size()) / (double(clock.nsecsElapsed()) / 1e3));
    }
    return {median(output), median(input)};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 8)
        return 2;
    testSettings()[QStringLiteral("DOVIRAR_COM1_CA")] = QString::fromLocal8Bit(argv[5]);
    const QString block = QString::fromLatin1(QByteArray(QByteArray(argv[6]).toInt(), 'x'));
    const int runs = QByteArray(argv[7]).toInt();
    try {
        const qint64 before = residentKiB();
        std::unique_ptr<MSComm> tlsSink(opened("socket+tls", argv[1]));
        const qint64 afterOpen = residentKiB();
        std::unique_ptr<MSComm> tlsSource(opened("socket+tls", argv[2]));
        throughput(*tlsSink, *tlsSource, block, 1);
        const qint64 afterFirst = residentKiB();
        const auto [tlsOut, tlsIn] = throughput(*tlsSink, *tlsSource, block, runs);
        const qint64 afterAll = residentKiB();
        testSettings().clear();
        std::unique_ptr<MSComm> clearSink(opened("socket", argv[3]));
        std::unique_ptr<MSComm> clearSource(opened("socket", argv[4]));
        const auto [clearOut, clearIn] = throughput(*clearSink, *clearSource, block, runs);
        std::printf("tls_output_mbps=%.1f tls_input_mbps=%.1f clear_output_mbps=%.1f clear_input_mbps=%.1f "
                    "open_kib=%lld grown_kib=%lld\n",
                    tlsOut, tlsIn, clearOut, clearIn, static_cast<long long>(afterOpen - before),
                    static_cast<long long>(afterAll - afterFirst));
    } catch (const SerialError &error) {
        std::fprintf(stderr, "bench_tls: %s\n", error.what());
        return 1;
    }
    return 0;
}
