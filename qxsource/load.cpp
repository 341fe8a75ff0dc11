// The loader: VI records from resource files, panel heaps, file dates and external subroutines.
#include "load.h"

#include "datalog.h"
#include "print.h"
#include "blink.h"
#include "panelobj.h"

#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "FONTMGR.h"
#include "allocate.h"
#include "archive.h"
#include "bigend.h"
#include "data.h"
#include "exec.h"
#include "datatype.h"
#include "dbgtools.h"
#include "eventq.h"
#include "extcode.h"
#include "findvi.h"
#include "gencode.h"
#include "image.h"
#include "initlink.h"
#include "linker.h"
#include "listbox.h"
#include "math.h"
#include "memory.h"
#include "owner.h"
#include "plotsup3.h"
#include "oheapmgr.h"
#include "save.h"
#include "setstate.h"
#include "standard.h"
#include "support.h"
#include "support2.h"
#include "textmgr.h"
#include "typemgr.h"
#include "window.h"

uInt32 gQXLoadErrorCode = 0;

namespace {

#include "loadtexts.inc"

int32 gSuppressAlert = 0;
RsrcRefnum gCurrentFile = 0;
Path gCurrentPath = nullptr;
// The code the error-method hook recorded during a heap load.
bool gUnknownObject = false;

VIRecord* R(VIRecordHandle vi) { return *vi; }

bool SameNameNoCase(ConstPStr a, ConstPStr b) {
  if (a[0] != b[0]) return false;
  for (int32 i = 1; i <= a[0]; ++i) {
    uInt8 x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = uInt8(x - 32);
    if (y >= 'a' && y <= 'z') y = uInt8(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Entry n of a string list: from the run-time resource file when it carries the list, else from
// the copy built into the program.
void ListText(int32 list, int32 n, PStr buf) {
  buf[0] = 0;
  if (RunTimeState.runTimeRsrc != 0 && RGetIndString(RunTimeState.runTimeRsrc, buf, list, n) == kNoErr && buf[0] != 0)
    return;
  const char* const* table = nullptr;
  int32 count = 0;
  switch (list) {
    case kLoadErrorList: table = kStrList14547, count = int32(sizeof kStrList14547 / sizeof *kStrList14547); break;
    case kLoadWarningList: table = kStrList14545, count = int32(sizeof kStrList14545 / sizeof *kStrList14545); break;
    case kFileChangedList: table = kStrList14560, count = int32(sizeof kStrList14560 / sizeof *kStrList14560); break;
    default: return;
  }
  if (n < 1 || n > count) return;
  size_t len = std::strlen(table[n - 1]);
  if (len > 255) len = 255;
  buf[0] = uInt8(len);
  std::memcpy(buf + 1, table[n - 1], len);
}

// A warning of string list 14545 in a one-button alert; a and b fill its %p conversions.
void ShowWarning(int32 n, ConstPStr a, ConstPStr b) {
  uInt8 fmt[256], msg[256];
  ListText(kLoadWarningList, n, fmt);
  if (fmt[0] == 0) return;
  static const uInt8 kEmpty[1] = {0};
  (void)FormatPasToPasStr(msg, fmt, a ? a : kEmpty, b ? b : kEmpty);
  (void)WAlert(msg);
}

// Logs the VI as modified with the mask.
void MarkModified(VIRecordHandle vi, uInt32 mask) { R(vi)->modMask |= mask; }

// A resource read and detached from its file: 0 or the read's error (*h null).
MgErr GetDetached(RsrcRefnum file, ResType type, int32 id, Handle* h) {
  *h = nullptr;
  Handle r = nullptr;
  MG_TRY(RGet(file, type, id, &r));
  if (MgErr e = RDetachResource(r); e != kNoErr) {
    (void)RReleaseResource(r);
    return e;
  }
  *h = r;
  return kNoErr;
}

// Swaps a type descriptor held alone in a handle to host order and checks it.
bool LoadTypeMap(Handle h) {
  int32 size = AZGetHandleSize(h);
  if (size < kTDHeadSize) return false;
  SwapTypeDescriptorIn(*h, size, 0);
  return TypeDescCheck(*h, size) == kNoErr;
}

// The data size of a descriptor summed without overflow through its clusters: -1 when a part or
// the whole reaches the array limit.
int64 CheckedDataSize(const TypeDescriptor* td) {
  if (td->code != 0x50) {
    int32 n = TypeDataSize(td);
    return n < 0 || n >= kArrayByteLimit ? -1 : n;
  }
  int32 count = *reinterpret_cast<const int16*>(reinterpret_cast<const uInt8*>(td) + 4);
  int64 sum = 0;
  for (int32 i = 0; i < count; ++i) {
    const TypeDescriptor* m = TypeNthElem(td, i);
    if (m == nullptr) return -1;
    int64 n = CheckedDataSize(m);
    if (n < 0 || (sum += n) >= kArrayByteLimit) return -1;
  }
  return sum;
}

// A data-space type map must be a cluster whose first member is the header filler, and its data
// must have a size that the layout of its members agrees with.
bool DSTypeMapUsable(Handle map) {
  const auto* td = reinterpret_cast<const TypeDescriptor*>(*map);
  if (td->code != 0x50) return false;
  int32 size = AZGetHandleSize(map);
  if (size < kTDMembersOffset + 8) return false;
  const uInt8* first = *map + kTDMembersOffset;
  if (first[2] != 0x60) return false;
  int32 dataSize = TypeDataSize(td);
  return dataSize > 0 && CheckedDataSize(td) == dataSize;
}

// ---- Link information ----

// A counted name padded to even.
MgErr ReadLinkName(BEReader& r, PStr out) {
  MG_TRY(r.PasStr(out));
  return r.Align(2);
}

// i16 n, then the 2n bytes of a type descriptor whose size word the n stands for; the result is
// that descriptor in host order, checked (empty for n 0).
MgErr ReadQualifier(BEReader& r, std::vector<uInt8>* q) {
  q->clear();
  uInt16 n = 0;
  MG_TRY(r.U16(&n));
  if (n == 0) return kNoErr;
  if (n > 0x3FFE || uInt32(n) * 2 > r.Remaining()) return kErrBadArg;
  const int32 size = 2 * int32(n) + 2;
  q->resize(size_t(size));
  BEPut16(q->data(), uInt16(size));
  MG_TRY(r.Bytes(q->data() + 2, uInt32(size) - 2));
  SwapTypeDescriptorIn(q->data(), size, 0);
  if (TypeDescCheck(q->data(), size) != kNoErr) return kErrBadArg;
  return kNoErr;
}

// A flattened path: "PTH0", its length and a record of kind, count and names that fills it
// exactly; the null path (length 0) takes 12 bytes. *size is 0 for the null path, else the
// bytes from "PTH0" to the record's end.
MgErr ReadFlatPath(BEReader& r, uInt32* size) {
  const uInt8* p = r.Data() + r.Pos();
  if (r.Remaining() < 8 || std::memcmp(p, "PTH0", 4) != 0) return kErrBadArg;
  MG_TRY(r.Skip(4));
  uInt32 len = 0;
  MG_TRY(r.U32(&len));
  *size = 0;
  if (len == 0) return r.Skip(4);
  if (len > r.Remaining()) return kErrBadArg;
  BEReader rec(r.Data() + r.Pos(), len, kErrBadArg);
  int16 kind = 0, count = 0;
  MG_TRY(rec.I16(&kind));
  MG_TRY(rec.I16(&count));
  if (kind < kAbsPath || kind > kUNCPath || count < 0) return kErrBadArg;
  for (int32 i = 0; i < count; ++i) {
    uInt8 n = 0;
    MG_TRY(rec.U8(&n));
    MG_TRY(rec.Skip(n));
  }
  if (!rec.AtEnd()) return kErrBadArg;
  *size = 8 + len;
  return r.Skip(len);
}

// The per-entry minimum: tag, class, empty name, site count, no qualifier, null path.
constexpr uInt32 kLinkEntryMinSize = 2 + 4 + 2 + 4 + 2 + 12;

bool LinkInfoHandleOK(Handle h, LinkInfoSummary* s) {
  return h != nullptr && LinkInfoCheck(*h, uInt32(AZGetHandleSize(h)), s) == kNoErr;
}

}  // namespace

const uInt8* LinkSectionReader::Base() const { return h_ != nullptr ? *h_ : data_; }
uInt32 LinkSectionReader::Size() const { return h_ != nullptr ? uInt32(AZGetHandleSize(h_)) : size_; }

MgErr LinkSectionReader::Header(ResType* ownerClass, PStr ownerName, std::vector<uInt8>* qualifier, uInt32* count) {
  BEReader r(Base(), Size(), kErrBadArg);
  int16 tag = 0;
  MG_TRY(r.I16(&tag));
  if (tag != kLinkSectionTag) return kErrBadArg;
  uInt32 cls = 0;
  MG_TRY(r.U32(&cls));
  MG_TRY(ReadLinkName(r, ownerName));
  MG_TRY(ReadQualifier(r, qualifier));
  MG_TRY(r.U32(count));
  if (*count > r.Remaining() / kLinkEntryMinSize) return kErrBadArg;
  *ownerClass = MakeResType(char(cls >> 24), char(cls >> 16), char(cls >> 8), char(cls));
  pos_ = r.Pos();
  return kNoErr;
}

MgErr LinkSectionReader::Entry(LinkEntry* e) {
  BEReader r(Base(), Size(), kErrBadArg);
  MG_TRY(r.Seek(pos_));
  int16 tag = 0;
  MG_TRY(r.I16(&tag));
  if (tag != kLinkEntryTag) return kErrBadArg;
  uInt32 cls = 0;
  MG_TRY(r.U32(&cls));
  MG_TRY(ReadLinkName(r, e->name));
  uInt32 sites = 0;
  MG_TRY(r.U32(&sites));
  if (sites > r.Remaining() / 4) return kErrBadArg;
  e->sites.resize(sites);
  for (uInt32& s : e->sites) MG_TRY(r.U32(&s));
  MG_TRY(ReadQualifier(r, &e->qualifier));
  e->pathPos = r.Pos();
  MG_TRY(ReadFlatPath(r, &e->pathSize));
  MG_TRY(r.Align(2));
  e->tag = MakeResType(char(cls >> 24), char(cls >> 16), char(cls >> 8), char(cls));
  pos_ = r.Pos();
  return kNoErr;
}

MgErr LinkSectionReader::End() {
  BEReader r(Base(), Size(), kErrBadArg);
  MG_TRY(r.Seek(pos_));
  int16 tag = 0;
  MG_TRY(r.I16(&tag));
  if (tag != kLinkEndTag) return kErrBadArg;
  pos_ = r.Pos();
  return kNoErr;
}

void LoadListText(int32 list, int32 n, PStr buf) { ListText(list, n, buf); }

MgErr LinkInfoCheck(const uInt8* data, uInt32 size, LinkInfoSummary* out) {
  LinkSectionReader rd(data, size);
  ResType cls = 0;
  uInt8 name[256];
  std::vector<uInt8> qualifier;
  uInt32 count = 0;
  MG_TRY(rd.Header(&cls, name, &qualifier, &count));
  for (uInt32 i = 0; i < count; ++i) {
    LinkEntry e;
    MG_TRY(rd.Entry(&e));
  }
  MG_TRY(rd.End());
  if (out != nullptr) {
    out->ownerClass = cls;
    PasStrCopy(out->ownerName, name);
    out->refCount = count;
    out->size = rd.Pos();
  }
  return kNoErr;
}

MgErr SetLinkInfoName(Handle h, ConstPStr name) {
  if (h == nullptr || !LinkInfoHandleOK(h, nullptr)) return kErrBadArg;
  int32 size = AZGetHandleSize(h);
  int32 oldLen = 1 + (*h)[kLinkOwnerNameOffset];
  oldLen += oldLen & 1;
  int32 newLen = 1 + name[0];
  newLen += newLen & 1;
  int32 tail = size - int32(kLinkOwnerNameOffset) - oldLen;
  int32 newSize = size - oldLen + newLen;
  if (newLen > oldLen) MG_TRY(AZSetHandleSize(h, newSize));
  UPtr base = *h + kLinkOwnerNameOffset;
  std::memmove(base + newLen, base + oldLen, size_t(tail));
  std::memset(base, 0, size_t(newLen));
  std::memcpy(base, name, size_t(name[0]) + 1);
  if (newLen < oldLen) MG_TRY(AZSetHandleSize(h, newSize));
  return kNoErr;
}

RsrcRefnum LoadCurrentFile() { return gCurrentFile; }
Path LoadCurrentPath() { return gCurrentPath; }
int32 LoadSetSuppressAlert(int32 on) {
  int32 was = gSuppressAlert;
  gSuppressAlert = on;
  return was;
}

namespace {

// Links the references of an owner ('LIvi', 'LIds', 'LIfp', 'LIsb'): a section that does not
// name the owner class its resource stands for, or that the linker refuses, is kErrBadArg;
// otherwise *result is the link result (kFindFoundNearby when nothing had to be loaded).
MgErr LinkOwnerRefs(Handle linkInfo, ResType ownerClass, void* ownerTarget, Path ownerPath, int32* result) {
  *result = kFindNotFound;
  LinkInfoSummary s;
  if (!LinkInfoHandleOK(linkInfo, &s) || s.ownerClass != ownerClass) return kErrBadArg;
  const int32 r = LinkVIRefs(uInt32(uintptr_t(ownerTarget)), linkInfo, ownerPath);
  if (r == kLinkRefsFailed) return kErrBadArg;
  *result = r == kFindFound ? kFindFoundNearby : r;
  return kNoErr;
}

// ---- Default data ----

// Reads the stored-default members of the cluster's members into the data at base, entering
// clusters without the flag; *pos advances over the image. false when the image is short.
bool ReadDefaults(const TypeDescriptor* cluster, UPtr base, Handle defaults, int32* pos, int32 avail) {
  int32 count = *reinterpret_cast<const int16*>(reinterpret_cast<const uInt8*>(cluster) + 4);
  int32 offset = 0;
  for (int32 i = 0; i < count; ++i) {
    TypeDescriptor* m = TypeNthElem(cluster, i);
    if (m == nullptr) return false;
    offset = AlignDataOffset(m, offset);
    if (m->flags & 0x20) {
      int32 left = avail - *pos;
      int32 used = UnflattenFromHandle(defaults, *pos, m, base + offset, left);
      if (used > left) return false;
      *pos += used;
    } else if (m->code == 0x50) {
      if (!ReadDefaults(m, base + offset, defaults, pos, avail)) return false;
    }
    offset += TypeDataSize(m);
  }
  return true;
}

}  // namespace

MgErr MakeDefaultDataSpace(VIRecordHandle vi, Handle defaults, DataSpaceHandle* out) {
  *out = nullptr;
  Handle map = R(vi)->dsTypeMap;
  auto* td = reinterpret_cast<TypeDescriptor*>(*map);
  int32 size = TypeDataSize(td);
  Handle ds = DZNewHandleClear(size);
  if (ds == nullptr) return kErrMemFull;
  MgErr err = InitData(td, *ds);
  if (err == kNoErr) {
    int32 pos = 0, avail = defaults ? AZGetHandleSize(defaults) : 0;
    if (!ReadDefaults(td, *ds, defaults, &pos, avail) || pos != avail) err = kLoadErrDefaultData;
  }
  if (err != kNoErr) {
    (void)DisposeData(td, *ds, *ds + size);
    DZDisposeHandle(ds);
    return err;
  }
  *out = reinterpret_cast<DataSpaceHandle>(ds);
  return kNoErr;
}

// ---- Panel heaps ----

namespace {

int32 LoadErrorHook(ObjHeap, ObjID) {
  gUnknownObject = true;
  gQXLoadErrorCode = kLoadErrUnknownObject;
  return kErrMemCorrupt;
}

struct BroadcastState {
  ObjID failed = 0;
  int32 err = 0;
};
BroadcastState gBroadcast;

void ClearStoredRunTimeWords(ObjHeap heap, ObjID id);
MgErr ResolveUnloadedOffsets(ObjHeap heap, ObjID id);

// Whether the object holds the words of the class it claims, which its methods read.
bool HoldsClassWords(ObjHeap heap, ObjID id) {
  // A list holds as many entries as its count says (checked where it is read).
  if (ObjHeapHdr(heap)->kind != kObjHeapFrontPanel || ObjClassOf(heap, id) == kClassList) return true;
  const ObjClassRecord* rec = ClassRecordOf(ObjClassOf(heap, id));
  return rec == nullptr || ObjGetSize(heap, id) >= int32(rec->instanceSize);
}

int32 LoadObjectStep(ObjHeap heap, ObjID id, ...) {
  ObjBlock* b = ObjBlockOf(heap, id);
  uInt32 base = b->link;
  if (!HoldsClassWords(heap, id)) {
    // Refused before its load: the undo does not unload it either.
    DbgPrintf("panel object %lx is smaller than its class %ld", (unsigned long)id, long(ObjClassOf(heap, id)));
    gBroadcast.failed = id - 1;
    gBroadcast.err = kErrBadHeap;
    return kObjBroadcastStop;
  }
  if (base != 0) {
    SetPictIdBase(base);
    int32 r = OLoad(heap, id);
    if (r != 0) {
      gBroadcast.failed = id;
      gBroadcast.err = r;
      return kObjBroadcastStop;
    }
  } else {
    ClearStoredRunTimeWords(heap, id);
    if (const MgErr err = ResolveUnloadedOffsets(heap, id); err != kNoErr) {
      gBroadcast.failed = id;
      gBroadcast.err = err;
      return kObjBroadcastStop;
    }
  }
  ObjBlockOf(heap, id)->link = id;
  return 0;
}

// Once the whole panel is loaded (the colour scales' maps resolved), intensity graphs get the
// colour table their stored record lacks.
int32 IntensityTableStep(ObjHeap heap, ObjID id, ...) {
  if (ObjClassOf(heap, id) == kClassGraphChart) EnsureIntensityColorTable(heap, id);
  return 0;
}

// A later object whose stored base is 0 was never reached by the load: its stored words are
// cleared before its unload, like those of the objects the load passed.
int32 UnloadObjectStep(ObjHeap heap, ObjID id, ...) {
  if (!HoldsClassWords(heap, id)) return 0;
  if (id <= gBroadcast.failed) {
    (void)OUnload(heap, id);
  } else if (ObjBlockOf(heap, id)->link == 0) {
    ClearStoredRunTimeWords(heap, id);
    (void)OUnload(heap, id);
  }
  return 0;
}

void SetRootWordOf(ObjHeap heap, uInt32 off, uInt32 v) {
  ObjID root = ObjHeapHdr(heap)->root;
  std::memcpy(ObjAddr(heap, root) + off, &v, 4);
}

// Whether the ObjID starts a used block of the converted heap (whose chain ObjHeapSwap checked),
// or with orFree a block of either kind.
bool IsObjectStart(ObjHeap heap, ObjID id, bool orFree = false) {
  const ObjHeapHeader* h = ObjHeapHdr(heap);
  uInt32 end = uInt32(AZGetHandleSize(heap));
  for (uInt32 off = h->first; off < end && end - off >= kObjBlockHeaderSize;) {
    uInt32 sf;
    std::memcpy(&sf, *heap + off, 4);
    uInt32 n = sf & ~3u;
    if (off + kObjBlockHeaderSize == id) return (orFree || (sf & kObjBlockFree) == 0) && n >= kObjBlockHeaderSize;
    if (n < kObjFragmentSize) return false;
    off += n;
  }
  return false;
}

// The used blocks of a converted heap, in heap order.
std::vector<ObjID> UsedObjects(ObjHeap heap) {
  std::vector<ObjID> ids;
  const ObjHeapHeader* h = ObjHeapHdr(heap);
  uInt32 end = uInt32(AZGetHandleSize(heap));
  for (uInt32 off = h->first; off < end && end - off >= kObjBlockHeaderSize;) {
    uInt32 sf;
    std::memcpy(&sf, *heap + off, 4);
    uInt32 n = sf & ~3u;
    if (n < kObjFragmentSize) break;
    if ((sf & kObjBlockFree) == 0 && n >= kObjBlockHeaderSize) ids.push_back(off + kObjBlockHeaderSize);
    off += n;
  }
  return ids;
}

// The entries of the parts list of a control, false when the list is not a whole List block
// or names something that is not a used block.
bool PartsOf(ObjHeap heap, ObjID id, const std::vector<ObjID>& used, std::vector<ObjID>* out) {
  out->clear();
  if (ObjGetSize(heap, id) < int32(offsetof(DataDisplayObject, parts) + 4)) return true;
  ObjID list = PanelObj<DataDisplayObject>(heap, id)->parts;
  if (list == 0) return true;
  if (!std::binary_search(used.begin(), used.end(), list) || ObjClassOf(heap, list) != kClassList) return false;
  int32 size = ObjGetSize(heap, list), count;
  std::memcpy(&count, ObjAddr(heap, list), 4);
  if (size < 4 || count < 0 || count > (size - 4) / 4) return false;
  for (int32 i = 0; i < count; ++i) {
    ObjID part;
    std::memcpy(&part, ObjAddr(heap, list) + 4 + 4 * i, 4);
    if (!std::binary_search(used.begin(), used.end(), part)) return false;
    out->push_back(part);
  }
  return true;
}

bool HasPart(ObjHeap heap, const std::vector<ObjID>& parts, int16 partId) {
  for (ObjID p : parts)
    if (ObjGetSize(heap, p) >= int32(sizeof(PanelObjHeader)) && ObjHdr(heap, p)->partId == partId) return true;
  return false;
}

// A label part shows its text through the text record of the Label class: one of another class
// has none where the label code reads it.
bool LabelPartsAreLabels(ObjHeap heap, const std::vector<ObjID>& parts) {
  for (ObjID p : parts)
    if (ObjGetSize(heap, p) >= int32(sizeof(PanelObjHeader)) && ObjHdr(heap, p)->partId == kPartLabel &&
        !(IsKindOfClass(heap, p, kClassLabel) && ObjGetSize(heap, p) >= int32(sizeof(LabelObject))))
      return false;
  return true;
}

// A type id of a stored object: 0 (none) or an entry of the VI's type list.
bool TypeIdKnown(ObjHeap heap, ObjID id, uInt32 offset) {
  if (ObjGetSize(heap, id) < int32(offset + 4)) return true;
  uInt32 t;
  std::memcpy(&t, ObjAddr(heap, id) + offset, 4);
  return t == 0 || GetTypeSlot(heap, TypeID(t), kTypeListCurrent) != nullptr;
}

// An object the panel shows (a free item, a control, a part) is read and sent messages as its
// class: it holds at least the class's words, and the class answers what a shown panel sends it
// (a stored class code naming a class without these is a damaged panel, not a program fault).
bool ShownObjectFits(ObjHeap heap, ObjID id) {
  const ObjClassRecord* rec = ClassRecordOf(ObjClassOf(heap, id));
  if (rec == nullptr || rec->lastSlot == 0 || ObjGetSize(heap, id) < int32(rec->instanceSize)) return false;
  for (int32 slot : {oEvent, oDoit, oUnload, oDraw, oGetBounds})
    if (rec->methods.slot[slot] == ErrorMethod) return false;
  return true;
}

// A List the panel code walks as objects (the Front Panel's items and data controllers, the
// selection): a used List block whose count fits its size, each entry 0 or an object. The code
// reads the count and the entries as they stand, so another block (the root, a control) or a
// count past the block would be read as objects.
// How a List's entries are checked: each names a used block, names the start of any block (a
// place inside another object refuses it; the entries are checked further where they are used),
// or is not checked here.
enum class Entries { kUsed, kBlockStarts, kUnchecked };

bool ListOfObjects(ObjHeap heap, const std::vector<ObjID>& used, ObjID list, const char* what,
                   Entries entries = Entries::kUsed) {
  if (!std::binary_search(used.begin(), used.end(), list) || ObjClassOf(heap, list) != kClassList) {
    DbgPrintf("the panel's %s %lx is no List", what, (unsigned long)list);
    return false;
  }
  int32 count = -1;
  const int32 size = ObjGetSize(heap, list);
  if (size >= 4) std::memcpy(&count, ObjAddr(heap, list), 4);
  if (count < 0 || count > (size - 4) / 4) {
    DbgPrintf("the panel's %s %lx: a count of %ld in %ld bytes", what, (unsigned long)list, long(count), long(size));
    return false;
  }
  for (int32 i = 0; entries != Entries::kUnchecked && i < count; ++i) {
    ObjID entry;
    std::memcpy(&entry, ObjAddr(heap, list) + 4 + 4 * i, 4);
    const bool named = entries == Entries::kUsed ? std::binary_search(used.begin(), used.end(), entry)
                                                 : IsObjectStart(heap, entry, true);
    if (entry != 0 && !named) {
      DbgPrintf("the panel's %s entry %ld names %lx, no object", what, long(i), (unsigned long)entry);
      return false;
    }
  }
  return true;
}

// The objects the Front Panel shows: its items (a data controller stands for its control) and,
// down from them, the parts of each control; false when one cannot be shown as its class.
bool ShownObjectsFit(ObjHeap heap, const std::vector<ObjID>& used, const std::vector<std::vector<ObjID>>& children) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr) return true;
  const ObjID top = root->top;
  // Every message to the panel starts at its top object: a word naming no Front Panel (0
  // included: the window's first message would go to no object) refuses it.
  if (!std::binary_search(used.begin(), used.end(), top) || !IsKindOfClass(heap, top, kClassFrontPanel) ||
      ObjGetSize(heap, top) < int32(sizeof(FrontPanelObject))) {
    DbgPrintf("the panel's top %lx is no Front Panel", (unsigned long)top);
    return false;
  }
  if (root->selection != 0 && !ListOfObjects(heap, used, root->selection, "selection")) return false;
  const ObjID elements = PanelObj<ClusterObject>(heap, top)->elements;
  if (elements != 0 && !ListOfObjects(heap, used, elements, "controller list")) return false;
  // The key bindings are counted and read as a List; an entry naming no control binds nothing.
  const ObjID bindings = PanelObj<FrontPanelObject>(heap, top)->keyBindings;
  if (bindings != 0 && !ListOfObjects(heap, used, bindings, "key bindings", Entries::kUnchecked)) return false;
  const ObjID items = PanelObj<ClusterObject>(heap, top)->items;
  if (items == 0) return true;
  if (!ListOfObjects(heap, used, items, "item list")) return false;
  int32 count = 0;
  std::memcpy(&count, ObjAddr(heap, items), 4);
  auto indexOf = [&](ObjID id) { return size_t(std::lower_bound(used.begin(), used.end(), id) - used.begin()); };
  std::vector<bool> seen(used.size(), false);
  std::vector<size_t> todo;
  // Every free item names an object (0: none, checked with the list), a controller its control:
  // the panel code reads the class of each, so a word naming no object (outside the heap, inside
  // a block) refuses the panel.
  for (int32 i = 0; i < count; ++i) {
    ObjID item;
    std::memcpy(&item, ObjAddr(heap, items) + 4 + 4 * i, 4);
    if (item == 0) continue;
    if (IsKindOfClass(heap, item, kClassDataController) &&
        ObjGetSize(heap, item) >= int32(sizeof(FPDataControllerObject))) {
      const ObjID controller = item;
      item = PanelObj<FPDataControllerObject>(heap, item)->control;
      if (!std::binary_search(used.begin(), used.end(), item)) {
        DbgPrintf("panel controller %lx names %lx, no object", (unsigned long)controller, (unsigned long)item);
        return false;
      }
    }
    // The Front Panel as one of its own items would draw and hit-test itself without end.
    if (IsKindOfClass(heap, item, kClassFrontPanel)) {
      DbgPrintf("panel item %ld is the Front Panel", long(i));
      return false;
    }
    todo.push_back(indexOf(item));
  }
  while (!todo.empty()) {
    const size_t i = todo.back();
    todo.pop_back();
    if (seen[i]) continue;
    seen[i] = true;
    if (!ShownObjectFits(heap, used[i])) {
      DbgPrintf("panel object %lx cannot be shown as its class %ld", (unsigned long)used[i],
                long(ObjClassOf(heap, used[i])));
      return false;
    }
    for (ObjID c : children[i]) todo.push_back(size_t(c));
  }
  return true;
}

// The structure the load methods and the panel code rely on: parts lists naming used blocks
// and no part its own ancestor, type ids inside the VI's type list, label parts that are labels,
// and a cluster with elements has its content part. False refuses the panel.
bool PanelStructureSound(ObjHeap heap) {
  const std::vector<ObjID> used = UsedObjects(heap);
  std::vector<ObjID> parts;
  std::vector<std::vector<ObjID>> children(used.size());
  auto indexOf = [&](ObjID id) { return size_t(std::lower_bound(used.begin(), used.end(), id) - used.begin()); };
  for (size_t i = 0; i < used.size(); ++i) {
    ObjID id = used[i];
    if (IsKindOfClass(heap, id, kClassDataController) && !TypeIdKnown(heap, id, offsetof(DataControllerObject, typeId)))
      return false;
    // A panel's controller and its control hold data: each has a type (0 is none).
    if (IsKindOfClass(heap, id, kClassFPDataController) && ObjGetSize(heap, id) >= int32(sizeof(FPDataControllerObject))) {
      if (PanelObj<FPDataControllerObject>(heap, id)->dco.typeId == 0) {
        DbgPrintf("panel: a controller %lx without a type", (unsigned long)id);
        return false;
      }
      const ObjID control = PanelObj<FPDataControllerObject>(heap, id)->control;
      // The controller draws and hit-tests its control with the value: a part (a label drawing
      // the value as its text) or a decoration cannot take it.
      if (std::binary_search(used.begin(), used.end(), control)) {
        if (!IsKindOfClass(heap, control, kClassDataDisplayObject)) {
          DbgPrintf("panel controller %lx names %lx, no control", (unsigned long)id, (unsigned long)control);
          return false;
        }
        if (ObjGetSize(heap, control) >= int32(sizeof(DataDisplayObject)) &&
            PanelObj<DataDisplayObject>(heap, control)->typeId == 0) {
          DbgPrintf("panel: a control %lx without a type", (unsigned long)control);
          return false;
        }
      }
    }
    // An object's owner (its controller, control, container or the panel) is sent messages as
    // its class: a word naming no object (inside another block, past the heap) refuses the panel.
    if ((IsKindOfClass(heap, id, kClassDataDisplayObject) || IsKindOfClass(heap, id, kClassCosmetic) ||
         IsKindOfClass(heap, id, kClassScale)) &&
        ObjGetSize(heap, id) >= int32(sizeof(PanelObjHeader))) {
      const ObjID owner = ObjHdr(heap, id)->owner;
      if (owner != 0 && !std::binary_search(used.begin(), used.end(), owner)) {
        DbgPrintf("panel object %lx: its owner %lx is no object", (unsigned long)id, (unsigned long)owner);
        return false;
      }
      // A control is owned by its controller or its container, and a scale by its control; another
      // part also by a scale, an annex or a decoration: a List, the root record or (for a control
      // or a scale, which ask their owner for their data) a decoration answers none of the messages
      // sent to an owner.
      const bool control = IsKindOfClass(heap, id, kClassDataDisplayObject) || IsKindOfClass(heap, id, kClassScale);
      if (owner != 0 && !IsKindOfClass(heap, owner, kClassDataController) &&
          !IsKindOfClass(heap, owner, kClassDataDisplayObject) &&
          (control || (!IsKindOfClass(heap, owner, kClassCosmetic) && !IsKindOfClass(heap, owner, kClassScale) &&
                       !IsKindOfClass(heap, owner, kClassAnnex)))) {
        DbgPrintf("panel object %lx: its owner %lx is no panel object", (unsigned long)id, (unsigned long)owner);
        return false;
      }
    }
    // A scale holds parts (its label, its decorations) in a list at the place of a control's.
    if (IsKindOfClass(heap, id, kClassScale) && ObjGetSize(heap, id) >= int32(sizeof(ScaleObject))) {
      if (!PartsOf(heap, id, used, &parts)) {
        DbgPrintf("panel scale %lx: its parts list names no object", (unsigned long)id);
        return false;
      }
      for (ObjID p : parts) children[i].push_back(ObjID(indexOf(p)));
      continue;
    }
    if (!IsKindOfClass(heap, id, kClassDataDisplayObject)) continue;
    if (!PartsOf(heap, id, used, &parts)) return false;
    if (!TypeIdKnown(heap, id, offsetof(DataDisplayObject, typeId))) return false;
    // An array's element and index displays, and a cluster's elements, show data of their own
    // type (0 is none).
    if (ObjGetSize(heap, id) >= int32(sizeof(DataDisplayObject)) &&
        PanelObj<DataDisplayObject>(heap, id)->typeId == 0) {
      const ObjID owner = ObjHdr(heap, id)->owner;
      if (owner != 0 && IsKindOfClass(heap, owner, kClassArray)) {
        DbgPrintf("panel: an array's display %lx without a type", (unsigned long)id);
        return false;
      }
      if (owner != 0 && IsKindOfClass(heap, owner, kClassCluster) && !IsKindOfClass(heap, owner, kClassFrontPanel)) {
        DbgPrintf("panel: a cluster's element %lx without a type", (unsigned long)id);
        return false;
      }
      // A Type Definition's content shows the defined data.
      if (owner != 0 && IsKindOfClass(heap, owner, kClassTypeDefinition) &&
          ObjHdr(heap, id)->partId == kPartTypeDefInner) {
        DbgPrintf("panel: a type definition's content %lx without a type", (unsigned long)id);
        return false;
      }
    }
    // A String shows and edits its value through its text part.
    if (ObjClassOf(heap, id) == kClassString && !HasPart(heap, parts, kPartText)) return false;
    if (!LabelPartsAreLabels(heap, parts)) return false;
    // The Front Panel holds the controls: as a part of one it would draw itself without end. A
    // controller is the Front Panel's, and passes each message on to its control: as a part of
    // that control (or of one holding it) it would do so without end.
    for (ObjID p : parts) {
      if (IsKindOfClass(heap, p, kClassFrontPanel)) {
        DbgPrintf("panel object %lx holds the Front Panel as a part", (unsigned long)id);
        return false;
      }
      if (IsKindOfClass(heap, p, kClassDataController)) {
        DbgPrintf("panel object %lx holds a controller as a part", (unsigned long)id);
        return false;
      }
    }
    // Only a Type Definition holds a content control (part 8010): the messages passed into one
    // under another class would have no type definition to answer for it.
    if (!IsKindOfClass(heap, id, kClassTypeDefinition) && HasPart(heap, parts, kPartTypeDefInner)) {
      DbgPrintf("panel object %lx holds a part 8010 but is no Type Definition", (unsigned long)id);
      return false;
    }
    if (IsKindOfClass(heap, id, kClassCluster) && !IsKindOfClass(heap, id, kClassFrontPanel) &&
        ObjGetSize(heap, id) >= int32(sizeof(ClusterObject))) {
      // Its items are counted and read as a List (0: none; each entry is checked where it is used,
      // which a place inside another object passes: such an entry refuses the panel).
      const ObjID items = PanelObj<ClusterObject>(heap, id)->items;
      if (items != 0 && !ListOfObjects(heap, used, items, "cluster's item list", Entries::kBlockStarts)) return false;
      ObjID elements = PanelObj<ClusterObject>(heap, id)->elements;
      int32 count = 0;
      if (elements != 0 && std::binary_search(used.begin(), used.end(), elements) && ObjGetSize(heap, elements) >= 4)
        std::memcpy(&count, ObjAddr(heap, elements), 4);
      if (count != 0 && !HasPart(heap, parts, kContentRectID)) return false;
    }
    for (ObjID p : parts) children[i].push_back(ObjID(indexOf(p)));
    // An Array shows its element display, which its element word names rather than its parts list.
    if (IsKindOfClass(heap, id, kClassArray) && ObjGetSize(heap, id) >= int32(sizeof(ArrayObject))) {
      const ObjID element = PanelObj<ArrayObject>(heap, id)->element;
      if (element != 0 && std::binary_search(used.begin(), used.end(), element))
        children[i].push_back(ObjID(indexOf(element)));
    }
  }
  if (!ShownObjectsFit(heap, used, children)) return false;
  // A part reached again on the way down from itself is a cycle (iterative depth-first walk).
  enum : uInt8 { kNew, kOnPath, kDone };
  std::vector<uInt8> state(used.size(), kNew);
  std::vector<std::pair<size_t, size_t>> stack;
  for (size_t start = 0; start < used.size(); ++start) {
    if (state[start] != kNew) continue;
    stack.push_back({start, 0});
    state[start] = kOnPath;
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      if (next == children[node].size()) {
        state[node] = kDone;
        stack.pop_back();
        continue;
      }
      size_t child = children[node][next++];
      if (state[child] == kOnPath) return false;
      if (state[child] == kNew) {
        state[child] = kOnPath;
        stack.push_back({child, 0});
      }
    }
  }
  return true;
}

}  // namespace

