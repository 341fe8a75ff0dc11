// VI libraries: compressed members, the member directory, extraction, the library cache,
// writing and listing members, palette menus and the library tools.
#include "archive.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bigend.h"
#include "config.h"
#include "dbgtools.h"
#include "memory.h"
#include "owner.h"
#include "path.h"
#include "resource.h"
#include "support2.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Compression state

// The chunk buffer of compression and expansion, made on first use and kept.
Ptr gChunk = nullptr;
// Negative means not read from the configuration yet.
int32 gMemoryLimit = -1;

// Compression and expansion share this one buffer, so its contents do not outlive the chunk in
// hand. After a failed allocation gChunk stays null and the next call tries again.
Ptr ChunkBuffer() {
  if (!gChunk) gChunk = AZNewPtr(kArcChunkSize);
  return gChunk;
}

// A compressed member checked whole before anything is made from it: its length word, a bitmap
// that lies inside the data, and as many stored bytes as the bitmap marks.
struct Packed {
  // Both pointers lead into the compressed handle's own block, so they hold good just as long as
  // that block neither moves nor changes size.
  const uInt8* bitmap = nullptr;
  const uInt8* stored = nullptr;
  int32 length = 0;
};

int32 BitCount(uInt8 b) {
  int32 n = 0;
  // Each round clears the lowest set bit, so the loop runs once per set bit: 0xB0 takes three
  // rounds.
  for (; b; b &= uInt8(b - 1)) ++n;
  return n;
}

// Fills *out on success alone. A length word of 0 gets an error of its own, apart from the one for
// data that is too short.
MgErr CheckPacked(const uInt8* data, int32 size, Packed* out) {
  if (size < 4) return kErrEOF;
  uInt32 length = BEGet32(data);
  if (length == 0) return kErrRsrcFileNotFound;
  if (length > 0x7FFFFFFFu) return kErrEOF;
  // One bit per output byte, rounded up: a length of 17 needs 2 + 1 = 3 bitmap bytes.
  uInt32 mapBytes = (length >> 3) + ((length & 7) != 0);
  if (mapBytes > uInt32(size - 4)) return kErrEOF;
  const uInt8* bitmap = data + 4;
  uInt32 marked = 0;
  for (uInt32 k = 0; k + 1 < mapBytes; ++k) marked += uInt32(BitCount(bitmap[k]));
  // For a length of 17 this is 17 - 16 = 1, so the mask below is 1 and the seven spare bits of the
  // last bitmap byte are not counted.
  uInt32 lastBits = length - (mapBytes - 1) * 8;  // 1..8 bits of the last bitmap byte count
  marked += uInt32(BitCount(uInt8(bitmap[mapBytes - 1] & ((1u << lastBits) - 1))));
  // The test on mapBytes above keeps this subtraction from wrapping. Stored bytes beyond the
  // marked ones are accepted and ignored.
  if (marked > uInt32(size - 4) - mapBytes) return kErrEOF;
  out->bitmap = bitmap;
  out->stored = bitmap + mapBytes;
  out->length = int32(length);
  return kNoErr;
}

// Expands output bytes [from, from + n) into dst; *src is the index of the next stored byte.
// The member was checked: the stored bytes the bitmap marks are all there.
void ExpandRange(const Packed& p, int32 from, int32 n, uInt8* dst, uInt32* src) {
  // The lowest bit of a bitmap byte stands for its first output byte. A set bit takes the next
  // stored byte, a clear one gives 0. Because *src runs on between calls, ranges must be expanded
  // in order from 0 without gaps.
  for (int32 k = 0; k < n; ++k) {
    int32 i = from + k;
    dst[k] = (p.bitmap[i >> 3] >> (i & 7)) & 1 ? p.stored[(*src)++] : 0;
  }
}

}  // namespace

int32 ArcMemoryLimit() {
  if (gMemoryLimit < 0) {
    int32 v = kArcDefaultMemoryLimit;
    // A Pascal string: 0x1c is the count of the 28 characters that follow.
    uInt8 key[] = "\x1cmaxVISizeForMemoryUncompress";
    if (ReadConfigValue(kConfigInteger, key, &v) != kNoErr) v = kArcDefaultMemoryLimit;
    // A negative setting becomes 0, for a negative value here would look unread and be fetched
    // again at each call. A limit of 0 sends each expansion to a file, since no length is below
    // it.
    gMemoryLimit = v < 0 ? 0 : v;
  }
  return gMemoryLimit;
}

// A negative limit makes the next ArcMemoryLimit read the configuration again.
void ArcSetMemoryLimit(int32 limit) { gMemoryLimit = limit; }

extern "C" {

// Writes a big-endian length, then a bitmap with one bit per source byte, then the nonzero bytes
// alone. The bytes 41 00 00 42 become length 4, bitmap 0x09 and the stored bytes 41 42. With *hp
// null a new handle is made, and given out on success alone; otherwise the caller's handle is
// resized and filled, and stays the caller's on failure, with its contents partly overwritten.
MgErr ArcCompressFile(Path src, Handle* hp) {
  if (!src || !hp) return kErrBadArg;
  Ptr buf = ChunkBuffer();
  if (!buf) return kErrMemFull;
  File f = nullptr;
  MG_TRY(FOpen(&f, src, kAccessRead, kDenyWrite));
  int32 length = 0;
  MgErr e = FGetEOF(f, &length);
  if (e != kNoErr || length < 0) {
    (void)FClose(f);
    return e != kNoErr ? e : kErrFileIO;
  }
  int32 mapBytes = length / 8 + (length % 8 != 0);
  int32 out = 4 + mapBytes;
  // Room for the header, the bitmap and one chunk; grown by a chunk as the stored bytes need.
  int32 capacity = out + (length < kArcChunkSize ? length : kArcChunkSize);
  bool made = *hp == nullptr;
  // The block must start as zeros, because the loop below sets bitmap bits by OR and never clears
  // one. A handle passed in is cleared for the same reason.
  Handle h = made ? AZNewHandleClear(capacity) : *hp;
  if (!h) {
    (void)FClose(f);
    return kErrMemFull;
  }
  if (!made) {
    e = AZSetHandleSize(h, capacity);
    if (e == kNoErr) std::memset(*h, 0, size_t(capacity));
  }
  if (e == kNoErr) BEPut32(*h, uInt32(length));
  for (int32 pos = 0; e == kNoErr && pos < length;) {
    int32 n = length - pos < kArcChunkSize ? length - pos : kArcChunkSize;
    int32 got = 0;
    e = FRead(f, n, &got, buf);
    if (e == kNoErr && got != n) e = kErrEOF;  // the file shrank while it was read
    // The test assumes that none of the n bytes is zero, so the inner loop can store without
    // checking. Added room needs no clearing: the bitmap lies wholly inside the first capacity,
    // and what follows takes stored bytes.
    if (e == kNoErr && out + n > capacity) {
      capacity = out + n > capacity + kArcChunkSize ? out + n : capacity + kArcChunkSize;
      e = AZSetHandleSize(h, capacity);
    }
    if (e != kNoErr) break;
    // Taken anew for each chunk, since growing the handle may have moved its block.
    uInt8* d = *h;
    for (int32 k = 0; k < n; ++k) {
      if (uInt8 b = buf[k]) {
        // Position 10 of the file, for example, sets bit 2 of bitmap byte 1.
        d[4 + ((pos + k) >> 3)] |= uInt8(1u << ((pos + k) & 7));
        d[out++] = b;
      }
    }
    pos += n;
  }
  MgErr c = FClose(f);
  if (e == kNoErr) e = c;
  // Gives back the room kept for bytes that turned out to be zero.
  if (e == kNoErr) e = AZSetHandleSize(h, out);
  if (e != kNoErr) {
    if (made) AZDisposeHandle(h);
    return e;
  }
  *hp = h;
  return kNoErr;
}

// Expands into memory or into a file. A caller that passes both file and image learns from which
// one is set where the data went; both are cleared first, so after a failure neither holds a stale
// value.
MgErr ArcUncompress(Handle compressed, Path target, File* file, Handle* image) {
  if (file) *file = nullptr;
  if (image) *image = nullptr;
  if (!compressed || !*compressed) return kErrBadArg;
  int32 size = AZGetHandleSize(compressed);
  if (size < 0) return kErrBadArg;
  Packed p;
  MG_TRY(CheckPacked(*compressed, size, &p));
  // Memory is tried when the caller accepts an image and the length is below the limit. If the
  // allocation fails, control falls through to the file, which is why target should be given even
  // for small members.
  if (image && p.length < ArcMemoryLimit()) {
    if (Handle h = AZNewHandle(p.length)) {
      uInt32 src = 0;  // (the compressed handle keeps its place: its size does not change)
      ExpandRange(p, 0, p.length, *h, &src);
      *image = h;
      return kNoErr;
    }
  }
  if (!target) return kErrBadArg;
  Ptr buf = ChunkBuffer();
  if (!buf) return kErrMemFull;
  File f = nullptr;
  MG_TRY(FCreateAlways(&f, target, 0666, kAccessReadWrite, kDenyNone, nullptr));
  // Starts at the first stored byte and then runs on across the chunks; resetting it inside the
  // loop would repeat stored bytes.
  uInt32 src = 0;
  MgErr e = kNoErr;
  for (int32 pos = 0; pos < p.length && e == kNoErr;) {
    int32 n = p.length - pos < kArcChunkSize ? p.length - pos : kArcChunkSize;
    ExpandRange(p, pos, n, buf, &src);
    int32 put = 0;
    e = FWrite(f, n, &put, buf);
    // A short write without an error is taken as a full disk.
    if (e == kNoErr && put != n) e = kErrDiskFull;
    pos += n;
  }
  // A partial result is cut to length 0 and closed, but the empty file remains at target.
  if (e != kNoErr) {
    (void)FSetEOF(f, 0);
    (void)FClose(f);
    return e;
  }
  // A caller that asked for the file gets it open and must close it. Otherwise it is closed here,
  // and a failing close is the result, as written data may be lost with it.
  if (file) {
    *file = f;
    return kNoErr;
  }
  return FClose(f);
}

}  // extern "C"
// ---------------------------------------------------------------------------------------------
// Libraries

