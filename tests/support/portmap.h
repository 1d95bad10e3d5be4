#pragma once

#include <QFile>
#include <QString>

// Points port N ("COMN:") at a device, as a user does with DOVIRAR_COM<N>.
inline void useDevice(int port, const QString &path)
{
    qputenv(qPrintable(QStringLiteral("DOVIRAR_COM%1").arg(port)), QFile::encodeName(path));
}
