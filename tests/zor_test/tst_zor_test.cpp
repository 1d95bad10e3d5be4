// The test window on the offscreen platform, over a recording line.
#include "fakeserialline.h"
#include "messages.h"
#include "modalboxwatcher.h"
#include "mscomm.h"
#include "onwindows.h"
#include "qtry.h"
#include "testports.h"
#include "testwindow.h"
#include "windowdriver.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QStyle>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QDeadlineTimer>
#include <QInputMethodEvent>
#include <QPointer>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QWindow>

Q_DECLARE_METATYPE(std::function<void()>)

namespace {

struct Fixture
{
    Fixture() { window.show(); }

    std::shared_ptr<FakeDevice> line = std::make_shared<FakeDevice>();
    ZOR_Test window{std::make_unique<MSComm>(testPorts(), line->factory()), testPorts()};
    WindowDriver ui{window};
};

// Makes a font the application's default for as long as it lives.
class DefaultFont
{
public:
    explicit DefaultFont(const QFont &font) { QApplication::setFont(font); }
    ~DefaultFont() { QApplication::setFont(m_saved); }

private:
    QFont m_saved = QApplication::font();
};

// A caption's advance against the width it has, the font's line height
// against the height it has.
bool fitsText(const QWidget *control, const QString &text, int width, int height)
{
    const QFontMetrics metrics(control->font());
    return metrics.horizontalAdvance(text) <= width && metrics.height() <= height;
}

// The indicator and, beside it, the caption.
bool buttonFits(const QAbstractButton *button)
{
    const QStyle *style = button->style();
    const bool radio = qobject_cast<const QRadioButton *>(button);
    const int indicatorWidth =
        style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth);
    const int indicatorHeight =
        style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight);
    const int spacing =
        style->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing);
    return indicatorHeight <= button->height()
           && fitsText(button, button->text(), button->width() - indicatorWidth - spacing,
                       button->height());
}

// Where the control lies in the window.
QRect placeOf(const QWidget *control)
{
    return {control->mapTo(control->window(), QPoint()), control->size()};
}

// The frame's title fits its width and stands above everything that lies
// inside the frame; that lies wholly within it.
void verifyFrame(const QGroupBox *frame, const QList<QWidget *> &inside)
{
    QVERIFY2(fitsText(frame, frame->title(), frame->width(), frame->height()), qPrintable(frame->title()));
    const int titleHeight = QFontMetrics(frame->font()).height();
    for (const QWidget *control : inside) {
        const QRect place = placeOf(control).translated(-frame->pos());
        QVERIFY2(titleHeight <= place.top(), qPrintable(frame->title()));
        QVERIFY2(frame->rect().contains(place), qPrintable(frame->title()));
    }
}

// `upper` lies above `lower`; the window's controls were drawn overlapping
// a little, so the upper one's middle is above the lower one's top.
bool above(const QWidget *upper, const QWidget *lower)
{
    return placeOf(upper).center().y() < placeOf(lower).top();
}

bool leftOf(const QWidget *left, const QWidget *right)
{
    return placeOf(left).right() < placeOf(right).left();
}

// The arrangement a user sees: the label over the text box, over the two
// frames side by side (ports, then lines), over the two buttons side by
// side; each control whole in the window, and none under another. What lies
// in each frame is verifyFrame's.
void verifyArrangement(const Fixture &f)
{
    const auto *label = f.ui.control<QLabel>("Label1");
    const auto *ports = f.ui.control<QGroupBox>("Frame2");
    const auto *lines = f.ui.control<QGroupBox>("Frame1");
    QVERIFY(above(label, f.ui.text()));
    QVERIFY(above(f.ui.text(), ports) && above(f.ui.text(), lines));
    QVERIFY(leftOf(ports, lines));
    QCOMPARE(placeOf(ports).top(), placeOf(lines).top());
    QVERIFY(above(ports, f.ui.send()) && above(lines, f.ui.receive()));
    QVERIFY(leftOf(f.ui.send(), f.ui.receive()));
    QCOMPARE(placeOf(f.ui.send()).top(), placeOf(f.ui.receive()).top());
    QVERIFY(above(f.ui.option(1), f.ui.option(2)));
    QVERIFY(above(f.ui.check(1), f.ui.check(2)));
    const QList<const QWidget *> controls = {label, f.ui.text(), f.ui.option(1), f.ui.option(2), f.ui.check(1),
                                             f.ui.check(2), f.ui.send(), f.ui.receive()};
    for (const QWidget *control : controls + QList<const QWidget *>{ports, lines})
        QVERIFY2(f.window.rect().contains(placeOf(control)), qPrintable(control->objectName()));
    // A frame's middle holds its controls; every other control is what lies at its own.
    for (const QWidget *control : controls)
        QVERIFY2(f.window.childAt(placeOf(control).center()) == control, qPrintable(control->objectName()));
}

