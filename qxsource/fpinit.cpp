// Object initialisation from style templates, and new panel objects by class name.
#include "fpinit.h"

#include <cstring>
#include <initializer_list>

#include "allocate.h"
#include "dbgtools.h"
#include "FONTMGR.h"
#include "data.h"
#include "datatype.h"
#include "gencode.h"
#include "instr.h"
#include "listbox.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "oheapmgr.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "qxinit.h"
#include "save.h"
#include "savescrp.h"
#include "setstate.h"
#include "size.h"
#include "transact.h"
#include "typemgr.h"

namespace {

// Builds panel objects from style templates. Each init method fills a raw heap object and returns
// its ID, or disposes it and returns 0, so a caller must go on with the returned ID. The control
// methods start with DDOOInitMethod, which creates the parts and labels through OInit, and then
// add a type, with numerics and listboxes also laying out data at once. NewPanelObject creates a
// fresh object by class name, and FPOAddObjectMethod later puts an object on a panel, wrapping a
// control in a data controller. FPDCOOInitMethod then lays out data for that controller and
// carries the control's value and default across, using a DataMark to undo the layout on failure.
constexpr int32 kRoleSlots = kKeyBindingCount;  // 55 role slots, 224 bytes
constexpr int32 kGenericObjectSize = 8;
constexpr uInt16 kNewControlWord = 0xE0;
// Same bit value as kPart14Fixed, but the two never meet: this one is set in the front panel's own
// flags, while the other is tested in the flags of a ring's picture part.
constexpr uInt32 kPanelInitFlag = 0x10000;
constexpr uInt32 kPart14Fixed = 0x10000;  // a ring's pictures keep their places
constexpr uInt32 kFontMaskNone = 0;
constexpr uInt32 kLabelModeOutsidePanel = 0x4000;
constexpr int32 kCosmHeadColors = 20;  // 'Cosm' ... foreground at +20, background +24
constexpr int32 kMultiCosmFixed = 44, kBigMultiCosmFixed = 60;
constexpr int32 kMaxPictures = 4096;      // bound on a template's picture count
constexpr uInt32 kAddOnlyToRoot = 0x100;  // an object only the root VI's panel takes

// Empties the heap's selection list.
void EmptySelection(ObjHeap heap) {
  ObjHeapHdrExtension* root = HeapRoot(heap);
  ObjID sel = root != nullptr ? root->selection : 0;
  // An ID of 0 or a block too small to hold the 4-byte count is taken as no selection. Entries
  // then go from the last one down, so the index passed is valid on each turn.
  if (sel == 0 || !ObjIDInUse(heap, sel, 4)) return;
  while (OListCount(heap, sel) > 0) (void)OListRemoveAt(heap, sel, OListCount(heap, sel) - 1);
}

inline Point PosOf(uInt32 w) { return UnpackPoint(w); }

bool IsFrontPanelHeap(ObjHeap heap) { return ObjHeapHdr(heap)->kind == kObjHeapFrontPanel; }

VIRecordHandle HeapVI(ObjHeap heap) {
  ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
}

void SetObjWord(ObjHeap heap, ObjID id, int32 off, uInt32 v) { std::memcpy(ObjAddr(heap, id) + off, &v, 4); }
uInt32 ObjWord(ObjHeap heap, ObjID id, int32 off) {
  uInt32 v;
  std::memcpy(&v, ObjAddr(heap, id) + off, 4);
  return v;
}

// An empty list with room for n entries and count n (entries 0), or 0.
ObjID NewList(ObjHeap heap, int32 n) {
  // A list is a 4-byte count followed by 4-byte IDs, so n = 55 takes 4 + 4 * 55 = 224 bytes. The
  // zero fill matters because DisposeInitialisedObj skips zero entries, which lets a list that was
  // only partly filled be disposed.
  ObjID l = ObjNew(heap, 4 + 4 * n, kClassList);
  if (l != 0) {
    std::memset(ObjAddr(heap, l), 0, size_t(4 + 4 * n));
    PanelObj<ObjList>(heap, l)->count = n;
  }
  return l;
}

// Header fields common to every template: flags, part id, ordinal 0, anchor, layout word.
void CopyHead(ObjHeap heap, ObjID id, const TakenTemplate& t) {
  PanelObjHeader* h = ObjHdr(heap, id);
  h->flags = t.U32(0);
  h->partId = t.I16(4);
  h->ordinal = 0;
  h->anchorPartId = t.I16(6);
  h->anchorMode = t.I16(8);
}

// Every field that DisposeInitialisedObj follows must hold either something the object owns or 0
// by the time this is called. The constant 0 result lets an init method dispose and report failure
// in one return statement.
ObjID Fail(ObjHeap heap, ObjID id) {
  DisposeInitialisedObj(heap, id);
  return 0;
}

// The picture reference of a template's (kind, reference) pair; kind 1 also gives the rectangle.
uInt32 TemplatePicture(uInt32 kind, uInt32 value, Rect* rect) {
  // A picture that cannot be mapped gives reference 0 and leaves the caller's rectangle as the
  // template set it, so a missing picture does not make the object fail.
  uInt32 ref = 0;
  uInt8 out[8] = {};
  if (MapPictId(int32(kind), value, &ref, out) != kNoErr) return 0;
  if (kind == kPictFromCurrent) std::memcpy(rect, out, sizeof(Rect));
  return ref;
}

// Classes that a 'DDOD' entry may name.
bool MadeFromTemplates(int32 c) {
  switch (c) {
    case kClassCosmetic:
    case kClassMultiCosmetic:
    case kClassBigMultiCosmetic:
    case kClassLabel:
    case kClassMultiLabel:
    case kClassBigMultiLabel:
    case kClassDataDisplayObject:
    case kClassBoolean:
    case kClassNumeric:
    case kClassString:
    case kClassRing:
    case kClassColorBox:
    case kClassColorRamp:
    case kClassListbox:
    case kClassUserItem: return true;
    default: return false;
  }
}

// Allocates and initialises one part or label; 0 when it failed (already disposed).
ObjID NewInitialisedPart(ObjHeap heap, int32 classId, uInt32 pos, int32 style) {
  // The class number comes out of template data, so it is checked against both the class table and
  // the list above before anything is allocated.
  const ObjClassRecord* rec = ClassRecordOf(classId);
  if (rec == nullptr || !MadeFromTemplates(classId)) {
    DbgPrintf("DDOOInitMethod: part class %ld is not made from templates", classId);
    return 0;
  }
  ObjID p = ObjNew(heap, int32(rec->instanceSize), classId);
  if (p == 0) return 0;
  // The fill comes before OInit so that an init method failing early leaves zeros, not stray
  // bytes, in the fields that disposal reads.
  std::memset(ObjAddr(heap, p), 0, rec->instanceSize);
  // The returned ID replaces p because some init methods resize their object and pass its ID by
  // address while doing so.
  return ObjID(OInit(heap, p, pos, style));
}

// The VI's data space and type map as they stood before a control's data was laid out, so that
// a control failing afterwards can take its items back.
struct DataMark {
  VIRecordHandle vi = nullptr;
  Handle ds = nullptr, map = nullptr;
  Handle panelDS = nullptr;  // the front panel's data-space word
  // dsSize is the size word inside the data space and dsHandle the byte size of its handle; the
  // two are kept apart because TakeBack restores each one. mapStart is where the first new type
  // descriptor will go. All of these stay 0 when either handle was missing or shorter than its
  // header.
  int32 dsSize = 0, dsHandle = 0, mapWord = 0, mapStart = 0, mapHandle = 0, members = 0;
  // True from TakeMark until TakeBack has run once. A mark that was never taken is closed, so
  // taking it back does nothing, as when the item joined a layout already under way.
  bool open = false;
};

ObjID PanelTop(ObjHeap heap) {
  ObjHeapHdrExtension* root = HeapRoot(heap);
  ObjID top = root != nullptr ? root->top : 0;
  return top != 0 && ObjIDInUse(heap, top, int32(sizeof(FrontPanelObject))) ? top : 0;
}

void TakeMark(ObjHeap heap, VIRecordHandle vi, DataMark* m) {
  *m = DataMark{};
  m->vi = vi;
  m->ds = (*vi)->mainDS;
  m->map = (*vi)->dsTypeMap;
  if (ObjID top = PanelTop(heap)) m->panelDS = PanelObj<FrontPanelObject>(heap, top)->dataSpace;
  if (m->ds != nullptr && *m->ds != nullptr && m->map != nullptr && *m->map != nullptr) {
    m->dsHandle = DZGetHandleSize(m->ds);
    m->mapHandle = AZGetHandleSize(m->map);
    if (m->dsHandle >= kDataSpaceHeaderSize && m->mapHandle >= kTypeMapHeaderSize) {
      m->dsSize = int32(reinterpret_cast<DataSpace*>(*m->ds)->size);
      m->mapWord = DSGet16(*m->map);
      // The map's 16-bit size word cannot hold a large size. When it carries the overflow value,
      // the end of the map is taken from the handle size instead.
      m->mapStart = m->mapWord == kTypeMapSizeOverflow ? m->mapHandle : m->mapWord;
      m->members = int16(DSGet16(*m->map + 4));
    }
  }
  m->open = true;
}

// Frees the data of the type map's members from member `first` on (the first at map byte pos and
// data offset off).
void DisposeItemsFrom(Handle map, Handle ds, int32 first, int32 pos, int32 off) {
  if (map == nullptr || ds == nullptr || *map == nullptr || *ds == nullptr) return;
  int32 mapBytes = AZGetHandleSize(map), dsBytes = DZGetHandleSize(ds);
  if (mapBytes < kTypeMapHeaderSize) return;
  int32 count = int16(DSGet16(*map + 4));
  for (int32 i = first; i < count; ++i) {
    // The walk stops at the first descriptor that does not fit in the map or whose data does not
    // fit in the data space. Without a valid length word there is no way to find the next member,
    // so the remaining ones are left alone.
    if (pos < kTypeMapHeaderSize || pos > mapBytes - kTDHeadSize) return;
    const auto* td = reinterpret_cast<const TypeDescriptor*>(*map + pos);
    int32 n = int16(DSGet16(*map + pos));
    if (n < kTDHeadSize || n > mapBytes - pos) return;
    // Offsets are rebuilt just as members follow one another: align, take the size, go on from the
    // end. If off is 6 and the type aligns to 8 with 4 bytes of data, the item lies at 8 and the
    // next search starts from 12. A wrong starting offset would therefore shift every later item.
    int32 at = AlignDataOffset(td, off), size = TypeDataSize(td);
    if (size < 0 || at < 0 || at > dsBytes - size) return;
    (void)DisposeDataAt(map, pos, *ds + at, *ds + dsBytes);
    off = at + size;
    pos += n;
  }
}

// Gives back what the layout since the mark placed: the items' data, and the data space and
// type map return to their former sizes and counts (or the VI to its former handles).
void TakeBack(ObjHeap heap, DataMark* m) {
  if (!m->open) return;
  m->open = false;
  VIRecord* v = *m->vi;
  Handle ds = v->mainDS, map = v->dsTypeMap;
  if (ds == m->ds && map == m->map) {
    if (ds == nullptr || m->dsHandle < kDataSpaceHeaderSize || m->mapHandle < kTypeMapHeaderSize) return;
    // This has to come first: the walk reads the enlarged member count and needs the new
    // descriptors and data still in place. Only then are the count and sizes put back and the
    // handles shrunk.
    DisposeItemsFrom(map, ds, m->members, m->mapStart, m->dsSize);
    DSPut16(*map, uInt16(m->mapWord));
    DSPut16(*map + 4, uInt16(m->members));
    reinterpret_cast<DataSpace*>(*ds)->size = uInt32(m->dsSize);
    (void)AZSetHandleSize(map, m->mapHandle);
    (void)DZSetHandleSize(ds, m->dsHandle);
    return;
  }
  // The layout made new handles: they go, and the VI and its panel have the old ones again.
  DisposeItemsFrom(map, ds, 0, kTypeMapHeaderSize, 0);
  if (ds != nullptr && ds != m->ds) DZDisposeHandle(ds);
  if (map != nullptr && map != m->map) AZDisposeHandle(map);
  // The record is read through its handle again because memory was released since v was fetched.
  v = *m->vi;
  v->mainDS = m->ds;
  v->dsTypeMap = m->map;
  if (ObjID top = PanelTop(heap)) {
    PanelObj<FrontPanelObject>(heap, top)->dataSpace = m->panelDS;
    if (m->panelDS != nullptr && *m->panelDS != nullptr && DZGetHandleSize(m->panelDS) >= int32(sizeof(DataSpace)))
      reinterpret_cast<DataSpace*>(*m->panelDS)->boundHeap = heap;
  }
}

bool LayoutFailed() { return (CompileStatus & (kCompileLayoutMemFull | kCompileItemDescFailed)) != 0; }

// Sends the layout after building a data-holding control: inside a layout already under way
// the item joins it, else the VI's layout is opened for it and, when it fails, what it placed is
// taken back. A mark given is left open on success for a later failure of the control.
bool AllocData(ObjHeap heap, ObjID id, DataMark* mark = nullptr) {
  VIRecordHandle vi = HeapVI(heap);
  if (mark != nullptr) *mark = DataMark{};
  if (DSAllocInProgress() || vi == nullptr) {
    // The failure bits are shared by the whole running layout, so they are noted first. If an
    // earlier item had already set one, this item is not blamed and the result is true; otherwise
    // a bit that is now set means this item failed. The mark stays closed on this path.
    uInt32 before = CompileStatus & (kCompileLayoutMemFull | kCompileItemDescFailed);
    (void)OAllocData(heap, id, 1);
    return before != 0 || !LayoutFailed();
  }
  DataMark own;
  DataMark* m = mark != nullptr ? mark : &own;
  TakeMark(heap, vi, m);
  // Stale failure bits are cleared before the layout opens, since LayoutFailed would otherwise
  // report an earlier failure as this one. It is asked twice because closing the layout in
  // EndDataSpaceAlloc can also set the bits.
  CompileStatus &= ~(kCompileLayoutMemFull | kCompileItemDescFailed);
  BeginDataSpaceAlloc(vi);
  (void)OAllocData(heap, id, 1);
  bool ok = !LayoutFailed();
  (void)EndDataSpaceAlloc(kNoErr);
  ok = ok && !LayoutFailed();
  if (!ok) TakeBack(heap, m);
  return ok;
}

// The built-in type named after the label, at +36; false when it cannot be had.
bool SetNamedType(ObjHeap heap, ObjID id, int32 builtin) {
  TypeID t = AddBuiltinType(heap, builtin);
  if (t == 0) return false;
  uInt8 name[256];
  // The name is copied into a local Pascal string, so it does not depend on the label's own
  // storage while TypeSetName works. An empty label leaves the type unnamed, which is not an
  // error.
  std::memcpy(name, GetObjLabelText(heap, id), 256);
  if (name[0] != 0 && TypeSetName(heap, &t, name) != kNoErr) return false;
  // Stored only after naming, because TypeSetName receives the address of t and the ID may come
  // back changed.
  PanelObj<DataDisplayObject>(heap, id)->typeId = t;
  return true;
}

bool TypeAndData(ObjHeap heap, ObjID id, int32 builtin) {
  return SetNamedType(heap, id, builtin) && AllocData(heap, id);
}

// Numeric representation codes.
constexpr int32 kRepSingle = 9, kRepDouble = 10, kRepExtended = 11;
constexpr int32 kRepComplexSingle = 12, kRepComplexExtended = 14;
constexpr int32 kRepUnitBit = 0x10;
constexpr int32 kRepEnumFirst = 0x15, kRepEnumLast = 0x17, kEnumBuiltinOffset = 0x41;

// The representation at the configured default precision (never higher than it).
int32 AdjustPrecision(int32 r) {
  // The unit bit is put aside for the range test and added again at the end. With a default
  // precision of 1, extended 11 has precision 2 and becomes 9 + 1 = 10, and 0x1B (extended with a
  // unit) becomes 0x1A. Single 9 stays 9, as precision is lowered but not raised.
  int32 base = r & ~kRepUnitBit;
  int32 precision = -1, first = 0;
  if (base >= kRepSingle && base <= kRepExtended) {
    precision = base - kRepSingle;
    first = kRepSingle;
  } else if (base >= kRepComplexSingle && base <= kRepComplexExtended) {
    precision = base - kRepComplexSingle;
    first = kRepComplexSingle;
  }
  // Integers and other codes outside both floating groups keep precision -1 and return unchanged.
  // The enum codes 0x15 to 0x17 are returned as they are too, since there 0x10 is part of the code
  // and not a unit mark.
  if (precision < 0 || (r >= kRepEnumFirst && r <= kRepEnumLast)) return r;
  int32 deflt = int32(gQXPrefs[kPrefDefPrecision] & 0xFFFF);
  if (deflt < 0 || deflt > 2) deflt = 0;
  if (precision <= deflt) return r;
  return (r & kRepUnitBit) | (first + deflt);
}

// Centres item i of a BigMultiCosmetic on the point (the object's rectangle too for the current).
void CentreBigMultiItem(ObjHeap heap, ObjID obj, int32 i, Point c) {
  BigMultiCosmeticObject* b = PanelObj<BigMultiCosmeticObject>(heap, obj);
  Rect& r = b->items[i].rect;
  int32 w = RectWidth(&r), h = RectHeight(&r);
  RectCenterOn(&r, c.h, c.v, w, h);
  if (i == b->current) b->cosm.hdr.bounds = r;
}

int32 BigMultiCount(ObjHeap heap, ObjID obj) {
  int32 n = PanelObj<BigMultiCosmeticObject>(heap, obj)->count;
  // The stored count is limited to the entries the block can really hold, so a count of 5 in a
  // block with room for 3 gives 3, and a negative count gives 0. Loops over items rely on this to
  // stay within the object.
  int32 room = (ObjGetSize(heap, obj) - int32(offsetof(BigMultiCosmeticObject, items))) / int32(sizeof(BigMultiItem));
  return n < 0 ? 0 : (n > room ? room : n);
}
int32 MultiCount(ObjHeap heap, ObjID obj) {
  int32 n = PanelObj<MultiCosmeticObject>(heap, obj)->count;
  int32 room = (ObjGetSize(heap, obj) - int32(offsetof(MultiCosmeticObject, pictures))) / 4;
  return n < 0 ? 0 : (n > room ? room : n);
}

// Label text: the template's stored font at +52, a new reference.
FontNumber TemplateFont(const TakenTemplate& t) {
  const uInt8* stored = t.data() + kTmplLabelFont;
  // A first byte up to 7 marks the short form, where the second byte is an index into the standard
  // fonts. Bytes 1, 2 select entry 2, a first byte of 0 selects entry 0, and an index of 3 or more
  // falls back to the application font. Longer values mark a flattened font record.
  if (stored[0] <= 7) {
    int32 index = stored[0] >= 1 ? stored[1] : 0;
    if (index >= 3) {
      DbgPrintf("The predefined font is not valid, using gAppFont");
      index = kStdAppFont;
    }
    return TChangeFont(StandardFontNumbers[index], nullptr, 0, 0, 0, kFontMaskNone);
  }
  // A flattened font record: its length byte first, bounded by the template converter.
  return TUnflattenFont(stored);
}

// The label steps common to Label and MultiLabel; the offset after the stored font, or
// -1 when the label failed (the caller disposes it).
int32 InitLabelCommon(ObjHeap heap, ObjID id, uInt32 pos, int32 style, const TakenTemplate& t, bool multi,
                      const uInt8** text, uInt32* textLen) {
  CopyHead(heap, id, t);
  CosmeticObject* c = PanelObj<CosmeticObject>(heap, id);
  c->foreground = t.U32(20);
  c->background = t.U32(24);
  Rect r = t.RectAt(12);
  c->picture = TemplatePicture(t.U32(32), t.U32(36), &r);
  Point p = PosOf(pos);
  RectOffset(&r, p.h, p.v);
  // Fetched again after TemplatePicture, so that no pointer into the heap is held across that
  // call. The rectangle is stored last because the picture may have replaced it before the offset
  // was added.
  c = PanelObj<CosmeticObject>(heap, id);
  c->hdr.bounds = r;
  if (multi) SetObjWord(heap, id, offsetof(MultiLabelObject, word40), 0);

  // The text frame is the label rectangle shrunk by the template's four margins. A rectangle of
  // top 10, left 20, bottom 30, right 100 with margins 2, 3, 2, 3 gives 12, 23, 28, 97.
  Rect frame{int16(r.top + t.I16(40)), int16(r.left + t.I16(42)), int16(r.bottom - t.I16(44)),
             int16(r.right - t.I16(46))};
  uInt32 mode = t.U32(48);
  if (!IsFrontPanelHeap(heap)) mode |= kLabelModeOutsidePanel;
  // A low mode digit of 3 is turned into 2, so 0x13 becomes 0x12, and the two bits 0xC0 are
  // dropped whatever the template says.
  if ((mode & 0xF) == 3) mode = (mode & ~0xFu) | 2;
  mode &= ~0xC0u;

  uInt32 textColor = t.U32(28);
  FontNumber font;
  int16 partId = ObjHdr(heap, id)->partId;
  // Only a single label that is the object's name label, or has no part id, takes the user's
  // current text style, and only for styles from 1 up. Font, colour and the two mode bits 0x30 are
  // then replaced together; all other labels keep the template's look.
  if (!multi && style >= 1 && (partId == kPartLabel || partId == 0)) {
    FontNumber cur = kAppFont;
    uInt32 color = textColor, flags = 0;
    GetCurrentTextStyle(&cur, &color, &flags, 1);
    font = TChangeFont(cur, nullptr, 0, 0, 0, kFontMaskNone);
    textColor = color;
    mode = (mode & ~0x30u) | (flags & 0x30u);
  } else {
    font = TemplateFont(t);
  }
  // The stored font varies in length, so whatever follows it must be located from its first byte.
  // At this offset is a 32-bit number, which is the text length for a single label and the string
  // count for a multiple one, with the characters or strings 4 bytes further on.
  int32 at = kTmplLabelFont + int32(TmplPStrSpan(t.data()[kTmplLabelFont]));
  uInt32 n = t.U32(at);
  *text = t.data() + at + 4;
  *textLen = n;
  if (multi) {
    // A string list: the first string is the text shown.
    if (n == 0) {
      *textLen = 0;
    } else {
      *textLen = (*text)[0];
      *text += 1;
    }
  }
  TextRecord rec = TNew(&frame, mode, *text, *textLen, font, textColor, c->background);
  // Both branches above produced a font reference of their own, so it is given up here whether or
  // not TNew succeeded. Returning early before this line would leak it.
  TDisposeFont(font);
  if (rec == nullptr) return -1;
  PanelObj<LabelObject>(heap, id)->text = rec;
  return at;
}

// Bit addresses of Boolean data: bit 0x8000 >> (b & 15) of the 16-bit word at byte (b & ~8) / 8.
bool BitIsSet(Handle h, uInt32 b) {
  // Clearing bit 8 of the address gives the even byte of the word, and the low four bits pick the
  // position from the top. For b = 21 that is byte 2 with mask 0x0400, and for b = 29 it is again
  // byte 2, with mask 0x0004.
  uInt32 at = (b & ~8u) / 8;
  if (h == nullptr || *h == nullptr || int32(at) + 2 > DZGetHandleSize(h)) return false;
  uInt16 w;
  std::memcpy(&w, *h + at, 2);
  return (w & (0x8000u >> (b & 15))) != 0;
}
void SetBit(Handle h, uInt32 b) {
  uInt32 at = (b & ~8u) / 8;
  if (h == nullptr || *h == nullptr || int32(at) + 2 > DZGetHandleSize(h)) return;
  uInt16 w;
  std::memcpy(&w, *h + at, 2);
  w = uInt16(w | (0x8000u >> (b & 15)));
  std::memcpy(*h + at, &w, 2);
}

// Carries the old value (or default) at (oh, oo) into the new place (nh, no).
MgErr CarryValue(const TypeDescriptor* td, bool deep, Handle oh, int32 oo, Handle nh, int32 no) {
  if (oh == nullptr || nh == nullptr || *oh == nullptr || *nh == nullptr) return kNoErr;
  int32 n = TypeDataSize(td);
  // Places that do not fit in their handles carry nothing and still count as success, leaving the
  // new item as the layout made it. The limits are tested by subtraction, so a large offset cannot
  // overflow the sum.
  if (n <= 0 || oo < 0 || no < 0 || oo > DZGetHandleSize(oh) - n || no > DZGetHandleSize(nh) - n) return kNoErr;
  if (deep) return CopyData(td, *oh + oo, *nh + no);
  // Exchange the bytes, so that handles inside the value move rather than being copied.
  for (int32 i = 0; i < n; ++i) {
    uInt8 t = (*oh)[oo + i];
    (*oh)[oo + i] = (*nh)[no + i];
    (*nh)[no + i] = t;
  }
  return kNoErr;
}

}  // namespace

