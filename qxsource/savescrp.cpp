// Object templates: where they come from, and their byte order.
#include "savescrp.h"

#include <algorithm>
#include <cstring>

#include "bigend.h"
#include "dbgtools.h"
#include "gencode.h"
#include "memory.h"
#include "resource.h"

namespace {

// The scrap being loaded and its template cursor.
struct {
  const uInt8* data;
  int32 size;
  int32 cursor;
} gScrap;

// Resources handed out by GetObjTemplate and not yet released: their data and handle.
struct Outstanding {
  const uInt8* data;
  Handle h;
};
constexpr int32 kOutstandingMax = 16;
Outstanding gOutstanding[kOutstandingMax];

// A converter's walk: checks every field against the size first, then converts.
class Walk {
 public:
  Walk(uInt8* t, int32 dir, int32 size, bool apply) : t_(t), dir_(dir), size_(uInt32(size < 0 ? 0 : size)), apply_(apply) {}
  bool ok() const { return ok_; }
  uInt32 size() const { return size_; }
  // A field of n bytes (2 or 4) at off; false (and the walk fails) past the end.
  bool Field(uInt32 off, int32 n) {
    if (!ok_ || !BERangeOK(off, uInt32(n), size_)) return ok_ = false;
    if (apply_) std::reverse(t_ + off, t_ + off + n);
    return true;
  }
  void Fields(uInt32 off, int32 n, int32 count) {
    for (int32 i = 0; i < count; ++i) Field(off + uInt32(i * n), n);
  }
  // A u32 count or length at off, read in host order whatever the direction; 0 when it fails.
  uInt32 Count(uInt32 off) {
    if (!ok_ || !BERangeOK(off, 4, size_)) {
      ok_ = false;
      return 0;
    }
    uInt32 stored = BEGet32(t_ + off), host;
    std::memcpy(&host, t_ + off, 4);
    uInt32 v = dir_ == 0 ? stored : host;
    if (apply_) std::reverse(t_ + off, t_ + off + 4);
    return v;
  }
  uInt32 Count16(uInt32 off) {
    if (!ok_ || !BERangeOK(off, 2, size_)) {
      ok_ = false;
      return 0;
    }
    uInt16 stored = BEGet16(t_ + off), host;
    std::memcpy(&host, t_ + off, 2);
    int16 v = int16(dir_ == 0 ? stored : host);
    if (apply_) std::reverse(t_ + off, t_ + off + 2);
    return v <= 0 ? 0 : uInt32(v);
  }
  // count entries of n bytes from off must lie inside.
  bool Room(uInt32 off, uInt32 count, uInt32 n) {
    uInt32 bytes = 0;
    if (!ok_ || !BECheckedMul(count, n, &bytes) || !BERangeOK(off, bytes, size_)) return ok_ = false;
    return true;
  }
  const uInt8* bytes() const { return t_; }
  void Fail() { ok_ = false; }

