#pragma once
// What the simulated device prints: one line per event, bytes escaped so
// that every one of them can be seen.
#include <cstddef>
#include <string>

namespace Report {

// Printable ASCII stays as it is; CR, LF, tab and backslash become \r, \n,
// \t and \\, and every other byte \xHH.
std::string escaped(const unsigned char *bytes, size_t count);

// Prints one line and flushes it, so that a reader sees it at once.
void line(const std::string &text);
void received(const unsigned char *bytes, size_t count);

// Reports a failed system call with its reason; returns the exit status 1.
int failure(const char *what);

} // namespace Report
