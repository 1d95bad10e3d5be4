// The USB serial chips that most cheap cables and boards carry, each on its
// own Linux driver: a WCH CH340 (ch341), a Silicon Labs CP2102 (cp210x) and
// a Prolific PL2303TA (pl2303). usbchip.py plays each from the device side,
// as a gadget on dummy_hcd (configfs and FunctionFS), joins its TX to its RX,
// and records what its driver tells it. The guest machine has no other serial port, so the chip
// is the system's one port, COM1:, as it is on a laptop with one cable. Run
// by usbchips_test.py inside the guest; DOVIRAR_USBCHIP names the player.
// The records are kept in the guest's own memory, which the player writes
// to at once: a driver gives some of its requests only 100 ms.
#include "bytes.h"
#include "qtry.h"
#include "reading.h"
#include "systemwindow.h"
#include "tookin.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>

namespace {

// The node the chip's driver names: the first ttyUSB, since there is no other.
const QString node = QStringLiteral("/dev/ttyUSB0");

struct Chip
{
    QString name;    // as usbchip.py knows it
    QString driver;  // as the driver names itself on the usb-serial bus
    QString product; // as the chip names itself
};

// What the driver has told a chip so far, as its record says.
class Record
{
public:
    explicit Record(const QString &chip)
        : m_path(QDir::temp().filePath(chip + QStringLiteral(".record")))
    {
    }

    QString path() const { return m_path; }

    QStringList lines() const
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The last line that begins with `what`, without it.
    QString last(const QString &what) const
    {
        const QStringList all = lines();
        for (auto line = all.crbegin(); line != all.crend(); ++line) {
            if (line->startsWith(what + QLatin1Char(' ')))
                return line->mid(what.size() + 1);
        }
        return {};
    }

    // The modem lines each time they were set after line `from`.
    QStringList modemLinesSince(qsizetype from) const
    {
        QStringList set;
        for (const QString &line : lines().mid(from)) {
            if (line.startsWith(QLatin1String("lines ")))
                set << line.mid(6);
        }
        return set;
    }

private:
    QString m_path;
};

// The line settings last given as "RATE FRAME", with the rate as near as
// the chip's clock makes it (a CH340 runs 9600 as 9615): a rate within 1% of
// what was asked, as a UART at the far end takes it, and the frame exactly.
bool settingsAre(const QString &said, int rate, const QString &frame)
{
    const QStringList parts = said.split(QLatin1Char(' '));
    return parts.size() == 2 && std::abs(parts.at(0).toDouble() - rate) <= rate / 100.0 && parts.at(1) == frame;
}

// The chip on the bus, its driver bound and its node made: plugged in when
// made, pulled out when gone.
class PluggedChip
{
public:
    explicit PluggedChip(const Chip &chip)
        : m_chip(chip)
    {
        plugIn();
    }
    ~PluggedChip() { (void)pullOut(); }
    PluggedChip(const PluggedChip &) = delete;
    PluggedChip &operator=(const PluggedChip &) = delete;

    bool isBound() const
    {
        const QDir bound(QStringLiteral("/sys/bus/usb-serial/drivers/") + m_chip.driver);
        return bound.exists(QFileInfo(node).fileName()) && QFile::exists(node);
    }

    bool plugIn()
    {
        m_player.start(QStringLiteral("/usr/bin/python3"),
                       {qEnvironmentVariable("DOVIRAR_USBCHIP"), m_chip.name, Record(m_chip.name).path()});
        m_player.waitForStarted();
        // Enumeration and the driver's own requests take seconds under emulation.
        return QTest::qWaitFor([this] { return isBound(); }, 60000);
    }

    // True once the node is gone.
    bool pullOut()
    {
        if (m_player.state() != QProcess::NotRunning) {
            m_player.terminate();
            m_player.waitForFinished(20000);
        }
        return QTest::qWaitFor([] { return !QFile::exists(node); }, 30000);
    }

private:
    Chip m_chip;
    QProcess m_player;
};

// Gives the chip other settings through its node, as a program before this
// one might have left them: the driver keeps them for the next open, so
// that only an open that sets 9600 8N1 leaves the chip at 9600 8N1.
bool leaveOtherSettings()
{
    const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    termios settings{};
    bool set = ::tcgetattr(fd, &settings) == 0;
    if (set) {
        ::cfsetspeed(&settings, B115200);
        settings.c_cflag = (settings.c_cflag & ~tcflag_t(CSIZE)) | CS7 | PARENB;
        set = ::tcsetattr(fd, TCSANOW, &settings) == 0;
    }
    ::close(fd);
    return set;
}

} // namespace

Q_DECLARE_METATYPE(Chip)

class TestUsbChips : public QObject
{
    Q_OBJECT

private slots:
    void init() { qunsetenv("DOVIRAR_COM1"); }

