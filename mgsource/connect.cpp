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
