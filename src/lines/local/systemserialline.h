#pragma once

#include "serialline.h"

#include <QSerialPort>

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
    const QString m_hangUpReason = QStringLiteral("the driver hung up the line (unplugged?)");
};
