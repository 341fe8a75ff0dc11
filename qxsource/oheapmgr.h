// The two default methods that fill the slots a class does not implement or ignores, the one
// hook that turns an unimplemented message into an answer instead of an internal failure, and
// the lifetime of panel objects: creation by class name, copying once into another heap,
// disposal and the binding of an object's class (linked classes, ids from kObjClassCount up,
// register their object as a patch site of the heap's VI with the linker).
#pragma once

#include "objheap.h"

// The error-method hook: (heap, object) -> the message's result.
using ErrorMethodHook = int32 (*)(ObjHeap heap, ObjID id);

extern "C" {
// The method of every slot a class does not implement: writes the debug line
// "ErrorMethod: \"<kind>\" in \"<VI>\" <heap kind>+<ObjID>" (the VI of a front-panel heap, else
// "??"), then answers the hook's result, or without a hook reports an internal failure and
// answers 0.
int32 ErrorMethod(ObjHeap heap, ObjID id, ...);
// The method of every slot a class ignores: answers 0.
int32 NoOpMethod(ObjHeap heap, ObjID id, ...);
// Installs the one hook (a second is an internal failure); removes it (none installed is one).
void SetErrorMethodHook(ErrorMethodHook hook);
void ClearErrorMethodHook();

// A new object of the class of that name in the family ('QXCT' controls, 'COSM' decorations):
// a built-in class first, else a linked class found or loaded by the linker. Its bytes are as
// ObjNew leaves them and its class is bound. 0 for an unknown class or when memory is short;
// heap 0 is an internal failure.
ObjID NewObjByClassName(ObjHeap heap, ConstPStr name, ResType family);
// The object's copy in the destination heap, made on the first call (bytes and class, the
// class bound there, the two copy links pointing at each other) and answered again while the
// source's copy link is set; 0 when memory is short. Object 0 is an internal failure.
ObjID CopyObjOnce(ObjHeap src, ObjID id, ObjHeap dst);
// Unbinds the object's class and frees it; its handles and parts are the caller's to dispose.
// Object 0 is an internal failure.
void DisposeObj(ObjHeap heap, ObjID id);
// Built-in ids: writes the id into (or 0 out of) the object's class word. Linked ids: adds
// (removes) the object as a site of the heap's VI's link reference to the class; only in a
// front-panel heap (internal failure otherwise).
void OBindClass(ObjHeap heap, ObjID id, int32 classId);
void OUnbindClass(ObjHeap heap, ObjID id, int32 classId);
}
