#pragma once

#include <QtGlobal>

// What the seam's shared library offers the program and the network module.
// Windows needs it marked both ways: exported as the library is built, and
// imported where it is used, or a signal's address in one would not be its
// address in the other.
#if defined(DOVIRAR_LINES_BUILDING)
#define DOVIRAR_LINES_EXPORT Q_DECL_EXPORT
#else
#define DOVIRAR_LINES_EXPORT Q_DECL_IMPORT
#endif
