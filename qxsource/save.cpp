// Helpers the VI file format needs on the loading side (see save.h).
#include "save.h"

#include "support2.h"

namespace {

// Caller lists come from the linker's relations, which refuse recursion; the depth bound only
// keeps a damaged list from running the stack out.
constexpr int32 kMaxCallerDepth = 256;

// Walks up from the VI to its callers, depth first, and stops at the first match. A null VI and a
// level beyond the bound count as no match, so a very deep chain ends quietly with 0.
int32 Search(VIRecordHandle vi, ConstPStr name, int32 depth) {
  if (vi == nullptr || depth > kMaxCallerDepth) return 0;
  if (PasStrCompareNoCase((*vi)->name, name) == 0) return 1;
  Handle callers = (*vi)->callers;
  for (int32 i = VIListCount(callers); i-- > 0;)
    if (Search(VIListAt(callers, i), name, depth + 1) != 0) return 1;
  return 0;
}

}  // namespace

extern "C" {

int32 SearchVIHierarchy(VIRecordHandle vi, ConstPStr name) {
  if (name == nullptr) return 0;
  return Search(vi, name, 0);
}

}  // extern "C"

#include <cstring>
#include <initializer_list>

#include "azpalloc.h"
#include "dbgtools.h"
#include "image.h"
#include "memory.h"
#include "osupport.h"
#include "resource.h"

extern "C" {

MgErr MapPictId(int32 mode, uInt32 value, uInt32* ref, uInt8* out8) {
  *ref = 0;
  switch (mode) {
    // For code 5 the high half is 0xFFFB, which is -5, and the low half is the image that
    // LookupPictCode gives for 5. The set top bit marks a built-in picture, and the map functions
    // below leave such references uncounted.
    case kPictBuiltin:
      *ref = (uInt32(uInt16(-int32(value))) << 16) | uInt16(LookupPictCode(int32(value)));
      return kNoErr;
    case kPictFromCurrent:
      if (out8 != nullptr) std::memset(out8, 0, 8);
      return kNoErr;
    case kPictResource:
      // Pictures of the run-time resource file need the picture map of loaded images.
      (void)MG_ERROR(kErrRsrcNotFound, "MapPictId: no picture map");
      return kErrRsrcNotFound;
    default: (void)MG_FAILURE("MapPictId: unknown mode"); return kNoErr;
  }
}

}  // extern "C"

// ---- Per-object resource numbers and the picture map ----

namespace {

// MapPictRef and ReadNextPictResource draw numbers from this one counter, so the resources of a
// panel must be read in the order in which they were numbered.
uInt32 gPictIdCounter;
uInt32 gPictMapCount;  // entries of gPictRefMap

// One loaded image: the picture number it had in the file, how many references use it, and its
// image number. The entries are packed, because the handle's size is computed as count times 6
// bytes.
struct MG_PACKED PictMapItem {
  uInt16 local, uses, image;
};
static_assert(sizeof(PictMapItem) == 6);

// Dereferences the handle at each call, since resizing the map may move its block.
PictMapItem* Items() { return reinterpret_cast<PictMapItem*>(*gPictRefMap); }

int32 FindImage(uInt16 image) {
  for (uInt32 i = 0; i < gPictMapCount; ++i)
    if (Items()[i].image == image) return int32(i);
  return -1;
}

// A panel picture stored with the VI: read as a 'WDIB', 'WEMF' or 'DSIM', then as an icon family;
// the error of the last try when none is there.
MgErr ReadPanelImage(RsrcRefnum file, uInt32 id, ImageNumber* out) {
  *out = 0;
  MgErr err = kErrRsrcNotFound;
  // The order matters: the first kind found under the id wins, and the icon family is tried last.
  for (int32 kind : {int32(ImgWDIB), int32(ImgMetafile), int32(ImgPict), int32(ImgIconFamily)}) {
    err = IGetResImage(file, kind, int32(id), out, 1);
    if (err == kNoErr) return kNoErr;
  }
  *out = 0;
  return err;
}

}  // namespace

