#include "networklines.h"

#include "rfc2217line.h"
#include "socketline.h"

std::unique_ptr<SerialLine> createNetworkLine(const PortAddress &address)
{
    if (address.kind == PortAddress::Kind::Rfc2217)
        return std::make_unique<Rfc2217Line>(address);
    return std::make_unique<SocketLine>(address);
}
