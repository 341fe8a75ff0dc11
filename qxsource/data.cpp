// Typed data: default values, dispose and empty, release of variable parts, deep copy,
// conversion, the handle exchange around external code, the array sizing they rest on, and the
// flattened form with a VI's default data and the type cast built on it.
#include "data.h"

#include <cstring>
#include <vector>

#include "allocate.h"
#include "bigend.h"

#include "dbgtools.h"
#include "filemgr.h"
#include "instr.h"
#include "memory.h"
#include "showerr.h"
#include "support.h"

namespace {

// Handles travel as 4 raw bytes through memcpy, here and in PutH, so a slot may lie at an odd
// address inside packed data. This also ties the data layout to 32-bit handles: a slot takes 4
// bytes whatever it points to.
inline Handle GetH(const void* slot) {
  Handle h;
  std::memcpy(&h, slot, 4);
  return h;
}
inline void PutH(void* slot, Handle h) { std::memcpy(slot, &h, 4); }
inline uInt8* At(void* p, int32 off) { return static_cast<uInt8*>(p) + off; }
inline const uInt8* At(const void* p, int32 off) { return static_cast<const uInt8*>(p) + off; }

// The result points into the block of th, so it holds only as long as that block is neither
// resized nor disposed. The *At variants below all turn a handle and an offset into a descriptor
// this way, just before the call that uses it.
inline TypeDescriptor* TDAt(Handle th, int32 off) { return reinterpret_cast<TypeDescriptor*>(*th + off); }

bool IsString(uInt8 c) { return c == kTDString || c == kTDString33 || c == kTDString37; }
bool IsNumeric(uInt8 c) { return c >= 0x01 && c <= 0x1E; }
bool IsEnum(uInt8 c) { return c >= kTDEnumU8 && c <= kTDEnumU32; }
// The numeric representation of a code: enums and unit types are their plain numeric code.
int32 Repr(uInt8 c) { return c >= 0x10 ? c & ~0x10 : c; }

// The parts of an array descriptor.
struct Arr {
  int32 n;            // dimension count
  const int32* dims;  // the descriptor's sizes (unaligned reads through Get32)
  TypeDescriptor* elem;
  int32 esize;
  int32 header;  // bytes before the first element in the handle
  bool handles;  // elements hold handles
  bool boolean;
};

// Decodes an array descriptor once so that the walks need not repeat it. The dimension count is
// the 16-bit word at byte 4, the sizes start at byte 6 and the element's descriptor follows them:
// with n = 2 it begins at byte 14. A negative count is read as 0, which puts the element
// descriptor at byte 6. The elem pointer refers into the same descriptor and is not a copy.
Arr ArrOf(const TypeDescriptor* td) {
  Arr a;
  const uInt8* p = reinterpret_cast<const uInt8*>(td);
  a.n = DSGetI16(p + 4);
  if (a.n < 0) a.n = 0;
  a.dims = reinterpret_cast<const int32*>(p + 6);
  a.elem = const_cast<TypeDescriptor*>(reinterpret_cast<const TypeDescriptor*>(p + 6 + 4 * a.n));
  a.esize = TypeDataSize(a.elem);
  a.header = AlignDataOffset(a.elem, 4 * a.n);
  a.handles = TypeHandleKind(a.elem) != 0;
  a.boolean = a.elem->code == kTDBoolean;
  return a;
}

// Element count held by an array handle of n dimensions (words for booleans); 0 for null.
int32 HandleCount(Handle h, int32 n, bool boolean) {
  // The sizes are copied out of the handle before they are multiplied, and dimensions past the
  // 64th do not enter the count. The answer is -1 when a size is negative or the product is too
  // large, so callers must test for a negative count before they use it as a length.
  if (h == nullptr) return 0;
  int32 sizes[64];
  const int32 k = n < 64 ? n : 64;
  std::memcpy(sizes, *h, 4 * size_t(k));
  return boolean ? BoolArrayWordCount(k, sizes) : ArrayElemCount(k, sizes);
}

int32 Members(const TypeDescriptor* td) { return DSGetI16(At(td, 4)); }

// The variant's selector in data, or -1 when invalid (after reporting it).
int32 Selector(const TypeDescriptor* td, const void* data, bool report) {
  // A valid selector lies in 0 to Members - 1. The report flag only decides whether the error is
  // shown; the answer is -1 either way, and callers then leave the value alone because they cannot
  // tell which member's layout its bytes have.
  int32 sel = DSGetI16(data);
  if (sel < 0 || sel >= Members(td)) {
    if (report) (void)ReportError(kErrVariantTag, nullptr);
    return -1;
  }
  return sel;
}

// Walks a cluster's members: f(member, offset) answers an error or 0; stops at the first error.
template <class F> MgErr ForMembers(const TypeDescriptor* td, F f) {
  // The offset is aligned for the member before the call and moved past it afterwards, which is
  // how the walks in this code agree on where a member lies. The callback gets an offset instead
  // of an address, so the same walk also serves two data areas at once, or none when only the type
  // is of interest. A missing member descriptor ends the walk with kErrBadArg.
  int32 n = Members(td), off = 0;
  for (int32 i = 0; i < n; ++i) {
    const TypeDescriptor* m = TypeNthElem(td, i);
    if (m == nullptr) return kErrBadArg;
    off = AlignDataOffset(m, off);
    if (MgErr e = f(const_cast<TypeDescriptor*>(m), off); e != kNoErr) return e;
    off += TypeDataSize(m);
  }
  return kNoErr;
}

int32 StrLen(Handle h) { return h ? DSGetI32(*h) : 0; }

// Gives a zeroed value the empty handles its type needs: a string gets a 4-byte handle whose
// length word is 0, a path an empty path. The memory must be zero beforehand, as InitData leaves
// it, because numbers and other plain parts are not touched here. When memory runs out, the
// handles made so far stay in the data, so the caller can still release them with DisposeData.
MgErr InitWalk(TypeDescriptor* td, void* data) {
  uInt8 c = td->code;
  if (IsString(c)) {
    Handle h = DZNewHandleClear(4);
    if (h == nullptr) return kErrMemFull;
    PutH(data, h);
    return kNoErr;
  }
  switch (c) {
    case kTDHandle: {
      Handle h = AZNewHandleClear(0);
      if (h == nullptr) return kErrMemFull;
      PutH(data, h);
      return kNoErr;
    }
    case kTDPath: {
      Path p = FEmptyPath(nullptr);
      if (p == nullptr) return kErrMemFull;
      PutH(data, p);
      return kNoErr;
    }
    case kTDArray: {
      Handle h = nullptr;
      MgErr e = InitArray(td, &h);
      // The handle is stored even when InitArray failed. It may already have been allocated with
      // part of its elements filled, and storing it keeps it reachable for the later dispose.
      PutH(data, h);
      return e;
    }
    case kTDCluster:
      // A cluster without handles needs no walk: its zero bytes are already its default value.
      if (TypeHandleKind(td) == 0) return kNoErr;
      return ForMembers(td, [&](TypeDescriptor* m, int32 off) { return InitWalk(m, At(data, off)); });
    case kTDVariant: {
      // The first member is the default one, in line with the selector word being 0 after
      // InitData's clearing.
      TypeDescriptor* m = TypeNthElem(td, 0);
      return m ? InitWalk(m, data) : kNoErr;
    }
    default: return kNoErr;
  }
}

int32 VarWalk(const TypeDescriptor* td, void* data, const uInt8* end);

// Writes zero into every dimension word.
void ZeroDims(Handle h, int32 n) { std::memset(*h, 0, 4 * size_t(n)); }

}  // namespace

extern "C" {

// ---- Array sizing ----

int32 BitLength(int32 v) {
  // Counts the bits of the magnitude: 5 gives 3, -8 gives 4, 0 gives 0. The negation is done in
  // unsigned arithmetic, so the most negative value is handled as well and gives 32.
  uInt32 u = v < 0 ? 0u - uInt32(v) : uInt32(v);
  int32 bits = 0;
  for (; u; u >>= 1) ++bits;
  return bits;
}

// Multiplies the sizes and answers -1 for a negative size or a product that could grow too large.
// The test adds the bit lengths of both factors and refuses a sum of 31 or more, so an accepted
// product stays below 2 to the 30th. It is stricter than a plain overflow test: a single size of
// 536870912 has 30 bits, and with the 1 bit of the starting product it is refused.
static int32 CountOf(int32 n, const int32* sizes, bool words) {
  int32 product = 1;
  for (int32 i = 0; i < n; ++i) {
    int32 s = DSGetI32(sizes + i);
    if (s < 0) return -1;
    // Booleans are packed 16 to a word and a row starts on a new word, so only the last dimension
    // is rounded up. Sizes 3 by 20 give 3 rows of 2 words, a count of 6.
    if (words && i == n - 1) s = s / 16 + (s % 16 != 0);
    if (BitLength(product) + BitLength(s) >= 31) return -1;
    product *= s;
  }
  return product;
}

int32 ArrayElemCount(int32 n, const int32* sizes) { return CountOf(n, sizes, false); }
int32 BoolArrayWordCount(int32 n, const int32* sizes) { return CountOf(n, sizes, true); }

// Brings an array handle to count elements, creating it when the slot is null. For Booleans count
// means 16-bit words, as BoolArrayWordCount gives it. The dimension words of an existing handle
// are read to learn the old count but are not changed, so the caller must write the new sizes
// afterwards, and must not write them before.
MgErr SetArraySize(const TypeDescriptor* elem, int32 n, Handle* slot, int32 count) {
  const int32 esize = TypeDataSize(elem);
  // Dividing the limit by the element size tests the byte count without multiplying first, so the
  // product below cannot overflow.
  if (count < 0 || (esize > 0 && count >= kArrayByteLimit / esize)) return kErrMemFull;
  const int32 header = AlignDataOffset(elem, 4 * n);
  const int32 bytes = header + count * esize;
  Handle h = *slot;
  if (h == nullptr) {
    h = DZNewHandleClear(bytes);
    if (h == nullptr) return kErrMemFull;
    *slot = h;
    return kNoErr;
  }
  const bool boolean = elem->code == kTDBoolean;
  int32 cur = HandleCount(h, n, boolean);
  if (cur < 0) {
    MG_FAILURE("SetArraySize: array with an invalid size");
    return kErrBadArg;
  }
  if (cur == count) return kNoErr;
  if (count < cur) {
    // Elements that fall off the end are disposed before the handle shrinks. After the shrink
    // their handles could no longer be reached and would be lost.
    if (TypeHandleKind(elem) != 0) {
      for (int32 i = count; i < cur; ++i) {
        uInt8* p = *h + header + i * esize;
        (void)DisposeData(elem, p, p + esize);
      }
    }
    return DZSetHandleSize(h, bytes);
  }
  // Growth clears the added bytes, so new elements that hold handles start with null ones. Dispose
  // and copy both rely on a slot being either null or a live handle.
  return DZSetHandleSizeClear(h, bytes);
}

// Gives the slot the same shape as src: first the element space through SetArraySize, then the
// dimension words, because SetArraySize still needs the old words to count the old elements. A
// null src gives an array with zero sizes instead of a null slot. The new elements are not filled
// here.
MgErr ResizeArrayDimsToMatch(const TypeDescriptor* elem, int32 n, Handle* slot, Handle src) {
  int32 count = HandleCount(src, n, elem->code == kTDBoolean);
  if (count < 0) return kErrMemFull;
  MG_TRY(SetArraySize(elem, n, slot, count));
  if (src != nullptr) std::memmove(**slot, *src, 4 * size_t(n));
  else ZeroDims(*slot, n);
  return kNoErr;
}

// ---- Default values ----

MgErr InitData(TypeDescriptor* td, void* data) {
  // Whatever data held before is overwritten without being disposed, so the caller must release
  // old handles first. The clearing also is what InitWalk needs: it fills in handles only.
  std::memset(data, 0, size_t(TypeDataSize(td)));
  return InitWalk(td, data);
}

MgErr InitDataAt(Handle th, int32 off, void* data) { return InitData(TDAt(th, off), data); }

// Builds the default array of a type from its declared sizes. The handle goes into the slot before
// the elements are filled, so after a failure in the middle the caller still owns a handle it can
// dispose.
MgErr InitArray(TypeDescriptor* arrayTd, Handle* slot) {
  Arr a = ArrOf(arrayTd);
  int32 count = DimsElemCount(a.dims, a.n);
  if (count < 0 || (a.esize > 0 && count >= kArrayByteLimit / a.esize)) return kErrMemFull;
  Handle h = DZNewHandleClear(a.header + count * a.esize);
  if (h == nullptr) return kErrMemFull;
  *slot = h;
  for (int32 i = 0; i < a.n; ++i) {
    int32 s = DSGetI32(a.dims + i);
    // A negative declared size, such as the -1 of a variable dimension, becomes a current size of
    // 0 in the handle.
    DSPut32(*h + 4 * i, s < 0 ? 0 : s);
  }
  if (count == 0) return kNoErr;
  // This changes the type descriptor, not the data. An array that starts with elements marks its
  // element type to be kept, and VarWalk later passes over elements whose type carries that mark.
  a.elem->flags |= kTDFlagKeep;
  if (!a.handles) return kNoErr;
  for (int32 i = 0; i < count; ++i) MG_TRY(InitData(a.elem, *h + a.header + i * a.esize));
  return kNoErr;
}

// ---- Dispose and empty ----

int32 DisposeOrEmptyData(const TypeDescriptor* td, void* data, const void* end, int32 dispose) {
  // Releases the handles of a value (dispose nonzero) or cuts them down to empty ones, and answers
  // the number of data-zone bytes freed. The sum takes in strings and arrays; plain handles and
  // paths count as 0. The end bound stops the walk before data that lies outside the given block,
  // and members receive the smaller of their own end and the caller's.
  if (data >= end) return 0;
  uInt8 c = td->code;
  if (c < kTDString || c > kTDVariant) return 0;
  if (IsString(c)) {
    Handle h = GetH(data);
    if (h == nullptr) return 0;
    int32 size = DZGetHandleSize(h);
    if (dispose) {
      DZDisposeHandle(h);
      // The slot is set to null after the dispose, so a second pass over the same data finds
      // nothing to release.
      PutH(data, nullptr);
      return size;
    }
    // An empty string keeps its 4-byte length word. If the handle cannot be resized, the text
    // stays as it was and 0 is reported as freed.
    if (DZSetHandleSize(h, 4) != kNoErr) return 0;
    DSPut32(*h, 0);
    return size - 4;
  }
  switch (c) {
    case kTDHandle: {
      Handle h = GetH(data);
      if (h == nullptr) return 0;
      if (dispose) {
        AZDisposeHandle(h);
        PutH(data, nullptr);
      } else {
        (void)AZSetHandleSize(h, 0);
      }
      return 0;
    }
    case kTDPath: {
      Path p = GetH(data);
      if (p == nullptr) return 0;
      if (dispose) {
        FDisposePath(p);
        PutH(data, nullptr);
      } else {
        (void)FEmptyPath(p);
      }
      return 0;
    }
    case kTDArray: {
      Handle h = GetH(data);
      if (h == nullptr) return 0;
      Arr a = ArrOf(td);
      // Elements are disposed in both modes, since emptying the array removes them too. This has
      // to come before the array's own handle is disposed or cut, because the element handles are
      // stored inside it.
      int32 released = a.handles ? DisposeArrayElems(a.elem, a.n, h) : 0;
      int32 size = DZGetHandleSize(h);
      if (dispose) {
        DZDisposeHandle(h);
        PutH(data, nullptr);
        return released + size;
      }
      // If the cut to the header fails, the sizes are left standing. Elements that held handles
      // have null slots by then, so the array still describes valid data.
      if (size > a.header && DZSetHandleSize(h, a.header) != kNoErr) return released;
      ZeroDims(h, a.n);
      return released + (size > a.header ? size - a.header : 0);
    }
    case kTDCluster: {
      int32 sum = 0;
      (void)ForMembers(td, [&](TypeDescriptor* m, int32 off) {
        const uInt8* mEnd = At(data, off + TypeDataSize(m));
        sum += DisposeOrEmptyData(m, At(data, off), mEnd < end ? mEnd : end, dispose);
        return kNoErr;
      });
      return sum;
    }
    case kTDVariant: {
      // With a bad selector nothing is released: treating the bytes as some member's handles could
      // dispose things that are not handles.
      int32 sel = Selector(td, data, true);
      if (sel < 0) return 0;
      const uInt8* vEnd = At(data, TypeDataSize(td));
      return DisposeOrEmptyData(TypeNthElem(td, sel), data, vEnd < end ? vEnd : end, dispose);
    }
    default: return 0;
  }
}

int32 DisposeData(const TypeDescriptor* td, void* data, const void* end) {
  return DisposeOrEmptyData(td, data, end, 1);
}
int32 DisposeDataAt(Handle th, int32 off, void* data, const void* end) { return DisposeData(TDAt(th, off), data, end); }
int32 EmptyData(const TypeDescriptor* td, void* data, const void* end) { return DisposeOrEmptyData(td, data, end, 0); }
int32 EmptyDataAt(Handle th, int32 off, void* data, const void* end) { return EmptyData(TDAt(th, off), data, end); }

// Works on the elements alone; the array handle keeps its length and its sizes, and adjusting them
// is up to the caller. A count of -1 from invalid sizes makes the loop run zero times, so the
// answer is then 0.
int32 EmptyArrayElems(const TypeDescriptor* elem, int32 n, int32 dispose, Handle h) {
  if (h == nullptr) return 0;
  const int32 count = HandleCount(h, n, elem->code == kTDBoolean);
  const int32 esize = TypeDataSize(elem), header = AlignDataOffset(elem, 4 * n);
  int32 released = 0;
  for (int32 i = 0; i < count; ++i) {
    uInt8* p = *h + header + i * esize;
    released += DisposeOrEmptyData(elem, p, p + esize, dispose);
  }
  return released;
}

int32 DisposeArrayElems(const TypeDescriptor* elem, int32 n, Handle h) { return EmptyArrayElems(elem, n, 1, h); }

int32 EmptyVarData(const TypeDescriptor* td, void* data, const void* end) {
  return VarWalk(td, data, static_cast<const uInt8*>(end));
}

}  // extern "C"