extern "C" {

void SetPictIdBase(uInt32 base) { gPictIdCounter = base; }

// The counter holds the last number given out, so after a base of 0 the first number is 1.
uInt32 NextPictId() { return ++gPictIdCounter; }

MgErr ReadNextPictResource(RsrcRefnum file, ResType type, Handle* out) {
  *out = nullptr;
  Handle r = nullptr;
  // The number is used up even when the read fails, and the next call goes on with the following
  // one.
  MG_TRY(RGet(file, type, int32(NextPictId()), &r));
  // Detaching gives the handle to the caller. If that fails, the resource is released, so nothing
  // stays held on the error path.
  if (MgErr e = RDetachResource(r); e != kNoErr) {
    (void)RReleaseResource(r);
    return e;
  }
  *out = r;
  return kNoErr;
}

// Handles the reference by its high half: negative is a built-in picture, zero is refused, and
// positive is a picture number in the file. That picture is either in the map already or has to be
// the next one in the numbering.
MgErr MapPictRef(RsrcRefnum file, uInt32* ref) {
  uInt32 r = *ref;
  if (r == 0) return kNoErr;
  int16 high = int16(r >> 16);
  // The high half is kept and only the low half is looked up again: 0xFFFB in the high half is
  // code 5, whatever image number was stored with it.
  if (high < 0) {
    *ref = (r & 0xFFFF0000u) | uInt16(LookupPictCode(-int32(high)));
    return kNoErr;
  }
  // The reference comes from a stored panel: one that names no picture of the file refuses the
  // object (and with it the panel) with its load error.
  if (high == 0) {
    DbgPrintf("MapPictRef: a picture reference without a number (%lx)", (unsigned long)r);
    return kErrBadArg;
  }
  // A repeated reference shares the loaded image. If picture 3 was loaded as image 12, the
  // reference 0x00030000 becomes 0x0001000C and the use count goes up by one.
  for (uInt32 i = 0; i < gPictMapCount; ++i) {
    if (Items()[i].local == uInt16(high)) {
      ++Items()[i].uses;
      *ref = 0x10000u | Items()[i].image;
      return kNoErr;
    }
  }
  // A picture met for the first time must carry exactly the next number. The test itself advances
  // the counter, on a mismatch too.
  if (NextPictId() != uInt32(high)) {
    DbgPrintf("MapPictRef: picture %ld out of its numbering", long(high));
    return kErrBadArg;
  }
  ImageNumber image = 0;
  MG_TRY(ReadPanelImage(file, uInt32(high), &image));
  uInt32 loaded = uInt32(image) & 0xFFFF;
  // If the map cannot take the image, the image is disposed of and the reference becomes 0: the
  // object then loads without its picture, and the load does not fail.
  if (AddPictMapEntry(&loaded, high) != kNoErr) {
    (void)IDispose(image);
    *ref = 0;
    return kNoErr;
  }
  *ref = loaded;
  return kNoErr;
}

MgErr AddPictMapEntry(uInt32* ref, int16 localNumber) {
  // A zero reference means no picture, and a set top bit means a built-in one; neither is counted.
  if (*ref == 0 || (*ref & 0x80000000u) != 0) return kNoErr;
  uInt16 image = uInt16(*ref);
  // An image already in the map gains a use and keeps the local number it was first entered with.
  if (int32 i = FindImage(image); i >= 0) {
    ++Items()[i].uses;
  } else {
    if (gPictRefMap == nullptr) return kErrMemFull;
    // The count is raised first because the new size is computed from it, and lowered again when
    // the handle cannot grow.
    ++gPictMapCount;
    if (MgErr e = AZSetHandleSize(gPictRefMap, int32(gPictMapCount * sizeof(PictMapItem))); e != kNoErr) {
      --gPictMapCount;
      return e;
    }
    Items()[gPictMapCount - 1] = PictMapItem{uInt16(localNumber), 1, image};
  }
  *ref |= 0x10000u;
  return kNoErr;
}

int32 RetainPictId(uInt32* ref) {
  uInt32 r = *ref;
  if (r == 0 || (r & 0x80000000u) != 0) return 0;
  if ((r >> 16) == 0) {
    (void)MG_FAILURE("RetainPictId: a picture reference without a number");
    return 0;
  }
  // Only the low half, the image number, identifies the entry; the high half just has to be
  // non-zero.
  int32 i = FindImage(uInt16(r));
  if (i < 0) {
    (void)MG_FAILURE("RetainPictId: image not in the map");
    return 1;
  }
  ++Items()[i].uses;
  return 0;
}

int32 ReleasePictId(uInt32 r) {
  if (r == 0 || (r & 0x80000000u) != 0) return 0;
  if (r < 0x10000u) {
    (void)MG_FAILURE("ReleasePictId: a picture reference without a number");
    return 0;
  }
  int32 i = FindImage(uInt16(r));
  if (i < 0) {
    (void)MG_FAILURE("ReleasePictId: image not in the map");
    return 1;
  }
  // Each successful release must pair with an earlier use. The entry and its image stay until the
  // count reaches zero.
  if (--Items()[i].uses != 0) return 0;
  // The image number is saved first, because the memmove overwrites the entry.
  uInt16 image = Items()[i].image;
  // Closes the gap: removing entry 1 of 5 moves the 3 entries behind it, so entry indexes do not
  // stay valid across a release.
  std::memmove(Items() + i, Items() + i + 1, (gPictMapCount - uInt32(i) - 1) * sizeof(PictMapItem));
  --gPictMapCount;
  (void)AZSetHandleSize(gPictRefMap, int32(gPictMapCount * sizeof(PictMapItem)));
  (void)IDispose(ImageNumber(image));
  return 0;
}

void ResetPictMapNumbers() {
  // MapPictRef looks up only positive 16-bit numbers, at most 0x7FFF, so 0xFFFF can never match.
  // The images and their use counts stay as they are.
  for (uInt32 i = 0; i < gPictMapCount; ++i) Items()[i].local = 0xFFFF;
}

int32 PictMapCount() { return int32(gPictMapCount); }

bool PictMapEntry(int32 i, uInt16* localNumber, uInt16* uses, uInt16* image) {
  // An index outside the map leaves the three outputs untouched.
  if (i < 0 || uInt32(i) >= gPictMapCount) return false;
  *localNumber = Items()[i].local;
  *uses = Items()[i].uses;
  *image = Items()[i].image;
  return true;
}

}  // extern "C"

