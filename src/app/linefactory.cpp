#include "linefactory.h"

#include "networkmodule.h"
#include "systemserialline.h"

LineFactory linesWith(LineFactory network)
{
    return [network = std::move(network)](const PortAddress &address) -> std::unique_ptr<SerialLine> {
        switch (address.kind) {
        case PortAddress::Kind::Rfc2217:
        case PortAddress::Kind::Socket:
            return network(address);
        default:
            return std::make_unique<SystemSerialLine>(address.address);
        }
    };
}

std::unique_ptr<SerialLine> createLine(const PortAddress &address)
{
    static const LineFactory lines = linesWith(NetworkModule::createLine);
    return lines(address);
}
