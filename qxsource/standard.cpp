// Byte-order standardisation of panel heap records (see standard.h).
#include "standard.h"

#include <cstdarg>
#include <cstring>
#include <utility>

#include "dbgtools.h"
#include "objlist.h"
#include "objmsg.h"

extern "C" {
Bool32 gPanelSwapFault;
}

namespace {

inline void Swap2(uInt8* p) {
  uInt16 v;
  std::memcpy(&v, p, 2);
  v = __builtin_bswap16(v);
  std::memcpy(p, &v, 2);
}
inline void Swap4(uInt8* p) {
  uInt32 v;
  std::memcpy(&v, p, 4);
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

int32 Direction(va_list ap) { return va_arg(ap, int32); }

// The 32-bit and 16-bit fields of the heap-header extension record that are converted.
constexpr uInt32 kHdrExtWords[] = {0, 8, 16, 100, 104, 116};
constexpr uInt32 kHdrExtHalves[] = {36, 38, 56, 58, 60, 62, 64, 66, 68, 70, 72, 74, 84, 86};

// One object's conversion: every field must lie inside the object; the first that does not
// marks the heap faulty and converts nothing further of this object.
class Swapper {
 public:
  Swapper(ObjHeap heap, ObjID id, int32 direction)
      : p_(ObjAddr(heap, id)), toHost_(direction == 0), size_(uInt32(ObjGetSize(heap, id))) {}

  bool ok() const { return ok_; }
  uInt32 size() const { return size_; }
  uInt8* Raw() { return p_; }
  bool toHost() const { return toHost_; }
  int32 direction() const { return toHost_ ? 0 : 1; }

  void W(uInt32 off) {
    if (Fits(off, 4)) Swap4(At(off));
  }
  void H(uInt32 off) {
    if (Fits(off, 2)) Swap2(At(off));
  }
  void Words(uInt32 off, int32 n) {
    for (int32 i = 0; i < n; ++i) W(off + 4 * uInt32(i));
  }
  // A steering value in host order, converted exactly once.
  int32 ReadH(uInt32 off) {
    if (!Fits(off, 2)) return 0;
    if (toHost_) Swap2(At(off));
    int16 v;
    std::memcpy(&v, At(off), 2);
    if (!toHost_) Swap2(At(off));
    return v;
  }
  uInt32 ReadW(uInt32 off) {
    if (!Fits(off, 4)) return 0;
    if (toHost_) Swap4(At(off));
    uInt32 v;
    std::memcpy(&v, At(off), 4);
    if (!toHost_) Swap4(At(off));
    return v;
  }
  // A counted run of n entries of the given size from off must lie inside the object.
  bool Run(uInt32 off, int32 n, uInt32 entry) {
    if (!ok_) return false;
    if (n <= 0) return true;
    if (off > size_ || uInt32(n) > (size_ - off) / entry) return Fault();
    return true;
  }
  bool Fault() {
    ok_ = false;
    gPanelSwapFault = 1;
    return false;
  }

 private:
  bool Fits(uInt32 off, uInt32 n) {
    if (!ok_) return false;
    if (off + n > size_) return Fault();
    return true;
  }
  // Nothing allocates while a heap converts, so the object stays where it is.
  uInt8* At(uInt32 off) { return p_ + off; }

  uInt8* p_;
  bool toHost_;
  uInt32 size_;
  bool ok_ = true;
};

void Header(Swapper& s) {
  if (s.ok() && s.size() >= 24) {
    // The common case, checked once: two words and eight halves.
    uInt8* p = s.Raw();
    Swap4(p);
    Swap4(p + 4);
    for (uInt32 off = 8; off < 24; off += 2) Swap2(p + off);
    return;
  }
  s.W(0);
  s.W(4);
  for (uInt32 off = 8; off < 24; off += 2) s.H(off);
}

// The counted list block an object owns (a GenericObject block): the ObjID is read in host
// order; a block of another class would be converted twice, so it is refused.
void OwnedList(ObjHeap heap, Swapper& s, uInt32 off) {
  ObjID list = s.ReadW(off);
  if (!s.ok() || list == 0) return;
  if (!ObjIDInUse(heap, list, 4) || ObjBlockOf(heap, list)->classId != uInt32(kClassGenericObject)) {
    s.Fault();
    return;
  }
  SwapObjList(heap, list, s.direction());
}

void Cosm(Swapper& s) {
  Header(s);
  if (s.ok() && s.size() >= 36) {
    uInt8* p = s.Raw();
    Swap4(p + 24);
    Swap4(p + 28);
    Swap4(p + 32);
    return;
  }
  s.W(24);
  s.W(28);
  s.W(32);
}
void MultiLabel(Swapper& s) {
  s.W(40);
  if (s.ok()) Cosm(s);
}
void DDO(Swapper& s) {
  Header(s);
  if (s.ok() && s.size() >= 40) {
    uInt8* p = s.Raw();
    Swap4(p + 24);
    Swap2(p + 32);
    Swap2(p + 34);
    Swap4(p + 36);
    return;
  }
  s.W(24);
  s.H(32);
  s.H(34);
  if (s.size() >= 40) s.W(36);
}
void StdNum(Swapper& s) {
  if (s.ok() && s.size() >= 52) {
    uInt8* p = s.Raw();
    Swap2(p + 40);
    Swap4(p + 44);
    Swap4(p + 48);
  } else {
    s.H(40);
    s.W(44);
    s.W(48);
  }
  if (s.ok()) DDO(s);
}
void Slide(Swapper& s) {
  s.W(52);
  s.W(56);
  if (s.ok()) StdNum(s);
}
void Cluster(Swapper& s) {
  s.W(40);
  s.W(44);
  if (s.ok()) DDO(s);
}
void DCO(Swapper& s) {
  s.W(0);
  s.W(4);
  s.W(8);
  s.W(12);
  s.H(16);
}

}  // namespace

#define QX_STANDARDIZE(name, body)          \
  int32 name(ObjHeap heap, ObjID id, ...) { \
    va_list ap;                             \
    va_start(ap, id);                       \
    int32 d = Direction(ap);                \
    va_end(ap);                             \
    body;                                   \
    return 0;                               \
  }

extern "C" {

void SwapObjList(ObjHeap heap, ObjID id, int32 direction) {
  Swapper s(heap, id, direction);
  int32 n = int32(s.ReadW(0));
  // A count the block cannot hold is refused; the entries stay as they are.
  if (!s.Run(4, n, 4)) return;
  s.Words(4, n);
}

int32 ListOStandardizeMethod(ObjHeap heap, ObjID id, ...) {
  va_list ap;
  va_start(ap, id);
  int32 direction = Direction(ap);
  va_end(ap);
  if (id == 0) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "ListOStandardizeMethod: ObjID 0");
    return 0;
  }
  SwapObjList(heap, id, direction);
  return 0;
}