namespace {

// Frees the parts of a value that can vary in size and leaves the fixed structure standing,
// answering the bytes freed. Unlike EmptyData it honours the descriptor flags: a type marked to be
// kept, or marked as a stored default, is passed over with all that lies below it. Plain handles
// count here, paths are emptied but add 0.
int32 VarWalk(const TypeDescriptor* td, void* data, const uInt8* end) {
  if (data >= end) return 0;
  if (td->flags & (kTDFlagKeep | kTDFlagDefault)) return 0;
  uInt8 c = td->code;
  if (IsString(c)) {
    Handle h = GetH(data);
    if (h == nullptr) return 0;
    int32 size = DZGetHandleSize(h);
    if (size <= 4 || DZSetHandleSize(h, 4) != kNoErr) return 0;
    DSPut32(*h, 0);
    return size - 4;
  }
  switch (c) {
    case kTDHandle: {
      Handle h = GetH(data);
      if (h == nullptr) return 0;
      int32 size = AZGetHandleSize(h);
      if (size == 0 || AZSetHandleSize(h, 0) != kNoErr) return 0;
      return size;
    }
    case kTDPath: {
      Path p = GetH(data);
      if (p != nullptr) (void)FEmptyPath(p);
      return 0;
    }
    case kTDArray: {
      Handle h = GetH(data);
      if (h == nullptr) return 0;
      Arr a = ArrOf(td);
      int32 released = 0;
      // An array whose first declared size is -1 is wholly variable: its elements are disposed and
      // it shrinks to its header with zero sizes. With a fixed first size the array keeps its
      // elements, and only their own variable parts are freed further down.
      if (a.n > 0 && DSGetI32(a.dims) == -1) {
        if (a.handles) released += EmptyArrayElems(a.elem, a.n, 1, h);
        int32 size = DZGetHandleSize(h);
        if (size > a.header && DZSetHandleSize(h, a.header) == kNoErr) {
          ZeroDims(h, a.n);
          released += size - a.header;
        }
        return released;
      }
      if (!a.handles) return 0;
      int32 count = HandleCount(h, a.n, a.boolean);
      for (int32 i = 0; i < count; ++i) {
        uInt8* p = *h + a.header + i * a.esize;
        released += VarWalk(a.elem, p, p + a.esize);
      }
      return released;
    }
    case kTDCluster: {
      int32 sum = 0;
      (void)ForMembers(td, [&](TypeDescriptor* m, int32 off) {
        const uInt8* mEnd = At(data, off + TypeDataSize(m));
        sum += VarWalk(m, At(data, off), mEnd < end ? mEnd : end);
        return kNoErr;
      });
      return sum;
    }
    case kTDVariant: {
      int32 sel = Selector(td, data, true);
      if (sel < 0) return 0;
      const uInt8* vEnd = At(data, TypeDataSize(td));
      return VarWalk(TypeNthElem(td, sel), data, vEnd < end ? vEnd : end);
    }
    default: return 0;
  }
}

// A copy of a handle-free array (or a null source) into the slot.
MgErr CopyFlatArray(Handle src, Handle* slot, int32 header) {
  // Copies the whole block, sizes and elements together, which is enough when no element holds a
  // handle. A null source gives a header of zeros, that is an array with no elements. When the
  // slot already has a handle it is resized and reused, so other holders of that handle see the
  // new contents.
  int32 size = src ? DZGetHandleSize(src) : header;
  if (*slot == nullptr) {
    Handle h = DZNewHandleClear(size);
    if (h == nullptr) return kErrMemFull;
    if (src) std::memcpy(*h, *src, size_t(size));
    *slot = h;
    return kNoErr;
  }
  if (*slot == src) return kNoErr;
  MG_TRY(DZSetHandleSize(*slot, size));
  if (src) std::memcpy(**slot, *src, size_t(size));
  else std::memset(**slot, 0, size_t(size));
  return kNoErr;
}

// The text of item i of an enum descriptor, or null when it has no such item.
const uInt8* EnumItem(const TypeDescriptor* td, int32 i) {
  // Item texts follow the count as length-prefixed strings from byte 6, so reaching item i means
  // stepping over those before it. With the items "Off" and "On", item 1 starts at 6 + 1 + 3 = 10.
  // Both the steps and the text found are held against the descriptor's size, and a text that
  // would run past it gives null.
  const uInt8* p = reinterpret_cast<const uInt8*>(td);
  int32 len = td->size, pos = 6, n = DSGetI16(p + 4);
  if (i < 0 || i >= n) return nullptr;
  for (int32 k = 0; k < i; ++k) {
    if (pos >= len) return nullptr;
    pos += 1 + p[pos];
  }
  return pos < len && p[pos] <= len - pos - 1 ? p + pos : nullptr;
}

// Converts one number. An enum target goes through an unsigned 16-bit item index, and the result
// is made to name an existing item of the target. Other targets get the plain numeric conversion,
// or a straight copy when both codes are equal.
MgErr ConvertNumeric(const TypeDescriptor* st, const TypeDescriptor* dt, const void* src, void* dst) {
  uInt8 sc = st->code, dc = dt->code;
  if (!IsNumeric(dc)) {
    MG_FAILURE("ConvertData: numeric into a non-numeric type");
    return kErrBadArg;
  }
  if (IsEnum(dc)) {
    uInt16 v = 0;
    NumConvert(Repr(sc), src, kTDU16, &v);
    const int32 dstCount = Members(dt), srcCount = IsEnum(sc) ? Members(st) : 0;
    uInt16 r;
    // Two enums with different item lists are matched by text, not by number. With source items
    // Red, Green and target items Green, Blue, the value 1 (Green) becomes 0. A text the target
    // lacks keeps its number if the target has that many items, else it becomes 0, as does a
    // source value outside its own list.
    if (IsEnum(sc) && EnumItemsDiffer(st, dt)) {
      if (v >= srcCount) {
        r = 0;
      } else {
        const uInt8* text = EnumItem(st, v);
        int32 idx = text ? EnumFindItem(text, dt) : -1;
        r = idx >= 0 ? uInt16(idx) : (v < dstCount ? v : 0);
      }
    } else {
      r = v < dstCount ? v : 0;
    }
    NumConvert(kTDU16, &r, Repr(dc), dst);
    return kNoErr;
  }
  if (sc == dc) {
    std::memmove(dst, src, size_t(NumTypeSize(Repr(sc))));
    return kNoErr;
  }
  NumConvert(Repr(sc), src, Repr(dc), dst);
  return kNoErr;
}

// The line is passed in from the call, so the failure message points at the test that refused the
// types and not at this helper.
MgErr Incompatible(int32 line) {
  DBFailure(MG_SOURCE_FILE, line, "ConvertData: incompatible types");
  return kErrBadArg;
}

}  // namespace

extern "C" {

// ---- Copy ----

MgErr CopyStringHandle(Handle src, Handle* slot) {
  // A null source counts as an empty string, so after success the slot holds a handle in any case.
  // An existing handle is resized in place and not replaced, which TypeCastData depends on when it
  // passes a copy of the caller's handle. When slot and source are the same handle there is
  // nothing to do.
  if (src != nullptr && src == *slot) return kNoErr;
  const int32 len = StrLen(src);
  if (*slot == nullptr) {
    Handle h = DZNewHandle(len + 4);
    if (h == nullptr) return kErrMemFull;
    *slot = h;
  } else if (StrLen(*slot) != len || DZGetHandleSize(*slot) < len + 4) {
    MG_TRY(DZSetHandleSize(*slot, len + 4));
  }
  DSPut32(**slot, len);
  if (len > 0) std::memcpy(**slot + 4, *src + 4, size_t(len));
  return kNoErr;
}

MgErr CopyPlainHandle(Handle src, Handle* slot) {
  if (src != nullptr && src == *slot) return kNoErr;
  const int32 n = src ? AZGetHandleSize(src) : 0;
  if (*slot == nullptr) {
    Handle h = AZNewHandle(n);
    if (h == nullptr) return kErrMemFull;
    *slot = h;
  } else {
    MG_TRY(AZSetHandleSize(*slot, n));
  }
  if (n > 0) std::memcpy(**slot, *src, size_t(n));
  return kNoErr;
}

// Follows the rule of the other copies: a null source becomes an empty path, and an existing
// target is overwritten in place. For a null target the duplicate is built in a local variable,
// and the slot is written only once that has succeeded.
MgErr CopyPathHandle(Handle src, Handle* slot) {
  if (src == nullptr) {
    Path p = FEmptyPath(*slot);
    if (p == nullptr) return kErrMemFull;
    *slot = p;
    return kNoErr;
  }
  if (src == *slot) return kNoErr;
  if (*slot != nullptr) return FPathCopy(*slot, src);
  Path p = src;
  MG_TRY(FPathDup(&p));
  *slot = p;
  return kNoErr;
}

// Arrays without handles are copied as one block. The others are first brought to the source's
// shape and then copied element by element, so that each element gets its own handles and shares
// none with the source. Element handles already in the target are reused.
MgErr CopyArrayHandle(const TypeDescriptor* arrayTd, Handle src, Handle* slot) {
  Arr a = ArrOf(arrayTd);
  if (!a.handles) return CopyFlatArray(src, slot, a.header);
  if (src != nullptr && src == *slot) return kNoErr;
  MG_TRY(ResizeArrayDimsToMatch(a.elem, a.n, slot, src));
  if (src == nullptr) return kNoErr;
  const int32 count = HandleCount(src, a.n, a.boolean);
  // Both addresses are worked out from the handles again in each pass instead of being carried
  // across the allocations that CopyData may make.
  for (int32 i = 0; i < count; ++i)
    MG_TRY(CopyData(a.elem, *src + a.header + i * a.esize, **slot + a.header + i * a.esize));
  return kNoErr;
}

// Deep copy between two values of the same type. dst must already hold valid data of that type,
// zeroed or live, because its handles are resized and reused instead of being overwritten. If a
// member fails, the members before it stay copied.
MgErr CopyData(const TypeDescriptor* td, const void* src, void* dst) {
  uInt8 c = td->code;
  if (IsNumeric(c)) {
    std::memmove(dst, src, size_t(NumTypeSize(Repr(c))));
    return kNoErr;
  }
  if (IsString(c)) return CopyStringHandle(GetH(src), reinterpret_cast<Handle*>(dst));
  switch (c) {
    case kTDVoid:
    case kTDWrap:
    case kTDHandle34:
    case kTDHandle35: return kNoErr;
    case kTDBoolean: std::memmove(dst, src, 2); return kNoErr;
    case kTDRefnum: std::memmove(dst, src, 4); return kNoErr;
    case kTDBlock:
    case kTDWrapData: std::memmove(dst, src, size_t(TypeDataSize(td))); return kNoErr;
    case kTDHandle: return CopyPlainHandle(GetH(src), reinterpret_cast<Handle*>(dst));
    case kTDPath: return CopyPathHandle(GetH(src), reinterpret_cast<Handle*>(dst));
    case kTDArray: return CopyArrayHandle(td, GetH(src), reinterpret_cast<Handle*>(dst));
    case kTDCluster:
      if (TypeHandleKind(td) == 0) {
        std::memmove(dst, src, size_t(TypeDataSize(td)));
        return kNoErr;
      }
      return ForMembers(td, [&](TypeDescriptor* m, int32 off) { return CopyData(m, At(src, off), At(dst, off)); });
    case kTDVariant: {
      int32 sel = Selector(td, src, true);
      if (sel < 0) return kNoErr;
      // When the target currently holds another member, its handles are released under the old
      // selector and the bytes cleared. Otherwise the bytes of the old member would be taken for
      // handles of the new one, for instance a number for a string handle. The selector itself
      // arrives with the member, whose first field it is.
      if (DSGetI16(dst) != sel && TypeHandleKind(td) != 0) {
        int32 size = TypeDataSize(td);
        (void)DisposeData(td, dst, At(dst, size));
        std::memset(dst, 0, size_t(size));
      }
      return CopyData(TypeNthElem(td, sel), src, dst);
    }
    default: MG_FAILURE("CopyData: unknown type code"); return kErrBadArg;
  }
}

// ---- Conversion ----

MgErr ConvertData(const TypeDescriptor* st, const TypeDescriptor* dt, const void* src, void* dst) {
  // Numbers convert to other number types; beyond that the codes must agree, and composite types
  // are converted part by part. As in CopyData, dst must hold valid data of its type. A mismatch
  // found inside a cluster is reported after the earlier members have already been converted.
  uInt8 sc = st->code, dc = dt->code;
  if (IsNumeric(sc)) return ConvertNumeric(st, dt, src, dst);
  if (IsString(sc) || sc == kTDPath) {
    if (dc != sc) return Incompatible(__LINE__);
    return CopyData(st, src, dst);
  }
  switch (sc) {
    case kTDVoid:
      if (dc != kTDVoid) return Incompatible(__LINE__);
      return kNoErr;
    case kTDBoolean:
      if (dc != kTDBoolean) return Incompatible(__LINE__);
      std::memmove(dst, src, 2);
      return kNoErr;
    case kTDHandle:
      // The word at byte 4 of both descriptors must match, but it is compared only when both are
      // long enough to have one.
      if (dc != sc || (st->size >= 6 && dt->size >= 6 && DSGetI16(At(st, 4)) != DSGetI16(At(dt, 4))))
        return Incompatible(__LINE__);
      return CopyData(st, src, dst);
    case kTDRefnum: {
      if (dc != sc) return Incompatible(__LINE__);
      // A descriptor shorter than 6 bytes counts as kind 0. A source of kind 0 is accepted by any
      // refnum target, while a source with a kind needs a target of the same kind.
      int32 sk = st->size >= 6 ? DSGetI16(At(st, 4)) : 0, dk = dt->size >= 6 ? DSGetI16(At(dt, 4)) : 0;
      if (sk != 0 && sk != dk) return Incompatible(__LINE__);
      std::memmove(dst, src, 4);
      return kNoErr;
    }
    case kTDBlock: {
      if (dc != sc) return Incompatible(__LINE__);
      int32 n = TypeDataSize(st);
      if (n != TypeDataSize(dt)) return kErrBadArg;
      std::memmove(dst, src, size_t(n));
      return kNoErr;
    }
    case kTDWrapData:
    case kTDWrap:
      if (TypeCompare(st, dt) & (kTCNumKind | kTCIncompatible | kTCDimCount | kTCDimSize | kTCMemberCount))
        return Incompatible(__LINE__);
      std::memmove(dst, src, size_t(TypeDataSize(dt)));
      return kNoErr;
    case kTDArray:
      if (dc != sc || DSGetI16(At(st, 4)) != DSGetI16(At(dt, 4))) return Incompatible(__LINE__);
      return ConvertArrayData(st, dt, GetH(src), reinterpret_cast<Handle*>(dst));
    case kTDCluster: {
      int32 n = Members(st);
      if (dc != sc || n != Members(dt)) return Incompatible(__LINE__);
      // Source and target offsets run separately, since members of different numeric types differ
      // in size and alignment. A 2-byte integer in one cluster may stand where the other has an
      // 8-byte float.
      int32 so = 0, dof = 0;
      for (int32 i = 0; i < n; ++i) {
        const TypeDescriptor* sm = TypeNthElem(st, i);
        const TypeDescriptor* dm = TypeNthElem(dt, i);
        if (sm == nullptr || dm == nullptr) return kErrBadArg;
        so = AlignDataOffset(sm, so);
        dof = AlignDataOffset(dm, dof);
        MG_TRY(ConvertData(sm, dm, At(src, so), At(dst, dof)));
        so += TypeDataSize(sm);
        dof += TypeDataSize(dm);
      }
      return kNoErr;
    }
    case kTDVariant: {
      if (dc != sc || Members(st) != Members(dt)) return Incompatible(__LINE__);
      int32 sel = Selector(st, src, true);
      if (sel < 0) return kNoErr;
      // The target is released and cleared whatever its selector says, because even the same
      // member may be of a different type on the two sides. The member is then chosen in both
      // types by the source's selector.
      if (TypeHandleKind(dt) != 0) {
        int32 size = TypeDataSize(dt);
        (void)DisposeData(dt, dst, At(dst, size));
        std::memset(dst, 0, size_t(size));
      }
      return ConvertData(TypeNthElem(st, sel), TypeNthElem(dt, sel), src, dst);
    }
    default: return Incompatible(__LINE__);
  }
}

MgErr ConvertArrayData(const TypeDescriptor* sat, const TypeDescriptor* dat, Handle src, Handle* slot) {
  // Converts a whole array, giving the target the source's sizes. When the target elements hold no
  // handles, both element sizes agree and the comparison finds at most a kTCReprConvert
  // difference, the block is copied as it stands. Otherwise the target is resized and its elements
  // are converted one at a time.
  Arr s = ArrOf(sat), d = ArrOf(dat);
  if (!d.handles && s.esize == d.esize) {
    int32 diff = TypeCompare(d.elem, s.elem);
    if (diff == 0 || diff == kTCReprConvert) return CopyFlatArray(src, slot, 4 * d.n);
  }
  MG_TRY(ResizeArrayDimsToMatch(d.elem, d.n, slot, src));
  if (src == nullptr) return kNoErr;
  const int32 count = HandleCount(src, s.n, s.boolean);
  for (int32 i = 0; i < count; ++i)
    MG_TRY(ConvertData(s.elem, d.elem, *src + s.header + i * s.esize, **slot + d.header + i * d.esize));
  return kNoErr;
}

}  // extern "C"