extern "C" {

// The heap a control was copied from, or null. FPDCOOInitMethod consults it only for a control
// without an owner, whose values must then be fetched from the original in that heap.
ObjHeap gCopySourceHeap;

// Here the third argument is not a position but the ID of the control to wrap. On failure the
// controller is disposed, the control itself survives, and its former owner is put back if it had
// been changed.
ObjID FPDCOOInitMethod(ObjHeap heap, ObjID id, uInt32 control, int32) {
  FPDataControllerObject* dc = PanelObj<FPDataControllerObject>(heap, id);
  dc->dco.list = 0;
  VIRecordHandle vi = HeapVI(heap);
  if (vi != nullptr && (*vi)->kind == kVIKindVI) {
    ObjID g = ObjNew(heap, kGenericObjectSize, kClassGenericObject);
    if (g == 0) return Fail(heap, id);
    PanelObj<FPDataControllerObject>(heap, id)->dco.list = g;
  }
  TypeID t = TranslateTypeID(heap, heap, TypeID(OGetType(heap, control)));
  if (t == 0) return Fail(heap, id);
  dc = PanelObj<FPDataControllerObject>(heap, id);
  dc->dco.typeId = t;
  dc->word32 = -1;
  dc->control = control;

  // Where the value and default lie now.
  Handle oldH = nullptr, oldDefH = nullptr;
  int32 oldV = 0, oldD = 0;
  bool deep = false, haveOld = false;
  ObjID owner = ObjHdr(heap, control)->owner;
  // The old places must be found before the owner changes below, because OGetData is asked through
  // the present owner. A control with an owner is merely moving, so its value may be handed over;
  // one without is a copy, and its link leads to the original, whose value must be duplicated.
  if (owner != 0) {
    oldV = OGetData(heap, owner, control, 2, &oldH);
    oldD = OGetData(heap, owner, control, 1, &oldDefH);
    haveOld = true;
  } else if (ObjHeap src = gCopySourceHeap; src != nullptr) {
    ObjID from = ObjBlockOf(heap, control)->link;
    ObjID srcOwner = from != 0 && ObjIDInUse(src, from, int32(sizeof(PanelObjHeader))) ? ObjHdr(src, from)->owner : 0;
    if (srcOwner == 0) {
      (void)MG_FAILURE("copied control without an owner");
    } else {
      oldV = OGetData(src, srcOwner, from, 2, &oldH);
      oldD = OGetData(src, srcOwner, from, 1, &oldDefH);
      haveOld = deep = true;
    }
  }

  ObjHdr(heap, control)->owner = id;
  DataMark mark;
  if (!AllocData(heap, id, &mark)) {
    ObjHdr(heap, control)->owner = owner;
    return Fail(heap, id);
  }
  Handle newH = nullptr, newDefH = nullptr;
  int32 newV = OGetData(heap, id, 0, 0, &newH);
  int32 newD = OGetData(heap, id, 0, 1, &newDefH);
  const TypeDescriptor* td = GetTypeDescByID(heap, t);
  if (haveOld && td != nullptr) {
    if (td->code == kTDBoolean) {
      // Boolean data is addressed by bit, so a byte copy would disturb neighbouring items in the
      // same word. Only set bits are carried, and a clear one leaves the new bit as the layout
      // left it.
      if (BitIsSet(oldH, uInt32(oldV))) SetBit(newH, uInt32(newV));
      if (BitIsSet(oldDefH, uInt32(oldD))) SetBit(newDefH, uInt32(newD));
    } else if (deep) {
      if (CarryValue(td, true, oldH, oldV, newH, newV) != kNoErr ||
          CarryValue(td, true, oldDefH, oldD, newDefH, newD) != kNoErr) {
        TakeBack(heap, &mark);
        ObjHdr(heap, control)->owner = owner;
        return Fail(heap, id);
      }
    } else if (oldH == oldDefH && oldV == oldD) {
      // Value and default share one place here, so exchanging twice would give the new default the
      // bytes that the first exchange had just brought back. The value is copied instead, and the
      // new default stays as laid out.
      if (CarryValue(td, true, oldH, oldV, newH, newV) != kNoErr) {
        TakeBack(heap, &mark);
        ObjHdr(heap, control)->owner = owner;
        return Fail(heap, id);
      }
    } else {
      (void)CarryValue(td, false, oldH, oldV, newH, newV);
      (void)CarryValue(td, false, oldDefH, oldD, newDefH, newD);
    }
  }
  dc = PanelObj<FPDataControllerObject>(heap, id);
  dc->dco.flags |= ObjHdr(heap, control)->flags & kObjIndicator;
  // Only the bits 0x3E0 of the control's range word pass to the controller. A new numeric or
  // Boolean has 0xE0 there, which lies wholly within the mask, so all three of its bits arrive.
  dc->dco.status = int16(uInt16(dc->dco.status) | (PanelObj<DataDisplayObject>(heap, control)->rangeWord & 0x3E0));
  return id;
}

Bool32 IsLabelPartClass(int32 c) { return c == 10 || c == 13 || c == 14 || c == 15 || c == 16; }

void DisposeInitialisedObj(ObjHeap heap, ObjID id) {
  if (id == 0) return;
  int32 c = ObjClassOf(heap, id);
  const ObjClassRecord* rec = ClassRecordOf(c);
  ResType kind = 0;
  if (rec != nullptr) std::memcpy(&kind, rec->tag + 4, 4);
  int32 size = ObjGetSize(heap, id);
  // A field beyond the end of the object reads as 0, meaning nothing to dispose. This lets one
  // routine handle classes of different sizes by the same offsets.
  auto word = [&](int32 off) -> uInt32 { return size >= off + 4 ? ObjWord(heap, id, off) : 0; };
  if (IsKindOfClass(heap, id, kClassLabel)) {
    if (Handle t = reinterpret_cast<Handle>(word(offsetof(LabelObject, text)))) TDispose(t);
    if (IsKindOfClass(heap, id, kClassMultiLabel))
      if (Handle s = reinterpret_cast<Handle>(word(offsetof(MultiLabelObject, itemTexts)))) AZDisposeHandle(s);
  } else if (kind == kKindDDO || kind == kKindFrontPanel) {
    ObjID parts = word(offsetof(DataDisplayObject, parts));
    if (parts != 0 && ObjIDInUse(heap, parts, 4)) {
      // Parts are disposed recursively before the list that names them. Zero entries are skipped,
      // as they occur when DDOOInitMethod fails partway through its parts.
      for (int32 i = 0, n = OListCount(heap, parts); i < n; ++i)
        if (ObjID p = OListAt(heap, parts, i); p != 0 && ObjIDInUse(heap, p, 4)) DisposeInitialisedObj(heap, p);
      DisposeObj(heap, parts);
    }
    // The item label hangs from its own field and is not in the parts list, so the loop above does
    // not reach it.
    if (c == kClassListbox)
      if (ObjID l = word(offsetof(Listbox, itemLabel)); l != 0 && ObjIDInUse(heap, l, 4))
        DisposeInitialisedObj(heap, l);
    if (c == kClassFrontPanel) {
      // These offsets match the ones FPOInitMethod clears. Only the blocks themselves are
      // disposed, not the objects they name.
      for (int32 off : {40, 44, 68})
        if (ObjID l = word(off); l != 0 && ObjIDInUse(heap, l, 4)) DisposeObj(heap, l);
    }
  } else if (kind == kKindController) {
    if (ObjID l = word(offsetof(DataControllerObject, list)); l != 0 && ObjIDInUse(heap, l, 1)) DisposeObj(heap, l);
  }
  DisposeObj(heap, id);
}

ObjID FPOInitMethod(ObjHeap heap, ObjID id, uInt32, int32) {
  // Cleared first so that each of the panel's list fields reads as empty until all three lists
  // exist. They are created in a chain, each only if the one before succeeded, so a zero roles
  // list covers every failure.
  for (int32 off : {40, 44, 68}) SetObjWord(heap, id, off, 0);
  ObjID a = NewList(heap, 0), b = a ? NewList(heap, 0) : 0, roles = b ? NewList(heap, kRoleSlots) : 0;
  if (roles == 0) {
    if (a) DisposeObj(heap, a);
    if (b) DisposeObj(heap, b);
    DisposeObj(heap, id);
    return 0;
  }
  FrontPanelObject* fp = PanelObj<FrontPanelObject>(heap, id);
  fp->cluster.elements = a;
  fp->cluster.items = b;
  fp->keyBindings = roles;
  fp->background = gQXPrefs[kPrefPanelBackground];
  fp->cluster.ddo.hdr.flags |= kPanelInitFlag;
  return id;
}

ObjID DCOOInitMethod(ObjHeap heap, ObjID id, uInt32 typeId, int32) {
  ObjID list = NewList(heap, 0);
  if (list == 0) return Fail(heap, id);
  PanelObj<DataControllerObject>(heap, id)->list = list;
  TypeID t = typeId;
  if (t == 0) {
    const ObjClassRecord* rec = ClassRecordOf(ObjClassOf(heap, id));
    // Without a type ID the built-in type comes from bits 16 to 23 of the class record's
    // controllerType. A value of 0x00300000 gives code 0x30 and so type 15, the one
    // StringOInitMethod uses; codes outside the table are used directly as the type number.
    int32 code = rec != nullptr ? int32((rec->controllerType >> 16) & 0xFF) : 0;
    int32 builtin = code == 0x20   ? 16
                    : code == 0x30 ? 15
                    : code == 0x31 ? 17
                    : code == 0x32 ? 31
                    : code == 0x33 ? 33
                                   : code;
    t = AddBuiltinType(heap, builtin);
  }
  if (t == 0) return Fail(heap, id);
  PanelObj<DataControllerObject>(heap, id)->typeId = t;
  return id;
}

ObjID DDOOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style) {
  PanelObj<DataDisplayObject>(heap, id)->parts = 0;
  TakenTemplate t(kTmplDDO, style);
  if (!t) {
    DbgPrintf("DDO doesn't have a partsList");
    return Fail(heap, id);
  }
  CopyHead(heap, id, t);
  int32 n = t.I16(10);
  if (n < 0) n = 0;
  ObjID parts = NewList(heap, n);
  if (parts == 0) return Fail(heap, id);
  PanelObj<DataDisplayObject>(heap, id)->parts = parts;
  for (int32 i = 0; i < n; ++i) {
    int32 e = kTmplDDOHead + i * kTmplDDOEntry;
    ObjID p = NewInitialisedPart(heap, int32(t.U32(e)), pos, t.I16(e + 4));
    // Each finished part is entered in the list at once, so failing at part i disposes the parts
    // before it along with the object. The failed part has already been disposed by its own init
    // method.
    if (p == 0) return Fail(heap, id);
    parts = PanelObj<DataDisplayObject>(heap, id)->parts;
    PanelObj<ObjList>(heap, parts)->entries[i] = p;
    ObjHdr(heap, p)->owner = id;
  }
  bool anyLabel = false;
  // Bounds wait for a second pass, when every part exists and knows its owner. Each label first
  // fits its own bounds, then the object is told which part changed; an object with no labels gets
  // one general call instead.
  for (int32 i = 0; i < n; ++i) {
    ObjID p = OListAt(heap, PanelObj<DataDisplayObject>(heap, id)->parts, i);
    if (p == 0 || !IsLabelPartClass(ObjClassOf(heap, p))) continue;
    anyLabel = true;
    (void)OSetBounds(heap, p, nullptr, 0);
    (void)OSetBounds(heap, id, nullptr, int32(ObjHdr(heap, p)->partId));
  }
  if (!anyLabel) (void)OSetBounds(heap, id, nullptr, 0);
  (void)OSetIndicator(heap, id, int32(t.U32(0) & kObjIndicator));
  return id;
}

