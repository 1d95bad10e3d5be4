#pragma once

#include "mscomm.h"
#include "testwindow.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

// Works the test window as a person would, by clicking its controls and
// pressing keys, and reads its state back.
class WindowDriver
{
public:
    explicit WindowDriver(ZOR_Test &window)
        : m_window(window)
    {
    }

    template <typename Control>
    Control *control(const char *name) const
    {
        return m_window.findChild<Control *>(QLatin1String(name));
    }

    QRadioButton *option(int port) const { return control<QRadioButton>(port == 1 ? "Option1" : "Option2"); }
    QCheckBox *check(int n) const { return control<QCheckBox>(n == 1 ? "Check1" : "Check2"); }
    QLineEdit *text() const { return control<QLineEdit>("Text1"); }
    QPushButton *send() const { return control<QPushButton>("Command1"); }
    QPushButton *receive() const { return control<QPushButton>("Command2"); }
    MSComm *comm() const { return m_window.findChild<MSComm *>(QStringLiteral("MSComm1")); }

    // Input goes as the system's does: to the window's system window, which
    // hands it to the control under the pointer or with the keyboard focus.
    void click(QWidget *control) const
    {
        QTest::mouseClick(m_window.windowHandle(), Qt::LeftButton, {}, middleOf(control));
    }
    // Where a pointer lands on the control, in the window's coordinates.
    QPoint middleOf(const QWidget *control) const { return control->mapTo(&m_window, control->rect().center()); }
    void choosePort(int port) const { click(option(port)); }
    void press(Qt::Key key) const { QTest::keyClick(m_window.windowHandle(), key); }
    void type(const char *text) const
    {
        for (; *text; ++text)
            QTest::keyClick(m_window.windowHandle(), *text);
    }

    // Presses Receive, as a person keeps pressing it, until `size`
    // characters have come in all or 20 s are up (reached only when
    // something is wrong); returns all that came. Each press shows what has
    // come since the one before.
    QString receiveUntil(qsizetype size) const
    {
        QString received;
        for (const QDeadlineTimer deadline(std::chrono::seconds(20));;) {
            click(receive());
            received += text()->text();
            if (received.size() >= size || deadline.hasExpired())
                return received;
            QTest::qWait(20);
        }
    }

    // The state before any port is chosen: nothing points at a port.
    bool inNoPortState() const
    {
        return !option(1)->isChecked() && !option(2)->isChecked() && !check(1)->isEnabled()
               && !check(2)->isEnabled() && !comm()->portOpen();
    }

private:
    ZOR_Test &m_window;
};
