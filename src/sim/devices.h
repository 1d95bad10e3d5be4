#pragma once
// The simulated devices. Each runs until stopRequested() and returns the
// program's exit status.

// Set by SIGINT and SIGTERM.
bool stopRequested();

// A pseudo-terminal pair: prints the far end's path, echoes every byte.
int runPseudoTerminalDevice();

// A device server on 127.0.0.1: prints its TCP port, then serves one client
// at a time, echoing every byte. With `rfc2217`, the connection speaks
// Telnet with COM-PORT-OPTION: the device keeps the settings, DTR and RTS it
// is given, confirms each, and reports each on a line of its own.
int runNetworkDevice(unsigned short port, bool rfc2217);