MgErr ConvertLoadedHeap(ObjHeap heap, ObjMsgSender standardize) {
  MG_TRY(ObjHeapSwap(heap, standardize, 0));
  MG_TRY(ObjHeapFixFreeList(heap));
  ObjHeapHeader* h = ObjHeapHdr(heap);
  ObjID root = h->root;
  if (IsObjectStart(heap, root) && ObjClassOf(heap, root) == kClassObjHeapHdrExtension &&
      ObjGetSize(heap, root) >= kFPHeapRootSize)
    return kNoErr;
  // The older form: the root record's words lie in the 96 bytes after the header.
  if (h->first < kObjHeapHeaderSize + kOldRootSize) return kErrBadHeap;
  uInt8 old[kOldRootSize];
  std::memcpy(old, *heap + kObjHeapHeaderSize, kOldRootSize);
  ObjID ext = ObjNew(heap, kFPHeapRootSize, kClassObjHeapHdrExtension);
  if (ext == 0) return kErrMemFull;
  UPtr p = ObjAddr(heap, ext);
  std::memcpy(p + 4, old, kOldRootSize);
  std::memcpy(p, &root, 4);
  ObjHeapHdr(heap)->root = ext;
  ObjHeapReclaimHead(heap);
  p = ObjAddr(heap, ext);
  for (uInt32 off : {8u, 16u}) {
    uInt32 v = BEGet32(p + off);
    std::memcpy(p + off, &v, 4);
  }
  for (uInt32 off : {36u, 38u, 56u, 58u, 60u, 62u, 64u, 66u, 68u, 70u, 72u, 74u, 84u, 86u}) {
    uInt16 v = BEGet16(p + off);
    std::memcpy(p + off, &v, 2);
  }
  return kNoErr;
}

