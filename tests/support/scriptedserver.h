#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

// Servers that a test plays itself on loopback, each following a script of
// what goes wrong.

// How a scripted server behaves.
enum class Script {
    Silent,             // accepts and never says a word
    CloseAtAccept,      // lets the client in and closes at once
    CloseAtOptions,     // closes when the client's first bytes arrive
    CloseAtSettings,    // agrees the options, closes when the settings arrive
    RefuseComPort,      // agrees BINARY, refuses COM-PORT-OPTION
    WrongBaud,          // agrees everything, but sets 19200 baud
    NoModemLines,       // agrees everything, never confirms DTR or RTS
    NeverReads,         // agrees everything, then reads nothing more
    LongSubnegotiation, // once open, answers data with data, 20,000 bytes of a notification, data
    EndlessSubnegotiation, // once open, answers data with data and a notification that never ends
    OptionStorm,        // once open, offers and withdraws an option without end, and reads nothing
    SlowToRead,         // once open, reads nothing for 1.5 s from the first data on, then
                        // everything, and confirms a modem line only when it reads the request
};

// An RFC 2217 server that follows a script, on a free port of 127.0.0.1.
class ScriptedServer : public QObject
{
public:
    explicit ScriptedServer(Script script)
        : m_script(script)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *client = m_server.nextPendingConnection();
            if (m_script == Script::CloseAtAccept) {
                client->close();
                return;
            }
            connect(client, &QTcpSocket::readyRead, this, [this, client] { answer(client); });
        });
    }

    // What the client sent once the port was open, protocol and all.
    qint64 bytesReadOnceOpen() const { return m_readOnceOpen; }

    QString address() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    static constexpr char IAC = char(255), WILL = char(251), WONT = char(252), DO = char(253), DONT = char(254),
                          SB = char(250), SE = char(240);
    static constexpr char BINARY = 0, COMPORT = 44;

    // The server's answer to a COM-PORT-OPTION command: the command's own
    // number plus 100, with the value it set.
    static QByteArray answerOf(char command, const QByteArray &value)
    {
        return QByteArray() + IAC + SB + COMPORT + char(command + 100) + value + IAC + SE;
    }

    void answer(QTcpSocket *client)
    {
        if (m_paused)
            return;
        const QByteArray asked = client->readAll();
        const bool settings = asked.contains(QByteArray() + IAC + SB + COMPORT);
        if (m_opened && m_script == Script::SlowToRead) {
            readSlowly(client, asked);
            return;
        }
        if (m_opened && !settings) {
            answerData(client);
            return;
        }
        switch (m_script) {
        case Script::Silent:
            return;
        case Script::CloseAtOptions:
            client->close();
            return;
        case Script::CloseAtSettings:
            if (settings) {
                client->close();
                return;
            }
            break;
        default:
            break;
        }
        if (!settings) {
            const char comPort = m_script == Script::RefuseComPort ? DONT : DO;
            client->write(QByteArray() + IAC + DO + BINARY + IAC + WILL + BINARY + IAC + comPort + COMPORT);
            return;
        }
        // Each setting is answered with 100 more; a wrong baud rate where the script says.
        const QByteArray baud = m_script == Script::WrongBaud ? QByteArray("\x00\x00\x4b\x00", 4)
                                                                : QByteArray("\x00\x00\x25\x80", 4);
        client->write(answerOf(1, baud) + answerOf(2, "\x08") + answerOf(3, "\x01") + answerOf(4, "\x01")
                      + answerOf(5, "\x01"));
        m_opened = true;
        if (m_script == Script::OptionStorm) {
            // The answers go first, so that the port opens before the storm.
            client->flush();
            client->write((QByteArray() + IAC + WILL + char(5) + IAC + WONT + char(5)).repeated(6 << 20));
        }
        if (m_script == Script::NeverReads || m_script == Script::OptionStorm) {
            // What comes now stays in the system's buffers until they are full.
            client->disconnect(this);
            client->setReadBufferSize(1);
        }
    }

    // What the port sends once it is open, when the client sends anything.
    void answerData(QTcpSocket *client)
    {
        if (m_script != Script::LongSubnegotiation && m_script != Script::EndlessSubnegotiation)
            return;
        const QByteArray notification = QByteArray() + IAC + SB + COMPORT + char(107) + QByteArray(20000, 'x')
                                        + (m_script == Script::LongSubnegotiation ? QByteArray() + IAC + SE
                                                                                   : QByteArray(64 << 10, 'y'));
        client->write("before" + notification + "after");
    }

    void readSlowly(QTcpSocket *client, const QByteArray &asked)
    {
        if (!m_pausedOnce) {
            // What comes next stays in the system's buffers for a while.
            m_pausedOnce = m_paused = true;
            client->setReadBufferSize(1);
            QTimer::singleShot(std::chrono::milliseconds(1500), client, [this, client] {
                m_paused = false;
                client->setReadBufferSize(0);
                answer(client);
            });
        }
        m_readOnceOpen += asked.size();
        // A request may come in two reads; its own bytes never pass as data.
        m_seen = m_seen.right(5) + asked;
        for (const char line : {char(8), char(11)}) { // DTR on, RTS on
            if (m_seen.contains(QByteArray() + IAC + SB + COMPORT + char(5) + line)) {
                client->write(answerOf(5, QByteArray(1, line)));
                m_seen.clear();
            }
        }
    }

    Script m_script;
    bool m_opened = false;
    bool m_pausedOnce = false;
    bool m_paused = false;
    qint64 m_readOnceOpen = 0;
    QByteArray m_seen;
    QTcpServer m_server;
};
