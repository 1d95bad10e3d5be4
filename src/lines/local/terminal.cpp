/*
 * Opens a terminal as a raw 9600 baud line and reads and writes it without blocking. The
 * descriptor and the settings found at the open are kept together, so that closing can put the
 * device back as it was. Each transfer turns errno into a small result: how many bytes moved,
 * whether the device is gone, and the system's reason. A result with no bytes, no reason and the
 * device still there means "not now", and the caller tries again later. Reads, writes and modem
 * line changes expect an open terminal and do not check for one.
 */
#include "terminal.h"

#include "ttychecks.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Retries a system call that a signal interrupted.
template <typename Call>
auto uninterrupted(Call call)
{
    decltype(call()) result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

// A terminal whose device went away answers every call with an I/O error,
// and a pseudo-terminal whose far end closed does so too.
bool goneWith(int error)
{
    return error == EIO || error == ENODEV || error == ENXIO;
}

LineFailure openFailure(const QString &path, int error)
{
    const QString reason = qt_error_string(error);
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return {SerialErrorKind::NoSuchDevice, reason};
    case EACCES:
    case EPERM:
        // An exclusive hold refuses alike; only the access check tells them apart.
        if (TtyChecks::accessDenied(path))
            return {SerialErrorKind::PermissionDenied, TtyChecks::whyAccessDenied(TtyChecks::deviceAccess(path))};
        return {SerialErrorKind::PortBusy, QStringLiteral("held by another program")};
    case EBUSY:
        return {SerialErrorKind::PortBusy, QStringLiteral("held by another program")};
    default:
        return {SerialErrorKind::OpenFailed, reason};
    }
}

termios lineSettings(termios settings)
{
    ::cfmakeraw(&settings);
    // One stop bit, and no hardware flow control, so that RTS stays under setModemLine().
    settings.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // CLOCAL makes the driver ignore the carrier line: a device that never raises it still works.
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    return settings;
}

} // namespace

Terminal::~Terminal()
{
    close();
}

LineResult Terminal::open(const QString &path)
{
    // O_NONBLOCK keeps the open from waiting for a carrier, and later makes an idle read or a full
    // write return EAGAIN.
    const int descriptor =
        uninterrupted([&] { return ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (descriptor < 0)
        return openFailure(path, errno);
    // A second program that opens the device now is refused by the driver
    // (root is let through, and heeds the lock file).
    termios found {};
    if (::ioctl(descriptor, TIOCEXCL) != 0 || ::tcgetattr(descriptor, &found) != 0) {
        // Saved first, since close() may overwrite errno.
        const int error = errno;
        ::close(descriptor);
        if (error == ENOTTY || error == EINVAL)
            return LineFailure{SerialErrorKind::NotSerialDevice, QStringLiteral("not a terminal device")};
        return openFailure(path, error);
    }
    const termios wanted = lineSettings(found);
    if (uninterrupted([&] { return ::tcsetattr(descriptor, TCSANOW, &wanted); }) != 0) {
        const int error = errno;
        ::close(descriptor);
        return LineFailure{SerialErrorKind::OpenFailed,
                           QStringLiteral("cannot set 9600 baud, 8 data bits, no parity: %1").arg(qt_error_string(error))};
    }
    ::tcflush(descriptor, TCIFLUSH);
    // Stored only once every step has succeeded, so a failed open leaves nothing for close() to
    // undo.
    m_descriptor = descriptor;
    m_found = found;
    return std::nullopt;
}

void Terminal::close()
{
    if (m_descriptor < 0)
        return;
    ::tcsetattr(m_descriptor, TCSANOW, &m_found);
    ::close(std::exchange(m_descriptor, -1));
}

Terminal::Moved Terminal::read(char *into, qsizetype most) const
{
    const ssize_t got = uninterrupted([&] { return ::read(m_descriptor, into, size_t(most)); });
    if (got > 0)
        return {qsizetype(got), false, {}};
    // An idle line gives EAGAIN here, because VMIN is 1 and the descriptor does not block; zero
    // bytes therefore mean a hang-up, for which there is no errno.
    if (got == 0)
        return {0, true, {}};
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK)
        return {};
    return {0, true, qt_error_string(error)};
}

Terminal::Moved Terminal::write(const char *bytes, qsizetype count) const
{
    const ssize_t written = uninterrupted([&] { return ::write(m_descriptor, bytes, size_t(count)); });
    // May be less than `count`: of 65536 bytes offered, a driver with room for 4096 gives 4096,
    // and the rest stays with the caller.
    if (written >= 0)
        return {qsizetype(written), false, {}};
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK)
        return {};
    return {0, goneWith(error), qt_error_string(error)};
}

Terminal::ModemResult Terminal::setModemLine(int line, bool high) const
{
    // Sets or clears just the bits in `line`, so changing DTR leaves RTS alone.
    if (::ioctl(m_descriptor, high ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return {true, false, {}};
    const int error = errno;
    return {false, goneWith(error), qt_error_string(error)};
}

void Terminal::discardOutput() const
{
    ::tcflush(m_descriptor, TCOFLUSH);
}

bool Terminal::hungUp() const
{
    pollfd state {m_descriptor, POLLIN, 0};
    // Waiting input also makes poll() return 1, so POLLHUP has to be tested by itself; the zero
    // timeout makes this a glance, not a wait.
    return uninterrupted([&] { return ::poll(&state, 1, 0); }) == 1 && (state.revents & POLLHUP) != 0;
}
