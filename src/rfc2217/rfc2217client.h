#pragma once

#include <QByteArray>
#include <QString>

#include <deque>
#include <optional>

struct telnet_t;
union telnet_event_t;

// The client side of RFC 2217 (Telnet with COM-PORT-OPTION), apart from any
// socket: what the server sends goes in, and serial data, the server's
// answers and the bytes to send come out. Telnet's framing is libtelnet's.
//
// Doubling 0xFF in outgoing serial data is done here (see sendData).
//
// What the server sends is taken as hostile: libtelnet bounds every
// subnegotiation, options other than BINARY, SUPPRESS-GO-AHEAD and
// COM-PORT-OPTION are refused, each option is answered at most once per
// change, and nothing here recurses on input.
class Rfc2217Client
{
public:
    // The settings a port is opened with, and the answers awaited for them.
    enum Setting { BaudRate, DataSize, Parity, StopSize, FlowControl, SettingCount };

    Rfc2217Client();
    ~Rfc2217Client();
    Rfc2217Client(const Rfc2217Client &) = delete;
    Rfc2217Client &operator=(const Rfc2217Client &) = delete;

    // Asks for BINARY both ways and offers COM-PORT-OPTION, all at once.
    void start();
    // Asks for 9600 baud, 8 data bits, no parity, 1 stop bit, no flow
    // control, and DTR and RTS at the given levels, all at once.
    void requestSettings(bool dataTerminalReady, bool requestToSend);
    void setDataTerminalReady(bool high);
    void setRequestToSend(bool high);
    // Asks the server to stop sending serial data for now, or to go on.
    void suspendFlow(bool suspend);

    // Serial data to send; 0xFF is doubled on the wire.
    void sendData(const QByteArray &bytes);
    // Bytes from the server.
    void receive(const char *bytes, qsizetype size);

    // What is ready to go to the server, and the serial data received.
    QByteArray takeOutgoing() { return std::exchange(m_outgoing, {}); }
    QByteArray takeData() { return std::exchange(m_data, {}); }

    // The negotiation: each option is unanswered, agreed or refused.
    enum class Answer { Pending, Agreed, Refused };
    Answer comPortOption() const { return m_comPort; }
    Answer binaryFromServer() const { return m_binaryFromServer; }
    Answer binaryToServer() const { return m_binaryToServer; }
    bool negotiated() const;

    bool allSettingsAnswered() const;
    // A setting that the server answered with another value than asked, described.
    std::optional<QString> refusedSetting() const;

    // How many times the server has confirmed DTR and RTS at a level, in
    // answer to setting it or to being asked for it.
    int confirmations(quint8 controlValue) const { return m_confirmations[controlValue]; }

    // Set when the server broke Telnet's rules beyond recovery.
    const std::optional<QString> &protocolError() const { return m_protocolError; }

    // SET-CONTROL values for DTR and RTS, and for asking their state.
    static constexpr quint8 dtrOn = 8, dtrOff = 9, rtsOn = 11, rtsOff = 12;
    static constexpr quint8 dtrState = 7, rtsState = 10;

private:
    static void handleEvent(telnet_t *telnet, telnet_event_t *event, void *self);
    void handle(const telnet_event_t &event);
    void negotiateOurs(unsigned char option, bool enable);
    void negotiateTheirs(unsigned char option, bool enable);
    static void agree(Answer &answer, bool agreed);
    void handleComPort(const char *buffer, size_t size);
    void handleControlAnswer(quint8 answer);
    void sendComPort(quint8 command, const QByteArray &value);

    telnet_t *m_telnet = nullptr;
    QByteArray m_outgoing;
    QByteArray m_data;
    char *m_dataEnd = nullptr; // where the next run of received data goes
    // Where the stream from the server stands in Telnet's framing.
    enum class Framing { Data, Iac, Option, SubnegotiationOption, Subnegotiation, SubnegotiationIac };
    static Framing commandAfterIac(uchar byte);
    Framing m_framing = Framing::Data;
    bool m_asked = false;
    bool m_ours[256] = {};
    bool m_theirs[256] = {};
    Answer m_comPort = Answer::Pending;
    Answer m_binaryFromServer = Answer::Pending;
    Answer m_binaryToServer = Answer::Pending;
    std::optional<quint32> m_answers[SettingCount];
    int m_confirmations[256] = {};
    // The SET-CONTROL requests sent and not yet answered, oldest first: the
    // server answers each in turn.
    std::deque<quint8> m_controlAsked;
    std::optional<QString> m_protocolError;
};
