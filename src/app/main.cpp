#include "commandline.h"
#include "linefactory.h"
#include "messages.h"
#include "teardownlimit.h"
#include "testwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QLatin1String(Messages::applicationName));
    QCoreApplication::setApplicationVersion(QStringLiteral(DOVIRAR_VERSION));
    if (const auto status = CommandLine::answerWithoutWindow(argc, argv))
        return *status;
    const auto app = CommandLine::openWindowSystem(argc, argv);
    if (const auto status = CommandLine::refuseTheRest(QCoreApplication::arguments()))
        return *status;
    int status = 0;
    {
        // The program: the component over the ports the user and the system
        // name, on lines of every kind, and the window that drives it.
        const PortMap ports = PortMap::system();
        ZOR_Test window(std::make_unique<MSComm>(ports, createLine), ports);
        window.show();
        status = app->exec();
    }
    TeardownLimit::endWithin(TeardownLimit::toolkitTeardown, status);
    return status;
}