ObjID NumOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style) {
  if (DDOOInitMethod(heap, id, pos, style) == 0) return 0;
  TakenTemplate t(kTmplNumeric, style);
  if (!t) return Fail(heap, id);
  NumericObject* num = PanelObj<NumericObject>(heap, id);
  num->displayWord = t.I16(2);
  num->ddo.rangeWord = kNewControlWord;
  int32 r = AdjustPrecision(t.I16(0));
  // Enum codes move to their own range of built-in types, so 0x15 becomes 0x56, while other codes
  // just lose the unit bit, so 0x1A becomes 10. The type must be set before the data is laid out,
  // and TypeAndData keeps that order.
  int32 builtin = (r >= kRepEnumFirst && r <= kRepEnumLast) ? r + kEnumBuiltinOffset : (r & ~kRepUnitBit);
  if (!TypeAndData(heap, id, builtin)) return Fail(heap, id);
  return id;
}

ObjID RingOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style) {
  if (NumOInitMethod(heap, id, pos, style) == 0) return 0;
  ObjID pics = OFindPart(heap, id, kPartItemPictures, 0), content = OFindPart(heap, id, kContentRectID, 0);
  // The class test protects the cast to BigMultiCosmeticObject in the centring calls. Each picture
  // keeps its size and moves to the middle of the content rectangle, unless the part is flagged as
  // fixed.
  if (pics != 0 && content != 0 && (ObjHdr(heap, pics)->flags & kPart14Fixed) == 0 &&
      ObjClassOf(heap, pics) == kClassBigMultiCosmetic) {
    Point c;
    RectCenter(&ObjHdr(heap, content)->bounds, &c);
    for (int32 i = 0, n = BigMultiCount(heap, pics); i < n; ++i) CentreBigMultiItem(heap, pics, i, c);
  }
  PanelObj<RingObject>(heap, id)->word56 = 0;
  return id;
}

