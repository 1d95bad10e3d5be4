/*
 * Judges a key file by its mode bits alone, following symbolic links.
 */
#include "keyfiles.h"

#include <QFile>

#include <sys/stat.h>

std::optional<QString> KeyFiles::sharedWithOthers(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt; // reading it tells why
    // Any one bit counts, even execute: 0640 leaves 040.
    const mode_t others = status.st_mode & (S_IRWXG | S_IRWXO);
    if (others == 0)
        return std::nullopt;
    // The mask drops the file type: 0100644 shows as 0644.
    return QStringLiteral("its permissions are %1, so others can read it: make it yours alone (chmod 600 %2)")
        .arg(QStringLiteral("0%1").arg(status.st_mode & 07777, 3, 8, QLatin1Char('0')), path);
}
