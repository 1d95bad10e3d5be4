// A network module as another build of the program would make it: the same
// interface, another version in its metadata.
#include "networklinemaker.h"

#include <QObject>

class OtherBuildPlugin : public QObject, public NetworkLineMaker
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID NetworkLineMaker_iid FILE "otherbuild.json")
    Q_INTERFACES(NetworkLineMaker)

public:
    std::unique_ptr<SerialLine> createLine(const PortAddress &) override { return nullptr; }
};

#include "otherbuild.moc"
