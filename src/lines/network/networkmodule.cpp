// The network lines as a module beside the program, which loads it the first
// time a network port is opened: Qt Network and what it brings cost start-up
// time and memory that a program on local ports never needs.
#include "networklinemaker.h"
#include "networklines.h"

#include <QObject>

class NetworkLinesPlugin : public QObject, public NetworkLineMaker
{
    Q_OBJECT
    // The metadata names the program's version: a module from another build
    // is refused before any of its code runs.
    Q_PLUGIN_METADATA(IID NetworkLineMaker_iid FILE "networkmodule.json")
    Q_INTERFACES(NetworkLineMaker)

public:
    std::unique_ptr<SerialLine> createLine(const PortAddress &address) override
    {
        return createNetworkLine(address);
    }
};

#include "networkmodule.moc"
