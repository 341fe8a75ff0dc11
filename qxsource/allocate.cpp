// Data-space layout: the layout record, the filler and alignment rules, appending items with
// their failure handling, the finish step and the message-55 methods of the panel classes.
#include "allocate.h"
#include "panelobj.h"

#include <climits>

#include "allocsup.h"
#include "data.h"
#include "dbgtools.h"
#include "gencode.h"
#include "initlink.h"
#include "linker.h"
#include "memory.h"
#include "numkernel.h"
#include "objmsg.h"
#include "typemgr.h"

extern "C" {
// There is one record for the program, so one layout can be under way at a time: DSAllocStart
// refuses a second until DSAllocFinish has cleared this one.
DSAllocStateRec DSAllocState = {};
}

namespace {

DSAllocStateRec& S = DSAllocState;

// Laid out so that it can be passed as a TypeDescriptor: the size word, code and flags form the
// head, and count holds the filler's data bytes. Packing keeps the fields where descriptor readers
// look for them.
struct MG_PACKED FillerDesc {
  int16 size;
  uInt8 code;
  uInt8 flags;
  int32 count;
};
static_assert(sizeof(FillerDesc) == kFillerDescSize);

// From 65535 up the true size no longer fits the 16-bit word, so a marker is stored instead and
// MapEndByWalk has to recover the size when the map is opened again.
uInt16 SizeWord(int32 size) { return size >= 65535 ? kTypeMapSizeOverflow : uInt16(size); }

DataSpace* Header(Handle ds) { return reinterpret_cast<DataSpace*>(*ds); }

// The unsigned subtraction covers both ends with one comparison: a pointer below the block wraps
// to a huge offset and fails the test too.
bool Inside(const void* p, Handle h, int32 size) {
  if (h == nullptr || *h == nullptr) return false;
  uintptr_t off = uintptr_t(p) - uintptr_t(*h);
  return off < uintptr_t(size);
}

// RoundUp(13, 8) has remainder 5 and gives 13 + 3 = 16. The sum can overflow, so callers first
// check that v is at most INT32_MAX - 8.
int32 RoundUp(int32 v, int32 a) {
  int32 r = v % a;
  return r == 0 ? v : v + (a - r);
}

int32 LargestPowerUpTo8(int32 s) { return s >= 8 ? 8 : s >= 4 ? 4 : s >= 2 ? 2 : 1; }

// The end of the members of a type map whose size word saturated: its members walked within
// the handle. -1 when they do not fit it.
int32 MapEndByWalk(Handle map) {
  int32 size = AZGetHandleSize(map);
  int32 count = int16(DSGet16(*map + 4));
  int32 pos = kTypeMapHeaderSize;
  for (int32 i = 0; i < count; ++i) {
    // The head must fit before its size word is read. A member size below the head size is refused
    // as well, since zero or a negative size would stop the walk from advancing.
    if (size - pos < kTDHeadSize) return -1;
    int32 n = int16(DSGet16(*map + pos));
    if (n < kTDHeadSize || n > size - pos) return -1;
    pos += n;
  }
  return pos;
}

// Writes the data size into the header when the handle holds the header's size word.
void PutHeaderSize(int32 size) {
  if (S.ds != nullptr && S.dataCapacity >= int32(offsetof(DataSpace, size) + 4)) Header(S.ds)->size = uInt32(size);
}

// Each capacity changes only when its resize succeeded, so it keeps matching the real handle size.
// A failed trim is reported but leaves the contents usable, with spare room at the end.
void Trim(int32 mapSize, int32 dataSize) {
  if (AZSetHandleSize(S.typeMap, mapSize) != kNoErr)
    (void)MG_ERROR(kErrMemFull, "DSAllocItem: could not trim the type map");
  else S.mapCapacity = mapSize;
  if (DZSetHandleSize(S.ds, dataSize) != kNoErr)
    (void)MG_ERROR(kErrMemFull, "DSAllocItem: could not trim the data space");
  else S.dataCapacity = dataSize;
}

// A handle could not grow for the item at off: both describe the items before it.
void FailGrow(int32 off) {
  // DSAllocItem has already counted the failing item, hence memberCount - 1, and lastPosition is
  // where its descriptor would start. Only the handles are cut back; the running totals in S stay
  // as they are.
  CompileStatus |= kCompileLayoutMemFull;
  DSPut16(*S.typeMap, SizeWord(S.lastPosition));
  DSPut16(*S.typeMap + 4, uInt16(S.memberCount - 1));
  Trim(S.lastPosition, off);
  PutHeaderSize(off);
}

// The item's data could not be initialised: both include it.
void FailInit() {
  // Unlike FailGrow, the descriptor is already in the map and the data space has room for the
  // item, so the full totals are written.
  CompileStatus |= kCompileLayoutMemFull;
  DSPut16(*S.typeMap, SizeWord(S.mapSize));
  DSPut16(*S.typeMap + 4, uInt16(S.memberCount));
  Trim(S.mapSize, S.dataSize);
  PutHeaderSize(S.dataSize);
}

// The failure flag lives in CompileStatus, not in S, so it outlasts Forget and can still be read
// after DSAllocFinish.
bool Failed() { return (CompileStatus & kCompileLayoutMemFull) != 0; }

void Forget() { S = DSAllocStateRec{}; }

}  // namespace

