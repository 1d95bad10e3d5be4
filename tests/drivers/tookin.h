#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QTest>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// Waits until `count` bytes have reached the terminal's driver and the
// program has taken them in from there, as it does while the window is idle:
// a driver that hangs its terminal up throws away whatever it still holds.
// The arrival is watched without letting the event loop run, so that the
// program takes nothing in before it is counted; a second descriptor sees
// the same input queue, and root may open a terminal held exclusively.
inline bool programTookIn(const QString &device, int count)
{
    const int peek = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (peek < 0)
        return false;
    const auto waiting = [peek] {
        int bytes = 0;
        return ::ioctl(peek, FIONREAD, &bytes) == 0 ? bytes : -1;
    };
    const QDeadlineTimer deadline(10000);
    while (waiting() < count && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool arrived = waiting() >= count;
    const bool taken = arrived && QTest::qWaitFor([&] { return waiting() == 0; }, 10000);
    ::close(peek);
    return taken;
}

// Whether a message box tells that the device went away, in the program's
// words (error 8006, the driver hung the line up), and that the `kept`
// bytes that came before it are kept.
inline bool toldOfTheHangUp(const QString &text, int kept)
{
    return text.contains(QStringLiteral("8006")) &&
           text.contains(QStringLiteral("device disconnected: the driver hung up the line")) &&
           text.contains(QStringLiteral("the %1 bytes received before it went away are kept").arg(kept));
}
