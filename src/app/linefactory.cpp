#include "linefactory.h"

#include "networkmodule.h"
#include "systemserialline.h"

LineFactory linesWith(LineFactory network)
{
    return [network = std::move(network)](const PortAddress &address) -> std::unique_ptr<SerialLine> {
        // Every address that is no local device is the network's to make,
        // or to refuse.
        if (address.kind == PortAddress::Kind::Device)
            return std::make_unique<SystemSerialLine>(address.address);
        return network(address);
    };
}

std::unique_ptr<SerialLine> createLine(const PortAddress &address)
{
    static const LineFactory lines = linesWith(NetworkModule::createLine);
    return lines(address);
}
