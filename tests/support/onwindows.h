#pragma once

#include <QLatin1String>
#include <QString>
#include <QSysInfo>

// Whether the test runs on Windows (under wine, in this project's runs): for
// the few cases that are Linux's alone, which skip there and say why.
inline bool onWindows()
{
    return QSysInfo::kernelType() == QLatin1String("winnt");
}
