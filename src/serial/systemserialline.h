#pragma once

#include "serialline.h"

#include <QSerialPort>

// A line over one of the system's serial ports, driven by QSerialPort.
class SystemSerialLine : public SerialLine
{
    Q_OBJECT

public:
    explicit SystemSerialLine(QObject *parent = nullptr);

    std::optional<LineFailure> open(const QString &device) override;
    qint64 close() override;
    bool setDataTerminalReady(bool high) override;
    bool setRequestToSend(bool high) override;
    bool write(const QByteArray &bytes) override;
    QByteArray readAll() override;

private:
    void handleError(QSerialPort::SerialPortError error);
    LineFailure describeOpenFailure(const QString &device) const;
    void pullPendingInput();
    qsizetype writeWhatTheDeviceTakesNow(const QByteArray &bytes);
    qint64 bytesQueuedInDriver() const;
    qint64 pendingOutput() const { return m_port.bytesToWrite() + bytesQueuedInDriver(); }

    QSerialPort m_port;
    // What arrived before the device went away, kept for the next read.
    QByteArray m_unread;
    qint64 m_outputLostOnHangUp = 0;
};
