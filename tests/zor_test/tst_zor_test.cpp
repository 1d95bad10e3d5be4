// The test window on the offscreen platform, over a recording line.
#include "serial/mscomm.h"
#include "support/fakeserialline.h"
#include "support/modalboxwatcher.h"
#include "support/windowdriver.h"
#include "window/messages.h"
#include "window/zor_test.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

Q_DECLARE_METATYPE(std::function<void()>)

namespace {

struct Fixture : WindowDriver
{
    Fixture()
        : WindowDriver(window)
        , line(new FakeSerialLine)
        , window(std::unique_ptr<SerialLine>(line))
    {
        window.show();
    }

    FakeSerialLine *line;
    ZOR_Test window;
};

} // namespace

class TestZorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QLatin1String(Messages::applicationName));
        qputenv("DOVIRAR_COM1", "/dev/fake1");
        qputenv("DOVIRAR_COM2", "/dev/fake2");
    }

    void initialState()
    {
        Fixture f;
        QCOMPARE(f.window.windowTitle(), QStringLiteral("ZOR Test"));
        QVERIFY(f.inNoPortState());
        QVERIFY(!f.check(1)->isChecked() && !f.check(2)->isChecked());
        QCOMPARE(f.text()->text(), QStringLiteral(" "));
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QVERIFY(f.text()->hasFocus());
        QVERIFY(f.text()->maxLength() > 1 << 30);
        QVERIFY(f.line->calls.isEmpty());

        const QStringList captions = {
            f.control<QLabel>("Label1")->text(), f.control<QGroupBox>("Frame1")->title(),
            f.control<QGroupBox>("Frame2")->title(), f.option(1)->text(), f.option(2)->text(),
            f.check(1)->text(), f.check(2)->text(), f.send()->text(), f.receive()->text()};
        QCOMPARE(captions, QStringList({"Data Buffer - (9600 Baud, no parity, 8 bit)", "Status Control",
                                        "COM Port", "COM1:", "COM2:", "DTR enabled", "RTS enabled",
                                        "Send", "Receive"}));
        // Neither button answers Enter or Esc.
        QVERIFY(!f.send()->isDefault() && !f.send()->autoDefault());
        QVERIFY(!f.receive()->isDefault() && !f.receive()->autoDefault());
    }

    void geometryAt96Dpi()
    {
        if (!qFuzzyCompare(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 96.0))
            QSKIP("the layout figures below are for a 96 dpi screen");
        Fixture f;
        QCOMPARE(f.window.size(), QSize(220, 151));
        QCOMPARE(f.window.minimumSize(), f.window.maximumSize());
        const Qt::WindowFlags flags = f.window.windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint) && !(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QCOMPARE(f.receive()->geometry(), QRect(112, 120, 97, 25));
        QCOMPARE(f.option(2)->geometry(), QRect(8, 32, 57, 13));
        QCOMPARE(f.check(1)->geometry(), QRect(104, 72, 97, 17));
        QCOMPARE(f.text()->geometry(), QRect(8, 24, 201, 19));
        QCOMPARE(f.control<QLabel>("Label1")->geometry(), QRect(8, 8, 201, 17));
    }

    void fontsStackingAndTabOrder()
    {
        Fixture f;
        for (QWidget *arial : {(QWidget *)f.send(), (QWidget *)f.receive(), (QWidget *)f.option(1),
                               (QWidget *)f.option(2), (QWidget *)f.check(1), (QWidget *)f.check(2)}) {
            QCOMPARE(arial->font().family(), QStringLiteral("Arial"));
            QCOMPARE(arial->font().pointSizeF(), 8.25);
        }
        QCOMPARE(f.text()->font(), f.window.font());

        // Children are listed back to front.
        QStringList stacking;
        for (QObject *child : f.window.children())
            if (child->isWidgetType())
                stacking.prepend(child->objectName());
        QCOMPARE(stacking, QStringList({"Command2", "Frame2", "Check2", "Check1", "Text1", "Command1",
                                        "Frame1", "Label1"}));

        QStringList tabOrder;
        for (QWidget *w = f.text(); tabOrder.size() < 7; w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus)
                tabOrder << w->objectName();
        QCOMPARE(tabOrder, QStringList({"Text1", "Command1", "Check1", "Check2", "Option1", "Option2",
                                        "Command2"}));
    }

    void noPortMessage_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Send") << QStringLiteral("Command1");
        QTest::newRow("Receive") << QStringLiteral("Command2");
    }

    void noPortMessage()
    {
        QFETCH(QString, button);
        Fixture f;
        f.text()->setText(QStringLiteral("typed"));
        ModalBoxWatcher boxes;
        f.click(f.control<QPushButton>(qPrintable(button)));
        QCOMPARE(boxes.boxes().size(), 1);
        const ModalBoxWatcher::Box box = boxes.boxes().first();
        QCOMPARE(box.title, QStringLiteral("dovirar"));
        QCOMPARE(box.text, QStringLiteral("Please select communication port (COM1: or COM2:)"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(f.text()->text(), QStringLiteral("typed"));
        QVERIFY(f.line->calls.isEmpty());
        QVERIFY(f.inNoPortState());
    }

    void portTransitions()
    {
        Fixture f;
        f.click(f.option(1));
        QCOMPARE(f.line->calls, QStringList({"open /dev/fake1", "DTR 0", "RTS 0"}));
        QVERIFY(f.check(1)->isEnabled() && f.check(2)->isEnabled());
        QVERIFY(!f.check(1)->isChecked());

        f.click(f.check(1));
        f.click(f.check(2));
        f.line->calls.clear();
        f.click(f.option(2));
        // The first port is closed before the second is opened; the lines follow.
        QCOMPARE(f.line->calls, QStringList({"close", "open /dev/fake2", "DTR 1", "RTS 1"}));
        QVERIFY(f.check(1)->isChecked() && f.check(2)->isChecked());
        QVERIFY(f.check(1)->isEnabled());

        f.line->calls.clear();
        f.click(f.option(2)); // the chosen port again: closed and reopened
        QCOMPARE(f.line->calls, QStringList({"close", "open /dev/fake2", "DTR 1", "RTS 1"}));
        QVERIFY(f.option(2)->isChecked() && !f.option(1)->isChecked());

        f.line->calls.clear();
        f.window.close();
        QCOMPARE(f.line->calls, QStringList({"close"}));
    }

    void enterAndEscapePressNothing()
    {
        Fixture f;
        ModalBoxWatcher boxes;
        QTest::keyClick(f.text(), Qt::Key_Return);
        QTest::keyClick(f.text(), Qt::Key_Enter);
        QTest::keyClick(&f.window, Qt::Key_Escape);
        QTest::qWait(20);
        QVERIFY(boxes.boxes().isEmpty()); // Send or Receive would have asked for a port
        QVERIFY(f.window.isVisible());
    }

    void closingBeforeAnyChoiceTouchesNoPort()
    {
        Fixture f;
        f.window.close();
        QVERIFY(f.line->calls.isEmpty());
    }

    void checkBoxesWriteTrueOnEveryClick()
    {
        Fixture f;
        f.click(f.check(1)); // disabled: the click does nothing
        QVERIFY(!f.check(1)->isChecked());
        f.click(f.option(1));
        f.line->calls.clear();

        f.click(f.check(1));
        f.click(f.check(1));
        f.click(f.check(1));
        QCOMPARE(f.line->calls, QStringList({"DTR 1", "DTR 1", "DTR 1"}));
        QVERIFY(f.check(1)->isChecked()); // three clicks: checked, cleared, checked
        f.click(f.check(1));
        QVERIFY(!f.check(1)->isChecked());
        QVERIFY(f.line->dataTerminalReady); // the mark does not show the line
        QVERIFY(!f.line->requestToSend);

        f.line->calls.clear();
        f.click(f.check(2));
        QCOMPARE(f.line->calls, QStringList({"RTS 1"}));
    }

    void sendWritesTheTextExactly()
    {
        Fixture f;
        f.click(f.option(1));
        f.click(f.send()); // the text as it starts: one space
        const QString text = QString::fromLatin1("AT\r\n\0\xff", 6);
        f.text()->setText(text);
        f.click(f.send());
        f.click(f.send());
        f.text()->clear();
        f.click(f.send()); // empty: sent as nothing, and no message
        QCOMPARE(f.line->written, QByteArray(" AT\r\n\0\xff" "AT\r\n\0\xff", 13));
        QCOMPARE(f.line->calls.count(QStringLiteral("write")), 4);
        QCOMPARE(f.text()->text(), QString());
    }

    void receiveReplacesTheText_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::newRow("answer") << QByteArray("OK");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("control characters") << QByteArray("\0\r\n\t\x7f\x80\xff", 7);
    }

    void receiveReplacesTheText()
    {
        QFETCH(QByteArray, received);
        Fixture f;
        f.click(f.option(1));
        f.text()->setText(QStringLiteral("typed, never sent"));
        f.line->incoming = "first answer";
        f.click(f.receive());
        QCOMPARE(f.text()->text(), QStringLiteral("first answer"));
        f.line->incoming = received;
        f.click(f.receive());
        QCOMPARE(f.text()->text(), QString::fromLatin1(received));
    }

    // A failure is reported with its number, the program goes on, and the
    // window shows no port chosen exactly when the port ended up closed.
    void failuresAreReportedAndSurvived_data()
    {
        QTest::addColumn<std::function<void(Fixture &)>>("before");
        QTest::addColumn<std::function<void(Fixture &)>>("action");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("portOpenAfter");

        const auto openPort1 = [](Fixture &f) {
            f.click(f.option(1));
            f.click(f.check(1));
        };
        QTest::newRow("first choice cannot open")
            << std::function<void(Fixture &)>([](Fixture &f) {
                   f.line->openFailure = LineFailure{SerialErrorKind::NoSuchDevice, "No such file or directory"};
               })
            << std::function<void(Fixture &)>([](Fixture &f) { f.click(f.option(1)); }) << 8001 << false;
        QTest::newRow("switch to a held port")
            << std::function<void(Fixture &)>([=](Fixture &f) {
                   openPort1(f);
                   f.line->openFailure = LineFailure{SerialErrorKind::PortBusy, "held by another program"};
               })
            << std::function<void(Fixture &)>([](Fixture &f) { f.click(f.option(2)); }) << 8002 << false;
        QTest::newRow("unsendable character")
            << std::function<void(Fixture &)>([=](Fixture &f) {
                   openPort1(f);
                   f.text()->setText(QStringLiteral("5 \u20ac"));
               })
            << std::function<void(Fixture &)>([](Fixture &f) { f.click(f.send()); }) << 8008 << true;
        QTest::newRow("no modem lines")
            << std::function<void(Fixture &)>([](Fixture &f) {
                   f.line->hasModemLines = false;
                   f.click(f.option(1));
               })
            << std::function<void(Fixture &)>([](Fixture &f) { f.click(f.check(2)); }) << 8007 << true;
        QTest::newRow("device gone, then Send")
            << std::function<void(Fixture &)>([=](Fixture &f) {
                   openPort1(f);
                   f.line->hangUp();
               })
            << std::function<void(Fixture &)>([](Fixture &f) { f.click(f.send()); }) << 8006 << false;
        QTest::newRow("device gone, then a port switch")
            << std::function<void(Fixture &)>([=](Fixture &f) {
                   openPort1(f);
                   f.line->hangUp();
               })
            << std::function<void(Fixture &)>([](Fixture &f) { f.click(f.option(2)); }) << 8006 << false;
    }

    void failuresAreReportedAndSurvived()
    {
        QFETCH(std::function<void(Fixture &)>, before);
        QFETCH(std::function<void(Fixture &)>, action);
        QFETCH(int, number);
        QFETCH(bool, portOpenAfter);
        Fixture f;
        before(f);
        const bool checkMarked = f.check(1)->isChecked();
        const QString text = f.text()->text();
        {
            ModalBoxWatcher boxes;
            action(f);
            QCOMPARE(boxes.boxes().size(), 1);
            const ModalBoxWatcher::Box box = boxes.boxes().first();
            QCOMPARE(box.title, QStringLiteral("dovirar"));
            QCOMPARE(box.icon, QMessageBox::Critical);
            QCOMPARE(box.textFormat, Qt::PlainText);
            QVERIFY2(box.text.startsWith(QStringLiteral("Error %1: COM").arg(number)), qPrintable(box.text));
            QVERIFY2(box.text.contains(QStringLiteral("/dev/fake")), qPrintable(box.text));
        }
        QCOMPARE(f.comm()->portOpen(), portOpenAfter);
        QCOMPARE(f.inNoPortState(), !portOpenAfter);
        QCOMPARE(f.check(1)->isChecked(), checkMarked);
        QCOMPARE(f.text()->text(), text);

        // The window goes on working: a port can be chosen again.
        f.line->openFailure.reset();
        f.line->hasModemLines = true;
        f.click(f.option(2));
        QVERIFY(f.comm()->portOpen());
        QVERIFY(f.check(1)->isEnabled());
    }

    void closingAfterTheDeviceWentAwayReportsIt()
    {
        Fixture f;
        f.click(f.option(1));
        f.line->hangUp();
        ModalBoxWatcher boxes;
        QVERIFY(f.window.close());
        QCOMPARE(boxes.boxes().size(), 1);
        QVERIFY2(boxes.boxes().first().text.startsWith(QStringLiteral("Error 8006: ")),
                 qPrintable(boxes.boxes().first().text));
    }

    void closingWithUnsentOutputReportsItAndCloses()
    {
        Fixture f;
        f.click(f.option(1));
        f.line->unsentOnClose = 99;
        ModalBoxWatcher boxes;
        QVERIFY(f.window.close()); // never refused
        QCOMPARE(boxes.boxes().size(), 1);
        QVERIFY2(boxes.boxes().first().text.startsWith(QStringLiteral("Error 8009: ")),
                 qPrintable(boxes.boxes().first().text));
        QVERIFY(!f.comm()->portOpen());
    }
};

QTEST_MAIN(TestZorTest)
#include "tst_zor_test.moc"
