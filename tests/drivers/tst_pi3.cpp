// A Raspberry Pi 3's own board on Debian's kernel: the mini UART
// (8250_bcm2835aux, /dev/ttyS1) that the board wires to the header pins,
// beside ttyS0, ttyS2 and ttyS3, which have no UART behind them. The PL011
// is wired to Bluetooth on a Pi 3, and the kernel hands it to the Bluetooth
// driver (serdev), with no tty of its own. Built for arm64 and run by
// pi3_test.py in the guest, whose root is its initramfs; the host echoes
// what the mini UART is sent, and reads the rate, the format and the modem
// control in QEMU's trace once the guest is done. DOVIRAR_AUX_CLOCK is the
// mini UART's clock, as the kernel has it.
#include "bytes.h"
#include "modemlines.h"
#include "reading.h"
#include "systemwindow.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

namespace {

const QString miniUart = QStringLiteral("/dev/ttyS1");

// QEMU's model of the mini UART has no divisor latch: each time the driver
// sets the rate, the divisor's low byte goes out on the line as data, and
// comes back through the echo; a real Pi sends none. A line sent after the
// open comes back after them, so once it is back, all of them are: these
// are what came before it, and they must be that byte, for 9600 baud on the
// kernel's clock, and nothing else.
QByteArray theModelsDivisorBytes(MSComm &comm)
{
    const QByteArray after = QByteArrayLiteral("after the open");
    comm.setOutput(QString::fromLatin1(after));
    QByteArray received;
    const QDeadlineTimer deadline(std::chrono::seconds(20));
    while (!received.endsWith(after) && !deadline.hasExpired()) {
        received += comm.input().toLatin1();
        QTest::qWait(20);
    }
    return received.endsWith(after) ? received.chopped(after.size()) : QByteArrayLiteral("(the line never came back)");
}

bool areTheDivisorsLowByte(const QByteArray &bytes)
{
    const qint64 divisor = 2 * qEnvironmentVariable("DOVIRAR_AUX_CLOCK").toLongLong() / (16 * 9600);
    return bytes.count(char(divisor & 0xFF)) == bytes.size();
}

} // namespace

class TestPi3 : public QObject
{
    Q_OBJECT

private slots:
    // With Debian's layout (no /dev/serial0), COM1: is the header's UART,
    // the mini UART, and never a ttyS with no UART behind it; it is the
    // board's one serial port, and its tooltip says which UART it is.
    void theHeadersUartFirstOnDebiansLayout()
    {
        QVERIFY(!QFile::exists(QStringLiteral("/dev/serial0")));
        const PortMap ports = PortMap::system();
        QCOMPARE(ports.resolve(1).address, miniUart);
        QCOMPARE(ports.resolve(1).summary, miniUart + QStringLiteral(": driver bcm2835-aux-uart"));
        QCOMPARE(ports.resolve(2).summary, QStringLiteral("the system has one serial port, /dev/ttyS1 (COM1:)"));
    }

    // With the link that Raspberry Pi OS's udev rule makes, serial0 to the
    // header's UART (serial1 names the other UART's tty, which this board's
    // kernel does not make), COM1: is serial0, and the tooltip shows both
    // names. The link stays for the cases after.
    void serialZeroWithRaspberryPiOsLinks()
    {
        QVERIFY(QFile::link(QStringLiteral("ttyS1"), QStringLiteral("/dev/serial0")));
        const PortMap ports = PortMap::system();
        QCOMPARE(ports.resolve(1).address, miniUart);
        QCOMPARE(ports.resolve(1).summary,
                 QStringLiteral("/dev/serial0 (%1): driver bcm2835-aux-uart").arg(miniUart));
    }

    // Every byte value, 64 KiB each way through the host's echo, on COM1:.
    void everyByteExactly()
    {
        MSComm comm(PortMap::system(), testLine);
        comm.setCommPort(1);
        comm.setPortOpen(true);
        const QByteArray opening = theModelsDivisorBytes(comm);
        QVERIFY2(areTheDivisorsLowByte(opening), opening.toHex().constData());
        const QByteArray bytes = everyByteValueFor(64 << 10);
        QCOMPARE(echoed(comm, bytes), bytes);
        comm.setPortOpen(false);
    }

    // The window on COM1:, DTR and then RTS ticked: the mini UART has no
    // modem-control pins of its own but RTS, and its driver takes both
    // lines and reports them set (the host sees them in the modem control
    // register), so the window shows both boxes ticked and no error. A line
    // sent comes back.
    void theWindowOnTheMiniUart()
    {
        const SystemWindow shown;
        const WindowDriver &ui = shown.ui();
        QVERIFY(ui.comm()->portOpen());
        const QByteArray opening = theModelsDivisorBytes(*ui.comm());
        QVERIFY2(areTheDivisorsLowByte(opening), opening.toHex().constData());
        QCOMPARE(modemLinesOf(miniUart) & (TIOCM_DTR | TIOCM_RTS), 0);
        ui.click(ui.check(1));
        QCOMPARE(modemLinesOf(miniUart) & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR);
        ui.click(ui.check(2));
        const int lines = modemLinesOf(miniUart);
        QCOMPARE(lines & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS);
        QVERIFY(ui.check(1)->isChecked() && ui.check(2)->isChecked());

        const QString line = QStringLiteral("through the mini UART");
        ui.text()->setText(line);
        ui.click(ui.send());
        QCOMPARE(ui.receiveUntil(line.size()), line);
        QVERIFY2(shown.boxes().isEmpty(), qPrintable(shown.boxes().value(0).text));
    }
};

QTEST_MAIN(TestPi3)
#include "tst_pi3.moc"
