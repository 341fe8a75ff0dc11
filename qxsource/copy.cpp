// Copying panel objects (oCopy). A panel object is a small graph of objects; the copy walks it
// through the copy links (one copy per object per operation) and checks every reference it reads
// from the source heap before following it: loaded heaps may be corrupt.
//
// While CopyPanelObjects runs, every thing a method makes in the destination is written to the
// operation's log, so that a failed operation can take all of it back.
#include "copy.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "FONTMGR.h"
#include "allocate.h"
#include "data.h"
#include "datatype.h"
#include "dbgtools.h"
#include "gencode.h"
#include "instr.h"
#include "linker.h"
#include "listbox.h"
#include "load.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "oheapmgr.h"
#include "osupport.h"
#include "panelobj.h"
#include "save.h"
#include "scale.h"
#include "support2.h"
#include "textmgr.h"
#include "typemgr.h"
#include "size.h"
#include "window.h"

namespace {

// Flags set on copies: a graph's offscreen image and a slide's cached housing are rebuilt.
constexpr uInt32 kGraphCopied = 0x100000;
// The element value of a table's data item starts after this many bytes, once aligned for its
// type.
constexpr int32 kTableStateBytes = 60;
// Room for the three 4-byte handles at the head of an array's data item; the element value
// follows, aligned for its type.
constexpr int32 kArrayIndexBytes = 12;
// Graph kinds in this range, both ends included, cannot be copied without a history type and a
// history item.
constexpr int32 kFirstChartKind = 101, kLastChartKind = 199;
constexpr int32 kRoleCount = 55;

// ---- The operation's log ----

enum class Undo { Block, Handle, FontList, Text, Picture, LinkSite, Role };
// The meaning of a, b and c depends on kind, and the undo switch in CopyPanelObjects must read
// them as the Log calls wrote them. The names are held by value, because TypeDefOCopyMethod passes
// buffers from its own stack.
struct UndoEntry {
  Undo kind;
  uInt32 a;  // block, handle, font list, text record, picture reference, owner target, role list
  uInt32 b;  // link site, role index
  uInt32 c;  // role's previous holder, owner class
  uInt8 name[256];
  uInt8 ownerName[256];
};
// Points at a vector local to CopyPanelObjects. It doubles as the guard against a second operation
// starting inside the first.
std::vector<UndoEntry>* gLog;  // non-null while CopyPanelObjects runs

// Outside an operation this does nothing, so a method called directly leaves what it made in place
// when it fails. The names are Pascal strings: the length byte plus that many characters are
// copied, at most 256 bytes.
void Log(Undo kind, uInt32 a, uInt32 b = 0, uInt32 c = 0, ConstPStr name = nullptr, ConstPStr owner = nullptr) {
  if (gLog == nullptr) return;
  UndoEntry e{kind, a, b, c, {}, {}};
  if (name != nullptr) MoveBlock(name, e.name, name[0] + 1);
  if (owner != nullptr) MoveBlock(owner, e.ownerName, owner[0] + 1);
  gLog->push_back(e);
}

// ---- References read from the source ----

// 0 when the ObjID names a used block of the heap with at least minSize bytes.
MgErr CheckRef(ObjHeap heap, ObjID id, int32 minSize) {
  // The ID itself is checked before its block is looked at, so the error of a malformed ID is the
  // one answered.
  if (MgErr e = ObjCheckID(heap, id); e != kNoErr) return e;
  return ObjIDInUse(heap, id, minSize) ? kNoErr : kErrObjIDNotInHeap;
}

// 0 for a List whose count fits its block.
MgErr CheckList(ObjHeap heap, ObjID list) {
  if (MgErr e = CheckRef(heap, list, 4); e != kNoErr) return e;
  const int32 count = PanelObj<ObjList>(heap, list)->count;
  // A list is a 4-byte count followed by 4-byte IDs: a block of 20 bytes holds at most 4 entries,
  // and a count of 5 is refused.
  if (count < 0 || count > (ObjGetSize(heap, list) - 4) / 4) return kErrObjIDNotInHeap;
  return kNoErr;
}

// The link word of a source block holds the ID of its copy, and 0 means not copied yet. That holds
// only because CopyPanelObjects clears the links before the walk and again after it.
ObjID LinkOf(ObjHeap heap, ObjID id) { return ObjBlockOf(heap, id)->link; }
void SetLink(ObjHeap heap, ObjID id, ObjID link) { ObjBlockOf(heap, id)->link = link; }
bool Copied(ObjHeap heap, ObjID id) { return LinkOf(heap, id) != 0; }

// The reference points into a heap block, so use it at once: the methods here look addresses up
// again after calls that may allocate.
template <typename T> T& Field(ObjHeap heap, ObjID id, size_t off) {
  return *reinterpret_cast<T*>(ObjAddr(heap, id) + off);
}

// The low half is the vertical distance and the high half the horizontal one, both signed:
// 0x0005000A moves 10 down and 5 right, and a half of 0xFFFE means -2.
Point Unpack(uInt32 offset) {
  Point p;
  p.v = int16(offset & 0xFFFF);
  p.h = int16(offset >> 16);
  return p;
}
void MoveRect(Rect* r, uInt32 offset) {
  Point d = Unpack(offset);
  RectOffset(r, d.h, d.v);
}

VIRecordHandle HeapVI(ObjHeap heap) {
  ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
}

// The address of size bytes at offset in the main data space of the heap's VI, or null when the
// VI has none or they do not lie inside it.
uInt8* DataAt(ObjHeap heap, uInt32 offset, int32 size) {
  // Offset 0 stands for no item, so it gives null even though it lies inside the handle.
  VIRecordHandle vi = HeapVI(heap);
  if (vi == nullptr || (*vi)->mainDS == nullptr || offset == 0 || size < 0) return nullptr;
  const uInt32 n = uInt32(DZGetHandleSize((*vi)->mainDS));
  // Written as a subtraction so that offset + size cannot wrap. With 100 bytes and offset 90, a
  // size of 10 fits and 12 does not.
  if (offset > n || uInt32(size) > n - offset) return nullptr;
  return reinterpret_cast<uInt8*>(*(*vi)->mainDS) + offset;
}

}  // namespace

// Finds the descriptor at a byte position of the VI's type map. Four bytes must be there before
// its head is read, and then its own size, taken as unsigned, must fit in what is left of the map.
const TypeDescriptor* MapDescAt(ObjHeap heap, uInt32 position) {
  VIRecordHandle vi = HeapVI(heap);
  if (vi == nullptr || (*vi)->dsTypeMap == nullptr || position == 0) return nullptr;
  const uInt32 n = uInt32(AZGetHandleSize((*vi)->dsTypeMap));
  if (position > n || n - position < 4) return nullptr;
  const TypeDescriptor* td = reinterpret_cast<const TypeDescriptor*>(*(*vi)->dsTypeMap + position);
  return uInt32(uInt16(td->size)) <= n - position ? td : nullptr;
}

