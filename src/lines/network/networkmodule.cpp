// The network lines as a module beside the program, which loads it the first
// time a network port is opened: Qt Network and what it brings cost start-up
// time and memory that a program on local ports never needs.
#include "networklines.h"

extern "C" {

// The program's version: a module from another build is not used.
Q_DECL_EXPORT const char *dovirar_network_version()
{
    return DOVIRAR_VERSION;
}

Q_DECL_EXPORT SerialLine *dovirar_network_line(const PortAddress &address)
{
    return createNetworkLine(address).release();
}

} // extern "C"
