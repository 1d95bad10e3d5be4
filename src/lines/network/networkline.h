#pragma once

#include "bytequeue.h"
#include "eventloopwait.h"
#include "outgoingledger.h"
#include "serialline.h"

#include <QDeadlineTimer>
#include <QSslError>
#include <QTcpSocket>

#include <functional>
#include <memory>

class QSslSocket;

// A session on a serial port that a device server offers over TCP. What is
// common to every such port: connecting, waiting for the server within a
// bound while the program keeps painting, taking in what arrives up to the
// bound and then holding the server back, noticing a server that goes away,
// and letting output drain on close. Over TLS, the server is proven before
// the open goes on. The kinds differ in how serial data and settings travel
// on the connection.
class NetworkLine : public SerialLine
{
    Q_OBJECT

public:
    explicit NetworkLine(const PortAddress &address, QObject *parent = nullptr);
    ~NetworkLine() override;

    LineResult close() override;
    LineResult write(const QByteArray &bytes) override;
    QByteArray read(qsizetype most) override;
    void abandonWaiting() override;

protected:
    // Connects within the bound, and over TLS proves the server; a failure
    // names the reason.
    LineResult connectToServer(QDeadlineTimer deadline);
    // Runs the event loop until `done` holds, and says why it stopped. The
    // window keeps its own input for afterwards, and a close reaches it.
    enum class Wait { Done, Abandoned, Broken, Ended, TimedOut };
    Wait waitUntil(const std::function<bool()> &done, QDeadlineTimer deadline);
    // The failure for a wait that ended otherwise than done: `awaited` names
    // what did not come in time.
    LineFailure waitFailed(Wait wait, const QString &awaited);
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool isOpen() const { return m_session == Session::Open || m_session == Session::Breaking; }
    void markOpened() { m_session = Session::Open; }
    // The session cannot go on, for `reason`: it ends as soon as no byte
    // taken in before can be lost, as a hang-up once the port is open.
    void breakOff(const QString &reason);
    QString endpoint() const;
    QString closedByServer() const;
    // The protocol's own bytes for the wire: the negotiation's, and answers
    // the server asked for. A server that asks and never reads is bounded.
    void writeProtocol(const QByteArray &wire);

    // What came from the server, as serial data; the wire's form of data to send.
    virtual QByteArray dataIn(const QByteArray &wire) = 0;
    virtual QByteArray encode(const QByteArray &data) = 0;
    // Asks the server to stop sending, or to go on, where the protocol can.
    virtual void holdBack(bool) {}

private:
    // Where the session stands; each state says what the next call meets.
    enum class Session {
        Opening,   // the open connects and negotiates, and reports any failure itself
        Open,
        Breaking,  // open, and found broken: it ends where no byte taken in before is lost
        BrokenOff, // ended by this side, for m_endReason
        Ended,     // ended by the server (m_endReason says how), or closed
    };
    bool ended() const { return m_session == Session::BrokenOff || m_session == Session::Ended; }

    void takeInWhatFits();
    void endIfBroken();
    void handleEnd(const QString &reason);
    void endBrokenOff(const QString &reason);
    QString endReason() const;
    LineFailure connectionFailure() const;
    LineFailure turnedAway();
    std::optional<LineFailure> tlsEnded() const;
    QString brokenSession() const;
    QString clientCertificateGiven() const;
    void handOn();
    qint64 onTheWire() const;
    qint64 pendingOutput() const;

    PortAddress m_address;
    std::unique_ptr<QTcpSocket> m_ownSocket;
    QTcpSocket &m_socket;
    QSslSocket *m_tls; // the same socket, for an address over TLS; otherwise none
    QList<QSslError> m_unproven;
    QString m_alert; // the last fatal alert the server sent, as TLS words it
    bool m_alertOnTheCertificate = false; // whether that alert turned the client's certificate away
    ByteQueue m_unread;
    ByteQueue m_unsent;
    OutgoingLedger m_outgoing;
    Session m_session = Session::Opening;
    QString m_endReason;
    bool m_heldBack = false;
    EventLoopWait m_wait;
};