ObjID ListboxOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style) {
  if (DDOOInitMethod(heap, id, pos, style) == 0) return 0;
  TakenTemplate t(kTmplListbox, style);
  if (!t) return Fail(heap, id);
  // Cleared before the label is created, since a failure in between would make disposal follow
  // whatever stood in the field.
  SetObjWord(heap, id, offsetof(Listbox, itemLabel), 0);
  ObjID label = ObjNew(heap, int32(ClassRecordOf(kClassLabel)->instanceSize), kClassLabel);
  if (label == 0) return Fail(heap, id);
  std::memset(ObjAddr(heap, label), 0, sizeof(LabelObject));
  label = ObjID(OInit(heap, label, pos, int32(t.U32(0))));
  if (label == 0) return Fail(heap, id);
  ObjHdr(heap, label)->owner = id;
  SetObjWord(heap, id, offsetof(Listbox, itemLabel), label);
  uInt32 flags = t.U32(4) & 0x3003;
  SetObjWord(heap, id, offsetof(Listbox, listFlags), flags);
  // Only the bits 0x3003 are kept from the template, and 0x2000 among them selects type 42 over
  // type 3. The type comes first, then the row height and any refit of the content, and the data
  // layout comes last.
  if (!SetNamedType(heap, id, (flags & 0x2000) ? 42 : 3)) return Fail(heap, id);
  if (LBFitRowHeight(heap, id) & kListboxRefit) (void)OSetBounds(heap, id, nullptr, int32(kListboxContentID));
  if (!AllocData(heap, id)) return Fail(heap, id);
  return id;
}