extern "C" {

Bool32 DSAllocInProgress() { return S.active; }

int32 DSNaturalAlignment(const TypeDescriptor* td) {
  uInt8 c = td->code;
  bool numeric =
      (c >= kTDI8 && c <= kTDCExt) || (c >= kTDEnumU8 && c <= kTDEnumU32) || (c >= kTDUnitSgl && c <= kTDUnitCExt);
  if (numeric) {
    int32 s = TypeDataSize(td);
    bool complex = (c >= kTDCSgl && c <= kTDCExt) || (c >= kTDUnitCSgl && c <= kTDUnitCExt);
    // A complex number is aligned like one of its two halves: 16 bytes in all gives 8, and 8 bytes
    // gives 4.
    return LargestPowerUpTo8(complex ? s / 2 : s);
  }
  switch (c) {
    case kTDString:
    case kTDHandle:
    case kTDPath:
    case kTDString33:
    case kTDArray:
    case kTDRefnum:
    case kTDWrapRef: return 4;
    case kTDCluster: {
      int16 count = int16(DSGet16(reinterpret_cast<const uInt8*>(td) + kTDHeadSize));
      if (count <= 0) return 1;
      // Only the first element decides a cluster's alignment; later elements are not looked at. An
      // empty cluster has none to ask and gets 1.
      return DSNaturalAlignment(TypeNthElem(td, 0));
    }
    case kTDWrapData:
      return DSNaturalAlignment(
          reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(td) + kTDHeadSize));
    default: return 1;
  }
}

// Brings dataSize up to the type's alignment by adding a filler item, so the gap is described in
// the type map too. With dataSize 13 and alignment 4 the target is 16 and the filler is 3 bytes.
// The filler passes through DSAllocItem and so returns here; the recursion relies on its block
// code having alignment 1.
void DSAlignForType(const TypeDescriptor* td) {
  if (S.dataSize > INT32_MAX - 8) return;  // the item itself will not fit
  int32 target = RoundUp(S.dataSize, DSNaturalAlignment(td));
  if (target != S.dataSize) (void)DSAllocPad(target - S.dataSize, 0, 0, 1);
}

// Reserves n bytes at the given alignment and returns where those bytes start, not where the
// filler starts. With dataSize 13, n 10 and alignment 4, pad is 3, the filler covers 13 bytes from
// offset 13, and the result is 16. The second parameter is ignored.
int32 DSAllocPad(int32 n, int32, int32 storedDefault, int32 alignment) {
  if (alignment < 1) alignment = 1;
  // Keeps the lowest set bit, so a value that is not a power of two becomes one that divides it:
  // 12 gives 4.
  int32 a = alignment & -alignment;
  if (a > 8) a = 8;
  if (S.dataSize > INT32_MAX - 8) {
    CompileStatus |= kCompileLayoutMemFull;
    return S.dataSize;
  }
  int32 pad = RoundUp(S.dataSize, a) - S.dataSize;
  if (n < 0 || n > INT32_MAX - pad) {
    (void)MG_FAILURE("DSAllocPad: bad filler size");
    return S.dataSize;
  }
  FillerDesc filler = {kFillerDescSize, kTDBlock, 0, n + pad};
  int32 off = DSAllocItem(reinterpret_cast<const TypeDescriptor*>(&filler), nullptr, storedDefault);
  return off + pad;
}

