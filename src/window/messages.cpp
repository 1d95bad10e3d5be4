#include "messages.h"

#include "serialerror.h"
#include "typeahead.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>

namespace Messages {

QString noPort()
{
    return QStringLiteral("Please select communication port (COM1: or COM2:)");
}

QString serialError(const SerialError &error)
{
    return QStringLiteral("Error %1: %2").arg(error.number()).arg(error.description());
}

void showCritical(QWidget *parent, const QString &text, TypeAhead &input)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text,
                    QMessageBox::Ok, parent);
    // Device paths and system reasons come from outside: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    // Modal to the user, not to the toolkit: Qt drops the system's close of
    // a window that a modal box blocks (on Wayland, its title bar's close
    // too), and a close must always reach the window.
    box.setWindowModality(Qt::NonModal);
    input.refuseFor(&box);
    QEventLoop shown;
    QObject::connect(&box, &QDialog::finished, &shown, &QEventLoop::quit);
    // Up and with the keyboard, as a modal box comes.
    box.show();
    box.raise();
    box.activateWindow();
    shown.exec(QEventLoop::DialogExec);
    input.allow();
}

} // namespace Messages