extern "C" {

MgErr LoadVIHeap(VIRecordHandle vi, ResType kind, uInt32 id, RsrcRefnum file, int32 errBase, int32* linkResult) {
  int32 dummy;
  if (linkResult == nullptr) linkResult = &dummy;
  *linkResult = kFindFoundNearby;
  SetErrorMethodHook(LoadErrorHook);
  gUnknownObject = false;
  gPanelSwapFault = 0;
  MgErr err = kNoErr;
  // Until it is linked the heap is a plain handle, disposed of as one; once linked a failure
  // unlinks it and disposes of it as a heap (stage 1), marked as failed once its focus path is in
  // place (stage 3). The focus path's handle belongs to the heap after a load that succeeds.
  int32 stage = 0;
  ObjHeap heap = nullptr;
  AZOwner unlinked;
  AZOwner links;
  AZOwner work;
  bool linked = false;
  uInt32 savedCode = gQXLoadErrorCode;
  gQXLoadErrorCode = 0;
  do {
    Handle r = nullptr;
    if ((err = RGet(file, kind, int32(id), &r)) != kNoErr) {
      gQXLoadErrorCode = uInt32(errBase + 1);
      break;
    }
    if ((err = CheckVIFileDate(vi, 2)) != kNoErr) {
      (void)RReleaseResource(r);
      gQXLoadErrorCode = kLoadErrFileDate;
      break;
    }
    if ((err = RDetachResource(r)) != kNoErr) {
      (void)RReleaseResource(r);
      gQXLoadErrorCode = kLoadErrMemory;
      break;
    }
    heap = r;
    unlinked.reset(r);
    if ((err = GetDetached(file, kPanelLinksType, int32(id), links.out())) != kNoErr ||
        !LinkInfoHandleOK(links.get(), nullptr)) {
      if (err == kNoErr) err = kErrBadArg;
      gQXLoadErrorCode = uInt32(errBase);
      break;
    }
    if (AZGetHandleSize(heap) < int32(kObjHeapHeaderSize)) {
      err = kErrBadHeap;
      break;
    }
    // The heap's own kind word names what it is: a panel stored as another kind of heap would be
    // taken as no panel by everything that uses it.
    if (ObjHeapHdr(heap)->kind != kind) {
      DbgPrintf("LoadVIHeap: a heap of kind %08lx stored as %08lx", (unsigned long)ObjHeapHdr(heap)->kind,
                (unsigned long)kind);
      err = kErrBadHeap;
      gQXLoadErrorCode = uInt32(errBase + 1);
      break;
    }
    if ((err = ConvertLoadedHeap(heap, OStandardize)) != kNoErr) break;
    if (gUnknownObject) {
      err = kErrBadHeap;
      break;
    }
    // A record that directs its conversion outside itself: the heap is refused whole.
    if (gPanelSwapFault) {
      err = kErrBadHeap;
      gQXLoadErrorCode = uInt32(errBase + 1);
      break;
    }
    ObjHeapLink(heap);
    unlinked.release();
    stage = 1;
    LinkInfoSummary s;
    if (LinkInfoHandleOK(links.get(), &s) && !SameNameNoCase(s.ownerName, R(vi)->name) &&
        (err = SetLinkInfoName(links.get(), R(vi)->name)) != kNoErr)
      break;
    // The stored fonts are compared with the panel's; the panel's own font list is not kept yet.
    if ((err = TLoadFontTable(file, nullptr, 0)) == kErrRsrcNotFound) err = kNoErr;
    if (err != kNoErr) break;
    if (gTextLastErr != 0) ObjHeapHdr(heap)->flags |= kHeapFontsDiffer;
    ObjHeapHdr(heap)->flags |= kHeapLoading;
    if (kind == kObjHeapFrontPanel) R(vi)->panelHeap = heap;
    SetRootWordOf(heap, offsetof(ObjHeapHdrExtension, keyFocus), 0);
    SetRootWordOf(heap, offsetof(ObjHeapHdrExtension, focusText), 0);
    SetRootWordOf(heap, offsetof(ObjHeapHdrExtension, window), 0);
    SetRootWordOf(heap, offsetof(ObjHeapHdrExtension, dialogWatches), 0);
    SetRootWordOf(heap, offsetof(ObjHeapHdrExtension, vi), uInt32(uintptr_t(vi)));
    SetRootWordOf(heap, offsetof(ObjHeapHdrExtension, keyFocusPath), 0);
    SetRootWordOf(heap, offsetof(ObjHeapHdrExtension, stashedText), 0);
    work.reset(AZNewHandleClear(kKeyFocusPathSize));
    if (!work) {
      err = kErrMemFull;
      gQXLoadErrorCode = kLoadErrMemory;
      break;
    }
    SetRootWordOf(heap, offsetof(ObjHeapHdrExtension, keyFocusPath), uInt32(uintptr_t(work.get())));
    stage = 3;
    if (kind == kObjHeapFrontPanel && !PanelStructureSound(heap)) {
      err = kErrBadHeap;
      gQXLoadErrorCode = uInt32(errBase + 1);
      break;
    }
    if ((err = LinkOwnerRefs(links.get(), kObjHeapFrontPanel, heap, static_cast<Path>(R(vi)->path), linkResult)) !=
        kNoErr)
      break;
    linked = true;
    SetRootWordOf(heap, offsetof(ObjHeapHdrExtension, loadFile), uInt32(file));
    ObjHeapHdr(heap)->flags &= ~kHeapFlagsClearedOnLoad;
    gBroadcast = BroadcastState{};
    if (ObjHeapBroadcast(heap, LoadObjectStep) == kObjBroadcastStop || gBroadcast.err != 0) {
      DbgPrintf("load aborted during broadcast, h %lx, err %lx, fence %lx", uintptr_t(heap), gBroadcast.err,
                gBroadcast.failed);
      err = gBroadcast.err ? gBroadcast.err : kErrBadHeap;
      (void)ObjHeapBroadcast(heap, UnloadObjectStep);
      break;
    }
    SetRootWordOf(heap, offsetof(ObjHeapHdrExtension, loadFile), 0);
    ObjHeapHdr(heap)->flags &= ~kHeapLoading;
    if (kind == kObjHeapFrontPanel) {
      (void)BlinkScanHeap(heap);
      (void)ObjHeapBroadcast(heap, IntensityTableStep);
    }
  } while (false);
  ClearErrorMethodHook();
  // The heap's objects have read their stored fonts; the file is closed after the load, so its
  // converted fonts are released now rather than held until another file's table is read.
  TReleaseFontConversion();
  if (err != kNoErr) {
    if (gQXLoadErrorCode == 0) gQXLoadErrorCode = uInt32(errBase + 1);
    if (kind == kObjHeapFrontPanel && R(vi)->panelHeap == heap) R(vi)->panelHeap = nullptr;
    if (stage != 0) {
      if (linked) RemoveLinkOf(R(vi)->name, kObjHeapFrontPanel, heap);
      if (stage == 3) ObjHeapHdr(heap)->flags |= kHeapLoadFailed;
      ObjHeapDispose(heap);
    }
  } else {
    work.release();
    gQXLoadErrorCode = savedCode;
  }
  return err;
}

MgErr LoadVIPart(VIRecordHandle vi, ResType kind, int32 errBase) {
  RsrcRefnum file = R(vi)->rsrcRefnum;
  bool opened = false;
  if (file == 0) {
    // The file is found again from the VI's path, so that a VI from a library or a file that has
    // moved (the path is updated to where it is now) gets its parts. It is looked for by the
    // path's last name, which is the VI's name unless the file was opened under another.
    Path p = static_cast<Path>(R(vi)->path);
    const FileTypeCode type = R(vi)->kind == kVIKindControl ? kTypeControl : kTypeVI;
    uInt8 name[256];
    if (p == nullptr || FPathLastName(p, name) != kNoErr || name[0] == 0) PasStrCopy(name, R(vi)->name);
    const int32 found = p == nullptr ? kFindNotFound : FindVIResFile(p, name, type, kRsrcReadOnly, &file, nullptr);
    if (found != kFindFound && found != kFindFoundNearby) {
      gQXLoadErrorCode = uInt32(errBase);
      return errBase;
    }
    R(vi)->rsrcRefnum = file;
    opened = true;
  }
  RsrcRefnum savedFile = gCurrentFile;
  Path savedPath = gCurrentPath;
  gCurrentFile = file;
  gCurrentPath = static_cast<Path>(R(vi)->path);
  int32 linkResult;
  MgErr err = LoadVIHeap(vi, kind, R(vi)->rsrcID, file, errBase, &linkResult);
  if (opened) {
    (void)RCloseFile(file);
    R(vi)->rsrcRefnum = 0;
  }
  gCurrentFile = savedFile;
  gCurrentPath = savedPath;
  return err;
}

MgErr EnsureFPLoaded(VIRecordHandle vi) {
  if (vi == nullptr) return kErrBadArg;
  if (R(vi)->panelHeap != nullptr) return kNoErr;
  return LoadVIPart(vi, kObjHeapFrontPanel, kLoadErrPanelLinks);
}

// ---- File dates ----

MgErr RecordVIFileDate(VIRecordHandle vi, RsrcRefnum file) {
  uInt32 t = 0;
  if (R(vi)->flags2 & kVIFlags2FromLibraryLoad) {
    // The open file is the member expanded from the library: the date is the member's, read
    // from the library's directory through the VI's path, as CheckVIFileDate reads it.
    MemberInfo info;
    MG_TRY(ArcGetPathInfo(static_cast<Path>(R(vi)->path), &info));
    t = info.modDate;
  } else {
    MG_TRY(RGetFileModTime(static_cast<Path>(R(vi)->path), file, &t));
  }
  R(vi)->modTime = t;
  return kNoErr;
}

MgErr CheckVIFileDate(VIRecordHandle vi, int32 part) {
  uInt32 t = 0;
  if (R(vi)->flags2 & kVIFlags2FromLibraryLoad) {
    MemberInfo info;
    MG_TRY(ArcGetPathInfo(static_cast<Path>(R(vi)->path), &info));
    t = info.modDate;
  } else {
    MG_TRY(RGetFileModTime(static_cast<Path>(R(vi)->path), R(vi)->rsrcRefnum, &t));
  }
  if (t == R(vi)->modTime) return kNoErr;
  uInt8 fmt[256], partName[256], msg[256];
  ListText(kFileChangedList, 1, fmt);
  ListText(kFileChangedList, part, partName);
  (void)FormatPasToPasStr(msg, fmt, R(vi)->name, partName);
  if ((R(vi)->state & kVIStatePanelCall) == 0) {
    // Answer 1 is the first button: reload the VI from its file.
    // The request takes its own copy of the path; it stays with the copy's owner when no
    // request could be posted.
    Path dup = static_cast<Path>(R(vi)->path);
    if (WAlert(msg) == 1 && dup != nullptr && FPathDup(&dup) == kNoErr) {
      PathOwner copy(dup);
      WEvent ev{};
      ev.code = kRunTimeRequestEvent;
      ev.window = kWRootWindow;
      ev.data[0] = kReloadRequest;
      ev.data[1] = uInt32(uintptr_t(copy.get()));
      if (WPostEvent(&ev, 0, kWPostTopLevel) == kNoErr) copy.release();
    }
  } else {
    // A VI called with its panel shown cannot be reloaded now: its code is told of the error
    // (dispatch selector 8 with 1017 on its main data space).
    (void)WAlert(msg);
    if (R(vi)->mainDS != nullptr)
      (void)ExecCodeSel8(reinterpret_cast<DataSpaceHandle>(R(vi)->mainDS), 0, kErrVIModifiedOnDisk, vi);
  }
  return kErrVIModifiedOnDisk;
}

// ---- Data-space offsets ----

namespace {

// The member of the data-space type map that starts at mapOffset, with its data offset; null
// when no member starts there.
const TypeDescriptor* DSMapEntry(VIRecordHandle vi, int32 mapOffset, int32* dataOffset) {
  Handle map = R(vi)->dsTypeMap;
  if (map == nullptr) return nullptr;
  int32 size = AZGetHandleSize(map);
  if (size < kTDMembersOffset) return nullptr;
  int32 count = *reinterpret_cast<const int16*>(*map + 4);
  int32 pos = kTDMembersOffset, offset = 0;
  for (int32 i = 0; i < count && pos <= size - kTDHeadSize; ++i) {
    const auto* m = reinterpret_cast<const TypeDescriptor*>(*map + pos);
    offset = AlignDataOffset(m, offset);
    if (pos == mapOffset) {
      *dataOffset = offset;
      return m;
    }
    offset += TypeDataSize(m);
    if (m->size < kTDHeadSize) break;
    pos += m->size;
  }
  return nullptr;
}

}  // namespace

int32 ResolveDSOffset(VIRecordHandle vi, int32 mapOffset, int32 storedOffset) {
  if (R(vi)->code != nullptr) return storedOffset;
  int32 offset = 0;
  if (DSMapEntry(vi, mapOffset, &offset) != nullptr) return offset;
  (void)MG_FAILURE("ResolveDSOffset: no type-map entry at that offset");
  return 0;
}

// ---- External subroutines ----

MgErr LoadSubroutineCode(RsrcRefnum* file, Path path, ConstPStr name, void** code, SubroutineCodeInfo* info,
                         int32* linkResult, int32 asCodeInterface) {
  *code = nullptr;
  if (linkResult) *linkResult = 0;
  if (info) std::memset(info, 0, sizeof *info);
  uInt8 pathText[256];
  pathText[0] = 0;
  if (path != nullptr) {
    if (AZOwner text(FPathToCStr(path)); text) {
      size_t n = std::strlen(reinterpret_cast<const char*>(*text.get()));
      if (n > 255) n = 255;
      pathText[0] = uInt8(n);
      std::memcpy(pathText + 1, *text.get(), n);
    }
  }
  auto warnMissing = [&]() {
    DbgPrintf("RGetNamed error");
    if (pathText[0] != 0) ShowWarning(kLoadWarnNoResourceIn, name, pathText);
    else ShowWarning(kLoadWarnNoResource, name, nullptr);
  };
  Handle plat = nullptr;
  if (RGetNamed(*file, kPlatformType, name, &plat) != kNoErr) {
    warnMissing();
    return kErrRsrcNotFound;
  }
  bool ours = AZGetHandleSize(plat) >= 4 && std::memcmp(*plat, "i386", 4) == 0;
  (void)RReleaseResource(plat);
  if (!ours) return kErrRsrcNotFound;
  Handle res = nullptr;
  if (MgErr e = RGetNamed(*file, kTypeSubroutine, name, &res); e != kNoErr) {
    warnMissing();
    return e;
  }
  SubroutineCodeInfo ri{};
  (void)RGetInfo(res, &ri.id, &ri.type, ri.name);
  if (RDetachResource(res) != kNoErr) {
    (void)MG_FAILURE("LoadSubroutineCode: the code resource could not be detached");
    (void)RReleaseResource(res);
    return kErrRsrcNotFound;
  }
  AZOwner held(res);
  AZOwner links;
  Handle l = nullptr;
  if (RGetNamed(*file, kSubrLinksType, name, &l) == kNoErr) {
    if (RDetachResource(l) == kNoErr) {
      links.reset(l);
      if (SetLinkInfoName(links.get(), name) != kNoErr) return kErrRsrcNotFound;
    } else {
      (void)RReleaseResource(l);
    }
  }
  void* prepared = nullptr;
  MgErr err = PrepExternalCode(res, &prepared, 0, uInt32(uintptr_t(&RunTimeGlobals)), uInt32(uintptr_t(QXRTTable)));
  if (err != kNoErr) {
    if (err == kErrExtCodeOld) ShowWarning(kLoadWarnOldCIN, name, nullptr);
    if (err == kErrExtCodeNewer) ShowWarning(kLoadWarnNewerTools, name, nullptr);
    if (err == kErrTempDLL) ShowWarning(kLoadWarnTempFile, nullptr, nullptr);
  } else {
    auto* hdr = static_cast<QXSBHeader*>(prepared);
    hdr->word5 = 0;
    if (asCodeInterface == 1 && hdr->kind != kCINKind) {
      UnloadExternalCode(prepared);
      prepared = nullptr;
      ShowWarning(kLoadWarnSubroutineAsCIN, nullptr, nullptr);
      err = kErrRsrcNotFound;
    }
  }
  int32 lr = kFindFoundNearby;
  if (err == kNoErr && links) {
    // The subroutine's public record keeps its own copy of the path once the links are made.
    Path dup = path;
    if (path != nullptr && FPathDup(&dup) != kNoErr) {
      err = kErrMemFull;
    } else {
      PathOwner own(dup);
      err = LinkOwnerRefs(links.get(), kTypeSubroutine, prepared, own.get(), &lr);
      if (err == kNoErr) own.release();
    }
  }
  if (err != kNoErr) {
    if (prepared != nullptr) UnloadExternalCode(prepared);
    return err;
  }
  auto* hdr = static_cast<QXSBHeader*>(prepared);
  held.reset();
  links.reset();
  // The code no longer needs its file; the file of the VI being loaded stays open for the load.
  if (hdr->kind != kCINKind && *file != gCurrentFile) {
    (void)RCloseFile(*file);
    *file = 0;
  }
  *code = prepared;
  if (info) *info = ri;
  if (linkResult) *linkResult = lr;
  return kNoErr;
}

}  // extern "C"