// Appends a copy of td to the type map and room for its data to the data space, and returns the
// data offset. The position handed back is the byte offset of the descriptor in the map. Failures
// show up in CompileStatus, not in the result, because an offset is returned even then.
int32 DSAllocItem(const TypeDescriptor* td, int32* position, int32 storedDefault) {
  if (!S.active) {
    (void)MG_FAILURE("DSAllocItem: no layout under way");
    return 0;
  }
  // Growing either handle may move its block, which would leave td pointing at old memory before
  // it is copied.
  if (Inside(td, S.typeMap, S.mapCapacity) || Inside(td, S.ds, S.dataCapacity)) {
    (void)MG_FAILURE("DSAllocItem: descriptor inside the layout's own handles");
    return 0;
  }
  if (td->size < kTDHeadSize) {
    (void)MG_FAILURE("DSAllocItem: malformed descriptor");
    return 0;
  }
  DSAlignForType(td);
  // Read after the alignment step, because a filler takes a map entry of its own and moves mapSize
  // on.
  if (position != nullptr) *position = S.mapSize;
  int32 off = AlignDataOffset(td, S.dataSize);
  int32 size = TypeDataSize(td);
  // The limits are tested by subtraction so that the tests cannot overflow themselves.
  if (size < 0 || size > INT32_MAX - off || S.mapSize > INT32_MAX - kTypeMapGrowStep - td->size) {
    // Beyond what a data space can hold: the layout fails as for memory.
    if (!Failed() && S.typeMap != nullptr) {
      // Counted here because FailGrow takes one off again.
      ++S.memberCount;
      S.lastPosition = S.mapSize;
      FailGrow(off);
    }
    CompileStatus |= kCompileLayoutMemFull;
    return off;
  }
  S.dataSize = off + size;
  ++S.memberCount;
  S.lastPosition = S.mapSize;
  S.mapSize += td->size;
  // After a failure the totals go on growing and callers still get offsets, but the trimmed
  // handles must not be written to.
  if (Failed()) return off;

  if (S.mapSize > S.mapCapacity) {
    int32 cap = S.mapSize + kTypeMapGrowStep;
    // Rounding down loses less than MaxDataAlignment bytes, so the capacity still covers mapSize
    // as long as the grow step is no smaller than that alignment.
    if (MaxDataAlignment > 1) cap -= cap % MaxDataAlignment;
    if (AZSetHandleSizeClear(S.typeMap, cap) != kNoErr) {
      FailGrow(off);
      return off;
    }
    S.mapCapacity = cap;
  }
  // Worked out after the resize, since the map may have moved.
  uInt8* copy = *S.typeMap + S.lastPosition;
  MoveBlock(td, copy, td->size);
  // Byte 3 is the flags byte. The flag is set or cleared in the map's copy whatever td carried,
  // and the caller's descriptor is left alone.
  if (storedDefault) copy[3] |= kTDFlagDefault;
  else copy[3] &= uInt8(~kTDFlagDefault);

  if (S.dataSize > S.dataCapacity) {
    // The descriptor is already in the map at this point; FailGrow cuts it off again by trimming
    // to lastPosition.
    if (S.dataSize > INT32_MAX - kDataSpaceGrowStep) {
      FailGrow(off);
      return off;
    }
    int32 cap = S.dataSize + kDataSpaceGrowStep;
    if (MaxDataAlignment > 1) cap -= cap % MaxDataAlignment;
    if (DZSetHandleSizeClear(S.ds, cap) != kNoErr) {
      FailGrow(off);
      return off;
    }
    S.dataCapacity = cap;
  }
  // Initialises from the map's copy, not from td, so that InitData sees the default flag as just
  // set.
  if (InitData(reinterpret_cast<TypeDescriptor*>(*S.typeMap + S.lastPosition), *S.ds + off) != kNoErr) FailInit();
  return off;
}

// The handle must not be the layout's own type map: DSAllocItem refuses descriptors that lie
// there.
int32 DSAllocItemAt(Handle th, int32 off, int32* position, int32 storedDefault) {
  return DSAllocItem(reinterpret_cast<const TypeDescriptor*>(*th + off), position, storedDefault);
}

