#pragma once

#include "linefailure.h"

#include <QString>
#include <QtGlobal>

#include <termios.h>

// One open terminal device, set to 9600 baud, 8 data bits, no parity, 1 stop
// bit, no flow control, and the one reader and writer of its descriptor.
// Every call answers with what the system said of that very call, so a
// failure carries its own reason.
//
// Reads never wait, and still tell "nothing yet" from "gone": the terminal
// is set to hand over at least one byte a read (VMIN 1), so a read that finds
// nothing fails with EAGAIN, and one that returns nothing at all means the
// driver hung the line up.
class Terminal
{
public:
    Terminal() = default;
    ~Terminal();
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // Opens the device, held exclusively, and sets the line. Input that
    // waited from before the open is discarded.
    [[nodiscard]] LineResult open(const QString &path);
    // Puts the settings back as they were found, and lets the device go.
    void close();

    bool isOpen() const { return m_descriptor >= 0; }
    int descriptor() const { return m_descriptor; }

    // What a read or a write came to: `count` bytes went. A failure says
    // why in the system's words (`why`), and whether the device went away
    // (`gone`): a hang-up that the driver gives no reason for has none. A
    // read fails only where the device went away.
    struct Moved
    {
        qsizetype count = 0;
        bool gone = false;
        QString why;
    };
    [[nodiscard]] Moved read(char *into, qsizetype most) const;
    [[nodiscard]] Moved write(const char *bytes, qsizetype count) const;

    // Raises or lowers DTR (TIOCM_DTR) or RTS (TIOCM_RTS).
    struct ModemResult
    {
        bool set = false;
        bool gone = false;
        QString why;
    };
    [[nodiscard]] ModemResult setModemLine(int line, bool high) const;

    void discardOutput() const;
    // Whether the driver has hung the line up, asked without reading.
    bool hungUp() const;

private:
    int m_descriptor = -1;
    termios m_found {};
};
