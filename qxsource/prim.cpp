// Error-cluster source texts with the VI call chain, and the profiling entries.
#include "prim.h"

#include <cstdio>
#include <cstring>

#include "instr.h"
#include "kernel.h"
#include "memory.h"
#include "resource.h"
#include "showerr.h"

namespace {

uInt32 gProfileFlag = 0;

// The data space of the element that called ds, or null for a top-level run (the caller is then
// ds's own element) or when ds is not running as a sub-VI.
DataSpace* CallerOf(DataSpace* ds) {
  QueueElement* e = ds->caller;
  if (!e || e == &ds->own) return nullptr;
  return e->ds;
}

// The owner VI's name, or none for a data space without an owner.
ConstPStr NameOf(DataSpace* ds) {
  if (!ds->owner || !*ds->owner) return nullptr;
  return (*ds->owner)->name;
}

// The length word of a string or the dimension of a one-dimensional array; 0 for a null handle.
int32 LengthOf(Handle h) { return h && *h ? *reinterpret_cast<int32*>(*h) : 0; }

Handle* Elements(Handle array) { return reinterpret_cast<Handle*>(*array + 4); }

// Disposes of the array and every string handle in it.
void DisposeChain(Handle array) {
  if (!array) return;
  int32 n = LengthOf(array);
  for (int32 i = 0; i < n; i++)
    if (Elements(array)[i]) DZDisposeHandle(Elements(array)[i]);
  DZDisposeHandle(array);
}

// Resizes a one-dimensional array of string handles to n elements: elements dropped are freed,
// new ones start null.
MgErr SizeStringArray(Handle* array, int32 n) {
  if (!*array) {
    Handle h = DZNewHandleClear(4 + 4 * n);
    if (!h) return kErrMemFull;
    *reinterpret_cast<int32*>(*h) = n;
    *array = h;
    return kNoErr;
  }
  int32 old = LengthOf(*array);
  for (int32 i = n; i < old; i++) {
    Handle* slot = &Elements(*array)[i];
    if (*slot) DZDisposeHandle(*slot);
    *slot = nullptr;
  }
  if (n < old) *reinterpret_cast<int32*>(**array) = n;  // the dropped tail is gone either way
  MgErr err = DZSetHandleSizeClear(*array, 4 + 4 * n);
  if (err) return err;
  *reinterpret_cast<int32*>(**array) = n;
  return kNoErr;
}

}  // namespace

extern "C" {

MgErr GetCallChain(DataSpace* ds, Handle* array, int32* count, int32* total) {
  if (count) *count = 0;
  if (total) *total = 0;
  if (!ds || !array) return kErrBadArg;
  int32 n = 1;
  for (DataSpace* d = CallerOf(ds); d; d = CallerOf(d)) n++;
  MgErr err = SizeStringArray(array, n);
  if (err) return err;
  int32 sum = 0;
  DataSpace* d = ds;
  for (int32 i = 0; i < n; i++, d = CallerOf(d)) {
    ConstPStr name = NameOf(d);
    int32 len = name ? name[0] : 0;
    Handle* slot = &Elements(*array)[i];
    if (!*slot) {
      Handle h = DZNewHandle(len + 4);
      if (!h) return kErrMemFull;
      *slot = h;
    } else {
      err = DZSetHandleSize(*slot, len + 4);
      if (err) return err;
    }
    *reinterpret_cast<int32*>(**slot) = len;
    if (len) memcpy(**slot + 4, name + 1, len);
    sum += len;
  }
  if (count) *count = n;
  if (total) *total = sum;
  return kNoErr;
}

MgErr CurrentCallChain(Handle* array) {
  DataSpace* ds = gCurrentElement ? gCurrentElement->ds : nullptr;
  return GetCallChain(ds, array, nullptr, nullptr);
}

MgErr JoinCallChain(DataSpace* ds, Handle* out) {
  Handle array = nullptr;
  int32 n = 0, total = 0;
  MgErr err = GetCallChain(ds, &array, &n, &total);
  if (err || !out) {
    DisposeChain(array);
    return kNoErr;
  }
  int32 len = total + 2 * (n - 1);
  if (*out) {
    err = DZSetHandleSize(*out, len + 4);
  } else {
    Handle h = DZNewHandle(len + 4);
    if (h) *out = h;
    else err = kErrMemFull;
  }
  if (!err) {
    uInt8* p = reinterpret_cast<uInt8*>(**out);
    *reinterpret_cast<int32*>(p) = len;
    p += 4;
    for (int32 i = 0; i < n; i++) {
      if (i) {
        memcpy(p, "->", 2);
        p += 2;
      }
      Handle name = Elements(array)[i];
      int32 l = LengthOf(name);
      if (l) memcpy(p, *name + 4, l);
      p += l;
    }
  }
  DisposeChain(array);
  return err;
}

MgErr GetErrorChainText(ErrorCluster* cluster, int32 status, int32 code, ConstPStr text, DataSpace* ds) {
  cluster->code = code;
  cluster->status = status ? 0x8000 : 0;
  Handle chain = nullptr;
  if (ds && JoinCallChain(ds, &chain) != kNoErr && chain) {
    DZDisposeHandle(chain);
    chain = nullptr;
  }
  int32 textLen = text ? text[0] : 0;
  int32 chainLen = LengthOf(chain);
  int32 len = textLen + (chain ? 5 + chainLen : 0);
  MgErr err;
  if (cluster->source) {
    // A failed resize leaves the old source text whole: writing the new text over its start
    // would give a source that belongs to neither error.
    err = DZSetHandleSize(cluster->source, len + 4);
  } else {
    Handle h = DZNewHandle(len + 4);
    err = h ? kNoErr : kErrMemFull;
    if (h) cluster->source = h;
  }
  if (!err) {
    uInt8* p = reinterpret_cast<uInt8*>(*cluster->source);
    *reinterpret_cast<int32*>(p) = len;
    p += 4;
    if (textLen) memcpy(p, text + 1, textLen);
    p += textLen;
    if (chain) {
      memcpy(p, " in \n", 5);
      if (chainLen) memcpy(p + 5, *chain + 4, chainLen);
    }
  }
  if (chain) DZDisposeHandle(chain);
  return err;
}

MgErr GetPrimErrorText(ErrorCluster* cluster, int32 status, int32 code, int32 listID, DataSpace* ds) {
  uInt8 text[256];
  bool read = RGetIndString(ErrorTextFile(), text, listID, 1) == kNoErr;
  return GetErrorChainText(cluster, status, code, read ? text : nullptr, ds);
}

MgErr GetPrimArgErrorText(ErrorCluster* cluster, int32 status, int32 code, int32 listID, int32 arg, DataSpace* ds) {
  uInt8 text[256];
  bool read = RGetIndString(ErrorTextFile(), text, listID, 1) == kNoErr;
  if (read && arg > 0) {
    char buf[32];
    int n = snprintf(buf, sizeof buf, " (arg %d)", static_cast<int>(arg));
    if (n > 255 - text[0]) n = 255 - text[0];
    if (n > 0) {
      memcpy(text + 1 + text[0], buf, n);
      text[0] = static_cast<uInt8>(text[0] + n);
    }
  }
  return GetErrorChainText(cluster, status, code, read ? text : nullptr, ds);
}

uInt32 SwapProfileFlag(uInt32 value) {
  uInt32 old = gProfileFlag;
  gProfileFlag = value;
  return old;
}

void ProfileNoOp() {}

}  // extern "C"