// Opens a layout in one of two ways. With newFlag 0 and both handles present it appends to the
// VI's existing data space; otherwise it builds a new pair and installs it in the VI. On failure
// the layout stays active with null handles, so items can still be counted and DSAllocFinish is
// still needed to end it.
void DSAllocStart(VIRecordHandle vi, int32 newFlag) {
  if (S.active) {
    (void)MG_FAILURE("DSAllocStart: a layout is under way");
    return;
  }
  MaxDataAlignment = 1;
  S = DSAllocStateRec{};
  S.active = 1;
  S.vi = vi;
  S.oldDS = (*vi)->mainDS;
  S.oldTypeMap = (*vi)->dsTypeMap;
  CompileStatus = 0;

  if (newFlag == 0 && S.oldDS != nullptr && S.oldTypeMap != nullptr) {
    S.ds = S.oldDS;
    S.typeMap = S.oldTypeMap;
    S.dataCapacity = DZGetHandleSize(S.ds);
    S.mapCapacity = AZGetHandleSize(S.typeMap);
    // A handle too small to hold the header yields -1, which the range check below turns into a
    // failure. MapEndByWalk reports a bad map the same way.
    S.dataSize = S.dataCapacity >= kDataSpaceHeaderSize ? int32(Header(S.ds)->size) : -1;
    S.mapSize = S.mapCapacity >= kTypeMapHeaderSize ? DSGet16(*S.typeMap) : -1;
    if (S.mapSize == kTypeMapSizeOverflow) S.mapSize = MapEndByWalk(S.typeMap);
    S.memberCount = S.mapCapacity >= kTypeMapHeaderSize ? int16(DSGet16(*S.typeMap + 4)) : -1;
    S.lastPosition = 0;
    if (S.dataSize < kDataSpaceHeaderSize || S.dataSize > S.dataCapacity || S.mapSize < kTypeMapHeaderSize ||
        S.mapSize > S.mapCapacity || S.memberCount < 1) {
      (void)MG_FAILURE("DSAllocStart: the VI's data space and type map do not agree");
      S.ds = S.typeMap = nullptr;
      CompileStatus |= kCompileLayoutMemFull;
      return;
    }
  } else {
    // Starting at the old handles' sizes avoids repeated growing when the new layout comes out
    // about as large. Sizes too small for the first item fall back to the default capacity.
    S.dataCapacity = S.oldDS ? DZGetHandleSize(S.oldDS) : kLayoutFirstCapacity;
    S.mapCapacity = S.oldTypeMap ? AZGetHandleSize(S.oldTypeMap) : kLayoutFirstCapacity;
    if (S.dataCapacity < kDataSpaceHeaderSize) S.dataCapacity = kLayoutFirstCapacity;
    if (S.mapCapacity < kTypeMapHeaderSize + kFillerDescSize) S.mapCapacity = kLayoutFirstCapacity;
    S.ds = DZNewHandleClear(S.dataCapacity);
    S.typeMap = AZNewHandleClear(S.mapCapacity);
    if (S.ds == nullptr || S.typeMap == nullptr) {
      if (S.ds != nullptr) DZDisposeHandle(S.ds);
      if (S.typeMap != nullptr) AZDisposeHandle(S.typeMap);
      S.ds = S.typeMap = nullptr;
      CompileStatus |= kCompileLayoutMemFull;
      return;
    }
    // The map is itself a cluster descriptor whose elements are the items. Its size word stays
    // zero until DSAllocFinish or a failure path writes it.
    DSPut16(*S.typeMap + 2, kTDCluster);
    DSPut16(*S.typeMap + 4, 0);
    // The header's filler has to come first so that the header lies at offset 0. It also counts as
    // a member, which is why reopening a layout demands at least one.
    S.mapSize = kTypeMapHeaderSize;
    (void)DSAllocPad(kDataSpaceHeaderSize, 0, 0, 4);
    if (Failed()) {
      // Not even the header fits: the VI keeps the handles it had.
      DZDisposeHandle(S.ds);
      AZDisposeHandle(S.typeMap);
      S.ds = S.typeMap = nullptr;
      return;
    }
    DataSpace* h = Header(S.ds);
    h->owner = vi;
    h->boundHeap = (*vi)->panelHeap;
    h->bound = (*vi)->panelHeap != nullptr ? 1 : ((*vi)->flags & kVIFlagCountsAsBound) ? 1 : 0;
    // A listed VI's public data-space link names the old data space: it goes with it.
    if (S.oldDS != nullptr && VIKindIsListed((*vi)->kind)) RemoveLinkOf((*vi)->name, kLinkTagDataSpace, S.oldDS);
    (*vi)->mainDS = S.ds;
    (*vi)->dsTypeMap = S.typeMap;
  }

  // Done for both ways of opening: the panel's top object and the data space must name each other.
  // A different data space the object named before loses its boundHeap, so it no longer claims
  // this heap.
  if (ObjHeap fp = (*vi)->panelHeap; fp != nullptr && ObjHeapHdr(fp)->root != 0) {
    ObjID top = DSGet32(ObjAddr(fp, ObjHeapHdr(fp)->root));
    if (top != 0) {
      auto other =
          reinterpret_cast<Handle>(uintptr_t(DSGet32(ObjAddr(fp, top) + offsetof(FrontPanelObject, dataSpace))));
      if (other != nullptr && other != S.ds && *other != nullptr) Header(other)->boundHeap = nullptr;
      DSPut32(ObjAddr(fp, top) + offsetof(FrontPanelObject, dataSpace), uInt32(uintptr_t(S.ds)));
      Header(S.ds)->boundHeap = fp;
    }
  }
}