namespace {

// Deep copy of one value of the descriptor from the source item to the destination item: 0, 2
// when the destination data is not there (a layout that ran out of memory), 46 when the source
// offset lies outside its data space.
MgErr CopyItem(const TypeDescriptor* td, ObjHeap src, uInt32 srcOff, ObjHeap dst, uInt32 dstOff) {
  if (td == nullptr) return kErrMemFull;
  const int32 size = TypeDataSize(td);
  // The source is checked before the destination, so a corrupt source offset is reported as such
  // even when the destination item is absent too.
  const uInt8* from = DataAt(src, srcOff, size);
  if (from == nullptr) return kErrObjIDNotInHeap;
  uInt8* to = DataAt(dst, dstOff, size);
  if (to == nullptr) return kErrMemFull;
  return CopyData(td, from, to);
}

// ---- Making copies ----

// The object's copy (made on the first call), logged when new; 0 when memory is short.
ObjID Once(ObjHeap src, ObjID id, ObjHeap dst) {
  // Read before CopyObjOnce, which sets the link. Logging a repeated call would make the undo
  // dispose of the same block twice.
  const bool fresh = !Copied(src, id);
  // The link is set before the methods follow the object's references, so a reference that leads
  // back here finds the copy and the walk ends.
  ObjID copy = CopyObjOnce(src, id, dst);
  if (copy != 0 && fresh) Log(Undo::Block, copy);
  return copy;
}

// A byte copy of a List (its entries still the source's), logged; 0 when memory is short.
ObjID BlockCopy(ObjHeap src, ObjID id, ObjHeap dst) {
  // Until CopyListEntries replaces them, the entries are IDs of the source heap. Where a caller
  // gives up before that, it sets the count to 0 so that none is taken for an object of the
  // destination.
  ObjID copy = ObjCopyToHeap(src, id, dst);
  if (copy != 0) Log(Undo::Block, copy);
  return copy;
}

// Common start of every method: 0 to go on; *done when the object was copied earlier in this
// operation (the method then answers 0) or its block does not hold the class (the answer err).
MgErr Start(ObjHeap src, ObjID id, int32 minSize, bool* done) {
  *done = true;
  if (MgErr e = CheckRef(src, id, minSize); e != kNoErr) return e;
  // Done with no error: the caller returns 0, and whoever asked for the copy reads it from the
  // link.
  if (Copied(src, id)) return kNoErr;
  *done = false;
  return kNoErr;
}

void SetCount(ObjHeap heap, ObjID list, int32 count) {
  // List 0 is accepted, so failure paths can call this without knowing whether the list was made.
  if (list != 0) PanelObj<ObjList>(heap, list)->count = count;
}

// Copies the entries of the new list, which still names the source's objects, and replaces each
// by its copy; owner, when not 0, becomes the owner of every entry's copy. A failing entry stops
// the walk: the list keeps the entries before it, and the failing one too when a copy of it was
// made (so that no entry is 0 unless the source's was).
MgErr CopyListEntries(ObjHeap src, ObjHeap dst, ObjID list, uInt32 offset, uInt32 flags, ObjID owner) {
  const int32 count = PanelObj<ObjList>(dst, list)->count;
  for (int32 i = 0; i < count; ++i) {
    // Looked up through the list's ID on each pass, because the OCopy below allocates in the same
    // heap and the block may move.
    const ObjID entry = PanelObj<ObjList>(dst, list)->entries[i];
    if (entry == 0) continue;  // a hole stays a hole
    MgErr err = CheckRef(src, entry, 4);
    if (err == kNoErr) err = MgErr(OCopy(src, entry, dst, offset, flags));
    // The link is read only from an entry whose reference is valid. After a failure it can still
    // name a partial copy, which is kept in the list.
    const ObjID copy = err == kNoErr || CheckRef(src, entry, 4) == kNoErr ? LinkOf(src, entry) : 0;
    if (err == kNoErr && copy == 0) {
      (void)MG_FAILURE("copy: a list entry without a copy after its copy");
      err = kErrMemFull;
    }
    PanelObj<ObjList>(dst, list)->entries[i] = copy;
    if (err != kNoErr) {
      // If entry 2 of 5 fails, the count becomes 3 when a partial copy of it exists and 2 when
      // not. Either way the source IDs behind it are cut off.
      SetCount(dst, list, copy != 0 ? i + 1 : i);
      return err;
    }
    // The owner word sits at byte 4, so a block shorter than 8 bytes has none to set.
    if (owner != 0 && ObjGetSize(dst, copy) >= 8) Field<ObjID>(dst, copy, 4) = owner;
  }
  return kNoErr;
}

// A List reference of the source: *copy its byte copy (0 for none); 0, 2 or the check's error.
MgErr CopyListBlock(ObjHeap src, ObjID list, ObjHeap dst, ObjID* copy) {
  *copy = 0;
  if (list == 0) return kNoErr;
  // The check comes before the copy, so a corrupt count does not reach the destination.
  if (MgErr e = CheckList(src, list); e != kNoErr) return e;
  *copy = BlockCopy(src, list, dst);
  return *copy != 0 ? kNoErr : kErrMemFull;
}

// An object owned outside the parts list (element, inner or owned object): copied and owned by
// the copy. *made its copy, 0 when the reference is 0.
MgErr CopyOwned(ObjHeap src, ObjID id, ObjID owned, ObjHeap dst, ObjID copy, uInt32 offset, uInt32 flags, ObjID* made) {
  *made = 0;
  if (owned == 0) return kNoErr;
  // An object cannot own itself or its own owner: a corrupt heap.
  if (owned == id || owned == ObjHdr(src, id)->owner) return kErrObjIDNotInHeap;
  if (MgErr e = CheckRef(src, owned, 8); e != kNoErr) return e;
  MgErr err = MgErr(OCopy(src, owned, dst, offset, flags));
  *made = LinkOf(src, owned);
  if (*made != 0) Field<ObjID>(dst, *made, 4) = copy;
  if (err == kNoErr && *made == 0) err = kErrMemFull;
  return err;
}

// The data-space steps: a new item for the copy in the destination VI through oAllocData.
// bracket false: only when no layout is under way (the scale).
void AllocCopyData(ObjHeap dst, ObjID copy, bool always) {
  // With always set, the copy gets a layout of its own; without it, it joins one already under way
  // and leaves the closing to whoever opened it.
  const bool own = always || !DSAllocInProgress();
  if (own) BeginDataSpaceAlloc(HeapVI(dst));
  (void)OAllocData(dst, copy, 1);
  // No error is handed back. The callers zero the copy's offset field beforehand and take a field
  // that is still 0 as the failure.
  if (own) (void)EndDataSpaceAlloc(kNoErr);
}

bool IsFrontPanel(ObjHeap heap) { return ObjHeapHdr(heap)->kind == kObjHeapFrontPanel; }

// ownUse: the copy's picture reference takes a use of its own. A multi-picture cosmetic's
// reference only mirrors its current entry (loading gives it no use, unloading releases only the
// entries), so there the entries alone are retained.
int32 CosmCopy(ObjHeap src, ObjID id, ObjHeap dst, uInt32 offset, int32 minSize, bool ownUse = true) {
  // The bounds are moved here, so a method built on this one must not move them again. The owner
  // is left 0 for CopyListEntries or CopyOwned to fill in.
  bool done;
  if (MgErr e = Start(src, id, minSize, &done); done) return e;
  ObjID copy = Once(src, id, dst);
  if (copy == 0) return kErrMemFull;
  CosmeticObject* c = PanelObj<CosmeticObject>(dst, copy);
  c->hdr.owner = 0;
  c->hdr.flags |= kObjMoved;
  MoveRect(&c->hdr.bounds, offset);
  if (!ownUse) return kNoErr;
  uInt32 ref = c->picture;
  if (RetainPictId(&ref) != 0) {
    // The byte copy brought the reference along but no use was taken for it, so it is cleared.
    PanelObj<CosmeticObject>(dst, copy)->picture = 0;
    return kErrBadArg;
  }
  Log(Undo::Picture, ref);
  return kNoErr;
}

// Entries a multi-object's block can hold.
int32 Room(ObjHeap heap, ObjID id, size_t first, size_t each, int32 count) {
  const int32 room = (ObjGetSize(heap, id) - int32(first)) / int32(each);
  return count < 0 ? -1 : (count > room ? -1 : count);
}

}  // namespace

