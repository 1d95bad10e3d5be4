#pragma once

#include "networklinemaker.h"

// The network lines live in a module beside the program (see
// docs/architecture.md): loaded the first time a network port is opened,
// and kept until the program ends.
namespace NetworkModule {

// The module at `path`, where it is this build's network module; otherwise
// none, and why not.
struct Loaded
{
    NetworkLineMaker *lines = nullptr;
    QString failure;
};
Loaded load(const QString &path);

// The line for a network address (RFC 2217 or raw TCP); where the module
// cannot be loaded, or makes no line for the address, a line whose open
// says why.
std::unique_ptr<SerialLine> createLine(const PortAddress &address);

} // namespace NetworkModule