// ---- Handles around calls of external code ----

namespace {

// Counts the list entries an exchange needs and answers nonzero when that number depends on the
// value and not only on the type. An array of three strings counts 1 + 3 = 4 and answers 1; an
// array of plain numbers counts 1 and answers 0. With null data, arrays count only themselves and
// a variant is taken as its first member.
int32 CountWalk(const TypeDescriptor* td, const void* data, int32* count) {
  uInt8 c = td->code;
  if (IsString(c) || c == kTDHandle || c == kTDPath) {
    ++*count;
    return 0;
  }
  switch (c) {
    case kTDArray: {
      Arr a = ArrOf(td);
      ++*count;
      if (!a.handles) return 0;
      Handle h = data ? GetH(data) : nullptr;
      if (h == nullptr) return 1;
      int32 flag = 1;
      const int32 n = HandleCount(h, a.n, a.boolean);
      for (int32 i = 0; i < n; ++i) flag |= CountWalk(a.elem, *h + a.header + i * a.esize, count);
      return flag;
    }
    case kTDCluster: {
      if (TypeHandleKind(td) == 0) return 0;
      int32 flag = 0;
      (void)ForMembers(td, [&](TypeDescriptor* m, int32 off) {
        flag |= CountWalk(m, data ? At(data, off) : nullptr, count);
        return kNoErr;
      });
      return flag;
    }
    case kTDVariant: {
      int32 sel = data ? DSGetI16(data) : 0;
      if (sel < 0 || sel >= Members(td)) return 1;
      CountWalk(TypeNthElem(td, sel), data, count);
      return 1;
    }
    default: return 0;
  }
}

// One walk serves both directions: toPointers exchanges handles for addresses, else back.
struct Exchange {
  // The first 4 bytes of the list hold the index of the next entry, and the entries follow from
  // byte 4. The walk continues from whatever index it finds there, so the caller has to set it to
  // 0 before each direction.
  Handle list;
  uInt32 capacity;  // handles the list can hold
  bool toPointers;

  // Stores or fetches one handle in walk order. There is no other link between an entry and its
  // place in the data, so the way back must see the same type and the same structure as the way
  // out; otherwise handles would come back into the wrong slots.
  bool Next(Handle* h) {
    uInt32 i = uInt32(DSGetI32(*list));
    if (i >= capacity) {
      MG_FAILURE("handle list too small");
      return false;
    }
    if (toPointers) PutH(*list + 4 + 4 * i, *h);
    else *h = GetH(*list + 4 + 4 * i);
    DSPut32(*list, int32(i + 1));
    return true;
  }

  // Replaces each string or array handle in data by an address, or puts the handles back. copy,
  // when given, is a second image of the value that receives the same entries; plain members are
  // copied into it on the way out and taken from it on the way back. Handles, paths and the two
  // other string codes are refused with kErrBadArg.
  MgErr Walk(const TypeDescriptor* td, void* data, void* copy) {
    uInt8 c = td->code;
    if (c == kTDString) {
      if (toPointers) {
        Handle h = GetH(data);
        if (!Next(&h)) return kErrBadArg;
        // The address skips the length word, so it is that of the first character. An empty or
        // missing string becomes a null address, yet its handle is still entered in the list and
        // comes back.
        void* p = h == nullptr || DSGetI32(*h) == 0 ? nullptr : *h + 4;
        PutH(data, static_cast<Handle>(p));
        if (copy) PutH(copy, static_cast<Handle>(p));
      } else {
        Handle h = nullptr;
        if (!Next(&h)) return kErrBadArg;
        PutH(data, h);
        if (copy) PutH(copy, h);
      }
      return kNoErr;
    }
    switch (c) {
      case kTDArray: {
        Arr a = ArrOf(td);
        Handle h = toPointers ? GetH(data) : nullptr;
        // The array's own handle is entered before those of its elements. On the way back this
        // order is essential, because the elements can only be reached once the handle has been
        // fetched from the list.
        if (!Next(&h)) return kErrBadArg;
        if (!toPointers) {
          PutH(data, h);
          if (copy) PutH(copy, h);
        } else {
          const int32 n = HandleCount(h, a.n, a.boolean);
          void* p = h == nullptr || n == 0 ? nullptr : *h + a.header;
          PutH(data, static_cast<Handle>(p));
          if (copy) PutH(copy, static_cast<Handle>(p));
        }
        if (h == nullptr || !a.handles) return kNoErr;
        const int32 n = HandleCount(h, a.n, a.boolean);
        // Elements are exchanged in place inside the array's block. No copy is passed along, since
        // data and copy both hold the address of that same block.
        for (int32 i = 0; i < n; ++i) MG_TRY(Walk(a.elem, *h + a.header + i * a.esize, nullptr));
        return kNoErr;
      }
      case kTDCluster:
        if (TypeHandleKind(td) == 0) break;
        return ForMembers(
            td, [&](TypeDescriptor* m, int32 off) { return Walk(m, At(data, off), copy ? At(copy, off) : nullptr); });
      case kTDVariant: {
        int32 sel = Selector(td, data, true);
        if (sel < 0) return kNoErr;
        return Walk(TypeNthElem(td, sel), data, copy);
      }
      case kTDHandle:
      case kTDPath:
      case kTDString33:
      case kTDString37: MG_FAILURE("only strings and arrays are passed to external code"); return kErrBadArg;
      default: break;
    }
    if (copy) {
      const size_t n = size_t(TypeDataSize(td));
      // On the way back the copy is the source, so changes that the external code made to plain
      // values in it end up in data.
      if (toPointers) std::memmove(copy, data, n);
      else std::memmove(data, copy, n);
    }
    return kNoErr;
  }
};

// One entry takes 4 bytes after the index word, so a 20-byte list holds 4 handles. A list that is
// a handle of neither zone has capacity 0, and the first entry then fails in Next.
uInt32 ListCapacity(Handle list) {
  int32 size = AZIsHandle(list) ? AZGetHandleSize(list) : DZIsHandle(list) ? DZGetHandleSize(list) : 0;
  return size >= 4 ? uInt32(size - 4) / 4 : 0;
}

MgErr ExchangeAll(void* data, void* copy, Handle th, int32 off, Handle list, bool toPointers) {
  if (list == nullptr) return kErrBadArg;
  Exchange x{list, ListCapacity(list), toPointers};
  return x.Walk(TDAt(th, off), data, copy);
}

}  // namespace

extern "C" {

int32 CountDataHandles(const TypeDescriptor* td, const void* data, int32* count) {
  *count = 0;
  return CountWalk(td, data, count);
}

int32 CountDataHandlesAt(Handle th, int32 off, const void* data, int32* count) {
  return CountDataHandles(TDAt(th, off), data, count);
}

MgErr HandlesToPointers(void* data, void* copy, Handle th, int32 off, Handle list) {
  return ExchangeAll(data, copy, th, off, list, true);
}

MgErr PointersToHandles(void* data, void* copy, Handle th, int32 off, Handle list) {
  return ExchangeAll(data, copy, th, off, list, false);
}

}  // extern "C"

// ---- Flattened data ----
//
// The image is big-endian and holds no addresses. Sizes are computed before writing, so every
// image is written into a block allocated once. Readers take untrusted bytes: every length and
// count is checked against the bytes that remain before anything is allocated, and the readers
// that answer for a whole value (from a handle, a string or a stream) read into fresh data and
// hand it over only when the whole image was good, so a bad image leaves the caller's data as it
// was.

namespace {

// These two options are global and describe how an image being read was laid out. The functions
// that write images refuse to run while either is set, because the writer knows only one layout.
bool OldExt() { return gFlattenOptions.oldExtForm != 0; }
bool EvenPad() { return gFlattenOptions.evenPadding != 0; }

// Codes whose elements move as one block of single bytes.
bool ArrayBlockUnit(uInt8 c) { return c == kTDI8 || c == kTDU8 || c == kTDEnumU8; }

// Flattened bytes of a fixed-size scalar code, -1 for any other code. Real extended numbers
// take 12 bytes in the old form (oldExt), 16 otherwise.
int32 ScalarFlatSize(uInt8 c, bool oldExt) {
  switch (c) {
    case kTDVoid:
    case kTDWrap: return 0;
    case kTDI8:
    case kTDU8:
    case kTDEnumU8: return 1;
    case kTDI16:
    case kTDU16:
    case kTDEnumU16:
    case kTDBoolean: return 2;
    case kTDI32:
    case kTDU32:
    case kTDEnumU32:
    case kTDSgl:
    case kTDUnitSgl:
    case kTDRefnum: return 4;
    case kTDI64:
    case kTDU64:
    case kTDDbl:
    case kTDUnitDbl:
    case kTDCSgl:
    case kTDUnitCSgl: return 8;
    case kTDExt:
    case kTDUnitExt: return oldExt ? kOldFlatExtSize : kFlatExtSize;
    case kTDCDbl:
    case kTDUnitCDbl: return 16;
    case kTDCExt:
    case kTDUnitCExt: return 2 * kFlatExtSize;
    default: return -1;
  }
}

// Reserved handle kinds: their 4 data bytes are written as zeros and read back as zeros, so
// that no address goes into an image and none comes out of one.
bool Reserved(uInt8 c) { return c == kTDHandle34 || c == kTDHandle35; }

// s and d must not overlap. Reversing the bytes 1, 2, 3 in place would give 3, 2, 3, as the first
// store destroys what the last one needs.
void Swap(const uInt8* s, uInt8* d, int32 n) {
  for (int32 i = 0; i < n; ++i) d[i] = s[n - 1 - i];
}

// The unit in which a block of elements of this code is byte-swapped as a whole (the flattened
// form is the data with each unit reversed), 0 when there is none.
int32 SwapUnit(uInt8 c) {
  // Complex numbers are swapped by halves, so the real part stays in front. Extended numbers give
  // 0 since they need a conversion and not just a reversal, and single-byte codes give 0 because
  // ArrayBlockUnit covers them.
  switch (c) {
    case kTDCSgl:
    case kTDUnitCSgl: return 4;
    case kTDCDbl:
    case kTDUnitCDbl: return 8;
    case kTDExt:
    case kTDUnitExt:
    case kTDCExt:
    case kTDUnitCExt: return 0;
    default: {
      int32 n = ScalarFlatSize(c, false);
      return n >= 2 ? n : 0;
    }
  }
}

// Reverses each unit of a block (bytes a multiple of unit). Units of 2, 4 and 8 bytes go a
// 32-bit word at a time, and for them s and d may be the same block.
void SwapBlock(const uInt8* s, uInt8* d, int32 bytes, int32 unit) {
  int32 i = 0;
  switch (unit) {
    case 2:
      for (; i < bytes; i += 2) {
        uInt16 v;
        std::memcpy(&v, s + i, 2);
        v = __builtin_bswap16(v);
        std::memcpy(d + i, &v, 2);
      }
      return;
    case 4:
      for (; i < bytes; i += 4) {
        uInt32 v;
        std::memcpy(&v, s + i, 4);
        v = __builtin_bswap32(v);
        std::memcpy(d + i, &v, 4);
      }
      return;
    case 8:
      for (; i < bytes; i += 8) {
        // Both words are loaded before either is stored, which is what lets source and target be
        // the same block. The words change places and are swapped inside as well: the bytes 01 to
        // 08 come out as 08 to 01.
        uInt32 lo, hi;
        std::memcpy(&lo, s + i, 4);
        std::memcpy(&hi, s + i + 4, 4);
        lo = __builtin_bswap32(lo);
        hi = __builtin_bswap32(hi);
        std::memcpy(d + i, &hi, 4);
        std::memcpy(d + i + 4, &lo, 4);
      }
      return;
    default:
      for (; i < bytes; i += unit) Swap(s + i, d + i, unit);
  }
}

// Converts a fixed-size scalar between host and flattened form: the swaps are the same both
// ways; extended parts go through the direction's conversion with its source and target widths.
template <typename ExtConv> void ConvertScalar(uInt8 c, const uInt8* s, uInt8* d, ExtConv ext, int32 sExt, int32 dExt) {
  switch (c) {
    case kTDExt:
    case kTDUnitExt: ext(s, d); return;
    case kTDCExt:
    case kTDUnitCExt:
      ext(s, d);
      // The two parts of a complex extended number have different widths in memory and in the
      // image, so the second part is found with a separate step for source and target.
      ext(s + sExt, d + dExt);
      return;
    case kTDCSgl:
    case kTDUnitCSgl:
      Swap(s, d, 4);
      Swap(s + 4, d + 4, 4);
      return;
    case kTDCDbl:
    case kTDUnitCDbl:
      Swap(s, d, 8);
      Swap(s + 8, d + 8, 8);
      return;
    default: Swap(s, d, ScalarFlatSize(c, false));
  }
}

// Writes a fixed-size scalar in its flattened form.
void PutScalar(uInt8 c, const uInt8* s, uInt8* d) {
  ConvertScalar(
      c, s, d, [](const uInt8* x, uInt8* y) { ExtToFlat(x, y); }, kExtSize, kFlatExtSize);
}

// Reads a fixed-size scalar from its flattened form (the extended layout from the options).
void GetScalar(uInt8 c, const uInt8* s, uInt8* d) {
  ConvertScalar(
      c, s, d, [](const uInt8* x, uInt8* y) { FlatToExt(x, y); }, kFlatExtSize, kExtSize);
}

// The element count of an array handle's sizes as flattened (words for booleans), -1 invalid.
int32 DataCount(const Arr& a, Handle h) { return HandleCount(h, a.n, a.boolean); }

// Whether a reader skips a pad byte before a member or element of this type at pos.
bool PadsBefore(const TypeDescriptor* m, int64 pos, bool pad) { return pad && (pos & 1) && TypeDataSize(m) != 1; }

// Whether every value of the type has the same image size: no handles, and no variant, whose
// image is only its chosen member.
bool FixedImage(const TypeDescriptor* td) {
  // Sizer relies on this answer to measure one element and multiply. Returning an error from the
  // callback has no other meaning than ending the walk at the first member that varies.
  if (TypeHandleKind(td) != 0 || td->code == kTDVariant) return false;
  if (td->code != kTDCluster) return true;
  bool fixed = true;
  (void)ForMembers(td, [&](TypeDescriptor* m, int32) {
    fixed = fixed && FixedImage(m);
    return fixed ? kNoErr : kErrBadArg;
  });
  return fixed;
}

// Image size computation: pos advances over the image (pad bytes included when pad is set).
struct Sizer {
  bool oldExt, pad;
  // The position is kept in 64 bits so that a sum past 2 GB is seen by ImageSize instead of
  // wrapping around.
  int64 pos = 0;
  bool bad = false;

