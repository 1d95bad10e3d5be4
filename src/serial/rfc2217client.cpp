/*
 * Runs the client side of a telnet session that controls a remote serial port, using libtelnet and
 * no socket of its own. Network bytes enter through receive, and libtelnet calls back into handle,
 * which sorts them into serial data, option answers and setting answers. Whatever has to go to the
 * server, libtelnet's own replies included, collects in m_outgoing. The session runs from start
 * through negotiated to requestSettings, and then allSettingsAnswered and refusedSetting tell how
 * the settings fared.
 */
#include "rfc2217client.h"

#include <libtelnet.h>

#include <QtEndian>

#include <limits>

namespace {

constexpr unsigned char comPortTelopt = 44;

// Commands from client to server; the server answers each with 100 more.
enum Command : quint8 {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
};
constexpr quint8 serverOffset = 100;

// These values are both sent by requestSettings and compared by refusedSetting, so a change here
// alters the request and the check together.
constexpr quint32 baudRate = 9600;
constexpr quint8 eightDataBits = 8;
constexpr quint8 noParity = 1;
constexpr quint8 oneStopBit = 1;
constexpr quint8 noFlowControl = 1;

// What this client will do and let the server do; everything else is refused.
const telnet_telopt_t options[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {comPortTelopt, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

QByteArray byte(quint8 value)
{
    return QByteArray(1, char(value));
}

} // namespace

// libtelnet keeps this pointer for its callbacks, so the object must stay at its address while the
// session lives.
Rfc2217Client::Rfc2217Client()
    : m_telnet(telnet_init(options, &Rfc2217Client::handleEvent, 0, this))
{
}

Rfc2217Client::~Rfc2217Client()
{
    telnet_free(m_telnet);
}

// Binary mode is settled for each direction separately: WILL covers what the client sends, DO what
// the server sends.
void Rfc2217Client::start()
{
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(m_telnet, TELNET_WILL, comPortTelopt);
}

// A refusal counts as an answer too, so true does not mean agreed. A silent server leaves this
// false, so waiting for it needs a time limit.
bool Rfc2217Client::negotiated() const
{
    return m_comPort != Answer::Pending && m_binaryFromServer != Answer::Pending
           && m_binaryToServer != Answer::Pending;
}

// Sends everything without waiting for answers in between; they come in later through
// handleComPort.
void Rfc2217Client::requestSettings(bool dataTerminalReady, bool requestToSend)
{
    QByteArray baud(4, '\0');
    // The baud rate travels as four bytes, highest first: 9600 becomes 00 00 25 80 in hexadecimal.
    qToBigEndian(baudRate, baud.data());
    sendComPort(SetBaudRate, baud);
    sendComPort(SetDataSize, byte(eightDataBits));
    sendComPort(SetParity, byte(noParity));
    sendComPort(SetStopSize, byte(oneStopBit));
    sendComPort(SetControl, byte(noFlowControl));
    setDataTerminalReady(dataTerminalReady);
    setRequestToSend(requestToSend);
}

void Rfc2217Client::setDataTerminalReady(bool high)
{
    sendComPort(SetControl, byte(high ? dtrOn : dtrOff));
}

void Rfc2217Client::setRequestToSend(bool high)
{
    sendComPort(SetControl, byte(high ? rtsOn : rtsOff));
}

void Rfc2217Client::sendComPort(quint8 command, const QByteArray &value)
{
    // The extra 1 is the command byte in front of the value. libtelnet adds the framing and
    // doubles any byte of 255 inside.
    telnet_subnegotiation(m_telnet, comPortTelopt, (byte(command) + value).constData(), size_t(value.size() + 1));
}

void Rfc2217Client::sendData(const QByteArray &bytes)
{
    // A data byte of 255 goes out doubled, so that the server does not take it for a telnet
    // command.
    telnet_send(m_telnet, bytes.constData(), size_t(bytes.size()));
}

// The bytes may end in the middle of a telnet sequence; libtelnet keeps its state until the next
// call.
void Rfc2217Client::receive(const char *bytes, qsizetype size)
{
    if (m_protocolError)
        return; // the session is over; nothing more is read into it
    telnet_recv(m_telnet, bytes, size_t(size));
}

// Asks only whether answers came, not whether they match. DTR and RTS are not among them; their
// answers are counted in m_confirmations.
bool Rfc2217Client::allSettingsAnswered() const
{
    for (const auto &answer : m_answers)
        if (!answer)
            return false;
    return true;
}

std::optional<QString> Rfc2217Client::refusedSetting() const
{
    struct Expected
    {
        Setting setting;
        quint32 value;
        const char *name;
    };
    static const Expected expected[] = {
        {BaudRate, baudRate, "baud rate"},  {DataSize, eightDataBits, "data bits"},
        {Parity, noParity, "parity"},       {StopSize, oneStopBit, "stop bits"},
        {FlowControl, noFlowControl, "flow control"},
    };
    // Settings without an answer are passed over, so an empty result is final only after
    // allSettingsAnswered. The first mismatch is reported, such as a baud rate of 19200 instead of
    // 9600.
    for (const Expected &e : expected)
        if (m_answers[e.setting] && *m_answers[e.setting] != e.value)
            return QStringLiteral("the server set the %1 to %2, not %3")
                .arg(QLatin1String(e.name))
                .arg(*m_answers[e.setting])
                .arg(e.value);
    return std::nullopt;
}

void Rfc2217Client::handleEvent(telnet_t *, telnet_event_t *event, void *self)
{
    static_cast<Rfc2217Client *>(self)->handle(*event);
}

// Runs inside the telnet_ calls of the other methods, so m_outgoing and m_data have grown by the
// time those return.
void Rfc2217Client::handle(const telnet_event_t &event)
{
    const auto agreedOrRefused = [&](Answer &answer, bool agreed) {
        answer = agreed ? Answer::Agreed : Answer::Refused;
    };
    switch (event.type) {
    case TELNET_EV_DATA:
        m_data.append(event.data.buffer, qsizetype(event.data.size));
        break;
    case TELNET_EV_SEND:
        m_outgoing.append(event.data.buffer, qsizetype(event.data.size));
        break;
    // DO and DONT answer what this client offered to do, so binary here means the direction to the
    // server; WILL and WONT below speak of the server's own side.
    case TELNET_EV_DO:
    case TELNET_EV_DONT:
        if (event.neg.telopt == comPortTelopt)
            agreedOrRefused(m_comPort, event.type == TELNET_EV_DO);
        else if (event.neg.telopt == TELNET_TELOPT_BINARY)
            agreedOrRefused(m_binaryToServer, event.type == TELNET_EV_DO);
        break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
        if (event.neg.telopt == TELNET_TELOPT_BINARY)
            agreedOrRefused(m_binaryFromServer, event.type == TELNET_EV_WILL);
        break;
    case TELNET_EV_SUBNEGOTIATION:
        if (event.sub.telopt == comPortTelopt)
            handleComPort(event.sub.buffer, event.sub.size);
        break;
    // Once set, this makes receive ignore all further input.
    case TELNET_EV_ERROR:
        m_protocolError = QString::fromLatin1(event.error.msg);
        break;
    default:
        break; // warnings, and what refused options would carry
    }
}

// The server's answers to settings, and what it reports on its own (line and
// modem state, flow control), which is taken in and never shown as data.
void Rfc2217Client::handleComPort(const char *buffer, size_t size)
{
    // Each case below reads at least one value byte after the command.
    if (size < 2)
        return;
    const auto command = quint8(buffer[0]);
    const auto *value = reinterpret_cast<const uchar *>(buffer + 1);
    switch (command) {
    case SetBaudRate + serverOffset:
        // One command byte and four for the rate; any other length leaves the setting unanswered.
        if (size == 5)
            m_answers[BaudRate] = qFromBigEndian<quint32>(value);
        break;
    case SetDataSize + serverOffset:
        m_answers[DataSize] = value[0];
        break;
    case SetParity + serverOffset:
        m_answers[Parity] = value[0];
        break;
    case SetStopSize + serverOffset:
        m_answers[StopSize] = value[0];
        break;
    case SetControl + serverOffset:
        // One command answers for flow control and for DTR and RTS, so the value tells them apart:
        // 1 to 3 is kept as the flow control setting, and others are counted by value, stopping at
        // the largest int instead of overflowing.
        if (value[0] >= 1 && value[0] <= 3) // outbound flow control
            m_answers[FlowControl] = value[0];
        else if (m_confirmations[value[0]] < std::numeric_limits<int>::max())
            ++m_confirmations[value[0]];
        break;
    default:
        break;
    }
}