// ---- The load-error alert, VI file names, the datalog type check ----

#include "datatype.h"
#include "gencode.h"
#include "load.h"
#include "setstate.h"
#include "showerr.h"
#include "support.h"
#include "window.h"

namespace {

uInt8 gLoadKindName[256];

// 'STR ' id of the run-time resource file into out; false (out empty) when the file has none.
// Before start-up has opened the file the program's own copy of the load-error title serves.
bool RunTimeString(int32 id, PStr out) {
  // The buffer must have room for 256 bytes, the longest Pascal string with its length byte.
  out[0] = 0;
  if (RunTimeState.runTimeRsrc == 0) {
    if (id != kLoadErrorTitle) return false;
    (void)FormatToPasStr(out, "%s", "An error occurred loading VI '%p'.");
    return true;
  }
  Handle h = nullptr;
  if (RGetString(RunTimeState.runTimeRsrc, id, &h) != kNoErr || h == nullptr) return false;
  const int32 size = AZGetHandleSize(h);
  // The length byte has to agree with the resource: a length of 20 needs at least 21 bytes.
  // Otherwise nothing is copied and out stays empty.
  const bool ok = size >= 1 && (*h)[0] + 1 <= size;
  if (ok) std::memcpy(out, *h, size_t((*h)[0]) + 1);
  (void)RReleaseResource(h);
  return ok;
}

}  // namespace

void SetLoadErrorKindName(ConstPStr kindName) {
  // The name is copied, so the caller's string need not outlive the call; null clears it.
  gLoadKindName[0] = 0;
  if (kindName != nullptr) std::memcpy(gLoadKindName, kindName, size_t(kindName[0]) + 1);
}

