#include "pseudoterminal.h"

#include <QTcpSocket>
#include <QTest>

// Under wine, the test cannot make a pseudo-terminal itself: the Linux side
// of the run (tests/windows/linuxside.py, on the port DOVIRAR_LINUX_SIDE
// names) makes one, maps it as a COM port of the run's wine prefix, and
// plays the device at its far end, as this class's Linux form does in the
// test's own process.
namespace {

// One command to the Linux side, and its answer, with the event loop
// running meanwhile so that the program under test goes on working, or not
// running, for a wait that must leave the program's state alone.
enum class Meanwhile { EventLoopRuns, NothingRuns };

QByteArray ask(QTcpSocket &side, const QByteArray &command, std::chrono::milliseconds timeout,
               Meanwhile meanwhile = Meanwhile::EventLoopRuns)
{
    if (side.state() != QAbstractSocket::ConnectedState)
        return {};
    side.write(command + '\n');
    const int most = int(timeout.count()) + 10000;
    if (meanwhile == Meanwhile::NothingRuns) {
        side.waitForBytesWritten(most);
        while (!side.canReadLine() && side.waitForReadyRead(most)) {
        }
    } else {
        (void)QTest::qWaitFor([&] { return side.canReadLine() || side.state() != QAbstractSocket::ConnectedState; },
                              most);
    }
    return side.canReadLine() ? side.readLine().trimmed() : QByteArray();
}

} // namespace

PseudoTerminal::PseudoTerminal()
    : m_linuxSide(std::make_unique<QTcpSocket>())
{
    m_linuxSide->connectToHost(QStringLiteral("127.0.0.1"), quint16(qEnvironmentVariableIntValue("DOVIRAR_LINUX_SIDE")));
    if (!m_linuxSide->waitForConnected(10000)) {
        qWarning("the Linux side of the run (DOVIRAR_LINUX_SIDE) cannot be reached: %s",
                 qPrintable(m_linuxSide->errorString()));
        return;
    }
    const QByteArray answer = ask(*m_linuxSide, "com", std::chrono::seconds(10));
    if (!answer.startsWith("ok ")) {
        qWarning("the Linux side of the run made no COM port: %s", answer.constData());
        return;
    }
    m_devicePath = QString::fromLatin1(answer.mid(3));
    m_master = 0;
}

PseudoTerminal::~PseudoTerminal() = default;

bool PseudoTerminal::send(const QByteArray &bytes)
{
    return ask(*m_linuxSide, "send " + bytes.toHex(), std::chrono::seconds(30)) == "ok";
}

QByteArray PseudoTerminal::receive(qsizetype count, std::chrono::milliseconds timeout)
{
    const QByteArray answer =
        ask(*m_linuxSide, QByteArray("receive ") + QByteArray::number(count) + ' ' + QByteArray::number(timeout.count()),
            timeout);
    return answer.startsWith("data") ? QByteArray::fromHex(answer.mid(5)) : QByteArray();
}

bool PseudoTerminal::waitUntilTaken(std::chrono::milliseconds timeout)
{
    return ask(*m_linuxSide, "taken " + QByteArray::number(timeout.count()), timeout) == "ok";
}

bool PseudoTerminal::waitUntilArrived(std::chrono::milliseconds timeout)
{
    return ask(*m_linuxSide, "arrived " + QByteArray::number(timeout.count()), timeout, Meanwhile::NothingRuns)
           == "ok";
}

bool PseudoTerminal::stream()
{
    return ask(*m_linuxSide, "stream", std::chrono::seconds(10)) == "ok";
}

void PseudoTerminal::hangUp()
{
    (void)ask(*m_linuxSide, "hangup", std::chrono::seconds(10));
    m_master = -1;
}
