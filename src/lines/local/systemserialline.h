#pragma once

#include "bytequeue.h"
#include "eventloopwait.h"
#include "serialline.h"
#include "terminal.h"

#include <QLockFile>
#include <QSocketNotifier>

#include <array>
#include <memory>

// A session on one of the system's serial devices. The line alone reads and
// writes the terminal: its read notifier takes input in as it comes, a read
// takes what is held and then what the system holds, and the write notifier
// hands on what the device could not take at once.
class SystemSerialLine : public SerialLine
{
    Q_OBJECT

public:
    // `lockFolder` is where serial programs leave the lock files of the
    // ports they hold.
    SystemSerialLine(const QString &device, const QString &lockFolder, QObject *parent = nullptr);
    ~SystemSerialLine() override;

    LineResult open(ModemLines lines) override;
    LineResult close() override;
    LineResult setDataTerminalReady(bool high) override;
    LineResult setRequestToSend(bool high) override;
    LineResult write(const QByteArray &bytes) override;
    QByteArray read(qsizetype most) override;
    void abandonWaiting() override;

private:
    LineResult lock();
    LineResult modemLine(int line, bool high, const char *name);
    void takeIn();
    void handOn();
    std::optional<QString> writeFromTheQueue();
    qint64 pendingOutput() const;
    bool noticeHangUp();
    void endSession(const QString &why);
    void shut();

    QString m_device;
    QString m_lockFolder;
    std::unique_ptr<QLockFile> m_lock;
    Terminal m_terminal;
    // Set to the terminal at the open, and only turned off after it: a
    // notifier may end the session from inside its own signal.
    QSocketNotifier m_readable{QSocketNotifier::Read};
    QSocketNotifier m_writable{QSocketNotifier::Write};
    // What came and has not been read, LineBounds::unreadBytes at most: past
    // that the line stops taking in, and the driver holds the device back.
    ByteQueue m_unread;
    ByteQueue m_unsent;
    // Where input lands from the line: a terminal's driver holds 4 KiB for
    // its reader, so one read(2) into this takes all of it.
    std::array<char, 32 * 1024> m_fromTheLine;
    // The drain before a close.
    EventLoopWait m_wait;
};