  // Adds the image size of one value. With null data the size follows from the type alone:
  // strings, handles, paths and arrays of variable size add nothing, and a variant counts as its
  // largest member. TypeCastData uses that form to learn how many bytes an element takes.
  void Value(const TypeDescriptor* td, const void* data) {
    uInt8 c = td->code;
    int32 fs = ScalarFlatSize(c, oldExt);
    if (fs >= 0) {
      pos += fs;
      return;
    }
    if (IsString(c) || c == kTDHandle) {
      if (data) pos += 4 + (c == kTDHandle ? (GetH(data) ? AZGetHandleSize(GetH(data)) : 0) : StrLen(GetH(data)));
      return;
    }
    switch (c) {
      case kTDPath:
        if (data) pos += FFlattenPath(GetH(data), nullptr);
        return;
      case kTDArray: {
        Arr a = ArrOf(td);
        if (!data) {
          if (!TypeIsFixedSize(td)) return;
          int32 count = DimsElemCount(a.dims, a.n);
          if (count < 0) {
            Bad();
            return;
          }
          Elements(a, count, nullptr);
          return;
        }
        Handle h = GetH(data);
        pos += 4 * a.n;
        if (h == nullptr) return;
        int32 count = DataCount(a, h);
        if (count < 0) {
          Bad();
          return;
        }
        Elements(a, count, h);
        return;
      }
      case kTDCluster:
        (void)ForMembers(td, [&](TypeDescriptor* m, int32 off) {
          if (PadsBefore(m, pos, pad)) ++pos;
          Value(m, data ? At(data, off) : nullptr);
          return kNoErr;
        });
        return;
      case kTDVariant: {
        if (data) {
          int32 sel = Selector(td, data, true);
          if (sel >= 0) Value(TypeNthElem(td, sel), data);
          return;
        }
        int64 start = pos, largest = pos;
        // The members are measured from the same starting position and the furthest end wins.
        // Starting at the real position, not at 0, keeps the pad bytes right, since they depend on
        // odd and even.
        for (int32 i = 0, n = Members(td); i < n; ++i) {
          pos = start;
          Value(TypeNthElem(td, i), nullptr);
          if (pos > largest) largest = pos;
        }
        pos = largest;
        return;
      }
      default: pos += TypeDataSize(td);
    }
  }

  void Elements(const Arr& a, int32 count, Handle h) {
    if (count == 0) return;
    if (h == nullptr || FixedImage(a.elem)) {
      // Handle-free elements have one size: multiply instead of walking.
      int64 start = pos;
      // One element is measured from position 0, which stands for any even position. That fits,
      // because with padding on, elements of a size other than 1 begin at even positions.
      pos = 0;
      Value(a.elem, nullptr);
      int64 es = pos;
      pos = start;
      if (pad && TypeDataSize(a.elem) != 1) {
        if (pos & 1) ++pos;
        // An element of odd size is followed by one pad byte, except the last. Three elements of 5
        // bytes from position 8 start at 8, 14 and 20 and end at 25, which is 3 * 5 + 2 = 17
        // bytes.
        pos += (es & 1) ? count * es + (count - 1) : count * es;
      } else {
        pos += count * es;
      }
      return;
    }
    if (IsString(a.elem->code) && !pad) {
      // Strings: a length word and the bytes each.
      const uInt8* p = *h + a.header;
      for (int32 i = 0; i < count; ++i, p += 4) pos += 4 + StrLen(GetH(p));
      return;
    }
    for (int32 i = 0; i < count && !bad; ++i) {
      if (PadsBefore(a.elem, pos, pad)) ++pos;
      Value(a.elem, *h + a.header + i * a.esize);
    }
  }

  void Bad() {
    if (!bad) MG_FAILURE("flattened size of an array with an invalid size");
    bad = true;
  }
};

// The image size under the given options; -1 (after an internal failure) when it cannot be.
int32 ImageSize(const TypeDescriptor* td, const void* data, bool oldExt, bool pad) {
  // Runs a Sizer and narrows its result. Negative answers must be caught by the caller before it
  // allocates, because -1 stands for an array with invalid sizes as well as for an image over 2
  // GB.
  Sizer z{oldExt, pad};
  z.Value(td, data);
  if (z.bad) return -1;
  if (z.pos > 0x7FFFFFFF) {
    MG_FAILURE("flattened image larger than 2 GB");
    return -1;
  }
  return int32(z.pos);
}

uInt8* Write(const TypeDescriptor* td, const void* data, uInt8* d);

// Writes count elements of an array, the first at base, without the dimension words.
uInt8* WriteElements(const Arr& a, int32 count, const uInt8* base, uInt8* d) {
  // The three fast paths give the same bytes as writing element by element, and the total must
  // equal what Sizer computed for the same array. The returned pointer is the end of what was
  // written, which lets callers chain writes and compare the end with the size they allocated.
  if (ArrayBlockUnit(a.elem->code)) {
    std::memcpy(d, base, size_t(count));
    return d + count;
  }
  if (int32 unit = SwapUnit(a.elem->code); unit > 0) {
    SwapBlock(base, d, count * a.esize, unit);
    return d + count * a.esize;
  }
  if (IsString(a.elem->code)) {
    for (int32 i = 0; i < count; ++i, base += 4) {
      Handle h = GetH(base);
      int32 n = StrLen(h);
      BEPut32(d, uInt32(n));
      if (n > 0) std::memcpy(d + 4, *h + 4, size_t(n));
      d += 4 + n;
    }
    return d;
  }
  for (int32 i = 0; i < count; ++i) d = Write(a.elem, base + i * a.esize, d);
  return d;
}

// Writes one value and answers the address after it. There is no bound check, so the block at d
// must have at least WriteSize bytes for the same data. No pad bytes are written, and extended
// numbers take the 16-byte form whatever the reading options say, to stay in step with WriteSize.
uInt8* Write(const TypeDescriptor* td, const void* data, uInt8* d) {
  uInt8 c = td->code;
  if (ScalarFlatSize(c, false) >= 0) {
    PutScalar(c, static_cast<const uInt8*>(data), d);
    return d + ScalarFlatSize(c, false);
  }
  if (IsString(c)) {
    Handle h = GetH(data);
    int32 n = StrLen(h);
    BEPut32(d, uInt32(n));
    if (n > 0) std::memcpy(d + 4, *h + 4, size_t(n));
    return d + 4 + n;
  }
  switch (c) {
    case kTDHandle: {
      Handle h = GetH(data);
      int32 n = h ? AZGetHandleSize(h) : 0;
      BEPut32(d, uInt32(n));
      if (n > 0) std::memcpy(d + 4, *h, size_t(n));
      return d + 4 + n;
    }
    case kTDPath: return d + FFlattenPath(GetH(data), d);
    case kTDArray: {
      Arr a = ArrOf(td);
      Handle h = GetH(data);
      if (h == nullptr) {
        // A null array is written as one with all sizes 0. The reader turns it into an empty
        // handle, so the difference between null and empty does not survive a round trip.
        std::memset(d, 0, 4 * size_t(a.n));
        return d + 4 * a.n;
      }
      int32 count = DataCount(a, h);
      if (count < 0) {
        MG_FAILURE("flattening an array with an invalid size");
        return d;
      }
      for (int32 i = 0; i < a.n; ++i) BEPut32(d + 4 * i, uInt32(DSGetI32(*h + 4 * i)));
      return WriteElements(a, count, *h + a.header, d + 4 * a.n);
    }
    case kTDCluster:
      (void)ForMembers(td, [&](TypeDescriptor* m, int32 off) {
        d = Write(m, At(data, off), d);
        return kNoErr;
      });
      return d;
    case kTDVariant: {
      int32 sel = Selector(td, data, true);
      // No separate selector is written: it is the first field of the member and goes out with it.
      // HandleReader and StreamReader count on this when they look at the selector and then read
      // the member from the same position.
      return sel < 0 ? d : Write(TypeNthElem(td, sel), data, d);
    }
    default: {
      int32 n = TypeDataSize(td);
      if (Reserved(c)) std::memset(d, 0, size_t(n));
      else std::memcpy(d, data, size_t(n));
      return d + n;
    }
  }
}

// Size of the image the writer makes (the reading options do not apply to writing).
int32 WriteSize(const TypeDescriptor* td, const void* data) { return ImageSize(td, data, false, false); }

// The least number of bytes any image of the type takes (pad bytes aside).
int64 MinImage(const TypeDescriptor* td) {
  // HandleReader::Array divides the remaining bytes by this to bound an element count from the
  // image. A cluster of a 4-byte integer and a string takes at least 4 + 4 = 8 bytes, so 1000 of
  // them need 8000. The figure may be too low but must not be too high, or good images would be
  // refused.
  uInt8 c = td->code;
  int32 fs = ScalarFlatSize(c, OldExt());
  if (fs >= 0) return fs;
  if (IsString(c) || c == kTDHandle || c == kTDPath) return 4;
  switch (c) {
    case kTDArray: return 4 * int64(ArrOf(td).n);
    case kTDCluster: {
      int64 sum = 0;
      (void)ForMembers(td, [&](TypeDescriptor* m, int32) {
        sum += MinImage(m);
        return kNoErr;
      });
      return sum;
    }
    case kTDVariant: {
      int64 least = -1;
      for (int32 i = 0, n = Members(td); i < n; ++i) {
        int64 k = MinImage(TypeNthElem(td, i));
        if (least < 0 || k < least) least = k;
      }
      return least < 0 ? 0 : least;
    }
    default: return TypeDataSize(td);
  }
}

// Bytes of a handle of either zone, 0 for null.
int32 AnyHandleSize(Handle h) {
  // A handle known to neither zone counts as 0 bytes, so the range checks of the readers treat it
  // as an image with nothing in it.
  if (h == nullptr) return 0;
  if (DZIsHandle(h)) return DZGetHandleSize(h);
  if (AZIsHandle(h)) return AZGetHandleSize(h);
  return 0;
}

// Reader of an image in a handle: positions count from the handle's start (even padding).
struct HandleReader {
  Handle src;
  int64 pos, end;
  bool pad;
  bool failed = false;  // malformed, short or memory: the result exceeds the bytes available

  // The address is taken from the handle at each use instead of being kept, while pos and end stay
  // valid as plain numbers.
  const uInt8* Here() const { return *src + pos; }
  // Compares with the difference in 64 bits instead of adding to pos, so a huge length from the
  // image cannot wrap past the test.
  bool Has(int64 n) const { return n >= 0 && n <= end - pos; }
  void Fail() { failed = true; }

  // Reads one value into data (valid data of the type, whose handles are reused).
  void Value(TypeDescriptor* td, void* data) {
    // Reads one value and advances pos. Failure is a flag and not a return value: once failed is
    // set, the loops over members and elements stop, and the value is left partly filled. Callers
    // that must keep old data read into a Staging block first.
    uInt8 c = td->code;
    int32 fs = ScalarFlatSize(c, OldExt());
    if (fs >= 0) {
      if (!Has(fs)) {
        std::memset(data, 0, size_t(TypeDataSize(td)));
        return Fail();
      }
      if (fs > 0) GetScalar(c, Here(), static_cast<uInt8*>(data));
      pos += fs;
      return;
    }
    if (IsString(c) || c == kTDHandle) return Counted(c, data);
    switch (c) {
      case kTDPath: {
        Path p = GetH(data);
        int64 avail = end - pos;
        int32 r = FUnflattenPath(Here(), &p, int32(avail));
        // p goes back into the slot before the result is judged, so that whatever path the call
        // left there stays owned by the data and is released with it.
        PutH(data, p);
        if (r < 0 || r > avail) return Fail();
        pos += r;
        return;
      }
      case kTDArray: return Array(td, data);
      case kTDCluster:
        (void)ForMembers(td, [&](TypeDescriptor* m, int32 off) {
          if (PadsBefore(m, pos, pad)) ++pos;
          Value(m, At(data, off));
          return failed ? kErrBadArg : kNoErr;
        });
        return;
      case kTDVariant: {
        if (!Has(2)) return Fail();
        // The selector is looked at without moving pos, because the member's first field reads the
        // same two bytes again.
        int32 sel = int16(BEGet16(Here()));
        if (sel < 0 || sel >= Members(td)) {
          (void)ReportError(kErrVariantTag, nullptr);
          return Fail();
        }
        // Handles of the member that was there before are released under its own selector before
        // the bytes are given a new meaning. Data from Staging is zeroed, so there this finds
        // nothing to free.
        if (DSGetI16(data) != sel && TypeHandleKind(td) != 0) {
          int32 size = TypeDataSize(td);
          (void)DisposeData(td, data, At(data, size));
          std::memset(data, 0, size_t(size));
        }
        return Value(TypeNthElem(td, sel), data);
      }
      default: {
        int32 n = TypeDataSize(td);
        if (!Has(n)) {
          std::memset(data, 0, size_t(n));
          return Fail();
        }
        if (Reserved(c)) std::memset(data, 0, size_t(n));
        else std::memcpy(data, Here(), size_t(n));
        pos += n;
      }
    }
  }

  // A string (data zone, with its length word) or a plain handle (application zone).
  void Counted(uInt8 c, void* data) {
    // Reads a length word and that many bytes. The text "abc" is 00 00 00 03 followed by its three
    // letters and moves pos by 7. The length is checked against the remaining bytes before a
    // handle is made or resized. A string keeps its length word in the handle, a plain handle
    // holds the bytes alone.
    if (!Has(4)) return Fail();
    int32 n = int32(BEGet32(Here()));
    if (n < 0 || !Has(4 + int64(n))) return Fail();
    const bool str = c != kTDHandle;
    const int32 size = str ? n + 4 : n;
    Handle h = GetH(data);
    if (h == nullptr) {
      h = str ? DZNewHandle(size) : AZNewHandle(size);
      if (h == nullptr) return Fail();
      PutH(data, h);
    } else if ((str ? DZSetHandleSize(h, size) : AZSetHandleSize(h, size)) != kNoErr) {
      return Fail();
    }
    if (str) DSPut32(*h, n);
    if (n > 0) std::memcpy(*h + (str ? 4 : 0), Here() + 4, size_t(n));
    pos += 4 + int64(n);
  }

  void Array(TypeDescriptor* td, void* data) {
    Arr a = ArrOf(td);
    if (!Has(4 * int64(a.n))) return Fail();
    std::vector<int32> sizes(size_t(a.n));
    for (int32 i = 0; i < a.n; ++i) sizes[size_t(i)] = int32(BEGet32(Here() + 4 * i));
    int32 count = a.boolean ? BoolArrayWordCount(a.n, sizes.data()) : ArrayElemCount(a.n, sizes.data());
    if (count < 0) return Fail();
    // A count that the remaining bytes cannot hold is refused before anything is allocated.
    int64 least = MinImage(a.elem);
    // If 40 bytes remain after the sizes, an array of strings, at least 4 bytes each, may claim 10
    // elements but not 11. This test also covers the block paths below, which copy without asking
    // again how much is left. A least size of 0 says nothing, and SetArraySize's own limit is then
    // what remains.
    if (least > 0 && count > (end - pos - 4 * int64(a.n)) / least) return Fail();
    Handle h = GetH(data);
    MgErr e = SetArraySize(a.elem, a.n, &h, count);
    // SetArraySize may have made a new handle, which is stored even after an error so that it is
    // not lost. The new sizes are written only after this call, because it counts the old elements
    // by the sizes still in the handle.
    PutH(data, h);
    if (e != kNoErr) return Fail();
    std::memcpy(*h, sizes.data(), 4 * size_t(a.n));
    pos += 4 * int64(a.n);
    if (ArrayBlockUnit(a.elem->code)) {
      std::memcpy(*h + a.header, Here(), size_t(count));
      pos += count;
      return;
    }
    // With even padding a pad byte may stand before an element, so the block path is taken only
    // when padding is off. The loop at the end handles the padded layout.
    if (int32 unit = SwapUnit(a.elem->code); unit > 0 && !pad) {
      SwapBlock(Here(), *h + a.header, count * a.esize, unit);
      pos += int64(count) * a.esize;
      return;
    }
    if (IsString(a.elem->code) && !pad) {
      for (int32 i = 0; i < count && !failed; ++i) Counted(a.elem->code, *h + a.header + 4 * i);
      return;
    }
    for (int32 i = 0; i < count && !failed; ++i) {
      if (PadsBefore(a.elem, pos, pad)) ++pos;
      Value(a.elem, *h + a.header + i * a.esize);
    }
  }
};

// Sets the reading options from an option word for one call and puts them back after it.
class OptionScope {
 public:
  // The old options are saved before the new ones are set, and the destructor puts them back on
  // every way out, early error returns included. Both options are replaced: a bit missing from the
  // word switches that option off for the call.
  explicit OptionScope(int32 word) : saved_(gFlattenOptions) {
    gFlattenOptions.oldExtForm = (word & kFlatOptOldExt) != 0;
    gFlattenOptions.evenPadding = (word & kFlatOptEvenPad) != 0;
  }
  ~OptionScope() { gFlattenOptions = saved_; }
  OptionScope(const OptionScope&) = delete;
  OptionScope& operator=(const OptionScope&) = delete;

 private:
  FlattenOptions saved_;
};

// Fresh data of a type (zeroed, holding no handles) that a reader fills; handed over to the
// caller's data only when the whole image read, else disposed.
class Staging {
 public:
  // The zeroed block makes a half-read value disposable at any point, since slots not reached yet
  // are null. For a type of size 0 no block is made and data() is null, which ok() accepts.
  explicit Staging(const TypeDescriptor* td) : td_(td), size_(TypeDataSize(td)) {
    bytes_ = size_ > 0 ? DZNewPtrClear(size_) : nullptr;
  }
  ~Staging() {
    if (bytes_) {
      if (!handedOver_) (void)DisposeData(td_, bytes_, bytes_ + size_);
      DZDisposePtr(bytes_);
    }
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  bool ok() const { return size_ == 0 || bytes_ != nullptr; }
  uInt8* data() { return bytes_; }
  // Moves the bytes, and with them the ownership of the handles, after releasing what dst held.
  // The flag then keeps the destructor from disposing handles that belong to dst; the block itself
  // is freed in either case.
  void HandOver(void* dst) {
    if (size_ == 0) return;
    (void)DisposeData(td_, dst, At(dst, size_));
    std::memcpy(dst, bytes_, size_t(size_));
    handedOver_ = true;
  }

 private:
  const TypeDescriptor* td_;
  int32 size_;
  Ptr bytes_;
  bool handedOver_ = false;
};

// Reader of an image through a callback; counter keeps the position's parity (even padding),
// and two bytes can be put back (a variant's selector is read again as its member's first field).
struct StreamReader {
  FlatStreamReader fn;
  void* ctx;
  bool pad;
  uInt32 counter = 0;
  uInt8 back[2];
  int32 nback = 0;

