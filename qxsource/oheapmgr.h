// The two default methods that fill the slots a class does not implement or ignores, and the
// one hook that turns an unimplemented message into an answer instead of an internal failure.
#pragma once

#include "objheap.h"

// The error-method hook: (heap, object) -> the message's result.
using ErrorMethodHook = int32 (*)(ObjHeap heap, ObjID id);

extern "C" {
// The method of every slot a class does not implement: writes the debug line
// "ErrorMethod: \"<kind>\" in \"<VI>\" <heap kind>+<ObjID>", then answers the hook's result, or
// without a hook reports an internal failure and answers 0.
int32 ErrorMethod(ObjHeap heap, ObjID id, ...);
// The method of every slot a class ignores: answers 0.
int32 NoOpMethod(ObjHeap heap, ObjID id, ...);
// Installs the one hook (a second is an internal failure); removes it (none installed is one).
void SetErrorMethodHook(ErrorMethodHook hook);
void ClearErrorMethodHook();
}
