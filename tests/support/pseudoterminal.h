#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <thread>

class QTcpSocket;

// A pseudo-terminal pair made for one test: the component opens the far end
// (devicePath) as its port, and the test plays the device on the near end.
// Under wine the pair is made on the Linux side of the run and mapped as a
// COM port, whose name devicePath gives.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString devicePath() const { return m_devicePath; }
    // The near end itself, for a benchmark that reads or writes it at full
    // speed; none under wine.
    int nearEnd() const { return m_master; }

    // Sends every byte value, over and over, as fast as the component takes
    // them, until the next call.
    bool stream();

    // Writes every byte, waiting while the line is full.
    bool send(const QByteArray &bytes);

    // Waits, letting the event loop run, until whoever has the device open
    // (the component, or a server in front of it) has taken in every byte
    // sent so far. False when the timeout passes first.
    bool waitUntilTaken(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Waits, without letting the event loop run, until what was sent has
    // reached the device's end, where whoever has it open can read it.
    bool waitUntilArrived(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Reads until `count` bytes have come or `timeout` has passed, letting
    // the event loop run so that the component can write.
    QByteArray receive(qsizetype count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The device goes away: the component's side sees a hang-up.
    void hangUp();

private:
    int m_master = -1;
    QString m_devicePath;
    // The device's end, held open and never read from the start, so that
    // the bytes waiting there for the component can be counted.
    int m_deviceEnd = -1;
    std::jthread m_streamer;
    // Under wine: the connection to the Linux side that plays the device.
    std::unique_ptr<QTcpSocket> m_linuxSide;
};
