/*
 * Each event becomes one stdout line: received() escapes the bytes and passes the text to line(),
 * which flushes it, while failure() writes to stderr and leaves that stream alone.
 */
#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Report {

// Printable ASCII stays as it is; everything else becomes a C-style escape.
std::string escaped(const unsigned char *bytes, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char byte = bytes[i];
        switch (byte) {
        case '\\': text += "\\\\"; break;
        case '\r': text += "\\r"; break;
        case '\n': text += "\\n"; break;
        case '\t': text += "\\t"; break;
        default:
            if (byte >= 0x20 && byte < 0x7F) {
                text += char(byte);
            } else {
                // Backslash, x, two hex digits and the closing zero fill these five bytes exactly:
                // 0x1B gives \x1b.
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", byte);
                text += hex;
            }
        }
    }
    return text;
}

void line(const std::string &text)
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

void received(const unsigned char *bytes, size_t count)
{
    line("received " + std::to_string(count) + ": " + escaped(bytes, count));
}

int failure(const char *what)
{
    // The reason is errno as it stands on entry, so call this before anything else can change it.
    std::fprintf(stderr, "dovirar-sim: %s: %s\n", what, std::strerror(errno));
    return 1;
}

} // namespace Report
