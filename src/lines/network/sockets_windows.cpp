#include "sockets.h"

#include <winsock2.h>

#include <mstcpip.h>

namespace Sockets {

void keepAliveWithinAMinute(qintptr socket)
{
    // Probes after 30 s of silence, every 10 s; Windows gives up after ten
    // unanswered ones, and sets no smaller count on every version.
    tcp_keepalive settings{};
    settings.onoff = 1;
    settings.keepalivetime = 30'000;
    settings.keepaliveinterval = 3'000;
    DWORD returned = 0;
    WSAIoctl(SOCKET(socket), SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr, 0, &returned, nullptr, nullptr);
}

} // namespace Sockets