extern "C" {

// The copy does not share or copy the source's list; it gets a new 8-byte object in its place. The
// offset is ignored, and the field is 0 until that object exists, so a failure leaves no source ID
// in it.
int32 AnnexOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32, uInt32) {
  bool done;
  if (MgErr e = Start(heap, id, int32(sizeof(AnnexObject)), &done); done) return e;
  ObjID copy = Once(heap, id, dst);
  if (copy == 0) return kErrMemFull;
  PanelObj<AnnexObject>(dst, copy)->owner = 0;
  PanelObj<AnnexObject>(dst, copy)->list = 0;
  ObjID fresh = ObjNew(dst, 8, kClassGenericObject);
  if (fresh == 0) return kErrMemFull;
  Log(Undo::Block, fresh);
  PanelObj<AnnexObject>(dst, copy)->list = fresh;
  return kNoErr;
}

int32 CosmOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32) {
  return CosmCopy(heap, id, dst, offset, int32(sizeof(CosmeticObject)));
}

int32 MultiCosmOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32) {
  if (CheckRef(heap, id, 40) == kNoErr && Copied(heap, id)) return kNoErr;
  // The stored count is tested before anything is made, since the loop below indexes the copy's
  // block by it.
  if (CheckRef(heap, id, 40) == kNoErr &&
      Room(heap, id, offsetof(MultiCosmeticObject, pictures), 4, PanelObj<MultiCosmeticObject>(heap, id)->count) < 0)
    return kErrObjIDNotInHeap;
  int32 err = CosmCopy(heap, id, dst, offset, 40, false);
  if (CheckRef(heap, id, 40) != kNoErr) return err;
  ObjID copy = LinkOf(heap, id);
  if (copy == 0) return err;
  if (err != kNoErr) {
    // No entry has had its picture retained at this point, so the copy must not claim any.
    PanelObj<MultiCosmeticObject>(dst, copy)->count = 0;
    return err;
  }
  const int32 n = PanelObj<MultiCosmeticObject>(dst, copy)->count;
  for (int32 i = 0; i < n; ++i) {
    uInt32 ref = PanelObj<MultiCosmeticObject>(dst, copy)->pictures[i];
    if (RetainPictId(&ref) != 0) {
      // The count covers just the entries that hold a use: when the third of five fails, it
      // becomes 2.
      PanelObj<MultiCosmeticObject>(dst, copy)->count = int16(i);
      return kErrBadArg;
    }
    Log(Undo::Picture, ref);
  }
  return kNoErr;
}

// Works like MultiCosmOCopyMethod, but its entries are records with a rectangle of their own.
// CosmCopy moves the object's bounds and the loop moves the rectangles.
int32 BigMultiCosmOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32) {
  const int32 minSize = int32(offsetof(BigMultiCosmeticObject, items));
  if (CheckRef(heap, id, minSize) == kNoErr && Copied(heap, id)) return kNoErr;
  if (CheckRef(heap, id, minSize) == kNoErr &&
      Room(heap, id, offsetof(BigMultiCosmeticObject, items), sizeof(BigMultiItem),
           PanelObj<BigMultiCosmeticObject>(heap, id)->count) < 0)
    return kErrObjIDNotInHeap;
  int32 err = CosmCopy(heap, id, dst, offset, minSize, false);
  if (CheckRef(heap, id, minSize) != kNoErr) return err;
  ObjID copy = LinkOf(heap, id);
  if (copy == 0) return err;
  if (err != kNoErr) {
    PanelObj<BigMultiCosmeticObject>(dst, copy)->count = 0;
    return err;
  }
  const int32 n = PanelObj<BigMultiCosmeticObject>(dst, copy)->count;
  for (int32 i = 0; i < n; ++i) {
    uInt32 ref = PanelObj<BigMultiCosmeticObject>(dst, copy)->items[i].picture;
    if (RetainPictId(&ref) != 0) {
      // Cut to the entries whose picture was retained and whose rectangle was moved.
      PanelObj<BigMultiCosmeticObject>(dst, copy)->count = int16(i);
      return kErrBadArg;
    }
    Log(Undo::Picture, ref);
    MoveRect(&PanelObj<BigMultiCosmeticObject>(dst, copy)->items[i].rect, offset);
  }
  return kNoErr;
}

int32 LabelOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32) {
  const int32 minSize = int32(sizeof(LabelObject));
  if (CheckRef(heap, id, minSize) == kNoErr && Copied(heap, id)) return kNoErr;
  int32 err = CosmCopy(heap, id, dst, offset, minSize);
  if (CheckRef(heap, id, minSize) != kNoErr) return err;
  ObjID copy = LinkOf(heap, id);
  if (copy == 0) return err;
  // The byte copy carries the source's text record. It is cleared before the error test, so that
  // not even a failed copy shares the record with the source.
  PanelObj<LabelObject>(dst, copy)->text = nullptr;
  if (err != kNoErr) return err;
  TextRecord source = PanelObj<LabelObject>(heap, id)->text;
  if (source == nullptr) return kNoErr;
  TextRecord rec = TDuplicate(source, 0);
  if (rec == nullptr) return kErrMemFull;
  // Logged as soon as it exists, before it is moved and stored, so the undo can dispose of it.
  Log(Undo::Text, uInt32(uintptr_t(rec)));
  TOffset(rec, offset);
  PanelObj<LabelObject>(dst, copy)->text = rec;
  return kNoErr;
}

// Builds on LabelOCopyMethod for the bounds, picture and text, and adds a copy of the item texts
// handle.
int32 MultiLabelOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags) {
  const int32 minSize = int32(sizeof(MultiLabelObject));
  if (CheckRef(heap, id, minSize) == kNoErr && Copied(heap, id)) return kNoErr;
  if (MgErr e = CheckRef(heap, id, minSize); e != kNoErr) return e;
  int32 err = LabelOCopyMethod(heap, id, dst, offset, flags);
  ObjID copy = LinkOf(heap, id);
  if (copy == 0) return err;
  // Cleared on the failure path too, since the byte copy still names the source's handle.
  PanelObj<MultiLabelObject>(dst, copy)->itemTexts = nullptr;
  if (err != kNoErr) return err;
  Handle h = PanelObj<MultiLabelObject>(heap, id)->itemTexts;
  if (h == nullptr) return kNoErr;
  // The call replaces the local handle with its duplicate; the source's field is not touched.
  if (AZCopyHandle(&h) != kNoErr || h == nullptr) return kErrMemFull;
  Log(Undo::Handle, uInt32(uintptr_t(h)));
  PanelObj<MultiLabelObject>(dst, copy)->itemTexts = h;
  return kNoErr;
}

