#include "rfc2217client.h"

#include <libtelnet.h>

#include <QtEndian>

#include <algorithm>
#include <cstring>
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
    FlowControlSuspend = 12,
    FlowControlResume = 13,
};
constexpr quint8 serverOffset = 100;

constexpr quint32 baudRate = 9600;
constexpr quint8 eightDataBits = 8;
constexpr quint8 noParity = 1;
constexpr quint8 oneStopBit = 1;
constexpr quint8 noFlowControl = 1;

// The options this client takes part in; every other one is refused.
bool isKnownOption(unsigned char option)
{
    return option == TELNET_TELOPT_BINARY || option == TELNET_TELOPT_SGA || option == comPortTelopt;
}

QByteArray byte(quint8 value)
{
    return QByteArray(1, char(value));
}

} // namespace

// libtelnet negotiates options itself, but tells nothing of a request of
// ours that the server refused; so it only frames here (proxy mode), and the
// few options this client knows are negotiated below, each answered at most
// once per change, so that no two sides can loop on them.
Rfc2217Client::Rfc2217Client()
    : m_telnet(telnet_init(nullptr, &Rfc2217Client::handleEvent, TELNET_FLAG_PROXY, this))
{
}

Rfc2217Client::~Rfc2217Client()
{
    telnet_free(m_telnet);
}

void Rfc2217Client::start()
{
    m_asked = true;
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(m_telnet, TELNET_WILL, comPortTelopt);
}

bool Rfc2217Client::negotiated() const
{
    return m_comPort != Answer::Pending && m_binaryFromServer != Answer::Pending
           && m_binaryToServer != Answer::Pending;
}

