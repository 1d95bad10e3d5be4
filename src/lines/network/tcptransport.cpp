/*
 * Carries one TCP connection through its states on a non-blocking descriptor: connectTo finds the
 * host's addresses, tryNextAddress and finishConnecting work through them, and then two notifiers
 * drive reading and sending. Input is pushed out through arrived or pulled with receive, both by
 * way of readWhatHasArrived. Output goes straight to the system while nothing waits, and otherwise
 * joins m_queued, of which m_queuedSent bytes have gone. Failed attempts pass through fail and
 * later endings through end; both record m_failure before they signal. After an ending the
 * descriptor stays open until close.
 */
#include "tcptransport.h"

#include "sockets.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds directSendLimit = 2ms;
constexpr std::chrono::milliseconds lookupPollInterval = 5ms;

// Copies the addresses out as raw bytes, in the order found, because getaddrinfo's list is freed
// right after.
std::vector<QByteArray> addressesOf(const addrinfo *found)
{
    std::vector<QByteArray> addresses;
    for (const addrinfo *at = found; at; at = at->ai_next)
        addresses.emplace_back(reinterpret_cast<const char *>(at->ai_addr), qsizetype(at->ai_addrlen));
    return addresses;
}

// Returns getaddrinfo's code and fills `addresses` only when that is 0. The port is passed as
// digits, so no service name is searched for.
int lookUp(const QByteArray &host, quint16 port, int flags, std::vector<QByteArray> &addresses)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, each address could come back once for every type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const int result = ::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found);
    if (result == 0) {
        addresses = addressesOf(found);
        ::freeaddrinfo(found);
    }
    return result;
}

} // namespace

// A name lookup on a thread of its own, since the system's blocks. The
// thread may outlive the transport that asked; it only ever touches this.
struct HostLookup
{
    // Guards the fields below, which the lookup thread fills in one go.
    std::mutex mutex;
    bool done = false;
    int result = 0;
    std::vector<QByteArray> addresses;
};

TcpTransport::TcpTransport(QObject *parent)
    : QObject(parent)
{
}

TcpTransport::~TcpTransport()
{
    close();
}

void TcpTransport::connectTo(const QString &host, quint16 port)
{
    m_host = host;
    m_endpoint = QStringLiteral("%1:%2").arg(shownInMessage(host)).arg(port);
    const QByteArray name = host.toUtf8();
    // An address written as numbers needs no lookup.
    if (lookUp(name, port, AI_NUMERICHOST, m_addresses) == 0) {
        m_state = State::Connecting;
        // If no attempt can be started, this emits progressed before connectTo has returned.
        tryNextAddress();
        return;
    }
    m_state = State::Resolving;
    m_lookup = std::make_shared<HostLookup>();
    // The thread holds copies and a share of the lookup, so whichever side lets go last frees it.
    std::thread([lookup = m_lookup, name, port] {
        // Filled without the lock, which is taken only to hand the result over: checkLookup never
        // has to wait for a slow lookup.
        std::vector<QByteArray> addresses;
        const int result = lookUp(name, port, 0, addresses);
        const std::lock_guard lock(lookup->mutex);
        lookup->result = result;
        lookup->addresses = std::move(addresses);
        lookup->done = true;
    }).detach();
    m_lookupPoll = new QTimer(this);
    connect(m_lookupPoll, &QTimer::timeout, this, &TcpTransport::checkLookup);
    m_lookupPoll->start(lookupPollInterval);
}

void TcpTransport::checkLookup()
{
    {
        // This scope must end before the reset below, which may destroy the mutex.
        const std::lock_guard lock(m_lookup->mutex);
        if (!m_lookup->done)
            return;
        m_addresses = std::move(m_lookup->addresses);
        // A getaddrinfo code for now; once tryNextAddress runs, the same field holds errno values.
        m_lastError = m_lookup->result;
    }
    delete std::exchange(m_lookupPoll, nullptr);
    m_lookup.reset();
    if (m_lastError != 0) {
        const auto kind = (m_lastError == EAI_NONAME || m_lastError == EAI_NODATA || m_lastError == EAI_AGAIN)
                              ? SerialErrorKind::HostNotFound
                              : SerialErrorKind::OpenFailed;
        fail(kind, QStringLiteral("unknown host %1 (%2)")
                       .arg(shownInMessage(m_host), QString::fromLocal8Bit(::gai_strerror(m_lastError))));
        return;
    }
    m_state = State::Connecting;
    tryNextAddress();
}

