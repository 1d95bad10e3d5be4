#pragma once

#include "bytequeue.h"
#include "comport.h"
#include "eventloopwait.h"
#include "serialline.h"

#include <QWinEventNotifier>

#include <array>
#include <functional>

// A session on one of Windows's COM ports. The line alone reads and writes
// the port: a one-byte read waits for input in the event loop, and as it
// ends, the line takes what else the driver holds; a write the driver could
// not finish at once ends in the event loop too.
class WindowsSerialLine : public SerialLine
{
    Q_OBJECT

public:
    explicit WindowsSerialLine(const QString &port, QObject *parent = nullptr);
    ~WindowsSerialLine() override;

    LineResult open(ModemLines lines) override;
    LineResult close() override;
    LineResult setDataTerminalReady(bool high) override;
    LineResult setRequestToSend(bool high) override;
    LineResult write(const QByteArray &bytes) override;
    QByteArray read(qsizetype most) override;
    void abandonWaiting() override;

private:
    LineResult modemLine(DWORD raise, DWORD lower, bool high, const char *name);
    void takeIn();
    std::optional<QString> collectTheAwaitedByte();
    bool takeWhatTheDriverHolds(qsizetype room, const std::function<void(const char *, qsizetype)> &keep);
    void awaitTheNextByte();
    void handOn();
    std::optional<QString> writeFromTheQueue();
    qint64 pendingOutput() const;
    bool noticeGone();
    void endSession(const QString &why);
    void shut();

    QString m_port;
    ComPort m_com;
    // Off while their handler runs: an event still signalled would wake
    // them again at once.
    QWinEventNotifier m_readable;
    QWinEventNotifier m_written;
    ByteQueue m_unread;
    ByteQueue m_unsent;
    std::array<char, 32 * 1024> m_fromTheLine;
    EventLoopWait m_wait;
};
