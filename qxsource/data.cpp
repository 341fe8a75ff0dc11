// Typed data: default values, dispose and empty, release of variable parts, deep copy,
// conversion, the handle exchange around external code, and the array sizing they rest on.
#include "data.h"

#include <cstring>

#include "dbgtools.h"
#include "filemgr.h"
#include "memory.h"
#include "showerr.h"
#include "support.h"

namespace {

inline int32 Get16(const void* p) {
  int16 v;
  std::memcpy(&v, p, 2);
  return v;
}
inline int32 Get32(const void* p) {
  int32 v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Put32(void* p, int32 v) { std::memcpy(p, &v, 4); }
inline Handle GetH(const void* slot) {
  Handle h;
  std::memcpy(&h, slot, 4);
  return h;
}
inline void PutH(void* slot, Handle h) { std::memcpy(slot, &h, 4); }
inline uInt8* At(void* p, int32 off) { return static_cast<uInt8*>(p) + off; }
inline const uInt8* At(const void* p, int32 off) { return static_cast<const uInt8*>(p) + off; }

inline TypeDescriptor* TDAt(Handle th, int32 off) { return reinterpret_cast<TypeDescriptor*>(*th + off); }

bool IsString(uInt8 c) { return c == kTDString || c == kTDString33 || c == kTDString37; }
bool IsNumeric(uInt8 c) { return c >= 0x01 && c <= 0x1E; }
bool IsEnum(uInt8 c) { return c >= kTDEnumU8 && c <= kTDEnumU32; }
// The numeric representation of a code: enums and unit types are their plain numeric code.
int32 Repr(uInt8 c) { return c >= 0x10 ? c & ~0x10 : c; }

void Failure(int32 line, const char* msg) { DBFailure(MG_SOURCE_FILE, line, msg); }
#define DATA_FAILURE(msg) Failure(__LINE__, (msg))

// The parts of an array descriptor.
struct Arr {
  int32 n;                    // dimension count
  const int32* dims;          // the descriptor's sizes (unaligned reads through Get32)
  TypeDescriptor* elem;
  int32 esize;
  int32 header;               // bytes before the first element in the handle
  bool handles;               // elements hold handles
  bool boolean;
};

Arr ArrOf(const TypeDescriptor* td) {
  Arr a;
  const uInt8* p = reinterpret_cast<const uInt8*>(td);
  a.n = Get16(p + 4);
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
  if (h == nullptr) return 0;
  int32 sizes[64];
  const int32 k = n < 64 ? n : 64;
  std::memcpy(sizes, *h, 4 * size_t(k));
  return boolean ? BoolArrayWordCount(k, sizes) : ArrayElemCount(k, sizes);
}

int32 Members(const TypeDescriptor* td) { return Get16(At(td, 4)); }

// The variant's selector in data, or -1 when invalid (after reporting it).
int32 Selector(const TypeDescriptor* td, const void* data, bool report) {
  int32 sel = Get16(data);
  if (sel < 0 || sel >= Members(td)) {
    if (report) (void)ReportError(kErrVariantTag, nullptr);
    return -1;
  }
  return sel;
}

// Walks a cluster's members: f(member, offset) answers an error or 0; stops at the first error.
template <class F>
MgErr ForMembers(const TypeDescriptor* td, F f) {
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

int32 StrLen(Handle h) { return h ? Get32(*h) : 0; }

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
      PutH(data, h);
      return e;
    }
    case kTDCluster:
      if (TypeHandleKind(td) == 0) return kNoErr;
      return ForMembers(td, [&](TypeDescriptor* m, int32 off) { return InitWalk(m, At(data, off)); });
    case kTDVariant: {
      TypeDescriptor* m = TypeNthElem(td, 0);
      return m ? InitWalk(m, data) : kNoErr;
    }
    default:
      return kNoErr;
  }
}

int32 VarWalk(const TypeDescriptor* td, void* data, const uInt8* end);

// Writes zero into every dimension word.
void ZeroDims(Handle h, int32 n) { std::memset(*h, 0, 4 * size_t(n)); }

}  // namespace

