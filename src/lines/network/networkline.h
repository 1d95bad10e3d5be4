#pragma once

#include "serialline.h"
#include "tcptransport.h"

#include <QDeadlineTimer>

#include <functional>

class QEventLoop;

// A session on a serial port that a device server offers over TCP. What is
// common to every such port: connecting, waiting for the server within a
// bound while the program keeps painting, taking in what arrives, noticing a
// server that goes away, and letting output drain on close. The kinds differ
// in how serial data and settings travel on the connection.
class NetworkLine : public SerialLine
{
    Q_OBJECT

public:
    explicit NetworkLine(const PortAddress &address, QObject *parent = nullptr);
    ~NetworkLine() override;

    LineResult close() override;
    LineResult write(const QByteArray &bytes) override;
    QByteArray readAll() override;

protected:
    // Connects within the bound; a failure names the reason.
    LineResult connectToServer(QDeadlineTimer deadline);
    // Runs the event loop, leaving user input for later, until `done` holds,
    // the connection is gone or the deadline passes. Returns `done()`.
    bool waitUntil(const std::function<bool()> &done, QDeadlineTimer deadline);
    // A server that closed the connection while the port was being opened
    // turned it away; what it said, if anything, is part of the reason.
    LineFailure turnedAway();
    LineFailure noAnswer(const QString &awaited) const;
    bool connected() const { return m_tcp.isConnected(); }
    bool isOpen() const { return m_opened; }
    void markOpened() { m_opened = true; }
    // Ends an open session that cannot go on, as a hang-up with `reason`.
    void giveUp(const QString &reason);
    QString endpoint() const;
    // Bytes for the wire as they are: the negotiation's, before any data.
    void writeWire(const QByteArray &wire) { m_tcp.send(wire); }

    // What came from the server, as serial data, and the wire's form of data to send.
    virtual void takeIn(const QByteArray &wire) = 0;
    virtual QByteArray receivedData() = 0;
    virtual QByteArray encode(const QByteArray &data) = 0;

private:
    void handleEnd(const QString &reason);

    PortAddress m_address;
    TcpTransport m_tcp;
    bool m_opened = false;
    QEventLoop *m_waiting = nullptr;
};
