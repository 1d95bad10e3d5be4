// The local line against real kernel drivers, in a guest machine: a 16550
// UART on the 8250 driver (/dev/ttyS1) and an FTDI USB adapter on ftdi_sio
// (/dev/ttyUSB0). The host plays both devices: it echoes what they are
// sent, watches their settings and modem lines through the device models'
// trace once the guest is done, and pulls the adapter out when asked. Run by drivers_test.py
// inside the guest; DOVIRAR_GUEST_OUT names the folder shared with the host.
#include "bytes.h"
#include "modalboxwatcher.h"
#include "raised.h"
#include "reading.h"
#include "testports.h"
#include "windowdriver.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

const QString uart = QStringLiteral("/dev/ttyS1");
const QString adapter = QStringLiteral("/dev/ttyUSB0");

// Asks the host for something (a step the device takes), and waits, with
// the event loop running, until the host says it is done.
bool askTheHost(const QString &request)
{
    const QDir out(qEnvironmentVariable("DOVIRAR_GUEST_OUT"));
    QFile asked(out.filePath(request));
    if (!asked.open(QIODevice::WriteOnly))
        return false;
    asked.close();
    return QTest::qWaitFor([&] { return out.exists(request + QStringLiteral(".done")); }, 60000);
}

} // namespace

class TestDrivers : public QObject
{
    Q_OBJECT

private slots:
    // With nothing set, the program's own order: the motherboard's UART,
    // then the USB adapter, which names itself.
    void theSystemsPortsInOrder()
    {
        const PortMap ports = PortMap::system();
        QCOMPARE(ports.resolve(1).address, uart);
        QCOMPARE(ports.resolve(2).address, adapter);
        QVERIFY2(ports.resolve(2).summary.contains(QStringLiteral("QEMU USB SERIAL")),
                 qPrintable(ports.resolve(2).summary));
    }

    void exactBytesAndModemLines_data()
    {
        QTest::addColumn<QString>("device");
        QTest::newRow("uart") << uart;
        QTest::newRow("usb") << adapter;
    }

    // Every byte value, 64 KiB each way through the host's echo; DTR and
    // RTS low from the open, then raised one after the other, as the host
    // sees them in the device models.
    void exactBytesAndModemLines()
    {
        QFETCH(QString, device);
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device);
        comm.setDTREnable(true);
        comm.setRTSEnable(true);
        const QByteArray bytes = everyByteValueFor(64 << 10);
        comm.setOutput(QString::fromLatin1(bytes));
        QCOMPARE(inputUntil(comm, bytes.size()), bytes);
        comm.setPortOpen(false);
    }

    // The port is held: a second open, as another program would make, is refused.
    void aSecondOpenIsRefused_data() { exactBytesAndModemLines_data(); }
    void aSecondOpenIsRefused()
    {
        QFETCH(QString, device);
        MSComm first(testPorts(), testLine);
        openPort(first, 1, device);
        MSComm second(testPorts(), testLine);
        const SerialError error = raised([&] { openPort(second, 1, device); });
        QCOMPARE(error.kind(), SerialErrorKind::PortBusy);
        QVERIFY(first.portOpen());
    }

    // The adapter pulled out while open, with bytes waiting unread: the next
    // click (Send) says so and keeps them, the window goes back to no port, and
    // once the adapter is back, choosing the port again works and shows them.
    void anAdapterPulledOutWhileOpen()
    {
        ZOR_Test window(PortMap::system(), testLine);
        window.show();
        WindowDriver ui(window);
        ModalBoxWatcher boxes;
        ui.choosePort(2);
        QVERIFY(ui.comm()->portOpen());
        ui.text()->setText(QStringLiteral("kept across the unplug"));
        ui.click(ui.send());
        QVERIFY(askTheHost(QStringLiteral("unplug")));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(adapter), 30000);
        ui.click(ui.send());
        QCOMPARE(boxes.boxes().size(), 1);
        QVERIFY2(boxes.boxes().first().text.contains(QStringLiteral("8006")), qPrintable(boxes.boxes().first().text));
        QVERIFY2(boxes.boxes().first().text.contains(QStringLiteral("22 bytes")), qPrintable(boxes.boxes().first().text));
        QVERIFY(ui.inNoPortState());

        QVERIFY(askTheHost(QStringLiteral("plug")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(adapter), 30000);
        ui.choosePort(2);
        QVERIFY(ui.comm()->portOpen());
        ui.click(ui.receive());
        QCOMPARE(ui.text()->text(), QStringLiteral("kept across the unplug"));
        ui.text()->setText(QStringLiteral("and on"));
        ui.click(ui.send());
        QString echoed;
        QTRY_COMPARE_WITH_TIMEOUT((ui.click(ui.receive()), echoed += ui.text()->text(), echoed),
                                  QStringLiteral("and on"), 10000);
        QCOMPARE(boxes.boxes().size(), 1);
    }
};

QTEST_MAIN(TestDrivers)
#include "tst_drivers.moc"
