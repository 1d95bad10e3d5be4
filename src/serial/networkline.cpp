#include "networkline.h"

#include "linebounds.h"
#include "posixport.h"

#include <QEventLoop>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds directSendLimit = 2ms;
constexpr qsizetype socketWindow = 256 * 1024;

} // namespace

NetworkLine::NetworkLine(const PortAddress &address, QObject *parent)
    : SerialLine(parent)
    , m_address(address)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &NetworkLine::readFromServer);
    connect(&m_socket, &QTcpSocket::disconnected, this, &NetworkLine::handleDisconnect);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_waiting)
            m_waiting->quit();
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            handleDisconnect();
    });
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        if (m_waiting)
            m_waiting->quit();
    });
    connect(&m_socket, &QTcpSocket::bytesWritten, this, &NetworkLine::pumpOutput);
}

NetworkLine::~NetworkLine()
{
    // The socket reports its own end as it goes; by then the kind of line
    // that would take in the news is gone already.
    m_socket.disconnect(this);
}

QString NetworkLine::endpoint() const
{
    return QStringLiteral("%1:%2").arg(m_address.host).arg(m_address.port);
}

LineResult NetworkLine::connectToServer(QDeadlineTimer deadline)
{
    m_socket.connectToHost(m_address.host, m_address.port);
    if (!waitUntil([this] { return connected(); }, deadline)) {
        if (m_socket.state() == QAbstractSocket::UnconnectedState && m_socket.error() != QAbstractSocket::UnknownSocketError)
            return describeSocketError();
        m_socket.abort();
        return noAnswer(QStringLiteral("to the connection"));
    }
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    PosixPort::keepAliveWithinAMinute(m_socket.socketDescriptor());
    return std::nullopt;
}

LineFailure NetworkLine::describeSocketError()
{
    const QString reason = m_socket.errorString();
    switch (m_socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return {SerialErrorKind::ConnectionRefused,
                QStringLiteral("connection refused: nothing listens at %1").arg(endpoint())};
    case QAbstractSocket::HostNotFoundError:
        return {SerialErrorKind::HostNotFound, QStringLiteral("unknown host %1 (%2)").arg(m_address.host, reason)};
    case QAbstractSocket::NetworkError:
        return {SerialErrorKind::HostUnreachable, QStringLiteral("%1 is unreachable (%2)").arg(endpoint(), reason)};
    case QAbstractSocket::SocketTimeoutError:
        return noAnswer(QStringLiteral("to the connection"));
    case QAbstractSocket::RemoteHostClosedError:
        return turnedAway();
    default:
        return {SerialErrorKind::OpenFailed, reason};
    }
}

LineFailure NetworkLine::turnedAway()
{
    if (m_socket.bytesAvailable() > 0)
        takeIn(m_socket.readAll());
    QString words = QString::fromLatin1(receivedData()).simplified();
    if (words.size() > 80)
        words = words.left(79) + QChar(0x2026);
    return {SerialErrorKind::PortBusy,
            words.isEmpty()
                ? QStringLiteral("the server at %1 turned the connection away (held by another client?)")
                      .arg(endpoint())
                : QStringLiteral("the server at %1 turned the connection away: \"%2\"").arg(endpoint(), words)};
}

LineFailure NetworkLine::noAnswer(const QString &awaited) const
{
    return {SerialErrorKind::TimedOut,
            QStringLiteral("no answer from %1 %2 within %3 s")
                .arg(endpoint(), awaited)
                .arg(LineBounds::answer.count() / 1000.0)};
}

bool NetworkLine::waitUntil(const std::function<bool()> &done, QDeadlineTimer deadline)
{
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        const auto state = m_socket.state();
        if (state != QAbstractSocket::ConnectedState && state != QAbstractSocket::ConnectingState
            && state != QAbstractSocket::HostLookupState)
            return false;
        // The window goes on painting; clicks and keys wait until this is done.
        QEventLoop loop;
        QTimer::singleShot(int(deadline.remainingTime()), &loop, &QEventLoop::quit);
        m_waiting = &loop;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        m_waiting = nullptr;
    }
    return true;
}

void NetworkLine::readFromServer()
{
    takeIn(m_socket.readAll());
    if (m_waiting)
        m_waiting->quit();
}

