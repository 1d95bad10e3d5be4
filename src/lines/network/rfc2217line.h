#pragma once

#include "networkline.h"
#include "rfc2217client.h"

// A serial port on a device server that speaks Telnet with RFC 2217's
// COM-PORT-OPTION (rfc2217://HOST:PORT): the settings and the modem lines
// travel on the connection beside the data.
class Rfc2217Line : public NetworkLine
{
    Q_OBJECT

public:
    explicit Rfc2217Line(const PortAddress &address, QObject *parent = nullptr);

    LineResult open(ModemLines lines) override;
    LineResult setDataTerminalReady(bool high) override;
    LineResult setRequestToSend(bool high) override;

protected:
    QByteArray dataIn(const QByteArray &wire) override;
    QByteArray encode(const QByteArray &data) override;
    void holdBack(bool on) override;

private:
    LineResult negotiate(ModemLines lines, QDeadlineTimer deadline);
    LineFailure brokeTheProtocol() const;
    LineResult setModemLine(quint8 value, quint8 opposite, const char *name);
    void flush();

    Rfc2217Client m_client;
};