// Under wine the offscreen platform has no font database, and Windows
// composes a dead key and its letter itself, before any control sees them:
// those cases (onWindows) are Linux's; the real window on Windows measures
// its own.

} // namespace

class TestZorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QLatin1String(Messages::applicationName));
        useDevice(1, QStringLiteral("/dev/fake1"));
        useDevice(2, QStringLiteral("/dev/fake2"));
    }

    void initialState()
    {
        Fixture f;
        QCOMPARE(f.window.windowTitle(), QStringLiteral("ZOR Test"));
        QVERIFY(f.ui.inNoPortState());
        QVERIFY(!f.ui.check(1)->isChecked() && !f.ui.check(2)->isChecked());
        QCOMPARE(f.ui.text()->text(), QStringLiteral(" "));
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QVERIFY(f.ui.text()->hasFocus());
        QVERIFY(f.ui.text()->maxLength() > 1 << 30);
        QVERIFY(f.line->calls.isEmpty());

        const QStringList captions = {
            f.ui.control<QLabel>("Label1")->text(), f.ui.control<QGroupBox>("Frame1")->title(),
            f.ui.control<QGroupBox>("Frame2")->title(), f.ui.option(1)->text(), f.ui.option(2)->text(),
            f.ui.check(1)->text(), f.ui.check(2)->text(), f.ui.send()->text(), f.ui.receive()->text()};
        QCOMPARE(captions, QStringList({"Data Buffer - (9600 Baud, no parity, 8 bit)", "Status Control",
                                        "COM Port", "COM1:", "COM2:", "DTR enabled", "RTS enabled",
                                        "Send", "Receive"}));
        // Neither button answers Enter or Esc.
        QVERIFY(!f.ui.send()->isDefault() && !f.ui.send()->autoDefault());
        QVERIFY(!f.ui.receive()->isDefault() && !f.ui.receive()->autoDefault());
    }

    // Every caption, title and glyph shows whole on the fonts that desktops
    // give, and the controls keep their arrangement.
    void contentShowsWholeOnEveryDesktopFont_data()
    {
        // The faces that the generic "Sans" and "Sans Serif" come to on Debian,
        // named, so that each row is the font it says.
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("points");
        QTest::newRow("the layout's own metrics, Liberation Sans 8") << "Liberation Sans" << 8;
        QTest::newRow("generic default, DejaVu Sans 9") << "DejaVu Sans" << 9;
        QTest::newRow("GNOME on DejaVu, DejaVu Sans 10") << "DejaVu Sans" << 10;
        QTest::newRow("KDE, Noto Sans 10") << "Noto Sans" << 10;
        QTest::newRow("Cantarell 11") << "Cantarell" << 11;
        QTest::newRow("large text, Noto Sans 14") << "Noto Sans" << 14;
    }

    void contentShowsWholeOnEveryDesktopFont()
    {
        if (onWindows())
            QSKIP("the Linux desktops' fonts: on Windows the real window's own test measures its captions");
        QFETCH(QString, family);
        QFETCH(int, points);
        const QFont font(family, points);
        QCOMPARE(QFontInfo(font).family(), family); // the row would prove nothing
        DefaultFont scope(font);
        Fixture f;

        const auto *label = f.ui.control<QLabel>("Label1");
        QVERIFY(fitsText(label, label->text(), label->width(), label->height()));

        const int frameWidth = f.ui.text()->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        QVERIFY(QFontMetrics(f.ui.text()->font()).height() <= f.ui.text()->height() - 2 * frameWidth);

        for (int n : {1, 2}) {
            QVERIFY2(buttonFits(f.ui.option(n)), qPrintable(f.ui.option(n)->text()));
            QVERIFY2(buttonFits(f.ui.check(n)), qPrintable(f.ui.check(n)->text()));
        }
        verifyFrame(f.ui.control<QGroupBox>("Frame2"), {f.ui.option(1), f.ui.option(2)});
        verifyFrame(f.ui.control<QGroupBox>("Frame1"), {f.ui.check(1), f.ui.check(2)});
        verifyArrangement(f);

        // Fixed size, and the proportions of the layout.
        QCOMPARE(f.window.minimumSize(), f.window.maximumSize());
        QVERIFY(qAbs(f.window.width() * 2265.0 / 3300 - f.window.height()) <= 1);

        // The controls with the fixed face grow by the layout's own factor
        // (within a pixel of the window's width), and never shrink.
        const qreal factor =
            f.window.width() / (3300 * QGuiApplication::primaryScreen()->logicalDotsPerInch() / 1440);
        for (const QWidget *arial : {(QWidget *)f.ui.send(), (QWidget *)f.ui.receive(), (QWidget *)f.ui.option(1),
                                     (QWidget *)f.ui.option(2), (QWidget *)f.ui.check(1), (QWidget *)f.ui.check(2)}) {
            const qreal size = arial->font().pointSizeF();
            QVERIFY2(size >= 8.25, qPrintable(QString::number(size)));
            QVERIFY2(qAbs(size - 8.25 * factor) <= 8.25 / f.window.width() + 1e-9,
                     qPrintable(QStringLiteral("%1 points at a factor of %2").arg(size).arg(factor)));
        }
    }

    void windowFlags()
    {
        Fixture f;
        const Qt::WindowFlags flags = f.window.windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint) && !(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
    }

    // Each port's tooltip, and its accessible description for those who
    // never see a tooltip, tell what choosing it would open at the moment
    // they are asked.
    void tooltipsAndDescriptionsSayWhatAChoiceOpens()
    {
        QString named;
        QList<SystemPort> system;
        FakeDevice device;
        const PortMap ports([&named](short port) { return port == 2 ? named : QString(); },
                            [&system] { return system; });
        ZOR_Test window(std::make_unique<MSComm>(ports, device.factory()), ports);
        window.show();
        WindowDriver ui(window);
        const auto tooltip = [&](int port) {
            QRadioButton *option = ui.option(port);
            QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), option->mapToGlobal(QPoint(2, 2)));
            QCoreApplication::sendEvent(option, &help);
            const QString shown = QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText();
            const QString described = QAccessible::queryAccessibleInterface(option)->text(QAccessible::Description);
            return described == shown ? shown
                                      : QStringLiteral("described as \"%1\", shown as \"%2\"").arg(described, shown);
        };

        QCOMPARE(tooltip(1), QStringLiteral("No such device: the system has no serial port"));
        system = {{"/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A50285BI"}};
        QCOMPARE(tooltip(1), QStringLiteral("/dev/ttyUSB0: FT232R USB UART, FTDI, serial A50285BI"));
        QCOMPARE(tooltip(2),
                 QStringLiteral("No such device: the system has one serial port, /dev/ttyUSB0 (COM1:)"));
        named = QStringLiteral("/dev/<b>odd</b>");
        QCOMPARE(tooltip(2), QStringLiteral("/dev/<b>odd</b>, named by DOVIRAR_COM2")); // never markup
    }

    // A screen reader names every control by its caption, and the text box
    // by the label above it.
    void accessibleNames()
    {
        Fixture f;
        const auto *label = f.ui.control<QLabel>("Label1");
        QCOMPARE(label->buddy(), f.ui.text());
        const QList<QPair<QWidget *, QString>> expected = {
            {f.ui.control<QLabel>("Label1"), label->text()},
            {f.ui.text(), label->text()},
            {f.ui.control<QGroupBox>("Frame1"), QStringLiteral("Status Control")},
            {f.ui.control<QGroupBox>("Frame2"), QStringLiteral("COM Port")},
            {f.ui.option(1), QStringLiteral("COM1:")},
            {f.ui.option(2), QStringLiteral("COM2:")},
            {f.ui.check(1), QStringLiteral("DTR enabled")},
            {f.ui.check(2), QStringLiteral("RTS enabled")},
            {f.ui.send(), QStringLiteral("Send")},
            {f.ui.receive(), QStringLiteral("Receive")},
        };
        for (const auto &[control, name] : expected) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
            QVERIFY(accessible);
            QCOMPARE(accessible->text(QAccessible::Name), name);
        }
    }

    // The buttons' captions are drawn in Arial, or a face made to its
    // measure; the text box in the desktop's own font.
    void faces()
    {
        if (onWindows())
            QSKIP("the Linux desktops' fonts: on Windows the real window's own test measures its faces");
        Fixture f;
        static const QStringList arialsMeasure = {"Arial", "Liberation Sans", "Arimo"};
        for (QWidget *arial : {(QWidget *)f.ui.send(), (QWidget *)f.ui.receive(), (QWidget *)f.ui.option(1),
                               (QWidget *)f.ui.option(2), (QWidget *)f.ui.check(1), (QWidget *)f.ui.check(2)}) {
            const QFontInfo shown(arial->font());
            QVERIFY2(arialsMeasure.contains(shown.family()), qPrintable(shown.family()));
            QCOMPARE(shown.weight(), int(QFont::Normal));
        }
        QCOMPARE(QFontInfo(f.ui.text()->font()).family(), QFontInfo(QApplication::font()).family());
    }

    // Tab moves through the controls in this order, from the text box, once
    // a port is chosen; of the two ports, it stops at the chosen one.
    void tabOrder()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        for (const QString chosen : {"Option1", "Option2"}) {
            f.ui.click(f.ui.control<QRadioButton>(qPrintable(chosen)));
            f.ui.click(f.ui.text());
            QStringList visited;
            for (int n = 0; n < 7; ++n) {
                visited << f.window.focusWidget()->objectName();
                f.ui.press(Qt::Key_Tab);
            }
            QCOMPARE(visited, QStringList({"Text1", "Command1", "Check1", "Check2", chosen, "Command2", "Text1"}));
        }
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
        f.ui.text()->setText(QStringLiteral("typed"));
        ModalBoxWatcher boxes;
        f.ui.click(f.ui.control<QPushButton>(qPrintable(button)));
        QCOMPARE(boxes.boxes().size(), 1);
        const ModalBoxWatcher::Box box = boxes.boxes().first();
        QCOMPARE(box.title, QStringLiteral("dovirar"));
        QCOMPARE(box.text, QStringLiteral("Please select communication port (COM1: or COM2:)"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(f.ui.text()->text(), QStringLiteral("typed"));
        QVERIFY(f.line->calls.isEmpty());
        QVERIFY(f.ui.inNoPortState());
    }

    void portTransitions()
    {
        Fixture f;
        f.ui.click(f.ui.option(1));
        QCOMPARE(f.line->calls, QStringList({"open /dev/fake1", "DTR 0", "RTS 0"}));
        QVERIFY(f.ui.check(1)->isEnabled() && f.ui.check(2)->isEnabled());
        QVERIFY(!f.ui.check(1)->isChecked());

        f.ui.click(f.ui.check(1));
        f.ui.click(f.ui.check(2));
        f.line->calls.clear();
        f.ui.click(f.ui.option(2));
        // The first port is closed before the second is opened; the lines follow.
        QCOMPARE(f.line->calls, QStringList({"close", "open /dev/fake2", "DTR 1", "RTS 1"}));
        QVERIFY(f.ui.check(1)->isChecked() && f.ui.check(2)->isChecked());
        QVERIFY(f.ui.check(1)->isEnabled());

        f.line->calls.clear();
        f.ui.click(f.ui.option(2)); // the chosen port again: closed and reopened
        QCOMPARE(f.line->calls, QStringList({"close", "open /dev/fake2", "DTR 1", "RTS 1"}));
        QVERIFY(f.ui.option(2)->isChecked() && !f.ui.option(1)->isChecked());

        f.line->calls.clear();
        f.window.close();
        QCOMPARE(f.line->calls, QStringList({"close"}));
    }

    // What the user does while a click waits is done afterwards, in order,
    // as if it had come then: the DTR box is usable only once the port is open.
    void inputDuringAWaitIsActedOnAfterwards()
    {
        Fixture f;
        f.ui.text()->clear();
        QStringList callsDuringTheWait;
        f.line->whileOpening = [&f, &callsDuringTheWait] {
            f.ui.click(f.ui.check(1));
            f.ui.click(f.ui.text());
            f.ui.type("hi");
            f.ui.click(f.ui.send());
            callsDuringTheWait = f.line->calls;
        };
        f.ui.choosePort(1);
        QCOMPARE(callsDuringTheWait, QStringList({"open /dev/fake1"}));
        WITH_QTRY_NARROWING(
            QTRY_COMPARE(f.line->calls, QStringList({"open /dev/fake1", "DTR 0", "RTS 0", "DTR 1", "write"})));
        QCOMPARE(f.line->written, QByteArray("hi"));
        QVERIFY(f.ui.check(1)->isChecked());
    }

    // Text composed from a dead key and its letter, typed during a wait,
    // comes out whole and in order with the keys around it: composed by the
    // system as it comes where the text box has the focus (the input
    // method sends it straight to the text box), or composed as it is handed
    // on where a click kept during the wait gives the text box the focus.
    void composedTextDuringAWaitKeepsItsAccentAndItsPlace_data()
    {
        QTest::addColumn<bool>("textBoxHasTheFocus");
        QTest::newRow("the input method composes it during the wait") << true;
        QTest::newRow("a kept click gives the text box the focus") << false;
    }

    void composedTextDuringAWaitKeepsItsAccentAndItsPlace()
    {
        if (onWindows())
            QSKIP("X11's and Wayland's keys, which the program composes; Windows composes its own");
        QFETCH(bool, textBoxHasTheFocus);
        Fixture f;
        f.ui.text()->clear();
        QWindow *const system = f.window.windowHandle();
        // A key as the system gives it, with its keysym.
        const auto key = [system](Qt::Key code, quint32 keysym, const QString &text) {
            for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent event(type, code, Qt::NoModifier, 0, keysym, 0, text);
                QCoreApplication::sendEvent(system, &event);
            }
        };
        f.line->whileOpening = [&] {
            if (textBoxHasTheFocus)
                f.ui.text()->setFocus();
            else
                f.ui.click(f.ui.text());
            key(Qt::Key_A, 0x61, QStringLiteral("a"));
            if (textBoxHasTheFocus) {
                // What the system's input method sends for a dead acute and "e".
                QInputMethodEvent composed;
                composed.setCommitString(QStringLiteral("\u00e9"));
                QCoreApplication::sendEvent(f.ui.text(), &composed);
            } else {
                key(Qt::Key_Dead_Acute, 0xfe51, {});
                key(Qt::Key_E, 0x65, QStringLiteral("e"));
            }
            key(Qt::Key_B, 0x62, QStringLiteral("b"));
        };
        f.ui.choosePort(1);
        WITH_QTRY_NARROWING(QTRY_COMPARE(f.ui.text()->text(), QStringLiteral("a\u00e9b")));
    }

    // Text composed while the text box had the focus, after a click kept
    // during the wait that gives the focus to another control, goes where
    // a key typed then goes, as it would in a program that blocked: to the
    // control the click chose, which takes no text.
    void composedTextDuringAWaitGoesWhereTheKeysGo()
    {
        Fixture f;
        f.ui.text()->clear();
        f.line->whileOpening = [&] {
            f.ui.text()->setFocus();
            f.ui.type("a");
            f.ui.click(f.ui.check(1));
            QInputMethodEvent composed;
            composed.setCommitString(QStringLiteral("\u00e9"));
            QCoreApplication::sendEvent(f.ui.text(), &composed);
            f.ui.type("b");
        };
        f.ui.choosePort(1);
        WITH_QTRY_NARROWING(QTRY_VERIFY(f.ui.check(1)->isChecked()));
        QCOMPARE(QApplication::focusWidget(), f.ui.check(1));
        QCOMPARE(f.ui.text()->text(), QStringLiteral("a"));
    }

    // A tap on a touch screen is a click to this window: Qt makes mouse
    // events of it, which are kept like the mouse's own.
    void aTapDuringAWaitIsActedOnAfterwards()
    {
        const std::unique_ptr<QPointingDevice> screen(QTest::createTouchDevice());
        Fixture f;
        f.line->whileOpening = [&] {
            const QPoint at = f.ui.middleOf(f.ui.send());
            QTest::touchEvent(f.window.windowHandle(), screen.get()).press(0, at);
            QTest::touchEvent(f.window.windowHandle(), screen.get()).release(0, at);
        };
        f.ui.choosePort(1);
        WITH_QTRY_NARROWING(QTRY_COMPARE(f.line->calls, QStringList({"open /dev/fake1", "DTR 0", "RTS 0", "write"})));
    }

    // While one port closes and the next opens, no port is open, and the
    // window says so; then the new one is chosen.
    void theWindowFollowsThePortThroughAWait()
    {
        Fixture f;
        f.ui.choosePort(1);
        bool seemedOpen = true;
        f.line->whileOpening = [&] {
            seemedOpen = f.ui.option(1)->isChecked() || f.ui.option(2)->isChecked() || f.ui.check(1)->isEnabled();
        };
        f.ui.choosePort(2);
        QVERIFY(!seemedOpen);
        QVERIFY(f.ui.option(2)->isChecked() && !f.ui.option(1)->isChecked() && f.ui.check(1)->isEnabled());
    }

    // A close during a wait ends the program; input kept for after the wait
    // is for a window that has gone.
    void aCloseDuringAWaitDropsWhatWasKept()
    {
        Fixture f;
        f.line->whileOpening = [&f] {
            f.ui.click(f.ui.send());
            f.window.close();
        };
        f.ui.choosePort(1);
        QVERIFY(!f.window.isVisible());
        QVERIFY(!f.line->calls.contains(QStringLiteral("write")));
    }

    // The system's close of the window while a box is up (it may have been
    // made before the box came) answers the box and ends the program: a
    // close is never lost behind a box.
    void aCloseWhileABoxIsUpAnswersItAndEnds_data()
    {
        QTest::addColumn<std::function<void(Fixture &)>>("showABox");
        QTest::newRow("no port chosen, Send") << std::function<void(Fixture &)>([](Fixture &f) {
            f.ui.click(f.ui.send());
        });
        QTest::newRow("an open that failed") << std::function<void(Fixture &)>([](Fixture &f) {
            f.line->openFailure = LineFailure{SerialErrorKind::PortBusy, "held by another program"};
            f.ui.click(f.ui.option(1));
        });
        QTest::newRow("a device gone, told at Receive") << std::function<void(Fixture &)>([](Fixture &f) {
            f.ui.click(f.ui.option(1));
            f.line->hangUp();
            f.ui.click(f.ui.receive());
        });
    }
    void aCloseWhileABoxIsUpAnswersItAndEnds()
    {
        QFETCH(std::function<void(Fixture &)>, showABox);
        Fixture f;
        int boxesClosedUnder = 0;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            QWidget *box = shownBox();
            if (!box)
                return;
            if (++boxesClosedUnder > 3) // the closes were lost: answer it, so that the test ends
                box->close();
            else
                f.window.windowHandle()->close(); // as the window manager's close arrives
        });
        closer.start(5);
        showABox(f);
        QCOMPARE(boxesClosedUnder, 1);
        QVERIFY(!f.window.isVisible());
        QCOMPARE(shownBox(), nullptr);
    }

    // While a box is up, the box alone takes input, as a modal box has it:
    // what the user does to the window meanwhile is dropped, and the
    // window, activated, hands the activation on to the box.
    void whileABoxIsUpTheWindowTakesNoInput_data()
    {
        QTest::addColumn<std::function<void(Fixture &)>>("meanwhile");
        QTest::newRow("a click on Send") << std::function<void(Fixture &)>([](Fixture &f) {
            f.ui.click(f.ui.send());
        });
        QTest::newRow("typing") << std::function<void(Fixture &)>([](Fixture &f) { f.ui.type("xy"); });
        QTest::newRow("the window activated") << std::function<void(Fixture &)>([](Fixture &f) {
            f.window.activateWindow();
        });
    }

    void whileABoxIsUpTheWindowTakesNoInput()
    {
        QFETCH(std::function<void(Fixture &)>, meanwhile);
        Fixture f;
        f.ui.text()->setText(QStringLiteral("kept"));
        f.ui.text()->setFocus();
        int boxes = 0;
        QPointer<QMessageBox> acted;
        bool boxHadTheActivation = false;
        QDeadlineTimer activation;
        QTimer answering;
        QObject::connect(&answering, &QTimer::timeout, [&] {
            QMessageBox *const box = shownBox();
            if (!box)
                return;
            if (acted != box) {
                acted = box;
                if (++boxes == 1)
                    meanwhile(f);
                activation.setRemainingTime(std::chrono::seconds(10));
                return;
            }
            // The system hands activations on as the event loop turns: the
            // box is answered once it has the activation, or at the deadline.
            boxHadTheActivation = QApplication::activeWindow() == box;
            if (boxHadTheActivation || activation.hasExpired())
                box->button(QMessageBox::Ok)->click();
        });
        answering.start(5);
        f.ui.click(f.ui.send()); // no port chosen: a box
        WITH_QTRY_NARROWING(QTRY_VERIFY(!shownBox()));
        QTest::qWait(100); // a click that got through would show a second box
        QCOMPARE(boxes, 1);
        QVERIFY(boxHadTheActivation);
        QCOMPARE(f.ui.text()->text(), QStringLiteral("kept"));
        QVERIFY(f.line->calls.isEmpty());
        // And the window takes input again (the click on Send gave it the focus).
        f.ui.click(f.ui.text());
        f.ui.type("!");
        QCOMPARE(f.ui.text()->text(), QStringLiteral("kept!"));
    }

    void enterAndEscapePressNothing()
    {
        Fixture f;
        ModalBoxWatcher boxes;
        f.ui.press(Qt::Key_Return);
        f.ui.press(Qt::Key_Enter);
        f.ui.press(Qt::Key_Escape);
        // Keys are handled as they are sent, and a box would have been answered by now.
        QVERIFY(boxes.boxes().isEmpty()); // Send or Receive would have asked for a port
        QVERIFY(f.window.isVisible());
    }

    void closingBeforeAnyChoiceTouchesNoPort()
    {
        Fixture f;
        f.window.close();
        QVERIFY(f.line->calls.isEmpty());
    }

    // However a person works a control (the mouse, the keyboard, or an
    // assistive tool's action), its handler runs once, as for a click.
    void everyWayOfWorkingAControlRunsItsHandlerOnce_data()
    {
        using Step = std::function<void(Fixture &)>;
        QTest::addColumn<Step>("before");
        QTest::addColumn<Step>("act");
        QTest::addColumn<QStringList>("calls");
        const Step nothing = [](Fixture &) {};
        const Step port1 = [](Fixture &f) {
            f.ui.click(f.ui.option(1));
            f.line->calls.clear();
        };
        // An assistive tool's action on the control of that name.
        const auto act = [](const QString &action, const char *control) {
            return Step([=](Fixture &f) {
                QAccessible::queryAccessibleInterface(f.ui.control<QWidget>(control))->actionInterface()->doAction(
                    action);
            });
        };
        const QString toggle = QAccessibleActionInterface::toggleAction();
        const QString press = QAccessibleActionInterface::pressAction();
        const QStringList opens1 = {"open /dev/fake1", "DTR 0", "RTS 0"};
        QTest::newRow("mouse on COM1:") << nothing << Step([](Fixture &f) { f.ui.click(f.ui.option(1)); }) << opens1;
        QTest::newRow("Toggle on COM1:") << nothing << act(toggle, "Option1") << opens1;
        QTest::newRow("Space on COM1:") << nothing << Step([](Fixture &f) {
            f.ui.option(1)->setFocus();
            f.ui.press(Qt::Key_Space);
        }) << opens1;
        QTest::newRow("arrow from COM1: to COM2:") << port1 << Step([](Fixture &f) {
            // Arrows move among the buttons of the window that has the keyboard.
            (void)QTest::qWaitForWindowActive(&f.window);
            f.ui.option(1)->setFocus();
            f.ui.press(Qt::Key_Down);
        }) << QStringList{"close", "open /dev/fake2", "DTR 0", "RTS 0"};
        QTest::newRow("mouse on the chosen port") << port1 << Step([](Fixture &f) { f.ui.click(f.ui.option(1)); })
                                                  << QStringList{"close", "open /dev/fake1", "DTR 0", "RTS 0"};
        // A toggle cannot clear the chosen radio button, so nothing happens.
        QTest::newRow("Toggle on the chosen port") << port1 << act(toggle, "Option1") << QStringList();
        QTest::newRow("mouse on DTR enabled") << port1 << Step([](Fixture &f) { f.ui.click(f.ui.check(1)); })
                                              << QStringList{"DTR 1"};
        QTest::newRow("Toggle on DTR enabled") << port1 << act(toggle, "Check1") << QStringList{"DTR 1"};
        QTest::newRow("Press on DTR enabled") << port1 << act(press, "Check1") << QStringList{"DTR 1"};
        QTest::newRow("Space on RTS enabled") << port1 << Step([](Fixture &f) {
            f.ui.check(2)->setFocus();
            f.ui.press(Qt::Key_Space);
        }) << QStringList{"RTS 1"};
        QTest::newRow("Press on Send") << port1 << act(press, "Command1") << QStringList{"write"};
    }

    void everyWayOfWorkingAControlRunsItsHandlerOnce()
    {
        using Step = std::function<void(Fixture &)>;
        QFETCH(Step, before);
        QFETCH(Step, act);
        QFETCH(QStringList, calls);
        Fixture f;
        before(f);
        ModalBoxWatcher boxes;
        act(f);
        // "Press" clicks the way a mouse does, a moment later.
        WITH_QTRY_NARROWING(QTRY_COMPARE(f.line->calls, calls));
        QVERIFY(QTest::qWaitFor([&] { return !f.ui.check(1)->isDown() && !f.ui.send()->isDown(); }));
        QCOMPARE(f.line->calls, calls);
        QVERIFY(boxes.boxes().isEmpty());
    }

    void checkBoxesWriteTrueOnEveryClick()
    {
        Fixture f;
        f.ui.click(f.ui.check(1)); // disabled: the click does nothing
        QVERIFY(!f.ui.check(1)->isChecked());
        f.ui.click(f.ui.option(1));
        f.line->calls.clear();

        f.ui.click(f.ui.check(1));
        f.ui.click(f.ui.check(1));
        f.ui.click(f.ui.check(1));
        QCOMPARE(f.line->calls, QStringList({"DTR 1", "DTR 1", "DTR 1"}));
        QVERIFY(f.ui.check(1)->isChecked()); // three clicks: checked, cleared, checked
        f.ui.click(f.ui.check(1));
        QVERIFY(!f.ui.check(1)->isChecked());
        QVERIFY(f.line->dataTerminalReady); // the mark does not show the line
        QVERIFY(!f.line->requestToSend);

        f.line->calls.clear();
        f.ui.click(f.ui.check(2));
        QCOMPARE(f.line->calls, QStringList({"RTS 1"}));
    }

    void sendWritesTheTextExactly()
    {
        Fixture f;
        f.ui.click(f.ui.option(1));
        f.ui.click(f.ui.send()); // the text as it starts: one space
        const QString text = QString::fromLatin1("AT\r\n\0\xff", 6);
        f.ui.text()->setText(text);
        f.ui.click(f.ui.send());
        f.ui.click(f.ui.send());
        f.ui.text()->clear();
        f.ui.click(f.ui.send()); // empty: sent as nothing, and no message
        QCOMPARE(f.line->written, QByteArray(" AT\r\n\0\xff" "AT\r\n\0\xff", 13));
        QCOMPARE(f.line->calls.count(QStringLiteral("write")), 4);
        QCOMPARE(f.ui.text()->text(), QString());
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
        f.ui.click(f.ui.option(1));
        f.ui.text()->setText(QStringLiteral("typed, never sent"));
        f.line->incoming = "first answer";
        f.ui.click(f.ui.receive());
        QCOMPARE(f.ui.text()->text(), QStringLiteral("first answer"));
        f.line->incoming = received;
        f.ui.click(f.ui.receive());
        QCOMPARE(f.ui.text()->text(), QString::fromLatin1(received));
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
            f.ui.click(f.ui.option(1));
            f.ui.click(f.ui.check(1));
        };
        QTest::newRow("first choice cannot open")
            << std::function<void(Fixture &)>([](Fixture &f) {
                   f.line->openFailure = LineFailure{SerialErrorKind::NoSuchDevice, "No such file or directory"};
               })
            << std::function<void(Fixture &)>([](Fixture &f) { f.ui.click(f.ui.option(1)); }) << 8001 << false;
        QTest::newRow("switch to a held port")
            << std::function<void(Fixture &)>([=](Fixture &f) {
                   openPort1(f);
                   f.line->openFailure = LineFailure{SerialErrorKind::PortBusy, "held by another program"};
               })
            << std::function<void(Fixture &)>([](Fixture &f) { f.ui.click(f.ui.option(2)); }) << 8002 << false;
        QTest::newRow("unsendable character")
            << std::function<void(Fixture &)>([=](Fixture &f) {
                   openPort1(f);
                   f.ui.text()->setText(QStringLiteral("5 \u20ac"));
               })
            << std::function<void(Fixture &)>([](Fixture &f) { f.ui.click(f.ui.send()); }) << 8008 << true;
        QTest::newRow("no modem lines")
            << std::function<void(Fixture &)>([](Fixture &f) {
                   f.line->hasModemLines = false;
                   f.ui.click(f.ui.option(1));
               })
            << std::function<void(Fixture &)>([](Fixture &f) { f.ui.click(f.ui.check(2)); }) << 8007 << true;
        QTest::newRow("device gone, then Send")
            << std::function<void(Fixture &)>([=](Fixture &f) {
                   openPort1(f);
                   f.line->hangUp();
               })
            << std::function<void(Fixture &)>([](Fixture &f) { f.ui.click(f.ui.send()); }) << 8006 << false;
        QTest::newRow("device gone, then a check box")
            << std::function<void(Fixture &)>([=](Fixture &f) {
                   openPort1(f);
                   f.line->hangUp();
               })
            << std::function<void(Fixture &)>([](Fixture &f) { f.ui.click(f.ui.check(2)); }) << 8006 << false;
        QTest::newRow("device gone, then a port switch")
            << std::function<void(Fixture &)>([=](Fixture &f) {
                   openPort1(f);
                   f.line->hangUp();
               })
            << std::function<void(Fixture &)>([](Fixture &f) { f.ui.click(f.ui.option(2)); }) << 8006 << false;
    }

    void failuresAreReportedAndSurvived()
    {
        QFETCH(std::function<void(Fixture &)>, before);
        QFETCH(std::function<void(Fixture &)>, action);
        QFETCH(int, number);
        QFETCH(bool, portOpenAfter);
        Fixture f;
        before(f);
        const bool checkMarked = f.ui.check(1)->isChecked();
        const QString text = f.ui.text()->text();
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
        QCOMPARE(f.ui.comm()->portOpen(), portOpenAfter);
        QCOMPARE(f.ui.inNoPortState(), !portOpenAfter);
        QCOMPARE(f.ui.check(1)->isChecked(), checkMarked);
        QCOMPARE(f.ui.text()->text(), text);

        // The window goes on working: a port can be chosen again.
        f.line->openFailure.reset();
        f.line->hasModemLines = true;
        f.ui.click(f.ui.option(2));
        QVERIFY(f.ui.comm()->portOpen());
        QVERIFY(f.ui.check(1)->isEnabled());
    }

    void closingAfterTheDeviceWentAwayReportsIt()
    {
        Fixture f;
        f.ui.click(f.ui.option(1));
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
        f.ui.click(f.ui.option(1));
        f.line->unsentOnClose = 99;
        ModalBoxWatcher boxes;
        QVERIFY(f.window.close()); // never refused
        QCOMPARE(boxes.boxes().size(), 1);
        QVERIFY2(boxes.boxes().first().text.startsWith(QStringLiteral("Error 8009: ")),
                 qPrintable(boxes.boxes().first().text));
        QVERIFY(!f.ui.comm()->portOpen());
    }
};

QTEST_MAIN(TestZorTest)
#include "tst_zor_test.moc"