// ---- LoadInstrument ----

namespace {

// Reads a stored LStr (big-endian length) into host order: false when its length does not fit.
bool LoadLStr(Handle h) {
  int32 size = AZGetHandleSize(h);
  if (size < 4) return false;
  uInt32 len = BEGet32(*h);
  if (len > uInt32(size - 4)) return false;
  std::memcpy(*h, &len, 4);
  return true;
}

void SetStateNibbleIdle(VIRecordHandle vi) { R(vi)->state = (R(vi)->state & ~kVIStateExecMask) | kVIStateRunMode; }

// Every VI that calls vi, directly or through other callers, cannot run: it calls a VI that
// cannot. A caller already marked has had its own callers marked.
void MarkCallersSubVIBroken(VIRecordHandle vi) {
  Handle callers = R(vi)->callers;
  for (int32 i = VIListCount(callers); i-- > 0;) {
    VIRecordHandle caller = VIListAt(callers, i);
    if (caller == nullptr || (R(caller)->flags & kVIFlagSubVIBroken) != 0) continue;
    R(caller)->flags |= kVIFlagSubVIBroken;
    SetVIIdleState(caller);
    MarkCallersSubVIBroken(caller);
  }
}

// One load: the steps in order; each failure names its load code and leaves the clean-up stage
// for the failure exit.
class VILoad {
 public:
  VILoad(Path path, int32 openPanel, ConstPStr name, RsrcRefnum file, int32 fromLibrary)
      : path_(path), openPanel_(openPanel), name_(name), file_(file), fromLibrary_(fromLibrary) {}

