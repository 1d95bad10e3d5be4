// The component on Windows's COM ports, under wine: each test's port is a
// pseudo-terminal that the Linux side of the run makes and maps as a COM
// port, and plays the device at its far end.
#include "bytes.h"
#include "idlewakes.h"
#include "mscomm.h"
#include "pseudoterminal.h"
#include "qtry.h"
#include "raised.h"
#include "reading.h"
#include "testports.h"
#include "unsentatclose.h"

#include <QTest>
#include <QTimer>

#include <windows.h>

class TestWindowsSerialLine : public QObject
{
    Q_OBJECT

private slots:
    void everyByteValueGoesBothWays()
    {
        PseudoTerminal device;
        QVERIFY(device.isValid());
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.devicePath());
        const QByteArray bytes = everyByteValueFor(64 * 1024);
        QVERIFY(device.send(bytes));
        QCOMPARE(inputUntil(comm, bytes.size()), bytes);
        comm.setOutput(QString::fromLatin1(bytes));
        QCOMPARE(device.receive(bytes.size(), std::chrono::seconds(20)), bytes);
        QVERIFY(comm.portOpen());
    }

    // What the driver holds is read by the read itself, whether or not the
    // event loop has run since it came.
    void aReadTakesWhatThePortHoldsWithoutTheEventLoop()
    {
        PseudoTerminal device;
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.devicePath());
        QVERIFY(device.send(everyByteValue()));
        QVERIFY(device.waitUntilArrived());
        QCOMPARE(inputWithoutEventLoop(comm, 256), everyByteValue());
        QVERIFY(comm.portOpen());
    }

    void inputFromBeforeTheOpenIsDiscarded()
    {
        PseudoTerminal device;
        QVERIFY(device.send("stale"));
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.devicePath());
        QCOMPARE(comm.input(), QString());
        QVERIFY(device.send("fresh"));
        QCOMPARE(inputUntil(comm, 5), QByteArray("fresh"));
    }

    void theFarEndGoingAwayIsToldAndTheBytesAreKept_data()
    {
        QTest::addColumn<QString>("call");
        for (const char *call : {"the event loop", "Output", "PortOpen = False"})
            QTest::newRow(call) << QString::fromLatin1(call);
    }

    void theFarEndGoingAwayIsToldAndTheBytesAreKept()
    {
        QFETCH(QString, call);
        PseudoTerminal device;
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.devicePath());
        QVERIFY(device.send("kept"));
        QVERIFY(device.waitUntilTaken());
        device.hangUp();
        SerialError error = raised([] {});
        if (call == QLatin1String("the event loop")) {
            WITH_QTRY_NARROWING(QTRY_VERIFY_WITH_TIMEOUT(!comm.portOpen(), 10000));
            error = raised([&] { comm.raisePendingFailure(); });
        } else if (call == QLatin1String("Output")) {
            error = raised([&] { comm.setOutput(QStringLiteral("x")); });
        } else {
            error = raised([&] { comm.setPortOpen(false); });
        }
        QCOMPARE(error.kind(), SerialErrorKind::DeviceDisconnected);
        const QString told = QStringLiteral("COM1 (%1): device disconnected: the system let go of the port (unplugged?)")
                                 .arg(device.devicePath());
        QVERIFY2(error.description().startsWith(told), qPrintable(error.description()));
        QVERIFY2(error.description().endsWith(QLatin1String("the 4 bytes received before it went away are kept "
                                                             "for the next read")),
                 qPrintable(error.description()));
        QVERIFY(!comm.portOpen());
        QCOMPARE(comm.input(), QStringLiteral("kept"));
    }

    // An open port that nothing comes to costs nothing: the event loop
    // sleeps until the device sends or goes away.
    void anIdlePortLetsTheProgramSleep()
    {
        PseudoTerminal device;
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.devicePath());
        const int wakes = eventLoopWakesWithin(std::chrono::seconds(2));
        QVERIFY2(wakes <= 2, qPrintable(QStringLiteral("woken %1 times in 2 s").arg(wakes)));
    }

    void aPortThatDoesNotExistIsTold()
    {
        MSComm comm(testPorts(), testLine);
        const SerialError error = raised([&] { openPort(comm, 1, QStringLiteral("COM255")); });
        QCOMPARE(error.kind(), SerialErrorKind::NoSuchDevice);
        QVERIFY2(error.description().startsWith(QLatin1String("COM1 (COM255): cannot open: ")),
                 qPrintable(error.description()));
        QVERIFY(!comm.portOpen());
    }

    // Windows lets one program at a time open a COM port, and says "access
    // denied" to the next. Wine lets the next one open it as well.
    void aSecondHolderIsRefused()
    {
        if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
            QSKIP("wine opens a COM port for a second holder too, where Windows refuses it");
        PseudoTerminal device;
        MSComm first(testPorts(), testLine);
        openPort(first, 1, device.devicePath());
        MSComm second(testPorts(), testLine);
        const SerialError error = raised([&] { openPort(second, 1, device.devicePath()); });
        QCOMPARE(error.kind(), SerialErrorKind::PortBusy);
        QVERIFY2(error.description().startsWith(
                     QStringLiteral("COM1 (%1): cannot open: held by another program").arg(device.devicePath())),
                 qPrintable(error.description()));
        QVERIFY(!second.portOpen());
        QVERIFY(first.portOpen());
    }

    // A pseudo-terminal has no modem-control lines: setting one is refused,
    // the port stays open, and the value asked for is kept for the next open.
    void modemLinesOnAPseudoTerminal_data()
    {
        QTest::addColumn<bool>("dtr");
        QTest::newRow("DTREnable") << true;
        QTest::newRow("RTSEnable") << false;
    }

    void modemLinesOnAPseudoTerminal()
    {
        QFETCH(bool, dtr);
        PseudoTerminal device;
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.devicePath());
        const SerialError error = raised([&] { dtr ? comm.setDTREnable(true) : comm.setRTSEnable(true); });
        QCOMPARE(error.kind(), SerialErrorKind::NoModemLines);
        QVERIFY2(error.description().contains(QLatin1String("the device has no modem-control lines")),
                 qPrintable(error.description()));
        QVERIFY(comm.portOpen());
        QVERIFY(dtr ? comm.dtrEnable() : comm.rtsEnable());
    }

    void closeReportsOutputTheDeviceNeverTook_data()
    {
        addUnsentAtCloseRows();
    }

    void closeReportsOutputTheDeviceNeverTook()
    {
        QFETCH(bool, givenUp);
        QFETCH(QString, why);
        checkUnsentAtClose(givenUp, why);
    }
};

QTEST_GUILESS_MAIN(TestWindowsSerialLine)
#include "tst_windowsserialline.moc"
