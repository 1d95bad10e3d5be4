#pragma once

#include "serialline.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
class QTimer;
struct HostLookup;

// A TCP connection to a device server over the system's sockets, driven by
// the event loop: connect, send without ever blocking the window and without
// copying what waits, take in what arrives, drain on close.
// Hand-written for start-up memory: see docs/architecture.md.
class TcpTransport : public QObject
{
    Q_OBJECT

public:
    explicit TcpTransport(QObject *parent = nullptr);
    ~TcpTransport() override;

    // Starts connecting to HOST:PORT; `progressed` tells when it is done.
    void connectTo(const QString &host, quint16 port);
    bool isConnecting() const { return m_state == State::Resolving || m_state == State::Connecting; }
    bool isConnected() const { return m_state == State::Connected; }
    // Why connecting failed, or why the connection ended.
    const std::optional<LineFailure> &failure() const { return m_failure; }

    // Sends what the connection takes within a moment, and queues the rest,
    // shared rather than copied, for the event loop to send.
    void send(const QByteArray &bytes);
    // Everything the system holds for us now.
    QByteArray receive();
    // Bytes queued here or in the system and not yet sent.
    qint64 pendingOutput() const;
    // Sends what is queued until nothing is left in the system either, or
    // until the deadline; the event loop does not run meanwhile.
    void drain(QDeadlineTimer deadline);
    void close();
    // Ends the connection as if it broke, with `reason`: safe from inside
    // any signal of this transport.
    void endWith(const QString &reason) { end(reason); }

signals:
    // Connected, failed to connect, or ended.
    void progressed();
    void arrived(const QByteArray &bytes);
    // The server closed the connection, or it broke.
    void ended(const QString &reason);

private:
    enum class State { Idle, Resolving, Connecting, Connected, Closed };

    void checkLookup();
    void tryNextAddress();
    void finishConnecting();
    void sendQueued();
    void readFromServer();
    QByteArray readWhatHasArrived(std::optional<QString> &endReason);
    void end(const QString &reason);
    void fail(SerialErrorKind kind, const QString &reason);
    void watchForRoom(bool on);

    QString m_host;
    QString m_endpoint;
    State m_state = State::Idle;
    std::optional<LineFailure> m_failure;
    int m_fd = -1;
    int m_lastError = 0;
    std::vector<QByteArray> m_addresses; // sockaddr bytes, in the order to try
    std::shared_ptr<HostLookup> m_lookup;
    QTimer *m_lookupPoll = nullptr;
    QSocketNotifier *m_readable = nullptr;
    QSocketNotifier *m_writable = nullptr;
    QByteArray m_queued;
    qsizetype m_queuedSent = 0;
};
