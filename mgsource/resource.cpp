// Resource-file manager. Resource files come from outside (VIs, libraries, executables): every
// count, offset and length of the header and the map is checked against the file before the
// map is used, and every record against the data area before it is read, so a corrupt file
// answers an error and is never read or written outside its blocks.
#include "resource.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "bigend.h"
#include "dbgtools.h"
#include "memory.h"
#include "owner.h"
#include "support2.h"

namespace {

// Opens resource files, finds their records by type and id, name or index, and writes edited files
// back. An open locates the header, checks the map while it is still big-endian, swaps it to host
// order and stores it in a table entry reached through a cookie refnum. A lookup loads a record on
// first use and keeps its handle in the map's reference; calls that take a handle search the maps
// for that reference. Edits change the map in memory and set changed flags, which an update or
// close uses to rewrite the file. Opening needs RInit first.
constexpr int32 kTableStartEntries = 20;
constexpr int32 kTableGrowEntries = 4;
constexpr int32 kFirstUniqueID = 128;
constexpr int64 kUniqueIDLimit = 0x7FFFFFFF;
constexpr int32 kStagingSize = 4096;
constexpr int32 kPreAllocChunk = 10240;
constexpr int32 kTrailerOffsetSize = 4;  // a carried file's start: the host file's last 4 bytes

bool gStarted;
uInt32 gGranularity = 0x10000;
// An entry whose refnum is 0 is free. RNewFileEntry may grow this block and so move it, therefore
// an entry pointer must be fetched again after a new entry is made.
Handle gTable;  // RsrcFileEntry[]
// The jar maps a refnum to the index of its entry in gTable, not to a pointer, so refnums stay
// good when the table moves.
CookieJar gJar;
int16 gLoadFlag = 1;
int32 gUniqueCounter = kFirstUniqueID;
bool gFailNextMapping;
char gExePath[MAX_PATH + 1];

// The last handle found or handed out, with the path that leads to it. It holds no pointers into a
// map, because an edit moves references; FindHandle walks the path again and compares the handle
// before it believes a hit.
struct {
  RsrcRefnum refnum;
  ResType type;
  Handle handle;
  int32 id;
} gCache;

void ClearCache() { gCache = {}; }
void SetCache(RsrcRefnum r, ResType t, Handle h, int32 id) { gCache = {r, t, h, id}; }

int32 TableCount() { return gTable ? AZGetHandleSize(gTable) / int32(sizeof(RsrcFileEntry)) : 0; }
RsrcFileEntry* Entries() { return reinterpret_cast<RsrcFileEntry*>(*gTable); }

// Size of a record in the data area: the 4-byte length word plus n bytes, rounded up to a multiple
// of 4. For n = 5 this is (5 + 7) & ~3 = 12, that is 4 + 5 + 3 bytes of padding; for n = 0 it is
// 4.
uInt32 RecordSize(uInt32 n) { return (n + 7) & ~3u; }

// ---- The map in memory ----

uInt8* MapBytes(RsrcMapHead* m) { return reinterpret_cast<uInt8*>(m); }
uInt8* TypeList(RsrcMapHead* m) { return MapBytes(m) + m->typeListOffset; }
// The list stores its count less one. A map in its 52-byte form has no type list at all: map size
// and type list offset are then equal, so the room left is 0 and the count is answered as 0
// without reading past the map.
int32 TypeCount(RsrcMapHead* m) {
  if (m->header.mapSize < m->typeListOffset || m->header.mapSize - m->typeListOffset < 4) return 0;
  int32 n;
  std::memcpy(&n, TypeList(m), 4);
  return n + 1;
}
void SetTypeCount(RsrcMapHead* m, int32 n) {
  int32 v = n - 1;
  std::memcpy(TypeList(m), &v, 4);
}
RsrcTypeEntry* TypeAt(RsrcMapHead* m, int32 i) {
  return reinterpret_cast<RsrcTypeEntry*>(TypeList(m) + 4 + kRsrcTypeEntrySize * i);
}
RsrcRef* RefsOf(RsrcMapHead* m, RsrcTypeEntry* t) { return reinterpret_cast<RsrcRef*>(TypeList(m) + t->refOffset); }
int32 FindType(RsrcMapHead* m, ResType type) {
  int32 n = TypeCount(m);
  for (int32 i = 0; i < n; ++i)
    if (TypeAt(m, i)->type == type) return i;
  return -1;
}
// Index of id among the type's references, or -(insertion point) - 1.
int32 FindID(RsrcMapHead* m, RsrcTypeEntry* t, int32 id) {
  RsrcRef* refs = RefsOf(m, t);
  int32 lo = 0, hi = t->countMinus1;
  while (lo <= hi) {
    int32 mid = lo + (hi - lo) / 2;
    if (refs[mid].id < id) lo = mid + 1;
    else if (refs[mid].id > id) hi = mid - 1;
    else return mid;
  }
  return -lo - 1;
}
// Names are Pascal strings, a length byte and then the text, at an offset from the name list; a
// negative offset means the reference has no name. The pointer lies inside the map and goes stale
// when the map is resized.
const uInt8* RefName(RsrcMapHead* m, const RsrcRef* r) {
  return r->nameOffset < 0 ? nullptr : MapBytes(m) + m->nameListOffset + r->nameOffset;
}
// Adds up the type list and the references of all types, which gives the map offset just past the
// last reference. A type with countMinus1 = -1 adds nothing, which RAdd uses while it builds a new
// type.
uInt32 RefsEnd(RsrcMapHead* m) {
  int32 n = TypeCount(m);
  uInt32 end = m->typeListOffset + 4 + uInt32(kRsrcTypeEntrySize) * uInt32(n);
  for (int32 i = 0; i < n; ++i) end += uInt32(kRsrcRefSize) * uInt32(TypeAt(m, i)->countMinus1 + 1);
  return end;
}
bool ReadOnly(const RsrcFileEntry* e) { return (e->map->attrs & kRsrcFileReadOnly) != 0; }
void MarkFileChanged(RsrcFileEntry* e) { e->map->attrs |= kRsrcFileChanged; }

// ---- Checking a map read from outside (big-endian, before it is swapped) ----

bool ValidHeader(const uInt8* h) {
  if (std::memcmp(h, "RSRC", 4) != 0) return false;
  uInt16 version = BEGet16(h + 6);
  return version == 2 || (version >= kRsrcVersion && h[4] == 13 && h[5] == 10);
}

// The file header's places, read and written here only: "RSRC", CR LF, the version, file type
// and creator (text order), then map offset, map size, data offset and data size, big-endian.
struct HeaderPlaces {
  uInt32 mapOffset, mapSize, dataOffset, dataSize;
};
HeaderPlaces GetHeaderPlaces(const uInt8* h) {
  return {BEGet32(h + 16), BEGet32(h + 20), BEGet32(h + 24), BEGet32(h + 28)};
}
// Type and creator are copied byte for byte because they are kept in text order in memory too, so
// SwapMap leaves them alone as well. Note the argument order: type comes before creator here, the
// reverse of RInitEmptyFile and RCreateFile.
void PutHeader(uInt8* h, ResType type, ResType creator, const HeaderPlaces& at) {
  std::memcpy(h, "RSRC\r\n", 6);
  BEPut16(h + 6, kRsrcVersion);
  std::memcpy(h + 8, &type, 4);
  std::memcpy(h + 12, &creator, 4);
  BEPut32(h + 16, at.mapOffset);
  BEPut32(h + 20, at.mapSize);
  BEPut32(h + 24, at.dataOffset);
  BEPut32(h + 28, at.dataSize);
}
// The header of a file without resources: the empty map and data area both at its end.
constexpr HeaderPlaces kEmptyFilePlaces = {kRsrcHeaderSize, 0, kRsrcHeaderSize, 0};

// The layout every writer of the format produces: the type list at 52, each type's references
// sorted by id and following one another in type-list order straight after the type list, and
// the names (when any) after the last reference up to the map's end. The update and the editing
// routines rely on it, so anything else is refused as a malformed map.
MgErr CheckMap(const uInt8* p, uInt32 n) {
  if (n < uInt32(kRsrcMapHeadSize)) return kErrRsrcFileNotFound;
  // A map of just the 52-byte head has no type list and stands for a file without resources.
  if (n == uInt32(kRsrcMapHeadSize)) return kNoErr;
  uInt32 tlo = BEGet32(p + 44), nlo = BEGet32(p + 48);
  if (tlo != uInt32(kRsrcMapHeadSize) || n - tlo < 4) return kErrRsrcFileNotFound;
  int32 countMinus1 = int32(BEGet32(p + tlo));
  if (countMinus1 < -1) return kErrRsrcFileNotFound;
  uInt32 nTypes = uInt32(countMinus1 + 1), refStart;
  // The product is checked for overflow before it is compared, and the comparison subtracts from
  // the known size instead of adding to the file's number, so a huge count cannot wrap round to a
  // small one.
  if (!BECheckedMul(nTypes, kRsrcTypeEntrySize, &refStart) || refStart > n - tlo - 4) return kErrRsrcFileNotFound;
  refStart += 4;  // from the type list's start
  if (nTypes == 0) return nlo == 0 || nlo <= n ? kNoErr : kErrRsrcFileNotFound;
  // Distinct types: sort a copy of the codes.
  uInt32* codes = reinterpret_cast<uInt32*>(AZNewPtr(int32(nTypes * 4)));
  if (!codes) return kErrMemFull;
  MgErr err = kNoErr;
  uInt32 at = refStart;
  bool anyName = false;
  for (uInt32 i = 0; i < nTypes && !err; ++i) {
    const uInt8* te = p + tlo + 4 + kRsrcTypeEntrySize * i;
    // The codes are collected to find duplicates by sorting. FindType answers the first match, so
    // the references of a second entry with the same code could not be reached by type and id.
    std::memcpy(&codes[i], te, 4);
    int32 cm1 = int32(BEGet32(te + 4));
    uInt32 refOff = BEGet32(te + 8), bytes;
    // Here at never exceeds n - tlo, as the type list and each earlier run of references were
    // checked to fit, so the subtraction cannot wrap. A type without references (cm1 = -1) is
    // refused too; RRemove keeps to this by dropping a type with its last reference.
    if (cm1 < 0 || refOff != at || !BECheckedMul(uInt32(cm1) + 1, kRsrcRefSize, &bytes) || bytes > n - tlo - at) {
      err = kErrRsrcFileNotFound;
      break;
    }
    for (uInt32 k = 0; k <= uInt32(cm1); ++k) {
      const uInt8* r = p + tlo + at + kRsrcRefSize * k;
      // Strictly ascending ids serve FindID's binary search and also rule out two references with
      // the same id.
      if (k > 0 && int32(BEGet32(r)) <= int32(BEGet32(r - kRsrcRefSize))) {
        err = kErrRsrcFileNotFound;
        break;
      }
      if (int32(BEGet32(r + 4)) != -1) anyName = true;
    }
    at += bytes;
  }
  if (!err) {
    std::sort(codes, codes + nTypes);
    if (std::adjacent_find(codes, codes + nTypes) != codes + nTypes) err = kErrRsrcFileNotFound;
  }
  AZDisposePtr(reinterpret_cast<Ptr>(codes));
  if (err) return err;
  uInt32 refsEnd = tlo + at;
  // Without a name list the map must end at its last reference and no reference may name an
  // offset. With one, the list must start right there, since RAdd appends names at the map's end
  // and RRemove closes gaps on that assumption.
  if (nlo == 0) return !anyName && n == refsEnd ? kNoErr : kErrRsrcFileNotFound;
  if (nlo != refsEnd) return kErrRsrcFileNotFound;
  // Every name lies whole inside the name list.
  uInt32 namesLen = n - nlo;
  for (const uInt8* r = p + tlo + refStart; r < p + refsEnd; r += kRsrcRefSize) {
    int32 off = int32(BEGet32(r + 4));
    if (off == -1) continue;
    // The length byte itself must lie in the list, then the text after it. With a name list of 6
    // bytes and a name at offset 2, the length byte may be at most 6 - 2 - 1 = 3.
    if (off < 0 || uInt32(off) >= namesLen || p[nlo + off] > namesLen - uInt32(off) - 1) return kErrRsrcFileNotFound;
  }
  return kNoErr;
}

// Swaps a checked map between big-endian and host order, in place.
void SwapMap(uInt8* p, uInt32 n, bool toHost) {
  ByteSwap16(p + 6);
  for (uInt32 off = 16; off < uInt32(kRsrcMapHeadSize); off += 4) ByteSwap32(p + off);
  if (n <= uInt32(kRsrcMapHeadSize)) return;
  const uInt32 tlo = kRsrcMapHeadSize;  // checked by CheckMap
  int32 cm1;
  if (toHost) {
    ByteSwap32(p + tlo);
    std::memcpy(&cm1, p + tlo, 4);
  } else {
    std::memcpy(&cm1, p + tlo, 4);
    ByteSwap32(p + tlo);
  }
  uInt32 nRefs = 0;
  for (int32 i = 0; i <= cm1; ++i) {
    uInt8* te = p + tlo + 4 + kRsrcTypeEntrySize * i;
    int32 c;
    if (toHost) {
      ByteSwap32(te + 4);
      ByteSwap32(te + 8);
      std::memcpy(&c, te + 4, 4);
    } else {
      std::memcpy(&c, te + 4, 4);
      ByteSwap32(te + 4);
      ByteSwap32(te + 8);
    }
    nRefs += uInt32(c) + 1;
  }
  uInt8* r = p + tlo + 4 + kRsrcTypeEntrySize * (cm1 + 1);
  for (uInt32 k = 0; k < nRefs; ++k, r += kRsrcRefSize)
    for (int32 f = 0; f < kRsrcRefSize; f += 4) ByteSwap32(r + f);
}

// ---- Reading from the host file, an image or a view ----

struct Source {
  File file;
  const uInt8* image;
  uInt32 size;
};

// Positions and sizes pass through the file calls as int32, so values above 0x7FFFFFFF are refused
// before they would turn negative.
MgErr ReadAt(File f, uInt32 pos, void* buf, uInt32 n) {
  if (pos > 0x7FFFFFFFu || n > 0x7FFFFFFFu) return kErrEOF;
  MG_TRY(FSetFilePos(f, int32(pos), kFromStart));
  int32 got = 0;
  return FRead(f, int32(n), &got, buf);
}
MgErr WriteAt(File f, uInt32 pos, const void* buf, uInt32 n) {
  if (pos > 0x7FFFFFFFu || n > 0x7FFFFFFFu) return kErrDiskFull;
  MG_TRY(FSetFilePos(f, int32(pos), kFromStart));
  int32 put = 0;
  return FWrite(f, int32(n), &put, buf);
}
// The range test against the source's size comes first and covers both cases; for an image it is
// what keeps the copy inside the block.
MgErr SourceRead(const Source& s, uInt32 pos, void* buf, uInt32 n) {
  if (!BERangeOK(pos, n, s.size)) return kErrEOF;
  if (s.image) {
    std::memcpy(buf, s.image + pos, n);
    return kNoErr;
  }
  return ReadAt(s.file, pos, buf, n);
}

// Reads bytes of the data area at a data offset (already checked against the data size).
MgErr ReadData(RsrcFileEntry* e, uInt32 off, void* buf, uInt32 n) {
  if (e->data) {
    std::memcpy(buf, e->data + off, n);
    return kNoErr;
  }
  return ReadAt(e->file, e->map->header.dataOffset + off, buf, n);
}

// The length of the record at a data offset, checked to lie whole within the data area.
MgErr RecordLength(RsrcFileEntry* e, uInt32 off, uInt32* len) {
  uInt32 dataSize = e->map->header.dataSize;
  // The first test makes the subtraction in the second one valid. With a data size of 20 and an
  // offset of 12, 8 bytes are left, and the length read below may be at most 20 - 12 - 4 = 4.
  if (off > dataSize || 4 > dataSize - off) return kErrEOF;
  uInt8 b[4];
  MG_TRY(ReadData(e, off, b, 4));
  uInt32 n = BEGet32(b);
  // The upper limit keeps the length positive as an int32 and leaves room for RecordSize to round
  // up without overflow.
  if (n > dataSize - off - 4 || n > 0x7FFFFFF0u) return kErrEOF;
  *len = n;
  return kNoErr;
}

MgErr LoadRef(RsrcFileEntry* e, RsrcRef* ref, Handle* out) {
  uInt32 len;
  MG_TRY(RecordLength(e, ref->dataOffset, &len));
  Handle h = AZNewHandle(int32(len));
  if (!h) return kErrMemFull;
  if (len) {
    if (MgErr err = ReadData(e, ref->dataOffset + 4, *h, len); err != kNoErr) {
      AZDisposeHandle(h);
      return err;
    }
  }
  // The reference takes the handle only after the read succeeded, so a failed load leaves it null
  // and the next lookup tries again. From here the open file owns the handle until
  // RReleaseResource, RDetachResource or RRemove takes it out, or the entry is closed.
  ref->handle = h;
  *out = h;
  return kNoErr;
}

// ---- The table ----

MgErr GetEntry(RsrcRefnum refnum, RsrcFileEntry** out) {
  if (!gStarted) return kErrRsrcFileNotFound;
  uInt32 idx = 0;
  if (GetCookieValue(gJar, refnum, &idx) != kNoErr || int32(idx) >= TableCount()) return kErrRsrcFileNotFound;
  RsrcFileEntry* e = Entries() + idx;
  // The index from the jar is checked against the entry itself, so a freed entry (refnum 0) or one
  // now used by another file is not answered for this refnum.
  if (e->refnum != refnum) return kErrRsrcFileNotFound;
  *out = e;
  return kNoErr;
}

// The first free entry (the table grows by 4 when none is), with a new refnum.
MgErr RNewFileEntry(RsrcFileEntry** out) {
  int32 n = TableCount(), i = 0;
  while (i < n && Entries()[i].refnum != 0) ++i;
  if (i == n) MG_TRY(AZSetHandleSizeClear(gTable, (n + kTableGrowEntries) * int32(sizeof(RsrcFileEntry))));
  // The cookie's value is the entry's index. If no cookie can be made, a table that has already
  // grown simply keeps its extra zeroed entries, which count as free.
  Cookie c = NewCookie(gJar, uInt32(i));
  if (c == 0) return kErrMemFull;
  RsrcFileEntry* e = Entries() + i;
  std::memset(e, 0, sizeof *e);
  e->refnum = c;
  *out = e;
  return kNoErr;
}

void FreeEntry(RsrcFileEntry* e) {
  (void)DisposeCookie(gJar, e->refnum, nullptr);
  if (gCache.refnum == e->refnum) ClearCache();
  // Zeroing is what marks the entry free, so everything it owned must be gone before:
  // ReleaseEntryData runs first, and the caller keeps the file in a local variable to close it
  // afterwards.
  std::memset(e, 0, sizeof *e);
}

// Answers kNoErr for a plain file, so it can stand in MG_TRY. Calls that use e->map need it,
// because a chain entry has no map.
MgErr ChainRefusal(RsrcFileEntry* e, const char* text) {
  if (e->kind != kRsrcEntryChain) return kNoErr;
  DbgPrintf("%s", text);
  return kErrBadArg;
}

// Finds the loaded handle in every open file; the last-hit cache is tried first.
bool FindHandle(Handle h, RsrcFileEntry** pe, RsrcRef** pr, ResType* pt) {
  if (!h || !gStarted) return false;
  if (gCache.handle == h) {
    RsrcFileEntry* e;
    // The cached path is followed afresh through type and id. If the resource was removed,
    // released or its file closed since, some step fails or the handles differ, and the full
    // search runs.
    if (GetEntry(gCache.refnum, &e) == kNoErr && e->kind == kRsrcEntryFile) {
      int32 ti = FindType(e->map, gCache.type);
      if (ti >= 0) {
        RsrcTypeEntry* t = TypeAt(e->map, ti);
        int32 k = FindID(e->map, t, gCache.id);
        if (k >= 0 && RefsOf(e->map, t)[k].handle == h) {
          *pe = e;
          *pr = RefsOf(e->map, t) + k;
          *pt = t->type;
          return true;
        }
      }
    }
  }
  int32 n = TableCount();
  for (int32 i = 0; i < n; ++i) {
    RsrcFileEntry* e = Entries() + i;
    if (e->refnum == 0 || e->kind != kRsrcEntryFile) continue;
    int32 nt = TypeCount(e->map);
    for (int32 ti = 0; ti < nt; ++ti) {
      RsrcTypeEntry* t = TypeAt(e->map, ti);
      RsrcRef* refs = RefsOf(e->map, t);
      for (int32 k = 0; k <= t->countMinus1; ++k) {
        if (refs[k].handle == h) {
          *pe = e;
          *pr = refs + k;
          *pt = t->type;
          SetCache(e->refnum, t->type, h, refs[k].id);
          return true;
        }
      }
    }
  }
  return false;
}

// ---- Editing the map ----

// Makes room for n bytes at map offset pos (the map handle has already grown).
void OpenGap(RsrcFileEntry* e, uInt32 pos, uInt32 n, uInt32 oldSize) {
  uInt8* p = MapBytes(e->map);
  std::memmove(p + pos + n, p + pos, oldSize - pos);
}
// Moves the bytes behind the gap down over it. The handle keeps its size, so the caller lowers its
// own size count and shrinks the map at the end.
void CloseGap(RsrcFileEntry* e, uInt32 pos, uInt32 n, uInt32 oldSize) {
  uInt8* p = MapBytes(e->map);
  std::memmove(p + pos, p + pos + n, oldSize - pos - n);
}
// Resizing may move the map, so e->map is set again; the caller must also refetch its own map,
// type and reference pointers. header.mapSize is not touched here and has to be set once the edit
// is complete.
MgErr ResizeMap(RsrcFileEntry* e, uInt32 size) {
  MG_TRY(AZSetHandleSize(e->mapHandle, int32(size)));
  e->map = reinterpret_cast<RsrcMapHead*>(*e->mapHandle);
  return kNoErr;
}
void MakeEmptyMap(RsrcMapHead* m) {
  m->header.mapOffset = kRsrcHeaderSize;
  m->header.mapSize = kRsrcMapHeadSize;
  m->header.dataOffset = kRsrcHeaderSize;
  m->header.dataSize = 0;
  m->typeListOffset = kRsrcMapHeadSize;
  m->nameListOffset = 0;
}

// ---- Writing ----

// One record at an absolute file position: the length word and the first 4092 bytes go out
// together through the staging buffer, the rest of a larger record after them.
MgErr WriteRecord(File f, uInt32 pos, const uInt8* bytes, uInt32 n) {
  uInt8 stage[kStagingSize];
  BEPut32(stage, n);
  uInt32 first = std::min<uInt32>(n, kStagingSize - 4);
  if (first) std::memcpy(stage + 4, bytes, first);
  uInt32 staged = 4 + first;
  if (first == n) {
    uInt32 size = RecordSize(n);
    std::memset(stage + staged, 0, size - staged);
    return WriteAt(f, pos, stage, size);
  }
  MG_TRY(WriteAt(f, pos, stage, staged));
  int32 put = 0;
  MG_TRY(FWrite(f, int32(n - first), &put, bytes + first));
  uInt32 pad = RecordSize(n) - 4 - n;
  static const uInt8 kZeros[4] = {};
  return pad ? FWrite(f, int32(pad), &put, kZeros) : kNoErr;
}

// Writes the map at 32 + the data size, cuts the file after it, then the header at 0.
MgErr WriteMap(RsrcFileEntry* e, uInt32 dataSize) {
  RsrcMapHead* m = e->map;
  uInt32 mapSize = m->header.mapSize, mapOffset;
  // Map offset and map size must together stay within an int32, as the file calls take signed
  // positions.
  if (!BECheckedAdd(kRsrcHeaderSize, dataSize, &mapOffset) || mapOffset > 0x7FFFFFFFu - mapSize) return kErrDiskFull;
  Ptr copy = AZNewPtr(int32(mapSize));
  if (!copy) return kErrMemFull;
  std::memcpy(copy, m, mapSize);
  RsrcMapHead* c = reinterpret_cast<RsrcMapHead*>(copy);
  int32 nt = TypeCount(c);
  for (int32 i = 0; i < nt; ++i) {
    RsrcTypeEntry* t = TypeAt(c, i);
    RsrcRef* refs = RefsOf(c, t);
    // Handles are addresses of this run and mean nothing in a file. They are cleared in the copy,
    // so the loaded resources stay loaded, and before the swap, because the walk needs host-order
    // counts.
    for (int32 k = 0; k <= t->countMinus1; ++k) refs[k].handle = nullptr;
  }
  SwapMap(copy, mapSize, false);
  // The map starts with a copy of the header.
  PutHeader(copy, m->header.fileType, m->header.creator, {mapOffset, mapSize, kRsrcHeaderSize, dataSize});
  // The header at 0 goes out last because it points to the map: when writing the map or cutting
  // the file fails, the header is not touched. The map in memory takes the new places only after
  // all three steps succeeded.
  MgErr err = WriteAt(e->file, mapOffset, copy, mapSize);
  if (!err) err = FSetEOF(e->file, int32(mapOffset + mapSize));
  if (!err) err = WriteAt(e->file, 0, copy, kRsrcHeaderSize);
  AZDisposePtr(copy);
  if (err) return err;
  m->header.dataOffset = kRsrcHeaderSize;
  m->header.dataSize = dataSize;
  m->header.mapOffset = mapOffset;
  return kNoErr;
}

// The ref pointers lead into the map, so the map must not be resized while an update runs. len is
// filled only for unchanged records, the ones that may have to be read from the file.
struct UpdItem {
  RsrcRef* ref;
  uInt32 len;   // on-disk length of an unchanged record
  Handle temp;  // bytes read ahead of the writes
};

// Compacts the data area: unchanged records close up in file order, changed ones follow, and the
// map comes after them. Space left by removed or replaced records is regained this way. Does
// nothing when the file is not marked changed, and the mark is cleared only after the flush
// succeeded, so a failed update can be tried again.
MgErr UpdateEntry(RsrcFileEntry* e) {
  RsrcMapHead* m = e->map;
  if (!(m->attrs & kRsrcFileChanged)) return kNoErr;
  if (ReadOnly(e)) return kErrFilePerm;
  int32 nt = TypeCount(m);
  // A file whose last resource was removed shrinks to its bare header, with a map size of 0 on
  // disk; in memory the entry keeps a 52-byte empty map.
  if (nt == 0) {
    uInt8 h[kRsrcHeaderSize];
    PutHeader(h, m->header.fileType, m->header.creator, kEmptyFilePlaces);
    MG_TRY(WriteAt(e->file, 0, h, kRsrcHeaderSize));
    MG_TRY(FSetEOF(e->file, kRsrcHeaderSize));
    MG_TRY(FFlush(e->file));
    MakeEmptyMap(m);
    m->attrs &= ~kRsrcFileChanged;
    return kNoErr;
  }
  // All references, type by type in id order; the unchanged ones first, sorted by data offset.
  int32 total = 0;
  for (int32 i = 0; i < nt; ++i) total += TypeAt(m, i)->countMinus1 + 1;
  UpdItem* items = reinterpret_cast<UpdItem*>(AZNewPtrClear(total * int32(sizeof(UpdItem))));
  if (!items) return kErrMemFull;
  int32 nUnchanged = 0;
  // The first pass collects unchanged references and the second changed ones, both into the same
  // array; w runs on, so nUnchanged is where the second group starts.
  for (int32 pass = 0, w = 0; pass < 2; ++pass) {
    for (int32 i = 0; i < nt; ++i) {
      RsrcTypeEntry* t = TypeAt(m, i);
      RsrcRef* refs = RefsOf(m, t);
      for (int32 k = 0; k <= t->countMinus1; ++k) {
        bool changed = (refs[k].attrs & kRsrcAttrChanged) != 0;
        if (changed == (pass == 1)) items[w++].ref = refs + k;
      }
    }
    if (pass == 0) nUnchanged = w;
  }
  std::stable_sort(items, items + nUnchanged,
                   [](const UpdItem& a, const UpdItem& b) { return a.ref->dataOffset < b.ref->dataOffset; });
  MgErr err = kNoErr;
  // Lengths of the unchanged records, each checked against the data area before anything is
  // written.
  for (int32 i = 0; i < nUnchanged && !err; ++i) err = RecordLength(e, items[i].ref->dataOffset, &items[i].len);
  // The run of unchanged records that already sit where they belong stays in place.
  uInt32 pos = 0;
  int32 kept = 0;
  // Records are written from offset 32 on, so only a data area that already starts there can have
  // records in their final place. With records of 8, 8 and 12 bytes at 0, 8 and 16 and the second
  // removed, the first is kept, pos becomes 8 and the third moves from 16 to 8.
  if (!err && m->header.dataOffset == uInt32(kRsrcHeaderSize)) {
    while (kept < nUnchanged && items[kept].ref->dataOffset == pos) {
      pos += RecordSize(items[kept].len);
      ++kept;
    }
  }
  // The others move down one after another, each read just before it is written, which is safe
  // while no record's new place reaches into the old place of the next one. A damaged file
  // (overlapping records) or a loaded record grown without being marked changed can break that:
  // then every one of them is read before the first write.
  bool readAhead = false;
  {
    // Tracks where each moved record would end, as an absolute position, and compares it with the
    // old start of the following one. A loaded record counts with its handle's present size,
    // because that is what gets written. The sum is 64 bits wide so that damaged offsets cannot
    // wrap it.
    uInt64 end = uInt64(kRsrcHeaderSize) + pos;
    for (int32 i = kept; i < nUnchanged && !err; ++i) {
      Handle h = items[i].ref->handle;
      end += RecordSize(h ? uInt32(AZGetHandleSize(h)) : items[i].len);
      if (i + 1 < nUnchanged && end > uInt64(m->header.dataOffset) + items[i + 1].ref->dataOffset) readAhead = true;
    }
  }
  auto readOld = [e](UpdItem& it) -> MgErr {
    it.temp = AZNewHandle(int32(it.len));
    if (!it.temp) return kErrMemFull;
    // Reads through the reference's old offset and the map's old data offset. The loop below
    // changes a reference's offset only after its record is written, and WriteMap sets the data
    // offset at the very end.
    return it.len ? ReadData(e, it.ref->dataOffset + 4, *it.temp, it.len) : kNoErr;
  };
  if (readAhead)
    for (int32 i = kept; i < nUnchanged && !err; ++i)
      if (!items[i].ref->handle) err = readOld(items[i]);
  for (int32 i = kept; i < total && !err; ++i) {
    UpdItem& it = items[i];
    // A loaded handle is preferred to the bytes on disk; the temporary copy serves records that
    // are not loaded, so an update does not load them for good.
    Handle src = it.ref->handle ? it.ref->handle : it.temp;
    if (!src && i < nUnchanged) {
      if ((err = readOld(it)) != kNoErr) break;
      src = it.temp;
    }
    if (!src) {  // a changed reference always holds its data
      err = kErrBadArg;
      break;
    }
    uInt32 n = uInt32(AZGetHandleSize(src)), next;
    // The margin below 0x7FFFFFFF leaves room for the 32-byte header in front of the data area, so
    // the absolute position still fits an int32.
    if (!BECheckedAdd(pos, RecordSize(n), &next) || next > 0x7FFFFF00u) {
      err = kErrDiskFull;
      break;
    }
    err = WriteRecord(e->file, kRsrcHeaderSize + pos, *src, n);
    if (err) break;
    it.ref->dataOffset = pos;
    it.ref->attrs &= ~kRsrcAttrChanged;
    pos = next;
    if (it.temp) {
      AZDisposeHandle(it.temp);
      it.temp = nullptr;
    }
  }
  // After an error, records read ahead may still hold their temporary handles; those already
  // written have set theirs to null.
  for (int32 i = 0; i < total; ++i)
    if (items[i].temp) AZDisposeHandle(items[i].temp);
  AZDisposePtr(reinterpret_cast<Ptr>(items));
  if (!err) err = WriteMap(e, pos);
  if (!err) err = FFlush(e->file);
  if (!err) m->attrs &= ~kRsrcFileChanged;
  return err;
}

void ReleaseEntryData(RsrcFileEntry* e) {
  // The loaded resources go first, since their handles are found only through the map, which the
  // steps below give back.
  if (e->kind == kRsrcEntryFile && e->map) {
    int32 nt = TypeCount(e->map);
    for (int32 i = 0; i < nt; ++i) {
      RsrcTypeEntry* t = TypeAt(e->map, i);
      RsrcRef* refs = RefsOf(e->map, t);
      for (int32 k = 0; k <= t->countMinus1; ++k) {
        if (refs[k].handle) AZDisposeHandle(refs[k].handle);
        refs[k].handle = nullptr;
      }
    }
  }
  // The view field has two meanings: with a file it is a mapped view, without one it is the image
  // handle passed to ROpenRefNum, which the entry has owned since the open succeeded. For an image
  // the map lies inside that handle and mapHandle is null.
  if (e->kind == kRsrcEntryFile && e->view) {
    if (e->file) UnmapViewOfFile(e->view);
    else AZDisposeHandle(static_cast<Handle>(e->view));
  }
  if (e->kind == kRsrcEntryChain) AZDisposePtr(reinterpret_cast<Ptr>(e->mapHandle));
  else if (e->mapHandle) AZDisposeHandle(e->mapHandle);
  e->view = nullptr;
  e->mapHandle = nullptr;
  e->map = nullptr;
}

MgErr CloseEntry(RsrcFileEntry* e, bool force) {
  MgErr err = kNoErr;
  // A chain entry uses its fields differently: file holds the member count and mapHandle a plain
  // block of refnums. Closing the chain closes its members. RNewChain admits only plain files as
  // members, so this goes no more than one level deep.
  if (e->kind == kRsrcEntryChain) {
    int32 n = int32(reinterpret_cast<uInt32>(e->file));
    const RsrcRefnum* members = reinterpret_cast<const RsrcRefnum*>(e->mapHandle);  // a plain block
    for (int32 i = 0; i < n; ++i) {
      MgErr me = RCloseFile(members[i]);
      if (!err && me != kErrRsrcFileNotFound) err = me;  // a member closed on its own is gone
    }
    ReleaseEntryData(e);
    FreeEntry(e);
    return err;
  }
  err = UpdateEntry(e);
  // Without force, a file whose update failed stays open with its changes, and the caller can try
  // again. With force the entry is let go and the error is still answered.
  if (err && !force) return err;
  File f = e->file;
  // The file handle was copied out above because FreeEntry zeroes the entry. The view is unmapped
  // before the file is closed.
  ReleaseEntryData(e);
  FreeEntry(e);
  if (f) {
    MgErr ce = FClose(f);
    if (!err) err = ce;
  }
  return err;
}

// A path set with RSetExecutablePath takes the place of the application's own path. The caller
// owns the path it gets.
MgErr ExecutablePathToPath(Path* pp) {
  PathOwner p(FEmptyPath(nullptr));
  if (!p) return kErrMemFull;
  if (gExePath[0]) {
    Path out = p.get();
    MG_TRY(FTextToPath(reinterpret_cast<const uInt8*>(gExePath), int32(std::strlen(gExePath)), &out));
  } else {
    MG_TRY(FAppPath(p.get()));
  }
  *pp = p.release();
  return kNoErr;
}

// A read-only view of a resource file's data, unmapped when not handed to the file's entry.
void UnmapView(void* view) { UnmapViewOfFile(view); }
using ViewOwner = Owner<void*, UnmapView>;

}  // namespace

