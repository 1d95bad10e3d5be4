#include "testwindow.h"

#include "buttonclicks.h"
#include "messages.h"
#include "mscomm.h"
#include "portchoice.h"
#include "twipslayout.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QWindow>

#include <limits>

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

// A network port may take a moment to open, confirm a modem line or take
// the last output: the window paints on meanwhile, and the cursor says so.
// Clicks and keys are let go meanwhile, as they are on a window that is
// busy: they would start a handler inside the one that waits. A close is
// not held: it gives up the wait (see closeEvent).
class Busy : public QObject
{
public:
    Busy()
    {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        qApp->installEventFilter(this);
    }
    ~Busy() override { QGuiApplication::restoreOverrideCursor(); }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

protected:
    bool eventFilter(QObject *, QEvent *event) override { return isUserInput(event->type()); }
};

QFont arial()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.25);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

template <typename Control>
Control *named(Control *control, const char *name, bool arialFont)
{
    control->setObjectName(QLatin1String(name));
    if (arialFont)
        control->setFont(arial());
    return control;
}

} // namespace

ZOR_Test::ZOR_Test(PortMap ports, LineFactory lines, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ZOR_Test"));
    setWindowTitle(QStringLiteral("ZOR Test"));
    createControls(std::move(ports), std::move(lines));
    setTabOrder();
    Text1->setFocus();
}

void ZOR_Test::createControls(PortMap ports, LineFactory lines)
{
    MSComm1 = new MSComm(std::move(ports), std::move(lines), this);
    MSComm1->setObjectName(QStringLiteral("MSComm1"));

    // Created back to front: a later sibling lies on top of an earlier one.
    TwipsLayout layout(this, QSize(3300, 2265));
    Label1 = layout.place(named(new QLabel(QStringLiteral("Data Buffer - (9600 Baud, no parity, 8 bit)"),
                                           this),
                                "Label1", false),
                          QRect(120, 120, 3012, 252));
    Frame1 = layout.place(named(new QGroupBox(QStringLiteral("Status Control"), this), "Frame1", false),
                          QRect(1440, 840, 1692, 852));
    Command1 = layout.place(named(new QPushButton(QStringLiteral("Send"), this), "Command1", true),
                            QRect(120, 1800, 1452, 372));
    Text1 = layout.place(named(new QLineEdit(QStringLiteral(" "), this), "Text1", false),
                         QRect(120, 360, 3012, 288));
    // A long answer must never be cut to the line edit's default limit.
    Text1->setMaxLength(std::numeric_limits<int>::max());
    // A screen reader names the text box after the label above it.
    Label1->setBuddy(Text1);
    Check1 = layout.place(named(new QCheckBox(QStringLiteral("DTR enabled"), this), "Check1", true),
                          QRect(1560, 1080, 1452, 252));
    Check2 = layout.place(named(new QCheckBox(QStringLiteral("RTS enabled"), this), "Check2", true),
                          QRect(1560, 1320, 1452, 252));
    Check1->setEnabled(false);
    Check2->setEnabled(false);
    Frame2 = layout.place(named(new QGroupBox(QStringLiteral("COM Port"), this), "Frame2", false),
                          QRect(120, 840, 1212, 852));
    Option1 = layout.place(
        named(new PortChoice(QStringLiteral("COM1:"), [this] { return whatChoosingOpens(1); }, Frame2), "Option1",
              true),
        QRect(120, 240, 852, 252));
    Option2 = layout.place(
        named(new PortChoice(QStringLiteral("COM2:"), [this] { return whatChoosingOpens(2); }, Frame2), "Option2",
              true),
        QRect(120, 480, 852, 192));
    Command2 = layout.place(named(new QPushButton(QStringLiteral("Receive"), this), "Command2", true),
                            QRect(1680, 1800, 1452, 372));
    layout.fit();

    m_ports = new QButtonGroup(this);
    m_ports->addButton(Option1, 1);
    m_ports->addButton(Option2, 2);

    new ButtonClicks(Option1, [this] { Option1_Click(); });
    new ButtonClicks(Option2, [this] { Option2_Click(); });
    new ButtonClicks(Check1, [this] { Check1_Click(); });
    new ButtonClicks(Check2, [this] { Check2_Click(); });
    connect(Command1, &QPushButton::clicked, this, &ZOR_Test::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &ZOR_Test::Command2_Click);
}

