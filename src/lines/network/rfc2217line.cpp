#include "rfc2217line.h"

#include "linebounds.h"

Rfc2217Line::Rfc2217Line(const PortAddress &address, QObject *parent)
    : NetworkLine(address, parent)
{
}

LineResult Rfc2217Line::open(ModemLines lines)
{
    const QDeadlineTimer deadline(LineBounds::answer);
    if (auto failure = connectToServer(deadline))
        return failure;
    return negotiate(lines, deadline);
}

// Two round trips after the connection: the options, then every setting at
// once; each time all the answers are awaited together.
LineResult Rfc2217Line::negotiate(ModemLines lines, QDeadlineTimer deadline)
{
    m_client.start();
    flush();
    const auto protocolBroken = [this] { return m_client.protocolError().has_value(); };
    if (const Wait wait = waitUntil([&] { return m_client.negotiated() || protocolBroken(); }, deadline);
        wait != Wait::Done)
        return waitFailed(wait, QStringLiteral("to the Telnet options"));
    if (protocolBroken())
        return brokeTheProtocol();
    if (m_client.comPortOption() != Rfc2217Client::Answer::Agreed)
        return LineFailure{SerialErrorKind::ProtocolRefused,
                           QStringLiteral("the server at %1 does not speak RFC 2217: it refused COM-PORT-OPTION")
                               .arg(endpoint())};
    if (m_client.binaryFromServer() != Rfc2217Client::Answer::Agreed
        || m_client.binaryToServer() != Rfc2217Client::Answer::Agreed)
        return LineFailure{SerialErrorKind::ProtocolRefused,
                           QStringLiteral("the server at %1 refused BINARY, so CR and NUL would not pass unchanged")
                               .arg(endpoint())};

    // DTR and RTS go with the settings; a server with no modem lines behind
    // it never confirms them, and is still a usable port.
    m_client.requestSettings(lines.dataTerminalReady, lines.requestToSend);
    flush();
    if (const Wait wait = waitUntil([&] { return m_client.allSettingsAnswered() || protocolBroken(); }, deadline);
        wait != Wait::Done)
        return waitFailed(wait, QStringLiteral("to the settings (9600 baud, 8N1, no flow control)"));
    if (protocolBroken())
        return brokeTheProtocol();
    if (auto refused = m_client.refusedSetting())
        return LineFailure{SerialErrorKind::ProtocolRefused,
                           QStringLiteral("the server at %1 did not accept the settings: %2").arg(endpoint(), *refused)};
    markOpened();
    return std::nullopt;
}

LineFailure Rfc2217Line::brokeTheProtocol() const
{
    return {SerialErrorKind::ProtocolRefused, QStringLiteral("the server at %1 broke the Telnet protocol: %2")
                                                  .arg(endpoint(), m_client.protocolError().value_or(QString()))};
}

LineResult Rfc2217Line::setDataTerminalReady(bool high)
{
    m_client.setDataTerminalReady(high);
    return setModemLine(high ? Rfc2217Client::dtrOn : Rfc2217Client::dtrOff,
                        high ? Rfc2217Client::dtrOff : Rfc2217Client::dtrOn, "DTR");
}

LineResult Rfc2217Line::setRequestToSend(bool high)
{
    m_client.setRequestToSend(high);
    return setModemLine(high ? Rfc2217Client::rtsOn : Rfc2217Client::rtsOff,
                        high ? Rfc2217Client::rtsOff : Rfc2217Client::rtsOn, "RTS");
}

// The server confirms a line it has set. One that has no modem lines behind
// it never does (ser2net before a pseudo-terminal), or reports the line at
// the other level when asked (sredird).
LineResult Rfc2217Line::setModemLine(quint8 value, quint8 opposite, const char *name)
{
    const int confirmed = m_client.confirmations(value);
    const int contradicted = m_client.confirmations(opposite);
    flush();
    const auto answered = [&] {
        return m_client.confirmations(value) > confirmed || m_client.confirmations(opposite) > contradicted;
    };
    const Wait wait = waitUntil(answered, QDeadlineTimer(LineBounds::answer));
    if (wait == Wait::Done && m_client.confirmations(value) > confirmed)
        return std::nullopt;
    if (wait == Wait::Abandoned || wait == Wait::Ended)
        return waitFailed(wait, QStringLiteral("to confirm %1").arg(QLatin1String(name)));
    if (m_client.confirmations(opposite) > contradicted)
        return LineFailure{SerialErrorKind::NoModemLines,
                           QStringLiteral("cannot set %1: the server at %2 reports it unchanged "
                                          "(the device has no modem-control lines)")
                               .arg(QLatin1String(name), endpoint())};
    return LineFailure{SerialErrorKind::NoModemLines,
                       QStringLiteral("cannot set %1: the server at %2 did not confirm it within %3 s "
                                      "(the device has no modem-control lines)")
                           .arg(QLatin1String(name), endpoint())
                           .arg(LineBounds::answer.count() / 1000.0)};
}

QByteArray Rfc2217Line::dataIn(const QByteArray &wire)
{
    m_client.receive(wire.constData(), wire.size());
    // A server that broke Telnet's rules once the port is open cannot be
    // read any further: what it sends next could be taken for data. (While
    // opening, the open reports it.)
    if (m_client.protocolError() && isOpen()) {
        breakOff(brokeTheProtocol().reason);
        return m_client.takeData(); // what came before the broken rule
    }
    flush(); // the parser answers the server's own requests at once
    return m_client.takeData();
}

// RFC 2217's own flow control, for a server that honours it; the TCP
// window holds back one that does not.
void Rfc2217Line::holdBack(bool on)
{
    m_client.suspendFlow(on);
    flush();
}

QByteArray Rfc2217Line::encode(const QByteArray &data)
{
    flush(); // whatever the parser owes the server goes before the data
    // With nothing else outgoing, data without 0xFF goes as it is, uncopied.
    m_client.sendData(data);
    return m_client.takeOutgoing();
}

void Rfc2217Line::flush()
{
    const QByteArray outgoing = m_client.takeOutgoing();
    writeProtocol(outgoing);
}
