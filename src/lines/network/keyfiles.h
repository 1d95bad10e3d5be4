#pragma once

#include <QString>

#include <optional>

namespace KeyFiles {

// Why a private key's file is not the user's alone, where it is not: as ssh
// does, a key that others can read is not used. Nothing where it is, or
// where the system keeps no such permissions that the program can read.
std::optional<QString> sharedWithOthers(const QString &path);

} // namespace KeyFiles
