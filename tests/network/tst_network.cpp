// Network ports that go wrong, against servers the test plays itself on
// loopback: refused, unknown, silent, closing at each step of the open,
// not speaking RFC 2217, refusing a setting, confirming no modem line.
#include "mscomm.h"
#include "scriptedserver.h"
#include "qtry.h"
#include "raised.h"
#include "testports.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace {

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

    // A program that closes gives the open up: that is no time-out, and
    // the message, never shown, says so.
    void anOpenGivenUpIsNotATimeOut()
    {
        ScriptedServer server(Script::Silent);
        MSComm comm(testPorts(), testLine);
        QTimer::singleShot(100, &comm, [&comm] { comm.abandonWaiting(); });
        const SerialError error = openFails(comm, server.address());
        QCOMPARE(error.kind(), SerialErrorKind::WaitGivenUp);
        QVERIFY2(error.description().contains(QStringLiteral("the program is closing")), qPrintable(error.description()));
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
