#pragma once

#include "serialline.h"

#include <QStringList>

// A serial line that records what the component asks of it, with modem
// lines that a pseudo-terminal lacks and failures made to order.
class FakeSerialLine : public SerialLine
{
    Q_OBJECT

public:
    using SerialLine::SerialLine;

    std::optional<LineFailure> open(const QString &device) override
    {
        calls << QStringLiteral("open %1").arg(device);
        if (openFailure)
            return openFailure;
        isOpen = true;
        dataTerminalReady = requestToSend = true; // as the system does on open
        return std::nullopt;
    }

    qint64 close() override
    {
        calls << QStringLiteral("close");
        isOpen = false;
        return unsentOnClose;
    }

    bool setDataTerminalReady(bool high) override
    {
        calls << QStringLiteral("DTR %1").arg(high);
        if (hasModemLines)
            dataTerminalReady = high;
        return hasModemLines;
    }

    bool setRequestToSend(bool high) override
    {
        calls << QStringLiteral("RTS %1").arg(high);
        if (hasModemLines)
            requestToSend = high;
        return hasModemLines;
    }

    bool write(const QByteArray &bytes) override
    {
        calls << QStringLiteral("write");
        written += bytes;
        return isOpen;
    }

    QByteArray readAll() override
    {
        calls << QStringLiteral("read");
        return std::exchange(incoming, {});
    }

    void hangUp()
    {
        isOpen = false;
        emit hungUp(QStringLiteral("Input/output error"));
    }

    // What the component did, in order.
    QStringList calls;
    QByteArray written;
    bool isOpen = false;
    bool dataTerminalReady = false;
    bool requestToSend = false;

    // What the device does.
    bool hasModemLines = true;
    std::optional<LineFailure> openFailure;
    qint64 unsentOnClose = 0;
    QByteArray incoming;
};
