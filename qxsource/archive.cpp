// VI libraries: compressed members, the member directory, extraction, the library cache,
// writing and listing members, palette menus and the library tools.
#include "archive.h"

#include <cstring>

#include "config.h"
#include "memory.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Compression state

// The chunk buffer of compression and expansion, made on first use and kept.
Ptr gChunk = nullptr;
int32 gMemoryLimit = -1;

Ptr ChunkBuffer() {
  if (!gChunk) gChunk = AZNewPtr(kArcChunkSize);
  return gChunk;
}

uInt32 ReadBE32(const uInt8* p) { return uInt32(p[0]) << 24 | uInt32(p[1]) << 16 | uInt32(p[2]) << 8 | p[3]; }
void WriteBE32(uInt8* p, uInt32 v) {
  p[0] = uInt8(v >> 24);
  p[1] = uInt8(v >> 16);
  p[2] = uInt8(v >> 8);
  p[3] = uInt8(v);
}

// A compressed member checked whole before anything is made from it: its length word, a bitmap
// that lies inside the data, and as many stored bytes as the bitmap marks.
struct Packed {
  const uInt8* bitmap = nullptr;
  const uInt8* stored = nullptr;
  int32 length = 0;
};

int32 BitCount(uInt8 b) {
  int32 n = 0;
  for (; b; b &= uInt8(b - 1)) ++n;
  return n;
}

MgErr CheckPacked(const uInt8* data, int32 size, Packed* out) {
  if (size < 4) return kErrEOF;
  uInt32 length = ReadBE32(data);
  if (length == 0) return kErrRsrcFileNotFound;
  if (length > 0x7FFFFFFFu) return kErrEOF;
  uInt32 mapBytes = (length >> 3) + ((length & 7) != 0);
  if (mapBytes > uInt32(size - 4)) return kErrEOF;
  const uInt8* bitmap = data + 4;
  uInt32 marked = 0;
  for (uInt32 k = 0; k + 1 < mapBytes; ++k) marked += uInt32(BitCount(bitmap[k]));
  uInt32 lastBits = length - (mapBytes - 1) * 8;  // 1..8 bits of the last bitmap byte count
  marked += uInt32(BitCount(uInt8(bitmap[mapBytes - 1] & ((1u << lastBits) - 1))));
  if (marked > uInt32(size - 4) - mapBytes) return kErrEOF;
  out->bitmap = bitmap;
  out->stored = bitmap + mapBytes;
  out->length = int32(length);
  return kNoErr;
}

// Expands output bytes [from, from + n) into dst; *src is the index of the next stored byte.
// The member was checked: the stored bytes the bitmap marks are all there.
void ExpandRange(const Packed& p, int32 from, int32 n, uInt8* dst, uInt32* src) {
  for (int32 k = 0; k < n; ++k) {
    int32 i = from + k;
    dst[k] = (p.bitmap[i >> 3] >> (i & 7)) & 1 ? p.stored[(*src)++] : 0;
  }
}

}  // namespace

int32 ArcMemoryLimit() {
  if (gMemoryLimit < 0) {
    int32 v = kArcDefaultMemoryLimit;
    uInt8 key[] = "\x1cmaxVISizeForMemoryUncompress";
    if (ReadConfigValue(kConfigInteger, key, &v) != kNoErr) v = kArcDefaultMemoryLimit;
    gMemoryLimit = v < 0 ? 0 : v;
  }
  return gMemoryLimit;
}

void ArcSetMemoryLimit(int32 limit) { gMemoryLimit = limit; }

extern "C" {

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
  Handle h = made ? AZNewHandleClear(capacity) : *hp;
  if (!h) {
    (void)FClose(f);
    return kErrMemFull;
  }
  if (!made) {
    e = AZSetHandleSize(h, capacity);
    if (e == kNoErr) std::memset(*h, 0, size_t(capacity));
  }
  if (e == kNoErr) WriteBE32(*h, uInt32(length));
  for (int32 pos = 0; e == kNoErr && pos < length;) {
    int32 n = length - pos < kArcChunkSize ? length - pos : kArcChunkSize;
    int32 got = 0;
    e = FRead(f, n, &got, buf);
    if (e == kNoErr && got != n) e = kErrEOF;  // the file shrank while it was read
    if (e == kNoErr && out + n > capacity) {
      capacity = out + n > capacity + kArcChunkSize ? out + n : capacity + kArcChunkSize;
      e = AZSetHandleSize(h, capacity);
    }
    if (e != kNoErr) break;
    uInt8* d = *h;
    for (int32 k = 0; k < n; ++k) {
      if (uInt8 b = buf[k]) {
        d[4 + ((pos + k) >> 3)] |= uInt8(1u << ((pos + k) & 7));
        d[out++] = b;
      }
    }
    pos += n;
  }
  MgErr c = FClose(f);
  if (e == kNoErr) e = c;
  if (e == kNoErr) e = AZSetHandleSize(h, out);
  if (e != kNoErr) {
    if (made) (void)AZDisposeHandle(h);
    return e;
  }
  *hp = h;
  return kNoErr;
}

MgErr ArcUncompress(Handle compressed, Path target, File* file, Handle* image) {
  if (file) *file = nullptr;
  if (image) *image = nullptr;
  if (!compressed || !*compressed) return kErrBadArg;
  int32 size = AZGetHandleSize(compressed);
  if (size < 0) return kErrBadArg;
  Packed p;
  MG_TRY(CheckPacked(*compressed, size, &p));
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
  uInt32 src = 0;
  MgErr e = kNoErr;
  for (int32 pos = 0; pos < p.length && e == kNoErr;) {
    int32 n = p.length - pos < kArcChunkSize ? p.length - pos : kArcChunkSize;
    ExpandRange(p, pos, n, buf, &src);
    int32 put = 0;
    e = FWrite(f, n, &put, buf);
    if (e == kNoErr && put != n) e = kErrDiskFull;
    pos += n;
  }
  if (e != kNoErr) {
    (void)FSetEOF(f, 0);
    (void)FClose(f);
    return e;
  }
  if (file) {
    *file = f;
    return kNoErr;
  }
  return FClose(f);
}

}  // extern "C"
