#pragma once

#include "linefailure.h"
#include "linesexport.h"
#include "portaddress.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The levels that DTR and RTS take as the port opens.
struct ModemLines
{
    bool dataTerminalReady = false;
    bool requestToSend = false;
};

// One session on one port, from its open to its close or its hang-up: a
// local serial device, or a serial port reached over the network. A line is
// made for one address and opened once.
class DOVIRAR_LINES_EXPORT SerialLine : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens at 9600 baud, no parity, 8 data bits, 1 stop bit, no flow
    // control, held exclusively, with nothing of earlier traffic pending, and
    // sets DTR and RTS to `lines` where the device has them.
    [[nodiscard]] virtual LineResult open(ModemLines lines) = 0;

    // Lets queued output go out within a bound, then closes. Output that did
    // not go out in time is discarded and reported (OutputNotDrained).
    [[nodiscard]] virtual LineResult close() = 0;

    [[nodiscard]] virtual LineResult setDataTerminalReady(bool high) = 0;
    [[nodiscard]] virtual LineResult setRequestToSend(bool high) = 0;

    // Queues bytes; the event loop writes them out.
    [[nodiscard]] virtual LineResult write(const QByteArray &bytes) = 0;

    // Up to `most` of the bytes received so far, oldest first; the rest wait
    // for the next read. A line keeps at most LineBounds::unreadBytes unread
    // and then stops taking more, so that the device or server is held back.
    virtual QByteArray read(qsizetype most) = 0;

    // Gives up what the line waits for now, if anything (a server's answer,
    // a confirmation, queued output on a close): the call that waits returns
    // its failure at once. For a program that is closing; a wait begun later,
    // such as the close's own, runs its course within its bound.
    virtual void abandonWaiting() {}

signals:
    // The device went away while open. The line has closed itself and hands
    // over what it received before: it keeps nothing after a hang-up, so that
    // the component alone keeps bytes across sessions.
    void hungUp(const QString &reason, const QByteArray &unread);
};

// Makes the line for an address; the address's kind chooses the line's.
using LineFactory = std::function<std::unique_ptr<SerialLine>(const PortAddress &address)>;
