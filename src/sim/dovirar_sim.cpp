// dovirar-sim: a simulated serial device on a pseudo-terminal.
//
// Prints the device path to open (the far end) on its first line, then echoes
// every byte it receives, unchanged, and reports each read on a line of its
// own, escaped. Ends cleanly on SIGINT or SIGTERM.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

// Printable ASCII stays as it is; everything else becomes a C-style escape.
std::string escaped(const unsigned char *bytes, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char byte = bytes[i];
        switch (byte) {
        case '\\': text += "\\\\"; break;
        case '\r': text += "\\r"; break;
        case '\n': text += "\\n"; break;
        case '\t': text += "\\t"; break;
        default:
            if (byte >= 0x20 && byte < 0x7F) {
                text += char(byte);
            } else {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", byte);
                text += hex;
            }
        }
    }
    return text;
}

bool writeAll(int fd, const unsigned char *bytes, size_t count)
{
    while (count > 0 && !stopRequested) {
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

int fail(const char *what)
{
    std::fprintf(stderr, "dovirar-sim: %s: %s\n", what, std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("dovirar-sim %s\n", DOVIRAR_VERSION);
        return 0;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: dovirar-sim [--version]\n");
        return 2;
    }

    struct sigaction stop {};
    stop.sa_handler = requestStop;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);

    const int near = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (near < 0 || ::grantpt(near) != 0 || ::unlockpt(near) != 0)
        return fail("cannot make a pseudo-terminal");
    const char *farPath = ::ptsname(near);
    if (!farPath)
        return fail("cannot name the pseudo-terminal");

    // Holding the far end open ourselves keeps the device in place while the
    // program that uses it closes and reopens it. It is never read here.
    const int far = ::open(farPath, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (far < 0)
        return fail("cannot open the far end");
    termios raw {};
    if (::tcgetattr(far, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(far, TCSANOW, &raw);
    }

    std::printf("%s\n", farPath);
    std::fflush(stdout);

    unsigned char buffer[65536];
    while (!stopRequested) {
        pollfd input {near, POLLIN, 0};
        if (::poll(&input, 1, 200) <= 0)
            continue;
        const ssize_t got = ::read(near, buffer, sizeof buffer);
        if (got <= 0)
            continue;
        std::printf("received %zd: %s\n", got, escaped(buffer, size_t(got)).c_str());
        std::fflush(stdout);
        if (!writeAll(near, buffer, size_t(got)))
            return fail("cannot echo");
    }
    ::close(far);
    ::close(near);
    return 0;
}
