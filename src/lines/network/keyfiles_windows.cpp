#include "keyfiles.h"

// A Windows file's readers are in its access-control list, which this
// program does not read yet: a key is not checked there (the README says so).
std::optional<QString> KeyFiles::sharedWithOthers(const QString &)
{
    return std::nullopt;
}