namespace {
// Whether the part's picture reference is that of the built-in picture of the code.
Bool32 PartHasBuiltinPicture(ObjHeap heap, ObjID id, int32 partId, int32 code) {
  const ObjID p = OFindPart(heap, id, partId, 0);
  if (p == 0 || !ObjIDInUse(heap, p, int32(sizeof(CosmeticObject)))) return 0;
  // Builds the reference a built-in picture has: the negated code in the high half and the
  // looked-up picture in the low half. For code 300 the high half is 0xFED4, which is -300 as a
  // signed 16-bit number.
  const uInt32 ref = (uInt32(-code) << 16) | uInt32(LookupPictCode(code));
  return PanelObj<CosmeticObject>(heap, p)->picture == ref ? 1 : 0;
}
}  // namespace

Bool32 IsDefaultColor300(ObjHeap heap, ObjID id) { return PartHasBuiltinPicture(heap, id, 9, 300); }
Bool32 IsDefaultColor301(ObjHeap heap, ObjID id) { return PartHasBuiltinPicture(heap, id, 10, 301); }
Bool32 IsDefaultColor302(ObjHeap heap, ObjID id) { return PartHasBuiltinPicture(heap, id, 11, 302); }

Bool32 HasOnlyDefaultColors(ObjHeap heap, ObjID id) {
  ObjID p = OFindPart(heap, id, kPartBoolean1, 0);
  if (p == 0) return 1;
  // Reads the code back from the high half, so 0xFED4 gives 300. A reference whose high half is
  // not negative is no built-in picture and counts as a changed colour. An object lacking the
  // part, or whose part has no pictures, counts as having only default colours.
  auto isDefault = [](uInt32 ref) {
    int32 code = -int32(int16(ref >> 16));
    return int16(ref >> 16) < 0 && code >= kFirstDefaultColorPict && code <= kLastDefaultColorPict;
  };
  int32 c = ObjClassOf(heap, p);
  if (c == kClassMultiCosmetic) {
    for (int32 i = 0, n = MultiCount(heap, p); i < n; ++i)
      if (!isDefault(PanelObj<MultiCosmeticObject>(heap, p)->pictures[i])) return 0;
    return 1;
  }
  if (c == kClassBigMultiCosmetic) {
    for (int32 i = 0, n = BigMultiCount(heap, p); i < n; ++i)
      if (!isDefault(PanelObj<BigMultiCosmeticObject>(heap, p)->items[i].picture)) return 0;
    return 1;
  }
  (void)MG_FAILURE("colour part of an unexpected class");
  return 0;
}