int32 HdrExtOStandardizeMethod(ObjHeap heap, ObjID id, ...) {
  // A short root record is the older heap form, which the loader rebuilds; only the words
  // present are converted.
  uInt32 size = uInt32(ObjGetSize(heap, id));
  uInt8* p = ObjAddr(heap, id);
  for (uInt32 off : kHdrExtWords)
    if (off + 4 <= size) Swap4(p + off);
  for (uInt32 off : kHdrExtHalves)
    if (off + 2 <= size) Swap2(p + off);
  return 0;
}

int32 GenericOStandardizeMethod(ObjHeap, ObjID, ...) { return 0; }

QX_STANDARDIZE(CosmOStandardizeMethod, {
  Swapper s(heap, id, d);
  Cosm(s);
})
QX_STANDARDIZE(LabelOStandardizeMethod, {
  Swapper s(heap, id, d);
  Cosm(s);
})
QX_STANDARDIZE(MultiLabelOStandardizeMethod, {
  Swapper s(heap, id, d);
  MultiLabel(s);
})

QX_STANDARDIZE(BigMultiLabelOStandardizeMethod, {
  Swapper s(heap, id, d);
  int32 n = s.ReadH(48);
  if (s.Run(52, n, 16)) {
    for (int32 i = 0; i < n; ++i) {
      uInt32 e = 52 + 16 * uInt32(i);
      for (uInt32 k = 0; k < 8; k += 2) s.H(e + k);
      s.W(e + 8);
      s.W(e + 12);
    }
  }
  if (s.ok()) MultiLabel(s);
})

QX_STANDARDIZE(MultiCosmOStandardizeMethod, {
  Swapper s(heap, id, d);
  int32 n = s.ReadH(36);
  s.H(38);
  if (s.Run(40, n, 4)) s.Words(40, n);
  if (s.ok()) Cosm(s);
})

QX_STANDARDIZE(BigMultiCosmOStandardizeMethod, {
  Swapper s(heap, id, d);
  int32 n = s.ReadH(36);
  s.H(38);
  if (s.Run(40, n, 20)) {
    for (int32 i = 0; i < n; ++i) {
      uInt32 e = 40 + 20 * uInt32(i);
      for (uInt32 k = 0; k < 8; k += 2) s.H(e + k);
      s.Words(e + 8, 3);
    }
  }
  if (s.ok()) Cosm(s);
})

