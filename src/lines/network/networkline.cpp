#include "networkline.h"

#include "linebounds.h"

#include <QEventLoop>
#include <QTimer>

NetworkLine::NetworkLine(const PortAddress &address, QObject *parent)
    : SerialLine(parent)
    , m_address(address)
{
    const auto wakeWaiter = [this] {
        if (m_waiting)
            m_waiting->quit();
    };
    connect(&m_tcp, &TcpTransport::arrived, this, [this, wakeWaiter](const QByteArray &wire) {
        takeIn(wire);
        wakeWaiter();
    });
    connect(&m_tcp, &TcpTransport::ended, this, &NetworkLine::handleEnd);
    connect(&m_tcp, &TcpTransport::progressed, this, wakeWaiter);
}

NetworkLine::~NetworkLine()
{
    // The connection reports its own end as it goes; by then the kind of
    // line that would take in the news is gone already.
    m_tcp.disconnect(this);
}

QString NetworkLine::endpoint() const
{
    return QStringLiteral("%1:%2").arg(shownInMessage(m_address.host)).arg(m_address.port);
}

LineResult NetworkLine::connectToServer(QDeadlineTimer deadline)
{
    m_tcp.connectTo(m_address.host, m_address.port);
    if (waitUntil([this] { return connected(); }, deadline))
        return std::nullopt;
    if (m_tcp.failure())
        return m_tcp.failure();
    m_tcp.close();
    return noAnswer(QStringLiteral("to the connection"));
}

LineFailure NetworkLine::turnedAway()
{
    takeIn(m_tcp.receive());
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
                .arg(double(LineBounds::answer.count()) / 1000.0)};
}

bool NetworkLine::waitUntil(const std::function<bool()> &done, QDeadlineTimer deadline)
{
    while (!done()) {
        if (deadline.hasExpired() || !(m_tcp.isConnecting() || m_tcp.isConnected()))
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

void NetworkLine::handleEnd(const QString &reason)
{
    if (m_waiting)
        m_waiting->quit();
    if (!m_opened)
        return; // while opening, the open reports it
    m_opened = false;
    // Whatever the server sent before it went is handed over.
    emit hungUp(reason, receivedData());
}

void NetworkLine::giveUp(const QString &reason)
{
    m_tcp.endWith(reason);
}

LineResult NetworkLine::write(const QByteArray &bytes)
{
    if (!m_opened)
        return LineFailure{SerialErrorKind::DeviceDisconnected,
                           QStringLiteral("the server at %1 closed the connection").arg(endpoint())};
    m_tcp.send(encode(bytes));
    return std::nullopt;
}

QByteArray NetworkLine::readAll()
{
    // Everything that has arrived up to now, not only what the event loop
    // has already taken in.
    takeIn(m_tcp.receive());
    return receivedData();
}

LineResult NetworkLine::close()
{
    qint64 unsent = 0;
    if (m_opened) {
        m_opened = false;
        m_tcp.drain(QDeadlineTimer(LineBounds::drain(m_tcp.pendingOutput())));
        unsent = m_tcp.pendingOutput();
    }
    m_tcp.close();
    if (unsent > 0)
        return LineFailure{SerialErrorKind::OutputNotDrained,
                           QStringLiteral("%1 bytes not sent: the server did not take them in time").arg(unsent)};
    return std::nullopt;
}