ObjID BoolOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style) {
  if (DDOOInitMethod(heap, id, pos, style) == 0) return 0;
  if (!SetNamedType(heap, id, 16)) return Fail(heap, id);
  PanelObj<DataDisplayObject>(heap, id)->rangeWord = kNewControlWord;
  ObjID text = OFindPart(heap, id, kPartBoolean2, 0), button = OFindPart(heap, id, kPartBoolean1, 0);
  if (text != 0 && button != 0) {
    PanelObjHeader* h = ObjHdr(heap, text);
    // The text is moved only when it is anchored to the button as centred and flag 0x10 is set.
    // The shift is button centre minus text centre, so centres at heights 50 and 44 move it down
    // by 6; the object then refits around that part.
    if (h->anchorPartId == kPartBoolean1 && h->anchorMode == int16(kAnchorCentred) && (h->flags & 0x10) != 0) {
      Point a, b;
      RectCenter(&ObjHdr(heap, button)->bounds, &a);
      RectCenter(&h->bounds, &b);
      (void)OOffset(heap, text, PackPoint(a.v - b.v, a.h - b.h));
      (void)OSetBounds(heap, id, nullptr, int32(kPartBoolean2));
    }
  }
  if (style == kDefaultButtonStyle && IsFrontPanelHeap(heap) && HasOnlyDefaultColors(heap, id)) {
    ObjHeapHdrExtension* root = HeapRoot(heap);
    ObjID top = root != nullptr ? root->top : 0;
    if (top != 0 && ObjIDInUse(heap, top, int32(sizeof(FrontPanelObject)))) {
      ObjID roles = PanelObj<FrontPanelObject>(heap, top)->keyBindings;
      // Role slot 0 goes to the first default-style button with unchanged colours. A slot already
      // taken is left alone, so later buttons do not displace it.
      if (roles != 0 && OListCount(heap, roles) > 0 && OListAt(heap, roles, 0) == 0)
        PanelObj<ObjList>(heap, roles)->entries[0] = id;
    }
  }
  return id;
}

