// The floor for start-up: the least a Qt Widgets program can show in the two
// faces the window shows, one window with one label in the desktop's face and
// one in the face its buttons ask for. Loading a second face is the toolkit's
// cost, paid by any program that shows it.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Floor"));
    QLabel desktopFace(QStringLiteral("floor"));
    QLabel buttonFace(QStringLiteral("floor"));
    QFont arial(QStringLiteral("Arial"));
    arial.setPointSizeF(8.25);
    arial.setStyleHint(QFont::SansSerif);
    buttonFace.setFont(arial);
    QVBoxLayout layout(&window);
    layout.addWidget(&desktopFace);
    layout.addWidget(&buttonFace);
    window.show();
    return app.exec();
}
