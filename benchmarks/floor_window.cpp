// The floor for start-up: the least a Qt Widgets program can show, one
// window with one label.
#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("floor"));
    window.setWindowTitle(QStringLiteral("Floor"));
    window.show();
    return app.exec();
}