// Writes the final totals and gives back spare room. After a failure the failure path has already
// written what the handles hold, so only the state is cleared. A null vi is accepted and trims as
// usual.
void DSAllocFinish(VIRecordHandle vi) {
  if (!S.active) {
    (void)MG_FAILURE("DSAllocFinish: no layout under way");
    return;
  }
  if (!Failed() && S.ds != nullptr) {
    if (S.mapSize >= 65535) DbgPrintf("typemap overflow(%ld)", long(S.mapSize));
    DSPut16(*S.typeMap, SizeWord(S.mapSize));
    DSPut16(*S.typeMap + 4, uInt16(S.memberCount));
    Header(S.ds)->size = uInt32(S.dataSize);
    // With this state bit the handles keep their spare capacity, so the used length must be taken
    // from the size words and not from the handle sizes.
    if (vi == nullptr || ((*vi)->state & kVIStateKeepHandleSizes) == 0) {
      if (AZSetHandleSize(S.typeMap, S.mapSize) != kNoErr)
        (void)MG_ERROR(kErrMemFull, "DSAllocFinish: could not trim the type map");
      if (DZSetHandleSize(S.ds, S.dataSize) != kNoErr)
        (void)MG_ERROR(kErrMemFull, "DSAllocFinish: could not trim the data space");
    }
    // A listed VI's data space becomes public ('VIDS') when the loader links its 'LIds'.
  }
  Forget();
}

// Descends through clusters and variants only; the element type of an array is not marked.
void TypeSetKeepFlagDeep(TypeDescriptor* td) {
  td->flags |= kTDFlagKeep;
  if (td->code != kTDCluster && td->code != kTDVariant) return;
  int16 count = int16(DSGet16(reinterpret_cast<uInt8*>(td) + kTDHeadSize));
  for (int32 i = 0; i < count; ++i) TypeSetKeepFlagDeep(TypeNthElem(td, i));
}

}  // extern "C"

// ---- Message-55 methods ----

