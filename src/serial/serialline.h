#pragma once

#include "serialerror.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// Why a line could not do what it was asked: the kind of failure and the
// system's own reason, without the port number, which only the component knows.
struct LineFailure
{
    SerialErrorKind kind;
    QString reason;
};

// The physical side of a serial port, narrowed to what the component needs.
// The system's ports stand behind it in the program; a test double stands in
// for them where a test has to see modem-control lines that no pseudo-terminal has.
class SerialLine : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens the device at 9600 baud, no parity, 8 data bits, 1 stop bit, no
    // flow control, held exclusively, with nothing of earlier traffic pending.
    virtual std::optional<LineFailure> open(const QString &device) = 0;

    // Lets queued output go out within a bound, then closes. Returns the
    // number of bytes that could not be sent; they are discarded.
    virtual qint64 close() = 0;

    // False when the device has no modem-control lines.
    virtual bool setDataTerminalReady(bool high) = 0;
    virtual bool setRequestToSend(bool high) = 0;

    // Queues bytes; the event loop writes them out. False when the device
    // refused them, in which case hungUp has been emitted.
    virtual bool write(const QByteArray &bytes) = 0;

    // Every byte received so far, including what the system still holds.
    virtual QByteArray readAll() = 0;

signals:
    // The device went away while open; the line has closed itself.
    void hungUp(const QString &reason);
};

// The line over the system's serial ports.
std::unique_ptr<SerialLine> createSystemSerialLine();
