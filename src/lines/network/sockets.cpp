/*
 * Asks the system about a connected socket and works on it below Qt: how many bytes wait to be
 * read or sent, a send bounded in time, and keep-alive probes. Each function takes the descriptor
 * from its caller and keeps no state. The two counts read as 0 when the system call fails, so 0
 * does not prove an empty queue.
 */
#include "sockets.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace Sockets {

qint64 bytesWaiting(qintptr socket)
{
    int waiting = 0;
    return ::ioctl(int(socket), FIONREAD, &waiting) == 0 ? waiting : 0;
}

qint64 bytesQueuedToSend(qintptr socket)
{
    int queued = 0;
    return ::ioctl(int(socket), TIOCOUTQ, &queued) == 0 ? queued : 0;
}

// Returns how many bytes the system took, possibly fewer than `size`; the caller still owns the
// rest, from that offset on. A limit of zero sends nothing.
qsizetype sendWithin(qintptr socket, const char *bytes, qsizetype size, std::chrono::milliseconds limit)
{
    qsizetype taken = 0;
    const QDeadlineTimer deadline(limit);
    while (taken < size && !deadline.hasExpired()) {
        const ssize_t sent = ::send(int(socket), bytes + taken, size_t(size - taken), MSG_NOSIGNAL);
        if (sent > 0) {
            taken += sent;
        } else if (sent < 0 && errno == EAGAIN) {
            pollfd room {int(socket), POLLOUT, 0};
            ::poll(&room, 1, int(std::max<qint64>(1, deadline.remainingTime())));
        } else if (!(sent < 0 && errno == EINTR)) {
            break; // failing: the socket's own queue takes over and reports
        }
    }
    return taken;
}

void keepAliveWithinAMinute(qintptr socket)
{
    const int fd = int(socket);
    const int on = 1;
    const int idleSeconds = 30;
    const int intervalSeconds = 10;
    const int probes = 3;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

} // namespace Sockets