namespace {

// The address is worked out anew for each read, so no pointer into the heap is held while a
// message is being sent.
uInt32 Word(ObjHeap heap, ObjID obj, uInt32 off) { return DSGet32(ObjAddr(heap, obj) + off); }
int16 Half(ObjHeap heap, ObjID obj, uInt32 off) { return int16(DSGet16(ObjAddr(heap, obj) + off)); }

// Sends message 55 to every object of a List (0: none); the list is re-read after every send.
void SendToList(ObjHeap heap, ObjID list, int32 arg) {
  if (list == 0) return;
  int32 count = int32(DSGet32(ObjAddr(heap, list)));
  for (int32 i = 0; i < count; ++i) {
    // A list is a count word followed by 4-byte object IDs, so entry 2 lies at byte 12. The count
    // is taken once, before the first send.
    ObjID obj = DSGet32(ObjAddr(heap, list) + 4 + 4 * i);
    if (obj != 0) (void)OAllocData(heap, obj, arg);
  }
}

void SendToParts(ObjHeap heap, ObjID obj, int32 arg) {
  SendToList(heap, Word(heap, obj, offsetof(DataDisplayObject, parts)), arg);
}

bool IsFrontPanelHeap(ObjHeap heap) { return ObjHeapHdr(heap)->kind == kObjHeapFrontPanel; }

const TypeDescriptor* ObjType(ObjHeap heap, ObjID obj) {
  return GetTypeDescByID(heap, TypeID(Word(heap, obj, kDDOTypeID)));
}

// The element descriptor of an array descriptor.
const TypeDescriptor* ArrayElem(const TypeDescriptor* td) {
  // The dimension count follows the head, then 4 bytes per dimension, then the element. Two
  // dimensions put it 10 bytes past the head.
  int16 dims = int16(DSGet16(reinterpret_cast<const uInt8*>(td) + kTDHeadSize));
  return reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(td) + kTDHeadSize + 2 + 4 * dims);
}

// Allocates a built-in item (never a missing descriptor).
void BuiltinItem(ObjHeap heap, ObjID obj, int32 builtin, uInt32 offField, uInt32 posField, int32 minBytes) {
  // A nonzero offset means the item exists already, so a repeated message adds nothing. Zero can
  // stand for "none" because offset 0 belongs to the data space header.
  if (Word(heap, obj, offField) != 0) return;
  const TypeDescriptor* td = BuiltinType(builtin);
  Handle copy = nullptr;
  // A failed copy is passed on as null, just like a type that was not found.
  if (td != nullptr && AZPtrToHandle(td, &copy, td->size) != kNoErr) copy = nullptr;
  AllocObjItem(heap, obj, copy, 1, offField, posField, minBytes);
}

}  // namespace

