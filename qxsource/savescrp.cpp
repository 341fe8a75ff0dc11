// Object templates: where they come from, and their byte order.
#include "savescrp.h"

#include <algorithm>
#include <cstring>

#include "bigend.h"
#include "dbgtools.h"
#include "fpinit.h"
#include "gencode.h"
#include "instr.h"
#include "memory.h"
#include "menu.h"
#include "objlist.h"
#include "objmsg.h"
#include "oheapmgr.h"
#include "panelobj.h"
#include "resource.h"
#include "window.h"

namespace {

// The scrap being loaded and its template cursor.
struct {
  // The scrap is borrowed: the code that sets it must keep the bytes alive until it is cleared.
  const uInt8* data;
  int32 size;
  // A byte offset from data to the next record; 0 means that no object is being made, and
  // GetObjTemplate then refuses to read.
  int32 cursor;
  // With 0 the size of the whole scrap is the limit.
  int32 objectEnd;  // the end of the object being made: its records lie before it
} gScrap;

// Resources handed out by GetObjTemplate and not yet released: their data and handle.
struct Outstanding {
  // The data pointer is what a caller gives back, so it serves as the key for finding the handle.
  // Null marks a free slot.
  const uInt8* data;
  Handle h;
};
// When this many are held at once, GetObjTemplate releases the new resource and answers null, so
// each template taken has to be released.
constexpr int32 kOutstandingMax = 16;
Outstanding gOutstanding[kOutstandingMax];

// A converter's walk: checks every field against the size first, then converts.
class Walk {
 public:
  // Direction 0 turns stored big-endian bytes into host order, another value does the reverse.
  // With apply false the walk only checks and changes nothing.
  Walk(uInt8* t, int32 dir, int32 size, bool apply)
      : t_(t), dir_(dir), size_(uInt32(size < 0 ? 0 : size)), apply_(apply) {}
  bool ok() const { return ok_; }
  uInt32 size() const { return size_; }
  // A field of n bytes (2 or 4) at off; false (and the walk fails) past the end.
  bool Field(uInt32 off, int32 n) {
    // A failure sticks: after the first field that does not fit, later calls do nothing and answer
    // false.
    if (!ok_ || !BERangeOK(off, uInt32(n), size_)) return ok_ = false;
    // Reversing the bytes is the same step in both directions, so plain fields need not look at
    // dir_.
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
    // The value is read before the bytes are reversed, so both passes see the same count. Stored
    // bytes 00 00 00 03 give 3 with direction 0, while a plain little-endian copy would read
    // 0x03000000.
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
    // The 16-bit count is signed; a negative one such as 0xFFFF counts as no entries.
    return v <= 0 ? 0 : uInt32(v);
  }
  // count entries of n bytes from off must lie inside.
  bool Room(uInt32 off, uInt32 count, uInt32 n) {
    uInt32 bytes = 0;
    // The multiplication is checked, so a huge count cannot wrap to a small byte total and pass
    // the range test.
    if (!ok_ || !BECheckedMul(count, n, &bytes) || !BERangeOK(off, bytes, size_)) return ok_ = false;
    return true;
  }
  const uInt8* bytes() const { return t_; }
  int32 direction() const { return dir_; }
  bool applying() const { return apply_; }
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
  // The count is tested against the remaining size before the loop, so a wild value fails at once.
  if (!w.Room(kTmplDDOHead, n, kTmplDDOEntry)) return;
  for (uInt32 i = 0; i < n; ++i) {
    uInt32 e = kTmplDDOHead + i * kTmplDDOEntry;
    // An entry is one 32-bit word followed by two 16-bit ones.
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
  // Each entry is two 32-bit words, so 3 entries convert 6 words. Room has limited n before it is
  // doubled.
  if (w.Room(kTmplMultiCosmHead, n, kTmplMultiCosmEntry)) w.Fields(kTmplMultiCosmHead, 4, int32(2 * n));
}

void WalkBigMultiCosm(Walk& w) {
  Head(w);
  uInt32 n = w.Count(12);
  if (!w.Room(kTmplBigMultiCosmHead, n, kTmplBigMultiCosmEntry)) return;
  for (uInt32 i = 0; i < n; ++i) {
    uInt32 e = kTmplBigMultiCosmHead + i * kTmplBigMultiCosmEntry;
    // An entry is four 16-bit words, then four 32-bit ones, 24 bytes in all.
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
  // The font name's length byte must lie inside before it is read; then the whole stored string is
  // checked as well.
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
  // The text is only checked to fit, because single bytes have no byte order. If LabelHead failed,
  // Count gives 0 and the walk stays failed.
  w.Room(at + 4, n, 1);
}

void WalkMultiLabel(Walk& w) {
  uInt32 at = LabelHead(w);
  uInt32 n = w.Count(at);
  uInt32 pos = at + 4;
  // The strings follow one another without padding: "On" and "Off" take 3 and 4 bytes. Each length
  // byte is checked before it is read, and each text before it is skipped.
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
  // Four blocks follow the head, each a 32-bit length and its data padded to a multiple of 4. A
  // length of 5 takes 8 data bytes, so pos moves on by 12.
  for (int32 b = 0; b < 4 && w.ok(); ++b) {
    uInt32 len = w.Count(pos);
    uInt32 padded = (len + 3) & ~3u;
    // Lengths close to the 32-bit limit would wrap to a small number when rounded up, so they are
    // refused here.
    if (len > 0xFFFFFFF0u || !w.Room(pos + 4, padded, 1)) return;
    pos += 4 + padded;
  }
}

void WalkListbox(Walk& w) { w.Fields(0, 4, 2); }

// Runs the same walk twice, first to check and then to convert, so a template that does not fit is
// answered with kErrEOF and keeps its bytes unchanged. A new walk has to take the same path in
// both passes, as it does when it reads counts through Count or Count16.
MgErr Convert(void (*walk)(Walk&), uInt8* t, int32 dir, int32 size) {
  if (t == nullptr || size < 0) return kErrEOF;
  Walk check(t, dir, size, false);
  walk(check);
  if (!check.ok()) return kErrEOF;
  Walk apply(t, dir, size, true);
  walk(apply);
  return kNoErr;
}

// A scrap object after its size word: class name, record count, records.
void WalkScrapObject(Walk& w) {
  if (!w.Room(0, 1, 1)) return;
  uInt32 pos = TmplPStrSpan(w.bytes()[0]);
  uInt32 n = w.Count(pos);
  pos += 4;
  for (uInt32 i = 0; i < n && w.ok(); ++i) {
    uInt32 len = w.Count(pos);
    // A record's length includes its own head. Only the length word is converted here: the type
    // word and the data keep their stored order, and TakenTemplate converts the data when it takes
    // the record.
    if (len < uInt32(kScrapRecordHead) || !w.Room(pos, len, 1)) return w.Fail();
    pos += len;
  }
}

// The walk of a whole scrap; its object walks run on the same bytes.
void WalkScrap(Walk& w) {
  w.Fields(0, 4, 2);
  w.Fields(kScrapPoint, 2, 6);
  w.Fields(20, 4, 3);
  if (!w.Room(kScrapTitle, 1, 1)) return;
  uInt32 pos = kScrapTitle + TmplPStrSpan(w.bytes()[kScrapTitle]);
  uInt32 n = w.Count(pos);
  pos += 4;
  for (uInt32 i = 0; i < n && w.ok(); ++i) {
    uInt32 len = w.Count(pos);
    // The object's length counts its own 4 bytes, so a smaller value could not move the walk
    // forward properly.
    if (len < 4 || !w.Room(pos, len, 1)) return w.Fail();
    // The inner walk sees only this object's bytes after the length word, so a bad count inside
    // cannot reach into the next object. It shares the outer walk's direction and pass.
    Walk inner(const_cast<uInt8*>(w.bytes()) + pos + 4, w.direction(), int32(len - 4), w.applying());
    WalkScrapObject(inner);
    if (!inner.ok()) return w.Fail();
    pos += len;
  }
  // The Tab list, then the key bindings when bytes remain.
  for (int32 list = 0; list < 2 && w.ok(); ++list) {
    // The Tab list must be there, if only with a count of 0; the key bindings may be left out
    // altogether.
    if (list == 1 && pos >= w.size()) return;
    uInt32 m = w.Count(pos);
    if (!w.Room(pos + 4, m, 4)) return;
    w.Fields(pos + 4, 4, int32(m));
    // A list of 3 entries takes 16 bytes: the count and three 32-bit indexes.
    pos += 4 + 4 * m;
  }
}

// Converts from stored to host order only. A type without a converter is an error, so its data is
// never used unconverted.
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

// Gives a template from one of two places: the next record of the current scrap for the id
// kTmplFromScrap, or else a resource of the run-time file. Both come back unconverted, and the
// pointer has to go back through ReleaseObjTemplate.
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
    uInt32 at = uInt32(gScrap.cursor), total = uInt32(gScrap.objectEnd > 0 ? gScrap.objectEnd : gScrap.size);
    // The length and type words must fit before they are read.
    if (!BERangeOK(at, 8, total)) {
      (void)MG_FAILURE("scrap template past the scrap");
      return nullptr;
    }
    uInt32 len = 0;
    // The length can be read directly because the scrap was brought to host order before it was
    // set.
    std::memcpy(&len, gScrap.data + at, 4);
    ResType rt = 0;
    std::memcpy(&rt, gScrap.data + at + 4, 4);
    // The limit is the end of the object being made, so an object that asks for too many templates
    // cannot take records of the next one.
    if (len < 8 || !BERangeOK(at, len, total) || rt != type) {
      (void)MG_FAILURE("scrap template of another type");
      return nullptr;
    }
    // Moves to the next record, so an object must ask for its templates in stored order. A record
    // at 100 with length 28 gives 20 bytes of data at 108 and leaves the cursor at 128. After a
    // refusal the cursor stays where it was.
    gScrap.cursor = int32(at + len);
    if (size != nullptr) *size = int32(len - 8);
    return gScrap.data + at + 8;
  }
  Handle h = nullptr;
  RsrcRefnum rt = RunTimeState.runTimeRsrc;
  if (rt == 0 || RGet(rt, type, id, &h) != kNoErr || h == nullptr || *h == nullptr) return nullptr;
  int32 n = 0;
  if (RGetSize(h, &n) != kNoErr) n = AZGetHandleSize(h);
  for (Outstanding& o : gOutstanding) {
    // A template taken twice fills two slots, and each release empties one of them.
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
  // A pointer into the scrap has no resource behind it and needs no release.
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
  // Clears a limit left by an earlier object, as offsets into another scrap would mean nothing
  // here.
  gScrap.objectEnd = 0;
}

MgErr SwapDDOTemplate(uInt8* t, int32 dir, int32 size) { return Convert(WalkDDO, t, dir, size); }
MgErr SwapCosmTemplate(uInt8* t, int32 dir, int32 size) { return Convert(WalkCosm, t, dir, size); }
MgErr SwapMultiCosmTemplate(uInt8* t, int32 dir, int32 size) { return Convert(WalkMultiCosm, t, dir, size); }
MgErr SwapBigMultiCosmTemplate(uInt8* t, int32 dir, int32 size) { return Convert(WalkBigMultiCosm, t, dir, size); }
MgErr SwapLabelTemplate(uInt8* t, int32 dir, int32 size) { return Convert(WalkLabel, t, dir, size); }
MgErr SwapMultiLabelTemplate(uInt8* t, int32 dir, int32 size) { return Convert(WalkMultiLabel, t, dir, size); }
MgErr SwapNumTemplate(uInt8* t, int32 dir, int32 size) { return Convert(WalkNum, t, dir, size); }
MgErr SwapListboxTemplate(uInt8* t, int32 dir, int32 size) { return Convert(WalkListbox, t, dir, size); }
// Handles the part of an object after its size word, the same bytes that WalkScrap hands to its
// inner walk.
MgErr SwapScrapObject(uInt8* object, int32 dir, int32 size) { return Convert(WalkScrapObject, object, dir, size); }
MgErr SwapPanelScrap(uInt8* scrap, int32 dir, int32 size) { return Convert(WalkScrap, scrap, dir, size); }

// Names in the left column are answered with the right one, and other names come back unchanged.
// The result lies in one static buffer, so it is good only until the next call.
ConstPStr ScrapClassName(ConstPStr name) {
  // clang-format off
  static const char* const kNames[][2] = {
      {"StdBoolDisp", "Boolean"},        {"StdNumericDisp", "Numeric"},  {"StdString", "String"},
      {"StdPath", "Path"},               {"StdHandle", "Handle"},        {"StandardList", "Listbox"},
      {"StandardTable", "Table"},        {"StandardGraph", "Graph/Chart"}, {"StandardPicture", "Picture"},
      {"StandardCluster", "Cluster"},    {"IndexedArray", "Array"},      {"StdPixMap", "Pixmap"},
      {"StdRefNum", "RefNum"},           {"StdRingDisp", "Ring"},        {"StdColorNumDisp", "Color Box"},
      {"StdSlideDisp", "Slide"},         {"StdRampDisp", "Color Ramp"},  {"StdKnobDisp", "Knob"},
  };
  // clang-format on
  static uInt8 buffer[256];
  const char* current = nullptr;
  for (const auto& row : kNames) {
    size_t n = std::strlen(row[0]);
    // The lengths are compared first, so a name that merely starts like a table entry does not
    // match.
    if (name[0] == n && std::memcmp(name + 1, row[0], n) == 0) {
      current = row[1];
      break;
    }
  }
  if (current == nullptr) {
    // memmove also copes with a name that is this function's own earlier result.
    std::memmove(buffer, name, size_t(name[0]) + 1);
  } else {
    buffer[0] = uInt8(std::strlen(current));
    std::memcpy(buffer + 1, current, buffer[0]);
  }
  return buffer;
}

}  // extern "C"

namespace {

// Scrap offsets need not be multiples of 4 because names of varying length lie before them, so the
// word is copied out and not read through a cast pointer.
uInt32 HostWord(const uInt8* p) {
  uInt32 v;
  std::memcpy(&v, p, 4);
  return v;
}

// Applies the scrap's Tab list: entry k of the data-controller list becomes the item of the
// panel's item list at index list[k]. Entries past the controllers, indexes outside the item
// list and items that are not data controllers are skipped.
void ApplyTabOrder(ObjHeap heap, ObjID top, const uInt8* list, uInt32 m) {
  ObjID dcs = PanelObj<FrontPanelObject>(heap, top)->cluster.elements;
  ObjID items = PanelObj<FrontPanelObject>(heap, top)->cluster.items;
  int32 nDc = OListCount(heap, dcs), nItems = OListCount(heap, items);
  for (uInt32 k = 0; k < m; ++k) {
    int32 index = int32(HostWord(list + 4 * k));
    ObjID item = index >= 0 && index < nItems ? OListAt(heap, items, index) : 0;
    // A list 4, 2 puts item 4 at place 0 of the data controllers and item 2 at place 1. A skipped
    // entry leaves the controller that was there.
    if (int32(k) >= nDc || item == 0 || ObjClassOf(heap, item) != kClassFPDataController) {
      DbgPrintf("LoadPanelScrap: Tab entry %lu (%ld) skipped", (unsigned long)k, (long)index);
      continue;
    }
    PanelObj<ObjList>(heap, dcs)->entries[k] = item;
  }
}

// The key bindings: entry k is 0 for -1, else the control of data controller list[k].
void ApplyKeyBindings(ObjHeap heap, ObjID top, const uInt8* list, uInt32 m) {
  // The list is used whole or not at all; another count leaves the panel's bindings alone.
  if (m != uInt32(kScrapKeyBindings)) {
    DbgPrintf("LoadPanelScrap: %lu key bindings, not %ld: left as they are", (unsigned long)m, (long)kScrapKeyBindings);
    return;
  }
  ObjID dcs = PanelObj<FrontPanelObject>(heap, top)->cluster.elements;
  ObjID keys = PanelObj<FrontPanelObject>(heap, top)->keyBindings;
  int32 nDc = OListCount(heap, dcs), nKeys = OListCount(heap, keys);
  for (uInt32 k = 0; k < m && int32(k) < nKeys; ++k) {
    int32 index = int32(HostWord(list + 4 * k));
    ObjID control = 0;
    // -1 clears the binding. Another index must name a data controller in use; if it does not, the
    // binding keeps its old value.
    if (index != -1) {
      ObjID dc = index >= 0 && index < nDc ? OListAt(heap, dcs, index) : 0;
      if (dc == 0 || !ObjIDInUse(heap, dc, int32(sizeof(FPDataControllerObject)))) {
        DbgPrintf("LoadPanelScrap: key binding %lu (%ld) skipped", (unsigned long)k, (long)index);
        continue;
      }
      control = PanelObj<FPDataControllerObject>(heap, dc)->control;
    }
    PanelObj<ObjList>(heap, keys)->entries[k] = control;
  }
}

// Makes one scrap object (its records start at `records`, offsets from the scrap's start) and
// adds it to the panel; an error when it could not be made.
MgErr MakeScrapObject(ObjHeap heap, ObjID top, ConstPStr storedName, int32 records, int32 end) {
  ConstPStr name = ScrapClassName(storedName);
  ObjID obj = NewObjByClassName(heap, name, kTypeControlCode);
  if (obj == 0) {
    (void)MG_FAILURE("LoadPanelScrap: a scrap object of a class that cannot be made");
    return kErrBadArg;
  }
  // OInit is given kTmplFromScrap as its template id, so template requests during it are answered
  // from these records. The cursor and limit must therefore be set before the call.
  gScrap.cursor = records;
  gScrap.objectEnd = end;
  obj = ObjID(OInit(heap, obj, 0, kTmplFromScrap));
  // With both back at 0, a later scrap request is refused and cannot read on into the records of
  // another object.
  gScrap.cursor = gScrap.objectEnd = 0;
  if (obj == 0) {
    (void)MG_FAILURE("LoadPanelScrap: a scrap object failed its initialisation");
    return kErrBadArg;
  }
  if (ObjClassOf(heap, obj) == kClassLabel) (void)OSetBounds(heap, obj, nullptr, 0);
  int32 added = OAddObject(heap, top, obj, kOListAppend);
  // An object the panel did not take has no owner, so it is disposed of here before the error is
  // answered.
  if (added != 1) {
    DisposeInitialisedObj(heap, obj);
    if (added == kAddNoMemory) return kErrMemFull;
    (void)MG_FAILURE("LoadPanelScrap: the panel refused a scrap object");
    return kErrBadArg;
  }
  return kNoErr;
}

}  // namespace

extern "C" {

MgErr LoadPanelScrap(ObjHeap heap, Handle scrap) {
  if (scrap == nullptr || *scrap == nullptr) {
    (void)MG_FAILURE("LoadPanelScrap: no scrap");
    return kErrBadArg;
  }
  ObjHeapHdrExtension* root = HeapRoot(heap);
  ObjID top = root != nullptr ? root->top : 0;
  if (top == 0 || !ObjIDInUse(heap, top, int32(sizeof(FrontPanelObject))) ||
      ObjClassOf(heap, top) != kClassFrontPanel) {
    (void)MG_FAILURE("LoadPanelScrap: the heap has no front panel");
    return kErrBadArg;
  }
  // A private copy in host order: the caller's scrap (often a held resource) stays as stored.
  int32 size = AZGetHandleSize(scrap);
  uInt8* copy = size > 0 ? reinterpret_cast<uInt8*>(AZNewPtr(size)) : nullptr;
  if (copy == nullptr) return size > 0 ? kErrMemFull : kErrBadArg;
  std::memcpy(copy, *scrap, size_t(size));
  // This conversion also checks the counts and lengths, and the reading below relies on that: it
  // follows them without testing the bounds again.
  if (SwapPanelScrap(copy, 0, size) != kNoErr) {
    DbgPrintf("LoadPanelScrap: the scrap's counts do not fit its %ld bytes", (long)size);
    AZDisposePtr(reinterpret_cast<Ptr>(copy));
    return kErrBadArg;
  }
  const uInt8* s = copy;
  // The scrap is set with cursor 0, so templates can be read from it only while MakeScrapObject
  // has an object in hand.
  SetObjTemplateScrap(s, size, 0);

  PanelObj<FrontPanelObject>(heap, top)->background = MGetSysColors()->buttonFace;
  WindowRef window = HeapRoot(heap)->window;
  if (window != nullptr) WSetTitle(window, s + kScrapTitle);

  // Offsets were checked by the conversion.
  uInt32 pos = kScrapTitle + TmplPStrSpan(s[kScrapTitle]);
  uInt32 n = HostWord(s + pos);
  pos += 4;
  VIRecordHandle vi = reinterpret_cast<VIRecordHandle>(HeapRoot(heap)->vi);
  MgErr err = kNoErr;
  // The objects are added between one begin and one end of data-space allocation. The end is
  // called after a failed object too, since the begin must not stay open.
  if (vi != nullptr) BeginDataSpaceAlloc(vi);
  for (uInt32 i = 0; i < n && err == kNoErr; ++i) {
    uInt32 len = HostWord(s + pos);
    const uInt8* name = s + pos + 4;
    // The records start after the length word, the name and the record count. For an object at 200
    // whose name spans 12 bytes that is 200 + 4 + 12 + 4 = 220.
    uInt32 records = pos + 4 + TmplPStrSpan(name[0]) + 4;
    err = MakeScrapObject(heap, top, name, int32(records), int32(pos + len));
    pos += len;
  }
  // An error from making an object takes precedence over one from the layout.
  if (vi != nullptr && EndDataSpaceAlloc(kNoErr) != kNoErr && err == kNoErr) {
    (void)MG_FAILURE("LoadPanelScrap: the data-space layout failed");
    err = kErrBadArg;
  }

  // The lists refer to items and controllers by index, so they are applied only when the objects
  // were all added.
  if (err == kNoErr) {
    uInt32 m = HostWord(s + pos);
    ApplyTabOrder(heap, top, s + pos + 4, m);
    pos += 4 + 4 * m;
    // The second count is read only when bytes are left after the Tab list; a count of 0 leaves
    // the bindings as they are.
    if (pos < uInt32(size) && HostWord(s + pos) != 0) ApplyKeyBindings(heap, top, s + pos + 4, HostWord(s + pos));

    Point where{};
    std::memcpy(&where.v, s + kScrapPoint, 2);
    std::memcpy(&where.h, s + kScrapPoint + 2, 2);
    // The root is fetched again, since the pointer from the start was taken before the objects
    // were made.
    root = HeapRoot(heap);
    root->position = where;
    if (window != nullptr) {
      // The window's origin at the content's top-left, and its content placed at the point.
      Rect content = root->contentRect;
      WSetOrigin(window, Point{content.top, content.left});
      // The point is the top-left corner: with v 40, h 60 and a content 200 high and 300 wide, the
      // rectangle is 40, 60, 240, 360.
      Rect global{where.v, where.h, int16(where.v + RectHeight(&content)), int16(where.h + RectWidth(&content))};
      WSetGlobalRect(window, &global);
    }
  }
  // The global scrap is cleared before the copy is freed, so no template request can reach freed
  // memory. The steps above do not return early, so a failed load gets here too.
  SetObjTemplateScrap(nullptr, 0, 0);
  AZDisposePtr(reinterpret_cast<Ptr>(copy));
  return err;
}

}  // extern "C"

// Takes a private copy of the template, gives the original back at once and converts the copy to
// host order. On failure the object stays empty and its readers answer 0, so callers need no
// separate error path for reading fields.
TakenTemplate::TakenTemplate(ResType type, int32 style) {
  int32 n = 0;
  const uInt8* t = GetObjTemplate(type, style, &n);
  if (t == nullptr) return;
  uInt8* copy = n > 0 ? reinterpret_cast<uInt8*>(AZNewPtr(n)) : nullptr;
  if (copy != nullptr) std::memcpy(copy, t, size_t(n));
  // Released before the copy is tested, so the slot is freed even when memory ran out.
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
  // A field beyond the template's end reads as 0, which lets a short template be read with the
  // same code.
  if (data_ != nullptr && BERangeOK(uInt32(off), 4, uInt32(size_))) std::memcpy(&v, data_ + off, 4);
  return v;
}
int16 TakenTemplate::I16(int32 off) const {
  int16 v = 0;
  if (data_ != nullptr && BERangeOK(uInt32(off), 2, uInt32(size_))) std::memcpy(&v, data_ + off, 2);
  return v;
}
Rect TakenTemplate::RectAt(int32 off) const {
  // Four 16-bit fields in the order top, left, bottom, right. Each is range-checked by itself, so
  // a rectangle cut off by the end has zeros in its last fields.
  Rect r{I16(off), I16(off + 2), I16(off + 4), I16(off + 6)};
  return r;
}
