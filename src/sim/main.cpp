// dovirar-sim: a simulated serial device, to try dovirar without hardware.
//
//   dovirar-sim                  a pseudo-terminal; prints the device path to open
//   dovirar-sim --rfc2217 PORT   a device server on 127.0.0.1 speaking RFC 2217
//   dovirar-sim --socket PORT    a device server on 127.0.0.1 in raw TCP mode
//
// PORT 0 takes a free port; the port is printed on the first line. Every byte
// received is echoed unchanged and reported on a line of its own, escaped.
// Ends cleanly on SIGINT or SIGTERM.
#include "devices.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile std::sig_atomic_t stopSignalled = 0;

void requestStop(int)
{
    stopSignalled = 1;
}

int usage()
{
    std::fprintf(stderr, "usage: dovirar-sim [--rfc2217 PORT | --socket PORT | --version]\n");
    return 2;
}

// A TCP port from 0 to 65535, written in full.
bool parsePort(const char *text, unsigned short &port)
{
    char *end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value > 65535 || text[0] == '-')
        return false;
    port = static_cast<unsigned short>(value);
    return true;
}

} // namespace

bool stopRequested()
{
    return stopSignalled != 0;
}

int main(int argc, char *argv[])
{
    struct sigaction stop {};
    stop.sa_handler = requestStop;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);

    if (argc == 1)
        return runPseudoTerminalDevice();
    const std::string option = argv[1];
    if (argc == 2 && option == "--version") {
        std::printf("dovirar-sim %s\n", DOVIRAR_VERSION);
        return 0;
    }
    unsigned short port = 0;
    if (argc == 3 && (option == "--rfc2217" || option == "--socket") && parsePort(argv[2], port))
        return runNetworkDevice(port, option == "--rfc2217");
    return usage();
}