extern "C" {

// ---- Array sizing ----

int32 BitLength(int32 v) {
  uInt32 u = v < 0 ? 0u - uInt32(v) : uInt32(v);
  int32 bits = 0;
  for (; u; u >>= 1) ++bits;
  return bits;
}

static int32 CountOf(int32 n, const int32* sizes, bool words) {
  int32 product = 1;
  for (int32 i = 0; i < n; ++i) {
    int32 s = Get32(sizes + i);
    if (s < 0) return -1;
    if (words && i == n - 1) s = s / 16 + (s % 16 != 0);
    if (BitLength(product) + BitLength(s) >= 31) return -1;
    product *= s;
  }
  return product;
}

int32 ArrayElemCount(int32 n, const int32* sizes) { return CountOf(n, sizes, false); }
int32 BoolArrayWordCount(int32 n, const int32* sizes) { return CountOf(n, sizes, true); }

MgErr SetArraySize(const TypeDescriptor* elem, int32 n, Handle* slot, int32 count) {
  const int32 esize = TypeDataSize(elem);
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
    DATA_FAILURE("SetArraySize: array with an invalid size");
    return kErrBadArg;
  }
  if (cur == count) return kNoErr;
  if (count < cur) {
    if (TypeHandleKind(elem) != 0) {
      for (int32 i = count; i < cur; ++i) {
        uInt8* p = *h + header + i * esize;
        (void)DisposeData(elem, p, p + esize);
      }
    }
    return DZSetHandleSize(h, bytes);
  }
  return DZSetHandleSizeClear(h, bytes);
}

MgErr ResizeArrayDimsToMatch(const TypeDescriptor* elem, int32 n, Handle* slot, Handle src) {
  int32 count = HandleCount(src, n, elem->code == kTDBoolean);
  if (count < 0) return kErrMemFull;
  MG_TRY(SetArraySize(elem, n, slot, count));
  if (src != nullptr)
    std::memmove(**slot, *src, 4 * size_t(n));
  else
    ZeroDims(*slot, n);
  return kNoErr;
}

// ---- Default values ----

MgErr InitData(TypeDescriptor* td, void* data) {
  std::memset(data, 0, size_t(TypeDataSize(td)));
  return InitWalk(td, data);
}

MgErr InitDataAt(Handle th, int32 off, void* data) { return InitData(TDAt(th, off), data); }

MgErr InitArray(TypeDescriptor* arrayTd, Handle* slot) {
  Arr a = ArrOf(arrayTd);
  int32 count = DimsElemCount(a.dims, a.n);
  if (count < 0 || (a.esize > 0 && count >= kArrayByteLimit / a.esize)) return kErrMemFull;
  Handle h = DZNewHandleClear(a.header + count * a.esize);
  if (h == nullptr) return kErrMemFull;
  *slot = h;
  for (int32 i = 0; i < a.n; ++i) {
    int32 s = Get32(a.dims + i);
    Put32(*h + 4 * i, s < 0 ? 0 : s);
  }
  if (count == 0) return kNoErr;
  a.elem->flags |= kTDFlagKeep;
  if (!a.handles) return kNoErr;
  for (int32 i = 0; i < count; ++i) MG_TRY(InitData(a.elem, *h + a.header + i * a.esize));
  return kNoErr;
}

// ---- Dispose and empty ----

