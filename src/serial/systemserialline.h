#pragma once

#include "serialline.h"

#include <QSerialPort>

class QSocketNotifier;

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
    void writeQueued();
    void closeAfterHangUp(const QString &reason);
    void closePort();
    qint64 bytesQueuedInDriver() const;
    qint64 queuedOutput() const { return m_outgoing.size() - m_outgoingSent + m_port.bytesToWrite(); }
    qint64 pendingOutput() const { return queuedOutput() + bytesQueuedInDriver(); }

    QSerialPort m_port;
    // Output not yet taken by the device. QSerialPort writes a single chunk
    // per turn of the event loop; a device that takes more at once (a fast
    // adapter, a pseudo-terminal) is given all it takes.
    QByteArray m_outgoing;
    qsizetype m_outgoingSent = 0;
    QSocketNotifier *m_writable = nullptr;
    // What arrived before the device went away, kept for the next read.
    QByteArray m_unread;
    qint64 m_outputLostOnHangUp = 0;
};
