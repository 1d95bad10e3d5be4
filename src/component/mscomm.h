#pragma once

#include "bytequeue.h"
#include "portmap.h"
#include "serialerror.h"
#include "serialline.h"

#include <QObject>
#include <QScopedValueRollback>
#include <QString>

#include <memory>
#include <optional>

// The serial-port component: one port at a time, chosen by number. Its state
// is four properties, each of which says when it changes; what it sends and
// receives goes through Output and Input. Every failure is thrown as a
// SerialError. One call at a time: a call made while another waits on the
// port fails, and the waiting call goes on.
//
// What a port number opens is the port map's answer at the moment of the
// open; the line for it comes from the factory the component is given.
class MSComm : public QObject
{
    Q_OBJECT
    Q_PROPERTY(short CommPort READ commPort WRITE setCommPort NOTIFY commPortChanged)
    Q_PROPERTY(bool PortOpen READ portOpen WRITE setPortOpen NOTIFY portOpenChanged)
    Q_PROPERTY(bool DTREnable READ dtrEnable WRITE setDTREnable NOTIFY dtrEnableChanged)
    Q_PROPERTY(bool RTSEnable READ rtsEnable WRITE setRTSEnable NOTIFY rtsEnableChanged)

public:
    MSComm(PortMap ports, LineFactory lines, QObject *parent = nullptr);
    ~MSComm() override;

    // The port number that the next open uses: 1 or 2, written while closed.
    short commPort() const { return m_commPort; }
    void setCommPort(short port);

    // True exactly while the port is open: it turns false as a close begins,
    // and when the device goes away. Reading it never fails.
    bool portOpen() const { return m_line != nullptr; }
    void setPortOpen(bool open);

    // The lines follow these values while the port is open; the values are
    // kept across closing and reopening.
    bool dtrEnable() const { return m_dtrEnable; }
    void setDTREnable(bool enable);
    bool rtsEnable() const { return m_rtsEnable; }
    void setRTSEnable(bool enable);

    // Output and Input are calls rather than properties: Output has nothing
    // to read back, and a read of Input takes what it hands out.
    //
    // One character is one byte: U+0000 to U+00FF, both ways. A read hands
    // out the bytes received so far, at most LineBounds::bytesPerRead of them
    // so that the window takes them in at once; the rest come with the next
    // reads, in order. What arrived before a device went away comes first in
    // the next read, even after a reopen: no byte is dropped.
    void setOutput(const QString &text);
    QString input();

    // Reports a failure met since the last access, such as the device going
    // away, for a caller that is about to stop using the component.
    void raisePendingFailure();

    // Gives up at once whatever the port waits for (a network server's
    // answer, a confirmation of a modem line, queued output on a close): the
    // property being set fails now. For a program that is closing.
    void abandonWaiting();

signals:
    void commPortChanged(short port);
    void portOpenChanged(bool open);
    void dtrEnableChanged(bool enable);
    void rtsEnableChanged(bool enable);

private:
    [[nodiscard]] QScopedValueRollback<bool> oneCallAtATime();
    void reportPendingFailure();
    void handleHangUp(SerialLine *line, const QString &reason, const QByteArray &unread);
    void requireOpen();
    void applyModemLine(bool high, LineResult (SerialLine::*set)(bool));
    [[noreturn]] void raise(SerialErrorKind kind, const QString &what) const;
    QString portName() const;

    PortMap m_ports;
    LineFactory m_lines;
    // The session on the open port; none while the port is closed.
    std::unique_ptr<SerialLine> m_line;
    short m_commPort = 1;
    bool m_dtrEnable = false;
    bool m_rtsEnable = false;
    QString m_device;
    // What arrived before a device went away, kept across sessions for the
    // next read; lines keep nothing after a hang-up.
    ByteQueue m_unread;
    // A line that went away, kept until the next access: it may still be
    // inside one of its own calls when it says so, even inside its own wait.
    // deleteLater would not do: Qt deletes a deferred object in any event
    // loop run at the level it was asked in, and such a wait runs one.
    std::unique_ptr<SerialLine> m_endedLine;
    // A call is under way, and may be waiting on the port.
    bool m_inCall = false;
    // The line being opened or closed, which the open or close may wait on.
    SerialLine *m_openingOrClosing = nullptr;
    // A failure met between two accesses, such as the device going away;
    // the next access reports it.
    std::optional<SerialError> m_pendingFailure;
};