  int32 Run(VIRecordHandle* out);

 private:
  uInt32 Steps();
  uInt32 ReadRecord();
  uInt32 ConvertRecord();
  uInt32 Rename();
  uInt32 PrintInfo();
  uInt32 Datalog();
  uInt32 CodeAndMaps();
  uInt32 TextsAndLists();
  uInt32 DataSpace();
  uInt32 Types();
  uInt32 PanelAndLinks();
  void Finish();
  void CloseFile();
  void CleanUp();

  Path path_;
  int32 openPanel_;
  ConstPStr name_;
  RsrcRefnum file_;
  int32 fromLibrary_;
  VIRecordHandle vi_ = nullptr;
  int32 stage_ = 0;
  int32 result_ = kFindFoundNearby;
  MgErr err_ = kNoErr;
  uInt32 id_ = 0;
  bool hadCode_ = false, hadDS_ = false, reentrant_ = false, storedHasTypes_ = false;
  bool fileClosed_ = false;
};

void VILoad::CloseFile() {
  if (fileClosed_) return;
  fileClosed_ = true;
  (void)RCloseFile(file_);
  if (vi_ != nullptr && stage_ > 0) R(vi_)->rsrcRefnum = 0;
  if (gCurrentFile == file_) {
    gCurrentFile = 0;
    gCurrentPath = nullptr;
  }
}

uInt32 VILoad::ReadRecord() {
  Handle h = nullptr;
  if (name_ != nullptr && name_[0] != 0) {
    if (RGetNamed(file_, kRsrcIDType, name_, &h) != kNoErr) h = nullptr;
  } else {
    int32 n = 0;
    if (RCount(file_, kRsrcIDType, &n) == kNoErr && n == 1 && RGetInd(file_, kRsrcIDType, 1, &h) != kNoErr) h = nullptr;
  }
  if (h != nullptr) {
    bool ok = AZGetHandleSize(h) >= 4;
    if (ok) id_ = BEGet32(*h);
    (void)RReleaseResource(h);
    if (!ok) return kLoadErrVIResource;
  }
  Handle rec = nullptr;
  if (GetDetached(file_, kTypeVI, int32(id_), &rec) != kNoErr) return kLoadErrVIResource;
  vi_ = reinterpret_cast<VIRecordHandle>(rec);
  if (AZGetHandleSize(rec) != kVIRecordSize && AZSetHandleSizeClear(rec, kVIRecordSize) != kNoErr)
    return kLoadErrMemory;
  UPtr p = *rec;
  for (uInt32 off : {0u, 40u, 44u, 52u, 56u, 96u, 400u}) {
    uInt32 v = BEGet32(p + off);
    std::memcpy(p + off, &v, 4);
  }
  for (uInt32 off : {84u, 86u, 88u, 90u}) {
    uInt16 v = BEGet16(p + off);
    std::memcpy(p + off, &v, 2);
  }
  VIRecord* r = R(vi_);
  if (r->name[0] == 0 && (name_ == nullptr || name_[0] == 0)) return kLoadErrVIResource;
  if (fromLibrary_) r->flags2 |= kVIFlags2FromLibraryLoad;
  else r->flags2 &= ~kVIFlags2FromLibraryLoad;
  if (r->savedVersion < kLoadOptionsVersion) r->flags2 &= ~kVIFlags2Option2;
  r->rsrcRefnum = file_;
  r->path = path_;
  if (RecordVIFileDate(vi_, file_) != kNoErr) return kLoadErrVIResource;
  return 0;
}

uInt32 VILoad::ConvertRecord() {
  VIRecord* r = R(vi_);
  if (r->savedVersion == kMisnumberedVersion) {
    DbgPrintf("HEY! that was a 3.3.0d0 VI!! \"%p\"", r->name);
    r->savedVersion = kMisnumberedVersionFix;
  }
  // Everything but the stored fields is a run-time word.
  VIRecord kept = *r;
  hadCode_ = kept.code != nullptr;
  hadDS_ = kept.dsTypeMap != nullptr;
  std::memset(r, 0, sizeof *r);
  r->flags = kept.flags;
  r->word44 = kept.word44;
  r->state = kept.state;
  r->menuBarID = kept.menuBarID;
  r->panelMode = kept.panelMode;
  r->priority = kept.priority;
  r->kind = kept.kind;
  r->savedVersion = kept.savedVersion;
  std::memcpy(r->name, kept.name, sizeof r->name);
  r->modTime = kept.modTime;
  r->flags2 = kept.flags2;
  r->rsrcRefnum = kept.rsrcRefnum;
  r->path = path_;
  r->rsrcID = id_;
  r->flags |= kVIFlagLoading;
  if (r->flags & kVIFlagSubroutinePriority) r->priority = kNumExecPriorities;
  else if (r->priority >= kNumExecPriorities) r->priority = kNumExecPriorities - 1;
  else if (r->priority < 0) r->priority = 0;
  reentrant_ = (r->flags & kVIFlagReentrant) != 0;
  r->flags &= ~kVIFlagReentrant;
  stage_ = 1;
  uInt32 v = r->savedVersion;
  if (v < kClearFlag28Version) r->flags &= ~kVIFlag28;
  if (v < kClearTopFlagsVersion) r->flags &= ~kVIFlagsTopBits;
  r->flags &= ~kVIFlagsClearedOnLoad;
  if (r->flags & kVIFlagsStoredIdle) {
    r->flags &= ~kVIFlagsStoredIdle;
    if ((r->flags & kVIFlagsUnrunnableOrNoCode) == 0) SetStateNibbleIdle(vi_);
  }
  r->state = (r->state & ~kVIStateClearedOnLoad) | kVIStateSetOnLoad;
  if (v > kAppVersion) {
    Handle vers = nullptr;
    bool ok = RGet(file_, kTypeVersion, kVersOldestRuntime, &vers) == kNoErr && AZGetHandleSize(vers) >= 4 &&
              BEGet32(*vers) <= kAppVersion;
    if (vers != nullptr) (void)RReleaseResource(vers);
    if (!ok) return kLoadErrTooNew;
  } else if (v < kOldestVIVersion) {
    return kLoadErrTooOld;
  }
  // The stored flag 0x200 says whether a new VI may come without a type heap; 0x2000 marks the
  // VI as internal while it loads, so that nothing done to it meanwhile logs a modification.
  storedHasTypes_ = (r->flags & kVIFlagHasTypes) != 0;
  r->flags = (r->flags | kVIFlagRootVI | kVIFlagHasTypes) & ~kVIFlagsTopBits;
  r->state &= ~kVIStateDSFlag;
  return 0;
}

uInt32 VILoad::Rename() {
  if (name_ == nullptr || name_[0] == 0) return 0;
  uInt8 owner[256];
  PasStrCopy(owner, name_);
  Handle links = nullptr;
  LinkInfoSummary s;
  if (RGet(file_, kVILinksType, int32(id_), &links) == kNoErr && LinkInfoHandleOK(links, &s))
    PasStrCopy(owner, s.ownerName);
  if (SameNameNoCase(R(vi_)->name, name_) && SameNameNoCase(owner, name_)) return 0;
  MarkModified(vi_, kModRenamed);
  for (ResType t : {kVILinksType, kPanelLinksType, kDSLinksType}) {
    Handle h = nullptr;
    // A block that is not link information is refused at its own step.
    if (RGet(file_, t, int32(id_), &h) == kNoErr && LinkInfoHandleOK(h, nullptr) && SetLinkInfoName(h, name_) != kNoErr)
      return kLoadErrMemory;
  }
  std::memset(R(vi_)->name, 0, sizeof R(vi_)->name);
  PasStrCopy(R(vi_)->name, name_);
  return 0;
}

// An unreadable print record is not taken: the VI gets a new one when it prints.
uInt32 VILoad::PrintInfo() {
  R(vi_)->printRecord = reinterpret_cast<Handle>(LoadPrintInfo(file_, int32(id_), R(vi_)->savedVersion));
  return 0;
}

uInt32 VILoad::Datalog() {
  if (R(vi_)->kind != kVIKindVI) return 0;
  Handle text = AZNewHandleClear(kRetrieveBlockSize);
  if (text == nullptr) return kLoadErrMemory;
  R(vi_)->retrieveRecord = text;
  Handle rec = nullptr;
  bool corrupt = false;
  if (GetDetached(file_, kDatalogType, int32(id_), &rec) == kNoErr && AZGetHandleSize(rec) != kDatalogRecordSize) {
    AZDisposeHandle(rec);
    rec = nullptr;
    corrupt = true;
  }
  if (rec == nullptr && (rec = AZNewHandleClear(kDatalogRecordSize)) == nullptr) return kLoadErrMemory;
  R(vi_)->datalogBinding = rec;
  UPtr p = *rec;
  for (uInt32 off = 0; off < uInt32(kDatalogRecordSize); off += 4) {
    if (off == 20) continue;
    uInt32 v = BEGet32(p + off);
    std::memcpy(p + off, &v, 4);
  }
  uInt32 word0;
  std::memcpy(&word0, p, 4);
  std::memset(p, 0, 4);
  PathOwner log;
  if (word0 != 0) {
    Handle flat = nullptr;
    if (RGet(file_, kDatalogPathType, int32(id_), &flat) == kNoErr) {
      int32 size = AZGetHandleSize(flat);
      if (FUnflattenPath(*flat, log.out(), size) > size) {
        log.reset();
        corrupt = true;
      }
      (void)RReleaseResource(flat);
    }
  }
  if (corrupt) {
    ShowWarning(kLoadWarnLogBinding, R(vi_)->name, nullptr);
    MarkModified(vi_, kModLogBinding);
  }
  // A VI that logs its panel knows how many records its log holds.
  if ((R(vi_)->state & kVIStateLogAtEnd) && LogRecordOf(vi_) != nullptr && FIsPath(LogRecordOf(vi_)->path))
    (void)UpdateLogRecordCount(vi_);
  if (!log) log.reset(FNotAPath(nullptr));
  if (!log) return kLoadErrMemory;
  if (FIsPathOfType(log.get(), kRelPath)) {
    PathOwner dir(FEmptyPath(nullptr));
    if (!dir || FStripLastName(static_cast<Path>(path_), dir.get()) != kNoErr ||
        FAppendPath(dir.get(), log.get(), log.get()) != kNoErr)
      return kLoadErrMemory;
  }
  Path bound = log.release();
  std::memcpy(*R(vi_)->datalogBinding, &bound, 4);
  return 0;
}

uInt32 VILoad::CodeAndMaps() {
  AZOwner code;
  if (hadCode_ && GetDetached(file_, kCodeType, int32(id_), code.out()) == kNoErr) {
    if (AZGetHandleSize(code.get()) < kCodeBlockHeaderSize ||
        std::memcmp(*code.get() + kCodeBlockTagOffset, "i386", 4) != 0)
      return kLoadErrOtherPlatform;
    (void)AZLockHandle(code.get());
    R(vi_)->code = code.release();
    R(vi_)->flags &= ~kVIFlagNoCode;
  }
  if (R(vi_)->code == nullptr) {
    MarkModified(vi_, kModNoCode);
    R(vi_)->flags |= kVIFlagNoCode;
  }
  Handle map = nullptr;
  if (GetDetached(file_, kTypeConPane, int32(id_), &map) != kNoErr) return kLoadErrConnector;
  R(vi_)->connTypeMap = map;
  if (!LoadTypeMap(map)) return kLoadErrConnector;
  if (R(vi_)->kind == kVIKindControl && (R(vi_)->flags & kVIFlagControlMapWord)) {
    if (AZGetHandleSize(map) < 8) return kLoadErrConnector;
    std::memcpy(R(vi_)->cleared112 + 4, *map + 4, 4);
  }
  if (hadDS_) {
    if (GetDetached(file_, kDSTypeMapType, int32(id_), &map) != kNoErr) return kLoadErrDSTypeMap;
    R(vi_)->dsTypeMap = map;
    if (!LoadTypeMap(map) || !DSTypeMapUsable(map)) return kLoadErrDSTypeMap;
  }
  return 0;
}

uInt32 VILoad::TextsAndLists() {
  Handle h = nullptr;
  if (GetDetached(file_, kTypeVIStrings, int32(id_), &h) == kNoErr) {
    R(vi_)->description = h;
    if (!LoadLStr(h)) return kLoadErrVIResource;
  } else if ((R(vi_)->description = AZNewHandleClear(4)) == nullptr) {
    return kLoadErrMemory;
  }
  if (RGet(file_, kTypeHelpPath, int32(id_), &h) == kNoErr) {
    int32 size = AZGetHandleSize(h);
    PathOwner p;
    bool ok = FUnflattenPath(*h, p.out(), size) <= size;
    (void)RReleaseResource(h);
    if (!ok) return kLoadErrVIResource;
    R(vi_)->helpPath = p.release();
  }
  if (GetDetached(file_, kTypeHelpTag, int32(id_), &h) == kNoErr) {
    R(vi_)->helpTag = h;
    if (!LoadLStr(h)) return kLoadErrVIResource;
  }
  constexpr int32 kDefaultVIIcon = 5501;  // the run-time file's icon of a VI without its own
  // The icon: the VI's own icon family, else the run-time file's default one. Without the
  // run-time file or the image table (the managers not started) the VI has none.
  R(vi_)->icon = 0;
  ImageNumber icon = 0;
  if (IGetResImage(file_, ImgIconFamily, int32(id_), &icon, 1) != kNoErr) icon = 0;
  const RsrcRefnum runTime = RsrcRefnum(RunTimeState.runTimeRsrc);
  if (icon == 0 && runTime != 0 && IGetResImage(runTime, ImgIconFamily, kDefaultVIIcon, &icon, 1) != kNoErr) icon = 0;
  if (icon == 0 && runTime != 0 && IEntryCount() > 0) return kLoadErrIcon;
  R(vi_)->icon = VIIconWord(icon);
  if ((R(vi_)->callers = AZNewHandleClear(kVIListBlockSize)) == nullptr) return kLoadErrMemory;
  if ((R(vi_)->subVIs = AZNewHandleClear(kVIListBlockSize)) == nullptr) return kLoadErrMemory;
  return 0;
}

uInt32 VILoad::DataSpace() {
  Handle map = R(vi_)->dsTypeMap;
  if (map == nullptr) return 0;
  AZOwner defaults;
  if (GetDetached(file_, kDefaultDataType, int32(id_), defaults.out()) != kNoErr) return kLoadErrDefaultData;
  if (gFlattenOptions.oldExtForm) (void)MG_FAILURE("LoadInstrument: the old extended form is on");
  bool headerFixed = false;
  int32 header;
  std::memcpy(&header, *map + kDSHeaderSizeWord, 4);
  if (header != kDataSpaceHeaderSize) {
    header = kDataSpaceHeaderSize;
    std::memcpy(*map + kDSHeaderSizeWord, &header, 4);
    headerFixed = true;
  }
  DataSpaceHandle ds = nullptr;
  int32 dataSize = TypeDataSize(reinterpret_cast<TypeDescriptor*>(*map));
  MgErr e = dataSize < kDataSpaceHeaderSize || !DSTypeMapUsable(map) ? MgErr(kLoadErrDSTypeMap)
                                                                     : MakeDefaultDataSpace(vi_, defaults.get(), &ds);
  defaults.reset();
  if (e == kLoadErrDSTypeMap || e == kLoadErrDefaultData) return uInt32(e);
  if (e != kNoErr) return kLoadErrMemory;
  R(vi_)->mainDS = reinterpret_cast<Handle>(ds);
  ::DataSpace* d = *ds;
  d->owner = vi_;
  d->typeMap = map;
  d->size = uInt32(TypeDataSize(reinterpret_cast<TypeDescriptor*>(*map)));
  d->staleLayout = headerFixed ? 1 : 0;
  if (R(vi_)->savedVersion < kLoadOptionsVersion && R(vi_)->datalogBinding != nullptr) {
    uInt32 w2;
    std::memcpy(&w2, *R(vi_)->datalogBinding + 8, 4);
    if (w2 > d->size) std::memset(*R(vi_)->datalogBinding + 8, 0, 4);
  }
  // A log block that is not where the binding says, or not a log block, would have the logging
  // read and write outside the data space: the VI then does not log.
  if (const VILogRecord* log = LogRecordOf(vi_);
      log != nullptr && (log->blockOffset != 0 || log->bufferOffset != 0) && !GetLogBlock(vi_, nullptr)) {
    std::memset(*R(vi_)->datalogBinding + 8, 0, 8);
    ShowWarning(kLoadWarnLogBinding, R(vi_)->name, nullptr);
    MarkModified(vi_, kModLogBinding);
  }
  AZOwner links;
  if (GetDetached(file_, kDSLinksType, int32(id_), links.out()) != kNoErr) return kLoadErrDSLinks;
  LinkInfoSummary s;
  if (!LinkInfoHandleOK(links.get(), &s) || s.ownerClass != kLinkTagDataSpace) return kLoadErrDSLinks;
  if (R(vi_)->code != nullptr) {
    gLinkMissingExternal = 0;
    int32 r = kFindFoundNearby;
    MgErr le = LinkOwnerRefs(links.get(), kLinkTagDataSpace, ds, static_cast<Path>(path_), &r);
    links.reset();
    if (le != kNoErr) return kLoadErrDSLinks;
    stage_ = 2;
    if (r == kFindStop || r == kFindWithoutMissing) result_ = r;
    if (gLinkMissingExternal) return kLoadErrMissingSubroutine;
  } else {
    links.reset();
    // A VI without code links nothing of its data space; the data space itself is public.
    if (DefineLink(uInt32(uintptr_t(ds)), R(vi_)->name, nullptr, kLinkTagDataSpace, uInt32(uintptr_t(path_))) < 0)
      return kLoadErrMemory;
    stage_ = 2;
  }
  return 0;
}

uInt32 VILoad::Types() {
  stage_ = 2;
  if (R(vi_)->state & kVIStateExecMask) SetStateNibbleIdle(vi_);
  if (MgErr e = RegisterVI(reinterpret_cast<Handle>(vi_)); e != kNoErr) {
    DbgPrintf("error calling RegisterVI in LoadInstrument");
    return e == kErrMemFull ? kLoadErrMemory : kLoadErrRegister;
  }
  int32 found = 0;
  if (MgErr e = LoadTypeList(reinterpret_cast<Handle>(vi_), int32(id_), file_, &found); e != kNoErr) {
    DbgPrintf("error loading VI's data types in LoadInstrument");
    return e == kErrMemFull ? kLoadErrMemory : kLoadErrRegister;
  }
  if (!found && R(vi_)->savedVersion >= kTypeHeapRequiredVersion && !storedHasTypes_) {
    DbgPrintf("new VI has no type heap");
    return kLoadErrRegister;
  }
  return 0;
}

uInt32 VILoad::PanelAndLinks() {
  VIRecord* r = R(vi_);
  bool panelNow = openPanel_ || (r->flags & (kVIFlagPanelOnLoad | kVIFlagOpenPanelOnLoad)) ||
                  (r->state & kVIStatePanelNow) || (r->state & kVIStateExecMask) == 0;
  if (panelNow) {
    int32 lr = kFindFoundNearby;
    if (LoadVIHeap(vi_, kObjHeapFrontPanel, id_, file_, kLoadErrPanelLinks, &lr) != kNoErr) {
      DbgPrintf("error calling LoadVIHeap(1) in LoadInstrument");
      return gQXLoadErrorCode != 0 ? gQXLoadErrorCode : uInt32(kLoadErrPanel);
    }
    if (lr == kFindStop || lr == kFindWithoutMissing) result_ = lr;
  }
  AZOwner links;
  if (GetDetached(file_, kVILinksType, int32(id_), links.out()) != kNoErr) return kLoadErrVILinks;
  CloseFile();
  int32 lr = kFindFoundNearby;
  MgErr le = LinkOwnerRefs(links.get(), R(vi_)->kind == kVIKindControl ? kTypeControl : kTypeVI, vi_,
                           static_cast<Path>(path_), &lr);
  links.reset();
  if (le != kNoErr) return kLoadErrVILinks;
  if (lr == kFindStop || lr == kFindWithoutMissing) result_ = lr;
  r = R(vi_);
  if ((r->state & kVIStateBound) && (r->flags & kVIFlagsUnrunnableOrNoCode) == 0) r->state |= kVIStateKeepHandleSizes;
  if (r->mainDS != nullptr) {
    auto ds = reinterpret_cast<DataSpaceHandle>(r->mainDS);
    InitDataSpace(ds);
    // Then the code's after-load and init entries (dispatch selectors 6 and 5).
    if (R(vi_)->code != nullptr) {
      InstallVICode(R(vi_)->code, R(vi_)->mainDS);
      DataSpaceHandle main = reinterpret_cast<DataSpaceHandle>(R(vi_)->mainDS);
      (void)ExecCodeSel6(main);
      (void)ExecCodeSel5(main);
    }
  }
  if (R(vi_)->code == nullptr) R(vi_)->state |= kVIStateNeedsCompile;
  // A VI without code, whose code could not be fixed up or that links to a VI that cannot run
  // is not runnable: its dispatch entry is never called. Callers linked to it while it loaded
  // took it for runnable.
  if (R(vi_)->flags & kVIFlagsUnrunnableOrNoCode) {
    R(vi_)->state &= ~kVIStateExecMask;
    MarkCallersSubVIBroken(vi_);
  }
  stage_ = 3;
  if (result_ == kFindStop) {
    gSuppressAlert = 1;
    return kLoadErrMemory;
  }
  return 0;
}

void VILoad::Finish() {
  // Callers linked meanwhile got the main data space: each of their sites now gets its own clone.
  if (reentrant_) {
    RelinkDataSpaceUsers(vi_, 1);
    R(vi_)->flags |= kVIFlagReentrant;
  }
  VIRecord* r = R(vi_);
  if (VIKindIsListed(r->kind)) InsertVIInList(vi_);
  if (openPanel_ || (R(vi_)->flags & kVIFlagOpenPanelOnLoad)) (void)OpenFPWindow(vi_);
  r = R(vi_);
  if (r->state & kVIStateLogAtEnd) r->flags |= kVIFlagLogAtEndSeen;
}

uInt32 VILoad::Steps() {
  for (auto step :
       {&VILoad::ReadRecord, &VILoad::ConvertRecord, &VILoad::Rename, &VILoad::PrintInfo, &VILoad::Datalog, &VILoad::CodeAndMaps,
        &VILoad::TextsAndLists, &VILoad::DataSpace, &VILoad::Types, &VILoad::PanelAndLinks}) {
    if (uInt32 code = (this->*step)(); code != 0) return code;
  }
  Finish();
  return 0;
}

void VILoad::CleanUp() {
  if (stage_ == 0) {
    if (vi_ != nullptr) AZDisposeHandle(reinterpret_cast<Handle>(vi_));
    if (path_ != nullptr) FDisposePath(path_);
    CloseFile();
  } else {
    CloseFile();
    // From stage 2 on the data space may be public (an already public one of another VI of
    // the same name stays).
    if (stage_ == 2 && R(vi_)->mainDS != nullptr) RemoveLinkOf(R(vi_)->name, kLinkTagDataSpace, R(vi_)->mainDS);
    DisposeInstrParts(vi_, stage_ == 3 ? 1 : 0);
  }
  vi_ = nullptr;
}

int32 VILoad::Run(VIRecordHandle* out) {
  uInt32 savedCode = gQXLoadErrorCode;
  int32 savedSuppress = gSuppressAlert;
  Bool32 savedEven = gFlattenOptions.evenPadding;
  RsrcRefnum savedFile = gCurrentFile;
  Path savedPath = gCurrentPath;
  (void)AZCompact();
  gQXLoadErrorCode = 0;
  gCurrentFile = file_;
  gCurrentPath = path_;
  uInt32 code = Steps();
  if (code != 0) {
    gQXLoadErrorCode = code;
    uInt8 name[256];
    if (vi_ != nullptr && R(vi_)->name[0] != 0) PasStrCopy(name, R(vi_)->name);
    else if (name_ != nullptr && name_[0] != 0) PasStrCopy(name, name_);
    else if (path_ == nullptr || FPathLastName(path_, name) != kNoErr) name[0] = 0;
    DbgPrintf("can't load vi:%p, gQXLoadErrorCode = 0x%lx", name, code);
    if (!gSuppressAlert) ShowLoadError(name, kLoadErrorTitle, kLoadErrorList, kNoErr, int32(code), 0);
    CleanUp();
    result_ = kFindNotFound;
  } else {
    CloseFile();
    gQXLoadErrorCode = savedCode;
    VIRecord* r = R(vi_);
    // The internal mark of the load goes before the suspend rule of global VIs is applied.
    r->flags &= ~kVIFlagRootVI;
    if (r->kind == kVIKindGlobal && (r->flags & kVIFlagSuspendWhenCalled) &&
        (r->flags & (kVIFlagRootVI | kVIFlagReentrant)) == 0)
      r->flags &= ~kVIFlagSuspendWhenCalled;
    r->flags &= ~kVIFlagLoading;
  }
  gSuppressAlert = savedSuppress;
  gFlattenOptions.evenPadding = savedEven;
  gCurrentFile = savedFile;
  gCurrentPath = savedPath;
  *out = vi_;
  return result_;
}

}  // namespace

