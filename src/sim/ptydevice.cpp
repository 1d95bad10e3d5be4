#include "devices.h"
#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long the device lets the program take what it was sent, once it is
// asked to stop, before it goes anyway.
constexpr int lastReadMs = 1000;

// Writes every byte; once a stop is asked for, for a moment at most.
bool writeAll(int fd, const unsigned char *bytes, size_t count)
{
    int waitsAfterStop = lastReadMs / 100;
    while (count > 0 && (!stopRequested() || waitsAfterStop-- > 0)) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= size_t(written);
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else {
            pollfd room {fd, POLLOUT, 0};
            ::poll(&room, 1, 100);
        }
    }
    return count == 0;
}

} // namespace

int runPseudoTerminalDevice()
{
    const int near = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (near < 0 || ::grantpt(near) != 0 || ::unlockpt(near) != 0)
        return Report::failure("cannot make a pseudo-terminal");
    const char *farPath = ::ptsname(near);
    if (!farPath)
        return Report::failure("cannot name the pseudo-terminal");

    // Holding the far end open ourselves keeps the device in place while the
    // program that uses it closes and reopens it. It is never read here.
    const int far = ::open(farPath, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (far < 0)
        return Report::failure("cannot open the far end");
    termios raw {};
    if (::tcgetattr(far, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(far, TCSANOW, &raw);
    }

    std::printf("%s\n", farPath);
    std::fflush(stdout);

    unsigned char buffer[65536];
    while (!stopRequested()) {
        pollfd input {near, POLLIN, 0};
        if (::poll(&input, 1, 200) <= 0)
            continue;
        const ssize_t got = ::read(near, buffer, sizeof buffer);
        if (got <= 0)
            continue;
        Report::received(buffer, size_t(got));
        if (!writeAll(near, buffer, size_t(got)))
            return Report::failure("cannot echo");
    }
    // What was echoed is the program's to read before the line goes down,
    // as a device that is switched off after its last answer.
    // The kernel hands the echo over on its own time: it is taken once
    // nothing waits and nothing more arrives.
    for (int waited = 0; waited < lastReadMs; waited += 20) {
        int waiting = 0;
        if (::ioctl(far, FIONREAD, &waiting) != 0)
            break;
        pollfd arriving {far, POLLIN, 0};
        if (waiting > 0)
            ::poll(nullptr, 0, 20);
        else if (::poll(&arriving, 1, 20) == 0)
            break;
    }
    ::close(far);
    ::close(near);
    return 0;
}
