// Run-time start-up and shut-down.
#include "qxinit.h"

#include "eventq.h"

extern "C" {

MgErr RunTimeInit() {
  WSetStartupComplete(1);
  return kNoErr;
}

void RunTimeShutdown() {}

}  // extern "C"