int32 BigMultiLabelOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags) {
  const int32 minSize = int32(offsetof(BigMultiLabelObject, items));
  if (CheckRef(heap, id, minSize) == kNoErr && Copied(heap, id)) return kNoErr;
  if (MgErr e = CheckRef(heap, id, minSize); e != kNoErr) return e;
  if (Room(heap, id, offsetof(BigMultiLabelObject, items), sizeof(BigMultiLabelItem),
           PanelObj<BigMultiLabelObject>(heap, id)->count) < 0)
    return kErrObjIDNotInHeap;
  int32 err = MultiLabelOCopyMethod(heap, id, dst, offset, flags);
  ObjID copy = LinkOf(heap, id);
  if (copy == 0) return err;
  if (err != kNoErr) {
    // The items have not been moved yet, so a failed copy keeps none of them.
    PanelObj<BigMultiLabelObject>(dst, copy)->count = 0;
    return err;
  }
  const Point d = Unpack(offset);
  const int32 n = PanelObj<BigMultiLabelObject>(dst, copy)->count;
  for (int32 i = 0; i < n; ++i) {
    BigMultiLabelItem& w = PanelObj<BigMultiLabelObject>(dst, copy)->items[i];
    // Words 0 and 2 are vertical and 1 and 3 horizontal: offset 0x0005000A adds 10 to the first
    // pair and 5 to the second.
    w.words[0] = int16(w.words[0] + d.v);
    w.words[1] = int16(w.words[1] + d.h);
    w.words[2] = int16(w.words[2] + d.v);
    w.words[3] = int16(w.words[3] + d.h);
  }
  return kNoErr;
}

// A scale is copied in three steps: the block and its parts list, a new map item in the
// destination's data space, then the shift of the coordinates held in the map and the block. Each
// step relies on the one before it.
int32 ScaleOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags) {
  bool done;
  if (MgErr e = Start(heap, id, int32(sizeof(ScaleObject)), &done); done) return e;
  // Here word24 is the scale's parts list. It is checked before the copy is made, so a corrupt
  // list leaves nothing behind.
  const ObjID parts = PanelObj<ScaleObject>(heap, id)->word24;
  if (parts != 0)
    if (MgErr e = CheckList(heap, parts); e != kNoErr) return e;
  ObjID copy = Once(heap, id, dst);
  if (copy == 0) return kErrMemFull;
  PanelObj<ScaleObject>(dst, copy)->hdr.owner = 0;
  PanelObj<ScaleObject>(dst, copy)->word24 = 0;
  ObjID list = 0;
  if (MgErr e = CopyListBlock(heap, parts, dst, &list); e != kNoErr) return e;
  PanelObj<ScaleObject>(dst, copy)->word24 = list;
  PanelObj<ScaleObject>(dst, copy)->hdr.flags |= kObjMoved;
  if (list != 0)
    if (MgErr e = CopyListEntries(heap, dst, list, offset, flags, copy); e != kNoErr) return e;
  const uInt32 oldOff = PanelObj<ScaleObject>(heap, id)->mapOffset;
  // Unlike the other data items here, the map is required: a scale without one fails instead of
  // being copied empty.
  if (oldOff == 0) {
    (void)MG_FAILURE("copy: a scale without its map");
    return kErrObjIDNotInHeap;
  }
  if (DataAt(heap, oldOff, int32(sizeof(ScaleMap))) == nullptr) return kErrObjIDNotInHeap;
  // Zeroed because the byte copy holds the source's offset; a value other than 0 after the
  // allocation is then the new one.
  PanelObj<ScaleObject>(dst, copy)->mapOffset = 0;
  PanelObj<ScaleObject>(dst, copy)->mapPosition = 0;
  AllocCopyData(dst, copy, false);
  const uInt32 newOff = PanelObj<ScaleObject>(dst, copy)->mapOffset;
  if (newOff == 0) {
    (void)MG_FAILURE("copy: no data offset for the scale's copy");
    return kErrMemFull;
  }
  if (MgErr e = CopyItem(BuiltinType(kBuiltinScaleItem), heap, oldOff, dst, newOff); e != kNoErr) return e;
  ScaleMap* m = reinterpret_cast<ScaleMap*>(DataAt(dst, newOff, int32(sizeof(ScaleMap))));
  const Point d = Unpack(offset);
  const uInt32 sflags = PanelObj<ScaleObject>(heap, id)->hdr.flags;
  // A rotary scale has a centre to move in both directions; a straight one has two pixel ends that
  // move along its own axis. With offset 0x0005000A, ends 20 and 120 become 25 and 125 when
  // horizontal, 30 and 130 when vertical.
  if (sflags & kScaleRotary) {
    m->centreV = int16(m->centreV + d.v);
    m->centreH = int16(m->centreH + d.h);
  } else {
    const int16 by = (sflags & kScaleHorizontal) ? d.h : d.v;
    m->firstPixel = int16(m->firstPixel + by);
    m->lastPixel = int16(m->lastPixel + by);
  }
  ScaleObject* s = PanelObj<ScaleObject>(dst, copy);
  MoveRect(&s->hdr.bounds, offset);
  // These words are used as a second rectangle, which moves together with the bounds.
  MoveRect(reinterpret_cast<Rect*>(s->words36), offset);
  return kNoErr;
}

int32 DCOOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags) {
  bool done;
  if (MgErr e = Start(heap, id, int32(sizeof(DataControllerObject)), &done); done) return e;
  const ObjID srcList = PanelObj<DataControllerObject>(heap, id)->list;
  if (srcList != 0)
    if (MgErr e = CheckList(heap, srcList); e != kNoErr) return e;
  ObjID copy = Once(heap, id, dst);
  if (copy == 0) return kErrMemFull;
  const TypeID srcType = TypeID(PanelObj<DataControllerObject>(heap, id)->typeId);
  // Type IDs belong to their heap, so the source's number means nothing in the destination until
  // it is translated. 0 stays 0, meaning no type.
  const TypeID type = srcType != 0 ? TranslateTypeID(dst, heap, srcType) : 0;
  PanelObj<DataControllerObject>(dst, copy)->typeId = type;
  PanelObj<DataControllerObject>(dst, copy)->owner = 0;
  PanelObj<DataControllerObject>(dst, copy)->list = 0;
  ObjID list = srcList != 0 ? BlockCopy(heap, srcList, dst) : 0;
  PanelObj<DataControllerObject>(dst, copy)->list = list;
  // Tested after the fields are stored, so the copy is consistent when this fails. The list's
  // entries are still source IDs, hence the count of 0.
  if ((srcType != 0 && type == 0) || (srcList != 0 && list == 0)) {
    SetCount(dst, list, 0);
    return kErrMemFull;
  }
  // Owner 0 leaves the owner words of the entries' copies as they are.
  return list != 0 ? CopyListEntries(heap, dst, list, offset, flags, 0) : kNoErr;
}

