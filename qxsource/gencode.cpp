// Compiled-code support: the absent-routine stub.
#include "gencode.h"

#include "dbgtools.h"

extern "C" {

void NonExistentRoutine() {
  DbgOutputLine("Call to non existant Quarvex routine!!!");
  // The report names the run-time's main source, where the stub has always been reported from.
  (void)DBFailure("qxsource/qxmain", __LINE__, nullptr);
}

}  // extern "C"