// Each address the name has, in turn, until one connects.
void TcpTransport::tryNextAddress()
{
    while (!m_addresses.empty()) {
        const QByteArray address = m_addresses.front();
        m_addresses.erase(m_addresses.begin());
        const auto *socketAddress = reinterpret_cast<const sockaddr *>(address.constData());
        m_fd = ::socket(socketAddress->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0) {
            m_lastError = errno;
            continue;
        }
        // A non-blocking connect usually reports EINPROGRESS, and the socket turns writable once
        // the outcome is known. An immediate success takes the same path, since that socket is
        // writable already.
        if (::connect(m_fd, socketAddress, socklen_t(address.size())) == 0 || errno == EINPROGRESS) {
            m_writable = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
            connect(m_writable, &QSocketNotifier::activated, this, &TcpTransport::finishConnecting);
            return;
        }
        m_lastError = errno;
        ::close(std::exchange(m_fd, -1));
    }
    // Only the last error is told: if the first address is unreachable and the second refuses, the
    // message says refused.
    switch (m_lastError) {
    case ECONNREFUSED:
        fail(SerialErrorKind::ConnectionRefused, QStringLiteral("connection refused: nothing listens at %1").arg(m_endpoint));
        break;
    case ENETUNREACH:
    case EHOSTUNREACH:
        fail(SerialErrorKind::HostUnreachable,
             QStringLiteral("%1 is unreachable (%2)").arg(m_endpoint, qt_error_string(m_lastError)));
        break;
    case ETIMEDOUT:
        fail(SerialErrorKind::TimedOut, QStringLiteral("no answer from %1 to the connection").arg(m_endpoint));
        break;
    default:
        fail(SerialErrorKind::OpenFailed,
             QStringLiteral("cannot connect to %1: %2").arg(m_endpoint, qt_error_string(m_lastError)));
    }
}

// A notifier may be told to go while it is the one calling: it goes once
// control is back in the loop.
static void retire(QSocketNotifier *&notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    std::exchange(notifier, nullptr)->deleteLater();
}

void TcpTransport::finishConnecting()
{
    // Switched off before the descriptor is closed below, since the next socket may get the same
    // number.
    retire(m_writable);
    // Being writable only means that the attempt is over; SO_ERROR tells how it went, with 0 for
    // connected.
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
        m_lastError = error;
        ::close(std::exchange(m_fd, -1));
        tryNextAddress();
        return;
    }
    // With TCP_NODELAY, small writes leave at once and are not held to be merged with later ones.
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Sockets::keepAliveWithinAMinute(m_fd);
    m_state = State::Connected;
    m_readable = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, &TcpTransport::readFromServer);
    m_writable = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    // An idle socket is nearly always writable, so this notifier would keep firing if it were on
    // with nothing queued.
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, &TcpTransport::sendQueued);
    emit progressed();
}

void TcpTransport::fail(SerialErrorKind kind, const QString &reason)
{
    m_state = State::Closed;
    m_failure = LineFailure{kind, reason};
    emit progressed();
}

void TcpTransport::send(const QByteArray &bytes)
{
    if (!isConnected())
        return;
    // Only an empty queue allows a direct send; otherwise new bytes would overtake those that
    // wait.
    if (m_queuedSent == m_queued.size()) {
        const qsizetype taken = Sockets::sendWithin(m_fd, bytes.constData(), bytes.size(), directSendLimit);
        if (taken == bytes.size())
            return;
        m_queued = bytes; // shared, not copied
        m_queuedSent = taken;
    } else {
        // The part already sent is dropped as the new bytes join. With 100 queued, 40 of them sent
        // and 10 new, 60 + 10 = 70 remain and the count restarts at 0.
        m_queued = m_queued.sliced(m_queuedSent) + bytes;
        m_queuedSent = 0;
    }
    watchForRoom(true);
}

void TcpTransport::sendQueued()
{
    while (m_queuedSent < m_queued.size()) {
        // MSG_NOSIGNAL makes a broken connection an ordinary error here, where SIGPIPE would by
        // default end the program.
        const ssize_t sent = ::send(m_fd, m_queued.constData() + m_queuedSent,
                                    size_t(m_queued.size() - m_queuedSent), MSG_NOSIGNAL);
        if (sent > 0) {
            m_queuedSent += sent;
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && errno == EAGAIN) {
            return; // the notifier calls again when there is room
        } else {
            end(qt_error_string(errno));
            return;
        }
    }
    m_queued.clear();
    m_queuedSent = 0;
    watchForRoom(false);
}

