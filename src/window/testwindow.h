#pragma once

#include "mscomm.h"

#include <QWidget>

#include <deque>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class PortChoice;
class TypeAhead;

// The test window: choose a port, send the text box's text, receive into it,
// raise DTR and RTS. The controls carry the names they are known by.
class ZOR_Test : public QWidget
{
    Q_OBJECT

public:
    // The window takes `comm` as its MSComm1, and shows what each port
    // choice would open as `ports` says: the map that `comm` opens from.
    ZOR_Test(std::unique_ptr<MSComm> comm, PortMap ports, QWidget *parent = nullptr);

protected:
    // The window's unload: the port is released and the close is never refused.
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls(std::unique_ptr<MSComm> comm);
    void setTabOrder();

    void Option1_Click();
    void Option2_Click();
    void Check1_Click();
    void Check2_Click();
    void Command1_Click();
    void Command2_Click();
    void ZOR_Test_Unload();

    void selectPort(short port);
    bool portChosen() const;
    QString whatChoosingOpens(short port) const;
    void showNoPortMessage();

    // Runs a handler's steps; a step that fails abandons the rest and is
    // reported, and the program goes on.
    void reportingFailures(std::function<void()> steps);
    void takeInAWaitingClose();
    void showPortState();

    MSComm *MSComm1 = nullptr;
    QPushButton *Command2 = nullptr;
    QGroupBox *Frame2 = nullptr;
    PortChoice *Option2 = nullptr;
    PortChoice *Option1 = nullptr;
    QCheckBox *Check2 = nullptr;
    QCheckBox *Check1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QPushButton *Command1 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QLabel *Label1 = nullptr;
    QButtonGroup *m_portChoices = nullptr;
    PortMap m_ports;
    TypeAhead *m_typeAhead = nullptr;
    // A handler is running, or a box is up, and the user asked to close meanwhile.
    bool m_handling = false;
    bool m_closeRequested = false;
    // The window is being unloaded.
    bool m_closing = false;
    // Handlers asked for while another one ran (an assistive tool's action
    // during a wait): they run next, in order.
    std::deque<std::function<void()>> m_nextHandlers;
};
