#pragma once

#include <QString>

// What a port number stands for at the moment it is asked.
struct PortAddress
{
    enum class Kind {
        None,      // nothing: the system has no such port
        Malformed, // the user named something that is no address
        Device,    // a local serial device
        Rfc2217,   // a network port, Telnet with RFC 2217's COM-PORT-OPTION
        Socket,    // a network port, raw TCP
    };

    PortAddress(Kind kind_ = Kind::None, QString address_ = {}, QString summary_ = {})
        : kind(kind_)
        , address(std::move(address_))
        , summary(std::move(summary_))
    {
    }

    Kind kind;
    // What the user or the system named: a device's path, or the address as written.
    QString address;
    // For the person choosing the port: what it opens and where that came
    // from; for None, what the system does have; for Malformed, what is wrong.
    QString summary;
    // For a network port.
    QString host;
    quint16 port = 0;
    // For a network port over TLS: the files the user names for its trust
    // and its identity (DOVIRAR_COM<N>_CA, _CERT, _KEY; empty for none),
    // and the variable that named the address, for what the messages say.
    bool tls = false;
    QString caFile;
    QString certificateFile;
    QString keyFile;
    QString namedBy;

    bool exists() const { return kind != Kind::None && kind != Kind::Malformed; }
};
