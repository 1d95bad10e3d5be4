#pragma once

#include "networkline.h"

// A serial port on a device server in raw TCP mode (socket://HOST:PORT): the
// connection carries the data and nothing else, so the server's own settings
// hold and there are no modem lines to set.
class SocketLine : public NetworkLine
{
    Q_OBJECT

public:
    using NetworkLine::NetworkLine;

    LineResult open(ModemLines lines) override;
    LineResult setDataTerminalReady(bool) override { return noModemLines("DTR"); }
    LineResult setRequestToSend(bool) override { return noModemLines("RTS"); }

protected:
    QByteArray dataIn(const QByteArray &wire) override { return wire; }
    QByteArray encode(const QByteArray &data) override { return data; }

private:
    LineFailure noModemLines(const char *name) const;
};