 private:
  uInt8* t_;
  int32 dir_;
  uInt32 size_;
  bool apply_;
  bool ok_ = true;
};

// The common head of 'Cosm', 'MCos', 'BCos', 'Labl', 'MLbl': flags and four i16.
void Head(Walk& w) {
  w.Field(0, 4);
  w.Fields(4, 2, 4);
}

void WalkDDO(Walk& w) {
  w.Field(0, 4);
  w.Fields(4, 2, 3);
  uInt32 n = w.Count16(10);
  if (!w.Room(kTmplDDOHead, n, kTmplDDOEntry)) return;
  for (uInt32 i = 0; i < n; ++i) {
    uInt32 e = kTmplDDOHead + i * kTmplDDOEntry;
    w.Field(e, 4);
    w.Fields(e + 4, 2, 2);
  }
}

void WalkCosm(Walk& w) {
  Head(w);
  w.Fields(12, 2, 4);
  w.Fields(20, 4, 4);
}

void WalkMultiCosm(Walk& w) {
  Head(w);
  w.Fields(12, 2, 4);
  w.Fields(20, 4, 2);
  uInt32 n = w.Count(28);
  if (w.Room(kTmplMultiCosmHead, n, kTmplMultiCosmEntry)) w.Fields(kTmplMultiCosmHead, 4, int32(2 * n));
}

void WalkBigMultiCosm(Walk& w) {
  Head(w);
  uInt32 n = w.Count(12);
  if (!w.Room(kTmplBigMultiCosmHead, n, kTmplBigMultiCosmEntry)) return;
  for (uInt32 i = 0; i < n; ++i) {
    uInt32 e = kTmplBigMultiCosmHead + i * kTmplBigMultiCosmEntry;
    w.Fields(e, 2, 4);
    w.Fields(e + 8, 4, 4);
  }
}

// 'Labl' and 'MLbl' up to the font; the offset after the stored font.
uInt32 LabelHead(Walk& w) {
  Head(w);
  w.Fields(12, 2, 4);
  w.Fields(20, 4, 5);
  w.Fields(40, 2, 4);
  w.Field(48, 4);
  if (!w.ok() || !BERangeOK(kTmplLabelFont, 1, w.size())) {
    w.Fail();
    return 0;
  }
  uInt32 span = TmplPStrSpan(w.bytes()[kTmplLabelFont]);
  if (!BERangeOK(kTmplLabelFont, span, w.size())) {
    w.Fail();
    return 0;
  }
  return kTmplLabelFont + span;
}

void WalkLabel(Walk& w) {
  uInt32 at = LabelHead(w);
  uInt32 n = w.Count(at);
  w.Room(at + 4, n, 1);
}

void WalkMultiLabel(Walk& w) {
  uInt32 at = LabelHead(w);
  uInt32 n = w.Count(at);
  uInt32 pos = at + 4;
  for (uInt32 i = 0; i < n && w.ok(); ++i) {
    if (!w.Room(pos, 1, 1)) return;
    uInt32 len = w.bytes()[pos];
    if (!w.Room(pos + 1, len, 1)) return;
    pos += 1 + len;
  }
}

void WalkNum(Walk& w) {
  w.Fields(0, 2, 2);
  uInt32 pos = kTmplNumericHead;
  for (int32 b = 0; b < 4 && w.ok(); ++b) {
    uInt32 len = w.Count(pos);
    uInt32 padded = (len + 3) & ~3u;
    if (len > 0xFFFFFFF0u || !w.Room(pos + 4, padded, 1)) return;
    pos += 4 + padded;
  }
}

void WalkListbox(Walk& w) { w.Fields(0, 4, 2); }

MgErr Convert(void (*walk)(Walk&), uInt8* t, int32 dir, int32 size) {
  if (t == nullptr || size < 0) return kErrEOF;
  Walk check(t, dir, size, false);
  walk(check);
  if (!check.ok()) return kErrEOF;
  Walk apply(t, dir, size, true);
  walk(apply);
  return kNoErr;
}

MgErr SwapByType(ResType type, uInt8* t, int32 size) {
  if (type == kTmplDDO) return SwapDDOTemplate(t, 0, size);
  if (type == kTmplCosm) return SwapCosmTemplate(t, 0, size);
  if (type == kTmplMultiCosm) return SwapMultiCosmTemplate(t, 0, size);
  if (type == kTmplBigMultiCosm) return SwapBigMultiCosmTemplate(t, 0, size);
  if (type == kTmplLabel) return SwapLabelTemplate(t, 0, size);
  if (type == kTmplMultiLabel) return SwapMultiLabelTemplate(t, 0, size);
  if (type == kTmplNumeric) return SwapNumTemplate(t, 0, size);
  if (type == kTmplListbox) return SwapListboxTemplate(t, 0, size);
  return kErrBadArg;
}

}  // namespace

