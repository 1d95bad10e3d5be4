#pragma once

#include <QtGlobal>

#include <algorithm>
#include <chrono>

// How long a line waits and how much it holds, the same for every kind of line.
namespace LineBounds {

using namespace std::chrono_literals;

constexpr qint32 baudRate = 9600;
constexpr int bitsPerCharacter = 10; // start bit, 8 data bits, stop bit

// How long queued output may take to go out before the port is closed anyway:
// the time the bytes need on the line at 9600 baud, plus a margin for the
// device, and never more than five seconds.
inline std::chrono::milliseconds drain(qint64 bytes)
{
    const auto onTheLine = std::chrono::milliseconds(bytes * bitsPerCharacter * 1000 / baudRate);
    return std::min<std::chrono::milliseconds>(onTheLine + 1s, 5s);
}

// How long a network port may take to answer: to connect and agree the
// settings, or to acknowledge a modem line.
constexpr std::chrono::milliseconds answer = 3s;

// The most a line keeps that has not been read. A device or server that
// sends more while nobody reads is held back (the TCP window, RFC 2217's
// flow control, the driver's buffer), not buffered without end: this much
// is 19 hours of data at 9600 baud, and a small share of a desktop's memory.
constexpr qsizetype unreadBytes = qsizetype(64) << 20;

// Output is handed to the port or socket this much at a time, as it takes
// it: a large Send is kept as it came, never copied or encoded whole, and
// each slice's copy is made again in memory that is already the program's.
constexpr qint64 outputSlice = qint64(64) << 10;

// The most one read hands to the window. Laying out text costs the text box
// about 0.8 ms a kibibyte where every byte value occurs, so this much shows
// within a quarter of a second of the click (measured by ./bench); the rest
// waits for the next read, in order.
constexpr qsizetype bytesPerRead = qsizetype(256) << 10;

} // namespace LineBounds