  // Bytes taken in one step when a length or count from the stream sizes a block: memory grows
  // with what actually arrives, not with what the stream claims.
  static constexpr int32 kStep = 1 << 16;

  // Serves put-back bytes first and asks the callback for the rest. A result of kNoErr is taken to
  // mean that all n bytes were delivered. The counter moves on for put-back bytes as well, which
  // is why whoever puts bytes back must also take them off the counter.
  MgErr Get(void* buf, int32 n) {
    uInt8* p = static_cast<uInt8*>(buf);
    while (n > 0 && nback > 0) {
      *p++ = back[0];
      back[0] = back[1];
      --nback;
      --n;
      ++counter;
    }
    if (n == 0) return kNoErr;
    MgErr e = fn(p, n, ctx);
    if (e == kNoErr) counter += uInt32(n);
    return e;
  }

  MgErr Pad(const TypeDescriptor* m) {
    if (!PadsBefore(m, counter, pad)) return kNoErr;
    uInt8 skip;
    return Get(&skip, 1);
  }

  // Reads n bytes into handle h from byte offset at on, growing it step by step to at + n.
  MgErr Fill(Handle h, bool dz, int32 at, int32 n) {
    // A claimed length of 150000 is read as 65536, 65536 and 18928 bytes, so a stream that ends
    // early has cost one step of memory at most beyond what came. The address is formed from the
    // handle after each resize, never before it.
    int32 got = 0;
    while (got < n) {
      int32 want = n - got < kStep ? n - got : kStep;
      MG_TRY(dz ? DZSetHandleSize(h, at + got + want) : AZSetHandleSize(h, at + got + want));
      MG_TRY(Get(*h + at + got, want));
      got += want;
    }
    return kNoErr;
  }

  // Reads a value into fresh data (its handle fields null).
  MgErr Value(TypeDescriptor* td, void* data) {
    uInt8 c = td->code;
    int32 fs = ScalarFlatSize(c, OldExt());
    if (fs >= 0) {
      uInt8 buf[2 * kFlatExtSize];
      if (fs == 0) return kNoErr;
      MG_TRY(Get(buf, fs));
      GetScalar(c, buf, static_cast<uInt8*>(data));
      return kNoErr;
    }
    if (IsString(c) || c == kTDHandle) {
      uInt8 len[4];
      MG_TRY(Get(len, 4));
      int32 n = int32(BEGet32(len));
      // A string handle needs 4 more bytes than its text, so lengths for which that sum would
      // leave 31 bits are refused.
      if (n < 0 || n > 0x7FFFFFFF - 4) return kErrBadArg;
      const bool str = c != kTDHandle;
      Handle h = str ? DZNewHandleClear(4) : AZNewHandleClear(0);
      if (h == nullptr) return kErrMemFull;
      // The handle goes into the data before it is filled, so a read error leaves it to the
      // staging block to dispose. The string's length word stays 0 until all bytes have arrived.
      PutH(data, h);
      MG_TRY(Fill(h, str, str ? 4 : 0, n));
      if (str) DSPut32(*h, n);
      return kNoErr;
    }
    switch (c) {
      case kTDPath: return PathValue(data);
      case kTDArray: return ArrayValue(td, data);
      case kTDCluster:
        return ForMembers(td, [&](TypeDescriptor* m, int32 off) {
          MG_TRY(Pad(m));
          return Value(m, At(data, off));
        });
      case kTDVariant: {
        uInt8 s[2];
        MG_TRY(Get(s, 2));
        int32 sel = int16(BEGet16(s));
        if (sel < 0 || sel >= Members(td)) {
          (void)ReportError(kErrVariantTag, nullptr);
          return kErrBadArg;
        }
        // The two selector bytes are returned to the reader because the member begins with them.
        // Taking 2 off the counter restores the position's parity, as Get counts them a second
        // time.
        back[0] = s[0];
        back[1] = s[1];
        nback = 2;
        counter -= 2;
        return Value(TypeNthElem(td, sel), data);
      }
      default: {
        int32 n = TypeDataSize(td);
        MG_TRY(n > 0 ? Get(data, n) : kNoErr);
        if (Reserved(c)) std::memset(data, 0, size_t(n));
        return kNoErr;
      }
    }
  }

  // Only the tagged form: "PTH0", the record length, the record (checked by the path reader).
  MgErr PathValue(void* data) {
    Handle buf = AZNewHandle(8);
    if (buf == nullptr) return kErrMemFull;
    MgErr e = Get(*buf, 8);
    uInt32 len = e == kNoErr ? BEGet32(*buf + 4) : 0;
    // The length after the tag must lie between 4 and a limit that leaves room for the 8 header
    // bytes, so the sums below stay within 31 bits.
    if (e == kNoErr && (std::memcmp(*buf, "PTH0", 4) != 0 || len < 4 || len > 0x7FFFFFF0u)) e = kErrBadArg;
    if (e == kNoErr) e = Fill(buf, false, 8, int32(len));
    if (e == kNoErr) {
      // Even padding is switched off for the path reader alone, and the caller's options are put
      // back right after the call, before the result is looked at.
      FlattenOptions saved = gFlattenOptions;
      gFlattenOptions.evenPadding = 0;
      Path p = nullptr;
      int32 r = FUnflattenPath(*buf, &p, int32(len) + 8);
      gFlattenOptions = saved;
      // The path must use up exactly the bytes that were read. A shorter or longer result means
      // that the record and its length disagree, and the path is disposed.
      if (r != int32(len) + 8) {
        if (p) FDisposePath(p);
        e = kErrBadArg;
      } else {
        PutH(data, p);
      }
    }
    AZDisposeHandle(buf);
    return e;
  }

  MgErr ArrayValue(TypeDescriptor* td, void* data) {
    Arr a = ArrOf(td);
    std::vector<uInt8> raw(4 * size_t(a.n));
    if (a.n > 0) MG_TRY(Get(raw.data(), 4 * a.n));
    std::vector<int32> sizes(size_t(a.n));
    for (int32 i = 0; i < a.n; ++i) sizes[size_t(i)] = int32(BEGet32(&raw[4 * size_t(i)]));
    int32 count = a.boolean ? BoolArrayWordCount(a.n, sizes.data()) : ArrayElemCount(a.n, sizes.data());
    // This only refuses counts that no handle could hold. How much is really allocated below
    // depends on the elements that arrive.
    if (count < 0 || (a.esize > 0 && count >= kArrayByteLimit / a.esize)) return kErrMemFull;
    // The handle grows with the elements read; on any error the elements read so far are
    // disposed and an empty array is left.
    Handle h = DZNewHandleClear(a.header);
    if (h == nullptr) return kErrMemFull;
    PutH(data, h);
    int32 done = 0;
    MgErr e = kNoErr;
    // The number of elements added per growth step, about 64 KB worth: 8192 for elements of 8
    // bytes, and 1 for elements of 64 KB or more.
    const int32 step = a.esize > 0 && a.esize < kStep ? kStep / a.esize : 1;
    while (done < count && e == kNoErr) {
      int32 next = count - done < step ? count : done + step;
      e = DZSetHandleSizeClear(h, a.header + next * a.esize);
      if (e != kNoErr) break;
      if (ArrayBlockUnit(a.elem->code)) {
        e = Get(*h + a.header + done, next - done);
        if (e == kNoErr) done = next;
        continue;
      }
      for (; done < next && e == kNoErr; ++done) {
        e = Pad(a.elem);
        if (e == kNoErr) e = Value(a.elem, *h + a.header + done * a.esize);
        if (e != kNoErr) ++done;  // the element that failed holds what it allocated
      }
    }
    if (e != kNoErr) {
      if (a.handles)
        for (int32 i = 0; i < done; ++i) {
          uInt8* p = *h + a.header + i * a.esize;
          (void)DisposeData(a.elem, p, p + a.esize);
        }
      (void)DZSetHandleSize(h, a.header);
      ZeroDims(h, a.n);
      return e;
    }
    // The sizes are written last. Until then they are 0 in the handle, so an array that is still
    // being read counts as empty for anyone who looks at it.
    std::memcpy(*h, sizes.data(), 4 * size_t(a.n));
    return kNoErr;
  }
};

}  // namespace

extern "C" {

// Answers the size an image has under the current reading options, unlike WriteSize, which ignores
// them. With null data it gives the size the type alone determines. An error also shows as 0, so 0
// does not tell an empty image from a failure.
int32 FlattenedSize(const TypeDescriptor* td, const void* data) {
  int32 n = ImageSize(td, data, OldExt(), EvenPad());
  return n < 0 ? 0 : n;
}

uInt8* FlattenData(uInt8* dst, const TypeDescriptor* td, const void* data) {
  // dst must have room for the whole image, as nothing is checked while writing. With a reading
  // option set, nothing is written and dst comes back unchanged.
  if (EvenPad()) {
    MG_FAILURE("flattening with the even-padding option set");
    return dst;
  }
  if (OldExt()) {
    MG_FAILURE("flattening with the old extended form set");
    return dst;
  }
  return Write(td, data, dst);
}

MgErr FlattenToString(Handle str, const TypeDescriptor* td, const void* data) {
  if (str == nullptr || EvenPad() || OldExt()) {
    MG_FAILURE("FlattenToString: no string, or a reading option set");
    return kErrBadArg;
  }
  // The size is computed first so that the string is resized once and written in one go. The
  // comparison afterwards guards the agreement between Sizer and Write, which must be changed
  // together.
  int32 n = WriteSize(td, data);
  if (n < 0 || n > 0x7FFFFFFF - 4) return kErrMemFull;
  MG_TRY(DZSetHandleSize(str, n + 4));
  DSPut32(*str, n);
  uInt8* end = Write(td, data, *str + 4);
  if (end != *str + 4 + n) MG_FAILURE("FlattenToString: image size");
  return kNoErr;
}

MgErr FlattenToStringAt(Handle str, Handle th, int32 off, const void* data) {
  return FlattenToString(str, TDAt(th, off), data);
}

// Answers h, or a new handle when h was null. After a null answer a handle that was passed in
// still belongs to the caller.
Handle FlattenToHandle(Handle h, const TypeDescriptor* td, const void* data) {
  if (EvenPad() || OldExt()) {
    MG_FAILURE("FlattenToHandle: a reading option set");
    return nullptr;
  }
  int32 n = WriteSize(td, data);
  if (n < 0) return nullptr;
  if (h == nullptr) {
    h = AZNewHandleClear(n);
    if (h == nullptr) return nullptr;
  } else if (AZSetHandleSize(h, n) != kNoErr) {
    return nullptr;
  }
  uInt8* end = Write(td, data, *h);
  if (end != *h + n) MG_FAILURE("FlattenToHandle: image size");
  return h;
}

Handle FlattenToHandleAt(Handle h, Handle th, int32 off, const void* data) {
  return FlattenToHandle(h, TDAt(th, off), data);
}

int32 UnflattenData(Handle src, int32 start, TypeDescriptor* td, void* data, int32 avail) {
  // A failed read is told by an answer greater than avail: with 10 bytes available it is 11. At
  // the largest 32-bit value no greater number exists, so avail itself is given.
  const int32 bad = avail < 0 ? 0 : (avail == 0x7FFFFFFF ? avail : avail + 1);
  const int32 size = AnyHandleSize(src);
  if (src == nullptr || start < 0 || avail < 0 || start > size || avail > size - start) return bad;
  // Positions are counted from the start of the handle, not from start, so odd and even for the
  // padding rule refer to the handle's first byte. data is read into directly and may be partly
  // changed after a failure; UnflattenFromHandle is the form that avoids this.
  HandleReader r{src, start, int64(start) + avail, EvenPad()};
  r.Value(td, data);
  return r.failed ? bad : int32(r.pos - start);
}

int32 UnflattenFromHandle(Handle src, int32 start, TypeDescriptor* td, void* data, int32 avail) {
  Staging s(td);
  if (!s.ok()) return avail < 0 ? 0 : avail + 1;
  int32 r = UnflattenData(src, start, td, s.data(), avail);
  if (r >= 0 && r <= avail) s.HandOver(data);
  return r;
}

int32 UnflattenFromHandleAt(Handle src, int32 start, Handle th, int32 off, void* data, int32 avail) {
  return UnflattenFromHandle(src, start, TDAt(th, off), data, avail);
}

int32 UnflattenFromString(Handle str, TypeDescriptor* td, void* data) {
  const int32 size = AnyHandleSize(str);
  if (str == nullptr || size < 4) return kFlatTooShort;
  int32 len = DSGetI32(*str);
  // The string's own length word is held against the real handle size before it is trusted as the
  // number of image bytes. The image starts at byte 4, which is even, so padding falls as if the
  // image started at 0.
  if (len < 0 || len > size - 4) return kFlatTooShort;
  int32 r = UnflattenFromHandle(str, 4, td, data, len);
  return r > len ? kFlatTooShort : 0;
}

int32 UnflattenFromStringAt(Handle str, Handle th, int32 off, void* data) {
  return UnflattenFromString(str, TDAt(th, off), data);
}

int32 UnflattenFromStringOpts(Handle str, TypeDescriptor* td, void* data, int32 options) {
  OptionScope scope(options);
  return UnflattenFromString(str, td, data);
}

int32 UnflattenFromStringOptsAt(Handle str, Handle th, int32 off, void* data, int32 options) {
  return UnflattenFromStringOpts(str, TDAt(th, off), data, options);
}

// Reads a value whose length is not known beforehand. On any error the staging block disposes what
// was read and data keeps its old value, but the bytes already taken from the stream are gone.
MgErr UnflattenFromStream(TypeDescriptor* td, void* data, FlatStreamReader reader, void* ctx) {
  if (reader == nullptr) return kErrBadArg;
  Staging s(td);
  if (!s.ok()) return kErrMemFull;
  StreamReader r{reader, ctx, EvenPad(), 0, {0, 0}, 0};
  MG_TRY(r.Value(td, s.data()));
  s.HandOver(data);
  return kNoErr;
}

}  // extern "C"

// ---- Default data ----
//
// A VI's default data is the concatenation of the images of the type-map members flagged as
// stored defaults (clusters without the flag are entered). The image comes from the VI's file:
// a data space is built from it only when every flagged member reads whole.

namespace {

bool StoredDefault(const TypeDescriptor* m) { return (m->flags & kTDFlagDefault) != 0; }

// The walk shared by sizing and writing: out null sizes, else writes at out.
struct DefaultsWriter {
  const uInt8* base;
  uInt8* out;
  int64 size = 0;
  bool bad = false;

  // Visits members in type order, which is the order DefaultsReader expects. A flagged member is
  // handled whole, an unflagged cluster is entered, and other members are passed over. at is the
  // cluster's offset from base, so members of nested clusters are found at at + off.
  void Walk(const TypeDescriptor* cluster, int32 at) {
    (void)ForMembers(cluster, [&](TypeDescriptor* m, int32 off) {
      const uInt8* data = base + at + off;
      if (StoredDefault(m)) {
        if (out) {
          out = Write(m, data, out);
        } else {
          int32 n = WriteSize(m, data);
          if (n < 0) bad = true;
          size += n;
        }
      } else if (m->code == kTDCluster) {
        Walk(m, at + off);
      }
      return bad ? kErrBadArg : kNoErr;
    });
  }
};

// A data-space type map fit to lay out a data space: a well-formed cluster whose first member
// is a fixed block covering the data-space header, so that no value lands in the header.
bool TypeMapOK(Handle tm) {
  if (tm == nullptr) return false;
  const int32 size = AnyHandleSize(tm);
  if (size < kTDMembersOffset || TypeDescCheck(*tm, size) != kNoErr) return false;
  const TypeDescriptor* td = reinterpret_cast<const TypeDescriptor*>(*tm);
  if (td->code != kTDCluster || Members(td) < 1) return false;
  const TypeDescriptor* head = TypeNthElem(td, 0);
  return head != nullptr && head->code == kTDBlock && !StoredDefault(head) &&
         TypeDataSize(head) >= kDataSpaceHeaderSize;
}

// Reads the stored defaults of a type map into a fresh data space (positions from the start of
// the handle that holds the image, for the even-padding rule).
struct DefaultsReader {
  Handle src;
  Handle ds;
  int64 pos, end;
  bool pad;
  bool failed = false;

