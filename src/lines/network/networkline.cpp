#include "networkline.h"

#include "linebounds.h"
#include "outputqueue.h"
#include "sockets.h"
#include "tlstrust.h"

#include <QSslSocket>
#include <QTimer>


namespace {

// What the client takes from the socket at a time: small enough that the
// bound on unread bytes is never passed by much.
constexpr qint64 wirePiece = 64 << 10;
// What the socket itself holds before it leaves the rest to the system's
// buffers, and so, once those are full, to the TCP window.
constexpr qint64 socketBuffer = 1 << 20;
// Answers a server asked for and never read. A server that negotiates in
// earnest has a few dozen bytes of them waiting at most.
constexpr qint64 mostUnreadAnswers = 64 << 10;

} // namespace

NetworkLine::NetworkLine(const PortAddress &address, QObject *parent)
    : SerialLine(parent)
    , m_address(address)
    // The TLS socket, and with it the TLS library, only where TLS is asked for.
    , m_ownSocket(address.tls ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>())
    , m_socket(*m_ownSocket)
    , m_tls(qobject_cast<QSslSocket *>(m_ownSocket.get()))
{
    m_socket.setReadBufferSize(socketBuffer);
    if (m_tls) {
        connect(m_tls, &QSslSocket::encrypted, this, [this] { m_wait.wake(); });
        connect(m_tls, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) { m_unproven = errors; });
        connect(m_tls, &QSslSocket::alertReceived, this,
                [this](QSsl::AlertLevel level, QSsl::AlertType type, const QString &description) {
                    if (level != QSsl::AlertLevel::Fatal)
                        return;
                    m_alert = TlsTrust::alertWords(type, description);
                    m_alertOnTheCertificate = TlsTrust::turnsTheCertificateAway(type);
                });
    }
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
        takeInWhatFits();
        m_wait.wake();
    });
    connect(&m_socket, &QTcpSocket::connected, this, [this] { m_wait.wake(); });
    connect(&m_socket, &QTcpSocket::bytesWritten, this, [this] {
        handOn();
        m_wait.wake();
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::SocketTimeoutError && connected())
            return; // a look at what has arrived found nothing; the connection goes on
        if (error == QAbstractSocket::RemoteHostClosedError)
            handleEnd(closedByServer());
        else
            handleEnd(brokenSession());
    });
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        handleEnd(closedByServer());
    });
}

NetworkLine::~NetworkLine()
{
    // The socket reports its own end as it goes; by then the kind of line
    // that would take in the news is gone already.
    m_socket.disconnect(this);
}

QString NetworkLine::endpoint() const
{
    return QStringLiteral("%1:%2").arg(shownInMessage(m_address.host)).arg(m_address.port);
}

QString NetworkLine::closedByServer() const
{
    return QStringLiteral("the server at %1 closed the connection").arg(endpoint());
}

LineResult NetworkLine::connectToServer(QDeadlineTimer deadline)
{
    if (m_tls) {
        auto configuration = TlsTrust::configuration(m_address);
        if (auto *failure = std::get_if<LineFailure>(&configuration))
            return *failure;
        m_tls->setSslConfiguration(std::get<QSslConfiguration>(configuration));
        m_tls->connectToHostEncrypted(m_address.host, m_address.port, m_address.host);
    } else {
        m_socket.connectToHost(m_address.host, m_address.port);
    }
    const auto ready = [this] { return m_tls ? m_tls->isEncrypted() : connected(); };
    const Wait wait = waitUntil(ready, deadline);
    if (wait == Wait::Done) {
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Sockets::keepAliveWithinAMinute(m_socket.socketDescriptor());
        return std::nullopt;
    }
    const bool handshaking = m_tls && connected();
    LineFailure failure = wait == Wait::Ended ? connectionFailure()
                                              : waitFailed(wait, handshaking ? QStringLiteral("to the TLS handshake")
                                                                             : QStringLiteral("to the connection"));
    if (handshaking && wait == Wait::TimedOut)
        failure.reason += QStringLiteral(" (a server in the clear that waits for its client says nothing to it; "
                                         "such a server's address has no +tls)");
    m_socket.abort();
    return failure;
}

