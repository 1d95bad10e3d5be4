#pragma once

#include <QTcpSocket>
#include <QTest>

#include <chrono>
#include <memory>

// Under wine, what a test cannot do from inside wine (make a pseudo-terminal
// and play its device, start a peer) the Linux side of the run does for it
// (tests/windows/linuxside.py, on the port DOVIRAR_LINUX_SIDE names): one
// connection holds one thing, which ends with the connection.
namespace LinuxSide {

// A connection to the Linux side, or nothing, said why, where it cannot be
// reached.
inline std::unique_ptr<QTcpSocket> reach()
{
    auto side = std::make_unique<QTcpSocket>();
    side->connectToHost(QStringLiteral("127.0.0.1"), quint16(qEnvironmentVariableIntValue("DOVIRAR_LINUX_SIDE")));
    if (side->waitForConnected(10000))
        return side;
    qWarning("the Linux side of the run (DOVIRAR_LINUX_SIDE) cannot be reached: %s", qPrintable(side->errorString()));
    return nullptr;
}

// While the Linux side works on a command: the event loop runs, so that the
// program under test goes on working, or nothing does, for a wait that must
// leave the program's state alone.
enum class Meanwhile { EventLoopRuns, NothingRuns };

// One command and its answer, or nothing if none comes.
inline QByteArray ask(QTcpSocket *side, const QByteArray &command, std::chrono::milliseconds timeout,
                      Meanwhile meanwhile = Meanwhile::EventLoopRuns)
{
    if (!side || side->state() != QAbstractSocket::ConnectedState)
        return {};
    side->write(command + '\n');
    const int most = int(timeout.count()) + 10000;
    if (meanwhile == Meanwhile::NothingRuns) {
        side->waitForBytesWritten(most);
        while (!side->canReadLine() && side->waitForReadyRead(most)) {
        }
    } else {
        (void)QTest::qWaitFor(
            [&] { return side->canReadLine() || side->state() != QAbstractSocket::ConnectedState; }, most);
    }
    return side->canReadLine() ? side->readLine().trimmed() : QByteArray();
}

} // namespace LinuxSide
