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
    void takeIn(const QByteArray &wire) override { m_data += wire; }
    QByteArray receivedData() override { return std::exchange(m_data, {}); }
    QByteArray encode(const QByteArray &data) override { return data; }

private:
    LineFailure noModemLines(const char *name) const;

    QByteArray m_data;
};