// The base of the copy methods for graphs, clusters, arrays, tables, listboxes, numerics,
// pictures, refnums and type definitions. They call it first, then clear and rebuild their own
// fields; since those are still the source's bytes on return, they must be cleared even when this
// fails.
int32 DDOOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags) {
  bool done;
  if (MgErr e = Start(heap, id, int32(sizeof(DataDisplayObject)), &done); done) return e;
  const ObjID srcParts = PanelObj<DataDisplayObject>(heap, id)->parts;
  if (srcParts != 0)
    if (MgErr e = CheckList(heap, srcParts); e != kNoErr) return e;
  ObjID copy = Once(heap, id, dst);
  if (copy == 0) return kErrMemFull;
  DataDisplayObject* c = PanelObj<DataDisplayObject>(dst, copy);
  // The fields that name the source's objects, memory or types are cleared before anything else is
  // allocated, so an early failure leaves none of them in the copy.
  c->parts = 0;
  c->description = nullptr;
  c->typeId = 0;
  Handle desc = PanelObj<DataDisplayObject>(heap, id)->description;
  // Remembered because desc becomes null when the duplication fails, which would look the same as
  // having no description.
  const bool hadDesc = desc != nullptr;
  if (hadDesc) {
    if (AZCopyHandle(&desc) != kNoErr) desc = nullptr;
    if (desc != nullptr) Log(Undo::Handle, uInt32(uintptr_t(desc)));
  }
  ObjID list = srcParts != 0 ? BlockCopy(heap, srcParts, dst) : 0;
  const TypeID srcType = TypeID(PanelObj<DataDisplayObject>(heap, id)->typeId);
  const TypeID type = srcType != 0 ? TranslateTypeID(dst, heap, srcType) : 0;
  // Looked up again, since the allocations above may have moved the block.
  c = PanelObj<DataDisplayObject>(dst, copy);
  c->parts = list;
  c->typeId = type;
  c->description = desc;
  c->hdr.owner = 0;
  c->rangeCheck = 0;
  c->hdr.flags |= kObjMoved;
  MoveRect(&c->hdr.bounds, offset);
  // The three possible shortages are tested together once the fields are set. The list is emptied
  // because its entries are still the source's.
  if ((srcParts != 0 && list == 0) || (srcType != 0 && type == 0) || (hadDesc && desc == nullptr)) {
    SetCount(dst, list, 0);
    return kErrMemFull;
  }
  if (list != 0) {
    // This part is left out of the copy. It must go before CopyListEntries runs, because it is
    // found by its source ID, which that call replaces.
    if (ObjID never = OFindPart(heap, id, kPartNotMain, 0); never != 0) (void)OListRemove(dst, list, never);
    if (MgErr e = CopyListEntries(heap, dst, list, offset, flags, copy); e != kNoErr) return e;
  }
  // Runs last, so a role passes only to an object that was copied completely.
  if (IsFrontPanel(heap) && IsFrontPanel(dst)) CopyPanelRole(heap, id, dst, copy, int32(flags & kCopyToOtherPanel));
  return kNoErr;
}

// Adds to the display object its history type, legend label and up to three data items: plot
// information, history and intensity. The items are laid out in one allocation, then filled one by
// one.
int32 GraphOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags) {
  const int32 minSize = int32(sizeof(GraphObject));
  if (MgErr e = CheckRef(heap, id, minSize); e != kNoErr) return e;
  if (Copied(heap, id)) return kNoErr;
  int32 err = DDOOCopyMethod(heap, id, dst, offset, flags);
  ObjID copy = LinkOf(heap, id);
  if (copy == 0) return err;
  GraphObject* g = PanelObj<GraphObject>(dst, copy);
  const TypeID srcHistory = TypeID(PanelObj<GraphObject>(heap, id)->historyTypeID);
  // Taken over with the byte copy, these still name the source's type, objects and data. They are
  // cleared before the error test so that a failed copy does not keep them.
  g->historyTypeID = 0;
  g->legendLabel = 0;
  g->image = 0;
  g->stripOffset = 0;
  g->plotInfoOffset = g->plotInfoIndex = g->historyOffset = g->historyIndex = g->intensityIndex = g->intensityOffset =
      0;
  if (err != kNoErr) return err;
  const TypeID history = srcHistory != 0 ? TranslateTypeID(dst, heap, srcHistory) : 0;
  PanelObj<GraphObject>(dst, copy)->historyTypeID = history;
  if (srcHistory != 0 && history == 0) return kErrMemFull;
  ObjID owned = 0;
  if (MgErr e = CopyOwned(heap, id, PanelObj<GraphObject>(heap, id)->legendLabel, dst, copy, offset, flags, &owned);
      e != kNoErr || owned != 0) {
    // Stored before the error is returned, so that a partly made label stays attached to its
    // graph.
    PanelObj<GraphObject>(dst, copy)->legendLabel = owned;
    if (e != kNoErr) return e;
  }
  // Taken by value, as the allocation below may move the blocks.
  const GraphObject s = *PanelObj<GraphObject>(heap, id);
  AllocCopyData(dst, copy, true);
  PanelObj<GraphObject>(dst, copy)->ddo.hdr.flags |= kGraphCopied;
  const GraphObject c2 = *PanelObj<GraphObject>(dst, copy);
  if (s.plotInfoOffset != 0) {
    // The source has this item and the copy got no offset for it, so the layout failed. The two
    // items below follow the same pattern.
    if (c2.plotInfoOffset == 0) return kErrMemFull;
    if (MgErr e = CopyItem(BuiltinType(kBuiltinGraphItem), heap, s.plotInfoOffset, dst, c2.plotInfoOffset); e != kNoErr)
      return e;
  }
  // Kinds 101 to 199 need both a history type and a history item. For other kinds, a source
  // without a history is simply skipped below.
  if (s.kind >= kFirstChartKind && s.kind <= kLastChartKind && (history == 0 || c2.historyOffset == 0)) {
    if (history == 0) (void)MG_FAILURE("copy: a chart without its history");
    return kErrMemFull;
  }
  if (history != 0 && s.historyOffset != 0) {
    if (c2.historyOffset == 0) return kErrMemFull;
    // Uses the destination's own translated descriptor, as the history's layout differs from graph
    // to graph and is not a built-in type.
    if (MgErr e = CopyItem(GetTypeDescByID(dst, history), heap, s.historyOffset, dst, c2.historyOffset); e != kNoErr)
      return e;
  }
  if (s.intensityOffset != 0) {
    if (c2.intensityOffset == 0) return kErrMemFull;
    if (MgErr e = CopyItem(BuiltinType(kBuiltinGraphExtraItem), heap, s.intensityOffset, dst, c2.intensityOffset);
        e != kNoErr)
      return e;
  }
  return kNoErr;
}

int32 ClusterOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags) {
  const int32 minSize = int32(sizeof(ClusterObject));
  if (MgErr e = CheckRef(heap, id, minSize); e != kNoErr) return e;
  if (Copied(heap, id)) return kNoErr;
  const ObjID lists[2] = {PanelObj<ClusterObject>(heap, id)->elements, PanelObj<ClusterObject>(heap, id)->items};
  // Both lists are checked before the base method runs, so a corrupt one fails before a copy
  // exists.
  for (ObjID l : lists)
    if (l != 0)
      if (MgErr e = CheckList(heap, l); e != kNoErr) return e;
  int32 err = DDOOCopyMethod(heap, id, dst, offset, flags);
  ObjID copy = LinkOf(heap, id);
  if (copy == 0) return err;
  PanelObj<ClusterObject>(dst, copy)->elements = 0;
  PanelObj<ClusterObject>(dst, copy)->items = 0;
  if (err != kNoErr) return err;
  ObjID made[2] = {0, 0};
  MgErr e0 = CopyListBlock(heap, lists[0], dst, &made[0]);
  MgErr e1 = CopyListBlock(heap, lists[1], dst, &made[1]);
  PanelObj<ClusterObject>(dst, copy)->elements = made[0];
  PanelObj<ClusterObject>(dst, copy)->items = made[1];
  // Both lists still hold source IDs here, even the one that succeeded, so both are emptied.
  if (e0 != kNoErr || e1 != kNoErr) {
    SetCount(dst, made[0], 0);
    SetCount(dst, made[1], 0);
    return e0 != kNoErr ? e0 : e1;
  }
  if (made[0] != 0)
    if (MgErr e = CopyListEntries(heap, dst, made[0], offset, flags, copy); e != kNoErr) {
      // The first list was cut by CopyListEntries itself; the second has not been walked and still
      // holds source IDs.
      SetCount(dst, made[1], 0);
      return e;
    }
  // An object that is in both lists is found through its link on this second walk, so both lists
  // name the same copy.
  return made[1] != 0 ? CopyListEntries(heap, dst, made[1], offset, flags, copy) : kNoErr;
}

