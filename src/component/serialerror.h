#pragma once

#include "linefailure.h"

#include <QString>

#include <exception>
#include <string>

// A failure of the serial component: a stable number and a description that
// names the port, its device and the system's reason. Thrown, so that a failed
// step abandons the rest of whatever the caller was doing.
class SerialError : public std::exception
{
public:
    SerialError(SerialErrorKind kind, const QString &description);

    SerialErrorKind kind() const { return m_kind; }
    int number() const { return static_cast<int>(m_kind); }
    const QString &description() const { return m_description; }

    const char *what() const noexcept override { return m_what.c_str(); }

private:
    SerialErrorKind m_kind;
    QString m_description;
    std::string m_what;
};
