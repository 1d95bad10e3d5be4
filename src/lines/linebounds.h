#pragma once

#include <QtGlobal>

#include <algorithm>
#include <chrono>

// How long a line waits, the same for every kind of line.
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

} // namespace LineBounds
