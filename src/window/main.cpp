#include "messages.h"
#include "zor_test.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(Messages::applicationName));
    ZOR_Test window;
    window.show();
    return app.exec();
}
