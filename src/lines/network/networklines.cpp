/*
 * Maps an address's kind to a newly built line that the caller owns.
 */
#include "networklines.h"

#include "rfc2217line.h"
#include "socketline.h"

std::unique_ptr<SerialLine> createNetworkLine(const PortAddress &address)
{
    switch (address.kind) {
    case PortAddress::Kind::Rfc2217:
        return std::make_unique<Rfc2217Line>(address);
    case PortAddress::Kind::Socket:
        return std::make_unique<SocketLine>(address);
    // A caller must check for null before using the line.
    default:
        return nullptr;
    }
}