int32 DisposeOrEmptyData(const TypeDescriptor* td, void* data, const void* end, int32 dispose) {
  if (data >= end) return 0;
  uInt8 c = td->code;
  if (c < kTDString || c > kTDVariant) return 0;
  if (IsString(c)) {
    Handle h = GetH(data);
    if (h == nullptr) return 0;
    int32 size = DZGetHandleSize(h);
    if (dispose) {
      (void)DZDisposeHandle(h);
      PutH(data, nullptr);
      return size;
    }
    if (DZSetHandleSize(h, 4) != kNoErr) return 0;
    Put32(*h, 0);
    return size - 4;
  }
  switch (c) {
    case kTDHandle: {
      Handle h = GetH(data);
      if (h == nullptr) return 0;
      if (dispose) {
        (void)AZDisposeHandle(h);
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
        (void)FDisposePath(p);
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
      int32 released = a.handles ? DisposeArrayElems(a.elem, a.n, h) : 0;
      int32 size = DZGetHandleSize(h);
      if (dispose) {
        (void)DZDisposeHandle(h);
        PutH(data, nullptr);
        return released + size;
      }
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
      int32 sel = Selector(td, data, true);
      if (sel < 0) return 0;
      const uInt8* vEnd = At(data, TypeDataSize(td));
      return DisposeOrEmptyData(TypeNthElem(td, sel), data, vEnd < end ? vEnd : end, dispose);
    }
    default:
      return 0;
  }
}

int32 DisposeData(const TypeDescriptor* td, void* data, const void* end) {
  return DisposeOrEmptyData(td, data, end, 1);
}
int32 DisposeDataAt(Handle th, int32 off, void* data, const void* end) {
  return DisposeData(TDAt(th, off), data, end);
}
int32 EmptyData(const TypeDescriptor* td, void* data, const void* end) {
  return DisposeOrEmptyData(td, data, end, 0);
}
int32 EmptyDataAt(Handle th, int32 off, void* data, const void* end) {
  return EmptyData(TDAt(th, off), data, end);
}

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

int32 VarWalk(const TypeDescriptor* td, void* data, const uInt8* end) {
  if (data >= end) return 0;
  if (td->flags & (kTDFlagKeep | kTDFlagDefault)) return 0;
  uInt8 c = td->code;
  if (IsString(c)) {
    Handle h = GetH(data);
    if (h == nullptr) return 0;
    int32 size = DZGetHandleSize(h);
    if (size <= 4 || DZSetHandleSize(h, 4) != kNoErr) return 0;
    Put32(*h, 0);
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
      if (a.n > 0 && Get32(a.dims) == -1) {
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
    default:
      return 0;
  }
}

// A copy of a handle-free array (or a null source) into the slot.
MgErr CopyFlatArray(Handle src, Handle* slot, int32 header) {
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
  if (src)
    std::memcpy(**slot, *src, size_t(size));
  else
    std::memset(**slot, 0, size_t(size));
  return kNoErr;
}

// The text of item i of an enum descriptor, or null when it has no such item.
const uInt8* EnumItem(const TypeDescriptor* td, int32 i) {
  const uInt8* p = reinterpret_cast<const uInt8*>(td);
  int32 len = td->size, pos = 6, n = Get16(p + 4);
  if (i < 0 || i >= n) return nullptr;
  for (int32 k = 0; k < i; ++k) {
    if (pos >= len) return nullptr;
    pos += 1 + p[pos];
  }
  return pos < len && p[pos] <= len - pos - 1 ? p + pos : nullptr;
}

MgErr ConvertNumeric(const TypeDescriptor* st, const TypeDescriptor* dt, const void* src, void* dst) {
  uInt8 sc = st->code, dc = dt->code;
  if (!IsNumeric(dc)) {
    DATA_FAILURE("ConvertData: numeric into a non-numeric type");
    return kErrBadArg;
  }
  if (IsEnum(dc)) {
    uInt16 v = 0;
    NumConvert(Repr(sc), src, kTDU16, &v);
    const int32 dstCount = Members(dt), srcCount = IsEnum(sc) ? Members(st) : 0;
    uInt16 r;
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

MgErr Incompatible(int32 line) {
  Failure(line, "ConvertData: incompatible types");
  return kErrBadArg;
}

}  // namespace

extern "C" {

// ---- Copy ----

MgErr CopyStringHandle(Handle src, Handle* slot) {
  if (src != nullptr && src == *slot) return kNoErr;
  const int32 len = StrLen(src);
  if (*slot == nullptr) {
    Handle h = DZNewHandle(len + 4);
    if (h == nullptr) return kErrMemFull;
    *slot = h;
  } else if (StrLen(*slot) != len || DZGetHandleSize(*slot) < len + 4) {
    MG_TRY(DZSetHandleSize(*slot, len + 4));
  }
  Put32(**slot, len);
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

MgErr CopyArrayHandle(const TypeDescriptor* arrayTd, Handle src, Handle* slot) {
  Arr a = ArrOf(arrayTd);
  if (!a.handles) return CopyFlatArray(src, slot, a.header);
  if (src != nullptr && src == *slot) return kNoErr;
  MG_TRY(ResizeArrayDimsToMatch(a.elem, a.n, slot, src));
  if (src == nullptr) return kNoErr;
  const int32 count = HandleCount(src, a.n, a.boolean);
  for (int32 i = 0; i < count; ++i)
    MG_TRY(CopyData(a.elem, *src + a.header + i * a.esize, **slot + a.header + i * a.esize));
  return kNoErr;
}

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
    case kTDHandle35:
      return kNoErr;
    case kTDBoolean:
      std::memmove(dst, src, 2);
      return kNoErr;
    case kTDRefnum:
      std::memmove(dst, src, 4);
      return kNoErr;
    case kTDBlock:
    case kTDWrapData:
      std::memmove(dst, src, size_t(TypeDataSize(td)));
      return kNoErr;
    case kTDHandle:
      return CopyPlainHandle(GetH(src), reinterpret_cast<Handle*>(dst));
    case kTDPath:
      return CopyPathHandle(GetH(src), reinterpret_cast<Handle*>(dst));
    case kTDArray:
      return CopyArrayHandle(td, GetH(src), reinterpret_cast<Handle*>(dst));
    case kTDCluster:
      if (TypeHandleKind(td) == 0) {
        std::memmove(dst, src, size_t(TypeDataSize(td)));
        return kNoErr;
      }
      return ForMembers(td, [&](TypeDescriptor* m, int32 off) { return CopyData(m, At(src, off), At(dst, off)); });
    case kTDVariant: {
      int32 sel = Selector(td, src, true);
      if (sel < 0) return kNoErr;
      if (Get16(dst) != sel && TypeHandleKind(td) != 0) {
        int32 size = TypeDataSize(td);
        (void)DisposeData(td, dst, At(dst, size));
        std::memset(dst, 0, size_t(size));
      }
      return CopyData(TypeNthElem(td, sel), src, dst);
    }
    default:
      DATA_FAILURE("CopyData: unknown type code");
      return kErrBadArg;
  }
}

// ---- Conversion ----

MgErr ConvertData(const TypeDescriptor* st, const TypeDescriptor* dt, const void* src, void* dst) {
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
      if (dc != sc || (st->size >= 6 && dt->size >= 6 && Get16(At(st, 4)) != Get16(At(dt, 4))))
        return Incompatible(__LINE__);
      return CopyData(st, src, dst);
    case kTDRefnum: {
      if (dc != sc) return Incompatible(__LINE__);
      int32 sk = st->size >= 6 ? Get16(At(st, 4)) : 0, dk = dt->size >= 6 ? Get16(At(dt, 4)) : 0;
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
      if (dc != sc || Get16(At(st, 4)) != Get16(At(dt, 4))) return Incompatible(__LINE__);
      return ConvertArrayData(st, dt, GetH(src), reinterpret_cast<Handle*>(dst));
    case kTDCluster: {
      int32 n = Members(st);
      if (dc != sc || n != Members(dt)) return Incompatible(__LINE__);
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
      if (TypeHandleKind(dt) != 0) {
        int32 size = TypeDataSize(dt);
        (void)DisposeData(dt, dst, At(dst, size));
        std::memset(dst, 0, size_t(size));
      }
      return ConvertData(TypeNthElem(st, sel), TypeNthElem(dt, sel), src, dst);
    }
    default:
      return Incompatible(__LINE__);
  }
}

MgErr ConvertArrayData(const TypeDescriptor* sat, const TypeDescriptor* dat, Handle src, Handle* slot) {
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
      int32 sel = data ? Get16(data) : 0;
      if (sel < 0 || sel >= Members(td)) return 1;
      CountWalk(TypeNthElem(td, sel), data, count);
      return 1;
    }
    default:
      return 0;
  }
}

// One walk serves both directions: toPointers exchanges handles for addresses, else back.
struct Exchange {
  Handle list;
  uInt32 capacity;  // handles the list can hold
  bool toPointers;

  bool Next(Handle* h) {
    uInt32 i = uInt32(Get32(*list));
    if (i >= capacity) {
      DATA_FAILURE("handle list too small");
      return false;
    }
    if (toPointers)
      PutH(*list + 4 + 4 * i, *h);
    else
      *h = GetH(*list + 4 + 4 * i);
    Put32(*list, int32(i + 1));
    return true;
  }

  MgErr Walk(const TypeDescriptor* td, void* data, void* copy) {
    uInt8 c = td->code;
    if (c == kTDString) {
      if (toPointers) {
        Handle h = GetH(data);
        if (!Next(&h)) return kErrBadArg;
        void* p = h == nullptr || Get32(*h) == 0 ? nullptr : *h + 4;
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
        for (int32 i = 0; i < n; ++i) MG_TRY(Walk(a.elem, *h + a.header + i * a.esize, nullptr));
        return kNoErr;
      }
      case kTDCluster:
        if (TypeHandleKind(td) == 0) break;
        return ForMembers(td, [&](TypeDescriptor* m, int32 off) {
          return Walk(m, At(data, off), copy ? At(copy, off) : nullptr);
        });
      case kTDVariant: {
        int32 sel = Selector(td, data, true);
        if (sel < 0) return kNoErr;
        return Walk(TypeNthElem(td, sel), data, copy);
      }
      case kTDHandle:
      case kTDPath:
      case kTDString33:
      case kTDString37:
        DATA_FAILURE("only strings and arrays are passed to external code");
        return kErrBadArg;
      default:
        break;
    }
    if (copy) {
      const size_t n = size_t(TypeDataSize(td));
      if (toPointers)
        std::memmove(copy, data, n);
      else
        std::memmove(data, copy, n);
    }
    return kNoErr;
  }
};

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
