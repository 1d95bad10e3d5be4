#pragma once

#include "mscomm.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QTest>

#include <chrono>
#include <thread>

// Reads until `count` bytes have come, without once letting the event loop
// run: whatever comes was taken from the system by the read itself. Only
// the kernel's own hand-over is waited for, briefly, between two reads.
inline QByteArray inputWithoutEventLoop(MSComm &comm, qsizetype count,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    QByteArray bytes;
    const QDeadlineTimer deadline(timeout);
    while (bytes.size() < count && !deadline.hasExpired()) {
        bytes += comm.input().toLatin1();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return bytes;
}

// Reads, letting the event loop run, until `count` bytes have come.
inline QByteArray inputUntil(MSComm &comm, qsizetype count,
                             std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    QByteArray bytes;
    (void)QTest::qWaitFor(
        [&] {
            bytes += comm.input().toLatin1();
            return bytes.size() >= count;
        },
        int(timeout.count()));
    return bytes;
}

// Sends `bytes` and takes in as many, as they come back through an echo.
inline QByteArray echoed(MSComm &comm, const QByteArray &bytes)
{
    comm.setOutput(QString::fromLatin1(bytes));
    return inputUntil(comm, bytes.size());
}