// What a TLS session's end says, where TLS ended it: the server not proven,
// an alert, or the protocol itself failing.
std::optional<LineFailure> NetworkLine::tlsEnded() const
{
    if (!m_tls)
        return std::nullopt;
    if (!m_unproven.isEmpty())
        return TlsTrust::notProven(m_unproven, endpoint(), m_address);
    const bool tlsError = m_socket.error() == QAbstractSocket::SslHandshakeFailedError
                          || m_socket.error() == QAbstractSocket::SslInternalError
                          || m_socket.error() == QAbstractSocket::SslInvalidUserDataError;
    if (m_alert.isEmpty() && !tlsError)
        return std::nullopt;
    return LineFailure{m_alertOnTheCertificate ? SerialErrorKind::ClientCertificateRefused : SerialErrorKind::TlsFailed,
                       brokenSession()};
}

QString NetworkLine::brokenSession() const
{
    if (!m_tls)
        return m_socket.errorString();
    if (m_alertOnTheCertificate)
        return QStringLiteral("the server at %1 turned the client certificate away (its alert: %2; %3)")
            .arg(endpoint(), m_alert, clientCertificateGiven());
    if (!m_alert.isEmpty())
        return QStringLiteral("the server at %1 ended TLS with an alert: %2").arg(endpoint(), m_alert);
    if (!m_tls->isEncrypted() && m_socket.error() == QAbstractSocket::SslHandshakeFailedError)
        return QStringLiteral("the TLS handshake with %1 failed (%2): is it a TLS port? a server in the clear has "
                              "an address without +tls")
            .arg(endpoint(), m_socket.errorString());
    return QStringLiteral("the TLS session with %1 broke: %2").arg(endpoint(), m_socket.errorString());
}

QString NetworkLine::clientCertificateGiven() const
{
    return m_address.certificateFile.isEmpty()
               ? QStringLiteral("this port gives none: name one in %1_CERT and %1_KEY").arg(m_address.namedBy)
               : QStringLiteral("this port gives %1").arg(m_address.certificateFile);
}

LineFailure NetworkLine::connectionFailure() const
{
    if (auto failure = tlsEnded())
        return *failure;
    const QString reason = m_socket.errorString();
    switch (m_socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return {SerialErrorKind::ConnectionRefused,
                QStringLiteral("connection refused: nothing listens at %1").arg(endpoint())};
    case QAbstractSocket::HostNotFoundError:
        return {SerialErrorKind::HostNotFound,
                QStringLiteral("unknown host %1 (%2)").arg(shownInMessage(m_address.host), reason)};
    case QAbstractSocket::NetworkError:
        return {SerialErrorKind::HostUnreachable, QStringLiteral("%1 is unreachable (%2)").arg(endpoint(), reason)};
    case QAbstractSocket::SocketTimeoutError:
        return {SerialErrorKind::TimedOut, QStringLiteral("no answer from %1 to the connection").arg(endpoint())};
    default:
        return {SerialErrorKind::OpenFailed, QStringLiteral("cannot connect to %1: %2").arg(endpoint(), reason)};
    }
}

NetworkLine::Wait NetworkLine::waitUntil(const std::function<bool()> &done, QDeadlineTimer deadline)
{
    Wait why = Wait::Done;
    const auto settled = [&] {
        if (done())
            return true;
        endIfBroken();
        if (m_session == Session::BrokenOff)
            why = Wait::Broken;
        else if (m_session == Session::Ended || m_socket.state() == QAbstractSocket::UnconnectedState)
            why = Wait::Ended;
        return why != Wait::Done;
    };
    switch (m_wait.until(settled, deadline)) {
    case EventLoopWait::Outcome::Abandoned:
        return Wait::Abandoned;
    case EventLoopWait::Outcome::TimedOut:
        return Wait::TimedOut;
    default:
        return why;
    }
}

LineFailure NetworkLine::waitFailed(Wait wait, const QString &awaited)
{
    switch (wait) {
    case Wait::Abandoned:
        return {SerialErrorKind::WaitGivenUp,
                QStringLiteral("gave up waiting for %1 %2: the program is closing").arg(endpoint(), awaited)};
    // A session that was open has told of its end through hungUp already,
    // which the component reports before any failure of the call.
    case Wait::Broken:
        return {SerialErrorKind::ProtocolRefused, m_endReason};
    case Wait::Ended:
        return isOpen() ? LineFailure{SerialErrorKind::DeviceDisconnected, endReason()} : turnedAway();
    default:
        return {SerialErrorKind::TimedOut, QStringLiteral("no answer from %1 %2 within %3 s")
                                               .arg(endpoint(), awaited)
                                               .arg(double(LineBounds::answer.count()) / 1000.0)};
    }
}