extern "C" {

void ShowLoadError(ConstPStr name, int32 strId, int32 listId, MgErr err, int32 code, int32 withKind) {
  static const uInt8 kEmpty[1] = {0};
  uInt8 fmt[256], line1[256], entry[256], line2[256], msg[256];
  // If the title text is missing, fmt is empty and the alert still goes on with the remaining
  // text.
  if (!RunTimeString(strId, fmt)) (void)MG_FAILURE("ShowLoadError: no title text");
  (void)FormatPasToPasStr(line1, fmt, name != nullptr ? name : kEmpty);
  // From here fmt is reused: it held the title format, and now takes entry 1 of the list as the
  // format of the second line.
  LoadListText(listId, 1, fmt);
  LoadListText(listId, code, entry);
  (void)FormatPasToPasStr(line2, fmt, code, entry);
  if (withKind != 0 && (code == 2 || code == 6)) {
    // The finished line now serves as a format itself, so it is moved to fmt first and line2 can
    // take the new result.
    std::memcpy(fmt, line2, size_t(line2[0]) + 1);
    (void)FormatPasToPasStr(line2, fmt, gLoadKindName);
  }
  (void)FormatToPasStr(msg, "%p\n%p", line1, line2);
  if (err == kNoErr) (void)WAlert(msg);
  else (void)ReportError(err, msg);
}

void MakeVIFileName(VIRecordHandle vi, void*, PStr name, int32 noUnderscores) {
  constexpr int32 kCut = 200;
  // A name that is already given is kept; only an empty one is filled from the VI.
  if (name[0] == 0 && vi != nullptr) {
    ConstPStr own = (*vi)->name;
    if (own[0] >= kCut) {
      // An own name of 230 characters becomes its first 200 and three dots, with length 203.
      std::memcpy(name + 1, own + 1, kCut);
      std::memcpy(name + 1 + kCut, "...", 3);
      name[0] = uInt8(kCut + 3);
    } else {
      std::memcpy(name, own, size_t(own[0]) + 1);
    }
  }
  if (noUnderscores != 0) return;
  // Two places are needed for the underscores, so at most 253 characters are kept: a name of 255
  // loses its last two and ends at 255 again. The memmove is needed because source and target
  // overlap.
  const int32 keep = name[0] > 253 ? 253 : name[0];
  std::memmove(name + 3, name + 1, size_t(keep));
  name[1] = name[2] = '_';
  name[0] = uInt8(keep + 2);
}

void CheckLogRecordType(VIRecordHandle vi, const TypeDescriptor* type, DataSpace** ds) {
  if (ds == nullptr || *ds == nullptr) return;
  VIRecordHandle owner = (*ds)->owner;
  if (owner == nullptr || (*owner)->datalogBinding == nullptr) return;
  Handle rec = (*owner)->datalogBinding;
  // Word 2 occupies bytes 8 to 11, so a shorter record does not hold it.
  if (AZGetHandleSize(rec) < 12) return;
  uInt32 offset;
  std::memcpy(&offset, *rec + 8, 4);
  const uInt32 size = (*ds)->size;
  // The offset must lie behind the data-space header with 4 bytes left after it. Testing size < 4
  // first keeps size - 4 from wrapping around to a huge unsigned value.
  if (offset < uInt32(kDataSpaceHeaderSize) || size < 4 || offset > size - 4) return;
  const TypeDescriptor* stored;
  std::memcpy(&stored, reinterpret_cast<const uInt8*>(*ds) + offset, 4);
  if (stored == nullptr || type == nullptr) return;
  // TypeCompare answers 0 for equal types, and then the VI is left as it is.
  if (TypeCompare(stored, type) == 0 || vi == nullptr) return;
  (*vi)->flags |= 0x4;
  SetVIIdleState(vi);
}

// ---- The temporary resource file ----

uInt32 CopyRsrcToTemp(RsrcRefnum file, ResType type, uInt32 id, Handle* out) {
  if (out != nullptr) *out = nullptr;
  const RsrcRefnum temp = RsrcRefnum(RunTimeState.tempRsrc);
  if (temp == 0) return 0;
  const int32 newId = RUniqueID(temp, type);
  if (newId == 0) return 0;
  Handle h = nullptr;
  if (RGet(file, type, int32(id), &h) != kNoErr || h == nullptr) return 0;
  // The handle must leave its own file before RAdd can give it to the temporary one.
  if (RDetachResource(h) != kNoErr) {
    (void)RReleaseResource(h);
    return 0;
  }
  // After a failed add the detached handle belongs to no file, so it is freed here.
  if (RAdd(h, temp, type, newId, nullptr) != kNoErr) {
    AZDisposeHandle(h);
    return 0;
  }
  if (out != nullptr) *out = h;
  return uInt32(newId);
}

MgErr CopyRsrcFromTemp(RsrcRefnum file, ResType type, uInt32 id, uInt32 newId) {
  Handle h = nullptr;
  MG_TRY(GetTempRsrc(type, id, &h));
  // AZCopyHandle replaces h with a copy, so the temporary file keeps its own resource and the
  // target file gets a separate handle.
  MG_TRY(AZCopyHandle(&h));
  if (MgErr e = RAdd(h, file, type, int32(newId), nullptr); e != kNoErr) {
    AZDisposeHandle(h);
    return e;
  }
  return kNoErr;
}

MgErr GetTempRsrc(ResType type, uInt32 id, Handle* out) {
  *out = nullptr;
  if (RunTimeState.tempRsrc == 0) return kErrRsrcFileNotFound;
  return RGet(RsrcRefnum(RunTimeState.tempRsrc), type, int32(id), out);
}

MgErr RemoveTempRsrc(ResType type, uInt32 id) {
  Handle h = nullptr;
  MG_TRY(GetTempRsrc(type, id, &h));
  MG_TRY(RRemove(h, RsrcRefnum(RunTimeState.tempRsrc)));
  // Once removed, the handle no longer belongs to the file and has to be freed here.
  AZDisposeHandle(h);
  return kNoErr;
}

}  // extern "C"
