// A Raspberry Pi's header UART on its own driver: the PL011 (amba-pl011,
// /dev/ttyAMA0) of an arm64 guest machine, which the guest also names
// /dev/serial0, as Raspberry Pi OS does. Built for arm64 and run in the guest
// by pl011_test.py. The host echoes what the UART is sent, and reads the
// rate, the format and the modem lines in the device model's trace once the
// guest is done. The board wires no modem lines to the UART, so what the
// driver says of them is read here.
#include "bytes.h"
#include "modemlines.h"
#include "reading.h"
#include "systemwindow.h"

#include <QTest>

namespace {

const QString header = QStringLiteral("/dev/serial0");
const QString uart = QStringLiteral("/dev/ttyAMA0");

int modemLines()
{
    return modemLinesOf(uart);
}

} // namespace

class TestPl011 : public QObject
{
    Q_OBJECT

private slots:
    // With nothing set, COM1: is the header's UART: the tooltip gives the
    // name a Pi's user knows, then the device, which the program opens, and
    // which UART it is.
    void comOneIsTheHeadersUart()
    {
        const PortAddress com1 = PortMap::system().resolve(1);
        QCOMPARE(com1.summary, header + QStringLiteral(" (") + uart + QStringLiteral("): driver uart-pl011"));
        QCOMPARE(com1.address, uart);
    }

    // Every byte value, 64 KiB each way through the host's echo, on the port
    // the program chooses for COM1:.
    void everyByteExactly()
    {
        MSComm comm(PortMap::system(), testLine);
        comm.setCommPort(1);
        comm.setPortOpen(true);
        const QByteArray bytes = everyByteValueFor(64 << 10);
        QCOMPARE(echoed(comm, bytes), bytes);
        comm.setPortOpen(false);
    }

    // The window on COM1:, DTR and then RTS ticked: the driver takes both
    // (the host sees them in the UART's control register) and reports them
    // set, with no box; of the lines coming in, the board wires none, so
    // the driver reports CTS, DSR and DCD low. A line sent comes back.
    void theWindowOnTheHeadersUart()
    {
        const SystemWindow shown;
        const WindowDriver &ui = shown.ui();
        QVERIFY(ui.comm()->portOpen());
        QCOMPARE(modemLines() & (TIOCM_DTR | TIOCM_RTS), 0);
        ui.click(ui.check(1));
        QCOMPARE(modemLines() & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR);
        ui.click(ui.check(2));
        const int lines = modemLines();
        QCOMPARE(lines & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS);
        QCOMPARE(lines & (TIOCM_CTS | TIOCM_DSR | TIOCM_CD), 0);
        QVERIFY(ui.check(1)->isChecked() && ui.check(2)->isChecked());

        const QString line = QStringLiteral("through the PL011");
        ui.text()->setText(line);
        ui.click(ui.send());
        QCOMPARE(ui.receiveUntil(line.size()), line);
        QVERIFY2(shown.boxes().isEmpty(), qPrintable(shown.boxes().value(0).text));
    }
};

QTEST_MAIN(TestPl011)
#include "tst_pl011.moc"