void NetworkLine::abandonWaiting()
{
    m_wait.abandon();
}

QString NetworkLine::endReason() const
{
    return m_endReason.isEmpty() ? closedByServer() : m_endReason;
}

// A server that closed the connection while the port was being opened
// turned it away; what it said, if anything, is part of the reason.
LineFailure NetworkLine::turnedAway()
{
    takeInWhatFits();
    const QByteArray first = m_unread.peek(200);
    if (!m_tls && TlsTrust::looksLikeTls(first))
        return {SerialErrorKind::TlsFailed,
                QStringLiteral("the server at %1 speaks TLS, and turned away a client in the clear: its address "
                               "is %2")
                    .arg(endpoint(), QString(m_address.address).replace(QLatin1String("://"), QLatin1String("+tls://")))};
    if (auto failure = tlsEnded())
        return *failure;
    if (m_tls && first.isEmpty()) {
        // A device server that asks for a client certificate (ser2net's
        // clientauth) checks it once the handshake is over, and closes on one
        // it does not accept without a word.
        return {SerialErrorKind::ClientCertificateRefused,
                QStringLiteral("the server at %1 ended TLS as the port opened, without a word, as a server does "
                               "that wants a client certificate it accepts (%2)")
                    .arg(endpoint(), clientCertificateGiven())};
    }
    QString words = QString::fromLatin1(first).simplified();
    if (words.size() > 80)
        words = words.left(79) + QChar(0x2026);
    return {SerialErrorKind::PortBusy,
            words.isEmpty()
                ? QStringLiteral("the server at %1 turned the connection away (held by another client? or a TLS "
                                 "port, whose address has +tls?)")
                      .arg(endpoint())
                : QStringLiteral("the server at %1 turned the connection away: \"%2\"").arg(endpoint(), words)};
}

// Takes what the socket holds while the line has room. At the bound it
// stops: the socket's buffer fills, then the system's, and the TCP window
// closes on the server.
void NetworkLine::takeInWhatFits()
{
    while (!ended() && m_unread.size() < LineBounds::unreadBytes && m_socket.bytesAvailable() > 0) {
        // What is there, and no more: a read for more keeps room for it.
        m_unread.append(dataIn(m_socket.read(std::min(wirePiece, m_socket.bytesAvailable()))));
        endIfBroken();
    }
    const bool full = m_unread.size() >= LineBounds::unreadBytes;
    // Resumed only once half is read, so that the server is not stopped
    // and started for every read.
    if (full != m_heldBack && (full || m_unread.size() < LineBounds::unreadBytes / 2) && !ended()) {
        m_heldBack = full;
        holdBack(full);
    }
}

QByteArray NetworkLine::read(qsizetype most)
{
    QByteArray bytes = m_unread.take(most);
    // What the system holds for the socket now is part of what has
    // arrived, whether or not the event loop has run since.
    if (connected() && m_socket.bytesAvailable() == 0 && m_unread.size() < LineBounds::unreadBytes)
        m_socket.waitForReadyRead(0);
    takeInWhatFits();
    if (bytes.size() < most)
        bytes += m_unread.take(most - bytes.size());
    return bytes;
}

void NetworkLine::handleEnd(const QString &reason)
{
    if (ended())
        return; // broken off by this side already
    // Whatever the server sent before it went is handed over, to the last
    // byte the socket holds, unless some of it broke the protocol. While
    // opening, the open reports the end.
    const bool wasOpen = isOpen();
    QByteArray unread;
    if (wasOpen) {
        unread = m_unread.take(m_unread.size());
        while (m_socket.bytesAvailable() > 0 && m_session == Session::Open)
            unread += dataIn(m_socket.read(wirePiece));
    }
    m_session = Session::Ended;
    m_endReason = reason;
    m_wait.wake();
    if (wasOpen)
        emit hungUp(reason, unread);
}

