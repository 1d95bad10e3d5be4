#include "messages.h"

#include "serialerror.h"

#include <QCoreApplication>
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

void showCritical(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text,
                    QMessageBox::Ok, parent);
    // Device paths and system reasons come from outside: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace Messages