namespace {

#include "arctexts.inc"

constexpr uInt8 kPaletteUnused = 0x80;  // palette flag cleared when a member is rewritten
constexpr int32 kTempKinds = 3;
// TempKind gives the index into this table, the log names and the two arrays below, so their
// orders must agree. ArcRemoveUnheldTempFiles looks for leftovers by the same patterns.
constexpr const char* kTempPatterns[kTempKinds] = {"uarc%ld.vi", "uarc%ld.ctl", "uarc%ld.qsb"};
constexpr const char* kTempLogNames[kTempKinds] = {"archive.vi", "archive.ctl", "archive.qsb"};

// The temporary member files, one per member type, made on first use, each held open (for
// reading, others may read and write) while it exists, so that no other instance removes it.
Path gTempFiles[kTempKinds] = {};
File gTempHolds[kTempKinds] = {};

// The library cache: one library kept open while the hold count is above 0.
struct LibraryCache {
  // Owned by the cache and disposed of in ArcCloseCached. A refnum of 0 marks the cache as empty.
  Path path = nullptr;
  RsrcRefnum refnum = 0;
  ResType type = 0;
  ResType creator = 0;
};
LibraryCache gCache;
int32 gHoldCount = 0;
RsrcRefnum gAppLibrary = 0;
ArcPalettePictureProc gPictureProc = nullptr;

// n counts from 1; 0 or a number beyond the list leaves an empty string, which is how the tools
// below clear errText on entry.
void SetText(PStr text, int32 n) {
  if (!text) return;
  text[0] = 0;
  if (n < 1 || n > int32(sizeof kStrList14551 / sizeof kStrList14551[0])) return;
  const char* s = kStrList14551[n - 1];
  size_t len = std::strlen(s);
  text[0] = uInt8(len);
  std::memcpy(text + 1, s, len);
}

bool IsPanelType(FileTypeCode t) { return t == kTypeVI || t == kTypeControl; }

// Types other than controls and subroutines share kind 0 with VIs.
int32 TempKind(FileTypeCode t) { return t == kTypeControl ? 1 : t == kTypeSubroutine ? 2 : 0; }

// ---- the directory ----

MgErr ParseDir(const uInt8* data, int32 size, std::vector<ArcDirEntry>* out) {
  out->clear();
  if (!data || size < kArcDirHeaderSize) return kErrEOF;
  if (std::memcmp(data + 4, "adir", 4) != 0) return kErrBadArg;
  uInt32 count = BEGet32(data + 20);
  // Each entry takes at least 36 bytes: a count that cannot fit is refused before anything else.
  if (count > uInt32(size - kArcDirHeaderSize) / 36) return kErrEOF;
  out->reserve(count);
  int32 at = kArcDirHeaderSize;
  for (uInt32 i = 0; i < count; ++i) {
    int32 left = size - at;
    // The name's length byte must lie inside the data before it can be read; the test on taken
    // then covers the name itself.
    if (left < kArcEntryFixedSize + 1) return kErrEOF;
    const uInt8* e = data + at;
    int32 n = e[kArcEntryFixedSize];
    // Fixed part, length byte and name, padded to a multiple of 4. A 5-character name gives 41 &
    // ~3 = 40, an empty one 36, which is the minimum used in the count check above.
    int32 taken = (n + 36) & ~3;
    if (taken > left) return kErrEOF;
    ArcDirEntry d;
    d.id = BEGet32(e);
    // The type code is copied byte for byte, unlike the numbers around it, which are converted
    // from big-endian. FlattenDir does the same in reverse.
    std::memcpy(&d.type, e + 4, 4);
    d.version = BEGet32(e + 8);
    d.flags = BEGet32(e + 12);
    d.modDate = BEGet32(e + 24);
    d.createDate = BEGet32(e + 28);
    std::memcpy(d.name, e + kArcEntryFixedSize, size_t(n) + 1);
    out->push_back(d);
    at += taken;
  }
  return kNoErr;
}

// The inverse of ParseDir. Bytes 16 to 23 of an entry are not parsed, so a directory that is read
// and written back has zeros there.
std::vector<uInt8> FlattenDir(const std::vector<ArcDirEntry>& dir) {
  std::vector<uInt8> b(kArcDirHeaderSize, 0);
  std::memcpy(b.data() + 4, "adir", 4);
  BEPut32(b.data() + 8, kArcDirVersion);
  BEPut32(b.data() + 20, uInt32(dir.size()));
  for (const ArcDirEntry& d : dir) {
    size_t at = b.size();
    b.resize(at + size_t((d.name[0] + 36) & ~3), 0);
    // Taken after the resize, which may move the vector's storage.
    uInt8* e = b.data() + at;
    BEPut32(e, d.id);
    std::memcpy(e + 4, &d.type, 4);
    BEPut32(e + 8, d.version);
    BEPut32(e + 12, d.flags);
    BEPut32(e + 24, d.modDate);
    BEPut32(e + 28, d.createDate);
    std::memcpy(e + kArcEntryFixedSize, d.name, size_t(d.name[0]) + 1);
  }
  return b;
}

// The directory of an open library and its resource handle.
MgErr ReadDir(RsrcRefnum lib, std::vector<ArcDirEntry>* dir, Handle* h) {
  Handle r = nullptr;
  MG_TRY(RGet(lib, kTypeArcDir, 0, &r));
  if (h) *h = r;
  return ParseDir(*r, AZGetHandleSize(r), dir);
}

// Replaces the contents of the resource handle and marks it changed; the new directory reaches the
// file when the library is updated or closed.
MgErr WriteDir(Handle h, const std::vector<ArcDirEntry>& dir) {
  std::vector<uInt8> b = FlattenDir(dir);
  MG_TRY(AZSetHandleFromPtr(b.data(), h, int32(b.size())));
  return RMarkChanged(h);
}

// Answers the index of the first entry whose name matches without regard to case, or -1.
int32 FindEntry(const std::vector<ArcDirEntry>& dir, ConstPStr name) {
  for (size_t i = 0; i < dir.size(); ++i)
    if (PasStrCompareNoCase(dir[i].name, name) == 0) return int32(i);
  return -1;
}

// ---- palette menus ----

struct PaletteEntry {
  // 0 marks a free slot, which keeps its place in the grid until a new member takes it.
  uInt16 id;
  uInt8 flags;
  uInt8 kind;
  uInt8 use[256];
};

struct Palette {
  uInt16 columns = 0;
  std::vector<PaletteEntry> entries;
};

// Reads both layouts, which differ in the size of the fixed part before the use string.
// FlattenPalette writes the newer one alone, so parsing with old set and flattening again is the
// conversion.
MgErr ParsePalette(const uInt8* data, int32 size, bool old, Palette* out) {
  out->entries.clear();
  if (size < kArcPaletteHeaderSize) return kErrEOF;
  out->columns = uInt16(data[0] << 8 | data[1]);
  uInt32 count = uInt32(data[2] << 8 | data[3]);
  int32 fixed = old ? kArcOldPaletteFixedSize : kArcPaletteFixedSize;
  int32 at = kArcPaletteHeaderSize;
  for (uInt32 i = 0; i < count; ++i) {
    int32 left = size - at;
    if (left < fixed + 1) return kErrEOF;
    const uInt8* e = data + at;
    int32 n = e[fixed];
    // Fixed part, length byte and string, rounded up to even. After an even fixed part a
    // 7-character string takes 8 bytes and an 8-character one 10.
    int32 taken = (n + fixed + 2) & ~1;
    if (taken > left) return kErrEOF;
    PaletteEntry p;
    p.id = uInt16(e[0] << 8 | e[1]);
    p.flags = e[2];
    p.kind = e[3];
    std::memcpy(p.use, e + fixed, size_t(n) + 1);
    out->entries.push_back(p);
    at += taken;
  }
  return kNoErr;
}

std::vector<uInt8> FlattenPalette(const Palette& p) {
  std::vector<uInt8> b(kArcPaletteHeaderSize, 0);
  b[0] = uInt8(p.columns >> 8);
  b[1] = uInt8(p.columns);
  b[2] = uInt8(p.entries.size() >> 8);
  b[3] = uInt8(p.entries.size());
  for (const PaletteEntry& e : p.entries) {
    size_t at = b.size();
    b.resize(at + size_t((e.use[0] + kArcPaletteFixedSize + 2) & ~1), 0);
    uInt8* d = b.data() + at;
    d[0] = uInt8(e.id >> 8);
    d[1] = uInt8(e.id);
    d[2] = e.flags;
    d[3] = e.kind;
    // These four bytes are not kept by ParsePalette; whatever was there is replaced by all ones on
    // each rewrite.
    BEPut32(d + 4, 0xFFFFFFFFu);
    std::memcpy(d + kArcPaletteFixedSize, e.use, size_t(e.use[0]) + 1);
  }
  return b;
}

// A 'CPST' name list: u32 count, then PStrs.
MgErr ParseNames(const uInt8* data, int32 size, std::vector<std::string>* out) {
  out->clear();
  if (size < 4) return kErrEOF;
  uInt32 count = BEGet32(data);
  // Each name takes at least its length byte, so a larger count cannot be true.
  if (count > uInt32(size - 4)) return kErrEOF;
  int32 at = 4;
  for (uInt32 i = 0; i < count; ++i) {
    // The position is tested first, so the length byte is inside the data when it is read. The
    // name must then fit into what follows that byte.
    if (at >= size || data[at] > size - at - 1) return kErrEOF;
    out->emplace_back(reinterpret_cast<const char*>(data + at + 1), data[at]);
    at += 1 + data[at];
  }
  return kNoErr;
}

// The names come from Pascal strings, so their sizes fit the single length byte.
std::vector<uInt8> FlattenNames(const std::vector<std::string>& names) {
  std::vector<uInt8> b(4);
  BEPut32(b.data(), uInt32(names.size()));
  for (const std::string& s : names) {
    b.push_back(uInt8(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  return b;
}

// For resources already in the library: their handles are rewritten in place and marked changed.
// New ones go through AddBytes.
MgErr StoreBytes(Handle h, const std::vector<uInt8>& b) {
  MG_TRY(AZSetHandleFromPtr(b.data(), h, int32(b.size())));
  return RMarkChanged(h);
}

// Adds a new resource holding the bytes; the handle is released when the add fails.
MgErr AddBytes(RsrcRefnum lib, ResType type, int32 id, ConstPStr name, const void* data, int32 n) {
  AZOwner h;
  MG_TRY(AZPtrToHandle(data, h.out(), n));
  MG_TRY(RAdd(h.get(), lib, type, id, name));
  h.release();  // the library holds it now
  return kNoErr;
}

// Text beyond 255 characters is cut. No terminating zero is written.
void PStrOf(const char* text, uInt8* out) {
  size_t n = std::strlen(text);
  out[0] = uInt8(n > 255 ? 255 : n);
  std::memcpy(out + 1, text, out[0]);
}

int32 OldPaletteId(int32 list) { return list == kArcPaletteVIs ? 0 : 1; }

// Both lists of a palette: 'PLM2' and 'CPST' of the list, converted from 'PALM' when missing.
MgErr GetPalette(RsrcRefnum lib, int32 list, Handle* plm, Handle* names) {
  *plm = *names = nullptr;
  // A failed read is taken as a library that has the old palette or none. ArcConvertPALM then adds
  // both resources, so the second read should find the list.
  if (RGet(lib, kTypePalette, list, plm) != kNoErr) {
    MG_TRY(ArcConvertPALM(lib, list));
    MG_TRY(RGet(lib, kTypePalette, list, plm));
  }
  if (RGet(lib, kTypePaletteNames, list, names) != kNoErr) {
    DbgPrintf("ArcAddToPalette: Failed to get the string list");
    return kErrRsrcNotFound;
  }
  return kNoErr;
}

// A missing resource is no error here, so callers can run through a fixed list of types whichever
// of them a member has.
void RemoveIfPresent(RsrcRefnum lib, ResType type, int32 id) {
  Handle h = nullptr;
  // A removed resource's handle is the caller's.
  if (RGet(lib, type, id, &h) == kNoErr && RRemove(h, lib) == kNoErr) AZDisposeHandle(h);
}

// The member name and the library path of a member path.
MgErr SplitMemberPath(Path member, uInt8* name, Path* lib) {
  *lib = nullptr;
  // The path stays with its owner until both steps have worked, so on failure *lib is null and
  // nothing leaks. On success the caller disposes of it.
  MG_TRY(FPathLastName(member, name));
  PathOwner p(FEmptyPath(nullptr));
  if (!p) return kErrMemFull;
  MG_TRY(FStripLastName(member, p.get()));
  *lib = p.release();
  return kNoErr;
}

// The file-name check of the library tools: nonzero when the name cannot name a file here.
bool BadFileName(ConstPStr name, Path p) {
  char illegal[256] = {};
  return FCheckNewName(name, p, 0, illegal, nullptr) != 0;
}

// The record's size is checked before the version is read from it, and *version is left alone on
// failure.
MgErr ReadVIVersion(RsrcRefnum f, uInt32* version) {
  Handle h = nullptr;
  MG_TRY(RGet(f, kTypeVI, 0, &h));
  MgErr e = kNoErr;
  if (AZGetHandleSize(h) < kVIRecordVersionOffset + 4) {
    e = kErrEOF;
  } else {
    *version = BEGet32(*h + kVIRecordVersionOffset);
  }
  (void)RReleaseResource(h);
  return e;
}

}  // namespace

void ArcSetPalettePictureProc(ArcPalettePictureProc proc) { gPictureProc = proc; }
// In a built application ArcFindVI and ArcGetMemberInfo look here before they turn to the library
// path they were given.
void ArcSetAppLibrary(RsrcRefnum lib) { gAppLibrary = lib; }
RsrcRefnum ArcAppLibrary() { return gAppLibrary; }

extern "C" {

// ---- the library cache ----

MgErr ArcOpenLibrary(RsrcRefnum* refnum, Path lib, ResType* type, ResType* creator) {
  if (!refnum) return kErrBadArg;
  *refnum = 0;
  if (!FIsPath(lib)) return kErrBadArg;
  // A hit hands out the cached refnum itself. Callers end with ArcCloseLibrary, which knows not to
  // close it, and not with RCloseFile.
  if (gCache.refnum && FPathCmp(lib, gCache.path) == 0) {
    *refnum = gCache.refnum;
    if (type) *type = gCache.type;
    if (creator) *creator = gCache.creator;
    return kNoErr;
  }
  // The cache has room for one library, so opening another closes the cached one first, even while
  // it is held. A refnum got from the cache must not be used after that.
  MG_TRY(ArcCloseCached());
  ResType t = 0, c = 0;
  MG_TRY(ROpenFile(lib, kRsrcReadOnly, refnum, &t, &c));
  if (type) *type = t;
  if (creator) *creator = c;
  // The library enters the cache only while a hold is in force. If its path cannot be copied it
  // stays uncached, and ArcCloseLibrary closes it as usual.
  if (gHoldCount > 0) {
    PathOwner copy(FEmptyPath(nullptr));
    if (copy && FPathCopy(copy.get(), lib) == kNoErr) gCache = {copy.release(), *refnum, t, c};
  }
  return kNoErr;
}

MgErr ArcCloseLibrary(RsrcRefnum refnum) {
  // The cached library stays open while it is held; any other is closed.
  if (gHoldCount > 0 && refnum == gCache.refnum) return kNoErr;
  return RCloseFile(refnum);
}

// Opens nothing by itself; the next library opened while the count is above 0 is the one kept.
// Pair each call with ArcReleaseHold.
void ArcHoldOpen() { ++gHoldCount; }

MgErr ArcReleaseHold() {
  if (gHoldCount <= 0) {
    MG_FAILURE("ArcReleaseHold: hold count below 0");
    gHoldCount = 0;
    return kErrBadArg;
  }
  // The last release empties the cache, so a cached library exists only while the count is above
  // 0.
  if (--gHoldCount == 0) return ArcCloseCached();
  return kNoErr;
}

// The cache is emptied even when the close fails, so the old refnum is not handed out again; the
// error still goes to the caller.
MgErr ArcCloseCached() {
  if (!gCache.refnum) return kNoErr;
  MgErr e = RCloseFile(gCache.refnum);
  if (gCache.path) FDisposePath(gCache.path);
  gCache = {};
  return e;
}

// FExists answers 1 for a file and 2 for a directory, so a directory is turned away without being
// opened. The test opens through the cache and so can push out a library that is being held.
Bool32 FileIsVILibrary(Path p) {
  if (FExists(p) != 1) return 0;
  RsrcRefnum lib = 0;
  ResType type = 0;
  if (ArcOpenLibrary(&lib, p, &type, nullptr) != kNoErr) return 0;
  (void)ArcCloseLibrary(lib);
  return type == kTypeVILibrary;
}

// ---- creating ----

MgErr ArcCreateLibrary(Path lib, ConstPStr name, Bool32 replace) {
  if (!FIsAbsPath(lib) || !name) return kErrBadArg;
  uInt8 titles[2][256];
  // The titles use the name up to its first dot: for a library named tools.x they are "tools VIs"
  // and "tools Ctrls".
  int32 stem = 0;
  while (stem < name[0] && name[1 + stem] != '.') ++stem;
  static const char* const kSuffix[2] = {" VIs", " Ctrls"};
  for (int i = 0; i < 2; ++i) {
    size_t n = std::strlen(kSuffix[i]);
    // The stem is shortened so that the title fits a Pascal string: " Ctrls" has 6 characters,
    // which leaves at most 249 for the stem.
    int32 keep = stem + int32(n) > 255 ? 255 - int32(n) : stem;
    titles[i][0] = uInt8(keep + int32(n));
    std::memcpy(titles[i] + 1, name + 1, size_t(keep));
    std::memcpy(titles[i] + 1 + keep, kSuffix[i], n);
  }
  MG_TRY(RCreateFile(lib, replace, kCreatorQRVX, kTypeVILibrary, FApplyUMask(0666)));
  RsrcRefnum r = 0;
  MgErr e = ROpenFile(lib, kRsrcReadWrite, &r, nullptr, nullptr);
  if (e != kNoErr) {
    (void)FRemove(lib);
    return e;
  }
  uInt8 dir[kArcDirHeaderSize] = {};
  std::memcpy(dir + 4, "adir", 4);
  BEPut32(dir + 8, kArcDirVersion);
  const uInt8 empty[4] = {};
  // The count of ctlMenu needs a literal of its own, because in "\x07ctlMenu" the c would be read
  // as one more hex digit of the escape.
  uInt8 vis[] = "\x0bpaletteMenu", ctls[] =
                                       "\x07"
                                       "ctlMenu";
  struct Add {
    ResType type;
    int32 id;
    const uInt8* name;
    const uInt8* data;
    int32 n;
  };
  // Four zero bytes serve for both kinds of resource: a palette with 0 columns and 0 entries, and
  // a name list with count 0. Strings 1 and 2 are the titles that ArcConvertPALM looks up later.
  const Add adds[] = {
      {kTypeArcDir, 0, nullptr, dir, kArcDirHeaderSize},
      {kTypeOldPalette, 0, vis, empty, 4},
      {kTypeOldPalette, 1, ctls, empty, 4},
      {kTypePalette, kArcPaletteVIs, vis, empty, 4},
      {kTypePalette, kArcPaletteControls, ctls, empty, 4},
      {kTypePaletteNames, kArcPaletteVIs, vis, empty, 4},
      {kTypePaletteNames, kArcPaletteControls, ctls, empty, 4},
      {kTypeString, 1, nullptr, titles[0], titles[0][0] + 1},
      {kTypeString, 2, nullptr, titles[1], titles[1][0] + 1},
  };
  for (const Add& a : adds) {
    if (e == kNoErr) e = AddBytes(r, a.type, a.id, a.name, a.data, a.n);
  }
  if (gPictureProc) {
    if (e == kNoErr) e = gPictureProc(r, kArcPaletteVIs);
    if (e == kNoErr) e = gPictureProc(r, kArcPaletteControls);
  }
  // Steps after a failure are skipped, but the close always runs. A library that was not written
  // and closed without error is deleted, so no half-made one stays behind.
  if (e == kNoErr) e = RUpdateFile(r);
  MgErr c = RCloseFile(r);
  if (e == kNoErr) e = c;
  if (e != kNoErr) (void)FRemove(lib);
  return e;
}

// ---- members ----

MgErr ArcLookupMember(RsrcRefnum lib, ConstPStr name, int32* id, FileTypeCode* type) {
  // Parses the whole directory again on each call, so it sees changes made through the same
  // refnum. On failure the outputs are left untouched, and either may be null.
  if (!name) return kErrBadArg;
  std::vector<ArcDirEntry> dir;
  MG_TRY(ReadDir(lib, &dir, nullptr));
  int32 i = FindEntry(dir, name);
  if (i < 0) return kErrFileNotFound;
  if (id) *id = int32(dir[size_t(i)].id);
  if (type) *type = dir[size_t(i)].type;
  return kNoErr;
}

MgErr ArcReadMemberInfo(RsrcRefnum lib, ConstPStr name, MemberInfo* info) {
  if (!name || !info) return kErrBadArg;
  std::vector<ArcDirEntry> dir;
  MG_TRY(ReadDir(lib, &dir, nullptr));
  int32 i = FindEntry(dir, name);
  if (i < 0) return kErrFileNotFound;
  // The directory keeps no creator, so the one given out is the same for each member.
  const ArcDirEntry& d = dir[size_t(i)];
  *info = {d.type, kCreatorQRVX, d.createDate, d.modDate};
  return kNoErr;
}

MgErr ArcFindVI(Path libPath, ConstPStr name, int32* id) {
  if (!name) return kErrBadArg;
  // A miss in the application's library is not an error; the search goes on in the library at
  // libPath.
  if (gAppLibrary && IsBuiltApplication() && ArcLookupMember(gAppLibrary, name, id, nullptr) == kNoErr) return kNoErr;
  RsrcRefnum lib = 0;
  ResType type = 0;
  MG_TRY(ArcOpenLibrary(&lib, libPath, &type, nullptr));
  // The library is closed on both outcomes, and an error of the lookup takes precedence over one
  // of the close.
  MgErr e = type == kTypeVILibrary ? ArcLookupMember(lib, name, id, nullptr) : kErrBadArg;
  MgErr c = ArcCloseLibrary(lib);
  return e != kNoErr ? e : c;
}

MgErr ArcGetMemberInfo(Path libPath, ConstPStr name, MemberInfo* info) {
  if (!name || !info) return kErrBadArg;
  if (gAppLibrary && IsBuiltApplication() && ArcReadMemberInfo(gAppLibrary, name, info) == kNoErr) return kNoErr;
  RsrcRefnum lib = 0;
  ResType type = 0;
  MG_TRY(ArcOpenLibrary(&lib, libPath, &type, nullptr));
  MgErr e = type == kTypeVILibrary ? ArcReadMemberInfo(lib, name, info) : kErrBadArg;
  MgErr c = ArcCloseLibrary(lib);
  return e != kNoErr ? e : c;
}

MgErr ArcGetPathInfo(Path member, MemberInfo* info) {
  if (!info) return kErrBadArg;
  uInt8 name[256];
  PathOwner lib;
  MG_TRY(SplitMemberPath(member, name, lib.out()));
  return ArcGetMemberInfo(lib.get(), name, info);
}

// Expands a member into target, or into the temporary file of its type when target is null, and
// opens it when refnum is given. There is one temporary file per kind, so extractions of the same
// kind share it.
MgErr ArcExtractToTemp(RsrcRefnum lib, ConstPStr name, Path target, RsrcRefnum* refnum, FileTypeCode type) {
  if (refnum) *refnum = 0;
  if (!name) return kErrBadArg;
  Handle packed = nullptr;
  if (RGetNamed(lib, kTypeCompressed, name, &packed) != kNoErr) {
    // Resource names compare as the resource manager does; the directory is without case.
    int32 id = 0;
    MG_TRY(ArcLookupMember(lib, name, &id, nullptr));
    MG_TRY(RGet(lib, kTypeCompressed, id, &packed));
  }
  bool temp = target == nullptr;
  MgErr e = kNoErr;
  if (temp) {
    int32 k = TempKind(type);
    if (!gTempFiles[k]) {
      File made = nullptr;
      e = CreateTempFile(kTempPatterns[k], &gTempFiles[k], &made);
      if (e == kNoErr) {
        // Held before the file of its making is closed: it is never unheld.
        if (FOpen(&gTempHolds[k], gTempFiles[k], kAccessRead, kDenyNone) != kNoErr) gTempHolds[k] = nullptr;
        (void)FClose(made);
      }
    }
    target = gTempFiles[k];
  }
  File f = nullptr;
  AZOwner image;
  // Without a refnum neither the file nor an image is asked for, so the member is written to
  // target and closed. With one, a member below the memory limit is opened from memory, and target
  // is then not written.
  if (e == kNoErr) e = ArcUncompress(packed, target, refnum ? &f : nullptr, refnum ? image.out() : nullptr);
  if (e == kNoErr && refnum) {
    if (image) {
      // The resource manager keeps the image of a file it opens.
      e = ROpenRefNum(nullptr, kRsrcReadOnly, refnum, nullptr, nullptr, image.get());
      if (e == kNoErr) image.release();
    } else {
      // The resource manager takes the file (and closes it when it cannot open it).
      e = ROpenRefNum(f, temp ? kRsrcReadOnly : kRsrcReadWrite, refnum, nullptr, nullptr, nullptr);
    }
    // A failed open leaves 0 in *refnum, which ArcExtractVI uses to decide whether there is
    // anything to close.
    if (e != kNoErr) *refnum = 0;
  }
  (void)RReleaseResource(packed);
  return e;
}

MgErr ArcExtractVI(Path member, Path target, RsrcRefnum* refnum, int32* id, ArcPalettePos* pos) {
  if (refnum) *refnum = 0;
  uInt8 name[256];
  PathOwner libPath;
  MG_TRY(SplitMemberPath(member, name, libPath.out()));
  RsrcRefnum lib = 0;
  ResType type = 0;
  MgErr e = ArcOpenLibrary(&lib, libPath.get(), &type, nullptr);
  // The path has served its purpose once the library is open.
  libPath.reset();
  if (e != kNoErr) return e;
  FileTypeCode mtype = 0;
  int32 mid = 0;
  e = type == kTypeVILibrary ? ArcLookupMember(lib, name, &mid, &mtype) : kErrBadArg;
  if (e == kNoErr) e = ArcExtractToTemp(lib, name, target, refnum, mtype);
  MgErr c = ArcCloseLibrary(lib);
  if (e == kNoErr) e = c;
  if (e != kNoErr) {
    // This matters when the extraction worked but closing the library failed: the member is
    // already open, and the caller, who gets an error, would not close it.
    if (refnum && *refnum) {
      (void)RCloseFile(*refnum);
      *refnum = 0;
    }
    return e;
  }
  if (id) *id = mid;
  if (pos) *pos = {-1, -1};
  return kNoErr;
}

// Sort mode 0 keeps the directory's order, 2 puts top-level members first, 3 puts them last, and
// other values sort by name alone. Within a group names compare without case.
MgErr ArcReadDir(RsrcRefnum lib, Handle names, Handle types, int32 sortMode) {
  if (!names) return kErrBadArg;
  std::vector<ArcDirEntry> dir;
  MG_TRY(ReadDir(lib, &dir, nullptr));
  // Indices are sorted and not the entries, each of which carries a full name buffer. The stable
  // sort keeps directory order among equal names.
  std::vector<size_t> order(dir.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (sortMode != 0) {
    auto group = [&](size_t i) -> int {
      bool top = (dir[i].flags & kArcTopLevel) != 0;
      if (sortMode == 2) return top ? 0 : 1;
      if (sortMode == 3) return top ? 1 : 0;
      return 0;
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (group(a) != group(b)) return group(a) < group(b);
      return PasStrCompareNoCase(dir[a].name, dir[b].name) < 0;
    });
  }
  // A 4-byte count, then each name with its length byte: names of 4 and 5 characters need 4 + 5 +
  // 6 = 15 bytes.
  int32 bytes = 4;
  for (const ArcDirEntry& d : dir) bytes += d.name[0] + 1;
  MG_TRY(AZSetHandleSize(names, bytes));
  if (types) MG_TRY(AZSetHandleSize(types, int32(dir.size()) * int32(sizeof(DirTypeRecord))));
  // Fetched after both handles have their final size. No handle is resized from here on, so the
  // pointer can run through the block.
  uInt8* n = *names;
  uInt32 count = uInt32(dir.size());
  // Written in host order, unlike the big-endian count of the directory in the file.
  std::memcpy(n, &count, 4);
  n += 4;
  for (size_t k = 0; k < order.size(); ++k) {
    const ArcDirEntry& d = dir[order[k]];
    std::memcpy(n, d.name, size_t(d.name[0]) + 1);
    n += d.name[0] + 1;
    if (types) {
      DirTypeRecord r{(d.flags & kArcTopLevel) | kDirIsFile | kDirTypeKnown, d.type};
      std::memcpy(*types + k * sizeof r, &r, sizeof r);
    }
  }
  return kNoErr;
}

MgErr ArcListDir(Path libPath, Handle names, Handle types, int32 sortMode) {
  RsrcRefnum lib = 0;
  ResType type = 0;
  MG_TRY(ArcOpenLibrary(&lib, libPath, &type, nullptr));
  MgErr e = type == kTypeVILibrary ? ArcReadDir(lib, names, types, sortMode) : kErrBadArg;
  MgErr c = ArcCloseLibrary(lib);
  return e != kNoErr ? e : c;
}

// Adds a member or rewrites one of the same name. What is needed from the source is read first:
// file information, detached side resources, compressed image. The library's resources change only
// after that, so a bad source leaves the existing member in place.
MgErr ArcWriteMember(RsrcRefnum lib, Path src, ConstPStr name, FileTypeCode type, uInt32 version, int32* id,
                     Bool32 noPalette) {
  if (!name || name[0] == 0 || !src) return kErrBadArg;
  FileInfo info;
  MG_TRY(FGetFileInfo(src, &info));
  // The worst case of compression, no zero bytes at all, is the file plus its bitmap; 10240 more
  // bytes leave room for the other resources. A file of 80000 bytes asks for 80000 + 10000 + 10240
  // = 100240. The 64-bit sum cannot overflow before it is compared.
  int64 room = int64(info.size) + info.size / 8 + 10240;
  if (room > 0x7FFFFFFF) return kErrDiskFull;
  MG_TRY(RPreAllocFile(lib, int32(room)));
  // Side resources of VIs and controls, detached from the source: the connector pane is required.
  static const ResType kSide[] = {kTypeIcon, kTypeConPane, kTypeVIStrings, kTypeHelpPath, kTypeHelpTag};
  constexpr int32 kSides = int32(sizeof kSide / sizeof kSide[0]);
  // Each is disposed of on the way out unless the library took it.
  AZOwner side[kSides];
  AZOwner packed;
  MgErr e = kNoErr;
  if (IsPanelType(type)) {
    RsrcRefnum sr = 0;
    MG_TRY(ROpenFile(src, kRsrcReadOnly, &sr, nullptr, nullptr));
    for (int32 i = 0; i < kSides && e == kNoErr; ++i) {
      Handle h = nullptr;
      MgErr g = RGet(sr, kSide[i], 0, &h);
      if (g != kNoErr) {
        // A missing connector pane ends the write; the other side resources are optional and
        // skipped.
        if (kSide[i] == kTypeConPane) e = g;
        continue;
      }
      // Detaching makes the handle independent of the source file, which is closed before the
      // library takes the handle.
      e = RDetachResource(h);
      if (e == kNoErr) side[i].reset(h);
    }
    MgErr c = RCloseFile(sr);
    if (e == kNoErr) e = c;
  }
  if (e == kNoErr) e = ArcCompressFile(src, packed.out());
  std::vector<ArcDirEntry> dir;
  Handle dirHandle = nullptr;
  if (e == kNoErr) e = ReadDir(lib, &dir, &dirHandle);
  if (e != kNoErr) return e;
  int32 at = FindEntry(dir, name);
  bool isNew = at < 0;
  if (isNew) {
    // The new id is one above the highest in use: ids 1, 5 and 3 give 6. The first member gets 1,
    // so 0 stays free to mark empty palette slots.
    ArcDirEntry d{};
    for (const ArcDirEntry& o : dir)
      if (o.id > d.id) d.id = o.id;
    ++d.id;
    d.type = type;
    d.version = version;
    d.modDate = info.modDate;
    d.createDate = info.createDate;
    PasStrCopy(d.name, name);
    dir.push_back(d);
    at = int32(dir.size()) - 1;
  } else {
    // A rewrite keeps the id, the flags, the creation date and the spelling of the name. The old
    // resources must go before new ones are added under the same id; the string list holding the
    // name is left, as the name does not change.
    ArcDirEntry& d = dir[size_t(at)];
    d.type = type;
    d.version = version;
    d.modDate = info.modDate;
    static const ResType kOld[] = {kTypeIcon,    kTypeConPane,    kTypeHelpPath,
                                   kTypeHelpTag, kTypeCompressed, kTypeVIStrings};
    for (ResType t : kOld) RemoveIfPresent(lib, t, int32(d.id));
  }
  const ArcDirEntry d = dir[size_t(at)];
  const int32 mid = int32(d.id);
  if (isNew && IsPanelType(type)) {
    // A string list with one item: a two-byte count of 1, then the name. The longest name fills it
    // exactly, 2 + 1 + 255 = 258. ArcConvertPALM gets member names from such a list.
    uInt8 list[258];
    list[0] = 0;
    list[1] = 1;
    std::memcpy(list + 2, d.name, size_t(d.name[0]) + 1);
    e = AddBytes(lib, kTypeStrList, mid, d.name, list, d.name[0] + 3);
    if (e == kNoErr && !noPalette) e = ArcAddToPalette(lib, mid, type, d.name);
  } else if (!isNew) {
    // A rewritten VI or control keeps its palette slot, marked in use again; other types leave
    // the palette.
    e = IsPanelType(type) ? ArcSetPaletteFlags(lib, type, mid, 0, kPaletteUnused) : ArcRemoveFromPalette(lib, mid);
  }
  for (int32 i = 0; i < kSides && e == kNoErr; ++i) {
    if (!side[i]) continue;
    e = RAdd(side[i].get(), lib, kSide[i], mid, d.name);
    // Once RAdd has succeeded the library holds the handle, so the owner must let go of it; after
    // a failure the owner still disposes of it.
    if (e == kNoErr) side[i].release();
  }
  if (e == kNoErr) {
    e = RAdd(packed.get(), lib, kTypeCompressed, mid, d.name);
    if (e == kNoErr) packed.release();
  }
  // The directory comes last, so a new member is not listed before its resources are in place, and
  // a failure above leaves the stored directory as it was.
  if (e == kNoErr) e = WriteDir(dirHandle, dir);
  if (e == kNoErr && id) *id = mid;
  return e;
}

MgErr ArcDeleteEntry(RsrcRefnum lib, ConstPStr name) {
  if (!name) return kErrBadArg;
  std::vector<ArcDirEntry> dir;
  Handle dirHandle = nullptr;
  MG_TRY(ReadDir(lib, &dir, &dirHandle));
  int32 at = FindEntry(dir, name);
  if (at < 0) return kErrRsrcNotFound;
  int32 mid = int32(dir[size_t(at)].id);
  dir.erase(dir.begin() + at);
  // The reverse of writing: the entry goes first, so the name can no longer be found once its
  // resources start to disappear.
  MG_TRY(WriteDir(dirHandle, dir));
  MgErr e = ArcRemoveFromPalette(lib, mid);
  static const ResType kOwn[] = {kTypeStrList, kTypeIcon,       kTypeConPane,  kTypeHelpPath,
                                 kTypeHelpTag, kTypeCompressed, kTypeVIStrings};
  // The resources are removed even when the palette could not be updated; that error is still the
  // result.
  for (ResType t : kOwn) RemoveIfPresent(lib, t, mid);
  return e;
}

MgErr ArcAddFile(Path src, RsrcRefnum lib, ConstPStr srcName, ConstPStr memberName, int32* id, FileTypeCode type,
                 PStr errText, Bool32 noPalette) {
  SetText(errText, 0);
  // The member's own name wins; the source's file name stands in when none is given.
  ConstPStr name = memberName ? memberName : srcName;
  if (!name) return kErrBadArg;
  RsrcRefnum sr = 0;
  if (MgErr e = ROpenFile(src, kRsrcReadOnly, &sr, nullptr, nullptr); e != kNoErr) {
    SetText(errText, kArcTextOpenFile);
    return e;
  }
  uInt32 version = 0;
  // Only VIs and controls have a version to read; other types are stored with 0. The source is
  // closed again before ArcWriteMember opens it on its own.
  MgErr e = IsPanelType(type) ? ReadVIVersion(sr, &version) : kNoErr;
  (void)RCloseFile(sr);
  if (e != kNoErr) {
    SetText(errText, kArcTextVersion);
    return e;
  }
  e = ArcWriteMember(lib, src, name, type, version, id, noPalette);
  if (e != kNoErr) SetText(errText, kArcTextAdd);
  return e;
}

// ---- the library tools ----

MgErr ArcAddMember(Path member, Path src, ArcPalettePos* pos, Bool32 posFlag, PStr errText) {
  SetText(errText, 0);
  if (posFlag && !pos) return kErrBadArg;
  if (!FIsAbsPath(member) || !FIsAbsPath(src)) {
    SetText(errText, kArcTextNotAbsolute);
    return kErrBadArg;
  }
  RsrcRefnum sr = 0;
  ResType type = 0;
  if (MgErr e = ROpenFile(src, kRsrcReadOnly, &sr, &type, nullptr); e != kNoErr) {
    SetText(errText, kArcTextOpenFile);
    return e;
  }
  (void)RCloseFile(sr);
  if (type != kTypeSubroutine && type != kTypeControl && type != kTypeVI) {
    SetText(errText, kArcTextFileType);
    return kErrBadArg;
  }
  // The pair (-1, -1) stands for no position and is let through; otherwise both coordinates must
  // be 0 or more, so (-1, 3) is refused.
  if (posFlag && IsPanelType(type) && !(pos->v == -1 && pos->h == -1) && (pos->v < 0 || pos->h < 0)) {
    SetText(errText, kArcTextPosRange);
    return kErrBadArg;
  }
  uInt8 name[256], srcName[256], libName[256];
  if (FPathLastName(member, name) != kNoErr || name[0] == 0) {
    SetText(errText, kArcTextNoLibName);
    return kErrBadArg;
  }
  PathOwner libPath(FEmptyPath(nullptr));
  if (!libPath || FStripLastName(member, libPath.get()) != kNoErr || FPathLastName(libPath.get(), libName) != kNoErr) {
    SetText(errText, kArcTextNewPath);
    return kErrMemFull;
  }
  MgErr e = kNoErr;
  int32 text = 0;
  bool created = false, added = false;
  RsrcRefnum lib = 0;
  // From here on errors are collected in e and text and not returned at once, because an open
  // library or a newly created one may need cleaning up at the end.
  if (FPathLastName(src, srcName) != kNoErr) {
    e = kErrBadArg, text = kArcTextNoFileName;
  } else if (BadFileName(name, libPath.get())) {
    e = kErrBadArg, text = kArcTextNoLibName;
  }
  if (e == kNoErr) {
    int32 exists = FExists(libPath.get());
    if (exists == 2) {
      e = kErrBadArg, text = kArcTextDirExists;
    } else if (exists == 0) {
      // A new library is titled after its own file name.
      e = ArcCreateLibrary(libPath.get(), libName, 0);
      if (e != kNoErr) text = kArcTextCreate;
      created = e == kNoErr;
    }
  }
  if (e == kNoErr) {
    // The cached copy was opened for reading only, so it is closed before the same file is opened
    // for writing.
    if (gCache.refnum && FPathCmp(libPath.get(), gCache.path) == 0) (void)ArcCloseCached();
    ResType lt = 0;
    e = ROpenFile(libPath.get(), kRsrcReadWrite, &lib, &lt, nullptr);
    if (e != kNoErr) {
      text = kArcTextOpenLib;
    } else if (lt != kTypeVILibrary) {
      e = kErrBadArg, text = kArcTextBadType;
    } else if (ArcLookupMember(lib, name, nullptr, nullptr) == kNoErr) {
      e = kErrDupPath, text = kArcTextExists;
    } else {
      // ArcAddFile writes errText itself, so text stays 0 and the last step does not overwrite its
      // message. posFlag serves as its noPalette argument: when it is set, a new member gets no
      // palette slot.
      e = ArcAddFile(src, lib, srcName, name, nullptr, type, errText, posFlag);
      added = e == kNoErr;
    }
  }
  if (lib) {
    MgErr c = RCloseFile(lib);
    if (e == kNoErr && c != kNoErr) {
      e = c, text = kArcTextAdd;
      // The member was written into a library that could not be saved: take it out again.
      RsrcRefnum again = 0;
      if (added && ROpenFile(libPath.get(), kRsrcReadWrite, &again, nullptr, nullptr) == kNoErr) {
        (void)ArcDeleteEntry(again, name);
        (void)RCloseFile(again);
      }
    }
  }
  // A library made for this one member is deleted again when the member could not be added; one
  // that existed before is kept.
  if (e != kNoErr && created) (void)FRemove(libPath.get());
  if (e != kNoErr && text) SetText(errText, text);
  return e;
}

// kArcRemove deletes the member, kArcCopyOut only extracts it to target, and a mode between the
// two does both.
MgErr ArcRemoveFile(Path member, Path target, ArcPalettePos* pos, PStr errText, int32 mode, int32* id) {
  SetText(errText, 0);
  if (mode < kArcRemove || mode > kArcCopyOut) {
    SetText(errText, kArcTextBadMode);
    return kErrBadArg;
  }
  bool out = mode != kArcRemove;
  if (!FIsAbsPath(member) || (out && !FIsAbsPath(target))) {
    SetText(errText, kArcTextNotAbsolute);
    return kErrBadArg;
  }
  bool extracted = false;
  MgErr e = kNoErr;
  int32 text = 0;
  if (out) {
    uInt8 tname[256];
    // Directories and VI libraries are refused as targets, so extracting cannot overwrite a whole
    // library.
    if (FExists(target) == 2) {
      e = kErrBadArg, text = kArcTextIsDir;
    } else if (FileIsVILibrary(target)) {
      e = kErrBadArg, text = kArcTextOverwrite;
    } else if (FPathLastName(target, tname) != kNoErr || BadFileName(tname, target)) {
      e = kErrBadArg, text = kArcTextNoFileName;
    } else {
      int32 mid = 0;
      // Extraction comes before deletion, so a member that cannot be written out stays in the
      // library. With no refnum asked for, the data goes to the file at target and not to memory.
      e = ArcExtractVI(member, target, nullptr, &mid, nullptr);
      if (e != kNoErr) {
        text = kArcTextExtract;
      } else {
        extracted = true;
        if (id) *id = mid;
      }
    }
  }
  if (e == kNoErr && mode != kArcCopyOut) {
    uInt8 name[256];
    PathOwner libPath;
    e = SplitMemberPath(member, name, libPath.out());
    if (e != kNoErr) text = kArcTextNewPath;
    RsrcRefnum lib = 0;
    if (e == kNoErr) {
      // As in ArcAddMember, a read-only cached copy must be closed before the library is opened
      // for writing.
      if (gCache.refnum && FPathCmp(libPath.get(), gCache.path) == 0) (void)ArcCloseCached();
      e = ROpenFile(libPath.get(), kRsrcReadWrite, &lib, nullptr, nullptr);
      if (e != kNoErr) text = kArcTextOpenLib;
    }
    if (e == kNoErr) {
      e = ArcDeleteEntry(lib, name);
      if (e != kNoErr) text = kArcTextRemove;
      MgErr c = RCloseFile(lib);
      if (e == kNoErr && c != kNoErr) e = c, text = kArcTextRemove;
    }
  }
  if (e != kNoErr) {
    // When the second half of a move fails, the extracted file is deleted again. A target that was
    // never written by this call is left alone.
    if (extracted) (void)FRemove(target);
    SetText(errText, text);
    return e;
  }
  if (mode == kArcRemove) {
    if (pos) *pos = {-1, -1};
    if (id) *id = 0;
  }
  return kNoErr;
}

// ---- palette menus ----

MgErr ArcAddToPalette(RsrcRefnum lib, int32 id, FileTypeCode type, ConstPStr name) {
  // Palette entries store a 16-bit id and use 0 for a free slot, so ids outside 1 to 65535 cannot
  // be entered.
  if (!name || id <= 0 || id > 0xFFFF) return kErrBadArg;
  int32 list = type == kTypeVI ? kArcPaletteVIs : kArcPaletteControls;
  Handle plm = nullptr, names = nullptr;
  MG_TRY(GetPalette(lib, list, &plm, &names));
  Palette p;
  std::vector<std::string> shown;
  MG_TRY(ParsePalette(*plm, AZGetHandleSize(plm), false, &p));
  MG_TRY(ParseNames(*names, AZGetHandleSize(names), &shown));
  // The first free slot is taken again before the palette grows.
  size_t slot = 0;
  while (slot < p.entries.size() && p.entries[slot].id != 0) ++slot;
  if (slot == p.entries.size()) {
    // The first five entries widen an empty palette from 1 to 5 columns. After that it fills up at
    // 5 columns until 25 entries are in; the 26th makes the square test further down raise the
    // width to 6.
    if (p.columns < 5 && p.columns <= p.entries.size()) ++p.columns;
    p.entries.push_back({});
  }
  // The reference is taken after the append, which may move the entries.
  PaletteEntry& e = p.entries[slot];
  e.id = uInt16(id);
  e.flags = 0;
  e.kind = type == kTypeVI ? 5 : 1;
  PStrOf(type == kTypeVI ? "InstrUse" : "DDOUse", e.use);
  while (size_t(p.columns) * p.columns < p.entries.size()) ++p.columns;
  // Names belong to entries by index, so a list that is too short is filled up with empty names
  // first.
  if (shown.size() < p.entries.size()) shown.resize(p.entries.size());
  shown[slot].assign(reinterpret_cast<const char*>(name + 1), name[0]);
  MG_TRY(StoreBytes(plm, FlattenPalette(p)));
  return StoreBytes(names, FlattenNames(shown));
}

MgErr ArcRemoveFromPalette(RsrcRefnum lib, int32 id) {
  // The caller gives no type, so both lists are searched. A list that is missing is skipped, and
  // so are missing names.
  for (int32 list : {kArcPaletteVIs, kArcPaletteControls}) {
    Handle plm = nullptr, names = nullptr;
    if (RGet(lib, kTypePalette, list, &plm) != kNoErr) continue;
    Palette p;
    MG_TRY(ParsePalette(*plm, AZGetHandleSize(plm), false, &p));
    std::vector<std::string> shown;
    if (RGet(lib, kTypePaletteNames, list, &names) == kNoErr)
      MG_TRY(ParseNames(*names, AZGetHandleSize(names), &shown));
    bool changed = false;
    for (size_t i = 0; i < p.entries.size(); ++i) {
      if (p.entries[i].id != uInt32(id)) continue;
      // The slot is emptied and not erased, so the entries after it keep their places in the grid.
      p.entries[i].id = 0;
      if (i < shown.size()) shown[i].clear();
      changed = true;
    }
    // Free slots at the end are dropped after a change. From ids 4, 7, 9, removing 7 leaves 4, 0,
    // 9; removing 9 next leaves just 4. The width stays until the palette is empty.
    if (!changed) continue;
    while (!p.entries.empty() && p.entries.back().id == 0) p.entries.pop_back();
    if (p.entries.empty()) p.columns = 0;
    if (shown.size() > p.entries.size()) shown.resize(p.entries.size());
    MG_TRY(StoreBytes(plm, FlattenPalette(p)));
    if (names) MG_TRY(StoreBytes(names, FlattenNames(shown)));
  }
  return kNoErr;
}

MgErr ArcSetPaletteFlags(RsrcRefnum lib, FileTypeCode type, int32 id, int32 set, int32 clear) {
  int32 list = type == kTypeVI ? kArcPaletteVIs : kArcPaletteControls;
  Handle plm = nullptr;
  // A library without this palette has no flags to change, which counts as success.
  if (RGet(lib, kTypePalette, list, &plm) != kNoErr) return kNoErr;
  Palette p;
  MG_TRY(ParsePalette(*plm, AZGetHandleSize(plm), false, &p));
  bool changed = false;
  for (PaletteEntry& e : p.entries) {
    if (e.id != uInt32(id)) continue;
    // Clearing comes after setting, so a bit given in both ends up clear. The palette is stored
    // again only if some entry really changed.
    uInt8 flags = uInt8((e.flags | set) & ~clear);
    changed = changed || flags != e.flags;
    e.flags = flags;
  }
  return changed ? StoreBytes(plm, FlattenPalette(p)) : kNoErr;
}

// Makes the newer palette and name list from the old palette, or empty ones when there is none.
// The picture routine, if set, runs last in both cases, and its error becomes the result.
MgErr ArcConvertPALM(RsrcRefnum lib, int32 list) {
  if (list != kArcPaletteVIs && list != kArcPaletteControls) return kErrBadArg;
  Handle old = nullptr;
  if (RGet(lib, kTypeOldPalette, OldPaletteId(list), &old) != kNoErr) {
    DbgPrintf("Creating new Palm");
    const uInt8 empty[4] = {};
    uInt8 title[16];
    PStrOf(list == kArcPaletteVIs ? "VIs" : "Ctrls", title);
    MG_TRY(AddBytes(lib, kTypePalette, list, title, empty, 4));
    MG_TRY(AddBytes(lib, kTypePaletteNames, list, title, empty, 4));
    return gPictureProc ? gPictureProc(lib, list) : kNoErr;
  }
  uInt8 title[256];
  PStrOf("palette", title);
  Handle t = nullptr;
  if (RGet(lib, kTypeString, list == kArcPaletteVIs ? 1 : 2, &t) == kNoErr) {
    int32 n = AZGetHandleSize(t);
    // The title is used only if its length byte fits the data; otherwise the default set above
    // stays.
    if (n >= 1 && (*t)[0] <= n - 1) PasStrCopy(title, *t);
    (void)RReleaseResource(t);
  }
  DbgPrintf("Convert 3.1 PALM:%p", title);
  Palette p;
  MG_TRY(ParsePalette(*old, AZGetHandleSize(old), true, &p));
  std::vector<std::string> shown;
  for (const PaletteEntry& e : p.entries) {
    uInt8 buf[256] = {};
    // Item 1 of the string list under the member's id is its name. A free slot or a failed read
    // gets an empty name, so names and entries stay parallel.
    if (e.id != 0 && RGetIndString(lib, buf, e.id, 1) != kNoErr) buf[0] = 0;
    shown.emplace_back(reinterpret_cast<const char*>(buf + 1), buf[0]);
  }
  std::vector<uInt8> plm = FlattenPalette(p), names = FlattenNames(shown);
  MG_TRY(AddBytes(lib, kTypePalette, list, title, plm.data(), int32(plm.size())));
  MG_TRY(AddBytes(lib, kTypePaletteNames, list, title, names.data(), int32(names.size())));
  // The old palette is emptied last, after both new resources are in, so a conversion that fails
  // earlier leaves its entries intact.
  MG_TRY(StoreBytes(old, std::vector<uInt8>(4, 0)));
  DbgPrintf("Converted");
  return gPictureProc ? gPictureProc(lib, list) : kNoErr;
}

int32 ArcRemoveUnheldTempFiles() {
  int32 removed = 0;
  for (const char* pattern : kTempPatterns) removed += RemoveUnheldTempFiles(pattern);
  return removed;
}

// Goes on through the remaining kinds after a failure and answers the last error. Paths and holds
// are reset even then, so a later extraction makes a new temporary file.
MgErr CleanUpArchive() {
  MgErr last = kNoErr;
  for (int32 k = 0; k < kTempKinds; ++k) {
    // The hold is closed before the file is removed, since an open file may refuse removal.
    if (gTempHolds[k]) {
      (void)FClose(gTempHolds[k]);
      gTempHolds[k] = nullptr;
    }
    if (!gTempFiles[k]) continue;
    if (MgErr e = FRemove(gTempFiles[k]); e != kNoErr) {
      DbgPrintf("error removing %s: %ld", kTempLogNames[k], long(e));
      last = e;
    }
    FDisposePath(gTempFiles[k]);
    gTempFiles[k] = nullptr;
  }
  return last;
}

// The buffer may be needed again later; with gChunk back at null, ChunkBuffer then allocates a new
// one.
void ArcDisposeChunkBuffer() {
  if (gChunk) {
    AZDisposePtr(gChunk);
    gChunk = nullptr;
  }
}

}  // extern "C"
