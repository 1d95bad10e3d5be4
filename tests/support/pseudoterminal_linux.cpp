/*
 * Makes a pseudo-terminal pair in the test's own process and plays the device on its near end.
 * Both ends are non-blocking, so send and receive can alternate short polls with the event loop,
 * which lets a component in the same thread do its part. A streaming thread may share the near end
 * until hangUp stops it and closes both ends.
 */
#include "pseudoterminal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0)
        return;
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        // Sets m_master back to -1, so isValid() tells of the failure.
        hangUp();
        return;
    }
    m_devicePath = QString::fromLocal8Bit(::ptsname(m_master));
    m_deviceEnd = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The near end passes bytes as they are: no echo, no line editing.
    termios settings {};
    if (::tcgetattr(m_master, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(m_master, TCSANOW, &settings);
    }
}

PseudoTerminal::~PseudoTerminal()
{
    hangUp();
}

bool PseudoTerminal::stream()
{
    // Assigning over a running streamer stops and joins the old thread. The descriptor is captured
    // by value, so the thread does not read m_master.
    m_streamer = std::jthread([master = m_master](std::stop_token stop) {
        QByteArray piece(64 << 10, Qt::Uninitialized);
        // The cast wraps at 256, so the piece holds the 256 byte values 256 times over.
        for (int i = 0; i < piece.size(); ++i)
            piece[i] = char(i);
        while (!stop.stop_requested()) {
            pollfd room {master, POLLOUT, 0};
            // The 100 ms limit lets the thread see a stop request even while the line stays full.
            if (::poll(&room, 1, 100) > 0 && (room.revents & POLLOUT))
                (void)::write(master, piece.constData(), size_t(piece.size()));
        }
    });
    return m_master >= 0;
}

bool PseudoTerminal::send(const QByteArray &bytes)
{
    qsizetype done = 0;
    const QDeadlineTimer deadline(std::chrono::seconds(30));
    while (done < bytes.size() && !deadline.hasExpired()) {
        const ssize_t written = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (written > 0) {
            // A write may take only part: if 4 of 10 bytes go, the next one starts at offset 4.
            done += written;
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else {
            // The line is full: let the component take some in.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pollfd waiting {m_master, POLLOUT, 0};
            ::poll(&waiting, 1, 5);
        }
    }
    return done == bytes.size();
}

QByteArray PseudoTerminal::receive(qsizetype count, std::chrono::milliseconds timeout)
{
    QByteArray bytes;
    char chunk[65536];
    const QDeadlineTimer deadline(timeout);
    while (bytes.size() < count && !deadline.hasExpired()) {
        // One read may bring more than is still wanted, so the result can be longer than count.
        const ssize_t got = ::read(m_master, chunk, sizeof chunk);
        if (got > 0) {
            bytes.append(chunk, got);
            continue;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd waiting {m_master, POLLIN, 0};
        ::poll(&waiting, 1, 5);
    }
    return bytes;
}

bool PseudoTerminal::waitUntilTaken(std::chrono::milliseconds timeout)
{
    // The kernel hands written bytes to the device's end on its own time; an
    // empty queue counts once no more arrive while the system is asked.
    const auto nothingWaits = [this] {
        int waiting = 0;
        // After hangUp the descriptor is -1, the ioctl fails, and the wait ends false at its
        // timeout.
        if (::ioctl(m_deviceEnd, FIONREAD, &waiting) != 0 || waiting > 0)
            return false;
        pollfd arriving {m_deviceEnd, POLLIN, 0};
        return ::poll(&arriving, 1, 20) == 0;
    };
    return QTest::qWaitFor(nothingWaits, int(timeout.count()));
}

bool PseudoTerminal::waitUntilArrived(std::chrono::milliseconds timeout)
{
    pollfd arriving {m_deviceEnd, POLLIN, 0};
    return ::poll(&arriving, 1, int(timeout.count())) == 1;
}

void PseudoTerminal::hangUp()
{
    // The streamer must end before the close, or it could write to a descriptor number that has
    // been given out again.
    if (m_streamer.joinable()) {
        m_streamer.request_stop();
        m_streamer.join();
    }
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
    if (m_deviceEnd >= 0)
        ::close(m_deviceEnd);
    // With both at -1, the destructor can call this again after a test has.
    m_deviceEnd = -1;
}