// Copies the element control first, because the data item is laid out afterwards for the finished
// copy. The item is then filled in two parts: the contents of its three handles, and the element
// value behind them.
int32 ArrayOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags) {
  const int32 minSize = int32(sizeof(ArrayObject));
  if (MgErr e = CheckRef(heap, id, minSize); e != kNoErr) return e;
  if (Copied(heap, id)) return kNoErr;
  const ObjID element = PanelObj<ArrayObject>(heap, id)->element;
  if (element == 0) return kErrObjIDNotInHeap;  // an array always has its element control
  int32 err = DDOOCopyMethod(heap, id, dst, offset, flags);
  ObjID copy = LinkOf(heap, id);
  if (copy == 0) return err;
  PanelObj<ArrayObject>(dst, copy)->element = 0;
  if (err != kNoErr) return err;
  ObjID elemCopy = 0;
  MgErr e = CopyOwned(heap, id, element, dst, copy, offset, flags, &elemCopy);
  PanelObj<ArrayObject>(dst, copy)->element = elemCopy;
  if (e != kNoErr) return e;
  const uInt32 oldOff = PanelObj<ArrayObject>(heap, id)->itemOffset;
  PanelObj<ArrayObject>(dst, copy)->itemOffset = 0;
  PanelObj<ArrayObject>(dst, copy)->itemPosition = 0;
  AllocCopyData(dst, copy, true);
  const uInt32 newOff = PanelObj<ArrayObject>(dst, copy)->itemOffset;
  // A source without an item has no value to carry over, so the copy keeps what the allocation
  // gave it.
  if (oldOff == 0) return kNoErr;
  if (newOff == 0) return kErrMemFull;
  const TypeDescriptor* td = GetTypeDescByID(dst, TypeID(PanelObj<ArrayObject>(dst, copy)->ddo.typeId));
  if (td == nullptr || td->code != kTDArray) return kErrMemFull;
  const int32 dims = int16(DSGet16(reinterpret_cast<const uInt8*>(td) + kTDHeadSize));
  // The element's descriptor follows the head, the 2-byte dimension count and 4 bytes for each
  // dimension: with 2 dimensions it starts 10 bytes past the head.
  const TypeDescriptor* elem =
      reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(td) + kTDHeadSize + 2 + 4 * dims);
  const uInt8* from = DataAt(heap, oldOff, kArrayIndexBytes);
  if (from == nullptr) return kErrObjIDNotInHeap;
  if (DataAt(dst, newOff, kArrayIndexBytes) == nullptr) return kErrMemFull;
  // One 4-byte word for each dimension and one more: an array of 2 dimensions copies 12 bytes from
  // each handle.
  const int32 bytes = 4 * (dims + 1);
  for (int32 k = 0; k < 3; ++k) {
    Handle sh = reinterpret_cast<Handle>(uintptr_t(DSGet32(DataAt(heap, oldOff, kArrayIndexBytes) + 4 * k)));
    // The destination's handles come from its own layout. Their contents are overwritten and the
    // handles themselves stay, so source and copy do not share memory.
    Handle dh = reinterpret_cast<Handle>(uintptr_t(DSGet32(DataAt(dst, newOff, kArrayIndexBytes) + 4 * k)));
    if (sh == nullptr || dh == nullptr) continue;
    // Both sizes are checked, since MoveBlock does not look at them. A short source is a corrupt
    // heap, a short destination an incomplete layout.
    if (DZGetHandleSize(sh) < bytes) return kErrObjIDNotInHeap;
    if (DZGetHandleSize(dh) < bytes) return kErrMemFull;
    MoveBlock(*sh, *dh, bytes);
  }
  // Each side is aligned from its own offset, because the padding before the element can differ
  // between the two items.
  const uInt32 srcElem = uInt32(AlignDataOffset(elem, int32(oldOff) + kArrayIndexBytes));
  const uInt32 dstElem = uInt32(AlignDataOffset(elem, int32(newOff) + kArrayIndexBytes));
  return CopyItem(elem, heap, srcElem, dst, dstElem);
}

int32 TableOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags) {
  const int32 minSize = int32(sizeof(TableObject));
  if (MgErr e = CheckRef(heap, id, minSize); e != kNoErr) return e;
  if (Copied(heap, id)) return kNoErr;
  int32 err = DDOOCopyMethod(heap, id, dst, offset, flags);
  ObjID copy = LinkOf(heap, id);
  if (copy == 0) return err;
  // The owned object is the edit-text part (word 64), the handle the font list (word 68).
  constexpr int kEditText = 4, kFontList = 5;
  // Both words still name the source's object and handle, and are cleared before the error test.
  PanelObj<TableObject>(dst, copy)->words48[kEditText] = 0;
  PanelObj<TableObject>(dst, copy)->words48[kFontList] = 0;
  if (err != kNoErr) return err;
  ObjID owned = 0;
  MgErr e = CopyOwned(heap, id, PanelObj<TableObject>(heap, id)->words48[kEditText], dst, copy, offset, flags, &owned);
  PanelObj<TableObject>(dst, copy)->words48[kEditText] = owned;
  if (e != kNoErr) return e;
  if (Handle h = reinterpret_cast<Handle>(uintptr_t(PanelObj<TableObject>(heap, id)->words48[kFontList]));
      h != nullptr) {
    if (AZCopyHandle(&h) != kNoErr || h == nullptr) return kErrMemFull;
    // Has its own kind in the log because the undo must go through DisposeTableFontList and not
    // simply dispose of the handle.
    Log(Undo::FontList, uInt32(uintptr_t(h)));
    PanelObj<TableObject>(dst, copy)->words48[kFontList] = uInt32(uintptr_t(h));
    // The copy's list holds a reference of each of its fonts, as a loaded list does.
    ForEachTableFont(h, [](FontNumber f) { (void)TChangeFont(f, nullptr, 0, 0, 0, 0); });
  }
  const uInt32 oldOff = PanelObj<TableObject>(heap, id)->itemOffset;
  PanelObj<TableObject>(dst, copy)->itemOffset = 0;
  PanelObj<TableObject>(dst, copy)->itemPosition = 0;
  AllocCopyData(dst, copy, true);
  if (oldOff == 0) return kNoErr;
  const uInt32 newOff = PanelObj<TableObject>(dst, copy)->itemOffset;
  if (newOff == 0) return kErrMemFull;
  // The item has two parts: the fixed state is copied here, and the element value behind it at the
  // end, with the element type read from the copy's array descriptor.
  if (MgErr e2 = CopyItem(BuiltinType(kBuiltinTableItem), heap, oldOff, dst, newOff); e2 != kNoErr) return e2;
  const TypeDescriptor* td = GetTypeDescByID(dst, TypeID(PanelObj<TableObject>(dst, copy)->ddo.typeId));
  if (td == nullptr || td->code != kTDArray) return kErrMemFull;
  const int32 dims = int16(DSGet16(reinterpret_cast<const uInt8*>(td) + kTDHeadSize));
  const TypeDescriptor* elem =
      reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(td) + kTDHeadSize + 2 + 4 * dims);
  // Aligned separately for source and destination, as the two items may need different padding.
  return CopyItem(elem, heap, uInt32(AlignDataOffset(elem, int32(oldOff) + kTableStateBytes)), dst,
                  uInt32(AlignDataOffset(elem, int32(newOff) + kTableStateBytes)));
}

