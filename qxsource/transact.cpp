// Panel transactions: the object-path stack.
#include "transact.h"

#include "dbgtools.h"
#include "memory.h"

extern "C" {

Ptr gObjPathStack;

Ptr InitObjectPath() {
  if (gObjPathStack == nullptr) gObjPathStack = AZNewPtrClear(kObjPathStackSize);
  if (gObjPathStack == nullptr) (void)MG_FAILURE("InitObjectPath: no memory for the object-path stack");
  return gObjPathStack;
}

}  // extern "C"