QX_STANDARDIZE(AnnexOStandardizeMethod, {
  Swapper s(heap, id, d);
  s.W(0);
  s.W(4);
  for (uInt32 off = 8; off < 16; off += 2) s.H(off);
  OwnedList(heap, s, 24);
  s.W(28);
  s.W(32);
})

QX_STANDARDIZE(ScaleOStandardizeMethod, {
  Swapper s(heap, id, d);
  Header(s);
  s.Words(24, 3);
  for (uInt32 off = 36; off < 52; off += 2) s.H(off);
})

QX_STANDARDIZE(DDOOStandardizeMethod, {
  Swapper s(heap, id, d);
  DDO(s);
})
QX_STANDARDIZE(StdNumOStandardizeMethod, {
  Swapper s(heap, id, d);
  StdNum(s);
})

QX_STANDARDIZE(RingOStandardizeMethod, {
  Swapper s(heap, id, d);
  s.H(56);
  if (s.ok()) StdNum(s);
})

QX_STANDARDIZE(ColorBoxOStandardizeMethod, {
  Swapper s(heap, id, d);
  s.W(52);
  if (s.ok()) StdNum(s);
})

QX_STANDARDIZE(SlideOStandardizeMethod, {
  Swapper s(heap, id, d);
  Slide(s);
})

QX_STANDARDIZE(KnobOStandardizeMethod, {
  Swapper s(heap, id, d);
  s.W(60);
  if (s.ok()) Slide(s);
})

QX_STANDARDIZE(PictOStandardizeMethod, {
  Swapper s(heap, id, d);
  s.W(40);
  if (s.ok()) DDO(s);
})

QX_STANDARDIZE(RefNumOStandardizeMethod, {
  Swapper s(heap, id, d);
  s.W(40);
  if (s.ok()) DDO(s);
})

QX_STANDARDIZE(TypeDefOStandardizeMethod, {
  Swapper s(heap, id, d);
  s.W(44);
  if (s.ok()) DDO(s);
})

QX_STANDARDIZE(ClusterOStandardizeMethod, {
  Swapper s(heap, id, d);
  Cluster(s);
})

QX_STANDARDIZE(FPOStandardizeMethod, {
  Swapper s(heap, id, d);
  s.W(48);
  s.W(60);
  if (s.size() >= 76) {
    s.W(68);
    s.W(72);
  }
  if (s.ok()) Cluster(s);
})

QX_STANDARDIZE(ArrayOStandardizeMethod, {
  Swapper s(heap, id, d);
  s.W(40);
  for (uInt32 off = 44; off < 52; off += 2) s.H(off);
  s.W(52);
  s.W(56);
  if (s.ok()) DDO(s);
})

QX_STANDARDIZE(TableOStandardizeMethod, {
  Swapper s(heap, id, d);
  s.Words(40, 9);
  if (s.ok()) DDO(s);
})

QX_STANDARDIZE(ListboxOStandardizeMethod, {
  Swapper s(heap, id, d);
  s.Words(40, 4);
  s.H(56);
  s.H(58);
  if (s.ok()) DDO(s);
})

QX_STANDARDIZE(GraphOStandardizeMethod, {
  Swapper s(heap, id, d);
  s.Words(40, 14);
  s.H(96);
  s.H(98);
  if (s.ok()) DDO(s);
})

QX_STANDARDIZE(DCOOStandardizeMethod, {
  Swapper s(heap, id, d);
  DCO(s);
})

QX_STANDARDIZE(FPDCOOStandardizeMethod, {
  Swapper s(heap, id, d);
  s.W(20);
  s.W(24);
  s.W(28);
  s.H(32);
  if (!s.ok()) return 0;
  // The controller's +8 is both a DataController word and the ObjID of its list block: it is
  // read in host order here and converted once, by the DataController level below.
  Swapper list(heap, id, d);
  ObjID block = 0;
  if (list.toHost()) {
    uInt8 b[4];
    std::memcpy(b, ObjAddr(heap, id) + 8, 4);
    block = ObjID(uInt32(b[0]) << 24 | uInt32(b[1]) << 16 | uInt32(b[2]) << 8 | b[3]);
  } else {
    std::memcpy(&block, ObjAddr(heap, id) + 8, 4);
  }
  if (block != 0) {
    if (!ObjIDInUse(heap, block, 4) || ObjBlockOf(heap, block)->classId != uInt32(kClassGenericObject)) {
      list.Fault();
      return 0;
    }
    SwapObjList(heap, block, d);
  }
  Swapper own(heap, id, d);
  DCO(own);
})

}  // extern "C"