void ZOR_Test::setTabOrder()
{
    QWidget *const order[] = {Text1, Command1, Check1, Check2, Option1, Option2, Command2};
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void ZOR_Test::closeEvent(QCloseEvent *event)
{
    if (m_handling) {
        // A close while a handler waits on the port gives up the wait; the
        // window closes as soon as the handler is done, and says nothing
        // of what it gave up.
        m_closeRequested = true;
        MSComm1->abandonWaiting();
        event->ignore();
        return;
    }
    ZOR_Test_Unload();
    QWidget::closeEvent(event);
}

void ZOR_Test::showEvent(QShowEvent *event)
{
    connect(windowHandle(), &QWindow::windowStateChanged, this, &ZOR_Test::keepNormalState, Qt::UniqueConnection);
    QWidget::showEvent(event);
}

// A window of one size is never maximized, minimized or shown full screen.
// A window manager may do it anyway (weston's, for one, maximizes a window
// of fixed size on request); the state is then taken back at once.
void ZOR_Test::keepNormalState(Qt::WindowState state)
{
    if (state != Qt::WindowNoState)
        windowHandle()->setWindowStates(Qt::WindowNoState);
}

void ZOR_Test::Option1_Click()
{
    selectPort(1);
}

void ZOR_Test::Option2_Click()
{
    selectPort(2);
}

void ZOR_Test::selectPort(short port)
{
    reportingFailures([&] {
        const Busy busy;
        if (MSComm1->portOpen())
            MSComm1->setPortOpen(false);
        MSComm1->setCommPort(port);
        MSComm1->setPortOpen(true);
        Check1->setEnabled(true);
        Check2->setEnabled(true);
    });
}

void ZOR_Test::ZOR_Test_Unload()
{
    reportingFailures([&] {
        const Busy busy;
        if (MSComm1->portOpen())
            MSComm1->setPortOpen(false);
        // A device that went away since the last click has not been told of
        // yet; leaving without a word would pass over output that never went out.
        MSComm1->raisePendingFailure();
    });
}

// Every click raises the line, whether it checked the box or cleared it.
void ZOR_Test::Check1_Click()
{
    reportingFailures([&] {
        const Busy busy;
        MSComm1->setDTREnable(true);
    });
}

void ZOR_Test::Check2_Click()
{
    reportingFailures([&] {
        const Busy busy;
        MSComm1->setRTSEnable(true);
    });
}

void ZOR_Test::Command1_Click()
{
    if (!portChosen()) {
        showNoPortMessage();
        return;
    }
    reportingFailures([&] { MSComm1->setOutput(Text1->text()); });
}

void ZOR_Test::Command2_Click()
{
    if (!portChosen()) {
        showNoPortMessage();
        return;
    }
    reportingFailures([&] { Text1->setText(MSComm1->input()); });
}

bool ZOR_Test::portChosen() const
{
    const bool option1 = Option1->isChecked();
    const bool option2 = Option2->isChecked();
    return option1 || option2;
}

QString ZOR_Test::whatChoosingOpens(short port) const
{
    const PortAddress address = MSComm1->portMap().resolve(port);
    return address.exists() ? address.summary
                            : QStringLiteral("No such device: %1").arg(address.summary);
}

void ZOR_Test::showNoPortMessage()
{
    Messages::showCritical(this, Messages::noPort());
}

template <typename Steps>
void ZOR_Test::reportingFailures(Steps steps)
{
    // One handler at a time: an assistive tool's action can arrive while
    // another handler waits on the port, or while its message is up.
    if (m_handling)
        return;
    {
        const QScopedValueRollback handling(m_handling, true);
        try {
            steps();
        } catch (const SerialError &error) {
            // A port that ended up closed must not look chosen: Send and Receive
            // would then meet a closed port instead of asking for one.
            if (!MSComm1->portOpen())
                returnToNoPortState();
            if (!m_closeRequested)
                Messages::showCritical(this, Messages::serialError(error));
        }
    }
    if (std::exchange(m_closeRequested, false))
        close();
}

void ZOR_Test::returnToNoPortState()
{
    // An exclusive group will not let its checked button be cleared.
    m_ports->setExclusive(false);
    Option1->setChecked(false);
    Option2->setChecked(false);
    m_ports->setExclusive(true);
    Check1->setEnabled(false);
    Check2->setEnabled(false);
}
