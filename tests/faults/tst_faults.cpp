// The faults a bench throws at the window that only real pseudo-terminals
// show: a port another program holds, text the line cannot carry, a device
// that will not take output, floods of traffic. Each is reported once, the
// program goes on, and no byte that came in before the fault is lost. Ports
// that cannot be opened are the local line's suite's; a device that goes
// away is the lines', the component's and the window's.
#include "bytes.h"
#include "echodevice.h"
#include "linebounds.h"
#include "messages.h"
#include "modalboxwatcher.h"
#include "pseudoterminal.h"
#include "qtry.h"
#include "scriptedserver.h"
#include "testports.h"
#include "windowdriver.h"

#include <QFile>
#include <QProcess>
#include <QTimer>

#include <unistd.h>

namespace {

// Two devices, the window on them, and a record of every box it shows.
struct Rig
{
    Rig()
    {
        useDevice(1, com1.devicePath());
        useDevice(2, com2.devicePath());
        window.show();
    }

    const QList<ModalBoxWatcher::Box> &boxes() const { return watcher.boxes(); }

    PseudoTerminal com1;
    PseudoTerminal com2;
    ZOR_Test window{std::make_unique<MSComm>(testPorts(), testLine), testPorts()};
    WindowDriver ui{window};
    ModalBoxWatcher watcher;
};

// A lock file such as a terminal program leaves while it holds a port.
class ForeignLock
{
public:
    explicit ForeignLock(const QString &device)
    {
        m_holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        m_holder.waitForStarted();
        // The name written out as serial programs write it, not worked out
        // as the program does: /dev/pts/7 is held by LCK..pts_7.
        const QString number = device.section(QLatin1Char('/'), -1);
        if (device != QStringLiteral("/dev/pts/") + number)
            return;
        m_lock.setFileName(testLockFolder() + QStringLiteral("/LCK..pts_") + number);
        if (m_lock.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            m_lock.write(QStringLiteral("%1\n").arg(m_holder.processId(), 10).toLatin1());
        m_lock.close();
    }
    ~ForeignLock()
    {
        m_lock.remove();
        m_holder.kill();
        m_holder.waitForFinished();
    }
    bool isValid() const { return m_lock.exists(); }

private:
    QProcess m_holder;
    QFile m_lock;
};

} // namespace


class TestFaults : public QObject
{
    Q_OBJECT

private:
    // Exactly one critical box titled "dovirar", with the number and a
    // description that names the port, the device and a reason.
    void expectOneReport(const Rig &rig, int number, const QString &device)
    {
        QCOMPARE(rig.boxes().size(), 1);
        const ModalBoxWatcher::Box &box = rig.boxes().first();
        QCOMPARE(box.title, QStringLiteral("dovirar"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        const QString prefix = QStringLiteral("Error %1: COM").arg(number);
        QVERIFY2(box.text.startsWith(prefix), qPrintable(box.text));
        QVERIFY2(box.text.contains(QStringLiteral(" (%1): ").arg(device)), qPrintable(box.text));
        QVERIFY2(box.text.size() > box.text.indexOf(QStringLiteral("): ")) + 4, qPrintable(box.text));
    }

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QLatin1String(Messages::applicationName)); }

    void portHeldByAnotherProgram_data()
    {
        QTest::addColumn<bool>("throughLockFile");
        QTest::newRow("another dovirar") << false;
        QTest::newRow("a lock file of a running program") << true;
    }

    void portHeldByAnotherProgram()
    {
        QFETCH(bool, throughLockFile);
        Rig rig;
        std::optional<ForeignLock> lock;
        MSComm holder(testPorts(), testLine);
        if (throughLockFile) {
            lock.emplace(rig.com1.devicePath());
            QVERIFY(lock->isValid());
        } else {
            holder.setCommPort(1);
            holder.setPortOpen(true);
        }
        rig.ui.choosePort(1);
        expectOneReport(rig, 8002, rig.com1.devicePath());
        QVERIFY(rig.boxes().first().text.contains(QStringLiteral("held by another program")));
        QVERIFY(rig.ui.inNoPortState());
        rig.ui.choosePort(2); // the window goes on working
        QVERIFY(rig.ui.comm()->portOpen());
    }

    void unsendableTextIsNotSent()
    {
        Rig rig;
        rig.ui.choosePort(1);
        rig.ui.text()->setText(QStringLiteral("price: 5 \u20ac"));
        rig.ui.click(rig.ui.send());
        expectOneReport(rig, 8008, rig.com1.devicePath());
        QVERIFY(rig.boxes().first().text.contains(QStringLiteral("U+20ac at position 10")));
        QVERIFY(rig.ui.comm()->portOpen());
        QVERIFY(rig.ui.option(1)->isChecked());
        QCOMPARE(rig.ui.text()->text(), QStringLiteral("price: 5 \u20ac"));
        // A marker sent next is the first byte the device sees: nothing went before it.
        rig.ui.text()->setText(QStringLiteral("|"));
        rig.ui.click(rig.ui.send());
        QCOMPARE(rig.com1.receive(1), QByteArray("|"));
        QCOMPARE(rig.boxes().size(), 1);
    }

