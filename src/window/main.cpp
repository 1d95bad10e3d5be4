/*
 * Sets the application's name and version before building the window, then runs the event loop
 * until it ends.
 */
#include "messages.h"
#include "testwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(Messages::applicationName));
    QCoreApplication::setApplicationVersion(QStringLiteral(DOVIRAR_VERSION));
    ZOR_Test window;
    window.show();
    return app.exec();
}
