// The component's own logic, over a recording line: calling order, modem
// lines, text conversion and the failures it raises.
#include "mscomm.h"
#include "fakeserialline.h"
#include "raised.h"
#include "testports.h"

#include <QTest>

namespace {

// A component wired to a recording device, so a test can drive one side through comm and check the
// other through line. Each test makes its own, so no state passes between tests.
struct Fixture
{

    // Works only on a closed port, because setCommPort() raises PortAlreadyOpen on an open one.
    // Errors from either step pass through to the caller, which lets tests wrap the whole call in
    // raised().
    void open(short port = 1)
    {
        comm.setCommPort(port);
        comm.setPortOpen(true);
    }

    // Declared before comm because comm's initializer calls line->factory(); members are built in
    // this order and destroyed in reverse.
    std::shared_ptr<FakeDevice> line = std::make_shared<FakeDevice>();
    MSComm comm{testPorts(), line->factory()};
};

} // namespace

// QtTest runs each private slot as a test and takes its rows from the slot of the same name ending
// in _data.
class TestMSComm : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before every test function and every data row, so ports 1 and 2 lead to
    // the two fake paths each time.
    void init()
    {
        useDevice(1, QStringLiteral("/dev/fake1"));
        useDevice(2, QStringLiteral("/dev/fake2"));
    }

    void portOpenFollowsOpenAndClose()
    {
        Fixture f;
        QVERIFY(!f.comm.portOpen());
        // Port 2, not the default 1, so that the path recorded below proves the chosen number was
        // used.
        f.open(2);
        QVERIFY(f.comm.portOpen());
        f.comm.setPortOpen(false);
        QVERIFY(!f.comm.portOpen());
        QCOMPARE(f.line->calls.first(), QStringLiteral("open /dev/fake2"));
        QCOMPARE(f.line->calls.last(), QStringLiteral("close"));
    }

    // The four properties say when they change, and only then, whoever
    // changed them: a device that goes away closes the port as well.
    void propertiesSayWhenTheyChange()
    {
        Fixture f;
        QStringList told;
        // Builds one slot per property. The name is captured by value because it is a parameter
        // that ends with this call; told outlives the slots' use and is shared by reference. The
        // generic argument takes both the short and the bool signals, and a bool prints as 1 or 0.
        const auto tell = [&told](const char *name) {
            return [&told, name](auto value) { told << QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(value); };
        };
        connect(&f.comm, &MSComm::commPortChanged, this, tell("CommPort"));
        connect(&f.comm, &MSComm::portOpenChanged, this, tell("PortOpen"));
        connect(&f.comm, &MSComm::dtrEnableChanged, this, tell("DTREnable"));
        connect(&f.comm, &MSComm::rtsEnableChanged, this, tell("RTSEnable"));
        f.open(2);
        f.comm.setDTREnable(true);
        // The repeated value adds no entry: the expected list has a single "DTREnable 1".
        f.comm.setDTREnable(true);
        f.comm.setPortOpen(false);
        f.comm.setRTSEnable(true);
        // Chooses port 2 again, which is no change, so only "PortOpen 1" is added. The hang-up
        // then adds "PortOpen 0" with no call to setPortOpen().
        f.open(2);
        f.line->hangUp();
        QCOMPARE(told, QStringList({"CommPort 2", "PortOpen 1", "DTREnable 1", "PortOpen 0", "RTSEnable 1",
                                    "PortOpen 1", "PortOpen 0"}));
        QCOMPARE(f.comm.property("PortOpen"), QVariant(false));
        QCOMPARE(f.comm.property("CommPort"), QVariant::fromValue<short>(2));
    }

    // A port number that stands for no device says what the system does have.
    void noDeviceForThePortNumber()
    {
        FakeDevice device;
        // The first function finds no device for any number, which makes the open fail; the second
        // lists the system's ports, from which the message takes /dev/ttyUSB0.
        MSComm comm(PortMap([](short) { return QString(); },
                            [] { return QList<SystemPort>{{"/dev/ttyUSB0", {}, {}, {}}}; }),
                    device.factory());
        comm.setCommPort(2);
        const SerialError error = raised([&] { comm.setPortOpen(true); });
        QCOMPARE(error.kind(), SerialErrorKind::NoSuchDevice);
        QCOMPARE(error.description(),
                 QStringLiteral("COM2: no such device: the system has one serial port, /dev/ttyUSB0 (COM1:)"));
        QVERIFY(!comm.portOpen());
    }

    void modemLinesTakeTheStoredValuesAtOpen()
    {
        Fixture f;
        f.open();
        // The system raised both lines on open; nothing was enabled yet.
        QVERIFY(!f.line->dataTerminalReady);
        QVERIFY(!f.line->requestToSend);

        f.comm.setDTREnable(true);
        QVERIFY(f.line->dataTerminalReady);
        f.comm.setPortOpen(false);
        // No setter is called after this reopen, so a raised DTR can only come from the value
        // stored before the close.
        f.open(2);
        QVERIFY(f.line->dataTerminalReady);
        QVERIFY(!f.line->requestToSend);
        QVERIFY(f.comm.dtrEnable());
    }

    void trueWrittenTwiceStaysRaised()
    {
        Fixture f;
        f.open();
        f.comm.setRTSEnable(true);
        f.comm.setRTSEnable(true);
        QVERIFY(f.line->requestToSend);
        // Both writes reach the line. The change signal is held back for a repeated value, but the
        // write to the device is not.
        QCOMPARE(f.line->calls.count(QStringLiteral("RTS 1")), 2);
    }

    void deviceWithoutModemLines()
    {
        Fixture f;
        // Set before the open, because the open itself writes DTR and RTS and must let their
        // failure pass; only an explicit setter raises it.
        f.line->hasModemLines = false;
        f.open(); // no error at open
        const SerialError error = raised([&] { f.comm.setDTREnable(true); });
        QCOMPARE(error.kind(), SerialErrorKind::NoModemLines);
        QVERIFY2(error.description().contains(QStringLiteral("no modem-control lines")),
                 qPrintable(error.description()));
        QVERIFY(f.comm.portOpen());
        QVERIFY(f.comm.dtrEnable()); // kept for the next open

        f.comm.setPortOpen(false);
        f.line->hasModemLines = true;
        f.open();
        QVERIFY(f.line->dataTerminalReady);
    }

    void callingOrderIsEnforced_data()
    {
        // Doubles as the state to set up before the step and the state expected after it, since a
        // refused step must leave the port as it was.
        QTest::addColumn<bool>("open");
        QTest::addColumn<std::function<void(MSComm &)>>("step");
        QTest::addColumn<SerialErrorKind>("kind");
        QTest::newRow("port number while open")
            << true << std::function([](MSComm &c) { c.setCommPort(2); })
            << SerialErrorKind::PortAlreadyOpen;
        QTest::newRow("open while open")
            << true << std::function([](MSComm &c) { c.setPortOpen(true); })
            << SerialErrorKind::PortAlreadyOpen;
        QTest::newRow("port number 3")
            << false << std::function([](MSComm &c) { c.setCommPort(3); })
            << SerialErrorKind::InvalidPortNumber;
        QTest::newRow("output while closed")
            << false << std::function([](MSComm &c) { c.setOutput(QStringLiteral("x")); })
            << SerialErrorKind::PortNotOpen;
        // The lambda drops the result of input(), so the deduced type is std::function<void(MSComm
        // &)>, exactly the column's type, which QFETCH requires.
        QTest::newRow("input while closed")
            << false << std::function([](MSComm &c) { c.input(); }) << SerialErrorKind::PortNotOpen;
    }

    void callingOrderIsEnforced()
    {
        QFETCH(bool, open);
        QFETCH(std::function<void(MSComm &)>, step);
        QFETCH(SerialErrorKind, kind);
        Fixture f;
        if (open)
            f.open();
        QCOMPARE(raised([&] { step(f.comm); }).kind(), kind);
        QCOMPARE(f.comm.portOpen(), open);
        QVERIFY(f.line->written.isEmpty());
    }

    // A call made while another waits on the port (an open waits on a
    // network server, with the event loop running) is refused with an error
    // of its own, and changes nothing; the call that waits goes on.
    void aCallDuringAWaitIsRefused_data()
    {
        QTest::addColumn<std::function<void(MSComm &)>>("step");
        QTest::newRow("open") << std::function([](MSComm &c) { c.setPortOpen(true); });
        QTest::newRow("close") << std::function([](MSComm &c) { c.setPortOpen(false); });
        QTest::newRow("port number") << std::function([](MSComm &c) { c.setCommPort(2); });
        QTest::newRow("DTR") << std::function([](MSComm &c) { c.setDTREnable(true); });
        QTest::newRow("RTS") << std::function([](MSComm &c) { c.setRTSEnable(true); });
        QTest::newRow("output") << std::function([](MSComm &c) { c.setOutput(QStringLiteral("x")); });
        QTest::newRow("input") << std::function([](MSComm &c) { c.input(); });
    }

    void aCallDuringAWaitIsRefused()
    {
        QFETCH(std::function<void(MSComm &)>, step);
        Fixture f;
        SerialError duringTheWait = raised([] {});
        // The step runs in the middle of the outer open. Its error is caught here, inside the
        // callback, so that it does not break off the open that waits.
        f.line->whileOpening = [&] { duringTheWait = raised([&] { step(f.comm); }); };
        f.open();
        QCOMPARE(duringTheWait.kind(), SerialErrorKind::CallUnderWay);
        QVERIFY2(duringTheWait.description().startsWith(QStringLiteral("COM1 (/dev/fake1): ")),
                 qPrintable(duringTheWait.description()));
        QVERIFY(f.comm.portOpen());
        // Only the outer open's own calls are recorded; a step that got through would add an entry
        // such as "DTR 1" or "close".
        QCOMPARE(f.line->calls, QStringList({"open /dev/fake1", "DTR 0", "RTS 0"}));
        QCOMPARE(f.comm.commPort(), short(1));
        // A setter refused here does not store its value, unlike one that fails for want of modem
        // lines, where the value is kept.
        QVERIFY(!f.comm.dtrEnable() && !f.comm.rtsEnable());
    }

    void openFailureNamesPortDeviceAndReason()
    {
        Fixture f;
        f.line->openFailure = LineFailure{SerialErrorKind::PortBusy, QStringLiteral("held by another program")};
        const SerialError error = raised([&] { f.open(2); });
        QCOMPARE(error.number(), 8002);
        QCOMPARE(error.description(),
                 QStringLiteral("COM2 (/dev/fake2): cannot open: held by another program"));
        QVERIFY(!f.comm.portOpen());
    }

    void outputSendsOneBytePerCharacter()
    {
        Fixture f;
        f.open();
        QString text;
        for (char16_t c = 0; c <= 0xFF; ++c)
            text += QChar(c);
        f.comm.setOutput(text);
        QByteArray expected;
        // Above 127 the conversion to char may give a negative value, but the byte is the same:
        // 0xFF stays 0xFF.
        for (int b = 0; b <= 0xFF; ++b)
            expected += char(b);
        QCOMPARE(f.line->written, expected);
    }

    void unsendableCharacterSendsNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("named");
        QTest::newRow("euro first") << QStringLiteral("\u20ac") << QStringLiteral("U+20ac at position 1");
        // Positions count from 1, and U+00FF is the last character that can be sent, so the fault
        // is the third character.
        QTest::newRow("after latin-1") << QStringLiteral("a\u00ff\u0100") << QStringLiteral("U+0100 at position 3");
        // The emoji takes two UTF-16 units but is named as one code point at its first unit. The
        // euro sign after it is not named: the first unsendable character is the one reported.
        QTest::newRow("outside the BMP") << QStringLiteral("a\U0001F600b\u20ac")
                                         << QStringLiteral("U+1f600 at position 2");
    }

    void unsendableCharacterSendsNothing()
    {
        QFETCH(QString, text);
        QFETCH(QString, named);
        Fixture f;
        f.open();
        const SerialError error = raised([&] { f.comm.setOutput(text); });
        QCOMPARE(error.kind(), SerialErrorKind::CharacterNotSendable);
        QVERIFY2(error.description().contains(named), qPrintable(error.description()));
        // Even the sendable "a" at the start of two rows stays unsent, so the whole text is
        // checked before anything is written.
        QVERIFY(f.line->written.isEmpty());
        QVERIFY(f.comm.portOpen());
    }

    void inputGivesEveryByteAsOneCharacter()
    {
        Fixture f;
        f.open();
        QCOMPARE(f.comm.input(), QString()); // nothing has arrived
        // Descending order makes each value differ from its index: index 0 holds 0xFF and index
        // 255 holds NUL, which must still count towards the 256 characters.
        QByteArray bytes;
        for (int b = 0xFF; b >= 0; --b)
            bytes += char(b);
        f.line->incoming = bytes;
        const QString text = f.comm.input();
        QCOMPARE(text.size(), 256);
        for (int i = 0; i < 256; ++i)
            QCOMPARE(text.at(i).unicode(), char16_t(0xFF - i));
    }

    void hangUpIsReportedOnceByTheNextAccess()
    {
        Fixture f;
        f.open();
        f.line->incoming = "last words";
        f.line->hangUp();
        QVERIFY(!f.comm.portOpen());
        // What came before the hang-up is not lost...
        QCOMPARE(f.comm.input(), QStringLiteral("last words"));
        // ...then the hang-up is told, once.
        const SerialError error = raised([&] { f.comm.input(); });
        QCOMPARE(error.kind(), SerialErrorKind::DeviceDisconnected);
        QCOMPARE(error.description(), QStringLiteral("COM1 (/dev/fake1): device disconnected: Input/output error"));
        // The hang-up has been told by now, so this is the plain error for a closed port.
        QCOMPARE(raised([&] { f.comm.setOutput(QStringLiteral("x")); }).kind(),
                 SerialErrorKind::PortNotOpen);
        // The component must not close a line that has already gone away by itself.
        QVERIFY(!f.line->calls.contains(QStringLiteral("close")));
        f.open(2); // a new choice works again
        QVERIFY(f.comm.portOpen());
    }

    void bytesFromBeforeAHangUpSurviveAReopen()
    {
        Fixture f;
        f.open();
        f.line->incoming = "partial answ";
        f.line->hangUp();
        // Output reports the hang-up at once, although bytes are unread; input() would hand those
        // out first. The count in the message is the length of "partial answ", 12.
        const SerialError error = raised([&] { f.comm.setOutput(QStringLiteral("x")); });
        QCOMPARE(error.kind(), SerialErrorKind::DeviceDisconnected);
        QVERIFY2(error.description().contains(QStringLiteral("the 12 bytes received before it went away are kept")),
                 qPrintable(error.description()));
        f.open(2);
        f.line->incoming = "new";
        // One read joins both sessions, the older bytes first.
        QCOMPARE(f.comm.input(), QStringLiteral("partial answnew"));
    }

    void hangUpReportedByAPortSwitch()
    {
        Fixture f;
        f.open();
        f.line->hangUp();
        // Choosing a port counts as an access too, so it uses up the report and the open that
        // follows succeeds.
        QCOMPARE(raised([&] { f.comm.setCommPort(2); }).kind(), SerialErrorKind::DeviceDisconnected);
        f.open(2);
        QVERIFY(f.comm.portOpen());
    }

    void closeReportsUnsentOutput()
    {
        Fixture f;
        f.open();
        f.line->unsentOnClose = 1234;
        const SerialError error = raised([&] { f.comm.setPortOpen(false); });
        QCOMPARE(error.kind(), SerialErrorKind::OutputNotDrained);
        QVERIFY2(error.description().contains(QStringLiteral("1234 bytes not sent")),
                 qPrintable(error.description()));
        // The error tells of lost output only; the port is closed all the same.
        QVERIFY(!f.comm.portOpen());
    }
};

// Runs under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestMSComm)
#include "tst_mscomm.moc"
