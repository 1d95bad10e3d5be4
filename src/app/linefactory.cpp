#include "linefactory.h"

#include "networkmodule.h"
#include "localline.h"

LineFactory linesWith(LineFactory network, const QString &lockFolder)
{
    return [network = std::move(network), lockFolder](const PortAddress &address) -> std::unique_ptr<SerialLine> {
        // Every address that is no local device is the network's to make,
        // or to refuse.
        if (address.kind == PortAddress::Kind::Device)
            return localLine(address.address, lockFolder);
        return network(address);
    };
}

std::unique_ptr<SerialLine> createLine(const PortAddress &address)
{
    // The system's lock folder, where serial programs leave their lock files.
    static const LineFactory lines = linesWith(NetworkModule::createLine, QStringLiteral("/var/lock"));
    return lines(address);
}