ObjID UserItemOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style) {
  if (DDOOInitMethod(heap, id, pos, style) == 0) return 0;
  return SetNamedType(heap, id, 3) ? id : Fail(heap, id);
}

ObjID StringOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style) {
  if (DDOOInitMethod(heap, id, pos, style) == 0) return 0;
  return SetNamedType(heap, id, 15) ? id : Fail(heap, id);
}

ObjID CosmOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style) {
  TakenTemplate t(kTmplCosm, style);
  if (!t) return Fail(heap, id);
  CopyHead(heap, id, t);
  Rect r = t.RectAt(12);
  uInt32 pict = TemplatePicture(t.U32(28), t.U32(32), &r);
  Point p = PosOf(pos);
  RectOffset(&r, p.h, p.v);
  CosmeticObject* c = PanelObj<CosmeticObject>(heap, id);
  c->foreground = t.U32(kCosmHeadColors);
  c->background = t.U32(kCosmHeadColors + 4);
  c->picture = pict;
  c->hdr.bounds = r;
  return id;
}

ObjID MultiCosmOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style) {
  TakenTemplate t(kTmplMultiCosm, style);
  if (!t) return Fail(heap, id);
  uInt32 n = t.U32(28);
  // The count is limited before the size is worked out from it, and 3 pictures give 44 + 12 = 56
  // bytes. ObjSetSize takes the ID by address, so the ID returned at the end may differ from the
  // one passed in.
  if (n > uInt32(kMaxPictures) || ObjSetSize(heap, &id, kMultiCosmFixed + 4 * int32(n)) != kNoErr)
    return Fail(heap, id);
  // The whole enlarged object is wiped, so the header can only be filled in after this.
  std::memset(ObjAddr(heap, id), 0, size_t(kMultiCosmFixed + 4 * int32(n)));
  CopyHead(heap, id, t);
  Rect r = t.RectAt(12);
  Point p = PosOf(pos);
  for (uInt32 i = 0; i < n; ++i) {
    // Pictures that carry a rectangle write it to a throwaway copy, since this object has one
    // rectangle for all its pictures and takes it from the template.
    Rect ignored = r;
    uInt32 ref = TemplatePicture(t.U32(kTmplMultiCosmHead + 8 * int32(i)), t.U32(kTmplMultiCosmHead + 8 * int32(i) + 4),
                                 &ignored);
    PanelObj<MultiCosmeticObject>(heap, id)->pictures[i] = ref;
  }
  RectOffset(&r, p.h, p.v);
  MultiCosmeticObject* m = PanelObj<MultiCosmeticObject>(heap, id);
  m->cosm.hdr.bounds = r;
  m->cosm.foreground = t.U32(kCosmHeadColors);
  m->cosm.background = t.U32(kCosmHeadColors + 4);
  m->count = int16(n);
  m->word38 = 0;
  m->cosm.picture = n > 0 ? m->pictures[0] : 0;
  return id;
}

ObjID BigMultiCosmOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style) {
  TakenTemplate t(kTmplBigMultiCosm, style);
  if (!t) return Fail(heap, id);
  uInt32 n = t.U32(12);
  // Every item has its own rectangle, colours and picture, 20 bytes in the object against a
  // 24-byte template entry that holds a picture kind as well. Two items make 60 + 40 = 100 bytes.
  int32 size = kBigMultiCosmFixed + 20 * int32(n);
  if (n > uInt32(kMaxPictures) || ObjSetSize(heap, &id, size) != kNoErr) return Fail(heap, id);
  std::memset(ObjAddr(heap, id), 0, size_t(size));
  CopyHead(heap, id, t);
  Point p = PosOf(pos);
  for (uInt32 i = 0; i < n; ++i) {
    int32 e = kTmplBigMultiCosmHead + int32(i) * kTmplBigMultiCosmEntry;
    Rect r = t.RectAt(e);
    uInt32 ref = TemplatePicture(t.U32(e + 16), t.U32(e + 20), &r);
    RectOffset(&r, p.h, p.v);
    BigMultiItem& item = PanelObj<BigMultiCosmeticObject>(heap, id)->items[i];
    item.rect = r;
    item.foreground = t.U32(e + 8);
    item.background = t.U32(e + 12);
    item.picture = ref;
  }
  BigMultiCosmeticObject* b = PanelObj<BigMultiCosmeticObject>(heap, id);
  b->count = int16(n);
  // Item 0 becomes current and its rectangle, picture and colours are copied into the object
  // itself. CentreBigMultiItem keeps the rectangle pair in step when it moves the current item.
  // With no items these fields stay zero.
  b->current = 0;
  if (n > 0) {
    b->cosm.hdr.bounds = b->items[0].rect;
    b->cosm.picture = b->items[0].picture;
    b->cosm.foreground = b->items[0].foreground;
    b->cosm.background = b->items[0].background;
  }
  return id;
}

ObjID LabelOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style) {
  TakenTemplate t(kTmplLabel, style);
  if (!t) return Fail(heap, id);
  // Set to null before anything can fail, because disposal releases whatever text record it finds
  // here.
  PanelObj<LabelObject>(heap, id)->text = nullptr;
  const uInt8* text = nullptr;
  uInt32 len = 0;
  if (InitLabelCommon(heap, id, pos, style, t, false, &text, &len) < 0) return Fail(heap, id);
  return id;
}