int32 ListboxOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags) {
  const int32 minSize = int32(sizeof(Listbox));
  if (MgErr e = CheckRef(heap, id, minSize); e != kNoErr) return e;
  if (Copied(heap, id)) return kNoErr;
  int32 err = DDOOCopyMethod(heap, id, dst, offset, flags);
  ObjID copy = LinkOf(heap, id);
  if (copy == 0) return err;
  // Cleared at once so that a failed copy does not name the source's label object.
  PanelObj<Listbox>(dst, copy)->itemLabel = 0;
  if (err != kNoErr) return err;
  ObjID owned = 0;
  MgErr e = CopyOwned(heap, id, PanelObj<Listbox>(heap, id)->itemLabel, dst, copy, offset, flags, &owned);
  PanelObj<Listbox>(dst, copy)->itemLabel = owned;
  if (e != kNoErr) return e;
  const uInt32 oldOff = PanelObj<Listbox>(heap, id)->itemOffset;
  // Zeroed before the allocation, so that an offset still 0 afterwards shows that no item was
  // made.
  PanelObj<Listbox>(dst, copy)->itemOffset = 0;
  PanelObj<Listbox>(dst, copy)->itemPosition = 0;
  AllocCopyData(dst, copy, true);
  if (oldOff == 0) return kNoErr;
  const uInt32 newOff = PanelObj<Listbox>(dst, copy)->itemOffset;
  if (newOff == 0) return kErrMemFull;
  return CopyItem(BuiltinType(kBuiltinListboxItem), heap, oldOff, dst, newOff);
}

int32 NumOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags) {
  const int32 minSize = int32(sizeof(NumericObject));
  if (MgErr e = CheckRef(heap, id, minSize); e != kNoErr) return e;
  if (Copied(heap, id)) return kNoErr;
  int32 err = DDOOCopyMethod(heap, id, dst, offset, flags);
  ObjID copy = LinkOf(heap, id);
  // A failed copy must not keep the source's offset and position, which would point at unrelated
  // bytes in the destination's data space.
  if (copy == 0 || err != kNoErr) {
    if (copy != 0)
      PanelObj<NumericObject>(dst, copy)->itemOffset = PanelObj<NumericObject>(dst, copy)->itemPosition = 0;
    return err;
  }
  const uInt32 oldOff = PanelObj<NumericObject>(heap, id)->itemOffset;
  PanelObj<NumericObject>(dst, copy)->itemOffset = 0;
  PanelObj<NumericObject>(dst, copy)->itemPosition = 0;
  AllocCopyData(dst, copy, true);
  const int16 part = ObjHdr(heap, id)->partId;
  // The item is carried over only from a front panel, and only for a main part or the inner part
  // of a type definition. Other numerics keep what the allocation gave them.
  if (oldOff == 0 || !IsFrontPanel(heap) || (part != kPartMain && part != kPartTypeDefInner)) return kNoErr;
  const NumericObject* c = PanelObj<NumericObject>(dst, copy);
  // The size comes from the descriptor of the copy's new item and is used for both sides, so the
  // source is checked for that many bytes before the move.
  const TypeDescriptor* td = MapDescAt(dst, c->itemPosition);
  if (c->itemOffset == 0 || td == nullptr) return kErrMemFull;
  const int32 size = TypeDataSize(td);
  const uInt8* from = DataAt(heap, oldOff, size);
  if (from == nullptr) return kErrObjIDNotInHeap;
  uInt8* to = DataAt(dst, c->itemOffset, size);
  if (to == nullptr) return kErrMemFull;
  MoveBlock(from, to, size);
  return kNoErr;
}

int32 SlideOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags) {
  if (MgErr e = CheckRef(heap, id, int32(sizeof(SlideObject))); e != kNoErr) return e;
  if (Copied(heap, id)) return kNoErr;
  int32 err = NumOCopyMethod(heap, id, dst, offset, flags);
  // Done on success and failure alike, since the byte copy names the source's image. The stale
  // flag has it made anew for the copy.
  if (ObjID copy = LinkOf(heap, id); copy != 0) {
    PanelObj<SlideObject>(dst, copy)->housingImage = 0;
    PanelObj<SlideObject>(dst, copy)->num.ddo.hdr.flags |= kSlideImageStale;
  }
  return err;
}

int32 PictOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags) {
  if (MgErr e = CheckRef(heap, id, int32(sizeof(PictureObject))); e != kNoErr) return e;
  if (Copied(heap, id)) return kNoErr;
  int32 err = DDOOCopyMethod(heap, id, dst, offset, flags);
  // Cleared whatever the result, because the value was the source's.
  if (ObjID copy = LinkOf(heap, id); copy != 0) PanelObj<PictureObject>(dst, copy)->word40 = 0;
  return err;
}

int32 RefNumOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags) {
  if (MgErr e = CheckRef(heap, id, int32(sizeof(RefNumObject))); e != kNoErr) return e;
  if (Copied(heap, id)) return kNoErr;
  int32 err = DDOOCopyMethod(heap, id, dst, offset, flags);
  ObjID copy = LinkOf(heap, id);
  if (copy == 0) return err;
  // Cleared before the error test; CopyOwned then supplies the copy's own inner object.
  PanelObj<RefNumObject>(dst, copy)->inner = 0;
  if (err != kNoErr) return err;
  ObjID owned = 0;
  MgErr e = CopyOwned(heap, id, PanelObj<RefNumObject>(heap, id)->inner, dst, copy, offset, flags, &owned);
  PanelObj<RefNumObject>(dst, copy)->inner = owned;
  return e;
}

