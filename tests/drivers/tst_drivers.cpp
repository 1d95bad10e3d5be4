// The local line against real kernel drivers, in a guest machine: a 16550
// UART on the 8250 driver (/dev/ttyS1), an FTDI USB adapter on ftdi_sio
// (/dev/ttyUSB0), and a USB CDC ACM board on cdc_acm (/dev/ttyACM0). The
// host plays the UART and the adapter: it echoes what they are sent, reads
// their settings and modem lines in the device models' trace once the guest
// is done, and pulls the adapter out when asked. The board is the guest's
// own USB gadget (g_serial on dummy_hcd), whose device side echoes in the
// guest and which the test plugs in and pulls out itself; the host reads its class requests in usbmon's capture. Run by
// drivers_test.py inside the guest; DOVIRAR_GUEST_OUT names the folder
// shared with the host.
#include "bytes.h"
#include "modalboxwatcher.h"
#include "qtry.h"
#include "raised.h"
#include "reading.h"
#include "systemports.h"
#include "testports.h"
#include "tookin.h"
#include "windowdriver.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <functional>

namespace {

const QString uart = QStringLiteral("/dev/ttyS1");
const QString adapter = QStringLiteral("/dev/ttyUSB0");
const QString board = QStringLiteral("/dev/ttyACM0");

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

// Plugs the board in or pulls it out: the gadget's driver is bound to its
// device controller or taken off it, and the board comes onto the bus or
// leaves it. (Taking it off the bus with the controller's soft_connect does
// not do: on Linux 6.1, dummy_hcd cannot enumerate it again afterwards.)
bool plugBoard(bool in)
{
    const QString driver = QStringLiteral("/sys/bus/gadget/drivers/g_serial/");
    const QStringList gadgets =
        QDir(QStringLiteral("/sys/bus/gadget/devices")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (gadgets.size() != 1)
        return false;
    QFile binding(driver + (in ? QStringLiteral("bind") : QStringLiteral("unbind")));
    return binding.open(QIODevice::WriteOnly) && binding.write(gadgets.first().toLatin1()) > 0;
}

// How a device is pulled out while open and plugged back in.
struct Unplugging
{
    QString device;
    std::function<bool()> pullOut;
    std::function<bool()> plugIn;
};

} // namespace

Q_DECLARE_METATYPE(Unplugging)

class TestDrivers : public QObject
{
    Q_OBJECT

private slots:
    // With nothing set, the program's own order: the motherboard's UART,
    // then the USB devices by name, each naming itself.
    void theSystemsPortsInOrder()
    {
        const PortMap ports = PortMap::system();
        QCOMPARE(ports.resolve(1).address, uart);
        QCOMPARE(ports.resolve(2).address, board);
        QVERIFY2(ports.resolve(2).summary.contains(QStringLiteral("Gadget Serial")),
                 qPrintable(ports.resolve(2).summary));
        const QList<SystemPort> all = PortMap::inPortOrder(SystemPorts::list());
        QCOMPARE(all.size(), 3);
        QCOMPARE(all.at(2).location, adapter);
        QCOMPARE(all.at(2).description, QStringLiteral("QEMU USB SERIAL"));
    }

    void exactBytesAndModemLines_data()
    {
        QTest::addColumn<QString>("device");
        QTest::newRow("uart") << uart;
        QTest::newRow("ftdi") << adapter;
        QTest::newRow("cdc-acm") << board;
    }

    // Every byte value, 64 KiB each way through the device's echo; DTR and
    // RTS low from the open, then raised one after the other, as the host
    // sees them in the device models and on the bus.
    void exactBytesAndModemLines()
    {
        QFETCH(QString, device);
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device);
        comm.setDTREnable(true);
        comm.setRTSEnable(true);
        const QByteArray bytes = everyByteValueFor(64 << 10);
        QCOMPARE(echoed(comm, bytes), bytes);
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

    void aDevicePulledOutWhileOpen_data()
    {
        QTest::addColumn<Unplugging>("unplugging");
        // The host takes the adapter off QEMU's USB controller.
        QTest::newRow("ftdi") << Unplugging{adapter,
                                            [] {
                                                return programTookIn(adapter, 22)
                                                       && askTheHost(QStringLiteral("unplug"));
                                            },
                                            [] { return askTheHost(QStringLiteral("plug")); }};
        QTest::newRow("cdc-acm") << Unplugging{board,
                                               [] { return programTookIn(board, 22) && plugBoard(false); },
                                               [] { return plugBoard(true); }};
    }

    // A device pulled out while open, with bytes waiting unread: the next
    // click (Send) says so and keeps them, the window goes back to no port.
    // Plugged back, it comes back under the same name, since the program
    // let go of the old one; choosing the port again works and shows them.
    void aDevicePulledOutWhileOpen()
    {
        QFETCH(Unplugging, unplugging);
        useDevice(2, unplugging.device);
        ZOR_Test window(std::make_unique<MSComm>(testPorts(), testLine), testPorts());
        window.show();
        WindowDriver ui(window);
        ModalBoxWatcher boxes;
        ui.choosePort(2);
        QVERIFY(ui.comm()->portOpen());
        // Bytes for the device to echo, sent without a turn of the event loop
        // (a click lets it turn), so that the echo is seen arriving before
        // the program takes it in.
        ui.comm()->setOutput(QStringLiteral("kept across the unplug"));
        QVERIFY(unplugging.pullOut());
        WITH_QTRY_NARROWING(QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(unplugging.device), 30000));
        ui.click(ui.send());
        QCOMPARE(boxes.boxes().size(), 1);
        QVERIFY2(toldOfTheHangUp(boxes.boxes().first().text, 22), qPrintable(boxes.boxes().first().text));
        QVERIFY(ui.inNoPortState());

        QVERIFY(unplugging.plugIn());
        WITH_QTRY_NARROWING(QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(unplugging.device), 30000));
        const QString next = unplugging.device.chopped(1) + QLatin1Char('1');
        QVERIFY2(!QFile::exists(next), qPrintable(next + QStringLiteral(": the old one was still held")));
        ui.choosePort(2);
        QVERIFY(ui.comm()->portOpen());
        ui.click(ui.receive());
        QCOMPARE(ui.text()->text(), QStringLiteral("kept across the unplug"));
        ui.text()->setText(QStringLiteral("and on"));
        ui.click(ui.send());
        QCOMPARE(ui.receiveUntil(6), QStringLiteral("and on"));
        QCOMPARE(boxes.boxes().size(), 1);
    }
};

QTEST_MAIN(TestDrivers)
#include "tst_drivers.moc"