  // Members of the cluster whose data starts at byte at of the data space; answers the offset
  // after its last member.
  int32 Walk(TypeDescriptor* cluster, int32 at) {
    int32 after = at;
    (void)ForMembers(cluster, [&](TypeDescriptor* m, int32 off) {
      void* data = *ds + at + off;
      if (StoredDefault(m)) {
        // Padding may move pos one past the end, so the bound is tested again before the
        // difference end - pos is used as a byte count.
        if (PadsBefore(m, pos, pad)) ++pos;
        if (pos > end) {
          failed = true;
        } else {
          int32 r = UnflattenFromHandle(src, int32(pos), m, data, int32(end - pos));
          if (r < 0 || r > end - pos) failed = true;
          else pos += r;
        }
      } else if (m->code == kTDCluster) {
        (void)Walk(m, at + off);
      } else if (TypeHandleKind(m) != 0) {
        // Members that are not in the image still need valid handles, so they get the empty
        // default of their type. Members without handles simply stay zero from the cleared data
        // space.
        if (InitData(m, data) != kNoErr) failed = true;
      }
      after = at + off + TypeDataSize(m);
      return failed ? kErrBadArg : kNoErr;
    });
    return after;
  }
};

}  // namespace

extern "C" {

int32 TypeMapHandlesDefaulted(const TypeDescriptor* cluster) {
  // Answers 1 when some member holds handles and is marked neither to be kept nor as a stored
  // default, looking into unflagged clusters. The walk ends at the first such member; the error
  // the callback returns is only the means of stopping it.
  int32 found = 0;
  (void)ForMembers(cluster, [&](TypeDescriptor* m, int32) {
    if (m->flags & (kTDFlagKeep | kTDFlagDefault)) return kNoErr;
    if (m->code == kTDCluster) found = TypeMapHandlesDefaulted(m);
    else if (TypeHandleKind(m) != 0) found = 1;
    return found ? kErrBadArg : kNoErr;
  });
  return found;
}

int32 DefaultDataSize(const TypeDescriptor* cluster, const void* base, int32 offset) {
  // Without an output address the writer only adds up sizes. FlattenDefaultMembers runs the same
  // walk with one, so both see the same members in the same order, and the size found here fits
  // what is written there.
  DefaultsWriter w{static_cast<const uInt8*>(base), nullptr};
  w.Walk(cluster, offset);
  if (w.bad) return -1;
  if (w.size > 0x7FFFFFFF) {
    MG_FAILURE("default data larger than 2 GB");
    return -1;
  }
  return int32(w.size);
}

uInt8* FlattenDefaultMembers(const TypeDescriptor* cluster, const void* base, int32 offset, uInt8* dst) {
  DefaultsWriter w{static_cast<const uInt8*>(base), dst};
  w.Walk(cluster, offset);
  return w.out;
}

Handle FlattenDefaultData(VIRecord** vi) {
  if (EvenPad() || OldExt()) {
    MG_FAILURE("FlattenDefaultData: a reading option set");
    return nullptr;
  }
  Handle ds = vi ? (*vi)->mainDS : nullptr;
  Handle tm = vi ? (*vi)->dsTypeMap : nullptr;
  if (ds == nullptr || tm == nullptr) {
    MG_FAILURE("FlattenDefaultData: a VI without a data space");
    return nullptr;
  }
  const TypeDescriptor* map = reinterpret_cast<const TypeDescriptor*>(*tm);
  // The members are read by offsets from the type map, so a data space smaller than the map would
  // be read past its end.
  if (TypeDataSize(map) > DZGetHandleSize(ds)) {
    MG_FAILURE("FlattenDefaultData: data space smaller than its type map");
    return nullptr;
  }
  int32 n = DefaultDataSize(map, *ds, 0);
  if (n < 0) return nullptr;
  Handle h = AZNewHandleClear(n);
  if (h == nullptr) return nullptr;
  // Neither the type map nor the data space moved: only a new handle was allocated.
  uInt8* end = FlattenDefaultMembers(reinterpret_cast<const TypeDescriptor*>(*tm), *ds, 0, *h);
  if (end != *h + n) MG_FAILURE("FlattenDefaultData: image size");
  return h;
}

int32 UnflattenDefaults(Handle defaults, int32 start, TypeDescriptor* cluster, Handle ds, int32 offset, int32 avail,
                        int32* endOffset) {
  const int32 bad = avail < 0 ? 0 : (avail == 0x7FFFFFFF ? avail : avail + 1);
  // The size is compared with what remains after offset, before any member is touched. An image
  // that is null passes as one of 0 bytes, and succeeds only if no flagged member has to be read
  // from it.
  if (ds == nullptr || offset < 0 || TypeDataSize(cluster) > DZGetHandleSize(ds) - offset) {
    MG_FAILURE("UnflattenDefaults: data space smaller than its type map");
    return bad;
  }
  if (avail < 0) {
    MG_FAILURE("UnflattenDefaults: negative byte count");
    return bad;
  }
  const int32 size = AnyHandleSize(defaults);
  if (start < 0 || start > size || avail > size - start) return bad;
  DefaultsReader r{defaults, ds, start, int64(start) + avail, EvenPad()};
  int32 after = r.Walk(cluster, offset);
  // The end offset is stored even after a failure, where it only tells how far the walk came.
  if (endOffset) *endOffset = after;
  return r.failed ? bad : int32(r.pos - start);
}

Handle NewDefaultData(VIRecord** vi, Handle defaults) {
  Handle tm = vi ? (*vi)->dsTypeMap : nullptr;
  if (!TypeMapOK(tm)) return nullptr;
  TypeDescriptor* map = reinterpret_cast<TypeDescriptor*>(*tm);
  // Sets or clears the keep mark of the whole map. With the mark set, EmptyVarData stops at the
  // top and passes over the data space; it must be cleared when a member has handles that are to
  // be emptied.
  if (TypeMapHandlesDefaulted(map)) map->flags &= uInt8(~kTDFlagKeep);
  else map->flags |= kTDFlagKeep;
  const int32 size = TypeDataSize(map);
  // The cleared handle lets DisposeData run over the data space after a failed read, since members
  // not reached hold null.
  Handle ds = DZNewHandleClear(size);
  if (ds == nullptr) return nullptr;
  reinterpret_cast<DataSpace*>(*ds)->size = uInt32(size);
  const int32 avail = AnyHandleSize(defaults);
  int32 end = size;
  int32 r = UnflattenDefaults(defaults, 0, map, ds, 0, avail, &end);
  if (r < 0 || r > avail) {
    // A short or malformed image, or memory exhaustion: no data space is made from it.
    (void)DisposeData(map, *ds, *ds + size);
    DZDisposeHandle(ds);
    return nullptr;
  }
  // The size field first holds the full map size and now gets the offset after the last member, as
  // reported by the walk.
  reinterpret_cast<DataSpace*>(*ds)->size = uInt32(end);
  return ds;
}

}  // extern "C"

// ---- Type cast ----
//
// A cast reinterprets a value through a byte image held in a string handle. Scalars and
// one-dimensional arrays of the big-endian codes give their bytes in big-endian order, strings
// their own bytes, anything else the images of its elements. The image's bytes may come from
// anywhere (a string read from a file), so filling the destination reads them like any image.

namespace {

// Element codes whose cast image is their bytes in big-endian order.
bool CastsBigEndian(uInt8 c) {
  return (c >= kTDI8 && c <= kTDI32) || (c >= kTDU8 && c <= kTDU32) || c == kTDSgl ||
         (c >= kTDEnumU8 && c <= kTDEnumU32) || c == kTDUnitSgl || c == kTDBoolean || c == kTDRefnum;
}

int32 ImageLength(Handle img) { return img ? DSGetI32(*img) : 0; }

// Writes elements of a big-endian code (esize 1, 2 or 4) in big-endian order; s and d differ.
void BigEndianElements(const uInt8* s, uInt8* d, int32 bytes, int32 esize) {
  if (esize == 1) std::memcpy(d, s, size_t(bytes));
  else SwapBlock(s, d, bytes, esize);
}

// Builds the image of a non-string source: into the destination string when there is one
// (dstStr), else into a new temporary handle (*tmp).
MgErr BuildImage(const TypeDescriptor* st, void* src, Handle dstStr, Handle* image, bool* temporary) {
  // For an array src is the handle itself, for anything else the address of the value. An array's
  // image holds its elements without the sizes, so three 2-byte integers give 6 bytes. When a
  // destination string is passed, the image is built directly in it and TypeCastData has nothing
  // left to copy.
  const TypeDescriptor* elem = st;
  const uInt8* base = static_cast<const uInt8*>(src);
  int32 count = 1;
  Arr a{};
  const bool array = st->code == kTDArray;
  if (array) {
    a = ArrOf(st);
    elem = a.elem;
    Handle h = static_cast<Handle>(src);
    count = DataCount(a, h);
    base = h ? *h + a.header : nullptr;
  }
  if (count < 0) return kErrMemFull;
  const bool bigEndian = CastsBigEndian(elem->code);
  int64 bytes;
  if (bigEndian) {
    bytes = int64(count) * TypeDataSize(elem);
  } else {
    if (EvenPad() || OldExt()) {
      MG_FAILURE("type cast through flattening with a reading option set");
      return kErrBadArg;
    }
    if (array) {
      Sizer z{false, false};
      z.Elements(a, count, static_cast<Handle>(src));
      if (z.bad) return kErrMemFull;
      bytes = z.pos;
    } else {
      bytes = WriteSize(elem, base);
      if (bytes < 0) return kErrMemFull;
    }
  }
  if (bytes >= kArrayByteLimit) return kErrMemFull;
  Handle img = dstStr;
  if (img == nullptr) {
    img = DZNewHandle(int32(bytes) + 4);
    if (img == nullptr) return kErrMemFull;
    *temporary = true;
  } else {
    MG_TRY(DZSetHandleSize(img, int32(bytes) + 4));
  }
  DSPut32(*img, int32(bytes));
  uInt8* d = *img + 4;
  if (bigEndian) {
    if (bytes > 0) BigEndianElements(base, d, int32(bytes), TypeDataSize(elem));
  } else if (array) {
    uInt8* end = WriteElements(a, count, base, d);
    if (end != d + bytes) MG_FAILURE("type cast: image size");
  } else {
    uInt8* end = Write(elem, base, d);
    if (end != d + bytes) MG_FAILURE("type cast: image size");
  }
  *image = img;
  return kNoErr;
}

// Fills a one-dimensional array of a big-endian code from the image.
MgErr FillBigEndianArray(const Arr& a, Handle dst, Handle img) {
  // The image length decides the number of elements. Booleans get 8 per byte and whole 16-bit
  // words, other codes len / esize. A 10-byte image cast to 4-byte numbers gives 2 elements, and
  // the 2 bytes left over are stored unswapped behind them.
  const int32 len = ImageLength(img);
  if (a.boolean && len > 0x7FFFFFFF / 8) return kErrMemFull;
  const int32 bytes = a.boolean ? len + (len & 1) : len;
  if (bytes > 0x7FFFFFFF - a.header) return kErrMemFull;
  MG_TRY(DZSetHandleSize(dst, a.header + bytes));
  const int32 count = a.boolean ? len * 8 : len / a.esize;
  DSPut32(*dst, count);
  uInt8* d = *dst + a.header;
  const uInt8* s = img ? *img + 4 : nullptr;
  const int32 whole = a.boolean ? len & ~1 : count * a.esize;
  if (whole > 0) BigEndianElements(s, d, whole, a.esize);
  // With a 3-byte image of Booleans, bytes 0 and 1 form the first word and are swapped. Byte 2 is
  // the high half of the second word, so it goes to d[3] and d[2] becomes 0.
  if (a.boolean && (len & 1)) {
    // The last word has only its high byte in the image.
    d[len] = s[len - 1];
    d[len - 1] = 0;
  } else if (len > whole) {
    std::memcpy(d + whole, s + whole, size_t(len - whole));
  }
  return kNoErr;
}

// Fills a one-dimensional array of any other element type with as many elements as the image
// holds whole. The elements are read into a new handle first, so that a bad image leaves the
// destination as it was.
MgErr FillFlatArray(const Arr& a, Handle dst, Handle img, int32 n) {
  Handle staged = nullptr;
  MG_TRY(SetArraySize(a.elem, 1, &staged, n));
  DSPut32(*staged, n);
  // The image is a string handle, so its bytes begin after the length word at 4 and end at 4 +
  // length.
  HandleReader r{img, 4, 4 + int64(ImageLength(img)), EvenPad()};
  for (int32 i = 0; i < n && !r.failed; ++i) {
    if (PadsBefore(a.elem, r.pos, r.pad)) ++r.pos;
    if (r.pos > r.end) {
      r.Fail();
      break;
    }
    r.Value(a.elem, *staged + a.header + i * a.esize);
  }
  MgErr e = r.failed ? kErrBadArg : kNoErr;
  const int32 size = DZGetHandleSize(staged), old = DZGetHandleSize(dst);
  if (e == kNoErr) {
    // The old elements are disposed while the handle still holds them all.
    if (a.handles && size < old) (void)DisposeArrayElems(a.elem, 1, dst);
    e = DZSetHandleSize(dst, size);
    // When the array does not shrink, the old elements are released only after the resize has
    // succeeded, so a lack of memory leaves the destination with its elements.
    if (e == kNoErr && a.handles && size >= old) (void)DisposeArrayElems(a.elem, 1, dst);
  }
  if (e != kNoErr) {
    (void)DisposeArrayElems(a.elem, 1, staged);
    DZDisposeHandle(staged);
    return e;
  }
  std::memcpy(*dst, *staged, size_t(size));
  DZDisposeHandle(staged);  // its element handles now belong to dst
  return kNoErr;
}

}  // namespace

extern "C" {

MgErr TypeCastData(Handle srcTH, int32 srcOff, Handle dstTH, int32 dstOff, void* src, void* dst) {
  // Strings and arrays are passed as the handles themselves and other values by address, for src
  // and dst alike. The cast has two stages, source to byte image and image to destination, so any
  // pair of types needs just one writer and one reader. A string source is its own image and is
  // not copied.
  const TypeDescriptor* st = TDAt(srcTH, srcOff);
  TypeDescriptor* dt = TDAt(dstTH, dstOff);
  const bool dstString = IsString(dt->code), dstArray = dt->code == kTDArray;
  if (dst == nullptr) return kErrBadArg;
  Arr a{};
  if (dstArray) {
    a = ArrOf(dt);
    if (a.n != 1) {
      MG_FAILURE("type cast into an array of more than one dimension");
      return kErrBadArg;
    }
  }

  // 1. The image.
  Handle img = nullptr;
  bool temporary = false;
  if (IsString(st->code)) img = static_cast<Handle>(src);
  else MG_TRY(BuildImage(st, src, dstString ? static_cast<Handle>(dst) : nullptr, &img, &temporary));

  // 2. The destination from the image.
  MgErr e = kNoErr;
  const TypeDescriptor* elem = dstArray ? a.elem : dt;
  const int32 len = ImageLength(img);
  if (dstString) {
    Handle d = static_cast<Handle>(dst);
    // When BuildImage wrote into the destination string, image and destination are the same handle
    // and the work is done. Otherwise d is a non-null local copy, which CopyStringHandle resizes
    // in place, so the caller's handle stays valid.
    if (img != d) e = CopyStringHandle(img, &d);
  } else if (CastsBigEndian(elem->code)) {
    if (dstArray) {
      e = FillBigEndianArray(a, static_cast<Handle>(dst), img);
    } else {
      const int32 size = TypeDataSize(dt);
      // A short image fills the value from its high-order end and the rest stays 0: the single
      // byte 12 hex cast to a 32-bit integer gives 12000000 hex. Of a long image only the first
      // bytes are used.
      uInt8 be[4] = {};
      if (len > 0) std::memcpy(be, *img + 4, size_t(len < size ? len : size));
      BigEndianElements(be, static_cast<uInt8*>(dst), size, size);
    }
  } else {
    const int32 fs = FlattenedSize(elem, nullptr);
    if (fs <= 0) {
      MG_FAILURE("type cast into a type without a fixed image size");
      e = kErrBadArg;
    } else if (dstArray) {
      e = FillFlatArray(a, static_cast<Handle>(dst), img, len / fs);
    } else {
      // A short image leaves the rest of the value zero.
      if (len / fs == 0) {
        const int32 size = TypeDataSize(dt);
        (void)DisposeData(dt, dst, At(dst, size));
        std::memset(dst, 0, size_t(size));
      }
      if (img != nullptr) (void)UnflattenData(img, 4, dt, dst, len);
    }
  }

  // 3. Only a temporary image is disposed.
  if (temporary) DZDisposeHandle(img);
  return e;
}

MgErr TypeCastDataOpts(Handle srcTH, int32 srcOff, Handle dstTH, int32 dstOff, void* src, void* dst, int32 options) {
  OptionScope scope(options);
  return TypeCastData(srcTH, srcOff, dstTH, dstOff, src, dst);
}

}  // extern "C"

// ---- Where panel values lie ----

#include "allocate.h"
#include "arrays.h"
#include "datatype.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "scale.h"
#include "typemgr.h"

namespace {

constexpr uInt32 kObjDataGrew = 0x10000;
constexpr int32 kBuiltinStringArray = 25;
// Owner chains come from files: a loop through them ends here.
constexpr int32 kMaxOwnerDepth = 64;
// Shared by all nested AskOwner calls: it goes up before an owner is asked and down when the owner
// has answered, so it is back at 0 between requests.
int32 gOwnerDepth;

// The 16-bit words the Boolean and Ring methods answer the addresses of.
uInt16 gBoolPartWord;
uInt16 gRingPartWord;

int32 NoData(Handle* out) {
  if (out != nullptr) *out = nullptr;
  return 0;
}
int32 NoData(Handle* out, const char* routine, const char* what) {
  DbgPrintf("%s: %s", routine, what);
  return NoData(out);
}
// The data methods answer addresses and offsets through the same 32-bit integer, so an address has
// to fit in 32 bits. Callers tell the two apart by whether they passed an out handle.
inline int32 AsInt(const void* p) { return int32(reinterpret_cast<uintptr_t>(p)); }

const PanelObjHeader* HdrOf(ObjHeap heap, ObjID id) {
  return ObjIDInUse(heap, id, int32(sizeof(PanelObjHeader))) ? ObjHdr(heap, id) : nullptr;
}
int32 PartIdOf(ObjHeap heap, ObjID part) {
  const PanelObjHeader* h = HdrOf(heap, part);
  return h != nullptr ? h->partId : -1;
}
int32 OrdinalOf(ObjHeap heap, ObjID part) {
  const PanelObjHeader* h = HdrOf(heap, part);
  return h != nullptr ? h->ordinal : -1;
}
const TypeDescriptor* OwnType(ObjHeap heap, ObjID obj) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) return nullptr;
  return GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, obj)->typeId));
}
bool InParts(ObjHeap heap, ObjID obj, ObjID part) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) return false;
  return OListFind(heap, PanelObj<DataDisplayObject>(heap, obj)->parts, part) >= 0;
}

