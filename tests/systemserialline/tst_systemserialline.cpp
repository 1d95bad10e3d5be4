// The component on real ports: pseudo-terminals that each test makes, with
// the test playing the device on the near end.
#include "mscomm.h"
#include "bytes.h"
#include "testports.h"
#include "pseudoterminal.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace {

template <typename Step>
SerialErrorKind raisedKind(Step step, QString *description = nullptr)
{
    try {
        step();
    } catch (const SerialError &error) {
        if (description)
            *description = error.description();
        return error.kind();
    }
    return SerialErrorKind{0};
}

// Reads until `count` characters have come, without once letting the event
// loop run: whatever comes was taken from the system by the read itself.
QString inputWithoutEventLoop(MSComm &comm, qsizetype count)
{
    QString text;
    const QDeadlineTimer deadline(std::chrono::seconds(5));
    while (text.size() < count && !deadline.hasExpired()) {
        text += comm.input();
        // The kernel hands bytes from one end to the other on its own time.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return text;
}

} // namespace

class TestSystemSerialLine : public QObject
{
    Q_OBJECT

private:
    void openOn(MSComm &comm, const PseudoTerminal &device)
    {
        useDevice(1, device.devicePath());
        comm.setCommPort(1);
        comm.setPortOpen(true);
    }

private slots:
    void openAndClose()
    {
        PseudoTerminal device;
        QVERIFY(device.isValid());
        MSComm comm(testPorts(), createLine);
        QVERIFY(!comm.portOpen());
        openOn(comm, device);
        QVERIFY(comm.portOpen());
        comm.setPortOpen(false);
        QVERIFY(!comm.portOpen());
        openOn(comm, device); // the port is free again
        QVERIFY(comm.portOpen());
    }