    // With nothing set, COM1: is the chip's node, and its tooltip names the
    // chip as it names itself and as its driver knows it: a CH340 calls
    // itself only "USB Serial".
    void comOneIsTheChip_data() { addChips(); }
    void comOneIsTheChip()
    {
        QFETCH(Chip, chip);
        const PluggedChip plugged(chip);
        QVERIFY(plugged.isBound());
        const PortAddress com1 = PortMap::system().resolve(1);
        QCOMPARE(com1.address, node);
        QVERIFY2(com1.summary.contains(chip.product) && com1.summary.contains(chip.driver), qPrintable(com1.summary));
        QVERIFY(!PortMap::system().resolve(2).exists());
    }

    // Every byte value, 64 KiB each way through the chip's loopback.
    void everyByteBothWays_data() { addChips(); }
    void everyByteBothWays()
    {
        QFETCH(Chip, chip);
        const PluggedChip plugged(chip);
        QVERIFY(plugged.isBound());
        MSComm comm(PortMap::system(), testLine);
        comm.setCommPort(1);
        comm.setPortOpen(true);
        const QByteArray bytes = everyByteValueFor(64 << 10);
        QCOMPARE(echoed(comm, bytes), bytes);
        comm.setPortOpen(false);
    }

    // What the window's open and its two boxes tell the chip: 9600 8N1 over
    // whatever was left before, DTR and RTS low from the open, each raised by
    // its first tick and left raised by the untick after it. An Arduino or an
    // ESP32 resets on exactly these lines.
    void whatTheChipIsTold_data() { addChips(); }
    void whatTheChipIsTold()
    {
        QFETCH(Chip, chip);
        const PluggedChip plugged(chip);
        QVERIFY(plugged.isBound());
        const Record record(chip.name);
        QVERIFY(leaveOtherSettings());
        WITH_QTRY_NARROWING(QTRY_VERIFY2_WITH_TIMEOUT(settingsAre(record.last("line"), 115200, "7E1"),
                                                      qPrintable(record.last("line")), 10000));

        const SystemWindow shown;
        const WindowDriver &ui = shown.ui();
        QVERIFY(ui.comm()->portOpen());
        QVERIFY2(settingsAre(record.last("line"), 9600, "8N1"), qPrintable(record.last("line")));
        QCOMPARE(record.last("lines"), QStringLiteral("DTR=0 RTS=0"));

        const struct
        {
            int box;
            bool ticked;
            const char *lines;
        } clicks[] = {{1, true, "DTR=1 RTS=0"},
                      {2, true, "DTR=1 RTS=1"},
                      {1, false, "DTR=1 RTS=1"},
                      {2, false, "DTR=1 RTS=1"}};
        for (const auto &click : clicks) {
            const qsizetype before = record.lines().size();
            ui.click(ui.check(click.box));
            QCOMPARE(ui.check(click.box)->isChecked(), click.ticked);
            QCOMPARE(record.last("lines"), QLatin1String(click.lines));
            for (const QString &set : record.modemLinesSince(before))
                QCOMPARE(set, QLatin1String(click.lines));
        }
        QVERIFY2(shown.boxes().isEmpty(), qPrintable(shown.boxes().value(0).text));
    }

    // Pulled out while open, with bytes the program had taken in: the next
    // click (Send) says so, error 8006, and keeps them. Plugged back, it is
    // found again under its name, and choosing COM1: shows them.
    void pulledOutWhileOpen_data() { addChips(); }
    void pulledOutWhileOpen()
    {
        QFETCH(Chip, chip);
        PluggedChip plugged(chip);
        QVERIFY(plugged.isBound());
        const SystemWindow shown;
        const WindowDriver &ui = shown.ui();
        QVERIFY(ui.comm()->portOpen());
        // Sent without a turn of the event loop, so that the echo is seen
        // arriving before the program takes it in.
        ui.comm()->setOutput(QStringLiteral("kept across the unplug"));
        QVERIFY(programTookIn(node, 22));
        QVERIFY(plugged.pullOut());
        ui.click(ui.send());
        QCOMPARE(shown.boxes().size(), 1);
        QVERIFY2(toldOfTheHangUp(shown.boxes().first().text, 22), qPrintable(shown.boxes().first().text));
        QVERIFY(ui.inNoPortState());

        QVERIFY2(plugged.plugIn(), "the chip came back under another name: the old one was still held");
        ui.choosePort(1);
        QVERIFY(ui.comm()->portOpen());
        ui.click(ui.receive());
        QCOMPARE(ui.text()->text(), QStringLiteral("kept across the unplug"));
        ui.text()->setText(QStringLiteral("and on"));
        ui.click(ui.send());
        QCOMPARE(ui.receiveUntil(6), QStringLiteral("and on"));
        QCOMPARE(shown.boxes().size(), 1);
    }

private:
    // The three chips, a row each.
    static void addChips()
    {
        QTest::addColumn<Chip>("chip");
        QTest::newRow("ch340") << Chip{"ch340", "ch341-uart", "USB Serial"};
        QTest::newRow("cp2102") << Chip{"cp2102", "cp210x", "CP2102 USB to UART Bridge Controller"};
        QTest::newRow("pl2303") << Chip{"pl2303", "pl2303", "USB-Serial Controller"};
    }
};

QTEST_MAIN(TestUsbChips)
#include "tst_usbchips.moc"