extern "C" {

// May be called again at no cost. Either both the table and the cookie jar exist afterwards or
// neither does, so a failed start can be repeated.
MgErr RInit() {
  if (gStarted) return kNoErr;
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  // A mapped view may start only at a multiple of the allocation granularity; ROpenRefNum rounds
  // its view offsets down with this value.
  gGranularity = si.dwAllocationGranularity ? si.dwAllocationGranularity : 0x10000;
  gTable = AZNewHandleClear(kTableStartEntries * int32(sizeof(RsrcFileEntry)));
  gJar = gTable ? NewCookieJar() : nullptr;
  if (!gJar) {
    if (gTable) AZDisposeHandle(gTable);
    gTable = nullptr;
    return kErrMemFull;
  }
  ClearCache();
  gStarted = true;
  return kNoErr;
}

void RShutdown() {
  if (!gStarted) return;
  // Files still open are written back and closed; a file whose update fails is let go.
  for (int32 pass = 0; pass < 2; ++pass)
    for (int32 i = 0; i < TableCount(); ++i) {
      RsrcFileEntry* e = Entries() + i;
      // Chains are closed in the first pass, and their members through RCloseFile, which leaves a
      // member open when its update fails. The second pass closes whatever is left by force.
      if (e->refnum && (pass == 1 || e->kind == kRsrcEntryChain)) (void)CloseEntry(e, true);
    }
  (void)DisposeCookieJar(gJar);
  AZDisposeHandle(gTable);
  gJar = nullptr;
  gTable = nullptr;
  ClearCache();
  gStarted = false;
}

MgErr RInitEmptyFile(File f, ResType creator, ResType type) {
  uInt8 h[kRsrcHeaderSize];
  PutHeader(h, type, creator, kEmptyFilePlaces);
  int32 put = 0;
  MG_TRY(FSetFilePos(f, 0, kFromStart));
  MG_TRY(FWrite(f, kRsrcHeaderSize, &put, h));
  // Cutting the file at 32 bytes drops former contents, so the call also empties an existing file.
  return FSetEOF(f, kRsrcHeaderSize);
}

MgErr RCreateFile(Path p, Bool32 replace, ResType creator, ResType type, int32 perm) {
  File f = nullptr;
  MG_TRY(FCreateFile(&f, p, perm, kAccessReadWrite, kDenyNone, nullptr, !replace, creator, type));
  // The file is closed whether or not the header could be written, and the first error is the one
  // answered.
  MgErr err = RInitEmptyFile(f, creator, type);
  MgErr ce = FClose(f);
  return err ? err : ce;
}

MgErr ROpenFile(Path p, int32 mode, RsrcRefnum* refnum, ResType* type, ResType* creator) {
  if (refnum) *refnum = 0;
  if (!refnum || (mode != kRsrcReadWrite && mode != kRsrcReadOnly)) return kErrBadArg;
  if (!gStarted) return kErrRsrcFileNotFound;
  File f = nullptr;
  MG_TRY(FOpen(&f, p, mode == kRsrcReadOnly ? kAccessRead : kAccessReadWrite, kDenyNone));
  return ROpenRefNum(f, mode, refnum, type, creator, nullptr);
}

MgErr ROpenPath(Path p, int32 mode, RsrcRefnum* refnum) {
  // A null or relative path means the running executable, whose resources ROpenRefNum finds
  // through the offset in the file's last 4 bytes.
  if (p && !FIsPathOfType(p, kRelPath)) return ROpenFile(p, mode, refnum, nullptr, nullptr);
  PathOwner exe;
  MG_TRY(ExecutablePathToPath(exe.out()));
  return ROpenFile(exe.get(), mode, refnum, nullptr, nullptr);
}

// Takes over the file in all cases, closing it on failure. An image is taken over only on success
// and must then keep its block in place while open, because map and data pointers lead straight
// into it. Images can only be opened read-only.
MgErr ROpenRefNum(File f, int32 mode, RsrcRefnum* refnum, ResType* type, ResType* creator, Handle image) {
  MgErr err = kNoErr;
  // The file, its view and the map are given back on every failure; the entry takes them at the end.
  FileOwner file(f);
  ViewOwner view;
  AZOwner mapHandle;
  if (refnum) *refnum = 0;
  if (!refnum || (mode != kRsrcReadWrite && mode != kRsrcReadOnly)) return kErrBadArg;
  if (image && (f || mode != kRsrcReadOnly)) return kErrBadArg;
  if (!image && !f) return kErrBadArg;
  if (!gStarted) return kErrRsrcFileNotFound;

  Source src{f, nullptr, 0};
  if (image) {
    int32 n = AZGetHandleSize(image);
    if (n < 0) return kErrBadArg;
    src.image = *image;
    src.size = uInt32(n);
  } else {
    int32 n = 0;
    if ((err = FGetEOF(f, &n)) != kNoErr) return err;
    src.size = uInt32(n);
  }
  // The header at the start, else at the offset named by the last 4 bytes (little-endian).
  if (src.size < uInt32(kRsrcHeaderSize)) return kErrRsrcFileNotFound;
  uInt8 hdr[kRsrcHeaderSize];
  uInt32 start = 0;
  if ((err = SourceRead(src, 0, hdr, kRsrcHeaderSize)) != kNoErr) return err;
  if (!ValidHeader(hdr)) {
    uInt8 tail[kTrailerOffsetSize];
    if ((err = SourceRead(src, src.size - kTrailerOffsetSize, tail, kTrailerOffsetSize)) != kNoErr) return err;
    // Last bytes 00 20 00 00 give a start of 0x2000 = 8192. The offsets in a carried file's header
    // count from that start: a data offset of 32 there becomes 8224 in the host file.
    start = uInt32(tail[0]) | uInt32(tail[1]) << 8 | uInt32(tail[2]) << 16 | uInt32(tail[3]) << 24;
    if (start == 0 || !BERangeOK(start, kRsrcHeaderSize, src.size)) return kErrRsrcFileNotFound;
    if ((err = SourceRead(src, start, hdr, kRsrcHeaderSize)) != kNoErr) return err;
    if (!ValidHeader(hdr)) return kErrRsrcFileNotFound;
  }
  const HeaderPlaces at = GetHeaderPlaces(hdr);
  uInt32 mapOff = at.mapOffset, mapSize = at.mapSize;
  uInt32 dataOff = at.dataOffset, dataSize = at.dataSize;
  uInt32 avail = src.size - start;
  // Map and data area must lie in the file; the data area never covers the header.
  if (!BERangeOK(dataOff, dataSize, avail) || (mapSize && !BERangeOK(mapOff, mapSize, avail))) return kErrEOF;
  if (dataSize && dataOff < uInt32(kRsrcHeaderSize)) return kErrRsrcFileNotFound;
  if (mapSize && mapSize < uInt32(kRsrcMapHeadSize)) return kErrRsrcFileNotFound;
  if (mapSize > 0x7FFFFFF0u) return kErrRsrcFileNotFound;

  RsrcMapHead* m = nullptr;
  uInt8* inImage = nullptr;
  // A file without resources has no map on disk; it gets a zeroed head in memory so that later
  // code finds a map in every plain file's entry.
  if (mapSize == 0) {
    mapHandle.reset(AZNewHandleClear(kRsrcMapHeadSize));
    if (!mapHandle) return kErrMemFull;
  } else if (image) {
    inImage = *image + start + mapOff;
    // The image's map is checked where it lies and is not changed yet, so an image refused here,
    // or for want of a table entry below, goes back to the caller with its bytes as they came.
    if ((err = CheckMap(inImage, mapSize)) != kNoErr) return err;
  } else {
    mapHandle.reset(AZNewHandle(int32(mapSize)));
    if (!mapHandle) return kErrMemFull;
    if ((err = ReadAt(f, start + mapOff, *mapHandle.get(), mapSize)) != kNoErr) return err;
    if ((err = CheckMap(*mapHandle.get(), mapSize)) != kNoErr) return err;
  }
  // The data: in the image, in a read-only view of the file, or read from the file on demand.
  uInt8* data = nullptr;
  uInt32 dataLen = 0;
  if (image) {
    data = *image + start + dataOff;
    dataLen = dataSize;
  } else if (mode == kRsrcReadOnly && dataSize) {
    uInt32 absData = start + dataOff;
    // With a granularity of 65536 and data at 70000, the view starts at 65536 and is 4464 +
    // dataSize bytes long; the data begins 4464 bytes into it.
    uInt32 viewStart = absData - absData % gGranularity;
    HANDLE fm = nullptr;
    // When the mapping or the view cannot be made, the open goes on with a null data pointer and
    // the records are read from the file.
    if (!gFailNextMapping) fm = CreateFileMappingA(static_cast<HANDLE>(f), nullptr, PAGE_READONLY, 0, 0, nullptr);
    gFailNextMapping = false;
    if (fm) {
      view.reset(MapViewOfFile(fm, FILE_MAP_READ, 0, viewStart, absData - viewStart + dataSize));
      // The view keeps the mapping alive by itself, so the mapping's handle is not needed any
      // longer.
      CloseHandle(fm);
    }
    if (view) {
      data = static_cast<uInt8*>(view.get()) + (absData - viewStart);
      dataLen = absData - viewStart + dataSize;
    }
  }
  RsrcFileEntry* e = nullptr;
  if ((err = RNewFileEntry(&e)) != kNoErr) return err;
  // From here nothing fails.
  if (inImage) {
    SwapMap(inImage, mapSize, true);
    m = reinterpret_cast<RsrcMapHead*>(inImage);
  } else {
    if (mapSize) SwapMap(*mapHandle.get(), mapSize, true);
    m = reinterpret_cast<RsrcMapHead*>(*mapHandle.get());
  }
  // The header used is the one found at the start, not the copy that opens the map. Its number
  // fields are still big-endian after this copy, so version, offsets and sizes are all set again
  // below; type and creator stay in text order.
  std::memcpy(&m->header, hdr, kRsrcHeaderSize);
  m->header.version = BEGet16(hdr + 6);
  if (m->header.version == 2) {
    // An old-version header is brought to the present form in memory.
    m->header.version = kRsrcVersion;
    m->header.crlf[0] = 13;
    m->header.crlf[1] = 10;
  }
  // Both offsets become absolute positions in the host file, which is what ReadData expects when
  // it reads from the file.
  m->header.mapOffset = start + mapOff;
  m->header.mapSize = mapSize ? mapSize : uInt32(kRsrcMapHeadSize);
  m->header.dataOffset = start + dataOff;
  m->header.dataSize = dataSize;
  if (mapSize == 0) {
    m->typeListOffset = kRsrcMapHeadSize;
    m->nameListOffset = 0;
  } else if (TypeCount(m) == 0 && mapHandle) {
    // A map whose type list is empty is kept in its 52-byte form.
    (void)AZSetHandleSize(mapHandle.get(), kRsrcMapHeadSize);
    m = reinterpret_cast<RsrcMapHead*>(*mapHandle.get());
    m->header.mapSize = kRsrcMapHeadSize;
    m->typeListOffset = kRsrcMapHeadSize;
    m->nameListOffset = 0;
  }
  m->reserved = 0;
  m->refnum = e->refnum;
  // A resource file carried inside another file is never written: an update would overwrite
  // the host file's own bytes.
  m->attrs = (mode == kRsrcReadOnly || start != 0) ? uInt32(kRsrcFileReadOnly) : 0u;
  int32 nt = TypeCount(m);
  for (int32 i = 0; i < nt; ++i) {
    RsrcTypeEntry* t = TypeAt(m, i);
    RsrcRef* refs = RefsOf(m, t);
    for (int32 k = 0; k <= t->countMinus1; ++k) {
      // The handle field of a map read from outside holds leftover bytes; it must be null before a
      // lookup takes it for a loaded resource.
      refs[k].handle = nullptr;
      refs[k].attrs &= ~kRsrcAttrChanged;  // only this run's changes count as changed
    }
  }
  e->kind = kRsrcEntryFile;
  e->file = file.release();
  e->mapHandle = mapHandle.release();
  e->map = m;
  e->view = image ? static_cast<void*>(image) : view.release();
  e->data = data;
  e->dataLen = dataLen;
  *refnum = e->refnum;
  if (type) *type = m->header.fileType;
  if (creator) *creator = m->header.creator;
  return kNoErr;
}

MgErr RCloseFile(RsrcRefnum refnum) {
  RsrcFileEntry* e;
  MG_TRY(GetEntry(refnum, &e));
  return CloseEntry(e, false);
}

MgErr RUpdateFile(RsrcRefnum refnum) {
  RsrcFileEntry* e;
  MG_TRY(GetEntry(refnum, &e));
  MG_TRY(ChainRefusal(e, "Tried to call RUpdateFile on a chain"));
  return UpdateEntry(e);
}

// Makes the file longer by n zero bytes, to claim disk space ahead of later writes. For n = 25000
// the chunks are 10240, 10240 and 4520. If a write fails, the file is cut back to its old end. A
// later update cuts the file right after its map, so unused space does not last.
MgErr RPreAllocFile(RsrcRefnum refnum, int32 n) {
  RsrcFileEntry* e;
  MG_TRY(GetEntry(refnum, &e));
  MG_TRY(ChainRefusal(e, "Tried to call RPreAllocFile on a chain"));
  if (ReadOnly(e) || !e->file) {
    DbgPrintf("Tried to call RPreAllocFile on a readonly file");
    return kErrFilePerm;
  }
  if (n < 0) return kErrBadArg;
  int32 end = 0;
  MG_TRY(FGetEOF(e->file, &end));
  Ptr buf = AZNewPtrClear(kPreAllocChunk);
  if (!buf) return kErrMemFull;
  MgErr err = FSetFilePos(e->file, end, kFromStart);
  for (int32 left = n; !err && left > 0;) {
    int32 chunk = std::min(left, kPreAllocChunk), put = 0;
    err = FWrite(e->file, chunk, &put, buf);
    left -= chunk;
  }
  if (!err) err = FFlush(e->file);
  if (err) (void)FSetEOF(e->file, end);
  AZDisposePtr(buf);
  return err;
}

// Works only on a header at position 0, not on a carried file. The header copy in the map is left
// as it was, which does no harm because ROpenRefNum takes type and creator from the header.
MgErr RSetFileTypeCreator(Path p, ResType type, ResType creator) {
  File f = nullptr;
  MG_TRY(FOpen(&f, p, kAccessReadWrite, kDenyNone));
  uInt8 h[kRsrcHeaderSize];
  int32 got = 0;
  MgErr err = FRead(f, kRsrcHeaderSize, &got, h);
  if (err == kErrEOF || (!err && !ValidHeader(h))) err = kErrRsrcFileNotFound;
  if (!err) {
    std::memcpy(h + 8, &type, 4);
    std::memcpy(h + 12, &creator, 4);
    err = WriteAt(f, 0, h, kRsrcHeaderSize);
  }
  MgErr ce = FClose(f);
  return err ? err : ce;
}

MgErr RGetFileModTime(Path p, RsrcRefnum refnum, uInt32* time) {
  if (!time) return kErrBadArg;
  if (refnum) {
    RsrcFileEntry* e;
    MG_TRY(GetEntry(refnum, &e));
    if (e->kind == kRsrcEntryChain) return kErrBadArg;
    // An entry opened from an image has no file; the path is used for it instead.
    if (e->file) return FGetModTime(nullptr, e->file, time);
  }
  return FGetModTime(p, nullptr, time);
}

MgErr RGetFileEntry(RsrcRefnum refnum, RsrcFileEntry* entry) {
  RsrcFileEntry* e;
  MG_TRY(GetEntry(refnum, &e));
  // A copy of the entry, but its pointers still belong to the manager and end with the file.
  if (entry) *entry = *e;
  return kNoErr;
}

// The handle answered still belongs to the file: the caller must not dispose it, and asking again
// gives the same one while it stays loaded.
MgErr RGet(RsrcRefnum refnum, ResType type, int32 id, Handle* h) {
  RsrcFileEntry* e;
  MG_TRY(GetEntry(refnum, &e));
  if (!h) return kErrBadArg;
  *h = nullptr;
  if (e->kind == kRsrcEntryChain) {
    int32 n = int32(reinterpret_cast<uInt32>(e->file));
    const RsrcRefnum* members = reinterpret_cast<const RsrcRefnum*>(e->mapHandle);
    for (int32 i = 0; i < n; ++i)
      if (MgErr err = RGet(members[i], type, id, h); err != kErrRsrcNotFound) return err;
    return kErrRsrcNotFound;
  }
  int32 ti = FindType(e->map, type);
  if (ti < 0) return kErrRsrcNotFound;
  RsrcTypeEntry* t = TypeAt(e->map, ti);
  int32 k = FindID(e->map, t, id);
  if (k < 0) return kErrRsrcNotFound;
  RsrcRef* ref = RefsOf(e->map, t) + k;
  if (ref->handle) *h = ref->handle;
  else MG_TRY(LoadRef(e, ref, h));
  SetCache(refnum, type, *h, id);
  return kNoErr;
}

MgErr RGetNamed(RsrcRefnum refnum, ResType type, ConstPStr name, Handle* h) {
  RsrcFileEntry* e;
  MG_TRY(GetEntry(refnum, &e));
  MG_TRY(ChainRefusal(e, "Tried to call RGetNamed on a resource chain"));
  if (!h || !name) return kErrBadArg;
  *h = nullptr;
  int32 ti = FindType(e->map, type);
  if (ti < 0) return kErrRsrcNotFound;
  RsrcTypeEntry* t = TypeAt(e->map, ti);
  RsrcRef* refs = RefsOf(e->map, t);
  // Names are not sorted, so this is a linear walk; among equal names, compared without regard to
  // case, the one with the lowest id is found.
  for (int32 k = 0; k <= t->countMinus1; ++k) {
    const uInt8* n = RefName(e->map, refs + k);
    if (!n || PasStrCompareNoCase(n, name) != 0) continue;
    if (refs[k].handle) *h = refs[k].handle;
    else MG_TRY(LoadRef(e, refs + k, h));
    SetCache(refnum, type, *h, refs[k].id);
    return kNoErr;
  }
  return kErrRsrcNotFound;
}

// The index starts at 1 and follows id order, so adding or removing a resource of the type can
// shift the numbers of the others.
MgErr RGetInd(RsrcRefnum refnum, ResType type, int32 index, Handle* h) {
  RsrcFileEntry* e;
  MG_TRY(GetEntry(refnum, &e));
  MG_TRY(ChainRefusal(e, "Tried to call RGetInd on a resource chain"));
  if (!h) return kErrBadArg;
  *h = nullptr;
  int32 ti = FindType(e->map, type);
  if (ti < 0) return kErrRsrcNotFound;
  RsrcTypeEntry* t = TypeAt(e->map, ti);
  if (index < 1 || index > t->countMinus1 + 1) return kErrRsrcNotFound;
  RsrcRef* ref = RefsOf(e->map, t) + index - 1;
  if (ref->handle) *h = ref->handle;
  else MG_TRY(LoadRef(e, ref, h));
  SetCache(refnum, type, *h, ref->id);
  return kNoErr;
}

MgErr RCountTypes(RsrcRefnum refnum, int32* count) {
  RsrcFileEntry* e;
  MG_TRY(GetEntry(refnum, &e));
  MG_TRY(ChainRefusal(e, "Tried to call RCountTypes on a resource chain"));
  if (!count) return kErrBadArg;
  *count = TypeCount(e->map);
  return kNoErr;
}

MgErr RGetIndType(RsrcRefnum refnum, ResType* type, int32 index) {
  RsrcFileEntry* e;
  MG_TRY(GetEntry(refnum, &e));
  MG_TRY(ChainRefusal(e, "Tried to call RGetIndType on a resource chain"));
  if (!type) return kErrBadArg;
  if (index < 1 || index > TypeCount(e->map)) return kErrRsrcNotFound;
  *type = TypeAt(e->map, index - 1)->type;
  return kNoErr;
}

MgErr RCount(RsrcRefnum refnum, ResType type, int32* count) {
  RsrcFileEntry* e;
  MG_TRY(GetEntry(refnum, &e));
  MG_TRY(ChainRefusal(e, "Tried to call RCount on a resource chain"));
  if (!count) return kErrBadArg;
  int32 ti = FindType(e->map, type);
  *count = ti < 0 ? 0 : TypeAt(e->map, ti)->countMinus1 + 1;
  return kNoErr;
}

MgErr RGetString(RsrcRefnum refnum, int32 id, Handle* h) { return RGet(refnum, kTypeString, id, h); }

// The list is a big-endian u16 count followed by Pascal strings packed one after another, so the
// strings before the wanted one have to be stepped over. buf needs room for up to 256 bytes and is
// an empty string on failure.
MgErr RGetIndString(RsrcRefnum refnum, PStr buf, int32 listID, int32 index) {
  if (!buf) return kErrBadArg;
  buf[0] = 0;
  Handle h = nullptr;
  MG_TRY(RGet(refnum, kTypeStrList, listID, &h));
  BEReader r(*h, uInt32(AZGetHandleSize(h)), kErrEOF);
  uInt16 count = 0;
  MG_TRY(r.U16(&count));
  if (index < 1 || index > count) return kErrRsrcNotFound;
  const uInt8* s = nullptr;
  for (int32 i = 1; i <= index; ++i) MG_TRY(r.PasStrView(&s));
  std::memcpy(buf, s, size_t(s[0]) + 1);
  return kNoErr;
}

MgErr RGetIndPath(RsrcRefnum refnum, Path* pp, int32 listID, int32 index) {
  if (!pp) return kErrBadArg;
  bool wasLoaded = false;
  {
    RsrcFileEntry* e;
    MG_TRY(GetEntry(refnum, &e));
    if (e->kind == kRsrcEntryFile) {
      int32 ti = FindType(e->map, kTypePathList);
      if (ti >= 0) {
        int32 k = FindID(e->map, TypeAt(e->map, ti), listID);
        // For a plain file, notes before the lookup whether the list was loaded already. If so,
        // someone may still use the handle, and it must not be released at the end.
        wasLoaded = k >= 0 && RefsOf(e->map, TypeAt(e->map, ti))[k].handle != nullptr;
      }
    }
  }
  Handle h = nullptr;
  MG_TRY(RGet(refnum, kTypePathList, listID, &h));
  BEReader r(*h, uInt32(AZGetHandleSize(h)), kErrEOF);
  uInt32 count = 0;
  MgErr err = r.U32(&count);
  if (!err && (index < 1 || uInt32(index) > count)) err = kErrRsrcNotFound;
  const uInt8* entry = nullptr;
  uInt32 len = 0;
  for (int32 i = 1; !err && i <= index; ++i) {
    uInt32 tag = 0, skip;
    // The entry starts at its tag, so the length passed to FUnflattenPath is the 8 bytes of tag
    // and length word plus len.
    entry = r.Data() + r.Pos();
    err = r.U32(&tag);
    if (!err && tag != BEGet32("PTH0")) err = kErrEOF;  // not a path-list entry
    if (!err) err = r.U32(&len);
    if (!err && (len > 0x7FFFFFF0u || len > r.Remaining())) err = kErrEOF;
    // Entries are padded to 4 bytes: len = 10 skips 12. The skip is limited to what remains, so a
    // missing padding at the end is not an error by itself.
    skip = (len + 3) & ~3u;
    if (!err && i < index) err = r.Skip(std::min(skip, r.Remaining()));
  }
  if (!err) {
    int32 used = FUnflattenPath(entry, pp, int32(len + 8));
    if (used <= 0 || used > int32(len + 8)) err = kErrEOF;
  }
  if (!wasLoaded) (void)RReleaseResource(h);
  return err;
}

MgErr RGetInfo(Handle h, int32* id, ResType* type, PStr name) {
  RsrcFileEntry* e;
  RsrcRef* ref;
  ResType t;
  if (name) name[0] = 0;
  if (!FindHandle(h, &e, &ref, &t)) return kErrRsrcNotFound;
  if (id) *id = ref->id;
  if (type) *type = t;
  // The name buffer must hold up to 256 bytes. It was set to an empty string first, which is what
  // an unnamed or unknown resource leaves.
  if (const uInt8* n = RefName(e->map, ref); n && name) std::memcpy(name, n, size_t(n[0]) + 1);
  return kNoErr;
}

MgErr RGetAttrs(Handle h, uInt32* attrs) {
  RsrcFileEntry* e;
  RsrcRef* ref;
  ResType t;
  if (!attrs) return kErrBadArg;
  if (!FindHandle(h, &e, &ref, &t)) return kErrRsrcNotFound;
  *attrs = ref->attrs;
  return kNoErr;
}

MgErr RSetAttrs(Handle h, uInt32 attrs) {
  RsrcFileEntry* e;
  RsrcRef* ref;
  ResType t;
  if (!FindHandle(h, &e, &ref, &t)) return kErrRsrcNotFound;
  if (ReadOnly(e)) return kErrFilePerm;
  // A changed resource stays changed until it is written, or its new data would be lost.
  ref->attrs = attrs | (ref->attrs & kRsrcAttrChanged);
  MarkFileChanged(e);
  return kNoErr;
}

MgErr RGetSize(Handle h, int32* size) {
  RsrcFileEntry* e;
  RsrcRef* ref;
  ResType t;
  if (!size) return kErrBadArg;
  if (!FindHandle(h, &e, &ref, &t)) {
    *size = -1;
    return kErrRsrcNotFound;
  }
  *size = AZGetHandleSize(h);
  return kNoErr;
}

MgErr RCheckResource(Handle h) { return RIsResource(h) ? kNoErr : kErrRsrcNotFound; }

Bool32 RIsResource(Handle h) {
  RsrcFileEntry* e;
  RsrcRef* ref;
  ResType t;
  return FindHandle(h, &e, &ref, &t);
}

MgErr RFindHandle(Handle h, RsrcFileEntry** entry, RsrcRef** ref, ResType* type) {
  RsrcFileEntry* e;
  RsrcRef* r;
  ResType t;
  if (!FindHandle(h, &e, &r, &t)) return kErrRsrcNotFound;
  if (entry) *entry = e;
  if (ref) *ref = r;
  if (type) *type = t;
  return kNoErr;
}

// On success the file owns the handle; on failure it stays with the caller. The map grows once,
// for reference and name together, before the first byte of it changes, so a failed growth leaves
// the old contents in force.
MgErr RAdd(Handle h, RsrcRefnum refnum, ResType type, int32 id, ConstPStr name) {
  RsrcFileEntry* e;
  MG_TRY(GetEntry(refnum, &e));
  MG_TRY(ChainRefusal(e, "Tried to call RAdd on a chain"));
  if (!h) return kErrRsrcAdd;
  if (ReadOnly(e)) return kErrFilePerm;
  if (RIsResource(h)) return kErrRsrcAdd;
  uInt32 nameLen = name ? uInt32(name[0]) + 1 : 0;
  RsrcMapHead* m = e->map;
  uInt32 size = m->header.mapSize;  // the map's bytes without the new name
  RsrcRef* ref = nullptr;
  int32 nt = TypeCount(m);
  if (nt == 0) {
    // One type with one reference straight after it.
    size = kRsrcMapHeadSize + 4 + kRsrcTypeEntrySize + kRsrcRefSize;
    MG_TRY(ResizeMap(e, size + nameLen));
    m = e->map;
    m->typeListOffset = kRsrcMapHeadSize;
    m->nameListOffset = 0;
    m->header.mapSize = size;
    SetTypeCount(m, 1);
    RsrcTypeEntry* t = TypeAt(m, 0);
    t->type = type;
    t->countMinus1 = 0;
    t->refOffset = 4 + kRsrcTypeEntrySize;
    ref = RefsOf(m, t);
  } else if (int32 ti = FindType(m, type); ti >= 0) {
    // At the id's sorted place among the type's references.
    int32 k = FindID(m, TypeAt(m, ti), id);
    if (k >= 0) return kErrRsrcAdd;
    k = -k - 1;
    MG_TRY(ResizeMap(e, size + kRsrcRefSize + nameLen));
    m = e->map;
    RsrcTypeEntry* t = TypeAt(m, ti);
    uInt32 at = m->typeListOffset + t->refOffset + uInt32(kRsrcRefSize) * uInt32(k);
    OpenGap(e, at, kRsrcRefSize, size);
    size += kRsrcRefSize;
    // References follow one another in type-list order, so only the types after this one move.
    // Their offsets count from the type list, which itself stays put.
    for (int32 j = ti + 1; j < nt; ++j) TypeAt(m, j)->refOffset += kRsrcRefSize;
    if (m->nameListOffset) m->nameListOffset += kRsrcRefSize;
    t->countMinus1 += 1;
    ref = reinterpret_cast<RsrcRef*>(MapBytes(m) + at);
  } else {
    // A new type entry at the end of the type list, its reference after all others.
    MG_TRY(ResizeMap(e, size + kRsrcTypeEntrySize + kRsrcRefSize + nameLen));
    m = e->map;
    uInt32 typeEnd = m->typeListOffset + 4 + uInt32(kRsrcTypeEntrySize) * uInt32(nt);
    OpenGap(e, typeEnd, kRsrcTypeEntrySize, size);
    size += kRsrcTypeEntrySize;
    // A longer type list pushes the references of all existing types down by one entry.
    for (int32 j = 0; j < nt; ++j) TypeAt(m, j)->refOffset += kRsrcTypeEntrySize;
    if (m->nameListOffset) m->nameListOffset += kRsrcTypeEntrySize;
    SetTypeCount(m, nt + 1);
    RsrcTypeEntry* t = TypeAt(m, nt);
    t->type = type;
    // RefsEnd reads the counts of all types including this one, whose bytes are still leftovers of
    // the gap. With -1 it counts no references, and the end found is where the first one goes.
    t->countMinus1 = -1;
    uInt32 refsEnd = RefsEnd(m);
    t->refOffset = refsEnd - m->typeListOffset;
    t->countMinus1 = 0;
    OpenGap(e, refsEnd, kRsrcRefSize, size);
    size += kRsrcRefSize;
    if (m->nameListOffset) m->nameListOffset += kRsrcRefSize;
    ref = reinterpret_cast<RsrcRef*>(MapBytes(m) + refsEnd);
  }
  ref->nameOffset = -1;
  if (name) {
    // At the end of the name list, which ends the map.
    if (!m->nameListOffset) m->nameListOffset = size;
    // With the map at 200 bytes and the name list at 180, the new name gets offset 20.
    ref->nameOffset = int32(size - m->nameListOffset);
    std::memcpy(MapBytes(m) + size, name, nameLen);
    size += nameLen;
  }
  ref->id = id;
  ref->attrs = kRsrcAttrChanged;
  // The real offset is set when the record is written. Until then the loaded handle is the only
  // copy of the data, which is why a changed resource must not be released.
  ref->dataOffset = 0;
  ref->handle = h;
  m->header.mapSize = size;
  MarkFileChanged(e);
  SetCache(refnum, type, h, id);
  return kNoErr;
}

// Takes the resource out of the map but does not dispose the handle, which belongs to the caller
// afterwards. The file itself changes only with the next update.
MgErr RRemove(Handle h, RsrcRefnum refnum) {
  RsrcFileEntry* e;
  MG_TRY(GetEntry(refnum, &e));
  MG_TRY(ChainRefusal(e, "Tried to call RRemove on a chain"));
  if (!h) return kErrRsrcAdd;
  RsrcFileEntry* he;
  RsrcRef* ref;
  ResType type;
  if (!FindHandle(h, &he, &ref, &type) || he != e) return kErrRsrcNotFound;
  if (ReadOnly(e)) return kErrFilePerm;
  if (ref->attrs & kRsrcAttrProtected) return kErrRsrcNotFound;
  RsrcMapHead* m = e->map;
  uInt32 size = m->header.mapSize;
  int32 nt = TypeCount(m), ti = FindType(m, type);
  int32 nameOff = ref->nameOffset;
  uInt32 at = uInt32(reinterpret_cast<uInt8*>(ref) - MapBytes(m));
  // The name first (its bytes lie after every reference), unless another reference shares them.
  if (nameOff >= 0) {
    uInt32 len = uInt32(RefName(m, ref)[0]) + 1, nlo = m->nameListOffset;
    bool shared = false;
    for (int32 i = 0; i < nt && !shared; ++i) {
      RsrcTypeEntry* t = TypeAt(m, i);
      RsrcRef* refs = RefsOf(m, t);
      for (int32 k = 0; k <= t->countMinus1; ++k) {
        int32 o = refs[k].nameOffset;
        if (refs + k == ref || o < 0) continue;
        uInt32 olen = uInt32(MapBytes(m)[nlo + o]) + 1;
        // Two names share bytes when their ranges overlap, not only when their offsets are equal.
        // A 6-byte name at 10 covers 10 to 15, so a name starting at 14 overlaps it and the bytes
        // are kept.
        if (uInt32(o) < uInt32(nameOff) + len && uInt32(nameOff) < uInt32(o) + olen) shared = true;
      }
    }
    if (!shared) {
      CloseGap(e, nlo + uInt32(nameOff), len, size);
      size -= len;
      for (int32 i = 0; i < nt; ++i) {
        RsrcTypeEntry* t = TypeAt(m, i);
        RsrcRef* refs = RefsOf(m, t);
        for (int32 k = 0; k <= t->countMinus1; ++k)
          if (refs[k].nameOffset > nameOff) refs[k].nameOffset -= int32(len);
      }
    }
  }
  // After this move ref points at whatever followed the reference, so its name offset and position
  // were read beforehand.
  CloseGap(e, at, kRsrcRefSize, size);
  size -= kRsrcRefSize;
  for (int32 j = ti + 1; j < nt; ++j) TypeAt(m, j)->refOffset -= kRsrcRefSize;
  if (m->nameListOffset) m->nameListOffset -= kRsrcRefSize;
  RsrcTypeEntry* t = TypeAt(m, ti);
  t->countMinus1 -= 1;
  if (t->countMinus1 < 0) {
    uInt32 tat = uInt32(reinterpret_cast<uInt8*>(t) - MapBytes(m));
    CloseGap(e, tat, kRsrcTypeEntrySize, size);
    size -= kRsrcTypeEntrySize;
    SetTypeCount(m, nt - 1);
    // Each remaining type moves by one entry size, wherever it stood, because the type list in
    // front of all references got shorter.
    for (int32 j = 0; j < nt - 1; ++j) TypeAt(m, j)->refOffset -= kRsrcTypeEntrySize;
    if (m->nameListOffset) m->nameListOffset -= kRsrcTypeEntrySize;
    --nt;
  }
  if (nt == 0) {
    MakeEmptyMap(m);
    size = kRsrcMapHeadSize;
  } else if (m->nameListOffset == size) {
    m->nameListOffset = 0;  // no name is left
  }
  m->header.mapSize = size;
  (void)ResizeMap(e, size);  // shrinking does not fail
  MarkFileChanged(e);
  if (gCache.handle == h) ClearCache();
  return kNoErr;
}

MgErr RMarkChanged(Handle h) {
  RsrcFileEntry* e;
  RsrcRef* ref;
  ResType t;
  if (!FindHandle(h, &e, &ref, &t)) return kErrRsrcNotFound;
  if (ReadOnly(e)) return kErrFilePerm;
  // Both marks are needed: the one on the reference makes UpdateEntry write the handle's data
  // instead of keeping the old record, and the one on the file makes it run at all.
  ref->attrs |= kRsrcAttrChanged;
  MarkFileChanged(e);
  return kNoErr;
}

// Appends the one record at the end of the data area without waiting for an update. The map in the
// file is not rewritten here; the file's changed mark stays set, so the next update writes it. An
// older copy of the record is left behind as a gap, which that update closes.
MgErr RWriteResource(Handle h) {
  RsrcFileEntry* e;
  RsrcRef* ref;
  ResType t;
  if (!FindHandle(h, &e, &ref, &t)) return kErrRsrcNotFound;
  if (!(ref->attrs & kRsrcAttrChanged)) return kNoErr;
  if (ReadOnly(e)) return kErrFilePerm;
  RsrcMapHead* m = e->map;
  uInt32 n = uInt32(AZGetHandleSize(h)), pos = m->header.dataSize, next;
  if (!BECheckedAdd(pos, RecordSize(n), &next) || next > 0x7FFFFF00u) return kErrDiskFull;
  MG_TRY(WriteRecord(e->file, m->header.dataOffset + pos, *h, n));
  ref->dataOffset = pos;
  ref->attrs &= ~kRsrcAttrChanged;
  m->header.dataSize = next;
  return kNoErr;
}

int32 RUniqueID(RsrcRefnum refnum, ResType type) {
  RsrcFileEntry* e;
  if (GetEntry(refnum, &e) != kNoErr) return 0;
  if (ChainRefusal(e, "Tried to call RUniqueID on a resource chain") != kNoErr) return kErrBadArg;
  // Held in 64 bits so that stepping past id 0x7FFFFFFF gives a value that can be recognised,
  // answered as 0, instead of a negative id.
  int64 candidate = gUniqueCounter;
  gUniqueCounter = int32(uInt32(gUniqueCounter) + 1);
  // The increment wraps from the largest int32 to a negative number, which starts the counter at
  // 128 again.
  if (gUniqueCounter < kFirstUniqueID) gUniqueCounter = kFirstUniqueID;
  if (TypeCount(e->map) == 0) return kFirstUniqueID;
  int32 ti = FindType(e->map, type);
  if (ti >= 0) {
    RsrcTypeEntry* t = TypeAt(e->map, ti);
    RsrcRef* refs = RefsOf(e->map, t);
    for (int32 k = 0; k <= t->countMinus1; ++k)
      if (refs[k].id == candidate) ++candidate;
  }
  return candidate > kUniqueIDLimit ? 0 : int32(candidate);
}

MgErr RReleaseResource(Handle h) {
  RsrcFileEntry* e;
  RsrcRef* ref;
  ResType t;
  if (!FindHandle(h, &e, &ref, &t)) return kErrRsrcNotFound;
  // Dropping a changed resource would lose data that is not in the file yet; RWriteResource or an
  // update has to come first.
  if (ref->attrs & kRsrcAttrChanged) {
    MG_FAILURE("RReleaseResource: the resource is changed");
    return kErrBadArg;
  }
  // Reference and cache let go before the handle is disposed, so neither keeps a dead handle. The
  // resource stays in the map and the next lookup reads it again.
  ref->handle = nullptr;
  if (gCache.handle == h) ClearCache();
  return AZDisposeHandle(h);
}

MgErr RDetachResource(Handle h) {
  RsrcFileEntry* e;
  RsrcRef* ref;
  ResType t;
  if (!FindHandle(h, &e, &ref, &t)) return kErrRsrcNotFound;
  if (ref->attrs & kRsrcAttrChanged) {
    MG_FAILURE("RDetachResource: the resource is changed");
    return kErrBadArg;
  }
  // The handle now belongs to the caller, while the resource stays in the file; the next lookup
  // loads a separate copy.
  ref->handle = nullptr;
  if (gCache.handle == h) ClearCache();
  return kNoErr;
}

MgErr RSetLoadFlag(int16 flag, int16* previous) {
  if (previous) *previous = gLoadFlag;
  gLoadFlag = flag;
  return kNoErr;
}

// Groups open files so that RGet searches them in the given order. The members keep their own
// refnums and can still be used or closed singly, but closing the chain closes them too.
MgErr RNewChain(const RsrcRefnum* members, int32 n, RsrcRefnum* refnum) {
  if (!refnum || n < 0 || (n > 0 && !members)) return kErrBadArg;
  *refnum = 0;
  if (!gStarted) return kErrRsrcFileNotFound;
  for (int32 i = 0; i < n; ++i) {
    RsrcFileEntry* m;
    MG_TRY(GetEntry(members[i], &m));
    if (m->kind != kRsrcEntryFile) return kErrBadArg;
  }
  // The list is copied, so the caller's array need not last. The extra 4 bytes keep the block from
  // having size 0 when the chain is empty.
  Ptr block = AZNewPtr(n * 4 + 4);
  if (!block) return kErrMemFull;
  if (n) std::memcpy(block, members, size_t(n) * 4);
  RsrcFileEntry* e;
  if (MgErr err = RNewFileEntry(&e); err != kNoErr) {
    AZDisposePtr(block);
    return err;
  }
  e->kind = kRsrcEntryChain;
  e->file = reinterpret_cast<File>(uInt32(n));
  e->mapHandle = reinterpret_cast<Handle>(block);
  *refnum = e->refnum;
  return kNoErr;
}

}  // extern "C"

// A null or empty path restores the application's own path. Longer paths are cut at MAX_PATH
// characters; strncpy writes no terminator in that case, so one is set by hand.
void RSetExecutablePath(const char* path) {
  gExePath[0] = 0;
  if (path) {
    std::strncpy(gExePath, path, MAX_PATH);
    gExePath[MAX_PATH] = 0;
  }
}
int32 RGetUniqueIDCounter() { return gUniqueCounter; }
void RSetUniqueIDCounter(int32 value) { gUniqueCounter = value; }
// Works for one open only: ROpenRefNum clears the flag the next time it reaches the mapping step,
// and that file is then read without a view.
void RFailNextMapping() { gFailNextMapping = true; }
