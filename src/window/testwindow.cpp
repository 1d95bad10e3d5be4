#include "testwindow.h"

#include "buttonclicks.h"
#include "messages.h"
#include "mscomm.h"
#include "onesize.h"
#include "portchoice.h"
#include "twipslayout.h"
#include "typeahead.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>

#include <limits>

namespace {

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

ZOR_Test::ZOR_Test(std::unique_ptr<MSComm> comm, PortMap ports, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
    , m_ports(std::move(ports))
{
    setObjectName(QStringLiteral("ZOR_Test"));
    setWindowTitle(QStringLiteral("ZOR Test"));
    createControls(std::move(comm));
    m_typeAhead = new TypeAhead(this);
    setTabOrder();
    Text1->setFocus();
}

void ZOR_Test::createControls(std::unique_ptr<MSComm> comm)
{
    MSComm1 = comm.release();
    MSComm1->setParent(this);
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
    new OneSize(this);

    m_portChoices = new QButtonGroup(this);
    m_portChoices->addButton(Option1, 1);
    m_portChoices->addButton(Option2, 2);
    // The window shows the component's state, whoever changed it.
    connect(MSComm1, &MSComm::portOpenChanged, this, &ZOR_Test::showPortState);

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
    QWidget *const box = findChild<QMessageBox *>(QString(), Qt::FindDirectChildrenOnly);
    if (m_handling || box) {
        // A close while a handler waits on the port gives up the wait, and
        // one while a box is up answers the box: the close may have been
        // made before the box came, on a machine that took both in late.
        // The window closes as soon as the handler is done, and says
        // nothing of what it gave up, nor acts on input kept for after it.
        m_closeRequested = true;
        m_typeAhead->discard();
        m_nextHandlers.clear();
        MSComm1->abandonWaiting();
        if (box)
            box->close();
        event->ignore();
        return;
    }
    // What the user did during the last wait is for a window that goes.
    m_closing = true;
    ZOR_Test_Unload();
    QWidget::closeEvent(event);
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
    reportingFailures([this, port] {
        const Busy busy(*m_typeAhead);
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
    reportingFailures([this] {
        const Busy busy(*m_typeAhead);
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
    reportingFailures([this] {
        const Busy busy(*m_typeAhead);
        MSComm1->setDTREnable(true);
    });
}

void ZOR_Test::Check2_Click()
{
    reportingFailures([this] {
        const Busy busy(*m_typeAhead);
        MSComm1->setRTSEnable(true);
    });
}

void ZOR_Test::Command1_Click()
{
    if (!portChosen()) {
        showNoPortMessage();
        return;
    }
    reportingFailures([this] { MSComm1->setOutput(Text1->text()); });
}

void ZOR_Test::Command2_Click()
{
    if (!portChosen()) {
        showNoPortMessage();
        return;
    }
    reportingFailures([this] { Text1->setText(MSComm1->input()); });
}

bool ZOR_Test::portChosen() const
{
    const bool option1 = Option1->isChecked();
    const bool option2 = Option2->isChecked();
    return option1 || option2;
}

QString ZOR_Test::whatChoosingOpens(short port) const
{
    const PortAddress address = m_ports.resolve(port);
    return address.exists() ? address.summary
                            : QStringLiteral("No such device: %1").arg(address.summary);
}

void ZOR_Test::showNoPortMessage()
{
    Messages::showCritical(this, Messages::noPort(), *m_typeAhead);
    if (std::exchange(m_closeRequested, false))
        close();
}

void ZOR_Test::reportingFailures(std::function<void()> steps)
{
    // One handler at a time: an assistive tool's action can arrive while
    // another handler waits on the port, or while its message is up. It
    // runs next.
    if (m_handling) {
        m_nextHandlers.push_back([this, steps = std::move(steps)] { reportingFailures(steps); });
        return;
    }
    {
        const QScopedValueRollback handling(m_handling, true);
        try {
            steps();
        } catch (const SerialError &error) {
            // A radio button's own click selects it, whether or not its port
            // opened; a port may have closed by itself before. Before the
            // message, the window shows what is open.
            showPortState();
            takeInAWaitingClose();
            if (!m_closeRequested)
                Messages::showCritical(this, Messages::serialError(error), *m_typeAhead);
        }
    }
    if (std::exchange(m_closeRequested, false)) {
        close();
        return;
    }
    if (m_closing) {
        m_typeAhead->discard();
        return;
    }
    // The next handler hands on what was kept once it is done itself.
    if (!m_nextHandlers.empty()) {
        const std::function<void()> next = std::move(m_nextHandlers.front());
        m_nextHandlers.pop_front();
        next();
        return;
    }
    QMetaObject::invokeMethod(m_typeAhead, &TypeAhead::replay, Qt::QueuedConnection);
}

// A close of the window can arrive in the same moment as a wait's deadline
// (a busy machine runs the program late, and both are due): the deadline
// may be seen first, and a close that came behind it would then answer the
// box the moment it shows. What the system has sent is taken in before the
// box, with the user's other input still kept, so that most such boxes are
// never shown at all.
void ZOR_Test::takeInAWaitingClose()
{
    m_typeAhead->hold();
    QGuiApplication::sync();
    m_typeAhead->release();
}

// A port is chosen, and its lines can be raised, exactly while the
// component has it open; this is where the window learns it. A port that
// closes by itself while no handler runs (a device pulled out, a server
// gone) is left as it stands until the next click: that click hands out
// what came before, or tells why the port closed, and then the window shows
// it. Choosing a radio button here runs no handler.
void ZOR_Test::showPortState()
{
    if (!m_handling)
        return;
    const bool open = MSComm1->portOpen();
    const QSignalBlocker blockOption1(Option1);
    const QSignalBlocker blockOption2(Option2);
    // An exclusive group will not let its checked button be cleared.
    m_portChoices->setExclusive(false);
    Option1->setChecked(open && MSComm1->commPort() == 1);
    Option2->setChecked(open && MSComm1->commPort() == 2);
    m_portChoices->setExclusive(true);
    Check1->setEnabled(open);
    Check2->setEnabled(open);
}
