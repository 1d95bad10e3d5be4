/*
 * Formats the text of what() once, at construction.
 */
#include "serialerror.h"

// number() reads m_kind, so m_kind must stay declared before m_what.
SerialError::SerialError(SerialErrorKind kind, const QString &description)
    : m_kind(kind)
    , m_description(description)
    , m_what(QStringLiteral("error %1: %2").arg(number()).arg(description).toStdString())
{
}