void NetworkLine::handleDisconnect()
{
    if (m_waiting)
        m_waiting->quit();
    if (!m_opened)
        return; // while opening, the open reports it
    m_opened = false;
    // Whatever the server sent before it went is kept.
    if (m_socket.bytesAvailable() > 0)
        takeIn(m_socket.readAll());
    m_unread += receivedData();
    m_outputLostOnHangUp = m_socket.bytesToWrite() + (m_queued.size() - m_queuedSent);
    const QString reason = m_socket.error() == QAbstractSocket::RemoteHostClosedError
                               ? QStringLiteral("the server at %1 closed the connection").arg(endpoint())
                               : m_socket.errorString();
    emit hungUp(reason);
}

LineResult NetworkLine::write(const QByteArray &bytes)
{
    if (!m_opened)
        return LineFailure{SerialErrorKind::DeviceDisconnected,
                           QStringLiteral("the server at %1 closed the connection").arg(endpoint())};
    const QByteArray wire = encode(bytes);
    if (m_queuedSent == m_queued.size()) {
        m_queued = wire; // shared, not copied
        m_queuedSent = 0;
    } else {
        m_queued = m_queued.sliced(m_queuedSent) + wire;
        m_queuedSent = 0;
    }
    pumpOutput();
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return LineFailure{SerialErrorKind::DeviceDisconnected,
                           QStringLiteral("the connection refused the data: %1").arg(m_socket.errorString())};
    return std::nullopt;
}

// What the connection takes within a moment goes straight from the queue;
// the socket is handed a window of the rest at a time, and asks for more as
// it writes. The window never waits on the server, and a long Output is
// neither copied whole nor written one small chunk per turn of the loop.
void NetworkLine::pumpOutput()
{
    if (!connected())
        return;
    if (m_socket.bytesToWrite() == 0 && m_queuedSent < m_queued.size())
        m_queuedSent += PosixPort::sendWithin(m_socket.socketDescriptor(), m_queued.constData() + m_queuedSent,
                                              m_queued.size() - m_queuedSent, directSendLimit);
    // The socket tells of what it wrote only once per turn; what it writes at
    // once, here, it does not tell of, so the window is filled again until
    // the connection is full or nothing is left.
    while (m_queuedSent < m_queued.size() && m_socket.bytesToWrite() < socketWindow) {
        const qsizetype handOver = std::min(socketWindow - m_socket.bytesToWrite(), m_queued.size() - m_queuedSent);
        m_socket.write(m_queued.constData() + m_queuedSent, handOver);
        m_queuedSent += handOver;
        m_socket.flush();
    }
    if (m_queuedSent == m_queued.size()) {
        m_queued.clear();
        m_queuedSent = 0;
    }
}

QByteArray NetworkLine::readAll()
{
    // Everything that has arrived up to now, not only what the event loop
    // has already taken in.
    while (connected() && PosixPort::bytesWaiting(m_socket.socketDescriptor()) > 0) {
        const qint64 before = m_socket.bytesAvailable();
        m_socket.waitForReadyRead(0);
        if (m_socket.bytesAvailable() == before)
            break;
    }
    if (m_socket.bytesAvailable() > 0)
        takeIn(m_socket.readAll());
    return std::exchange(m_unread, {}) + receivedData();
}

qint64 NetworkLine::pendingOutput() const
{
    if (!connected())
        return 0;
    return (m_queued.size() - m_queuedSent) + m_socket.bytesToWrite()
           + PosixPort::bytesQueuedToSend(m_socket.socketDescriptor());
}

LineResult NetworkLine::close()
{
    qint64 unsent = m_outputLostOnHangUp;
    if (m_opened) {
        const QDeadlineTimer deadline(LineBounds::drain(pendingOutput()));
        while (connected() && pendingOutput() > 0 && !deadline.hasExpired()) {
            if (m_socket.bytesToWrite() > 0 || m_queuedSent < m_queued.size()) {
                pumpOutput();
                m_socket.waitForBytesWritten(int(deadline.remainingTime()));
            }
            else
                m_socket.waitForReadyRead(10); // the server takes its time; so may its answer
        }
        m_opened = false;
        unsent = pendingOutput();
        m_socket.abort();
    }
    if (unsent > 0)
        return LineFailure{SerialErrorKind::OutputNotDrained,
                           QStringLiteral("%1 bytes not sent: the server did not take them in time").arg(unsent)};
    return std::nullopt;
}
