#pragma once

#include "mscomm.h"

#include <QWidget>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class PortChoice;

// The test window: choose a port, send the text box's text, receive into it,
// raise DTR and RTS. The controls carry the names they are known by.
class ZOR_Test : public QWidget
{
    Q_OBJECT

public:
    // `ports` says what each port number opens, and `lines` makes the
    // line for it: the program's own, or a test's.
    ZOR_Test(PortMap ports, LineFactory lines, QWidget *parent = nullptr);

protected:
    // The window's unload: the port is released and the close is never refused.
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void createControls(PortMap ports, LineFactory lines);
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
    template <typename Steps>
    void reportingFailures(Steps steps);
    void returnToNoPortState();
    void keepNormalState(Qt::WindowState state);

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
    QButtonGroup *m_ports = nullptr;
    // A handler is running, and the user asked to close meanwhile.
    bool m_handling = false;
    bool m_closeRequested = false;
};
