// Moves one amount of data through one path of the component, a given
// number of times, with the far end in a process of its own: the work the
// growth check counts (under callgrind, whose count is the same at any
// speed) is that of move() alone.
//   growth_probe PEER local|rfc2217 output|input SIZE data|ff ROUNDS
#include "mscomm.h"
#include "testports.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <sys/resource.h>

namespace {

QString pattern(qsizetype size, bool allFF)
{
    QString text(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        text[i] = QChar(allFF ? 0xFF : ushort(i % 256));
    return text;
}

long freshPages()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void awaitLine(QProcess &peer)
{
    while (!peer.canReadLine()) {
        if (peer.state() != QProcess::Running)
            qFatal("the far end stopped: %s", peer.readAllStandardError().constData());
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// One round: the text goes out and the far end says it took it all, or the
// far end sends as much and every byte of it is read.
[[gnu::noinline]] void move(MSComm &comm, QProcess &peer, bool output, const QString &text)
{
    peer.write("go\n");
    if (output) {
        comm.setOutput(text);
        awaitLine(peer);
        peer.readLine();
        return;
    }
    // Each read hands out a slice of what has come; the loop waits only
    // once everything that came is read.
    for (qsizetype received = 0, got = 0; received < text.size(); received += got) {
        got = comm.input().size();
        if (got == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7)
        qFatal("usage: growth_probe PEER local|rfc2217 output|input SIZE data|ff ROUNDS");
    const bool local = args[2] == QLatin1String("local");
    const bool output = args[3] == QLatin1String("output");
    const qsizetype size = args[4].toLongLong();
    const QString text = pattern(size, args[5] == QLatin1String("ff"));

    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral("/usr/bin/python3"),
               {args[1], args[2], output ? QStringLiteral("take") : QStringLiteral("send"), args[4], args[5]});
    if (!peer.waitForStarted())
        qFatal("cannot start the far end");
    awaitLine(peer);
    const QString where = QString::fromLatin1(peer.readLine().trimmed());
    MSComm comm(testPorts(), testLine);
    openPort(comm, 1, local ? where : QStringLiteral("rfc2217://127.0.0.1:%1").arg(where));

    // The memory each round takes fresh from the system, in pages: a round
    // that copies the whole of a large amount into new memory shows here.
    for (int round = args[6].toInt(); round > 0; --round) {
        const long before = freshPages();
        move(comm, peer, output, text);
        std::printf("%ld\n", freshPages() - before);
    }

    comm.setPortOpen(false);
    peer.closeWriteChannel();
    peer.waitForFinished();
    return 0;
}