void TcpTransport::watchForRoom(bool on)
{
    if (m_writable)
        m_writable->setEnabled(on);
}

// Reads what the system holds at this moment, in one piece, straight into
// the buffer handed on. An end of the connection is noticed when nothing is
// left to read.
QByteArray TcpTransport::readWhatHasArrived(std::optional<QString> &endReason)
{
    // One call takes at most 16 * 1048576 = 16777216 bytes; what is left makes the read notifier
    // fire again.
    constexpr qint64 mostAtOnce = 16 << 20;
    const qint64 waiting = std::min(Sockets::bytesWaiting(m_fd), mostAtOnce);
    // Room for at least one byte, because only a read can reveal an end. With 0 waiting, it gives
    // 0 at an end or EAGAIN on a live connection. With 5 waiting, the loop stops at 5 and a later
    // call finds the end.
    QByteArray bytes(qsizetype(std::max<qint64>(waiting, 1)), Qt::Uninitialized);
    qsizetype got = 0;
    while (m_fd >= 0 && got < bytes.size()) {
        const ssize_t read = ::read(m_fd, bytes.data() + got, size_t(bytes.size() - got));
        if (read > 0) {
            got += read;
        } else if (read == 0) {
            endReason = QStringLiteral("the server at %1 closed the connection").arg(m_endpoint);
            break;
        } else if (errno == EINTR) {
            continue;
        } else {
            if (errno != EAGAIN)
                endReason = qt_error_string(errno);
            break;
        }
    }
    bytes.truncate(got);
    return bytes;
}

void TcpTransport::readFromServer()
{
    std::optional<QString> endReason;
    // One call can yield both bytes and an end; the bytes are handed on first, so nothing arrives
    // after ended.
    const QByteArray bytes = readWhatHasArrived(endReason);
    if (!bytes.isEmpty())
        emit arrived(bytes);
    if (endReason)
        end(*endReason);
}

QByteArray TcpTransport::receive()
{
    if (!isConnected() || Sockets::bytesWaiting(m_fd) == 0)
        return {}; // an end, if any, is the notifier's to tell
    std::optional<QString> endReason;
    const QByteArray bytes = readWhatHasArrived(endReason);
    // The news of an end waits for the event loop: whoever is reading now
    // gets the bytes first.
    if (endReason)
        QTimer::singleShot(0, this, [this, reason = *endReason] { end(reason); });
    return bytes;
}

void TcpTransport::end(const QString &reason)
{
    // The notifier, a delayed call from receive and endWith may report the same ending; the first
    // one counts and the others stop here.
    if (m_state != State::Connected)
        return;
    m_state = State::Closed;
    m_failure = LineFailure{SerialErrorKind::DeviceDisconnected, reason};
    // A socket at its end stays readable, so this notifier would fire again and again until close.
    retire(m_readable);
    retire(m_writable);
    emit ended(reason);
    emit progressed();
}

qint64 TcpTransport::pendingOutput() const
{
    // With 1000 queued, 400 of them handed over and 250 still in the system, the result is 600 +
    // 250 = 850. Once disconnected, only the 600 count.
    const qint64 queued = m_queued.size() - m_queuedSent;
    return queued + (isConnected() ? Sockets::bytesQueuedToSend(m_fd) : 0);
}

void TcpTransport::drain(QDeadlineTimer deadline)
{
    while (isConnected() && pendingOutput() > 0 && !deadline.hasExpired()) {
        // The system's queue raises no event as it empties, so poll then serves as a short sleep
        // between looks. It lasts 1 to 10 ms: with 3 ms left to the deadline, it waits 3.
        pollfd room {m_fd, short(m_queuedSent < m_queued.size() ? POLLOUT : 0), 0};
        // With nothing queued here, the system's own queue is waited out.
        ::poll(&room, 1, int(std::min<qint64>(10, std::max<qint64>(1, deadline.remainingTime()))));
        if (room.revents & (POLLERR | POLLHUP))
            break;
        if (room.revents & POLLOUT)
            sendQueued();
    }
}

void TcpTransport::close()
{
    // Notifiers go before their descriptor, so that none watches a number the system may reuse.
    // They are deleted on the spot, unlike in retire, so code running inside one of their signals
    // should call endWith instead. Nothing is emitted here.
    delete std::exchange(m_readable, nullptr);
    delete std::exchange(m_writable, nullptr);
    delete std::exchange(m_lookupPoll, nullptr);
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    m_state = State::Closed;
}
