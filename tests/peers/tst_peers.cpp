// Network ports against servers that no one here wrote: ser2net, as raw TCP
// and as RFC 2217, in front of a pseudo-terminal that the test holds; and
// pyserial's RFC 2217 server over its loop:// port. Everything on loopback.
#include "bytes.h"
#include "modalboxwatcher.h"
#include "mscomm.h"
#include "peerserver.h"
#include "pseudoterminal.h"
#include "qtry.h"
#include "raised.h"
#include "reading.h"
#include "testports.h"
#include "windowdriver.h"

#include <QProcess>
#include <QTest>

namespace {

// sredird, Debian's other RFC 2217 server, run for each client as inetd
// runs it: socat listens, and gives each connection to a new sredird.
class Sredird : public PeerServer
{
public:
    explicit Sredird(const QString &device)
    {
        const QString server = QStringLiteral("sredird 7 %1 %2").arg(device, m_dir.filePath(QStringLiteral("LCK..port")));
        start(QStringLiteral("socat"), {QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(m_port),
                                        QStringLiteral("EXEC:\"%1\",nofork").arg(server)});
    }
};

// A pseudo-terminal that the test plays the device on, ser2net in front of
// it, and the component open on ser2net's port.
struct Rig
{
    explicit Rig(bool rfc2217)
        : server(device.devicePath(), rfc2217 ? "rfc2217" : "socket",
                 rfc2217 ? QStringLiteral("telnet(rfc2217)") : QString())
    {
        if (server.isReady())
            openPort(comm, 1, server.address());
    }

    PseudoTerminal device;
    Ser2net server;
    MSComm comm{testPorts(), testLine};
};

// Sends to the component from the device in pieces, reading in between as
// a person clicking Receive would, until everything has come back.
QByteArray deviceToComponent(PseudoTerminal &device, MSComm &comm, const QByteArray &bytes)
{
    QByteArray received;
    constexpr qsizetype piece = 16384;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        if (!device.send(bytes.mid(at, piece)))
            return received;
        received += comm.input().toLatin1();
    }
    return received + inputUntil(comm, bytes.size() - received.size());
}

} // namespace

class TestPeers : public QObject
{
    Q_OBJECT

private:
    void bothModes()
    {
        QTest::addColumn<bool>("rfc2217");
        QTest::newRow("ser2net telnet(rfc2217)") << true;
        QTest::newRow("ser2net raw tcp") << false;
    }

private slots:
    void exactBytesBothWays_data() { bothModes(); }
    void exactBytesBothWays()
    {
        QFETCH(bool, rfc2217);
        Rig rig(rfc2217);
        QVERIFY(rig.server.isReady());
        auto &[device, server, comm] = rig;

        const QByteArray every = everyByteValue() + QByteArray("\r\n\0\r\0\xff\xff", 7);
        comm.setOutput(QString::fromLatin1(every));
        QCOMPARE(device.receive(every.size()), every);
        QCOMPARE(deviceToComponent(device, comm, every), every);

        const QByteArray mebibyte = everyByteValueFor(1 << 20);
        comm.setOutput(QString::fromLatin1(mebibyte));
        QCOMPARE(device.receive(mebibyte.size(), std::chrono::seconds(60)), mebibyte);
        QCOMPARE(deviceToComponent(device, comm, mebibyte), mebibyte);
    }

    // ser2net before a pseudo-terminal has no modem lines to set: it never
    // confirms DTR over RFC 2217, and raw TCP carries none.
    void dtrOnAPseudoTerminal_data() { bothModes(); }
    void dtrOnAPseudoTerminal()
    {
        QFETCH(bool, rfc2217);
        Rig rig(rfc2217);
        QVERIFY(rig.server.isReady());
        auto &[device, server, comm] = rig;
        QCOMPARE(raised([&] { comm.setDTREnable(true); }).kind(), SerialErrorKind::NoModemLines);
        comm.setOutput(QStringLiteral("still usable"));
        QCOMPARE(device.receive(12), QByteArray("still usable"));
    }