extern "C" {

int32 FPOAllocMethod(ObjHeap heap, ObjID id, int32 arg) {
  if (!S.active) return 0;
  SendToList(heap, Word(heap, id, offsetof(FrontPanelObject, cluster.elements)), arg);
  return 0;
}

int32 FPDCOAllocMethod(ObjHeap heap, ObjID id, int32 arg) {
  if (!S.active) return 0;
  // The controller's own item comes before anything its display allocates, which fixes their order
  // in the data space.
  FPDCOAllocItem(heap, id);
  if (ObjID display = Word(heap, id, offsetof(FPDataControllerObject, control)); display != 0)
    (void)OAllocData(heap, display, arg);
  return 0;
}

int32 ClusterOAllocMethod(ObjHeap heap, ObjID id, int32 arg) {
  if (!S.active) return 0;
  SendToList(heap, Word(heap, id, offsetof(ClusterObject, elements)), arg);
  return 0;
}

int32 ArrayOAllocMethod(ObjHeap heap, ObjID id, int32 arg) {
  if (!S.active) return 0;
  ArrayOAllocItem(heap, id);
  if (ObjID elem = Word(heap, id, offsetof(ArrayObject, element)); elem != 0) (void)OAllocData(heap, elem, arg);
  return 0;
}

int32 RefNumOAllocMethod(ObjHeap heap, ObjID id, int32) {
  if (!S.active) return 0;
  // Sends 0 on instead of the argument it was given.
  if (ObjID inner = Word(heap, id, offsetof(RefNumObject, inner)); inner != 0) (void)OAllocData(heap, inner, 0);
  return 0;
}

int32 TypeDefOAllocMethod(ObjHeap heap, ObjID id, int32 arg) {
  if (!S.active) return 0;
  ObjID parts = Word(heap, id, offsetof(DataDisplayObject, parts));
  if (parts == 0) return 0;
  int32 count = int32(DSGet32(ObjAddr(heap, parts)));
  for (int32 i = 0; i < count; ++i) {
    ObjID part = DSGet32(ObjAddr(heap, parts) + 4 + 4 * i);
    // Only the first part with this ID gets the message; the other parts of a type definition are
    // passed over.
    if (part != 0 && Half(heap, part, offsetof(PanelObjHeader, partId)) == kPartTypeDefInner) {
      (void)OAllocData(heap, part, arg);
      break;
    }
  }
  return 0;
}

int32 NumOAllocMethod(ObjHeap heap, ObjID id, int32 arg) {
  if (!S.active) return 0;
  int16 part = Half(heap, id, offsetof(PanelObjHeader, partId));
  // A numeric gets an item only on a front panel, and only as a control in its own right or as the
  // inner part of a type definition. In other roles it just forwards the message to its parts.
  if (IsFrontPanelHeap(heap) && (part == 0 || part == kPartTypeDefInner) &&
      Word(heap, id, offsetof(NumericObject, itemOffset)) == 0) {
    const TypeDescriptor* td = ObjType(heap, id);
    AllocObjItem(heap, id, td ? NumItemType(td) : nullptr, 1, offsetof(NumericObject, itemOffset),
                 offsetof(NumericObject, itemPosition), -1);
  }
  SendToParts(heap, id, arg);
  return 0;
}

int32 TableOAllocMethod(ObjHeap heap, ObjID id, int32 arg) {
  if (!S.active) return 0;
  if (Word(heap, id, offsetof(TableObject, itemOffset)) == 0) {
    const TypeDescriptor* td = ObjType(heap, id);
    Handle item = td && td->code == kTDArray ? TableItemType(td) : nullptr;
    // Room for one array element plus the table's fixed data; without an item descriptor -1 is
    // passed instead.
    int32 need = item ? TypeDataSize(ArrayElem(td)) + kTableItemDataSize : -1;
    AllocObjItem(heap, id, item, 1, offsetof(TableObject, itemOffset), offsetof(TableObject, itemPosition), need);
  }
  SendToParts(heap, id, arg);
  return 0;
}

// Does nothing outside a front panel heap and, unlike the table, does not pass the message on to
// its parts.
int32 ListboxOAllocMethod(ObjHeap heap, ObjID id, int32) {
  if (!S.active) return 0;
  if (IsFrontPanelHeap(heap))
    BuiltinItem(heap, id, kBuiltinListboxItem, offsetof(TableObject, itemOffset), offsetof(TableObject, itemPosition),
                kListboxItemBytes);
  return 0;
}

int32 ScaleOAllocMethod(ObjHeap heap, ObjID id, int32) {
  if (!S.active) return 0;
  BuiltinItem(heap, id, kBuiltinScaleItem, offsetof(ScaleObject, mapOffset), offsetof(ScaleObject, mapPosition),
              kScaleItemBytes);
  return 0;
}

// Adds up to three items in a fixed order, each with its own offset and position fields, and then
// lets the parts add theirs. Kinds 104 to 106 get all three, while 3 and 4 get the first two.
int32 GraphOAllocMethod(ObjHeap heap, ObjID id, int32 arg) {
  if (!S.active) return 0;
  BuiltinItem(heap, id, kBuiltinGraphItem, offsetof(GraphObject, plotInfoOffset), offsetof(GraphObject, plotInfoIndex),
              -1);
  int16 kind = Half(heap, id, offsetof(GraphObject, kind));
  if (kind == 3 || kind == 4 || kind == 104 || kind == 105 || kind == 106)
    BuiltinItem(heap, id, kBuiltinGraphExtraItem, offsetof(GraphObject, intensityOffset),
                offsetof(GraphObject, intensityIndex), -1);
  if (kind > 100 && Word(heap, id, offsetof(GraphObject, historyOffset)) == 0) {
    const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(Word(heap, id, offsetof(GraphObject, historyTypeID))));
    Handle copy = nullptr;
    if (td != nullptr && AZPtrToHandle(td, &copy, td->size) != kNoErr) copy = nullptr;
    AllocObjItem(heap, id, copy, 0, offsetof(GraphObject, historyOffset), offsetof(GraphObject, historyIndex), -1);
    // Here copy only tells whether there was a descriptor. The flags are set in the map's own
    // entry, found through the stored position, and the range check keeps the write inside the
    // items laid out so far.
    if (copy != nullptr && !Failed() && S.typeMap != nullptr) {
      int32 pos = int32(Word(heap, id, offsetof(GraphObject, historyIndex)));
      if (pos >= kTypeMapHeaderSize && pos < S.mapSize)
        TypeSetKeepFlagDeep(reinterpret_cast<TypeDescriptor*>(*S.typeMap + pos));
    }
  }
  SendToParts(heap, id, arg);
  return 0;
}

}  // extern "C"