    void bytesOut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("one space") << QStringLiteral(" ") << QByteArray(" ");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("NUL and 0xFF") << QString::fromLatin1("a\0b\xff", 4) << QByteArray("a\0b\xff", 4);
        QTest::newRow("line ends untouched") << QStringLiteral("a\r\nb\n") << QByteArray("a\r\nb\n");
        QTest::newRow("every byte value") << QString::fromLatin1(everyByteValue()) << everyByteValue();
        const QByteArray mebibyte = QByteArray(1 << 20, 'x') + everyByteValue();
        QTest::newRow("1 MiB") << QString::fromLatin1(mebibyte) << mebibyte;
    }

    void bytesOut()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        PseudoTerminal device;
        MSComm comm(testPorts(), createLine);
        openOn(comm, device);
        comm.setOutput(text);
        QCOMPARE(device.receive(bytes.size(), std::chrono::seconds(30)), bytes);
        QCOMPARE(device.receiveAvailable(), QByteArray()); // nothing appended
    }

    void bytesIn()
    {
        PseudoTerminal device;
        MSComm comm(testPorts(), createLine);
        openOn(comm, device);
        QCOMPARE(comm.input(), QString()); // nothing has arrived

        QVERIFY(device.send(everyByteValue()));
        QCOMPARE(inputWithoutEventLoop(comm, 256), QString::fromLatin1(everyByteValue()));
        QCOMPARE(comm.input(), QString()); // a read removes what it returns

        const QByteArray large = QByteArray(300'000, '\x80') + "end";
        QVERIFY(device.send(large));
        QCOMPARE(inputWithoutEventLoop(comm, large.size()), QString::fromLatin1(large));
    }

    void inputFromBeforeTheOpenIsDiscarded()
    {
        PseudoTerminal device;
        QVERIFY(device.send("stale"));
        MSComm comm(testPorts(), createLine);
        openOn(comm, device);
        QCOMPARE(comm.input(), QString());
        QVERIFY(device.send("fresh"));
        QCOMPARE(inputWithoutEventLoop(comm, 5), QStringLiteral("fresh"));
    }

    void secondHolderIsRefused()
    {
        PseudoTerminal device;
        MSComm first(testPorts(), createLine);
        openOn(first, device);
        MSComm second(testPorts(), createLine);
        QString description;
        QCOMPARE(raisedKind([&] { openOn(second, device); }, &description), SerialErrorKind::PortBusy);
        QCOMPARE(description, QStringLiteral("COM1 (%1): cannot open: held by another program")
                                  .arg(device.devicePath()));
        QVERIFY(!second.portOpen());
        QVERIFY(first.portOpen());
    }

    void devicesThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<SerialErrorKind>("kind");
        QTest::newRow("missing") << QStringLiteral("missing") << SerialErrorKind::NoSuchDevice;
        QTest::newRow("regular file") << QStringLiteral("regular") << SerialErrorKind::NotSerialDevice;
        QTest::newRow("directory") << QString() << SerialErrorKind::NotSerialDevice;
        QTest::newRow("not a terminal") << QStringLiteral("/dev/null") << SerialErrorKind::NotSerialDevice;
    }

    void devicesThatCannotBeOpened()
    {
        QFETCH(QString, path);
        QFETCH(SerialErrorKind, kind);
        QTemporaryDir dir;
        QFile regular(dir.filePath(QStringLiteral("regular")));
        QVERIFY(regular.open(QIODevice::WriteOnly));
        const QString device = QDir::isAbsolutePath(path) ? path : dir.filePath(path);
        useDevice(1, device);
        MSComm comm(testPorts(), createLine);
        QString description;
        QCOMPARE(raisedKind([&] { comm.setPortOpen(true); }, &description), kind);
        QVERIFY2(description.startsWith(QStringLiteral("COM1 (%1): cannot open: ").arg(device)),
                 qPrintable(description));
        QVERIFY(!comm.portOpen());
    }

    void farEndClosed()
    {
        PseudoTerminal device;
        MSComm comm(testPorts(), createLine);
        openOn(comm, device);
        QVERIFY(device.send("bye"));
        QTest::qWait(20);
        device.hangUp();
        QTRY_VERIFY(!comm.portOpen());
        QCOMPARE(comm.input(), QStringLiteral("bye"));
        QString description;
        QCOMPARE(raisedKind([&] { comm.setOutput(QStringLiteral("x")); }, &description),
                 SerialErrorKind::DeviceDisconnected);
        QVERIFY2(description.contains(device.devicePath()), qPrintable(description));
    }

    void modemLinesOnAPseudoTerminal()
    {
        PseudoTerminal device;
        MSComm comm(testPorts(), createLine);
        openOn(comm, device); // no modem-control lines, and still no error at open
        QCOMPARE(raisedKind([&] { comm.setRTSEnable(true); }), SerialErrorKind::NoModemLines);
        QVERIFY(comm.portOpen());
    }

    void closeLetsQueuedOutputGoOut()
    {
        PseudoTerminal device;
        MSComm comm(testPorts(), createLine);
        openOn(comm, device);
        const QByteArray bytes(256 * 1024, 'q');
        comm.setOutput(QString::fromLatin1(bytes));
        // The device reads slowly, on its own, while the close waits.
        QByteArray received;
        std::thread reader([&] { received = device.receive(bytes.size(), std::chrono::seconds(10)); });
        comm.setPortOpen(false);
        reader.join();
        QCOMPARE(received.size(), bytes.size());
    }

    void closeReportsOutputTheDeviceNeverTook()
    {
        PseudoTerminal device;
        MSComm comm(testPorts(), createLine);
        openOn(comm, device);
        comm.setOutput(QString(256 * 1024, QLatin1Char('s'))); // nobody reads
        QString description;
        QCOMPARE(raisedKind([&] { comm.setPortOpen(false); }, &description),
                 SerialErrorKind::OutputNotDrained);
        QVERIFY2(description.contains(QStringLiteral("bytes not sent")), qPrintable(description));
        QVERIFY(!comm.portOpen());
    }
};

QTEST_GUILESS_MAIN(TestSystemSerialLine)
#include "tst_systemserialline.moc"
