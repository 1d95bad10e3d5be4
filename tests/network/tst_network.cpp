// Network ports that go wrong, against servers the test plays itself on
// loopback: refused, unknown, silent, closing at each step of the open,
// not speaking RFC 2217, refusing a setting, confirming no modem line.
#include "mscomm.h"
#include "qtry.h"
#include "raised.h"
#include "testports.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace {

constexpr char IAC = char(255), WILL = char(251), WONT = char(252), DO = char(253), DONT = char(254),
               SB = char(250), SE = char(240);
constexpr char BINARY = 0, COMPORT = 44;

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

    QString address() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    void answer(QTcpSocket *client)
    {
        const QByteArray asked = client->readAll();
        const bool settings = asked.contains(QByteArray() + IAC + SB + COMPORT);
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
        const auto answerOf = [](char command, const QByteArray &value) {
            return QByteArray() + IAC + SB + COMPORT + char(command + 100) + value + IAC + SE;
        };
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

    Script m_script;
    bool m_opened = false;
    QTcpServer m_server;
};

SerialError openFails(MSComm &comm, const QString &address)
{
    return raised([&] { openPort(comm, 1, address); });
}

} // namespace

Q_DECLARE_METATYPE(Script)

class TestNetwork : public QObject
{
    Q_OBJECT

private slots:
    void opensThatFail_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("said");
        QTest::newRow("server closes at accept") << Script::CloseAtAccept << 8002 << "turned the connection away";
        QTest::newRow("server closes at the options") << Script::CloseAtOptions << 8002 << "turned the connection away";
        QTest::newRow("server closes at the settings") << Script::CloseAtSettings << 8002 << "turned the connection away";
        QTest::newRow("server refuses COM-PORT-OPTION")
            << Script::RefuseComPort << 8018 << "does not speak RFC 2217: it refused COM-PORT-OPTION";
        QTest::newRow("server sets another baud rate")
            << Script::WrongBaud << 8018 << "did not accept the settings: the server set the baud rate to 19200, not 9600";
    }

    void opensThatFail()
    {
        QFETCH(Script, script);
        QFETCH(int, number);
        QFETCH(QString, said);
        ScriptedServer server(script);
        MSComm comm(testPorts(), testLine);
        const SerialError error = openFails(comm, server.address());
        QCOMPARE(error.number(), number);
        QVERIFY2(error.description().contains(said), qPrintable(error.description()));
        QVERIFY(!comm.portOpen());
    }

    // A server that never answers: the open waits its whole bound for an
    // answer and then gives up, and the event loop, and so the window's
    // painting, goes on meanwhile. How soon it ends after the bound is
    // ./bench's to say: this holds on a machine of any speed.
    void aSilentServerTimesOutWhileTheProgramPaints()
    {
        ScriptedServer server(Script::Silent);
        MSComm comm(testPorts(), testLine);
        int ticks = 0;
        QTimer paint;
        connect(&paint, &QTimer::timeout, [&] { ++ticks; });
        paint.start(20);
        QElapsedTimer took;
        took.start();
        const SerialError error = openFails(comm, server.address());
        QCOMPARE(error.kind(), SerialErrorKind::TimedOut);
        QVERIFY2(error.description().contains(QStringLiteral("no answer from 127.0.0.1")), qPrintable(error.description()));
        QVERIFY2(took.elapsed() >= 2900, qPrintable(QString::number(took.elapsed())));
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    }

    void connectionsThatFail_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("said");
        // A port that nothing listens on: bound, then let go.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        QTest::newRow("refused, rfc2217") << QStringLiteral("rfc2217://127.0.0.1:%1").arg(port) << 8014
                                          << "connection refused: nothing listens at 127.0.0.1:";
        QTest::newRow("refused, socket, IPv6") << QStringLiteral("socket://[::1]:%1").arg(port) << 8014
                                               << "connection refused";
        // A name that the system rejects before any lookup leaves the machine.
        QTest::newRow("unknown host") << QStringLiteral("rfc2217://bad..host:7000") << 8015 << "unknown host bad..host";
        // Too long for any name the system could look up; shown shortened.
        QTest::newRow("a 10,000-character host") << QStringLiteral("rfc2217://%1:7000").arg(QString(10000, 'h'))
                                                  << 8015 << "unknown host hhhh";
        QTest::newRow("no port") << QStringLiteral("rfc2217://127.0.0.1") << 8013 << "no port number";
        QTest::newRow("port out of range") << QStringLiteral("socket://127.0.0.1:70000") << 8013 << "out of range";
        QTest::newRow("unknown scheme") << QStringLiteral("telnet://127.0.0.1:23") << 8013 << "unknown scheme";
        QTest::newRow("junk after the port") << QStringLiteral("socket://127.0.0.1:23/x?y") << 8013 << "not HOST:PORT";
    }

    void connectionsThatFail()
    {
        QFETCH(QString, address);
        QFETCH(int, number);
        QFETCH(QString, said);
        MSComm comm(testPorts(), testLine);
        const SerialError error = openFails(comm, address);
        QCOMPARE(error.number(), number);
        QVERIFY2(error.description().contains(said), qPrintable(error.description()));
        // The address as written, or its beginning where it is too long to show.
        const QString shown = address.size() > 120 ? address.left(79) : address + QLatin1Char(')');
        QVERIFY2(error.description().startsWith(QStringLiteral("COM1 (") + shown), qPrintable(error.description()));
        QVERIFY2(error.description().size() < 400, qPrintable(error.description()));
    }

    // Closing lets queued output go out as long as a local port does, and
    // then says how much did not. How long the close takes is measured by
    // ./bench against the drain's bound.
    void closingWithOutputTheServerWillNotTake()
    {
        ScriptedServer server(Script::NeverReads);
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, server.address());
        comm.setOutput(QString(32 << 20, QLatin1Char('x')));
        const SerialError error = raised([&] { comm.setPortOpen(false); });
        QCOMPARE(error.kind(), SerialErrorKind::OutputNotDrained);
        QVERIFY2(error.description().contains(QStringLiteral("bytes not sent")), qPrintable(error.description()));
        // Only the user's bytes count, never the protocol's own.
        static const QRegularExpression count(QStringLiteral("(\\d+) bytes not sent"));
        const qint64 unsent = count.match(error.description()).captured(1).toLongLong();
        QVERIFY2(unsent > 0 && unsent <= (32 << 20), qPrintable(error.description()));
        QVERIFY(!comm.portOpen());
    }

    // Bytes inside a subnegotiation are never data, however long: one longer
    // than the client takes ends the session, with what came before kept.
    void protocolIsNeverData_data()
    {
        QTest::addColumn<Script>("script");
        QTest::newRow("20,000 bytes") << Script::LongSubnegotiation;
        QTest::newRow("never ends") << Script::EndlessSubnegotiation;
    }

    void protocolIsNeverData()
    {
        QFETCH(Script, script);
        ScriptedServer server(script);
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, server.address());
        comm.setOutput(QStringLiteral("go"));
        WITH_QTRY_NARROWING(QTRY_VERIFY(!comm.portOpen()));
        QCOMPARE(comm.input(), QStringLiteral("before"));
        const SerialError error = raised([&] { comm.input(); });
        QCOMPARE(error.kind(), SerialErrorKind::DeviceDisconnected);
        QVERIFY2(error.description().contains(QStringLiteral("broke the Telnet protocol: a subnegotiation longer")),
                 qPrintable(error.description()));
    }

    // A server that makes the client answer and never reads the answers:
    // they are not kept without end, the session ends, and none of the
    // storm shows as data.
    void aServerThatAsksAndNeverReads()
    {
        ScriptedServer server(Script::OptionStorm);
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, server.address());
        WITH_QTRY_NARROWING(QTRY_VERIFY_WITH_TIMEOUT(!comm.portOpen(), 60000));
        const SerialError error = raised([&] { comm.input(); });
        QCOMPARE(error.kind(), SerialErrorKind::DeviceDisconnected);
        QVERIFY2(error.description().contains(QStringLiteral("does not read")), qPrintable(error.description()));
        // No byte of it was kept to be read.
        QVERIFY2(!error.description().contains(QStringLiteral("kept")), qPrintable(error.description()));
    }

    // A server with no modem lines behind it never confirms DTR: the port
    // is still usable, and a click on the line says it has none.
    void aModemLineThatIsNeverConfirmed()
    {
        ScriptedServer server(Script::NoModemLines);
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, server.address());
        const SerialError error = raised([&] { comm.setDTREnable(true); });
        QCOMPARE(error.kind(), SerialErrorKind::NoModemLines);
        QVERIFY2(error.description().contains(QStringLiteral("did not confirm it")), qPrintable(error.description()));
        QVERIFY(comm.portOpen());
        QVERIFY(comm.dtrEnable()); // kept for the next open
    }
};

QTEST_GUILESS_MAIN(TestNetwork)
#include "tst_network.moc"