extern "C" {

const uInt8* GetObjTemplate(ResType type, int32 id, int32* size) {
  if (size != nullptr) *size = 0;
  if (id == 0) {
    (void)MG_FAILURE("template id 0");
    return nullptr;
  }
  if (id == kTmplFromScrap) {
    if (gScrap.data == nullptr || gScrap.cursor <= 0) {
      (void)MG_FAILURE("template from no scrap");
      return nullptr;
    }
    // A record: u32 length counting its length and type words, the type, the data.
    uInt32 at = uInt32(gScrap.cursor), total = uInt32(gScrap.size);
    if (!BERangeOK(at, 8, total)) {
      (void)MG_FAILURE("scrap template past the scrap");
      return nullptr;
    }
    uInt32 len = 0;
    std::memcpy(&len, gScrap.data + at, 4);
    ResType rt = 0;
    std::memcpy(&rt, gScrap.data + at + 4, 4);
    if (len < 8 || !BERangeOK(at, len, total) || rt != type) {
      (void)MG_FAILURE("scrap template of another type");
      return nullptr;
    }
    gScrap.cursor = int32(at + ((len + 3) & ~3u));
    if (size != nullptr) *size = int32(len - 8);
    return gScrap.data + at + 8;
  }
  Handle h = nullptr;
  RsrcRefnum rt = RunTimeState.runTimeRsrc;
  if (rt == 0 || RGet(rt, type, id, &h) != kNoErr || h == nullptr || *h == nullptr) return nullptr;
  int32 n = 0;
  if (RGetSize(h, &n) != kNoErr) n = AZGetHandleSize(h);
  for (Outstanding& o : gOutstanding) {
    if (o.data == nullptr) {
      o = {*h, h};
      if (size != nullptr) *size = n;
      return *h;
    }
  }
  (void)RReleaseResource(h);
  return nullptr;
}

void ReleaseObjTemplate(const uInt8* tmpl) {
  if (tmpl == nullptr) return;
  if (gScrap.data != nullptr && tmpl > gScrap.data && tmpl < gScrap.data + gScrap.size) return;
  for (Outstanding& o : gOutstanding) {
    if (o.data == tmpl) {
      (void)RReleaseResource(o.h);
      o = {};
      return;
    }
  }
}

void SetObjTemplateScrap(const uInt8* scrap, int32 size, int32 cursor) {
  gScrap.data = scrap;
  gScrap.size = scrap != nullptr ? size : 0;
  gScrap.cursor = scrap != nullptr ? cursor : 0;
}

MgErr SwapDDOTemplate(uInt8* t, int32 dir, int32 size) { return Convert(WalkDDO, t, dir, size); }
MgErr SwapCosmTemplate(uInt8* t, int32 dir, int32 size) { return Convert(WalkCosm, t, dir, size); }
MgErr SwapMultiCosmTemplate(uInt8* t, int32 dir, int32 size) { return Convert(WalkMultiCosm, t, dir, size); }
MgErr SwapBigMultiCosmTemplate(uInt8* t, int32 dir, int32 size) { return Convert(WalkBigMultiCosm, t, dir, size); }
MgErr SwapLabelTemplate(uInt8* t, int32 dir, int32 size) { return Convert(WalkLabel, t, dir, size); }
MgErr SwapMultiLabelTemplate(uInt8* t, int32 dir, int32 size) { return Convert(WalkMultiLabel, t, dir, size); }
MgErr SwapNumTemplate(uInt8* t, int32 dir, int32 size) { return Convert(WalkNum, t, dir, size); }
MgErr SwapListboxTemplate(uInt8* t, int32 dir, int32 size) { return Convert(WalkListbox, t, dir, size); }

}  // extern "C"

TakenTemplate::TakenTemplate(ResType type, int32 style) {
  int32 n = 0;
  const uInt8* t = GetObjTemplate(type, style, &n);
  if (t == nullptr) return;
  uInt8* copy = n > 0 ? reinterpret_cast<uInt8*>(AZNewPtr(n)) : nullptr;
  if (copy != nullptr) std::memcpy(copy, t, size_t(n));
  ReleaseObjTemplate(t);
  if (copy == nullptr) return;
  if (SwapByType(type, copy, n) != kNoErr) {
    DbgPrintf("GetObjTemplate: template '%4c' %ld does not fit its %ld bytes", type, style, n);
    AZDisposePtr(reinterpret_cast<Ptr>(copy));
    return;
  }
  data_ = copy;
  size_ = n;
}

TakenTemplate::~TakenTemplate() {
  if (data_ != nullptr) AZDisposePtr(reinterpret_cast<Ptr>(data_));
}

uInt32 TakenTemplate::U32(int32 off) const {
  uInt32 v = 0;
  if (data_ != nullptr && BERangeOK(uInt32(off), 4, uInt32(size_))) std::memcpy(&v, data_ + off, 4);
  return v;
}
int16 TakenTemplate::I16(int32 off) const {
  int16 v = 0;
  if (data_ != nullptr && BERangeOK(uInt32(off), 2, uInt32(size_))) std::memcpy(&v, data_ + off, 2);
  return v;
}
Rect TakenTemplate::RectAt(int32 off) const {
  Rect r{I16(off), I16(off + 2), I16(off + 4), I16(off + 6)};
  return r;
}