ObjID MultiLabelOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style) {
  TakenTemplate t(kTmplMultiLabel, style);
  if (!t) return Fail(heap, id);
  PanelObj<MultiLabelObject>(heap, id)->label.text = nullptr;
  PanelObj<MultiLabelObject>(heap, id)->itemTexts = nullptr;
  const uInt8* text = nullptr;
  uInt32 len = 0;
  int32 at = InitLabelCommon(heap, id, pos, style, t, true, &text, &len);
  if (at < 0) return Fail(heap, id);
  // The string list {u32 count, strings}: its bytes as the converter bounded them.
  int32 bytes = t.size() - at;
  Handle list = AZNewHandle(bytes);
  if (list == nullptr) return Fail(heap, id);
  std::memcpy(*list, t.data() + at, size_t(bytes));
  PanelObj<MultiLabelObject>(heap, id)->itemTexts = list;
  return id;
}

ObjID BigMultiLabelOInitMethod(ObjHeap heap, ObjID id, uInt32 pos, int32 style) {
  if (MultiLabelOInitMethod(heap, id, pos, style) == 0) return 0;
  BigMultiLabelObject* b = PanelObj<BigMultiLabelObject>(heap, id);
  b->count = 0;
  b->multi.word40 = 0;
  // The first item takes the bounds and colours the label has just been given. The object is not
  // resized here, so its instance size must already include one item.
  BigMultiLabelItem& item = b->items[0];
  std::memcpy(item.words, &b->multi.label.cosm.hdr.bounds, sizeof(Rect));
  item.word8 = b->multi.label.cosm.foreground;
  item.word12 = b->multi.label.cosm.background;
  return id;
}

ObjID NoTemplateOInitMethod(ObjHeap heap, ObjID id, uInt32, int32) {
  (void)MG_FAILURE("oInit of a class not made from templates");
  DisposeObj(heap, id);
  return 0;
}

ObjID KeepNoTemplateOInitMethod(ObjHeap, ObjID id, uInt32, int32) {
  (void)MG_FAILURE("oInit of a class not made from templates");
  return id;
}

int32 FPOAddObjectMethod(ObjHeap heap, ObjID panel, ObjID obj, int32 position) {
  const ObjClassRecord* rec = ClassRecordOf(ObjClassOf(heap, obj));
  ResType kind = 0;
  if (rec != nullptr) std::memcpy(&kind, rec->tag + 4, 4);
  ObjID item = obj, dc = 0;
  if (kind == kKindDDO) {
    const ObjClassRecord* dcRec = ClassRecordOf(kClassFPDataController);
    dc = ObjNew(heap, int32(dcRec->instanceSize), kClassFPDataController);
    if (dc == 0) return kAddNoMemory;
    std::memset(ObjAddr(heap, dc), 0, dcRec->instanceSize);
    // The controller gets its panel before OInit, because the init method lays out data for it and
    // the controller should already have its place in the ownership chain by then.
    ObjHdr(heap, dc)->owner = panel;
    dc = ObjID(OInit(heap, dc, obj, 0));
    if (dc == 0) return kAddNoMemory;
    ObjID list = PanelObj<FrontPanelObject>(heap, panel)->cluster.elements;
    if (OListInsert(heap, &list, dc, position) != kNoErr) {
      // The controller's init made itself the owner of the control. Clearing that before the
      // controller goes keeps the control from pointing at a disposed object; the caller still has
      // the control to deal with.
      ObjHdr(heap, obj)->owner = 0;
      DisposeInitialisedObj(heap, dc);
      return kAddNoMemory;
    }
    PanelObj<FrontPanelObject>(heap, panel)->cluster.elements = list;
    item = dc;
  } else if (kind == kKindCosmetic) {
    ObjHdr(heap, obj)->owner = panel;
  } else {
    (void)MG_FAILURE("oAddObject of an object that is neither a control nor a decoration");
    return kAddRefused;
  }
  ObjID items = PanelObj<FrontPanelObject>(heap, panel)->cluster.items;
  // The item always enters this list at the front, whatever position was asked for, as position
  // applies only to the controllers' list. If this insert fails, the earlier insert is undone as
  // well, so the two lists agree.
  if (OListInsert(heap, &items, item, 0) != kNoErr) {
    if (dc != 0) {
      (void)OListRemove(heap, PanelObj<FrontPanelObject>(heap, panel)->cluster.elements, dc);
      ObjHdr(heap, obj)->owner = 0;
      DisposeInitialisedObj(heap, dc);
    } else {
      ObjHdr(heap, obj)->owner = 0;
    }
    return kAddNoMemory;
  }
  PanelObj<FrontPanelObject>(heap, panel)->cluster.items = items;
  VIRecordHandle vi = HeapVI(heap);
  PanelObjHeader* h = ObjHdr(heap, obj);
  if ((h->flags & kAddOnlyToRoot) != 0 && (vi == nullptr || (*vi)->kind != kVIKindRoot))
    (void)MG_FAILURE("oAddObject: an object for the root panel added elsewhere");
  // A new arrival is made visible except in a dialog, where its hidden flag is kept. The part and
  // anchor fields are then cleared, since the template's placement relative to another part has no
  // meaning for an object standing on the panel.
  if (vi == nullptr || (*vi)->kind != kVIKindDialog) h->flags &= ~uInt32(kObjHidden);
  h->flags &= ~kAddOnlyToRoot;
  h->partId = 0;
  h->ordinal = 0;
  h->anchorPartId = 0;
  h->anchorMode = 0;
  return kAddDone;
}

int32 NoAddObjectMethod(ObjHeap, ObjID, ObjID, int32) {
  (void)MG_FAILURE("oAddObject sent to a container other than the front panel");
  return kAddDone;
}

ObjID NewPanelObject(ObjHeap heap, Point where, ResType family, ConstPStr className, uInt32, int32 style) {
  // The selection is emptied before anything is created, so it stays empty even if the creation
  // fails. The object returned is not yet on the panel and belongs to the caller.
  EmptySelection(heap);
  uInt32 pos = PackPoint(where.v, where.h);
  ObjID obj = 0;
  if (family == kKindDDO) {
    obj = NewObjByClassName(heap, className, kTypeControlCode);
    if (obj == 0) return 0;
    obj = ObjID(OInit(heap, obj, pos, style));
    if (obj == 0) return 0;
    Rect main{};
    (void)OGetBounds(heap, obj, &main, 2);
    Point c;
    RectCenter(&main, &c);
    (void)OOffset(heap, obj, PackPoint(where.v - c.v, where.h - c.h));
  } else if (family == kKindCosmetic) {
    obj = NewObjByClassName(heap, className, kKindCosmetic);
    if (obj == 0) return 0;
    obj = ObjID(OInit(heap, obj, pos, style));
    if (obj == 0) return 0;
  } else {
    (void)MG_FAILURE("new panel object of an unknown family");
    return 0;
  }
  MarkDocModified(HeapVI(heap), nullptr, kModNewObject);
  return obj;
}

}  // extern "C"