void Rfc2217Client::requestSettings(bool dataTerminalReady, bool requestToSend)
{
    QByteArray baud(4, '\0');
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

void Rfc2217Client::suspendFlow(bool suspend)
{
    sendComPort(suspend ? FlowControlSuspend : FlowControlResume, {});
}

void Rfc2217Client::sendComPort(quint8 command, const QByteArray &value)
{
    if (command == SetControl)
        m_controlAsked.push_back(quint8(value.at(0)));
    telnet_subnegotiation(m_telnet, comPortTelopt, (byte(command) + value).constData(), size_t(value.size() + 1));
}

// Serial data goes on the wire as it is, but for 0xFF, which Telnet doubles:
// runs without 0xFF are found by memchr and copied whole, and 0xFF after
// 0xFF is doubled on the spot. Hand-written for throughput, not left to
// telnet_send: see docs/architecture.md.
void Rfc2217Client::sendData(const QByteArray &bytes)
{
    const char *in = bytes.constData();
    const char *const end = in + bytes.size();
    if (!std::memchr(in, 0xFF, size_t(bytes.size()))) {
        m_outgoing.append(bytes); // onto nothing, this shares the bytes
        return;
    }
    const qsizetype start = m_outgoing.size();
    m_outgoing.resize(start + 2 * bytes.size()); // room for every byte doubled
    char *out = m_outgoing.data() + start;
    while (in < end) {
        if (*in == '\xff') {
            *out++ = *in;
            *out++ = *in++;
            continue;
        }
        const auto *run = static_cast<const char *>(std::memchr(in, 0xFF, size_t(end - in)));
        const char *runEnd = run ? run : end;
        out = std::copy(in, runEnd, out);
        in = runEnd;
    }
    m_outgoing.truncate(out - m_outgoing.constData());
}

// Serial data is copied straight out of the stream here, 0xFF undoubled,
// and each command goes to libtelnet whole, so that libtelnet is in its data
// state between commands: a stream of 0xFF costs a copy, not a call a byte.
// Only the framing is followed here; libtelnet reads every command.
void Rfc2217Client::receive(const char *bytes, qsizetype size)
{
    if (m_protocolError)
        return; // the session is over; nothing more is read into it
    // Serial data is never longer than the wire it came on.
    const qsizetype before = m_data.size();
    m_data.resize(before + size);
    m_dataEnd = m_data.data() + before;
    const auto *wire = reinterpret_cast<const uchar *>(bytes);
    qsizetype command = 0; // where this buffer's share of the command under way begins
    for (qsizetype i = 0; i < size && !m_protocolError;) {
        if (m_framing == Framing::Data) {
            while (i < size && wire[i] != TELNET_IAC)
                *m_dataEnd++ = char(wire[i++]);
            if (i < size) {
                m_framing = Framing::Iac;
                ++i;
            }
            continue;
        }
        const uchar byte = wire[i++];
        switch (m_framing) {
        case Framing::Iac:
            if (byte == TELNET_IAC) {
                *m_dataEnd++ = char(byte);
                m_framing = Framing::Data;
                continue;
            }
            // A command: its IAC, maybe at the end of the buffer before, goes first.
            telnet_recv(m_telnet, "\xff", 1);
            command = i - 1;
            m_framing = commandAfterIac(byte);
            break;
        case Framing::Option:
            m_framing = Framing::Data;
            break;
        case Framing::SubnegotiationOption:
            m_framing = Framing::Subnegotiation;
            break;
        case Framing::Subnegotiation:
            if (byte == TELNET_IAC)
                m_framing = Framing::SubnegotiationIac;
            break;
        case Framing::SubnegotiationIac:
            // IAC SE ends it. Any other command ends it too, against the
            // rules, and libtelnet reads that command as one outside.
            m_framing = byte == TELNET_IAC  ? Framing::Subnegotiation
                        : byte == TELNET_SE ? Framing::Data
                                            : commandAfterIac(byte);
            break;
        case Framing::Data:
            break;
        }
        if (m_framing == Framing::Data)
            telnet_recv(m_telnet, bytes + command, size_t(i - command));
    }
    // A command that goes on in the next buffer: libtelnet has what came of it.
    if (m_framing != Framing::Data && m_framing != Framing::Iac && !m_protocolError)
        telnet_recv(m_telnet, bytes + command, size_t(size - command));
    m_data.truncate(m_dataEnd - m_data.constData());
}

// Where the framing stands after IAC and `byte`, other than a doubled IAC.
Rfc2217Client::Framing Rfc2217Client::commandAfterIac(uchar byte)
{
    if (byte == TELNET_SB)
        return Framing::SubnegotiationOption;
    if (byte >= TELNET_WILL && byte <= TELNET_DONT)
        return Framing::Option; // the option follows
    return Framing::Data;
}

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

void Rfc2217Client::handle(const telnet_event_t &event)
{
    if (m_protocolError)
        return; // nothing after a broken rule is taken in: not even as data
    switch (event.type) {
    case TELNET_EV_DATA:
        m_dataEnd = std::copy_n(event.data.buffer, event.data.size, m_dataEnd);
        break;
    case TELNET_EV_SEND:
        m_outgoing.append(event.data.buffer, qsizetype(event.data.size));
        break;
    case TELNET_EV_DO:
    case TELNET_EV_DONT:
        negotiateOurs(event.neg.telopt, event.type == TELNET_EV_DO);
        break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
        negotiateTheirs(event.neg.telopt, event.type == TELNET_EV_WILL);
        break;
    case TELNET_EV_SUBNEGOTIATION:
        if (event.sub.telopt == comPortTelopt)
            handleComPort(event.sub.buffer, event.sub.size);
        break;
    case TELNET_EV_ERROR:
        m_protocolError = QString::fromLatin1(event.error.msg);
        break;
    case TELNET_EV_COMPRESS:
        // libtelnet inflates what follows a server's COMPRESS2 marker,
        // asked for or not; this client never agrees to it.
        if (event.compress.state)
            m_protocolError = QStringLiteral("the server began compressing its data, which was never agreed");
        break;
    case TELNET_EV_WARNING:
        // libtelnet gives up on a subnegotiation longer than it keeps, and
        // would take the rest of it for data. It says so in a warning whose
        // code it leaves unset (the fuzzer found garbage there), so its
        // words are what tell it.
        if (qstrcmp(event.error.msg, "subnegotiation buffer size limit reached") == 0)
            m_protocolError = QStringLiteral("a subnegotiation longer than the client takes (%1)")
                                  .arg(QString::fromLatin1(event.error.msg));
        break;
    default:
        break; // other warnings, and what refused options would carry
    }
}

// The server asks this client to do an option (DO), or not (DONT), or
// answers its own offer (WILL BINARY, WILL COM-PORT-OPTION).
void Rfc2217Client::negotiateOurs(unsigned char option, bool enable)
{
    if (!isKnownOption(option)) {
        if (enable)
            telnet_negotiate(m_telnet, TELNET_WONT, option);
        return;
    }
    bool &on = m_ours[option];
    const bool offered = option != TELNET_TELOPT_SGA; // BINARY and COM-PORT-OPTION were offered at start
    if (enable && !on && !(offered && m_asked))
        telnet_negotiate(m_telnet, TELNET_WILL, option); // agreeing to what the server asks
    if (!enable && on)
        telnet_negotiate(m_telnet, TELNET_WONT, option);
    on = enable;
    if (option == comPortTelopt)
        agree(m_comPort, enable);
    else if (option == TELNET_TELOPT_BINARY)
        agree(m_binaryToServer, enable);
}

// The server offers to do an option (WILL), or stops (WONT), or answers
// this client's request (DO BINARY).
void Rfc2217Client::negotiateTheirs(unsigned char option, bool enable)
{
    const bool accepted = option == TELNET_TELOPT_BINARY || option == TELNET_TELOPT_SGA;
    if (!accepted) {
        if (enable)
            telnet_negotiate(m_telnet, TELNET_DONT, option);
        return;
    }
    bool &on = m_theirs[option];
    const bool requested = option == TELNET_TELOPT_BINARY; // asked for at start
    if (enable && !on && !(requested && m_asked))
        telnet_negotiate(m_telnet, TELNET_DO, option);
    if (!enable && on)
        telnet_negotiate(m_telnet, TELNET_DONT, option);
    on = enable;
    if (option == TELNET_TELOPT_BINARY)
        agree(m_binaryFromServer, enable);
}

// Each answer goes with the oldest request still open. A level of DTR or
// RTS confirms that level. A server that answers a line's request with
// another field (sredird reports the flow control) is asked for the line's
// state, which it does report.
void Rfc2217Client::handleControlAnswer(quint8 answer)
{
    std::optional<quint8> asked;
    if (!m_controlAsked.empty()) {
        asked = m_controlAsked.front();
        m_controlAsked.pop_front();
    }
    const auto isLevel = [](quint8 value) {
        return value == dtrOn || value == dtrOff || value == rtsOn || value == rtsOff;
    };
    if (asked == noFlowControl) {
        m_answers[FlowControl] = answer;
    } else if (isLevel(answer)) {
        if (m_confirmations[answer] < std::numeric_limits<int>::max())
            ++m_confirmations[answer];
    } else if (asked == dtrOn || asked == dtrOff) {
        sendComPort(SetControl, byte(dtrState));
    } else if (asked == rtsOn || asked == rtsOff) {
        sendComPort(SetControl, byte(rtsState));
    }
}

void Rfc2217Client::agree(Answer &answer, bool agreed)
{
    answer = agreed ? Answer::Agreed : Answer::Refused;
}

// The server's answers to settings, and what it reports on its own (line and
// modem state, flow control), which is taken in and never shown as data.
void Rfc2217Client::handleComPort(const char *buffer, size_t size)
{
    if (size < 2)
        return;
    const auto command = quint8(buffer[0]);
    const auto *value = reinterpret_cast<const uchar *>(buffer + 1);
    switch (command) {
    case SetBaudRate + serverOffset:
        // A server may answer with a wider number than asked (sredird sends
        // eight bytes on 64-bit systems), its leading four being the value.
        if (size >= 5)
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
        handleControlAnswer(value[0]);
        break;
    default:
        break;
    }
}
