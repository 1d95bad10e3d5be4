#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <sys/ioctl.h>

// The modem lines of `device` as its driver reports them to the program, on
// the program's own descriptor: any other open of a terminal raises DTR and
// RTS. -1 where the program has not opened it.
inline int modemLinesOf(const QString &device)
{
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        int lines = 0;
        if (QFileInfo(descriptors.filePath(fd)).symLinkTarget() == device && ::ioctl(fd.toInt(), TIOCMGET, &lines) == 0)
            return lines;
    }
    return -1;
}