// True when size bytes at off lie inside the handle.
bool Fits(Handle h, int64_t off, int64_t size) {
  // The sum is formed in 64 bits, so large offsets cannot wrap. A null handle, a negative offset
  // and a negative size all fail, which lets callers skip those tests of their own.
  if (h == nullptr || off < 0 || size < 0) return false;
  return off + size <= int64_t(DZGetHandleSize(h));
}

// The owner's answer for the object's data, guarded against owner loops.
int32 AskOwner(ObjHeap heap, ObjID obj, int32 mode, Handle* out) {
  // Most objects do not know where their value lies and pass the question up; the object goes
  // along as the part, so that the owner can tell which of its members is meant. The chain ends at
  // an object that has a place in the data space, as in FPDCOOGetDataMethod.
  const PanelObjHeader* h = HdrOf(heap, obj);
  if (h == nullptr || !ObjIDInUse(heap, h->owner, 4)) return NoData(out);
  if (gOwnerDepth >= kMaxOwnerDepth) return NoData(out, "oGetData", "owner chain too deep");
  ++gOwnerDepth;
  int32 r = OGetData(heap, h->owner, obj, mode, out);
  --gOwnerDepth;
  return r;
}

// The answer for data at byte offset v of the handle h: with an out handle the offset (a bit
// address for Boolean data), else the address. A Boolean by address outside mode 1 fails.
int32 Locate(Handle h, int32 v, bool boolean, int32 mode, Handle* out, const char* routine) {
  if (out != nullptr) {
    *out = h;
    return boolean ? BoolBitAddress(v) : v;
  }
  if (boolean && mode != kGetDataDefault) {
    MG_FAILURE(routine);
    return 0;
  }
  return AsInt(*h + v);
}

// The parts of an array descriptor as the element routines read them.
struct ArrDesc {
  int32 n = 0;
  int32 declared[8] = {};
  const TypeDescriptor* elem = nullptr;
  int32 esize = 0;
  bool boolean = false;
};
constexpr int32 kMaxDims = 8;
// Fills the description only from a descriptor that is long enough for the sizes it claims and the
// head of its element type. More than 8 dimensions are refused, because the index and size tables
// here have room for 8. The elem pointer refers into td.
bool ReadArrDesc(const TypeDescriptor* td, ArrDesc* a) {
  if (td == nullptr || td->code != kTDArray || td->size < kTDHeadSize + 2) return false;
  a->n = DSGetI16(At(td, kTDHeadSize));
  if (a->n < 1 || a->n > kMaxDims || td->size < kTDHeadSize + 2 + 4 * a->n + kTDHeadSize) return false;
  for (int32 d = 0; d < a->n; ++d) a->declared[d] = DSGetI32(At(td, kTDHeadSize + 2 + 4 * d));
  a->elem = reinterpret_cast<const TypeDescriptor*>(At(td, kTDHeadSize + 2 + 4 * a->n));
  a->boolean = a->elem->code == kTDBoolean;
  a->esize = TypeDataSize(a->elem);
  return a->esize > 0 || a->boolean;
}

int32 SignificantBits(int64_t v) {
  int32 b = 0;
  for (uint64_t u = uint64_t(v < 0 ? -v : v); u != 0; u >>= 1) ++b;
  return b;
}
// a x b under the 31-bit rule: false when the operands together have 31 or more significant
// bits or either is negative.
bool Mul31(int64_t a, int64_t b, int64_t* r) {
  // 1000 times 1000 passes with 10 + 10 bits. 65535 times 65535 has 16 + 16 bits and is refused.
  // An accepted product lies below 2 to the 30th.
  if (a < 0 || b < 0 || SignificantBits(a) + SignificantBits(b) >= 31) return false;
  *r = a * b;
  return true;
}
bool Add31(int64_t a, int64_t b, int64_t* r) {
  *r = a + b;
  return *r >= 0 && *r <= 0x7FFFFFFF;
}

// The array record of an array object: its offset in the data space when the record's index
// handle and default element fit there, else 0.
// The element's offset after the sizes (a bit offset for Booleans): row-major, the last
// dimension fastest; Boolean rows start on a new 16-bit word. False when it does not fit 31 bits.
bool ElementOffset(const ArrDesc& a, const int64_t* index, const int64_t* size, int64_t* offset) {
  // With sizes 3 by 4, 8-byte elements and index (2, 1), the last dimension gives 8, the row
  // stride is 32, and the offset is 8 + 2 * 32 = 72. For Booleans of 3 by 20, a row takes 32 bits,
  // so index (1, 2) is bit 34. The caller adds the bytes or bits of the dimension words.
  int64_t stride = a.boolean ? 1 : a.esize;
  *offset = 0;
  for (int32 d = a.n - 1; d >= 0; --d) {
    int64_t term, next;
    if (!Mul31(index[d], stride, &term) || !Add31(*offset, term, offset)) return false;
    const int64_t len = (a.boolean && d == a.n - 1) ? (size[d] + 15) / 16 * 16 : size[d];
    if (d > 0) {
      if (!Mul31(len, stride, &next)) return false;
      stride = next;
    }
  }
  return true;
}

int32 ArrayRecord(ObjHeap heap, ObjID array, Handle ds, const ArrDesc& a) {
  // Answers 0 when the object has no record, -1 when the record does not fit the data space, else
  // its offset; callers treat 0 and -1 alike. The record has 12 bytes, the index handle first, and
  // the default element follows at its aligned place.
  const int32 rec = int32(PanelObj<ArrayObject>(heap, array)->itemOffset);
  if (rec <= 0) return 0;
  const int32 def = AlignDataOffset(a.elem, rec + 12);
  if (!Fits(ds, rec, 12) || !Fits(ds, def, a.boolean ? 2 : a.esize)) return -1;
  return rec;
}

}  // namespace

extern "C" {

int32 FPDCOOGetDataMethod(ObjHeap heap, ObjID dco, ObjID, int32 mode, Handle* out) {
  if (!ObjIDInUse(heap, dco, int32(sizeof(FPDataControllerObject)))) return NoData(out);
  const FPDataControllerObject* c = PanelObj<FPDataControllerObject>(heap, dco);
  const int32 offset = int32(c->itemOffset);
  const TypeID type = TypeID(c->dco.typeId);
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr || offset == 0) {
    MG_FAILURE("FPDCOOGetDataMethod: no data space or no data offset");
    return NoData(out);
  }
  const TypeDescriptor* td = GetTypeDescByID(heap, type);
  if (td == nullptr) return NoData(out, "FPDCOOGetDataMethod", "no type");
  const int32 size = TypeDataSize(td);
  if (offset < 0 || size < 0) return NoData(out, "FPDCOOGetDataMethod", "bad offset");
  // The value starts at the aligned place after 4 bytes at the object's offset, and its default
  // follows directly behind it. With offset 100 and a 4-byte type for which 104 is aligned, the
  // value is at 104 and the default at 108.
  int64_t v = AlignDataOffset(td, offset + 4);
  if (mode == kGetDataDefault) v += size;
  if (!Fits(ds, v, size)) return NoData(out, "FPDCOOGetDataMethod", "value outside the data space");
  return Locate(ds, int32(v), td->code == kTDBoolean, mode, out, "FPDCOOGetDataMethod: Boolean by address");
}

int32 DDOOGetDataMethod(ObjHeap heap, ObjID obj, ObjID, int32 mode, Handle* out) {
  return AskOwner(heap, obj, mode, out);
}

int32 BoolOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out) {
  if (part == 0) return AskOwner(heap, obj, mode, out);
  if (PartIdOf(heap, part) != kPartBoolean2) return NoData(out);
  if (out != nullptr) return NoData(out);
  Handle h = nullptr;
  const int32 b = AskOwner(heap, obj, mode, &h);
  // The part wants a whole word where the data has a single bit, so the bit is unpacked into a
  // shared word as 0 or 1. The answered address is good until the next such call overwrites it,
  // and storing there does not change the control's value. This is also why a request with an out
  // handle is refused.
  gBoolPartWord = 0;
  if (h != nullptr && Fits(h, BitAddressWord(b), 2)) {
    uInt16 w;
    std::memcpy(&w, *h + BitAddressWord(b), 2);
    gBoolPartWord = (w & BitAddressMask(b)) != 0 ? 1 : 0;
  }
  return AsInt(&gBoolPartWord);
}

int32 NumOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out) {
  if (part != 0 && PartIdOf(heap, part) != kPartValueDisplay) return NoData(out);
  return AskOwner(heap, obj, mode, out);
}

int32 CRampOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out) {
  // For the scale part the answer is the result of GetDisplayScaleObj and no data address, so
  // callers must know which part they asked about.
  if (part != 0 && PartIdOf(heap, part) == kPartScale) {
    if (out != nullptr) return NoData(out);
    return int32(GetDisplayScaleObj(heap, part));
  }
  return NumOGetDataMethod(heap, obj, part, mode, out);
}

int32 SlideOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out) {
  if (part == 0) return AskOwner(heap, obj, mode, out);
  const int32 id = PartIdOf(heap, part);
  if (id == kPartScale) return CRampOGetDataMethod(heap, obj, part, mode, out);
  if (id != kPartValueDisplay && id != kPartNeedle && id != kPartSlideFill) return NoData(out);
  int32 r = AskOwner(heap, obj, mode, out);
  const TypeDescriptor* td = OwnType(heap, obj);
  // A slide with one value has a plain type, and the owner's answer stands. With a cluster type
  // the ordinal of the part selects the member, and it must lie below the member count of the
  // type.
  if (r == 0 || td == nullptr || td->code != kTDCluster) return r;
  // Several sliders: the slider's value is the member its ordinal names.
  const int32 ord = OrdinalOf(heap, part);
  if (td->size < kTDMembersOffset || ord < 0 || ord >= DSGetI16(At(td, kTDHeadSize)))
    return NoData(out, "SlideOGetDataMethod", "slider ordinal outside the cluster");
  return ClusterElemOffset(&td, r, ord);
}

int32 RingOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out) {
  const int32 id = part != 0 ? PartIdOf(heap, part) : 0;
  if (id != kPartItemTexts && id != kPartItemPictures) return NumOGetDataMethod(heap, obj, part, mode, out);
  if (out != nullptr) return NoData(out);
  gRingPartWord = 0;
  // The value is fetched by address and converted to an unsigned 16-bit number in a shared word.
  // That word stays 0 when there is no data or the type is not numeric, and the next call
  // overwrites it.
  const int32 a = AskOwner(heap, obj, mode, nullptr);
  const TypeDescriptor* td = OwnType(heap, obj);
  if (a != 0 && td != nullptr) {
    // Enumerations count as their unsigned base code.
    const int32 code = td->code & ~0x10;
    if (code >= kTDI8 && code <= kTDExt)
      NumConvert(code, reinterpret_cast<const void*>(uintptr_t(uInt32(a))), kTDU16, &gRingPartWord);
  }
  return AsInt(&gRingPartWord);
}

int32 ClusterElemData(ObjHeap heap, ObjID cluster, ObjID member, int32 base, const TypeDescriptor** type) {
  if (type != nullptr) *type = nullptr;
  if (base == 0 || !ObjIDInUse(heap, cluster, int32(sizeof(ClusterObject)))) return 0;
  // The position in the list of elements is used as the member number in the cluster's type, so
  // both have to be in the same order. base may be an address or an offset in a handle; the answer
  // is of the same kind. Through type the caller learns the member's own type.
  const int32 index = OListFind(heap, PanelObj<ClusterObject>(heap, cluster)->elements, member);
  if (index < 0) return 0;
  const TypeDescriptor* td = OwnType(heap, cluster);
  if (td == nullptr || td->code != kTDCluster || td->size < kTDMembersOffset ||
      index >= DSGetI16(At(td, kTDHeadSize))) {
    DbgPrintf("ClusterElemData: member %ld outside the cluster's type", long(index));
    return 0;
  }
  const int32 r = ClusterElemOffset(&td, base, index);
  if (type != nullptr) *type = td;
  return r;
}

int32 ClusterOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out) {
  // The cluster's own data, always located in its handle so that members are checked against it.
  Handle h = nullptr;
  const int32 base = AskOwner(heap, obj, mode, &h);
  if (h == nullptr) return NoData(out);
  const TypeDescriptor* own = OwnType(heap, obj);
  if (own == nullptr || !Fits(h, base, TypeDataSize(own)))
    return NoData(out, "ClusterOGetDataMethod", "cluster data outside its handle");
  const TypeDescriptor* mt = nullptr;
  const int32 m = part != 0 ? ClusterElemData(heap, obj, part, base, &mt) : 0;
  // A part that is no member of the cluster, a label for instance, gets the cluster's data as a
  // whole.
  if (m == 0 || mt == nullptr) return Locate(h, base, false, mode, out, "");
  if (!Fits(h, m, mt->code == kTDBoolean ? 2 : TypeDataSize(mt)))
    return NoData(out, "ClusterOGetDataMethod", "member outside the cluster's handle");
  return Locate(h, m, mt->code == kTDBoolean, mode, out, "ClusterOGetDataMethod: Boolean member by address");
}

