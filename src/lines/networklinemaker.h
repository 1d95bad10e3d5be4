#pragma once

#include "serialline.h"

#include <QtPlugin>

// What the network module offers the program: lines to network addresses.
// The module is a Qt plugin with this interface, whose metadata names the
// version of the build it comes from.
class NetworkLineMaker
{
public:
    virtual ~NetworkLineMaker() = default;

    // The line for an RFC 2217 or raw TCP address; for any other kind, none.
    virtual std::unique_ptr<SerialLine> createLine(const PortAddress &address) = 0;
};

#define NetworkLineMaker_iid "org.example.dovirar.NetworkLineMaker/1"
Q_DECLARE_INTERFACE(NetworkLineMaker, NetworkLineMaker_iid)
