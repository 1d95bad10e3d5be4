// The promises every kind of line keeps, checked once for each: a local
// device (a pseudo-terminal), an RFC 2217 port and a raw TCP port, each
// played by the simulated device, which echoes every byte.
#include "bytes.h"
#include "echodevice.h"
#include "mscomm.h"
#include "qtry.h"
#include "raised.h"
#include "reading.h"
#include "testports.h"

#include <QTest>


Q_DECLARE_METATYPE(EchoDevice::Kind)


class TestLines : public QObject
{
    Q_OBJECT

private:
    void everyKind()
    {
        QTest::addColumn<EchoDevice::Kind>("kind");
        QTest::newRow("local device") << EchoDevice::PseudoTerminal;
        QTest::newRow("rfc2217://") << EchoDevice::Rfc2217;
        QTest::newRow("socket://") << EchoDevice::Socket;
    }

private slots:
    void exactBytesBothWays_data() { everyKind(); }
    void exactBytesBothWays()
    {
        QFETCH(EchoDevice::Kind, kind);
        EchoDevice device(QStringLiteral(DOVIRAR_SIM), kind);
        QVERIFY(device.isValid());
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.path());
        // Telnet's escape, line ends and NUL among them, and a long run of 0xFF.
        const QByteArray bytes = everyByteValue() + QByteArray("\r\n\0\r\0\xff\xff\r", 8)
                                 + QByteArray(65536, '\xff') + everyByteValue();
        QCOMPARE(echoed(comm, bytes), bytes);
        // A marker sent next is echoed next: nothing more came, nothing was added.
        comm.setOutput(QStringLiteral("|"));
        QCOMPARE(inputUntil(comm, 1), QByteArray("|"));
    }

    void aReadTakesWhatHasArrived_data() { everyKind(); }
    void aReadTakesWhatHasArrived()
    {
        QFETCH(EchoDevice::Kind, kind);
        EchoDevice device(QStringLiteral(DOVIRAR_SIM), kind);
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.path());
        QCOMPARE(comm.input(), QString());
        const QByteArray bytes = QByteArray("AT\r") + everyByteValue();
        comm.setOutput(QString::fromLatin1(bytes));
        QCOMPARE(inputWithoutEventLoop(comm, bytes.size()), bytes);
    }

    void aHangUpKeepsTheBytes_data() { everyKind(); }
    void aHangUpKeepsTheBytes()
    {
        QFETCH(EchoDevice::Kind, kind);
        EchoDevice device(QStringLiteral(DOVIRAR_SIM), kind);
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.path());
        comm.setOutput(QStringLiteral("last words\r\n"));
        WITH_QTRY_NARROWING(QTRY_VERIFY(device.reports().contains(QStringLiteral("received 12: last words\\r\\n"))));
        // The device lets its echo be taken in before it goes.
        QVERIFY(device.stop());
        WITH_QTRY_NARROWING(QTRY_VERIFY(!comm.portOpen()));
        QCOMPARE(comm.input(), QStringLiteral("last words\r\n"));
        const SerialError error = raised([&] { comm.setOutput(QStringLiteral("x")); });
        QCOMPARE(error.kind(), SerialErrorKind::DeviceDisconnected);
        QVERIFY2(error.description().contains(device.path()), qPrintable(error.description()));
    }
};

QTEST_GUILESS_MAIN(TestLines)
#include "tst_lines.moc"