extern "C" int32 LoadInstrument(Path path, int32 openPanel, ConstPStr name, RsrcRefnum file, VIRecordHandle* out,
                                int32 fromLibrary) {
  VIRecordHandle dummy;
  if (out == nullptr) out = &dummy;
  VILoad load(path, openPanel, name, file, fromLibrary);
  return load.Run(out);
}

// ---- Load and unload methods of the panel classes ----

namespace {

uInt32 Word(ObjHeap heap, ObjID id, uInt32 off) {
  uInt32 v;
  std::memcpy(&v, ObjAddr(heap, id) + off, 4);
  return v;
}
void SetWord(ObjHeap heap, ObjID id, uInt32 off, uInt32 v) { std::memcpy(ObjAddr(heap, id) + off, &v, 4); }
int16 Half(ObjHeap heap, ObjID id, uInt32 off) {
  int16 v;
  std::memcpy(&v, ObjAddr(heap, id) + off, 2);
  return v;
}
VIRecordHandle LoadingVI(ObjHeap heap) {
  ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
}
RsrcRefnum LoadingFile(ObjHeap heap) {
  ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr ? RsrcRefnum(root->loadFile) : 0;
}
// An object's words must lie inside it: a stored object shorter than its class's load fields
// is refused.
bool HasBytes(ObjHeap heap, ObjID id, int32 n) { return ObjGetSize(heap, id) >= n; }

// The data-space offset at off from the map offset at mapOff (a VI with code keeps the stored
// offset). Stored input decides it: a map offset naming no member of the type map (without code),
// an offset inside the data-space header, or an item that does not lie wholly inside the VI's data
// space refuses the object, and with it the panel. The data space of a VI with code is laid out by
// its type map too: a stored offset other than its member's reads another member's bytes as this
// value (an array's handle taken from the middle of a number), and refuses the object as well.
MgErr ResolveAt(ObjHeap heap, ObjID id, uInt32 off, uInt32 mapOff) {
  VIRecordHandle vi = LoadingVI(heap);
  if (vi == nullptr) return kErrBadArg;
  const int32 position = int32(Word(heap, id, mapOff));
  int32 r = 0;
  const TypeDescriptor* td = DSMapEntry(vi, position, &r);
  const bool coded = R(vi)->code != nullptr;
  const int32 laidOut = r;
  if (coded) r = int32(Word(heap, id, off));
  Handle ds = R(vi)->mainDS;
  const int32 dsSize = ds != nullptr ? DZGetHandleSize(ds) : 0x7FFFFFFF, size = td != nullptr ? TypeDataSize(td) : 0;
  if ((td == nullptr && !coded) || r < kDataSpaceHeaderSize || r >= dsSize || size > dsSize - r) {
    DbgPrintf("load: object 0x%lx: data-space offset %ld (type-map position %ld) outside the data space", id, r,
              position);
    return kErrBadArg;
  }
  if (td != nullptr && r != laidOut) {
    DbgPrintf("load: object 0x%lx: data-space offset %ld is not that of its type-map member (%ld, position %ld)", id,
              long(r), long(laidOut), long(position));
    return kErrBadArg;
  }
  SetWord(heap, id, off, uInt32(r));
  return kNoErr;
}

// The pattern of the numerics and arrays: without a map offset the value has no data-space
// offset of its own.
MgErr ResolveOptional(ObjHeap heap, ObjID id, uInt32 off, uInt32 mapOff, const char* who) {
  if (Word(heap, id, mapOff) != 0) return ResolveAt(heap, id, off, mapOff);
  if (uInt32 stored = Word(heap, id, off); stored != 0) {
    DbgPrintf("%s: clear dsOffset: h=0x%lx, c=0x%lx, dsOffset=%ld, partID=%ld", who, uintptr_t(heap), id, stored,
              int32(ObjHdr(heap, id)->partId));
    SetWord(heap, id, off, 0);
  }
  return kNoErr;
}

MgErr LoadDescription(ObjHeap heap, ObjID id) {
  if (!HasBytes(heap, id, 40)) return kErrBadArg;
  if (Word(heap, id, 28) == 0) return kNoErr;
  SetWord(heap, id, 28, 0);
  AZOwner h;
  MG_TRY(ReadNextPictResource(LoadingFile(heap), kTypeVIStrings, h.out()));
  int32 size = AZGetHandleSize(h.get());
  if (size < 4) {
    if (AZSetHandleSize(h.get(), 4) != kNoErr) return kErrMemFull;
    std::memset(*h.get(), 0, 4);
  } else {
    uInt32 n = BEGet32(reinterpret_cast<const uInt8*>(*h.get()));
    if (n > uInt32(size - 4)) return kErrBadArg;
    std::memcpy(*h.get(), &n, 4);
  }
  SetWord(heap, id, 28, uInt32(uintptr_t(h.release())));
  return kNoErr;
}

MgErr LoadCosmetic(ObjHeap heap, ObjID id) {
  if (!HasBytes(heap, id, 36)) return kErrBadArg;
  // A colour word from 0x1000000 up is transparent; it is kept as the one transparent value.
  for (uInt32 at : {28u, 32u})
    if (Word(heap, id, at) > kTransparent) SetWord(heap, id, at, kTransparent);
  uInt32 ref = Word(heap, id, 24);
  MgErr err = MapPictRef(LoadingFile(heap), &ref);
  SetWord(heap, id, 24, err == kNoErr ? ref : 0);
  return err;
}

// The n pictures from first at step bytes apart; after the first failure the rest become 0.
MgErr LoadPictures(ObjHeap heap, ObjID id, uInt32 first, uInt32 step) {
  if (!HasBytes(heap, id, 40)) return kErrBadArg;
  int32 n = Half(heap, id, 36), current = Half(heap, id, 38);
  if (n < 0 || (n > 0 && uInt32(ObjGetSize(heap, id)) < first + step * uInt32(n - 1) + 4)) return kErrBadArg;
  MgErr err = kNoErr;
  for (int32 i = 0; i < n; ++i) {
    uInt32 off = first + step * uInt32(i), ref = Word(heap, id, off);
    if (err == kNoErr) {
      err = MapPictRef(LoadingFile(heap), &ref);
      if (err != kNoErr) ref = 0;
    } else {
      ref = 0;
    }
    SetWord(heap, id, off, ref);
  }
  SetWord(heap, id, 24, current >= 0 && current < n ? Word(heap, id, first + step * uInt32(current)) : 0);
  return err;
}

MgErr LoadTextRecord(ObjHeap heap, ObjID id, int32 options) {
  if (!HasBytes(heap, id, 40)) return kErrBadArg;
  SetWord(heap, id, 36, 0);
  TextRecord rec = nullptr;
  MG_TRY(TLoadText(LoadingFile(heap), nullptr, int32(NextPictId()), &rec, options));
  SetWord(heap, id, 36, uInt32(uintptr_t(rec)));
  return kNoErr;
}

void ClearWordAt(ObjHeap heap, ObjID id, uInt32 off) {
  if (HasBytes(heap, id, int32(off) + 4)) SetWord(heap, id, off, 0);
}

// A built-in picture's reference (high bit set) needs no mapping and no release: it is kept.
void ClearPictureAt(ObjHeap heap, ObjID id, uInt32 off) {
  if (HasBytes(heap, id, int32(off) + 4) && (Word(heap, id, off) & 0x80000000u) == 0) SetWord(heap, id, off, 0);
}

void ClearPicturesAt(ObjHeap heap, ObjID id, uInt32 first, uInt32 step) {
  ClearPictureAt(heap, id, 24);
  if (!HasBytes(heap, id, 40)) return;
  int32 n = Half(heap, id, 36);
  if (n < 0 || (n > 0 && uInt32(ObjGetSize(heap, id)) < first + step * uInt32(n - 1) + 4)) n = 0;
  for (int32 i = 0; i < n; ++i) ClearPictureAt(heap, id, first + step * uInt32(i));
}

// An object without resource numbering gets no load message, yet its data-space offsets are read
// and written at run time all the same: they are resolved and checked as its load method would,
// so that a damaged one is refused rather than used in the middle of another member.
MgErr ResolveUnloadedOffsets(ObjHeap heap, ObjID id) {
  if (ObjHeapHdr(heap)->kind != kObjHeapFrontPanel) return kNoErr;
  switch (ObjClassOf(heap, id)) {
    case kClassFPDataController: return HasBytes(heap, id, 32) ? ResolveAt(heap, id, 24, 28) : kErrBadArg;
    case kClassScale: return HasBytes(heap, id, 36) ? ResolveAt(heap, id, 28, 32) : kErrBadArg;
    case kClassNumeric:
    case kClassColorBox:
    case kClassColorRamp:
    case kClassRing:
    case kClassSlide:
    case kClassKnob:
      return HasBytes(heap, id, 52) ? ResolveOptional(heap, id, 44, 48, "StdNumOLoadMethod") : kErrBadArg;
    case kClassArray:
      return HasBytes(heap, id, 60) ? ResolveOptional(heap, id, 52, 56, "IndArrOLoadMethod") : kErrBadArg;
    case kClassListbox:
    case kClassTable: return HasBytes(heap, id, 48) ? ResolveAt(heap, id, 40, 44) : kErrBadArg;
    default: return kNoErr;
  }
}

// An object stored with a numbering base of 0 gets no load, so the words its unload releases
// (handles, text records, images, mapped pictures) hold what the file stored, never anything
// acquired: they are cleared before any unload can free or release them.
void ClearStoredRunTimeWords(ObjHeap heap, ObjID id) {
  switch (ObjClassOf(heap, id)) {
    case kClassCosmetic: ClearPictureAt(heap, id, 24); return;
    case kClassMultiCosmetic: ClearPicturesAt(heap, id, 40, 4); return;
    case kClassBigMultiCosmetic: ClearPicturesAt(heap, id, 56, 20); return;
    case kClassMultiLabel:
    case kClassBigMultiLabel: ClearWordAt(heap, id, 44); [[fallthrough]];
    case kClassLabel:
      ClearPictureAt(heap, id, 24);
      ClearWordAt(heap, id, 36);
      return;
    case kClassGraphChart: ClearWordAt(heap, id, 60); break;
    case kClassPicture: ClearWordAt(heap, id, 40); break;
    case kClassSlide:
    case kClassKnob: ClearWordAt(heap, id, 52); break;
    case kClassTable: ClearWordAt(heap, id, 68); break;
    case kClassFrontPanel:
      ClearWordAt(heap, id, 56);
      ClearWordAt(heap, id, 64);
      break;
    case kClassDataDisplayObject:
    case kClassBoolean:
    case kClassNumeric:
    case kClassString:
    case kClassPath:
    case kClassListbox:
    case kClassCluster:
    case kClassArray:
    case kClassRefNum:
    case kClassUserItem:
    case kClassTypeDefinition:
    case kClassRing:
    case kClassColorBox:
    case kClassColorRamp: break;
    default: return;
  }
  ClearWordAt(heap, id, 28);  // the description of every data display object
}

}  // namespace

