#include "pseudoterminal.h"

#include "linuxside.h"

// Under wine, the test cannot make a pseudo-terminal itself: the Linux side
// of the run makes one, maps it as a COM port of the run's wine prefix, and
// plays the device at its far end, as this class's Linux form does in the
// test's own process.
using LinuxSide::ask;
using LinuxSide::Meanwhile;

PseudoTerminal::PseudoTerminal()
    : m_linuxSide(LinuxSide::reach())
{
    if (!m_linuxSide)
        return;
    const QByteArray answer = ask(m_linuxSide.get(), "com", std::chrono::seconds(10));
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
    return ask(m_linuxSide.get(), "send " + bytes.toHex(), std::chrono::seconds(30)) == "ok";
}

QByteArray PseudoTerminal::receive(qsizetype count, std::chrono::milliseconds timeout)
{
    const QByteArray answer =
        ask(m_linuxSide.get(), QByteArray("receive ") + QByteArray::number(count) + ' ' + QByteArray::number(timeout.count()),
            timeout);
    return answer.startsWith("data") ? QByteArray::fromHex(answer.mid(5)) : QByteArray();
}

bool PseudoTerminal::waitUntilTaken(std::chrono::milliseconds timeout)
{
    return ask(m_linuxSide.get(), "taken " + QByteArray::number(timeout.count()), timeout) == "ok";
}

bool PseudoTerminal::waitUntilArrived(std::chrono::milliseconds timeout)
{
    return ask(m_linuxSide.get(), "arrived " + QByteArray::number(timeout.count()), timeout, Meanwhile::NothingRuns)
           == "ok";
}

bool PseudoTerminal::stream()
{
    return ask(m_linuxSide.get(), "stream", std::chrono::seconds(10)) == "ok";
}

void PseudoTerminal::hangUp()
{
    (void)ask(m_linuxSide.get(), "hangup", std::chrono::seconds(10));
    m_master = -1;
}
