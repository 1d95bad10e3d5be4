#pragma once

#include "bytequeue.h"
#include "eventloopwait.h"
#include "hangupwatch.h"
#include "serialline.h"

#include <QSerialPort>

#include <array>

// A session on one of the system's serial devices, driven by QSerialPort.
class SystemSerialLine : public SerialLine
{
    Q_OBJECT

public:
    // `lockFolder` is where serial programs leave the lock files of the
    // ports they hold.
    SystemSerialLine(const QString &device, const QString &lockFolder, QObject *parent = nullptr);

    LineResult open(ModemLines lines) override;
    LineResult close() override;
    LineResult setDataTerminalReady(bool high) override;
    LineResult setRequestToSend(bool high) override;
    LineResult write(const QByteArray &bytes) override;
    QByteArray read(qsizetype most) override;
    void abandonWaiting() override;

private:
    void handleError(QSerialPort::SerialPortError error);
    void watchWoken();
    bool noticeHangUp();
    void endSession(const QString &reason);
    LineFailure describeOpenFailure() const;
    LineResult modemLine(bool set, const char *name);
    QByteArray take(qsizetype most);
    void takeInAgain();
    void handOn();
    qint64 pendingOutput() const;

    QString m_device;
    QString m_lockFolder;
    QSerialPort m_port;
    // Tells when the device goes away while the port is open: QSerialPort
    // does not always say so itself.
    HangUpWatch m_hangUpWatch;
    ByteQueue m_unsent;
    // Where a read takes what the system holds: a terminal's driver holds
    // 4 KiB for its reader, so one read(2) into this takes all of it.
    std::array<char, 32 * 1024> m_fromTheLine;
    // The drain before a close.
    EventLoopWait m_wait;
    const QString m_hangUpReason = QStringLiteral("the driver hung up the line (unplugged?)");
};