// A session found broken while opening ends at once: the open reports it.
// Once open, it ends where no byte taken in before can be lost.
void NetworkLine::breakOff(const QString &reason)
{
    if (m_session == Session::Opening)
        endBrokenOff(reason);
    else if (m_session == Session::Open) {
        m_session = Session::Breaking;
        m_endReason = reason;
    }
}

// Between two pieces of input, or before a wait or a write goes on.
void NetworkLine::endIfBroken()
{
    if (m_session != Session::Breaking)
        return;
    endBrokenOff(m_endReason);
    emit hungUp(m_endReason, m_unread.take(m_unread.size()));
}

void NetworkLine::endBrokenOff(const QString &reason)
{
    m_session = Session::BrokenOff;
    m_endReason = reason;
    m_wait.wake();
    // Aborted once control is back in the loop: the socket may be the one
    // calling. Nothing it reads meanwhile is taken in.
    QTimer::singleShot(0, &m_socket, &QTcpSocket::abort);
}

void NetworkLine::writeProtocol(const QByteArray &wire)
{
    if (wire.isEmpty() || ended())
        return;
    m_socket.write(wire);
    m_outgoing.add(wire.size(), OutgoingLedger::Sender::Protocol);
    m_outgoing.stillPending(onTheWire());
    if (m_outgoing.protocol() > mostUnreadAnswers)
        breakOff(QStringLiteral("the server at %1 does not read: %2 bytes of answers it asked for wait unsent")
                   .arg(endpoint())
                   .arg(m_outgoing.protocol()));
}

LineResult NetworkLine::write(const QByteArray &bytes)
{
    if (!isOpen())
        return LineFailure{SerialErrorKind::DeviceDisconnected, endReason()};
    m_unsent.append(bytes);
    handOn();
    // What the system takes at once goes now, not at the event loop's next
    // turn; each slice the socket hands on makes room for the next.
    m_socket.flush();
    endIfBroken();
    if (!isOpen())
        return LineFailure{SerialErrorKind::DeviceDisconnected, m_endReason};
    return std::nullopt;
}

// Encodes the next slice of the user's data and gives it to the socket
// whenever what the socket holds runs low. The protocol's own bytes do not
// wait behind it, as a local port's modem lines do not wait for its output.
// A close lets what is queued go on as long as the connection lasts.
void NetworkLine::handOn()
{
    while (connected() && !m_unsent.isEmpty() && m_socket.bytesToWrite() < LineBounds::outputSlice) {
        const QByteArrayView slice = m_unsent.front(LineBounds::outputSlice - m_socket.bytesToWrite());
        const QByteArray wire = encode(slice.toByteArray());
        m_unsent.drop(slice.size());
        m_socket.write(wire);
        m_outgoing.add(wire.size(), OutgoingLedger::Sender::User);
    }
}

qint64 NetworkLine::onTheWire() const
{
    const qint64 inSystem = m_socket.socketDescriptor() >= 0 ? OutputQueue::inSystem(m_socket.socketDescriptor()) : 0;
    return m_socket.bytesToWrite() + (m_tls ? m_tls->encryptedBytesToWrite() : 0) + inSystem;
}

qint64 NetworkLine::pendingOutput() const
{
    return m_unsent.size() + onTheWire();
}

LineResult NetworkLine::close()
{
    OutputQueue::Drained drained;
    if (isOpen()) {
        // Over for both sides from here: neither the server's data nor its
        // requests are taken in, and its end tells nobody. Only the output
        // already queued goes, as long as the connection lasts.
        m_session = Session::Ended;
        // The socket hands its own buffer to the system as the event loop
        // turns; the system's queue is waited out.
        drained = OutputQueue::drain(m_wait, [this] { return pendingOutput(); }, [this] { return !connected(); });
        m_outgoing.stillPending(connected() ? onTheWire() : m_socket.bytesToWrite());
        // Only the user's bytes count as not sent; the protocol's own go unsaid.
        drained.unsent = m_outgoing.user() + m_unsent.size();
    }
    m_socket.abort();
    if (drained.unsent > 0)
        return LineFailure{SerialErrorKind::OutputNotDrained, OutputQueue::whyNotSent(drained, QStringLiteral("the server"))};
    return std::nullopt;
}