    void everyByteValueRoundTrips()
    {
        Rig rig;
        rig.ui.choosePort(1);
        const QByteArray bytes = everyByteValue() + QByteArray("\r\n\0\x1b[0m", 7);
        rig.ui.text()->setText(QString::fromLatin1(bytes));
        rig.ui.click(rig.ui.send());
        const QByteArray arrived = rig.com1.receive(bytes.size());
        QCOMPARE(arrived, bytes);
        QVERIFY(rig.com1.send(arrived)); // the device echoes
        QCOMPARE(rig.ui.receiveUntil(bytes.size()), QString::fromLatin1(bytes));
        QVERIFY(rig.boxes().isEmpty());
    }

    // A long answer comes in pieces the window shows at once: each Receive
    // a full piece, in order, the last one the rest.
    void aLongAnswerComesInSuccessiveReceives()
    {
        Rig rig;
        rig.ui.choosePort(1);
        const QByteArray bytes = everyByteValueFor(2 * LineBounds::bytesPerRead + 1000);
        QVERIFY(rig.com1.send(bytes));
        QVERIFY(rig.com1.waitUntilTaken());
        QString received;
        for (const qsizetype piece : {LineBounds::bytesPerRead, LineBounds::bytesPerRead, bytes.size() % LineBounds::bytesPerRead}) {
            rig.ui.click(rig.ui.receive());
            QCOMPARE(rig.ui.text()->text().size(), piece);
            received += rig.ui.text()->text();
        }
        QVERIFY(received == QString::fromLatin1(bytes));
        QVERIFY(rig.boxes().isEmpty());
    }

    void closingWithOutputTheDeviceWillNotTake()
    {
        Rig rig;
        rig.ui.choosePort(1);
        rig.ui.text()->setText(QString(1 << 20, QLatin1Char('z'))); // the device never reads
        rig.ui.click(rig.ui.send());
        rig.window.close();
        expectOneReport(rig, 8009, rig.com1.devicePath());
        QVERIFY2(rig.boxes().first().text.contains(QStringLiteral("bytes not sent")),
                 qPrintable(rig.boxes().first().text));
        QVERIFY(!rig.window.isVisible());
    }

    // A close while a click waits for a modem line gives up that wait, and
    // no more: the user's output still queued goes out as the server takes
    // it in, and the window closes without a word.
    void aCloseDuringAModemLineWaitStillSendsTheQueuedOutput()
    {
        ScriptedServer server(Script::SlowToRead);
        Rig rig;
        useDevice(1, server.address());
        rig.ui.choosePort(1);
        QVERIFY(rig.ui.comm()->portOpen());
        // More than the system's buffers hold while the server is not reading.
        rig.ui.text()->setText(QString(8 << 20, QLatin1Char('q')));
        rig.ui.click(rig.ui.send());
        QTimer::singleShot(std::chrono::milliseconds(300), &rig.window, &QWidget::close);
        rig.ui.click(rig.ui.check(1)); // its confirmation waits behind the queued bytes
        WITH_QTRY_NARROWING(QTRY_VERIFY(!rig.window.isVisible()));
        // The close's drain runs its course, which is what this checks:
        // the server reads again 1.5 s in, and then either all 8 MiB go
        // within the drain's five seconds, or, where the server cannot take
        // them in that long, the close says that it did not take the rest
        // in time. Never that the wait was given up.
        if (rig.boxes().isEmpty()) {
            WITH_QTRY_NARROWING(QTRY_VERIFY(server.bytesReadOnceOpen() >= qint64(8 << 20)));
            return;
        }
        QCOMPARE(rig.boxes().size(), 1);
        const QString text = rig.boxes().first().text;
        QVERIFY2(text.startsWith(QStringLiteral("Error 8009: ")) && text.contains(QStringLiteral("did not take them in time")),
                 qPrintable(text));
    }

    void rapidSendAndReceiveAgainstAnEchoingDevice()
    {
        EchoDevice device(QStringLiteral(DOVIRAR_SIM));
        QVERIFY(device.isValid());
        Rig rig;
        useDevice(1, device.path());
        rig.ui.choosePort(1);

        QByteArray sent;
        QByteArray received;
        for (int i = 0; i < 10'000; ++i) {
            const QString line = QStringLiteral("%1\r").arg(i);
            rig.ui.text()->setText(line);
            rig.ui.click(rig.ui.send());
            sent += line.toLatin1();
            rig.ui.click(rig.ui.receive());
            received += rig.ui.text()->text().toLatin1();
        }
        received += rig.ui.receiveUntil(sent.size() - received.size()).toLatin1();
        QCOMPARE(received, sent);
        QVERIFY(rig.boxes().isEmpty());
        QVERIFY(device.stop());
    }

    void aVeryLongDevicePathFailsClearly()
    {
        Rig rig;
        const QString path = QStringLiteral("/dev/") + QString(5000, QLatin1Char('x'));
        useDevice(1, path);
        rig.ui.choosePort(1);
        QCOMPARE(rig.boxes().size(), 1);
        const QString text = rig.boxes().first().text;
        QVERIFY2(text.startsWith(QStringLiteral("Error 8012: COM1 (/dev/xxx")), qPrintable(text));
        QVERIFY2(text.size() < 300, qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("File name too long")), qPrintable(text));
        QVERIFY(rig.ui.inNoPortState());
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