extern "C" {

MgErr SetMultiLabelText(ObjHeap heap, ObjID label, int32 index) {
  if (!HasBytes(heap, label, 48)) return kErrBadArg;
  TextRecord rec = reinterpret_cast<TextRecord>(uintptr_t(Word(heap, label, 36)));
  Handle list = reinterpret_cast<Handle>(uintptr_t(Word(heap, label, 44)));
  if (rec == nullptr) return kErrBadArg;
  const uInt8* text = nullptr;
  uInt32 len = 0;
  if (list != nullptr) {
    int32 size = AZGetHandleSize(list);
    const uInt8* p = reinterpret_cast<const uInt8*>(*list);
    uInt32 n = 0;
    if (size >= 4) std::memcpy(&n, p, 4);
    int32 pos = 4;
    // The strings were bounded when the list was read; a short list still ends the walk.
    for (int32 i = 0; i < index && uInt32(i) < n && pos < size; ++i) pos += 1 + p[pos];
    if (index >= 0 && uInt32(index) < n && pos < size && pos + 1 + p[pos] <= size) {
      text = p + pos + 1;
      len = p[pos];
    }
  }
  static const uInt8 kNone[1] = {0};
  return TSetText(rec, text != nullptr ? text : kNone, len);
}

// The stored description word says only whether a description follows: a class's load takes it
// first, before anything can fail, so an undone load disposes of no stored word as a handle.
int32 DDOOLoadMethod(ObjHeap heap, ObjID id) { return LoadDescription(heap, id); }
int32 BooleanOLoadMethod(ObjHeap heap, ObjID id) { return DDOOLoadMethod(heap, id); }
int32 StringOLoadMethod(ObjHeap heap, ObjID id) { return DDOOLoadMethod(heap, id); }
int32 PathOLoadMethod(ObjHeap heap, ObjID id) { return DDOOLoadMethod(heap, id); }
int32 UserItemOLoadMethod(ObjHeap heap, ObjID id) { return DDOOLoadMethod(heap, id); }
int32 ClusterOLoadMethod(ObjHeap heap, ObjID id) { return DDOOLoadMethod(heap, id); }
int32 RefNumOLoadMethod(ObjHeap heap, ObjID id) { return DDOOLoadMethod(heap, id); }

int32 PictureOLoadMethod(ObjHeap heap, ObjID id) {
  if (!HasBytes(heap, id, 44)) return kErrBadArg;
  SetWord(heap, id, 40, 0);
  return DDOOLoadMethod(heap, id);
}

int32 StdNumOLoadMethod(ObjHeap heap, ObjID id) {
  if (!HasBytes(heap, id, 52)) return kErrBadArg;
  MG_TRY(DDOOLoadMethod(heap, id));
  return ResolveOptional(heap, id, 44, 48, "StdNumOLoadMethod");
}
int32 ColorRampOLoadMethod(ObjHeap heap, ObjID id) { return StdNumOLoadMethod(heap, id); }

int32 RingOLoadMethod(ObjHeap heap, ObjID id) {
  MG_TRY(StdNumOLoadMethod(heap, id));
  ObjHdr(heap, id)->flags &= ~0x80000u;
  return kNoErr;
}

int32 SlideOLoadMethod(ObjHeap heap, ObjID id) {
  if (!HasBytes(heap, id, 60)) return kErrBadArg;
  SetWord(heap, id, 52, 0);
  MG_TRY(StdNumOLoadMethod(heap, id));
  ObjHdr(heap, id)->flags |= 0x400000u;
  return kNoErr;
}

int32 IndArrOLoadMethod(ObjHeap heap, ObjID id) {
  if (!HasBytes(heap, id, 60)) return kErrBadArg;
  MG_TRY(DDOOLoadMethod(heap, id));
  return ResolveOptional(heap, id, 52, 56, "IndArrOLoadMethod");
}

int32 ListboxOLoadMethod(ObjHeap heap, ObjID id) {
  if (!HasBytes(heap, id, 60)) return kErrBadArg;
  MG_TRY(DDOOLoadMethod(heap, id));
  MG_TRY(ResolveAt(heap, id, 40, 44));
  return LBCheckStored(heap, id);
}

int32 TableOLoadMethod(ObjHeap heap, ObjID id) {
  if (!HasBytes(heap, id, 76)) return kErrBadArg;
  // The stored word is no handle: cleared before anything can fail, so an undone load frees nothing.
  SetWord(heap, id, 68, 0);
  MG_TRY(DDOOLoadMethod(heap, id));
  MG_TRY(ResolveAt(heap, id, 40, 44));
  AZOwner h;
  RsrcRefnum file = LoadingFile(heap);
  MG_TRY(ReadNextPictResource(file, MakeResType("HOBJ"), h.out()));
  int32 size = AZGetHandleSize(h.get());
  uInt32 n = size >= 4 ? BEGet32(reinterpret_cast<const uInt8*>(*h.get())) : 0;
  // Every cell style names its font by an index into this list, the all-cells style index 0:
  // a list without references, or one claiming more than it holds, is damaged stored input and
  // refuses the panel.
  if (n == 0 || n > uInt32(size - 4) / 4) {
    DbgPrintf("TableOLoadMethod: object 0x%lx: font list of %ld references in %ld bytes", id, long(n), long(size));
    return kErrBadArg;
  }
  std::memcpy(*h.get(), &n, 4);
  for (uInt32 i = 0; i < n; ++i) {
    uInt8* p = reinterpret_cast<uInt8*>(*h.get()) + 4 + 4 * i;
    uInt32 ref = BEGet32(p);
    uInt32 font = uInt32(TLoadFontReference(file, ref));
    std::memcpy(p, &font, 4);
  }
  SetWord(heap, id, 68, uInt32(uintptr_t(h.release())));
  return kNoErr;
}

// ResolveAt for a record the object's code reads by a known layout: the type-map member must be
// of that type (a stored map of another type would have words taken for handles).
MgErr ResolveTypedAt(ObjHeap heap, ObjID id, uInt32 off, uInt32 mapOff, const TypeDescriptor* want) {
  MG_TRY(ResolveAt(heap, id, off, mapOff));
  int32 r = 0;
  const TypeDescriptor* td = DSMapEntry(LoadingVI(heap), int32(Word(heap, id, mapOff)), &r);
  if (want == nullptr || td == nullptr || TypeCompare(td, want) != 0) {
    DbgPrintf("load: object 0x%lx: the record at type-map position %ld is not of its type", id,
              long(Word(heap, id, mapOff)));
    return kErrBadArg;
  }
  return kNoErr;
}

int32 GraphOLoadMethod(ObjHeap heap, ObjID id) {
  if (!HasBytes(heap, id, kGraphObjectSize)) return kErrBadArg;
  SetWord(heap, id, offsetof(GraphObject, image), 0);
  MG_TRY(DDOOLoadMethod(heap, id));
  const int32 kind = Half(heap, id, kGraphKindOffset);
  if (!GraphKindIsKnown(kind)) {
    DbgPrintf("load: graph 0x%lx: kind %ld", id, long(kind));
    return kErrBadArg;
  }
  MG_TRY(ResolveTypedAt(heap, id, kGraphPlotInfoOffset, offsetof(GraphObject, plotInfoIndex),
                        BuiltinType(kBuiltinGraphItem)));
  if (GraphKindHasIntensity(kind)) {
    MG_TRY(ResolveTypedAt(heap, id, offsetof(GraphObject, intensityOffset), offsetof(GraphObject, intensityIndex),
                          BuiltinType(kBuiltinGraphExtraItem)));
  } else {
    SetWord(heap, id, offsetof(GraphObject, intensityIndex), 0);
    SetWord(heap, id, offsetof(GraphObject, intensityOffset), 0);
  }
  if (const uInt32 history = Word(heap, id, kGraphHistoryTypeID); history != 0) {
    const ObjID* slot = GetTypeSlot(heap, TypeID(history), kTypeListCurrent);
    if (slot == nullptr || *slot == 0) {
      DbgPrintf("load: chart 0x%lx: history type id %lu names no type", id, (unsigned long)history);
      return kErrBadArg;
    }
    MG_TRY(ResolveTypedAt(heap, id, kGraphHistoryOffset, offsetof(GraphObject, historyIndex),
                          GetTypeDescByID(heap, TypeID(history))));
  } else if (GraphKindIsChart(kind)) {
    DbgPrintf("load: chart 0x%lx without its history type", id);
    return kErrBadArg;
  }
  MG_TRY(CheckLoadedGraph(heap, id));
  if (GraphKindIsChart(kind)) ObjHdr(heap, id)->flags |= kGraphChartFollowsEnd;
  return kNoErr;
}

int32 FrontPanelOLoadMethod(ObjHeap heap, ObjID id) {
  if (!HasBytes(heap, id, 68)) return kErrBadArg;
  SetWord(heap, id, 56, 0);
  SetWord(heap, id, 64, 0);
  VIRecordHandle vi = LoadingVI(heap);
  Handle ds = vi != nullptr ? R(vi)->mainDS : nullptr;
  SetWord(heap, id, 56, uInt32(uintptr_t(ds)));
  if (ds != nullptr && DZGetHandleSize(ds) >= int32(sizeof(DataSpace)))
    reinterpret_cast<DataSpace*>(*ds)->boundHeap = heap;
  return DDOOLoadMethod(heap, id);
}

int32 FPDCOLoadMethod(ObjHeap heap, ObjID id) {
  if (!HasBytes(heap, id, 32)) return kErrBadArg;
  *(ObjAddr(heap, id) + 16) &= uInt8(~4u);
  return ResolveAt(heap, id, 24, 28);
}

int32 ScaleOLoadMethod(ObjHeap heap, ObjID id) {
  if (!HasBytes(heap, id, 36)) return kErrBadArg;
  return ResolveAt(heap, id, 28, 32);
}

int32 CosmeticOLoadMethod(ObjHeap heap, ObjID id) { return LoadCosmetic(heap, id); }
int32 MultiCosmeticOLoadMethod(ObjHeap heap, ObjID id) { return LoadPictures(heap, id, 40, 4); }
int32 BigMultiCosmeticOLoadMethod(ObjHeap heap, ObjID id) { return LoadPictures(heap, id, 56, 20); }

// The stored text word is no record: cleared before anything can fail, so an undone load (a
// picture that names nothing) disposes of no record.
int32 LabelOLoadMethod(ObjHeap heap, ObjID id) {
  ClearWordAt(heap, id, 36);
  MG_TRY(LoadCosmetic(heap, id));
  return LoadTextRecord(heap, id, 0);
}

int32 MultiLabelOLoadMethod(ObjHeap heap, ObjID id) {
  if (!HasBytes(heap, id, 48)) return kErrBadArg;
  SetWord(heap, id, 36, 0);  // as a Label's
  MgErr err = LoadCosmetic(heap, id);
  Handle list = nullptr;
  if (Word(heap, id, 44) != 0) {
    SetWord(heap, id, 44, 0);
    if (err == kNoErr && (err = ReadNextPictResource(LoadingFile(heap), kTypePaletteNames, &list)) == kNoErr) {
      int32 size = AZGetHandleSize(list);
      uInt32 n = size >= 4 ? BEGet32(reinterpret_cast<const uInt8*>(*list)) : 0;
      // Every string of the list must lie inside it, and the list must have one.
      int32 pos = 4;
      uInt32 read = 0;
      for (; read < n && pos < size; ++read) pos += 1 + reinterpret_cast<const uInt8*>(*list)[pos];
      if (size < 4 || n == 0 || read < n || pos > size) {
        AZDisposeHandle(list);
        return kErrBadArg;
      }
      std::memcpy(*list, &n, 4);
      SetWord(heap, id, 44, uInt32(uintptr_t(list)));
    }
  }
  if (err != kNoErr) return err;
  MG_TRY(LoadTextRecord(heap, id, 1));
  if (list != nullptr) return SetMultiLabelText(heap, id, int32(Word(heap, id, 40)));
  return kNoErr;
}

int32 AnnexOLoadMethod(ObjHeap, ObjID) { return 0; }

// ---- Unload ----

int32 DDOOUnloadMethod(ObjHeap heap, ObjID id) {
  if (Handle h = reinterpret_cast<Handle>(uintptr_t(Word(heap, id, 28)))) AZDisposeHandle(h);
  SetWord(heap, id, 28, 0);
  return 0;
}

void ForEachTableFont(Handle h, void (*each)(FontNumber)) {
  if (h == nullptr) return;
  const int32 size = AZGetHandleSize(h);
  uInt32 n = 0;
  if (size >= 4) std::memcpy(&n, *h, 4);
  for (uInt32 i = 0; size >= 4 && i < n && i < uInt32(size - 4) / 4; ++i) {
    FontNumber f = 0;
    std::memcpy(&f, *h + 4 + 4 * i, 4);
    each(f);
  }
}

void DisposeTableFontList(Handle h) {
  if (h == nullptr) return;
  ForEachTableFont(h, TDisposeFont);
  AZDisposeHandle(h);
}

// The table's font list (word 68) holds one reference of each of its fonts.
int32 TableOUnloadMethod(ObjHeap heap, ObjID id) {
  (void)DDOOUnloadMethod(heap, id);
  if (!HasBytes(heap, id, 76)) return 0;
  DisposeTableFontList(reinterpret_cast<Handle>(uintptr_t(Word(heap, id, 68))));
  SetWord(heap, id, 68, 0);
  return 0;
}

namespace {
int32 DisposeImageAt(ObjHeap heap, ObjID id, uInt32 off) {
  (void)DDOOUnloadMethod(heap, id);
  if (uInt32 image = Word(heap, id, off); image != 0) (void)IDispose(ImageNumber(image));
  SetWord(heap, id, off, 0);
  return 0;
}
}  // namespace

int32 GraphOUnloadMethod(ObjHeap heap, ObjID id) { return DisposeImageAt(heap, id, offsetof(GraphObject, image)); }
int32 PictureOUnloadMethod(ObjHeap heap, ObjID id) { return DisposeImageAt(heap, id, 40); }
int32 SlideOUnloadMethod(ObjHeap heap, ObjID id) { return DisposeImageAt(heap, id, 52); }

int32 FrontPanelOUnloadMethod(ObjHeap heap, ObjID id) {
  (void)DDOOUnloadMethod(heap, id);
  Handle ds = reinterpret_cast<Handle>(uintptr_t(Word(heap, id, 56)));
  if (ds != nullptr && DZGetHandleSize(ds) >= int32(sizeof(DataSpace))) {
    DataSpace* d = reinterpret_cast<DataSpace*>(*ds);
    d->boundHeap = nullptr;
    VIRecordHandle vi = LoadingVI(heap);
    if (vi == nullptr || (R(vi)->flags & 0x40000u) == 0) d->bound = 0;
  }
  // The free-area region at 64 is made by the drawing methods, which dispose of it themselves.
  SetWord(heap, id, 64, 0);
  return 0;
}

int32 CosmeticOUnloadMethod(ObjHeap heap, ObjID id) {
  if (!HasBytes(heap, id, 28)) return 0;
  (void)ReleasePictId(Word(heap, id, 24));
  SetWord(heap, id, 24, 0);
  return 0;
}

namespace {
int32 ReleasePictures(ObjHeap heap, ObjID id, uInt32 first, uInt32 step) {
  int32 n = Half(heap, id, 36);
  if (n < 0 || (n > 0 && uInt32(ObjGetSize(heap, id)) < first + step * uInt32(n - 1) + 4)) n = 0;
  for (int32 i = 0; i < n; ++i) {
    uInt32 off = first + step * uInt32(i);
    (void)ReleasePictId(Word(heap, id, off));
    SetWord(heap, id, off, 0);
  }
  SetWord(heap, id, 24, 0);
  return 0;
}
}  // namespace

int32 MultiCosmeticOUnloadMethod(ObjHeap heap, ObjID id) { return ReleasePictures(heap, id, 40, 4); }
int32 BigMultiCosmeticOUnloadMethod(ObjHeap heap, ObjID id) { return ReleasePictures(heap, id, 56, 20); }

int32 LabelOUnloadMethod(ObjHeap heap, ObjID id) {
  (void)CosmeticOUnloadMethod(heap, id);
  if (!HasBytes(heap, id, 40)) return 0;
  TextRecord rec = reinterpret_cast<TextRecord>(uintptr_t(Word(heap, id, 36)));
  if (ObjHeapHdrExtension* root = HeapRoot(heap);
      root != nullptr && (root->keyFocus == id || (rec != nullptr && root->focusText == rec))) {
    root->keyFocus = 0;
    root->focusText = nullptr;
  }
  if (rec != nullptr) {
    // A text still typed into when its panel goes (its focus never ended) stops blinking first.
    TDeactivate(rec, 0);
    TDispose(rec);
  }
  SetWord(heap, id, 36, 0);
  return 0;
}

int32 MultiLabelOUnloadMethod(ObjHeap heap, ObjID id) {
  (void)LabelOUnloadMethod(heap, id);
  if (!HasBytes(heap, id, 48)) return 0;
  if (Handle h = reinterpret_cast<Handle>(uintptr_t(Word(heap, id, 44)))) AZDisposeHandle(h);
  SetWord(heap, id, 44, 0);
  return 0;
}

}  // extern "C"
