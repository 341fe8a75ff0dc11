// Network connections: shut-down. Winsock is started with the first connection, so a run-time
// that made none has nothing to stop.
#include "connect.h"

#include <winsock2.h>

namespace {
bool gWinsockStarted;
}  // namespace

extern "C" void NCShutdown() {
  if (gWinsockStarted) WSACleanup();
  gWinsockStarted = false;
}

// No connection is open in this run-time yet, so no refnum names one.
extern "C" MgErr NCGetSocket(uInt32, uInt32*) { return kErrBadArg; }