int32 IndArrElemOffset(ObjHeap heap, ObjID array, Handle arrayHandle, int32 mayGrow) {
  if (arrayHandle == nullptr) {
    MG_FAILURE("IndArrElemOffset: no array handle");
    return 0;
  }
  // Finds the element shown in the current cell, for a Boolean as a bit address in the handle,
  // otherwise as a memory address. 0 means no such element. With mayGrow, an index past the end
  // lengthens the array first. The address holds only until the array handle is resized again.
  ArrDesc a;
  const TypeDescriptor* td = OwnType(heap, array);
  if (!ObjIDInUse(heap, array, int32(sizeof(ArrayObject))) || !ReadArrDesc(td, &a)) {
    DbgPrintf("IndArrElemOffset: the object has no array type");
    return 0;
  }
  Handle ds = GetFPDataSpace(heap);
  const int32 rec = ArrayRecord(heap, array, ds, a);
  if (rec <= 0) {
    DbgPrintf("IndArrElemOffset: array record outside the data space");
    return 0;
  }
  Handle idx = GetH(*ds + rec);
  // The index list starts with its own count, which must cover the dimensions, and the indexes
  // follow from byte 4.
  if (idx == nullptr || !Fits(idx, 0, 4 + 4 * int64_t(a.n)) || DSGetI32(*idx) < a.n) {
    DbgPrintf("IndArrElemOffset: index list shorter than the %ld dimensions", long(a.n));
    return 0;
  }
  if (!Fits(arrayHandle, 0, 4 * int64_t(a.n))) {
    DbgPrintf("IndArrElemOffset: array handle shorter than its sizes");
    return 0;
  }
  const ArrayObject* ao = PanelObj<ArrayObject>(heap, array);
  int64_t cell[kMaxDims] = {};
  // The cell's row and column count along the last two dimensions, the column along the last. A
  // one-dimensional array runs in one direction, so whichever of the two is nonzero is used. With
  // indexes 5 and 10 shown and cell row 1, column 2, the element is (6, 12).
  if (a.n == 1) {
    cell[0] = ao->elemRow != 0 ? ao->elemRow : ao->elemCol;
  } else {
    cell[a.n - 1] = ao->elemCol;
    cell[a.n - 2] = ao->elemRow;
  }
  int64_t index[kMaxDims] = {}, size[kMaxDims] = {};
  int32 starts[kMaxDims] = {}, grow[kMaxDims] = {};
  bool growing = false;
  for (int32 d = a.n - 1; d >= 0; --d) {
    const int64_t i = cell[d] + DSGetI32(*idx + 4 + 4 * d);
    const int64_t s = DSGetI32(*arrayHandle + 4 * d);
    if (i < 0 || s < 0) return 0;
    index[d] = i;
    size[d] = s;
    if (i >= s) {
      // Only a dimension declared as -1 may grow; at a fixed one the answer is 0. For size 4 and
      // index 6, three elements are inserted from position 4 and the size becomes 7.
      if (!mayGrow || a.declared[d] != -1) return 0;
      starts[d] = int32(s);
      grow[d] = int32(i - s + 1);
      size[d] = i + 1;
      growing = true;
    }
  }
  int64_t offset = 0;
  // The offset is worked out with the sizes the array will have, before anything is inserted. An
  // element whose offset is out of range is thus refused while the array is still unchanged.
  if (!ElementOffset(a, index, size, &offset)) return 0;
  if (growing) {
    // The inserted elements are filled from the array's default element, which lies in the data
    // space behind the array record.
    const int32 def = AlignDataOffset(a.elem, rec + 12);
    MgErr e = ArrayInsertDelete(td, arrayHandle, starts, grow, *ds + def);
    if (e == kErrMemFull) return 0;
    if (e != kNoErr) {
      (void)DBError(MG_SOURCE_FILE, __LINE__, e, "IndArrElemOffset: ArrayInsertDelete");
      return 0;
    }
    // Leaves a note on the object that its data got longer during this request.
    ObjHdr(heap, array)->flags |= kObjDataGrew;
  }
  const int64_t start = 4 * int64_t(a.n);
  if (a.boolean) {
    int64_t bit;
    if (!Add31(offset, start * 8, &bit) || !Fits(arrayHandle, BitAddressWord(int32(bit)), 2)) return 0;
    return int32(bit);
  }
  if (!Fits(arrayHandle, start + offset, a.esize)) {
    DbgPrintf("IndArrElemOffset: element outside the array handle");
    return 0;
  }
  return AsInt(*arrayHandle + start + offset);
}

int32 ArrayCellWalkInit(ObjHeap heap, ObjID array, ArrayCellWalk* w) {
  *w = ArrayCellWalk{};
  // Collects what stays the same for all visible cells, so that ArrayCellWalkElement can be called
  // per cell without reading the type and the index list again. The result has to be built anew
  // after a change of the indexes or the type. On failure the walk has n = 0, which the element
  // routine refuses.
  ArrDesc a;
  if (!ObjIDInUse(heap, array, int32(sizeof(ArrayObject))) || !ReadArrDesc(OwnType(heap, array), &a)) return 0;
  Handle ds = GetFPDataSpace(heap);
  const int32 rec = ArrayRecord(heap, array, ds, a);
  if (rec <= 0) return 0;
  Handle idx = GetH(*ds + rec);
  if (idx == nullptr || !Fits(idx, 0, 4 + 4 * int64_t(a.n)) || DSGetI32(*idx) < a.n) return 0;
  w->n = a.n;
  w->boolean = a.boolean ? 1 : 0;
  w->esize = a.esize;
  for (int32 d = 0; d < a.n; ++d) w->origins[d] = DSGetI32(*idx + 4 + 4 * d);
  return 1;
}

void* ArrayCellWalkElement(const ArrayCellWalk* w, Handle arrayHandle, int32 row, int32 col, uInt16* boolWord) {
  // Looks up one cell and does not grow the array: a cell past the end gives null. For a Boolean
  // the bit is unpacked into the caller's word as 0x8000 or 0 and the answer is the address of
  // that word, so boolWord must be given for such arrays.
  if (w->n < 1 || w->n > kMaxDims || arrayHandle == nullptr || *arrayHandle == nullptr ||
      !Fits(arrayHandle, 0, 4 * int64_t(w->n)))
    return nullptr;
  ArrDesc a;
  a.n = w->n;
  a.boolean = w->boolean != 0;
  a.esize = w->esize;
  int64_t cell[kMaxDims] = {}, index[kMaxDims] = {}, size[kMaxDims] = {};
  if (a.n == 1) {
    cell[0] = row != 0 ? row : col;
  } else {
    cell[a.n - 1] = col;
    cell[a.n - 2] = row;
  }
  for (int32 d = 0; d < a.n; ++d) {
    index[d] = cell[d] + w->origins[d];
    size[d] = DSGetI32(*arrayHandle + 4 * d);
    if (index[d] < 0 || size[d] < 0 || index[d] >= size[d]) return nullptr;
  }
  int64_t offset = 0, at;
  if (!ElementOffset(a, index, size, &offset)) return nullptr;
  const int64_t start = 4 * int64_t(a.n);
  if (!a.boolean) return Fits(arrayHandle, start + offset, a.esize) ? *arrayHandle + start + offset : nullptr;
  if (!Add31(offset, start * 8, &at) || !Fits(arrayHandle, BitAddressWord(int32(at)), 2)) return nullptr;
  uInt16 bits = 0;
  std::memcpy(&bits, *arrayHandle + BitAddressWord(int32(at)), 2);
  *boolWord = (bits & BitAddressMask(int32(at))) != 0 ? 0x8000 : 0;
  return boolWord;
}

void* ArrayCellElement(ObjHeap heap, ObjID array, Handle arrayHandle, uInt16* boolWord) {
  ArrayCellWalk w;
  if (arrayHandle == nullptr || !ArrayCellWalkInit(heap, array, &w)) return nullptr;
  const ArrayObject* ao = PanelObj<ArrayObject>(heap, array);
  return ArrayCellWalkElement(&w, arrayHandle, ao->elemRow, ao->elemCol, boolWord);
}

void* ArrayDefaultElement(ObjHeap heap, ObjID array, uInt16* boolWord) {
  // Answers the element shown where the array has none. The Boolean form is the top bit of its
  // word, given back in the caller's word like in ArrayCellWalkElement. Otherwise the address
  // points into the data space.
  ArrDesc a;
  if (!ObjIDInUse(heap, array, int32(sizeof(ArrayObject))) || !ReadArrDesc(OwnType(heap, array), &a)) return nullptr;
  Handle ds = GetFPDataSpace(heap);
  if (ds == nullptr || *ds == nullptr || ArrayRecord(heap, array, ds, a) <= 0) return nullptr;
  const int32 def = AlignDataOffset(a.elem, int32(PanelObj<ArrayObject>(heap, array)->itemOffset) + 12);
  if (!a.boolean) return *ds + def;
  uInt16 w = 0;
  std::memcpy(&w, *ds + def, 2);
  *boolWord = (w & 0x8000) != 0 ? 0x8000 : 0;
  return boolWord;
}

int32 ArrayOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out) {
  if (part == 0) return AskOwner(heap, obj, mode, out);
  ArrDesc a;
  if (!ObjIDInUse(heap, obj, int32(sizeof(ArrayObject))) || !ReadArrDesc(OwnType(heap, obj), &a))
    return NoData(out, "ArrayOGetDataMethod", "the object has no array type");
  if (PanelObj<ArrayObject>(heap, obj)->itemOffset == 0) return NoData(out);
  Handle ds = GetFPDataSpace(heap);
  const int32 rec = ArrayRecord(heap, obj, ds, a);
  if (rec <= 0) return NoData(out, "ArrayOGetDataMethod", "array record outside the data space");
  if (InParts(heap, obj, part)) {
    // An index display: the index of the dimension its ordinal names.
    const int32 ord = OrdinalOf(heap, part);
    Handle idx = GetH(*ds + rec);
    if (ord < 0 || ord >= a.n || idx == nullptr || !Fits(idx, 4 + 4 * int64_t(ord), 4) || DSGetI32(*idx) <= ord)
      return NoData(out, "ArrayOGetDataMethod", "no index for that dimension");
    return Locate(idx, 4 + 4 * ord, false, mode, out, "");
  }
  // The current element comes first, and only the value mode lets the array grow to reach it. In
  // display mode a missing element falls through to the default element; other modes then get no
  // data. The default mode skips the search and goes straight to the default element.
  if (mode != kGetDataDefault) {
    Handle h = nullptr;
    const int32 at = AskOwner(heap, obj, mode, &h);
    Handle arr = h != nullptr && Fits(h, at, 4) ? GetH(*h + at) : nullptr;
    int32 r = 0;
    if (arr != nullptr) {
      r = IndArrElemOffset(heap, obj, arr, mode == kGetDataValue);
      if (r != 0) {
        if (out != nullptr) {
          *out = arr;
          // IndArrElemOffset gives a Boolean as a bit address in the handle already, but other
          // elements as a memory address. That is turned back into an offset here, since the
          // caller gets the handle along with it.
          return a.boolean ? r : r - AsInt(*arr);
        }
        if (a.boolean) {
          MG_FAILURE("ArrayOGetDataMethod: Boolean element by address");
          return 0;
        }
        return r;
      }
    }
    if (mode != kGetDataDisplay) return NoData(out);
    ds = GetFPDataSpace(heap);  // the owner may have moved it
    // Asking the owner may have changed the data space, so the record is located again and must be
    // at the same place before it is used.
    if (ArrayRecord(heap, obj, ds, a) != rec) return NoData(out);
  }
  return Locate(ds, AlignDataOffset(a.elem, rec + 12), a.boolean, mode, out,
                "ArrayOGetDataMethod: Boolean default element by address");
}

int32 TableCellOffset(ObjHeap heap, ObjID table, Handle cells, int32 mayGrow) {
  if (!ObjIDInUse(heap, table, int32(sizeof(TableObject)))) return 0;
  const TableObject* t = PanelObj<TableObject>(heap, table);
  // The current cell comes from the object. A column of -1 means a row header, a row of -1 a
  // column header, and both at -1 the corner, which has no data.
  const int32 row = int32(t->words48[0]), col = int32(t->words48[1]);
  const int32 rec = int32(t->itemOffset);
  if (row < -1 || col < -1) {
    MG_FAILURE("TableCellOffset: row or column below -1");
    return 0;
  }
  if (row == -1 && col == -1) return 0;
  Handle ds = GetFPDataSpace(heap);
  if (rec <= 0 || !Fits(ds, rec, 60)) {
    DbgPrintf("TableCellOffset: table record outside the data space");
    return 0;
  }
  if (row >= 0 && col >= 0) {
    if (cells == nullptr) {
      MG_FAILURE("TableCellOffset: no cell array");
      return 0;
    }
    ArrDesc a;
    const TypeDescriptor* td = OwnType(heap, table);
    if (!ReadArrDesc(td, &a) || a.n != 2) {
      MG_FAILURE("TableCellOffset: cell type not two-dimensional");
      return 0;
    }
    if (!Fits(cells, 0, 8)) return 0;
    int32 rows = DSGetI32(*cells), cols = DSGetI32(*cells + 4);
    if (rows < 0 || cols < 0) return 0;
    if (row >= rows || col >= cols) {
      if (!mayGrow) return 0;
      const int32 def = AlignDataOffset(a.elem, rec + 60);
      if (!Fits(ds, def, a.esize)) return 0;
      int32 starts[2] = {rows, cols};
      // Growth is worked out per dimension. In a table of 3 by 4 the cell at row 5, column 2 needs
      // 3 more rows and no column.
      int32 counts[2] = {row >= rows ? row - rows + 1 : 0, col >= cols ? col - cols + 1 : 0};
      MgErr e = ArrayInsertDelete(td, cells, starts, counts, *ds + def);
      if (e != kNoErr) {
        (void)DBError(MG_SOURCE_FILE, __LINE__, e, "TableCellOffset: the cells cannot grow");
        return 0;
      }
      ObjHdr(heap, table)->flags |= kObjDataGrew;
      // The sizes are read again because growing may have changed the column count, and with it
      // the distance between rows.
      rows = DSGetI32(*cells);
      cols = DSGetI32(*cells + 4);
    }
    int64_t cell, off;
    // The cells lie row by row after the two size words: with 4 columns of 4-byte elements, row 2,
    // column 1 is at (4 * 2 + 1) * 4 + 8 = 44. Each step is checked against 31 bits, and the
    // result against the handle.
    if (!Mul31(cols, row, &cell) || !Add31(cell, col, &cell) || !Mul31(cell, a.esize, &off) || !Add31(off, 8, &off) ||
        !Fits(cells, off, a.esize))
      return 0;
    return AsInt(*cells + off);
  }
  // A row header (column -1) or a column header (row -1).
  const int32 slot = rec + (col == -1 ? 36 : 40);
  const int32 index = col == -1 ? row : col;
  Handle headers = GetH(*ds + slot);
  const TypeDescriptor* strings = BuiltinType(kBuiltinStringArray);
  int32 count = headers != nullptr && Fits(headers, 0, 4) ? DSGetI32(*headers) : 0;
  if (headers != nullptr && (count < 0 || !Fits(headers, 4, 4 * int64_t(count)))) {
    DbgPrintf("TableCellOffset: header list larger than its handle");
    return 0;
  }
  if (index >= count) {
    if (!mayGrow) return 0;
    if (headers == nullptr) {
      headers = DZNewHandleClear(4);
      if (headers == nullptr) return 0;
      // A new list is stored in the record before it grows, so it belongs to the table even if the
      // insertion fails.
      PutH(*ds + slot, headers);
    }
    int32 starts[1] = {count}, counts[1] = {index - count + 1};
    MgErr e = ArrayInsertDelete(strings, headers, starts, counts, *ds + rec + 56);
    if (e != kNoErr) {
      (void)DBError(MG_SOURCE_FILE, __LINE__, e, "TableCellOffset: the headers cannot grow");
      return 0;
    }
  }
  return AsInt(*headers + 4 + 4 * index);
}

int32 TableOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out) {
  if (part == 0) return AskOwner(heap, obj, mode, out);
  if (!ObjIDInUse(heap, obj, int32(sizeof(TableObject)))) return NoData(out);
  const int32 rec = int32(PanelObj<TableObject>(heap, obj)->itemOffset);
  if (rec == 0) return NoData(out);
  if (!InParts(heap, obj, part)) {
    MG_FAILURE("TableOGetDataMethod: not a part of the table");
    return NoData(out);
  }
  Handle ds = GetFPDataSpace(heap);
  // The two index displays are stored in reverse order of their ordinals: ordinal 0 is at the
  // record's byte 4, ordinal 1 at byte 0. Any other ordinal, including the -1 of an unknown part,
  // falls outside these two places and is refused by the next test.
  const int64_t at = int64_t(rec) + (1 - int64_t(OrdinalOf(heap, part))) * 4;
  if (rec < 0 || at < rec || at > int64_t(rec) + 4 || !Fits(ds, at, 4))
    return NoData(out, "TableOGetDataMethod", "index display outside the table record");
  return Locate(ds, int32(at), false, mode, out, "");
}

int32 RefNumOGetDataMethod(ObjHeap, ObjID, ObjID, int32, Handle* out) { return NoData(out); }

int32 GraphOGetDataMethod(ObjHeap heap, ObjID obj, ObjID part, int32 mode, Handle* out) {
  if (part == 0) return AskOwner(heap, obj, mode, out);
  const int32 id = PartIdOf(heap, part);
  if (id == kPartValueDisplay) {
    // The answer here is an address obtained for the element that the part's ordinal names. It has
    // no offset in a handle to go with it, so a request with an out handle gets no data, and
    // neither does one for the default.
    if (out != nullptr || mode == kGetDataDefault) return NoData(out);
    return AsInt(ObjElemDataAddr(heap, obj, nullptr, OrdinalOf(heap, part)));
  }
  if (id != kPartGraphButtons && id != kPartCursorList) return NoData(out);
  if (!ObjIDInUse(heap, obj, int32(sizeof(GraphObject)))) return NoData(out);
  const int32 rec = int32(PanelObj<GraphObject>(heap, obj)->plotInfoOffset);
  if (rec <= 0) return NoData(out);
  // The third member of the graph record (four Booleans), the fourth 8 bytes further.
  const TypeDescriptor* record = BuiltinType(kBuiltinGraphItem);
  const TypeDescriptor* third = record != nullptr ? TypeNthElem(record, 2) : nullptr;
  const TypeDescriptor* fourth = record != nullptr ? TypeNthElem(record, 3) : nullptr;
  if (third == nullptr || fourth == nullptr) return NoData(out);
  // Both members are found by stepping through the record with the alignment of their types, as
  // the record in the data space follows the layout of that built-in type.
  int32 at = AlignDataOffset(third, rec + 12);
  const TypeDescriptor* m = third;
  if (id == kPartCursorList) {
    at = AlignDataOffset(fourth, at + 8);
    m = fourth;
  }
  Handle ds = GetFPDataSpace(heap);
  if (!Fits(ds, at, TypeDataSize(m))) return NoData(out, "GraphOGetDataMethod", "graph record outside the data space");
  return Locate(ds, at, false, mode, out, "");
}

}  // extern "C"
