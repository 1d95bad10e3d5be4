// The component on real ports: pseudo-terminals that each test makes, with
// the test playing the device on the near end.
#include "bytes.h"
#include "idlewakes.h"
#include "mscomm.h"
#include "programstates.h"
#include "pseudoterminal.h"
#include "qtry.h"
#include "raised.h"
#include "reading.h"
#include "testports.h"
#include "unsentatclose.h"
#include "ttychecks.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <grp.h>
#include <pwd.h>
#include <thread>
#include <unistd.h>


class TestSystemSerialLine : public QObject
{
    Q_OBJECT

private slots:
    void openAndClose()
    {
        PseudoTerminal device;
        QVERIFY(device.isValid());
        MSComm comm(testPorts(), testLine);
        QVERIFY(!comm.portOpen());
        openPort(comm, 1, device.devicePath());
        QVERIFY(comm.portOpen());
        comm.setPortOpen(false);
        QVERIFY(!comm.portOpen());
        openPort(comm, 1, device.devicePath()); // the port is free again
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
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.devicePath());
        comm.setOutput(text);
        // A marker sent next comes right after the text: nothing was appended.
        comm.setOutput(QStringLiteral("|"));
        QCOMPARE(device.receive(bytes.size() + 1, std::chrono::seconds(30)), bytes + '|');
    }

    void bytesIn()
    {
        PseudoTerminal device;
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.devicePath());
        QCOMPARE(comm.input(), QString()); // nothing has arrived

        QVERIFY(device.send(everyByteValue()));
        QCOMPARE(inputWithoutEventLoop(comm, 256), everyByteValue());
        QCOMPARE(comm.input(), QString()); // a read removes what it returns

        const QByteArray large = QByteArray(300'000, '\x80') + "end";
        QVERIFY(device.send(large));
        QCOMPARE(inputWithoutEventLoop(comm, large.size()), large);
    }

    // Part of the input has been taken in by the port as the event loop ran,
    // and the rest still waits in the system: one read hands over both, in
    // the order they came.
    void aReadTakesWhatThePortHoldsFirst()
    {
        PseudoTerminal device;
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.devicePath());
        QVERIFY(device.send("first "));
        QVERIFY(device.waitUntilTaken());
        QVERIFY(device.send("then the rest"));
        QCOMPARE(inputWithoutEventLoop(comm, 19), QByteArray("first then the rest"));
    }

    // A device that streams faster than the program reads: a read takes
    // what the driver holds for its reader, one hand-over of 4 KiB at most,
    // and does not go on pulling while more keeps coming. At a fast
    // adapter's pace that held the window until the read's most was taken.
    void aReadWhileTheDeviceStreamsEnds()
    {
        FarEnd device(LineKind::Local, FarBehaviour::Stream);
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.address());
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the line fills up
        const qsizetype taken = comm.input().size();
        QVERIFY(taken > 0);
        QVERIFY2(taken <= 4096, qPrintable(QStringLiteral("one read took %1 bytes").arg(taken)));
    }

    // A Receive kept during a wait is handed on from a posted event, in the
    // same turn of the event loop that finds the input waiting: the read
    // takes it, and the port stays open and goes on taking input in.
    void aReadFromAPostedEventLeavesThePortOpen()
    {
        PseudoTerminal device;
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.devicePath());
        QVERIFY(device.send("hello"));
        QVERIFY(device.waitUntilArrived());
        QString received;
        QMetaObject::invokeMethod(&comm, [&] { received = comm.input(); }, Qt::QueuedConnection);
        QCoreApplication::processEvents();
        QCOMPARE(received, QStringLiteral("hello"));
        QTest::qWait(50);
        QVERIFY(comm.portOpen());
        QVERIFY(device.send("again"));
        QCOMPARE(inputUntil(comm, 5), QByteArray("again"));
        QVERIFY(comm.portOpen());
    }

    // However the line learns that the far end went away, the port closes
    // and the user is told that the driver hung up, with what was received
    // before it kept for the next read.
    void aHangUpIsToldAsSuch_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("inputBefore");
        for (const char *call : {"Input", "the event loop", "Output", "RTSEnable", "PortOpen = False"})
            for (const bool inputBefore : {false, true})
                QTest::addRow("%s, %s", call, inputBefore ? "with input taken in before" : "with nothing before")
                    << QString::fromLatin1(call) << inputBefore;
    }

    void aHangUpIsToldAsSuch()
    {
        QFETCH(QString, call);
        QFETCH(bool, inputBefore);
        PseudoTerminal device;
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.devicePath());
        if (inputBefore) {
            QVERIFY(device.send("kept"));
            QVERIFY(device.waitUntilTaken());
        }
        device.hangUp();
        SerialError error = raised([] {});
        if (call == QLatin1String("Input")) {
            QCOMPARE(comm.input(), inputBefore ? QStringLiteral("kept") : QString());
            error = raised([&] { comm.raisePendingFailure(); });
        } else if (call == QLatin1String("the event loop")) {
            WITH_QTRY_NARROWING(QTRY_VERIFY_WITH_TIMEOUT(!comm.portOpen(), 10000));
            error = raised([&] { comm.raisePendingFailure(); });
        } else if (call == QLatin1String("Output")) {
            error = raised([&] { comm.setOutput(QStringLiteral("x")); });
        } else if (call == QLatin1String("RTSEnable")) {
            error = raised([&] { comm.setRTSEnable(true); });
        } else {
            error = raised([&] { comm.setPortOpen(false); });
        }
        QCOMPARE(error.kind(), SerialErrorKind::DeviceDisconnected);
        const QString told = QStringLiteral("COM1 (%1): device disconnected: the driver hung up the line (unplugged?)")
                                 .arg(device.devicePath());
        QVERIFY2(error.description().startsWith(told), qPrintable(error.description()));
        QVERIFY2(!error.description().contains(QLatin1String("ioctl")), qPrintable(error.description()));
        QVERIFY(!comm.portOpen());
        if (inputBefore && call != QLatin1String("Input")) {
            QVERIFY2(error.description().endsWith(QLatin1String("the 4 bytes received before it went away are kept "
                                                                 "for the next read")),
                     qPrintable(error.description()));
            QCOMPARE(comm.input(), QStringLiteral("kept"));
        }
    }

    void inputFromBeforeTheOpenIsDiscarded()
    {
        PseudoTerminal device;
        QVERIFY(device.send("stale"));
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.devicePath());
        QCOMPARE(comm.input(), QString());
        QVERIFY(device.send("fresh"));
        QCOMPARE(inputWithoutEventLoop(comm, 5), QByteArray("fresh"));
    }

    void secondHolderIsRefused()
    {
        PseudoTerminal device;
        MSComm first(testPorts(), testLine);
        openPort(first, 1, device.devicePath());
        MSComm second(testPorts(), testLine);
        const SerialError error = raised([&] { openPort(second, 1, device.devicePath()); });
        QCOMPARE(error.kind(), SerialErrorKind::PortBusy);
        QCOMPARE(error.description(), QStringLiteral("COM1 (%1): cannot open: held by another program")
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
        MSComm comm(testPorts(), testLine);
        const SerialError error = raised([&] { comm.setPortOpen(true); });
        QCOMPARE(error.kind(), kind);
        QVERIFY2(error.description().startsWith(QStringLiteral("COM1 (%1): cannot open: ").arg(device)),
                 qPrintable(error.description()));
        QVERIFY(!comm.portOpen());
        // Nothing reaches what is no port: a capture file stays as it was.
        QCOMPARE(raised([&] { comm.setOutput(QStringLiteral("x")); }).kind(), SerialErrorKind::PortNotOpen);
        QCOMPARE(regular.size(), 0);
    }

    // A device the user may not open is explained by the group it belongs
    // to, with the command that gives access where a user can have it.
    // The words for each case of what the system says; no privileges needed.
    void whyAccessIsDenied_data()
    {
        QTest::addColumn<TtyChecks::DeviceAccess>("access");
        QTest::addColumn<QString>("expected");
        const auto facts = [](unsigned group, const char *name, bool inGroupNow, bool listed) {
            return TtyChecks::DeviceAccess{true, group, QLatin1String(name), QStringLiteral("ada"), inGroupNow, listed};
        };
        QTest::newRow("the device cannot be looked at") << TtyChecks::DeviceAccess{} << QStringLiteral("permission denied");
        QTest::newRow("root's group")
            << facts(0, "root", false, false)
            << QStringLiteral("permission denied: the device belongs to the group root, so it is not open to users");
        QTest::newRow("a group with no name")
            << facts(54321, "", false, false)
            << QStringLiteral("permission denied: the device belongs to group 54321, which has no name on this system");
        QTest::newRow("a group to join")
            << facts(20, "dialout", false, false)
            << QStringLiteral("permission denied: the device belongs to the group dialout; add the user to it with "
                              "\"sudo adduser ada dialout\", then log in again");
        QTest::newRow("the user is in the group, and its mode still denies")
            << facts(20, "dialout", true, true)
            << QStringLiteral("permission denied: the device does not let its group, dialout, read and write it");
        QTest::newRow("the user was added since logging in")
            << facts(20, "dialout", false, true)
            << QStringLiteral("permission denied: the user was added to the device's group, dialout, after logging "
                              "in; log in again");
    }

    void whyAccessIsDenied()
    {
        QFETCH(TtyChecks::DeviceAccess, access);
        QFETCH(QString, expected);
        QCOMPARE(TtyChecks::whyAccessDenied(access), expected);
    }

    // The facts as the system gives them, on a file given a group the user
    // is not in: only root can do that.
    void theFactsOfADevicesAccess_data()
    {
        QTest::addColumn<uint>("group");
        QTest::addColumn<QString>("name");
        const group *dialout = ::getgrnam("dialout");
        QVERIFY(dialout); // every Debian system has it
        QTest::newRow("root's group") << 0u << QStringLiteral("root");
        QTest::newRow("dialout") << uint(dialout->gr_gid) << QStringLiteral("dialout");
        gid_t unnamed = 54321;
        while (::getgrgid(unnamed))
            ++unnamed;
        QTest::newRow("a group with no name") << uint(unnamed) << QString();
    }

    void theFactsOfADevicesAccess()
    {
        QFETCH(uint, group);
        QFETCH(QString, name);
        if (::geteuid() != 0)
            QSKIP("only root can give a file a group it is not in; the words are checked without it");
        QTemporaryDir dir;
        const QString device = dir.filePath(QStringLiteral("device"));
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(::chown(QFile::encodeName(device).constData(), 0, gid_t(group)), 0);
        const TtyChecks::DeviceAccess access = TtyChecks::deviceAccess(device);
        QVERIFY(access.known);
        QCOMPARE(access.group, group);
        QCOMPARE(access.groupName, name);
        QCOMPARE(access.user, QStringLiteral("root"));
        QVERIFY(!TtyChecks::deviceAccess(dir.filePath(QStringLiteral("missing"))).known);
    }

    // As the window switches ports: the port that was open is let go before
    // the other fails to open, so another program can have it.
    void aFailedSwitchLetsTheFirstPortGo()
    {
        PseudoTerminal device;
        MSComm comm(testPorts(), testLine);
        openPort(comm, 2, device.devicePath());
        useDevice(1, QStringLiteral("/nonexistent/dovirar-test-port"));
        comm.setPortOpen(false);
        comm.setCommPort(1);
        QCOMPARE(raised([&] { comm.setPortOpen(true); }).kind(), SerialErrorKind::NoSuchDevice);
        MSComm other(testPorts(), testLine);
        other.setCommPort(2);
        QVERIFY_THROWS_NO_EXCEPTION(other.setPortOpen(true));
        QVERIFY(other.portOpen());
    }

    // A port left open at a bench all day costs nothing while nothing
    // happens: the program sleeps until the device sends or goes away, and
    // is told of either at once.
    void anIdlePortLetsTheProgramSleep()
    {
        PseudoTerminal device;
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.devicePath());
        const int wakes = eventLoopWakesWithin(std::chrono::seconds(2));
        QVERIFY2(wakes <= 2, qPrintable(QStringLiteral("woken %1 times in 2 s").arg(wakes)));

        QVERIFY(device.send("x"));
        QVERIFY(device.waitUntilTaken());
        QEventLoop told;
        connect(&comm, &MSComm::portOpenChanged, &told, &QEventLoop::quit);
        QTimer::singleShot(std::chrono::seconds(20), &told, &QEventLoop::quit);
        device.hangUp();
        told.exec();
        QVERIFY(!comm.portOpen());
        QCOMPARE(comm.input(), QStringLiteral("x"));
    }

    void modemLinesOnAPseudoTerminal()
    {
        PseudoTerminal device;
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.devicePath()); // no modem-control lines, and still no error at open
        QCOMPARE(raised([&] { comm.setRTSEnable(true); }).kind(), SerialErrorKind::NoModemLines);
        QVERIFY(comm.portOpen());
    }

    void closeLetsQueuedOutputGoOut()
    {
        PseudoTerminal device;
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, device.devicePath());
        const QByteArray bytes(256 * 1024, 'q');
        comm.setOutput(QString::fromLatin1(bytes));
        // The device reads on its own while the close waits, for ten seconds
        // at most; the reader is joined however the close ends.
        QByteArray received;
        {
            const std::jthread reader([&] { received = device.receive(bytes.size(), std::chrono::seconds(10)); });
            QVERIFY_THROWS_NO_EXCEPTION(comm.setPortOpen(false));
        }
        QCOMPARE(received.size(), bytes.size());
    }

    // What did not go out is told, and why: the device took too long, or
    // the program gave the wait up as it closed.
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

QTEST_GUILESS_MAIN(TestSystemSerialLine)
#include "tst_systemserialline.moc"
