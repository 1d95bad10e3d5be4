#pragma once

#include "eventloopwait.h"
#include "serialline.h"

#include <QSerialPort>
#include <QTimer>

// A session on one of the system's serial devices, driven by QSerialPort.
class SystemSerialLine : public SerialLine
{
    Q_OBJECT

public:
    explicit SystemSerialLine(const QString &device, QObject *parent = nullptr);

    LineResult open(ModemLines lines) override;
    LineResult close() override;
    LineResult setDataTerminalReady(bool high) override;
    LineResult setRequestToSend(bool high) override;
    LineResult write(const QByteArray &bytes) override;
    QByteArray read(qsizetype most) override;
    void abandonWaiting() override;

private:
    void handleError(QSerialPort::SerialPortError error);
    bool noticeHangUp();
    void endSession(const QString &reason);
    LineFailure describeOpenFailure() const;
    LineResult modemLine(bool set, const char *name);
    void pullPendingInput();
    qint64 pendingOutput() const;

    QString m_device;
    QSerialPort m_port;
    // Asks the driver now and then whether the device went away, while the
    // port is open: QSerialPort does not always say so itself.
    QTimer m_hangUpWatch;
    // The drain before a close.
    EventLoopWait m_wait;
    const QString m_hangUpReason = QStringLiteral("the driver hung up the line (unplugged?)");
};