    void aSecondClientIsTurnedAway_data() { bothModes(); }
    void aSecondClientIsTurnedAway()
    {
        QFETCH(bool, rfc2217);
        Rig rig(rfc2217);
        QVERIFY(rig.server.isReady());
        MSComm second(testPorts(), testLine);
        const SerialError error = raised([&] { openPort(second, 1, rig.server.address()); });
        QCOMPARE(error.kind(), SerialErrorKind::PortBusy);
        QVERIFY2(error.description().contains(QStringLiteral("in use")), qPrintable(error.description()));
        QVERIFY(rig.comm.portOpen());
    }

    void theServerStops_data() { bothModes(); }
    void theServerStops()
    {
        QFETCH(bool, rfc2217);
        Rig rig(rfc2217);
        QVERIFY(rig.server.isReady());
        auto &[device, server, comm] = rig;
        QVERIFY(device.send("last words\r\n"));
        QVERIFY(device.waitUntilTaken()); // ser2net has them, and passes them on as it reads
        server.stop();
        WITH_QTRY_NARROWING(QTRY_VERIFY(!comm.portOpen()));
        QCOMPARE(comm.input(), QStringLiteral("last words\r\n"));
        const SerialError error = raised([&] { comm.setOutput(QStringLiteral("x")); });
        QCOMPARE(error.kind(), SerialErrorKind::DeviceDisconnected);
    }

    // sredird answers a baud rate with a wider number than asked, and a
    // modem line with the flow control; asked for the line, it reports it.
    // In front of a pseudo-terminal, which has no modem lines, DTR is said
    // to be unchanged.
    void sredirdInFrontOfAPseudoTerminal()
    {
        PseudoTerminal device;
        Sredird server(device.devicePath());
        QVERIFY(server.isReady());
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, server.address());

        const QByteArray every = everyByteValue() + QByteArray("\r\n\0\r\0\xff\xff", 7);
        comm.setOutput(QString::fromLatin1(every));
        QCOMPARE(device.receive(every.size()), every);
        QCOMPARE(deviceToComponent(device, comm, every), every);

        const SerialError error = raised([&] { comm.setDTREnable(true); });
        QCOMPARE(error.kind(), SerialErrorKind::NoModemLines);
        QVERIFY2(error.description().contains(QStringLiteral("reports it unchanged")), qPrintable(error.description()));
        comm.setOutput(QStringLiteral("still usable"));
        QCOMPARE(device.receive(12), QByteArray("still usable"));
    }

    // pyserial's server logs what it is asked: the settings at the open,
    // then DTR and RTS as the window's clicks ask.
    void pyserialSeesWhatTheWindowAsks()
    {
        QProcess server;
        server.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(DOVIRAR_PEERS "/rfc2217_server.py")});
        QVERIFY(server.waitForReadyRead(10000));
        const QString port = QString::fromLatin1(server.readLine().trimmed());
        QString log;
        connect(&server, &QProcess::readyReadStandardOutput, [&] { log += QString::fromUtf8(server.readAllStandardOutput()); });
        useDevice(1, QStringLiteral("rfc2217://127.0.0.1:%1").arg(port));

        ZOR_Test window(std::make_unique<MSComm>(testPorts(), testLine), testPorts());
        WindowDriver ui(window);
        window.show();
        ModalBoxWatcher boxes;
        ui.choosePort(1);
        for (const char *setting : {"set baud rate: 9600", "set data size: 8", "set parity: N", "set stop bits: 1",
                                    "changed flow control to None", "changed DTR to inactive", "changed RTS to inactive"})
            WITH_QTRY_NARROWING(QTRY_VERIFY2(log.contains(QLatin1String(setting)), setting));
        ui.click(ui.check(1));
        WITH_QTRY_NARROWING(QTRY_VERIFY(log.contains(QStringLiteral("changed DTR to active"))));
        ui.click(ui.check(2));
        WITH_QTRY_NARROWING(QTRY_VERIFY(log.contains(QStringLiteral("changed RTS to active"))));

        // loop:// sends back what it is sent.
        ui.text()->setText(QString::fromLatin1("AT\r\n\0\xff", 6));
        ui.click(ui.send());
        QCOMPARE(ui.receiveUntil(6), QString::fromLatin1("AT\r\n\0\xff", 6));
        QVERIFY(boxes.boxes().isEmpty());
        window.close();
        QVERIFY(server.waitForFinished(5000));
    }
};

QTEST_MAIN(TestPeers)
#include "tst_peers.moc"