// What is made depends on the destination's kind. One kind gets just the inner control; four
// others get the whole type definition, which must also be linked to its control by name. Other
// kinds are refused.
int32 TypeDefOCopyMethod(ObjHeap heap, ObjID id, ObjHeap dst, uInt32 offset, uInt32 flags) {
  if (MgErr e = CheckRef(heap, id, int32(sizeof(TypeDefObject))); e != kNoErr) return e;
  if (Copied(heap, id)) return kNoErr;
  VIRecordHandle dstVI = HeapVI(dst);
  if (dstVI == nullptr) return kErrBadArg;
  const int16 kind = (*dstVI)->kind;
  if (kind == kVIKindPanel1) {
    ObjID inner = OFindPart(heap, id, kPartTypeDefInner, 0);
    if (inner == 0) return kErrObjIDNotInHeap;
    int32 err = OCopy(heap, inner, dst, offset, flags);
    // The type definition's link is pointed at the inner object's copy, so that callers who read
    // the link, such as CopyListEntries, get the inner copy in its place. It is set after a
    // failure as well, so a partial copy is found too.
    SetLink(heap, id, LinkOf(heap, inner));
    return err;
  }
  if (kind != kVIKindVI && kind != kVIKindRoot && kind != kVIKindGlobal && kind != kVIKindControl) {
    (void)MG_FAILURE("copy: a type definition into a VI of this kind");
    return kErrBadArg;
  }
  int32 err = DDOOCopyMethod(heap, id, dst, offset, flags);
  ObjID copy = LinkOf(heap, id);
  if (err != kNoErr || copy == 0) return err;
  // The byte copy took over the source's control. It is cleared so that the test at the end shows
  // whether linking gave the copy one of its own.
  PanelObj<TypeDefObject>(dst, copy)->runWord40 = 0;
  uInt8 name[256] = {0};
  // When the source has its control, the name is read from it; otherwise it is looked up in the
  // source VI's link information. An empty name means neither gave one.
  VIRecordHandle control = reinterpret_cast<VIRecordHandle>(uintptr_t(PanelObj<TypeDefObject>(heap, id)->runWord40));
  VIRecordHandle srcVI = HeapVI(heap);
  if (control != nullptr) {
    MoveBlock((*control)->name, name, (*control)->name[0] + 1);
  } else if (srcVI == nullptr || GetLinkTargetName((*srcVI)->name, kObjHeapFrontPanel, id, kTypeControl, name) == 0) {
    name[0] = 0;
  }
  uInt8 dstName[256];
  // Copied out of the VI record, so the name stays in place while the link calls run.
  MoveBlock((*dstVI)->name, dstName, (*dstVI)->name[0] + 1);
  if (name[0] != 0) {
    const ResType owner = kind == kVIKindControl ? kTypeControl : kTypeVI;
    // Two references are added: one for the destination VI as a whole, with -1 as its site, and
    // one for the copied object. Each is logged only when it was added, so the undo removes no
    // reference that was there before.
    if (AddLinkRefSite(uInt32(uintptr_t(dstVI)), uInt32(-1), dstName, owner, name, nullptr, kTypeControl, 0) !=
        kLinkAddFailed)
      Log(Undo::LinkSite, uInt32(uintptr_t(dstVI)), uInt32(-1), owner, name, dstName);
    if (AddLinkRefSite(uInt32(uintptr_t(dst)), copy, dstName, kObjHeapFrontPanel, name, nullptr, kTypeControl, 0) !=
        kLinkAddFailed)
      Log(Undo::LinkSite, uInt32(uintptr_t(dst)), copy, kObjHeapFrontPanel, name, dstName);
  }
  // Still 0 when no name was found or linking supplied no control. The copy is then given up with
  // an error, and CopyPanelObjects takes it back.
  if (PanelObj<TypeDefObject>(dst, copy)->runWord40 == 0) {
    WBeep();
    return kErrCancelled;
  }
  return kNoErr;
}

// A role is a position in the key bindings list of a front panel. If the source object stands at
// position 3, the copy is put at position 3 of the destination's list.
void CopyPanelRole(ObjHeap heap, ObjID obj, ObjHeap dst, ObjID copy, int32 force) {
  if (!IsFrontPanel(heap) || !IsFrontPanel(dst)) {
    (void)MG_FAILURE("CopyPanelRole: not a front-panel heap");
    return;
  }
  ObjHeapHdrExtension* sr = HeapRoot(heap);
  ObjHeapHdrExtension* dr = HeapRoot(dst);
  if (sr == nullptr || dr == nullptr || !ObjIDInUse(heap, sr->top, int32(sizeof(FrontPanelObject))) ||
      !ObjIDInUse(dst, dr->top, int32(sizeof(FrontPanelObject))))
    return;
  const ObjID srcRoles = PanelObj<FrontPanelObject>(heap, sr->top)->keyBindings;
  const ObjID dstRoles = PanelObj<FrontPanelObject>(dst, dr->top)->keyBindings;
  // Both lists are checked because their entries are indexed directly below.
  if (srcRoles == 0 || dstRoles == 0 || CheckList(heap, srcRoles) != kNoErr || CheckList(dst, dstRoles) != kNoErr)
    return;
  const int32 role = OListFind(heap, srcRoles, obj);
  if (role < -1 || role >= kRoleCount) {
    (void)MG_FAILURE("CopyPanelRole: a role outside the role list");
    return;
  }
  // An object without a role gives -1, the common case, and nothing happens. A destination list
  // too short for the role is left alone as well.
  if (role < 0 || role >= OListCount(dst, dstRoles)) return;
  const ObjID holder = PanelObj<ObjList>(dst, dstRoles)->entries[role];
  // A role already held stays with its holder unless force is set, so a copy does not take over a
  // key by default.
  if (holder != 0 && force == 0) return;
  // The earlier holder is logged before it is overwritten, so the undo can put it back.
  Log(Undo::Role, dstRoles, uInt32(role), holder);
  PanelObj<ObjList>(dst, dstRoles)->entries[role] = copy;
}

// Copies n objects as one operation: either each has its copy, or what was logged is taken back
// and copies is filled with 0. An object named twice gets one copy, and both places in copies name
// it.
MgErr CopyPanelObjects(ObjHeap src, const ObjID* objs, int32 n, ObjHeap dst, uInt32 offset, uInt32 flags,
                       ObjID* copies) {
  if (src == nullptr || dst == nullptr || (n > 0 && objs == nullptr) || gLog != nullptr) {
    (void)MG_FAILURE("CopyPanelObjects: bad arguments or an operation under way");
    return kErrBadArg;
  }
  std::vector<UndoEntry> log;
  gLog = &log;
  // A link left from earlier work would make an object look copied, and its old value would be
  // taken for the new copy.
  ObjHeapClearLinks(src);
  if (dst != src) ObjHeapClearLinks(dst);
  MgErr err = kNoErr;
  // The first failure ends the walk; objects after it are not touched.
  for (int32 i = 0; i < n && err == kNoErr; ++i) {
    err = CheckRef(src, objs[i], 4);
    if (err == kNoErr) err = MgErr(OCopy(src, objs[i], dst, offset, flags));
    if (copies != nullptr) copies[i] = err == kNoErr ? LinkOf(src, objs[i]) : 0;
  }
  // Logging stops before the undo, so nothing done while taking back is added to the vector being
  // walked.
  gLog = nullptr;
  if (err != kNoErr) {
    // Take back in reverse order: roles, link references, handles, picture uses, then blocks.
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
      switch (it->kind) {
        // Reverse order matters here: if two copies took the same role in turn, the last step
        // restores the first holder.
        case Undo::Role: PanelObj<ObjList>(dst, it->a)->entries[it->b] = it->c; break;
        case Undo::LinkSite:
          (void)RemoveLinkRefSite(it->a, it->b, it->ownerName, ResType(it->c), it->name, kTypeControl);
          break;
        case Undo::Handle: AZDisposeHandle(reinterpret_cast<Handle>(uintptr_t(it->a))); break;
        case Undo::FontList: DisposeTableFontList(reinterpret_cast<Handle>(uintptr_t(it->a))); break;
        case Undo::Text: TDispose(reinterpret_cast<TextRecord>(uintptr_t(it->a))); break;
        case Undo::Picture:
          if (it->a != 0) (void)ReleasePictId(it->a);
          break;
        // Blocks wait for the second pass, so that they still exist while the references and
        // memory belonging to them are released.
        case Undo::Block: break;
      }
    }
    for (auto it = log.rbegin(); it != log.rend(); ++it)
      if (it->kind == Undo::Block) DisposeObj(dst, it->a);
    // Clears the IDs given out before the failure, whose objects are now disposed of, and the
    // places the loop did not reach.
    if (copies != nullptr)
      for (int32 i = 0; i < n; ++i) copies[i] = 0;
  }
  // Cleared on both outcomes, so that the next operation or other users of the link words do not
  // meet IDs from this one.
  ObjHeapClearLinks(src);
  if (dst != src) ObjHeapClearLinks(dst);
  return err;
}

}  // extern "C"
