// Files of compiled code by refnum, byte streams and datalog files.
//
// Datalog files come from outside: every count, offset and slot read from one is checked against
// the file's size before it is used, an index walk only goes forward in the file (a parent node
// lies before its children, a leaf before its records), and record bytes are read into a buffer
// no larger than what the file holds past the record's start.
#include "fileio.h"

#include <windows.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "allocate.h"
#include "archive.h"
#include "bigend.h"
#include "connect.h"
#include "data.h"
#include "dbgtools.h"
#include "filedlgs.h"
#include "gencode.h"
#include "kernel.h"
#include "memory.h"
#include "path.h"
#include "qxmain.h"
#include "resource.h"
#include "setstate.h"
#include "visamgr.h"
#include "showerr.h"
#include "support.h"
#include "support2.h"

namespace {

// ---- the table ----

Handle gTable = nullptr;
// Low half of the next refnum. It is seeded when the table is made and stepped after each refnum,
// and it skips 0, so a refnum with index 0 still differs from the 0 that stands for no refnum.
uInt16 gMagic = 0;

// The table lives in a relocatable handle: growing it in NewFileRefnum may move it. Take pointers
// from Head and EntryAt again after a call that can add an entry.
FileRefnumTable* Head() { return reinterpret_cast<FileRefnumTable*>(*gTable); }
FileRefnumEntry* EntryAt(int32 i) { return reinterpret_cast<FileRefnumEntry*>(*gTable + sizeof(FileRefnumTable)) + i; }

// Null for a refnum that is out of range, freed or stale. The pointer goes into the table's
// handle, so it holds good until the table grows or is disposed.
FileRefnumEntry* LiveEntry(FileRefnum refnum) {
  int32 i = FileRefnumIndex(refnum);
  return i < 0 ? nullptr : EntryAt(i);
}

// 0xFFFF is followed by 1, not 0, which keeps the magic nonzero.
uInt16 NextMagic(uInt16 m) { return m == 0xFFFF ? 1 : uInt16(m + 1); }

// Run by the state machinery at the end of a run. The result is dropped because nobody is left to
// take it; a refnum that was closed in the meantime just fails the table lookup.
void CloseAtStop(uInt32 refnum) { (void)FileRefnumClose(refnum); }

// The callback is keyed by function and refnum, and FileRefClose removes it with the same pair.
// Outside an execution context nothing is registered, so there the refnum stays open until it is
// closed or the table is disposed.
void Register(FileRefnum refnum) {
  if (IsExecContext()) (void)AddStateCallback(CloseAtStop, refnum, kStateCBEndOfRun);
}

// ---- per-thread state: the request bundle and the old-format mode ----

thread_local FileRWRequest tRequest{};
// Set by OldFormat for the length of one read. It changes the record stride in LoadDatalog, sends
// ReadElements through its item-by-item path and makes FileReadItem step over pad bytes.
thread_local bool tOldPadding = false;
// The file position of the stream being read while tOldPadding is set.
thread_local uInt32 tPadPos = 0;

// Called by WriteHeader with the new record count after a header has reached the file; null means
// no spy.
DatalogHeaderSpy gHeaderSpy = nullptr;
void* gHeaderSpyCtx = nullptr;

// Puts the flatten options and tOldPadding into the old format for one scope. Two of these must
// not nest: the destructor clears tOldPadding outright, so the end of an inner scope would end the
// mode for the outer one too.
struct OldFormat {
  FlattenOptions saved;
  OldFormat(bool oldExt, bool oldPad) : saved(gFlattenOptions) {
    gFlattenOptions.oldExtForm = oldExt;
    gFlattenOptions.evenPadding = oldPad;
    tOldPadding = oldPad;
  }
  ~OldFormat() {
    gFlattenOptions = saved;
    tOldPadding = false;
  }
};

// ---- descriptors ----

TypeDescriptor* TDAt(Handle h, uInt32 off) { return h && *h ? reinterpret_cast<TypeDescriptor*>(*h + off) : nullptr; }

// The record descriptor of a datalog refnum's descriptor, null for a byte-stream one.
TypeDescriptor* RecordType(const TypeDescriptor* ref) {
  // The descriptor must be long enough to hold the refnum kind and at least the head of a nested
  // descriptor before either is read.
  if (!ref || ref->code != kTDRefnum || ref->size < kTDMembersOffset + kTDHeadSize) return nullptr;
  uInt16 kind;
  std::memcpy(&kind, reinterpret_cast<const uInt8*>(ref) + kTDHeadSize, 2);
  if (kind != kRefnumDatalog) return nullptr;
  auto* rec =
      reinterpret_cast<TypeDescriptor*>(const_cast<uInt8*>(reinterpret_cast<const uInt8*>(ref)) + kTDMembersOffset);
  // A record type that cannot be stored also gives null, and the callers then treat the file as a
  // byte stream.
  return TypeIsStorable(rec) ? rec : nullptr;
}

bool IsBoolArray(const TypeDescriptor* td) {
  if (!td || td->code != kTDArray) return false;
  int16 n;
  std::memcpy(&n, reinterpret_cast<const uInt8*>(td) + kTDHeadSize, 2);
  // The element's descriptor follows the dimension count and one 4-byte size per dimension, hence
  // the 4 * n.
  const auto* elem =
      reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(td) + kTDMembersOffset + 4 * n);
  return elem->code == kTDBoolean;
}

int32 ArrayDims(const TypeDescriptor* td) {
  int16 n;
  std::memcpy(&n, reinterpret_cast<const uInt8*>(td) + kTDHeadSize, 2);
  return n;
}

// Dimensions of the read a count asks for: the members of a cluster of sizes, else 1.
int32 CountDims(const TypeDescriptor* countTd) {
  if (!countTd || countTd->code != kTDCluster) return 1;
  int16 n;
  std::memcpy(&n, reinterpret_cast<const uInt8*>(countTd) + kTDHeadSize, 2);
  // A cluster without members still counts as one dimension, so that the size tables built from
  // the result have an entry.
  return n < 1 ? 1 : n;
}

// Sets a caller's output to the empty value of its type. The read routines call it on failure, so
// that compiled code finds a valid empty value and not half-read data.
void Empty(const TypeDescriptor* td, void* data) {
  if (td && data) (void)EmptyData(td, data, static_cast<uInt8*>(data) + TypeDataSize(td));
}

// ---- file helpers ----

MgErr ReadAt(File f, uInt32 off, void* buf, int32 n) {
  // File positions are signed 32-bit, so a larger offset taken from a file would turn negative in
  // the cast below. It counts as lying past the end.
  if (off > 0x7FFFFFFF) return kErrEOF;
  MG_TRY(FSetFilePos(f, int32(off), kFromStart));
  // The byte count is not passed on, so callers learn of a short read from FRead's error code.
  int32 got = 0;
  return FRead(f, n, &got, buf);
}

MgErr WriteAt(File f, uInt32 off, const void* buf, int32 n) {
  MG_TRY(FSetFilePos(f, int32(off), kFromStart));
  int32 put = 0;
  MG_TRY(FWrite(f, n, &put, buf));
  // A write that succeeds but stores fewer bytes than asked is turned into an error, so callers
  // can take kNoErr to mean that all n bytes went out.
  return put == n ? kNoErr : kErrFileIO;
}

// Numbers in the header and in index nodes are big-endian in the file; Get32At is the matching
// read.
MgErr Put32At(File f, uInt32 off, uInt32 v) {
  uInt8 b[4];
  BEPut32(b, v);
  return WriteAt(f, off, b, 4);
}

MgErr Get32At(File f, uInt32 off, uInt32* v) {
  uInt8 b[4];
  MG_TRY(ReadAt(f, off, b, 4));
  *v = BEGet32(b);
  return kNoErr;
}

MgErr FileSize(File f, uInt32* size) {
  int32 s = 0;
  MG_TRY(FGetEOF(f, &s));
  *size = uInt32(s);
  return kNoErr;
}

// A device name (AUX, COM1, ...) as the last name, with or without an extension: the host
// would open the device instead of a file.
bool DeviceLastName(Path p) {
  // Checks the last name both whole and cut at its first dot. For COM1.txt the stem is COM1, which
  // is reserved although the whole name may not be. A path whose last name cannot be fetched is
  // reported as no device.
  uInt8 name[256];
  if (FPathLastName(p, name) != kNoErr) return false;
  uInt8 stem[256];
  int32 n = 0;
  while (n < name[0] && name[1 + n] != '.') ++n;
  stem[0] = uInt8(n);
  std::memcpy(stem + 1, name + 1, size_t(n));
  return ((FCheckName(name, nullptr, 0) | FCheckName(stem, nullptr, 0)) & kNameReservedDevice) != 0;
}

// ---- the datalog header ----

void HeaderToBytes(const DatalogHeader& h, uInt8* b) {
  // The magic goes out as the bytes it has in memory, while the three numbers are swapped to
  // big-endian. LoadDatalog and DatalogReadHeader read it back the same way, so all of them have
  // to change together.
  std::memcpy(b, &h.magic, 4);
  BEPut32(b + 4, h.version);
  BEPut32(b + 8, h.count);
  BEPut32(b + 12, h.root);
}

// Callers write the header after the records it counts, so the count in the file does not run
// ahead of the data.
MgErr WriteHeader(File f, const DatalogHeader& h) {
  uInt8 b[kDatalogHeaderSize];
  HeaderToBytes(h, b);
  MG_TRY(WriteAt(f, 0, b, kDatalogHeaderSize));
  if (gHeaderSpy) gHeaderSpy(h.count, gHeaderSpyCtx);
  return kNoErr;
}

// What a routine needs of an open datalog: the header, where the records start, the file size.
struct Datalog {
  File f;
  DatalogHeader h;
  uInt32 first;  // 16 + d
  // Taken once in LoadDatalog. It does not follow later appends, so load again after the file has
  // grown.
  uInt32 size;
  // True when the record type holds no handles. Such records lie at a computable offset and the
  // file has no index; the others are found through the index tree.
  bool fixed;
  uInt32 s;       // flattened size of a fixed record
  uInt32 stride;  // s, or s + 1 for an odd s under the old padding
};

// Reads the header and checks it against the file and the record type: kErrEOF when the file
// cannot hold what the header says.
MgErr LoadDatalog(File f, const TypeDescriptor* rec, Datalog* dl) {
  dl->f = f;
  MG_TRY(FileSize(f, &dl->size));
  uInt8 b[kDatalogHeaderSize + 2];
  // The buffer takes the header plus the first two bytes of the stored record type, which are its
  // size, so a shorter file is refused before anything is read.
  if (dl->size < sizeof b) return kErrEOF;
  MG_TRY(ReadAt(f, 0, b, sizeof b));
  std::memcpy(&dl->h.magic, b, 4);
  dl->h.version = BEGet32(b + 4);
  dl->h.count = BEGet32(b + 8);
  dl->h.root = BEGet32(b + 12);
  // Read as signed: a stored size with the top bit set becomes negative and fails the lower bound
  // in the test that follows.
  int32 d = int16(BEGet16(b + 16));
  if (dl->h.magic != kDatalogMagic || (dl->h.version != kDatalogVersion && dl->h.version != kDatalogOldVersion) ||
      d < kTDHeadSize || uInt32(d) > dl->size - kDatalogHeaderSize)
    return kErrEOF;
  dl->first = kDatalogHeaderSize + uInt32(d);
  // Cannot wrap, because the test above has shown that the header and the d bytes of record type
  // fit in the file.
  const uInt32 room = dl->size - dl->first;
  dl->fixed = TypeHandleKind(rec) == 0;
  if (dl->fixed) {
    dl->s = uInt32(FlattenedSize(rec, nullptr));
    // Under the old padding a record starts on an even offset, so s = 5 gives a stride of 6 and s
    // = 6 stays 6. One-byte records are packed without pads.
    dl->stride = tOldPadding && (dl->s & 1) && dl->s != 1 ? dl->s + 1 : dl->s;
    // The last record carries no pad: 3 records of 5 bytes with stride 6 need 2 * 6 + 5 = 17
    // bytes. The 64-bit sum keeps a huge count from wrapping into a small need.
    uInt64 need = dl->h.count == 0 ? 0 : uInt64(dl->h.count - 1) * dl->stride + dl->s;
    // Fixed records have no index, so a root other than 0 contradicts the record type.
    if (dl->h.root != 0 || need > room) return kErrEOF;
    return kNoErr;
  }
  dl->s = dl->stride = 0;
  // Every group of 128 records has its leaf, every record at least the fixed part of its image.
  uInt64 leaves = (uInt64(dl->h.count) + kDatalogNodeSlots - 1) / kDatalogNodeSlots;
  // A lower bound, not the exact size: 129 records need two leaves plus 129 times the fixed part.
  // Nodes above the leaves and the variable parts of the records are not counted here.
  uInt64 need = leaves * kDatalogNodeSize + uInt64(dl->h.count) * uInt32(FlattenedSize(rec, nullptr));
  // The root is 0 exactly when there are no records. WalkToLeaf relies on this, since it starts at
  // the root and works with count - 1.
  if (need > room || (dl->h.count == 0) != (dl->h.root == 0)) return kErrEOF;
  return kNoErr;
}

// A node that slot of parent names: inside the file, after its parent, but for slot 0 of a root
// that deepened the tree: the old root, which lies before it.
bool NodeOK(const Datalog& dl, uInt32 node, uInt32 parent, uInt32 slot) {
  // The size test comes first because dl.size - kDatalogNodeSize would wrap for a file smaller
  // than one node. The order of node and parent is what keeps a walk from looping.
  return dl.size >= uInt32(kDatalogNodeSize) && node >= dl.first && node <= dl.size - kDatalogNodeSize &&
         node != parent && (slot == 0 || node > parent);
}

// The leaf of record r: the walk from the root down through D levels. A leaf's slot 0 names
// the record that was written just after it.
MgErr WalkToLeaf(const Datalog& dl, uInt32 r, uInt32* leaf) {
  // The count must not be 0 here. The depth comes from the index of the last record, as
  // DatalogIndexInsert built the tree, and not from r itself.
  const int32 depth = DatalogIndexDepth(dl.h.count - 1);
  uInt32 node = dl.h.root, parent = kDatalogRootField;
  // The root is checked as if it hung from the header's root field in a slot other than 0, so it
  // gets the strict rule and must lie after that field.
  uInt32 slot = 1;
  for (int32 level = depth; level >= 1; --level) {
    if (!NodeOK(dl, node, parent, slot)) return kErrEOF;
    uInt32 next = 0;
    // Each level takes seven bits of the record number. For r = 130 in a tree of depth 1, level 1
    // takes slot 130 >> 7 = 1, and the leaf slot used later is 130 & 127 = 2.
    slot = (r >> (7 * level)) & 127;
    MG_TRY(Get32At(dl.f, node + 4 * slot, &next));
    parent = node;
    node = next;
  }
  if (!NodeOK(dl, node, parent, slot)) return kErrEOF;
  uInt32 first = 0;
  MG_TRY(Get32At(dl.f, node, &first));
  // Appending puts a new leaf and its first record in one write, so slot 0 of a real leaf names
  // the byte right after it. A node from a higher level fails this test.
  if (first != node + kDatalogNodeSize) return kErrEOF;
  *leaf = node;
  return kNoErr;
}

// r must be below the record count. For fixed records the offset is plain arithmetic, which
// LoadDatalog has already bounded by the file size.
MgErr RecordOffset(const Datalog& dl, uInt32 r, uInt32* off) {
  if (dl.fixed) {
    *off = dl.first + r * dl.stride;
    return kNoErr;
  }
  uInt32 leaf = 0, at = 0;
  MG_TRY(WalkToLeaf(dl, r, &leaf));
  MG_TRY(Get32At(dl.f, leaf + 4 * (r & 127), &at));
  // Records lie after their leaf and inside the file; any other slot value is treated as the end
  // of the data.
  if (at < leaf + kDatalogNodeSize || at >= dl.size) return kErrEOF;
  *off = at;
  return kNoErr;
}

// ---- the refnum entry under a request ----

struct Target {
  // Points into the table, so it is valid only as long as no refnum is added.
  FileRefnumEntry* e;
  TypeDescriptor* rec;  // null: a byte-stream file
};

// The result only tells whether the refnum is live. Callers must look at rec as well to tell a
// datalog from a byte stream.
bool Resolve(FileRefnum refnum, Handle refType, uInt32 off, Target* t) {
  t->e = LiveEntry(refnum);
  t->rec = RecordType(TDAt(refType, off));
  return t->e != nullptr;
}

// The position output after a failure: the current position, or 0.
void ReportPosition(FileRefnum refnum, Handle refType, uInt32 off, int32* pos) {
  if (!pos) return;
  int32 p = 0;
  // Mode 2 with offset 0 moves by nothing from the current place, so this asks for the position.
  // The seek can set p even when it fails, and a value of 0 or more is then kept.
  if (DatalogSeek(refnum, refType, int32(off), 2, 0, &p) != kNoErr && p < 0) p = 0;
  *pos = p;
}

// ---- typed reads: array sizing and cutting ----

// The element count of n sizes; -1 past the array limit.
int32 Product(const int32* sizes, int32 n) {
  int64 k = 1;
  for (int32 i = 0; i < n; ++i) {
    if (sizes[i] < 0) return -1;
    k *= sizes[i];
    // Tested after every factor, so k is below the limit before each multiplication and the 64-bit
    // product cannot overflow. It also means that a later size of 0 does not rescue sizes whose
    // product has already passed the limit.
    if (k >= kArrayByteLimit) return -1;
  }
  return int32(k);
}

// Sizes the array of n dimensions to hold count elements (one word each for booleans).
MgErr SizeArray(const TypeDescriptor* elem, Handle* slot, int32 n, const int32* sizes, int32 count) {
  MG_TRY(SetArraySize(elem, n, slot, count));
  // The sizes are written after the resize and through the slot again, because the resize may
  // create or move the handle.
  for (int32 i = 0; i < n; ++i) DSPut32(**slot + 4 * i, uInt32(sizes[i]));
  return kNoErr;
}

// After fewer than asked: whole slices of the first dimension are kept.
void CutArray(Handle h, const TypeDescriptor* elem, int32 n, const int32* sizes, int32 got) {
  // With sizes {4, 3} and 7 elements read, inner is 3, so 2 whole rows stay and keep is 6. The
  // seventh element belongs to an unfinished row and goes with the rest.
  int32 inner = n > 1 ? Product(sizes + 1, n - 1) : 1;
  int32 first = inner > 0 ? got / inner : 0;
  if (n == 1) first = got;
  // Boolean arrays keep their storage at this point. PackBoolArray goes by the new sizes and
  // shrinks the handle itself.
  if (elem->code != kTDBoolean) {
    // Elements past the cut are released by the resize.
    int32 keep = first * inner;
    int32 all = Product(sizes, n);
    // Elements that own handles must be released one by one before the array shrinks, or what they
    // own would be lost. Everything from keep to the full count is released, including elements
    // that were never read and are still empty.
    if (TypeHandleKind(elem) != 0) {
      const int32 esize = TypeDataSize(elem);
      for (int32 i = keep; i < all; ++i) {
        uInt8* p = *h + 4 * n + i * esize;
        (void)DisposeData(elem, p, p + esize);
      }
    }
    (void)DZSetHandleSize(h, 4 * n + keep * TypeDataSize(elem));
  }
  DSPut32(*h, uInt32(first));
  // An array with no slices left gets 0 in every dimension, not just the first.
  if (first == 0)
    for (int32 i = 1; i < n; ++i) DSPut32(*h + 4 * i, 0);
}

// ---- byte-stream reads ----

struct StreamCtx {
  File f;
  int32 limit;  // bytes the item may still take
};

// Text: chunks of at most 512 bytes appended to the string.
constexpr int32 kTextChunk = 512;

// Reads text into the string at *slot, creating the string if there is none. In line mode it stops
// after the first line end (CR, LF or CR LF), which stays in the text, and a count of 1 or more
// caps the length. Otherwise it reads count bytes, and without a count none.
MgErr ReadText(File f, const int32* count, uInt32 lineMode, uInt32 convert, Handle* slot) {
  if (!slot) return kErrBadArg;
  if (!*slot) {
    *slot = DZNewHandleClear(4);
    if (!*slot) return kErrMemFull;
  }
  Handle h = *slot;
  MG_TRY(DZSetHandleSize(h, 4));
  DSPut32(*h, 0);
  int32 c = count ? *count : 0;
  // The 8 bytes kept back leave room for the count word and the one spare byte, so the buffer size
  // computed below cannot overflow.
  const int32 limit = lineMode ? (c >= 1 ? c : 0x7FFFFFFF - 8) : (c > 0 ? c : 0);
  int32 start = 0;
  MG_TRY(FGetFilePos(f, &start));
  int32 total = 0;
  bool eof = false;
  MgErr err = kNoErr;
  while (total < limit && !eof) {
    int32 want = limit - total < kTextChunk ? limit - total : kTextChunk;
    // One byte more than asked for, because the look past a CR at the end of the chunk reads into
    // that spare byte.
    if ((err = DZSetHandleSize(h, 4 + total + want + 1)) != kNoErr) break;
    int32 got = 0;
    err = FRead(f, want, &got, *h + 4 + total);
    // The end of the file is only noted here: the bytes that did arrive still have to be searched
    // for a line end and counted.
    if (err == kErrEOF) {
      eof = true;
      err = kNoErr;
    } else if (err != kNoErr) {
      break;
    }
    if (lineMode) {
      uInt8* p = *h + 4;
      int32 end = -1;
      // The search starts at the new bytes. A CR that ended the chunk before was already settled
      // there, so no line end can straddle two chunks.
      for (int32 i = total; i < total + got && end < 0; ++i) {
        if (p[i] == '\n') {
          end = i + 1;
        } else if (p[i] == '\r') {
          if (i + 1 < total + got) {
            // The end lies past the terminator: in "ab", CR, LF, "cd" the CR is at 2 and the end
            // is 4.
            end = p[i + 1] == '\n' ? i + 2 : i + 1;
          } else {
            // A CR at the chunk's end: one more byte tells whether an LF follows.
            int32 more = 0;
            // If the byte is no LF it belongs to the next line, and the seek after the search
            // gives it back. If it is an LF it is kept, so a line can be one byte longer than the
            // limit: with limit 3, "ab" CR LF yields 4 bytes.
            MgErr e2 = FRead(f, 1, &more, p + total + got);
            if (e2 != kNoErr && e2 != kErrEOF) {
              err = e2;
              break;
            }
            end = more == 1 && p[total + got] == '\n' ? i + 2 : i + 1;
          }
        }
      }
      if (err != kNoErr) break;
      if (end >= 0) {
        total = end;
        // A complete line was found, so reaching the end of the file in the same chunk is not
        // reported. The next read will meet it.
        eof = false;
        // The chunk usually reaches beyond the line, so the position goes back to the byte after
        // the terminator, where the next read starts.
        err = FSetFilePos(f, start + total, kFromStart);
        break;
      }
    }
    total += got;
  }
  (void)DZSetHandleSize(h, 4 + total);
  DSPut32(*h, uInt32(total));
  if (err != kNoErr) return err;
  if (convert) {
    MG_TRY(TextNormalizeEOL(h, 4, 0));
    // Normalizing the line ends can change the length, so the count is taken again from the handle
    // size.
    DSPut32(*h, uInt32(DZGetHandleSize(h) - 4));
  }
  // The end of the file is reported together with the text read before it; the string holds those
  // bytes.
  return eof ? kErrEOF : kNoErr;
}

// Goes through memcpy because the data need not be aligned for T.
template <typename T, T (*Swap)(T)> void SwapRun(uInt8* p, int32 n) {
  for (int32 i = 0; i < n; ++i, p += sizeof(T)) {
    T v;
    std::memcpy(&v, p, sizeof v);
    v = Swap(v);
    std::memcpy(p, &v, sizeof v);
  }
}
uInt16 Swap16(uInt16 v) { return __builtin_bswap16(v); }
uInt32 Swap32(uInt32 v) { return __builtin_bswap32(v); }
uInt64 Swap64(uInt64 v) { return __builtin_bswap64(v); }

// Converts n big-endian scalars of one code in place; false for a code that is not a plain
// scalar.
bool SwapScalars(uInt8 code, uInt8* p, int32 n) {
  // Also used as a pure question: with n = 0 nothing is touched and p may be null, and the result
  // tells whether the code is a plain scalar.
  switch (code) {
    case kTDI8:
    case kTDU8:
    case kTDEnumU8: return true;
    case kTDI16:
    case kTDU16:
    case kTDEnumU16: SwapRun<uInt16, Swap16>(p, n); return true;
    case kTDI32:
    case kTDU32:
    case kTDEnumU32:
    case kTDSgl: SwapRun<uInt32, Swap32>(p, n); return true;
    case kTDI64:
    case kTDU64:
    case kTDDbl: SwapRun<uInt64, Swap64>(p, n); return true;
    default: return false;
  }
}

// Reads up to n elements of elem into dst (TypeDataSize apart): their number goes to *got.
MgErr ReadElements(File f, TypeDescriptor* elem, uInt8* dst, int32 n, int32* got) {
  *got = 0;
  const int32 esize = TypeDataSize(elem);
  uInt32 size = 0;
  int32 pos = 0;
  MG_TRY(FileSize(f, &size));
  MG_TRY(FGetFilePos(f, &pos));
  // One by one, since elements with handles differ in length in the file, and under the old
  // padding a pad byte depends on where each element starts.
  if (TypeHandleKind(elem) != 0 || tOldPadding) {
    for (int32 i = 0; i < n; ++i) {
      int32 here = 0;
      MG_TRY(FGetFilePos(f, &here));
      // The limit is what the file still holds from here, so a length inside a damaged item cannot
      // ask for more than that.
      MgErr e = FileReadItem(f, elem, dst + i * esize, int32(size) - here);
      if (e == kErrEOF) return kErrEOF;
      MG_TRY(e);
      ++*got;
    }
    return kNoErr;
  }
  const int32 s = FlattenedSize(elem, nullptr);
  if (s <= 0) return kNoErr;
  // The file holds at most this many whole elements past the position.
  int32 avail = (int32(size) - pos) / s;
  // With 10 bytes left and 4-byte elements at most 2 are read. The clamp also keeps want * s
  // within the file's size, whatever count the caller asked for.
  int32 want = n < avail ? n : avail;
  // When an element has the same size in the file and in memory and is a plain scalar, the bytes
  // go straight into dst and are swapped there, with no temporary buffer.
  if (s == esize && SwapScalars(elem->code, nullptr, 0)) {
    int32 g = 0;
    MgErr e = FRead(f, want * s, &g, dst);
    if (e != kNoErr && e != kErrEOF) return e;
    *got = g / s;
    (void)SwapScalars(elem->code, dst, *got);
    return *got < n ? kErrEOF : kNoErr;
  }
  Handle tmp = AZNewHandle(want * s);
  if (!tmp) return kErrMemFull;
  int32 g = 0;
  MgErr e = FRead(f, want * s, &g, *tmp);
  if (e != kNoErr && e != kErrEOF) {
    AZDisposeHandle(tmp);
    return e;
  }
  int32 whole = g / s;
  for (int32 i = 0; i < whole; ++i) {
    // A result larger than the bytes offered is how the unflattener says that the element did not
    // fit; the elements before it stay counted.
    if (UnflattenFromHandle(tmp, i * s, elem, dst + i * esize, s) > s) break;
    ++*got;
  }
  AZDisposeHandle(tmp);
  return *got < n ? kErrEOF : kNoErr;
}

}  // namespace

extern "C" {

// ---- the table ----

MgErr NewFileRefnum(Path p, File f, FileRefnum* refnum) {
  if (!refnum) return kErrBadArg;
  *refnum = 0;
  if (!gTable) {
    gTable = AZNewHandleClear(sizeof(FileRefnumTable));
    if (!gTable) return kErrMemFull;
    // The clock makes the starting magic vary from one table to the next, so a refnum kept from an
    // earlier table is unlikely to match.
    gMagic = uInt16(GetSecsNow());
    if (gMagic == 0) gMagic = 1;
  }
  // The copy first: a failure leaves the table as it was.
  Path copy = p;
  MG_TRY(FPathDup(&copy));
  uInt32 index = Head()->freeHead;
  // The free list ends with the value of count. The table grows only when the list is empty, so
  // that end mark stays right: with 3 entries and entry 1 freed, freeHead is 1 and its nextFree is
  // 3; reusing it brings freeHead back to 3, equal to count.
  if (index == Head()->count) {
    // The index travels in the upper half of the refnum and is read back as a signed 16-bit
    // number, so the limit has to keep it non-negative and apart from the in-use mark.
    if (index >= uInt32(kMaxFileRefnums)) {
      FDisposePath(copy);
      return kErrMemFull;
    }
    if (MgErr e = AZSetHandleSize(gTable, int32(sizeof(FileRefnumTable) + (index + 1) * sizeof(FileRefnumEntry)));
        e != kNoErr) {
      FDisposePath(copy);
      return e;
    }
    Head()->count = index + 1;
    Head()->freeHead = index + 1;
  } else {
    Head()->freeHead = EntryAt(int32(index))->nextFree;
  }
  // Taken only now, because the resize above may have moved the table.
  FileRefnumEntry* e = EntryAt(int32(index));
  e->path = copy;
  e->file = f;
  e->record = 0;
  e->nextFree = kFileRefnumInUse;
  e->magic = gMagic;
  *refnum = index << 16 | gMagic;
  // A slot that is used again gets a new magic, so an old refnum for it no longer matches. Index 2
  // with magic 0x1234 makes the refnum 0x00021234.
  gMagic = NextMagic(gMagic);
  return kNoErr;
}

// The upper half is the index, the lower half the magic. The slot must be in use and carry the
// same magic; -1 covers a missing table, an index out of range, a freed slot and a stale refnum.
int32 FileRefnumIndex(FileRefnum refnum) {
  if (!gTable) return -1;
  int32 index = int16(refnum >> 16);
  if (index < 0 || uInt32(index) >= Head()->count) return -1;
  const FileRefnumEntry* e = EntryAt(index);
  if (e->nextFree != kFileRefnumInUse || e->magic != uInt16(refnum)) return -1;
  return index;
}

// Disposes the path and puts the slot at the head of the free list. It does not close the file:
// that is left to FileRefnumClose or to a caller that has taken the file out first.
MgErr FreeFileRefnum(FileRefnum refnum) {
  int32 i = FileRefnumIndex(refnum);
  if (i < 0) return kErrBadArg;
  FileRefnumEntry* e = EntryAt(i);
  FDisposePath(e->path);
  e->path = nullptr;
  e->file = nullptr;
  e->nextFree = uInt16(Head()->freeHead);
  Head()->freeHead = uInt32(i);
  return kNoErr;
}

MgErr FileRefnumClose(FileRefnum refnum) {
  FileRefnumEntry* e = LiveEntry(refnum);
  if (!e) return kErrBadArg;
  // If the close fails, the function returns here and the entry stays live with its file.
  if (e->file) MG_TRY(FClose(e->file));
  e->file = nullptr;
  return FreeFileRefnum(refnum);
}

// Closes what is still open and releases the paths. With the table gone, FileRefnumIndex rejects
// all earlier refnums, and the next NewFileRefnum starts a new table.
void DisposeFileRefnumTable() {
  if (!gTable) return;
  for (uInt32 i = 0; i < Head()->count; ++i) {
    FileRefnumEntry* e = EntryAt(int32(i));
    if (e->nextFree != kFileRefnumInUse) continue;
    if (e->file) (void)FClose(e->file);
    FDisposePath(e->path);
  }
  AZDisposeHandle(gTable);
  gTable = nullptr;
}

// File kinds are checked against the table and connections and sessions by their own modules,
// while kinds 3 and 4 only have to be nonzero.
int32 RefnumIsValid(uInt32 refnum, uInt16 kind) {
  switch (kind) {
    case 0: return 0;
    case 1:
    case 2: return FileRefnumIndex(refnum) >= 0;
    case 3:
    case 4: return refnum != 0;
    case 5: return NCIsValidConn(NConn(refnum)) != 0;
    case 6: return VisaIsSession(refnum);
    default: MG_FAILURE("RefnumIsValid: unknown refnum kind"); return 0;
  }
}

int32 IsFileRefnum(uInt32 refnum) { return RefnumIsValid(refnum, 2); }

MgErr NewFileRefnumRT(Path p, File f, FileRefnum* refnum) { return NewFileRefnum(p, f, refnum); }

MgErr FreeFileRefnumRT(FileRefnum refnum) { return FreeFileRefnum(refnum); }

MgErr FileRefnumToFile(FileRefnum refnum, File* f) {
  FileRefnumEntry* e = LiveEntry(refnum);
  if (!e || !f) return kErrBadArg;
  *f = e->file;
  return kNoErr;
}

MgErr FileRefnumToPath(FileRefnum refnum, Path p) {
  if (!p) return kErrBadArg;
  FileRefnumEntry* e = LiveEntry(refnum);
  MgErr err = e ? FPathCopy(p, e->path) : kErrBadArg;
  // After a failure the caller's path is not-a-path, not whatever it held before.
  if (err != kNoErr) (void)FNotAPath(p);
  return err;
}

// Like FileRefnumToPath, but a bad refnum is no error: the caller gets not-a-path in p and kNoErr.
// Only a missing p still gives kErrBadArg.
MgErr FileRefnumPath(FileRefnum refnum, Path p) {
  MgErr err = FileRefnumToPath(refnum, p);
  return err == kErrBadArg && p ? kNoErr : err;
}

// ---- open, create, close ----

MgErr DatalogReadHeader(File f, int32* invalid, Handle recType, int32 recOffset, int32* version) {
  if (invalid) *invalid = 1;
  if (version) *version = 0;
  // The caller's file position is kept and put back at the end, so the check can run on a file
  // that is in use.
  int32 saved = 0;
  MG_TRY(FGetFilePos(f, &saved));
  bool valid = false;
  uInt32 v = 0;
  MgErr err = kNoErr;
  Handle desc = nullptr;
  uInt8 b[kDatalogHeaderSize + kTDHeadSize];
  int32 got = 0;
  err = FSetFilePos(f, 0, kFromStart);
  if (err == kNoErr) err = FRead(f, sizeof b, &got, b);
  if (err == kNoErr) {
    uInt32 magic;
    std::memcpy(&magic, b, 4);
    v = BEGet32(b + 4);
    int32 d = int16(BEGet16(b + kDatalogHeaderSize));
    uInt32 size = 0;
    // The read above succeeded, so the file holds at least the bytes of b and the subtraction in
    // the next test cannot wrap.
    err = FileSize(f, &size);
    if (err == kNoErr && magic == kDatalogMagic && (v == kDatalogVersion || v == kDatalogOldVersion) &&
        d >= kTDHeadSize && uInt32(d) <= size - kDatalogHeaderSize) {
      desc = AZNewHandle(d);
      if (!desc) {
        err = kErrMemFull;
      } else {
        std::memcpy(*desc, b + kDatalogHeaderSize, kTDHeadSize);
        // Goes on from where the first read stopped: the head of the descriptor is already in b,
        // so only the remaining bytes are fetched.
        err = FRead(f, d - kTDHeadSize, &got, *desc + kTDHeadSize);
        if (err == kNoErr) {
          // The swap stays within the d bytes; the check then reads the host form.
          SwapTypeDescriptorIn(*desc, d, 0);
          valid = TypeDescCheck(*desc, d) == kNoErr && TypeIsStorable(TDAt(desc, 0));
        }
      }
    }
  }
  // A file too short for a header is no failure in itself, just not a datalog, and invalid says
  // so.
  if (err == kErrEOF) err = kNoErr;
  // With a record type given, an invalid file and a differing type both become kErrDatalogType.
  // Without one the caller has to look at invalid.
  if (err == kNoErr && recType) {
    TypeDescriptor* want = TDAt(recType, uInt32(recOffset));
    if (!valid || TypeCompare(TDAt(desc, 0), want) != 0) err = kErrDatalogType;
  }
  if (desc) AZDisposeHandle(desc);
  MgErr back = FSetFilePos(f, saved, kFromStart);
  if (err == kNoErr) err = back;
  if (invalid) *invalid = valid ? 0 : 1;
  if (version) *version = valid ? int32(v) : 0;
  return err;
}

namespace {

// Asks whether an old datalog may be converted: 0 yes, 43 refused, or the fetch error.
MgErr AskConvert(Path p) {
  uInt8 fmt[256], button[256], text[256];
  MG_TRY(RGetIndString(RunTimeState.runTimeRsrc, fmt, kDatalogTextList, kDatalogConvertText));
  MG_TRY(RGetIndString(RunTimeState.runTimeRsrc, button, kDatalogTextList, kDatalogConvertButton));
  (void)FormatToPasStr(text, reinterpret_cast<ConstCStr>(fmt), p);
  return TwoButtonAlert(kAlertPStr, text, button, nullptr, 1, kAlertCentred, kAlertCentred) ? kNoErr : kErrCancelled;
}

bool ModesOK(int32 open, int32 deny) { return open >= 0 && open <= 3 && deny >= 0 && deny <= 2; }

// Creates the file and, with a record type, writes the header and the stored record type.
MgErr CreateDatalog(Path p, int32 deny, int32 perm, ConstPStr group, const TypeDescriptor* rec, bool replace,
                    File* out) {
  File f = nullptr;
  MG_TRY(replace ? FCreateAlways(&f, p, perm, kAccessReadWrite, deny, group)
                 : FCreate(&f, p, perm, kAccessReadWrite, deny, group));
  MgErr err = kNoErr;
  // Without a record type the file stays empty and serves as a byte stream.
  if (rec) {
    const int32 d = rec->size;
    Handle buf = AZNewHandle(kDatalogHeaderSize + d);
    if (!buf) {
      err = kErrMemFull;
    } else {
      DatalogHeader h{kDatalogMagic, kDatalogVersion, 0, 0};
      HeaderToBytes(h, *buf);
      std::memcpy(*buf + kDatalogHeaderSize, rec, size_t(d));
      // The swap to file order runs on the copy, so the caller's descriptor keeps its host form.
      SwapTypeDescriptorIn(*buf + kDatalogHeaderSize, d, 1);
      err = WriteAt(f, 0, *buf, kDatalogHeaderSize + d);
      AZDisposeHandle(buf);
    }
  }
  if (err != kNoErr) {
    (void)FClose(f);
    return err;
  }
  *out = f;
  return kNoErr;
}

}  // namespace

MgErr FileOpenRefnum(Path p, int32 openMode, int32 denyMode, Handle recType, int32 recOffset, FileRefnum* refnum) {
  if (!refnum) return kErrBadArg;
  *refnum = 0;
  if (!FIsPath(p) || !ModesOK(openMode, denyMode) || DeviceLastName(p)) return kErrBadArg;
  const TypeDescriptor* rec = TDAt(recType, uInt32(recOffset));
  // An unstorable type is dropped and the file opens as a byte stream, with no header check.
  if (rec && !TypeIsStorable(rec)) rec = nullptr;
  File f = nullptr;
  MG_TRY(FOpen(&f, p, openMode, denyMode));
  int32 invalid = 1, version = 0;
  if (rec) {
    // With a record type, a file that is no datalog or holds other records fails here, before it
    // gets a refnum.
    if (MgErr e = DatalogReadHeader(f, &invalid, recType, recOffset, &version); e != kNoErr) {
      (void)FClose(f);
      return e;
    }
  }
  FileRefnum r = 0;
  if (MgErr e = NewFileRefnum(p, f, &r); e != kNoErr) {
    (void)FClose(f);
    return e;
  }
  // The conversion works through the refnum table, so the refnum has to exist first. version stays
  // 0 unless a record type was given and the header is valid.
  if (rec && version == int32(kDatalogOldVersion)) {
    MgErr e = AskConvert(p);
    if (e == kNoErr) e = ConvertDatalogFile(r, openMode, denyMode);
    if (e != kNoErr) {
      FileRefnumEntry* ent = LiveEntry(r);
      // The conversion may have closed and reopened the file, so the one to close is taken from
      // the entry and not from f. It has to be read before FreeFileRefnum clears it.
      File cur = ent ? ent->file : nullptr;
      (void)FreeFileRefnum(r);
      if (cur) (void)FClose(cur);
      return e;
    }
  }
  // Registered last, so none of the failures above leaves a callback behind for a refnum that was
  // never handed out.
  Register(r);
  *refnum = r;
  return kNoErr;
}

MgErr NewDatalogFile(Path p, int32 denyMode, LStrHandle group, const uInt16* perm, Handle recType, int32 recOffset,
                     FileRefnum* refnum, uInt32 replace) {
  if (!refnum) return kErrBadArg;
  *refnum = 0;
  if (!FIsPath(p) || denyMode < 0 || denyMode > 2 || DeviceLastName(p)) return kErrBadArg;
  uInt8 groupName[256] = {0};
  if (group && *group) {
    int32 len = (**group).cnt;
    if (len < 0) return kErrBadArg;
    // A PStr holds at most 255 characters; longer group names are cut.
    groupName[0] = uInt8(len > 255 ? 255 : len);
    std::memcpy(groupName + 1, (**group).str, groupName[0]);
  }
  const int32 mode = FApplyUMask(perm ? *perm : 0666);
  const TypeDescriptor* rec = TDAt(recType, uInt32(recOffset));
  if (rec && !TypeIsStorable(rec)) rec = nullptr;
  File f = nullptr;
  // With replace set an existing file is overwritten, otherwise FCreate is used. The open mode is
  // read and write in both cases.
  MG_TRY(CreateDatalog(p, denyMode, mode, group ? groupName : nullptr, rec, replace != 0, &f));
  FileRefnum r = 0;
  if (MgErr e = NewFileRefnum(p, f, &r); e != kNoErr) {
    (void)FClose(f);
    return e;
  }
  Register(r);
  *refnum = r;
  return kNoErr;
}

MgErr FileRefClose(FileRefnum refnum) {
  if (!LiveEntry(refnum)) return kErrBadArg;
  if (IsExecContext()) (void)AddStateCallback(CloseAtStop, refnum, kStateCBRemove);
  return FileRefnumClose(refnum);
}

MgErr FileRefFlush(FileRefnum refnum) {
  FileRefnumEntry* e = LiveEntry(refnum);
  return e ? FFlush(e->file) : kErrBadArg;
}

MgErr FileLockRange(FileRefnum refnum, uInt16 posMode, int32 offset, int32 length, uInt32 lock) {
  FileRefnumEntry* e = LiveEntry(refnum);
  if (!e || posMode > 2 || length < 0) return kErrBadArg;
  // Callers number the position modes from 0, the file layer from 1. The same + 1 appears at the
  // other seeks.
  return FLockRange(e->file, posMode + 1, offset, length, lock != 0);
}

// ---- the request and the typed entries ----

MgErr FPBundleRWInputs(FileRefnum refnum, Handle refType, int32 refOffset, uInt16 posMode, int32 posOffset,
                       Handle elemType, int32 elemOffset, uInt32 convertEOL) {
  // Compiled code passes the inputs in two calls: this one stores them for the thread, the typed
  // read or write that follows takes them. Each call replaces the whole request, so the two must
  // run in pairs on one thread.
  tRequest =
      FileRWRequest{refnum, refType, uInt32(refOffset), posMode, posOffset, elemType, uInt32(elemOffset), convertEOL};
  return kNoErr;
}

namespace {

MgErr ReadWith(const FileRWRequest& rq, const int32* count, uInt32 lineMode, int32* pos, void* data,
               const TypeDescriptor* dataTd, const TypeDescriptor* countTd) {
  Target t;
  bool live = Resolve(rq.refnum, rq.refType, rq.refTypeOffset, &t);
  MgErr err;
  // Only the first count is looked at here; Product rejects a negative size in the later
  // dimensions.
  if (!live || rq.posMode > 2 || (count && *count < 0)) {
    Empty(dataTd, data);
    err = kErrBadArg;
  } else if (t.rec) {
    err = DatalogReadRecords(rq.refnum, rq.refType, int32(rq.refTypeOffset), rq.posMode + 1, rq.posOffset, count, pos,
                             data, dataTd, countTd);
    // DatalogReadRecords has already reported the position for these two results. Other errors
    // fall through to ReportPosition, which may replace the value it gave.
    if (err == kNoErr || err == kErrEOF) return err;
  } else {
    err = FileReadBytes(&rq, t.e->file, count, lineMode, data, dataTd, countTd);
    if (err == kNoErr || err == kErrEOF) {
      if (pos) {
        int32 p = 0;
        if (FGetFilePos(t.e->file, &p) != kNoErr) p = 0;
        *pos = p;
      }
      return err;
    }
  }
  ReportPosition(rq.refnum, rq.refType, rq.refTypeOffset, pos);
  return err;
}

// The writing side of ReadWith: records go to the index-aware append, anything else to the byte
// stream, and a failure ends in ReportPosition.
MgErr WriteWith(const FileRWRequest& rq, void* data, uInt32 header, int32* pos) {
  Target t;
  MgErr err;
  if (!Resolve(rq.refnum, rq.refType, rq.refTypeOffset, &t) || rq.posMode > 2) {
    err = kErrBadArg;
  } else if (t.rec) {
    err = DatalogWriteRecord(rq.refnum, rq.refType, int32(rq.refTypeOffset), data, rq.elemType,
                             int32(rq.elemTypeOffset), pos);
    if (err == kNoErr) return err;
  } else {
    err = FileWriteBytes(&rq, t.e->file, data, header);
    if (err == kNoErr) {
      if (pos && FGetFilePos(t.e->file, pos) != kNoErr) *pos = 0;
      return err;
    }
  }
  ReportPosition(rq.refnum, rq.refType, rq.refTypeOffset, pos);
  return err;
}

}  // namespace

MgErr FileReadTyped(const int32* count, uInt32 lineMode, int32* pos, void* data, const TypeDescriptor* dataTd,
                    const TypeDescriptor* countTd) {
  const FileRWRequest rq = tRequest;
  return ReadWith(rq, count, lineMode, pos, data, dataTd, countTd);
}

MgErr FileReadTypedOpts(const int32* count, uInt32 lineMode, int32* pos, void* data, const TypeDescriptor* dataTd,
                        const TypeDescriptor* countTd, uInt32 options) {
  const FileRWRequest rq = tRequest;
  // Alive until the return, so it covers the whole read. The old extended form implies the old
  // padding, while the padding can also be asked for alone.
  OldFormat mode((options & kReadOptOldExt) != 0, (options & (kReadOptOldExt | kReadOptOldPad)) != 0);
  return ReadWith(rq, count, lineMode, pos, data, dataTd, countTd);
}

MgErr FileWriteTyped(void* data, uInt32 header, int32* pos) {
  const FileRWRequest rq = tRequest;
  return WriteWith(rq, data, header, pos);
}

// For a byte stream this moves the file position. For a datalog it works in record numbers, keeps
// the current record in the entry and places the file at that record. pos gets the resulting
// place.
MgErr DatalogSeek(FileRefnum refnum, Handle refType, int32 refOffset, uInt16 posMode, int32 offset, int32* pos) {
  Target t;
  if (!Resolve(refnum, refType, uInt32(refOffset), &t) || posMode > 2) {
    if (pos) *pos = 0;
    return kErrBadArg;
  }
  File f = t.e->file;
  if (!t.rec) {
    // Mode 2 with offset 0 is a question about the position, so the file is not touched.
    MgErr err = posMode == 2 && offset == 0 ? kNoErr : FSetFilePos(f, offset, posMode + 1);
    int32 p = 0;
    MgErr perr = FGetFilePos(f, &p);
    if (pos) *pos = perr == kNoErr ? p : 0;
    return err != kNoErr ? err : perr;
  }
  Datalog dl;
  // The header is read afresh on each call, so the count is the one in the file and not a
  // remembered one.
  MgErr err = LoadDatalog(f, t.rec, &dl);
  if (err != kNoErr) {
    if (pos) *pos = int32(t.e->record);
    return err;
  }
  int64 base = posMode == 0 ? 0 : posMode == 1 ? int64(dl.h.count) : int64(t.e->record);
  int64 target = base + offset;
  MgErr result = kNoErr;
  // A target outside the file is pulled to the nearest end and still taken, with kErrEOF as the
  // result. With 10 records, current record 8 and offset 5, the target 13 becomes 10.
  if (target < 0) {
    target = 0;
    result = kErrEOF;
  } else if (target > int64(dl.h.count)) {
    target = dl.h.count;
    result = kErrEOF;
  }
  // The record number equal to the count is a valid place, the one after the last record, and maps
  // to the end of the file.
  uInt32 at = dl.size;
  if (uInt32(target) < dl.h.count) err = RecordOffset(dl, uInt32(target), &at);
  if (err == kNoErr) err = FSetFilePos(f, int32(at), kFromStart);
  if (err != kNoErr) {
    if (pos) *pos = int32(t.e->record);
    return err;
  }
  // Set only after the record was found and the file moved, so after an error the entry keeps its
  // old record.
  t.e->record = uInt32(target);
  if (pos) *pos = int32(target);
  return result;
}

MgErr FileEOF(FileRefnum refnum, Handle refType, int32 refOffset, uInt16 posMode, int32 offset, int32* size) {
  if (size) *size = 0;
  Target t;
  if (!Resolve(refnum, refType, uInt32(refOffset), &t) || posMode > 2) return kErrBadArg;
  File f = t.e->file;
  // For a datalog this only reports the record count; the mode and the offset play no part and the
  // file is not resized.
  if (t.rec) {
    Datalog dl;
    MG_TRY(LoadDatalog(f, t.rec, &dl));
    if (size) *size = int32(dl.h.count);
    return kNoErr;
  }
  int32 cur = 0;
  MG_TRY(FGetEOF(f, &cur));
  // From the end with offset 0 is a question about the size. Other combinations set the size, so a
  // call with mode 0 and offset 0 empties the file.
  if (posMode == 1 && offset == 0) {
    if (size) *size = cur;
    return kNoErr;
  }
  int32 base = 0;
  if (posMode == 1) base = cur;
  if (posMode == 2) MG_TRY(FGetFilePos(f, &base));
  // Added in 64 bits, so a base near the top plus a large offset is caught by the range test and
  // does not wrap.
  int64 n = int64(base) + offset;
  if (n < 0 || n > 0x7FFFFFFF) return kErrBadArg;
  MG_TRY(FSetEOF(f, int32(n)));
  if (size) *size = int32(n);
  return kNoErr;
}

// ---- byte streams ----

MgErr FileStreamReader(void* buf, int32 count, void* ctx) {
  auto* s = static_cast<StreamCtx*>(ctx);
  // Refused before reading, so an oversized length in the data neither moves the file nor touches
  // buf.
  if (count > s->limit) return kErrEOF;
  int32 got = 0;
  MgErr e = FRead(s->f, count, &got, buf);
  s->limit -= got;
  if (tOldPadding) tPadPos += uInt32(got);
  return e;
}

// Reads one flattened value from the current position. limit is the number of bytes the value may
// take, and a pad byte before it counts too.
MgErr FileReadItem(File f, TypeDescriptor* td, void* data, int32 limit) {
  StreamCtx ctx{f, limit < 0 ? 0 : limit};
  if (tOldPadding) {
    int32 here = 0;
    MG_TRY(FGetFilePos(f, &here));
    tPadPos = uInt32(here);
    // Under the old padding a value other than a one-byte one starts on an even position. At
    // position 7 one byte is skipped and the value starts at 8.
    if ((tPadPos & 1) && TypeDataSize(td) != 1) {
      uInt8 pad;
      MG_TRY(FileStreamReader(&pad, 1, &ctx));
    }
  }
  return UnflattenFromStream(td, data, FileStreamReader, &ctx);
}

MgErr FileReadBytes(const FileRWRequest* rq, File f, const int32* count, uInt32 lineMode, void* data,
                    const TypeDescriptor* dataTd, const TypeDescriptor* countTd) {
  MgErr err = rq->posMode == 2 && rq->posOffset == 0 ? kNoErr : FSetFilePos(f, rq->posOffset, rq->posMode + 1);
  if (err != kNoErr) {
    Empty(dataTd, data);
    return err;
  }
  TypeDescriptor* elem = TDAt(rq->elemType, rq->elemTypeOffset);
  // No element type means text: data is then the address of a string handle.
  if (!elem) return ReadText(f, count, lineMode, rq->convertEOL, static_cast<Handle*>(data));
  // Without a count data is the value itself; with one it is the address of an array handle.
  if (!count) {
    int32 got = 0;
    err = ReadElements(f, elem, static_cast<uInt8*>(data), 1, &got);
    if (err == kErrEOF && got == 0) Empty(dataTd, data);
    return err;
  }
  auto* slot = static_cast<Handle*>(data);
  const int32 dims = CountDims(countTd);
  int32 sizes[kTDMaxDepth];
  if (dims > kTDMaxDepth) return kErrBadArg;
  for (int32 i = 0; i < dims; ++i) sizes[i] = count[i];
  int32 n = Product(sizes, dims);
  if (n < 0) {
    Empty(dataTd, data);
    return kErrMemFull;
  }
  if (MgErr e = SizeArray(elem, slot, dims, sizes, n); e != kNoErr) {
    Empty(dataTd, data);
    return e;
  }
  int32 got = 0;
  // The elements start after the 4-byte sizes, one per dimension.
  err = ReadElements(f, elem, **slot + 4 * dims, n, &got);
  if (err != kNoErr && err != kErrEOF) {
    CutArray(*slot, elem, dims, sizes, got);
    Empty(dataTd, data);
    return err;
  }
  if (got < n) CutArray(*slot, elem, dims, sizes, got);
  // Booleans were read as one word each. The packing goes by the sizes in the array, so it has to
  // come after a cut.
  if (elem->code == kTDBoolean) MG_TRY(PackBoolArray(*slot, dims));
  return got < n ? kErrEOF : kNoErr;
}

MgErr FileWriteBytes(const FileRWRequest* rq, File f, void* data, uInt32 header) {
  MG_TRY(rq->posMode == 2 && rq->posOffset == 0 ? kNoErr : FSetFilePos(f, rq->posOffset, rq->posMode + 1));
  TypeDescriptor* elem = TDAt(rq->elemType, rq->elemTypeOffset);
  if (!elem) return kErrBadArg;
  int32 put = 0;
  // A string that needs neither its count nor a conversion of line ends is written straight from
  // memory; an empty one writes nothing.
  if (elem->code == kTDString && !header && !rq->convertEOL) {
    Handle s = *static_cast<Handle*>(data);
    int32 len = s && *s ? int32(DSGet32(*s)) : 0;
    if (len == 0) return kNoErr;
    return FWrite(f, len, &put, *s + 4);
  }
  Handle flat = FlattenToHandle(nullptr, elem, data);
  if (!flat) return kErrMemFull;
  MgErr err = kNoErr;
  int32 skip = 0;
  if (elem->code == kTDString && rq->convertEOL) {
    err = TextEOLToCRLF(flat, 4, 1);
    // Turning line ends into CR LF changes the length, so the count in front of the flattened text
    // is set again.
    if (err == kNoErr) BEPut32(*flat, uInt32(AZGetHandleSize(flat) - 4));
  }
  // Without a header only the outermost count or sizes are left out. Strings and arrays inside the
  // elements keep theirs.
  if (err == kNoErr && !header && TypeHandleKind(elem) != 0) {
    if (elem->code == kTDString) {
      skip = 4;
    } else if (elem->code == kTDArray) {
      // The flattened form packs 16 booleans to a word, while a stream without sizes has one word
      // per element.
      if (IsBoolArray(elem)) err = ExpandBoolArray(flat, ArrayDims(elem));
      skip = 4 * ArrayDims(elem);
    }
  }
  if (err == kNoErr) err = FWrite(f, AZGetHandleSize(flat) - skip, &put, *flat + skip);
  AZDisposeHandle(flat);
  return err;
}

// Turns the flattened, big-endian form from packed bits into one word per element and leaves the
// sizes in front as they are. The handle grows, and on a refused size it is unchanged.
MgErr ExpandBoolArray(Handle flat, int32 dims) {
  const int32 size = AZGetHandleSize(flat);
  if (dims < 1 || size < 4 * dims) return kErrBadArg;
  int32 sizes[kTDMaxDepth];
  if (dims > kTDMaxDepth) return kErrBadArg;
  for (int32 i = 0; i < dims; ++i) sizes[i] = int32(BEGet32(*flat + 4 * i));
  const int32 total = Product(sizes, dims);
  const int32 last = sizes[dims - 1];
  if (total < 0) return kErrBadArg;
  const int32 rows = last > 0 ? total / last : 0;
  const int32 perRow = (last + 15) / 16;
  // Each row starts on a new word, so sizes {2, 20} give 2 rows of 2 words, 8 bytes. After the
  // expansion the 40 elements take 80 bytes.
  if (size - 4 * dims != 2 * rows * perRow) return kErrBadArg;
  // The packed words are copied out first, because the expanded ones overwrite the place they
  // stand in.
  Handle packed = AZNewHandle(size - 4 * dims);
  if (!packed) return kErrMemFull;
  std::memcpy(*packed, *flat + 4 * dims, size_t(size - 4 * dims));
  MgErr err = AZSetHandleSize(flat, 4 * dims + 2 * total);
  if (err == kNoErr) {
    uInt8* out = *flat + 4 * dims;
    for (int32 r = 0; r < rows; ++r)
      for (int32 k = 0; k < last; ++k) {
        // The first element sits in the top bit: element 17 of a row is word 1, mask 0x4000.
        uInt16 w = BEGet16(*packed + 2 * (r * perRow + k / 16));
        BEPut16(out + 2 * (r * last + k), (w & (0x8000 >> (k % 16))) ? 0x8000 : 0);
      }
  }
  AZDisposeHandle(packed);
  return err;
}

// The reverse of ExpandBoolArray, but on an array in memory, so its words and sizes are in host
// order.
MgErr PackBoolArray(Handle arr, int32 dims) {
  if (!arr || dims < 1 || dims > kTDMaxDepth) return kErrBadArg;
  int32 sizes[kTDMaxDepth];
  for (int32 i = 0; i < dims; ++i) sizes[i] = int32(DSGet32(*arr + 4 * i));
  const int32 total = Product(sizes, dims);
  const int32 last = sizes[dims - 1];
  // The sizes come from the array itself, so they are checked against its handle before any word
  // is read.
  if (total < 0 || DZGetHandleSize(arr) < 4 * dims + 2 * total) return kErrBadArg;
  const int32 rows = last > 0 ? total / last : 0;
  const int32 perRow = (last + 15) / 16;
  auto* w = reinterpret_cast<uInt16*>(*arr + 4 * dims);
  // Packed word i never lies past the first element it packs, so the packing runs in place.
  for (int32 r = 0; r < rows; ++r)
    for (int32 j = 0; j < perRow; ++j) {
      uInt16 bits = 0;
      for (int32 k = 16 * j; k < last && k < 16 * j + 16; ++k) {
        uInt16 v;
        std::memcpy(&v, &w[r * last + k], 2);
        if (v & 0x8000) bits = uInt16(bits | (0x8000 >> (k % 16)));
      }
      std::memcpy(&w[r * perRow + j], &bits, 2);
    }
  return DZSetHandleSize(arr, 4 * dims + 2 * rows * perRow);
}

// ---- datalog records ----

int32 DatalogIndexDepth(uInt32 n) {
  // Counts the index levels above the leaves for a highest record number n: 127 gives 0, 128 gives
  // 1, 16383 still 1 and 16384 gives 2.
  int32 depth = 0;
  for (uInt32 v = n >> 7; v != 0; v >>= 7) ++depth;
  return depth;
}

MgErr DatalogReadRecords(FileRefnum refnum, Handle refType, int32 refOffset, int32 posMode, int32 offset,
                         const int32* count, int32* pos, void* data, const TypeDescriptor* dataTd,
                         const TypeDescriptor* countTd) {
  Target t;
  if (!Resolve(refnum, refType, uInt32(refOffset), &t) || !t.rec || posMode < 1 || posMode > 3) {
    Empty(dataTd, data);
    return kErrBadArg;
  }
  TypeDescriptor* rec = t.rec;
  const int32 dims = count ? CountDims(countTd) : 0;
  int32 sizes[kTDMaxDepth];
  if (dims > kTDMaxDepth) return kErrBadArg;
  for (int32 i = 0; i < dims; ++i) sizes[i] = count[i];
  const int32 n = count ? Product(sizes, dims) : 1;
  // Common exit for failures: it empties the output and reports the entry's record, which the seek
  // may already have moved.
  auto fail = [&](MgErr e) {
    Empty(dataTd, data);
    if (pos) *pos = int32(t.e->record);
    return e;
  };
  if (n < 0) return fail(kErrMemFull);
  int32 where = 0;
  // Here a seek that was pulled back to an end of the file counts as a failure, so a start outside
  // the records reads nothing.
  MgErr err = DatalogSeek(refnum, refType, refOffset, uInt16(posMode - 1), offset, &where);
  if (err != kNoErr) return fail(err);
  Datalog dl;
  if ((err = LoadDatalog(t.e->file, rec, &dl)) != kNoErr) return fail(err);
  const uInt32 s = t.e->record;
  // Tested before the case of zero records, so asking for none at the very end also gives kErrEOF.
  if (dl.h.count <= s) return fail(kErrEOF);
  const int32 want = n;
  if (want == 0) {
    if (count && (err = SizeArray(rec, static_cast<Handle*>(data), dims, sizes, 0)) != kNoErr) return fail(err);
    if (pos) *pos = int32(s);
    return kNoErr;
  }
  // Records past the count are not there: the read stops at the last one.
  const uInt32 last = uInt32(want) - 1 <= dl.h.count - 1 - s ? s + uInt32(want) - 1 : dl.h.count - 1;
  uInt8* dst = static_cast<uInt8*>(data);
  const int32 esize = TypeDataSize(rec);
  if (count) {
    auto* slot = static_cast<Handle*>(data);
    if ((err = SizeArray(rec, slot, dims, sizes, n)) != kNoErr) return fail(err);
    dst = **slot + 4 * dims;
  }
  int32 got = 0;
  // With 10 records, a start at 8 and 5 wanted, last is 9 and not 12, so the end is already known
  // before anything is read.
  bool eof = last < s + uInt32(want) - 1;
  File f = dl.f;
  if (dl.fixed) {
    // One read for the whole run; old-format records lie stride bytes apart.
    const uInt32 k = last - s + 1;
    // The last record is read without its pad: 3 records with s = 5 and stride 6 take 17 bytes.
    // LoadDatalog has shown that this much lies in the file.
    const uInt32 bytes = (k - 1) * dl.stride + dl.s;
    Handle tmp = AZNewHandle(int32(bytes));
    if (!tmp) return fail(kErrMemFull);
    int32 g = 0;
    err = FSetFilePos(f, int32(dl.first + s * dl.stride), kFromStart);
    if (err == kNoErr) err = FRead(f, int32(bytes), &g, *tmp);
    if (err == kErrEOF) {
      eof = true;
      err = kNoErr;
    }
    if (err == kNoErr) {
      for (uInt32 i = 0; i < k; ++i) {
        // g is what actually arrived. A record that is not wholly in it ends the run, and the ones
        // before it are kept.
        if (i * dl.stride + dl.s > uInt32(g)) {
          eof = true;
          break;
        }
        if (UnflattenFromHandle(tmp, int32(i * dl.stride), rec, dst + i * esize, int32(dl.s)) > int32(dl.s)) {
          eof = true;
          break;
        }
        ++got;
        // Moves with every record delivered, so after a short read the next one starts at the
        // first record that is missing.
        t.e->record = s + i + 1;
      }
    }
    AZDisposeHandle(tmp);
    if (err != kNoErr) return fail(err);
    (void)FSetFilePos(
        f, int32(dl.first + t.e->record * dl.stride > dl.size ? dl.size : dl.first + t.e->record * dl.stride),
        kFromStart);
  } else {
    // Group by group: the records of one leaf lie back to back, ending where the next record
    // of the leaf, the next group's leaf or the file begins.
    uInt32 r = s;
    uInt32 leaf = 0;
    err = WalkToLeaf(dl, r, &leaf);
    while (err == kNoErr && r <= last) {
      // r | 127 is the last record of r's leaf: for r = 130 it is 255.
      const uInt32 groupLast = (r | 127) < last ? (r | 127) : last;
      uInt32 start = 0, end = dl.size, nextLeaf = 0;
      if ((err = Get32At(f, leaf + 4 * (r & 127), &start)) != kNoErr) break;
      if (groupLast + 1 < dl.h.count) {
        if ((groupLast & 127) != 127) {
          if ((err = Get32At(f, leaf + 4 * ((groupLast + 1) & 127), &end)) != kNoErr) break;
        } else {
          if ((err = WalkToLeaf(dl, groupLast + 1, &nextLeaf)) != kNoErr) break;
          // If the next group also brought new nodes above its leaf, they lie before it and fall
          // into this range as well. That does no harm, since each record's flattened form tells
          // its own length and decoding stops after groupLast.
          end = nextLeaf;
        }
      }
      // Slot values come from the file: a start before the leaf's end, an end before the start or
      // one past the file would make the buffer size meaningless.
      if (start < leaf + kDatalogNodeSize || end < start || end > dl.size) {
        err = kErrEOF;
        break;
      }
      Handle tmp = AZNewHandle(int32(end - start));
      if (!tmp) {
        err = kErrMemFull;
        break;
      }
      if ((err = ReadAt(f, start, *tmp, int32(end - start))) != kNoErr) {
        AZDisposeHandle(tmp);
        break;
      }
      int32 at = 0;
      const int32 avail = int32(end - start);
      for (; r <= groupLast; ++r) {
        int32 skip = 0;
        // The pad depends on the place in the file, not in the buffer: a record that would start
        // at file offset 1001 starts at 1002.
        if (tOldPadding && ((start + uInt32(at)) & 1) && esize != 1) skip = 1;
        int32 used = UnflattenFromHandle(tmp, at + skip, rec, dst + got * esize, avail - at - skip);
        // The unflattener reports more than it was given when a record is cut short or its lengths
        // do not fit.
        if (used > avail - at - skip) {
          err = kErrEOF;
          break;
        }
        at += skip + used;
        ++got;
        t.e->record = r + 1;
      }
      AZDisposeHandle(tmp);
      if (err != kNoErr) break;
      if (r <= last) {
        if (nextLeaf == 0) err = WalkToLeaf(dl, r, &nextLeaf);
        // The walk that found the end of this group also found the next group's leaf, so it is not
        // repeated.
        leaf = nextLeaf;
      }
    }
    if (err != kNoErr) {
      // A record or index that cannot be read: nothing of the read is kept.
      if (err == kErrEOF || err == kErrMemFull || err == kErrBadArg) err = kErrEOF;
      return fail(err);
    }
    uInt32 at = dl.size;
    // Leaves the file at the record that comes next, or at the end after the last one, as
    // DatalogSeek would.
    if (t.e->record < dl.h.count) (void)RecordOffset(dl, t.e->record, &at);
    (void)FSetFilePos(f, int32(at), kFromStart);
  }
  if (count && got < n) CutArray(*static_cast<Handle*>(data), rec, dims, sizes, got);
  if (count && rec->code == kTDBoolean) {
    // Runs after the cut, so that the packing sees the sizes that were really read.
    if ((err = PackBoolArray(*static_cast<Handle*>(data), dims)) != kNoErr) return fail(err);
  }
  if (pos) *pos = int32(t.e->record);
  return eof || got < n ? kErrEOF : kNoErr;
}

namespace {

// Checks that the path from the root to record r (the next one appended) can be walked.
MgErr CheckAppendPath(const Datalog& dl) {
  // Goes down the nodes that IndexLevel would use for the next record, but only reads, so a
  // damaged index is found before the file is changed.
  const uInt32 r = dl.h.count;
  if (r == 0) return kNoErr;
  const int32 top = DatalogIndexDepth(r);
  uInt32 parent = kDatalogRootField, node = dl.h.root;
  for (int32 level = top; level >= 0; --level) {
    uInt32 span = 1;
    for (int32 i = 0; i < level; ++i) span <<= 7;
    // The same test as fresh in IndexLevel; the two must stay alike. Once a node would be new, all
    // the nodes below it would be new too, so there is nothing left to check.
    const bool isNew = (level > 0 && r == span) || (r % (span << 7)) == 0;
    if (isNew) return kNoErr;
    uInt32 slot = 1;
    if (level < top) {
      // The slot in the parent comes from the seven bits above this level. The topmost node is
      // taken from the header's root instead.
      slot = (r >> (7 * (level + 1))) & 127;
      MG_TRY(Get32At(dl.f, parent + 4 * slot, &node));
    }
    if (!NodeOK(dl, node, parent, slot)) return kErrDatalogType;
    parent = node;
  }
  uInt32 first = 0;
  MG_TRY(Get32At(dl.f, parent, &first));
  return first == parent + kDatalogNodeSize ? kNoErr : kErrDatalogType;
}

}  // namespace

}  // extern "C"

namespace {

// One batch on its way into the index: the file's end as it grows, and the batch.
struct IndexWrite {
  File f;
  // Kept in memory while the batch goes in: each part appended by IndexLevel starts here and moves
  // it on.
  uInt32 end;
  int32 k;
  const uInt8* bytes;
  const int32* sizes;
};

// DatalogIndexLevel with the value of the parent's slot given when the caller knows it (the
// header's root, kept in memory).
MgErr IndexLevel(IndexWrite& w, int32 level, uInt32 r, uInt32 parent, const uInt32* known, uInt32* node, int32* isNew) {
  // A batch must fit into one leaf. For r = 130 the first free slot is 2, so at most 126 records
  // can go in; DatalogAppendRecords cuts its batches to suit.
  if (w.k < 1 || int32(r & 127) + w.k > kDatalogNodeSlots) return kErrBadArg;
  uInt32 span = 1;
  for (int32 i = 0; i < level; ++i) span <<= 7;
  // A node is new when r begins its span or when the tree gets deeper. r = 128 brings a new root
  // at level 1 (r == span) and a new leaf. r = 256 finds the root in place, since 256 % 16384 is
  // not 0, and adds only a leaf.
  const bool fresh = (level > 0 && r == span) || (r % (span << 7)) == 0;
  auto existing = [&](uInt32* at) -> MgErr {
    if (known) {
      *at = *known;
      return kNoErr;
    }
    return Get32At(w.f, parent + 4 * ((r >> (7 * (level + 1))) & 127), at);
  };
  uInt32 at = 0;
  if (level == 0) {
    // The batch's slots; a new leaf goes out with them and the batch's data in one write.
    int32 total = 0;
    for (int32 i = 0; i < w.k; ++i) total += w.sizes[i];
    // A new leaf stands at the old end with the records right behind it, so slot 0 holds the
    // leaf's offset plus the node size. WalkToLeaf checks for that.
    const uInt32 data = w.end + (fresh ? kDatalogNodeSize : 0);
    DatalogIndexNode slots{};
    uInt32 off = data;
    for (int32 i = 0; i < w.k; ++i) {
      BEPut32(&slots.slot[(r & 127) + uInt32(i)], off);
      off += uInt32(w.sizes[i]);
    }
    if (fresh) {
      Handle buf = AZNewHandle(kDatalogNodeSize + total);
      if (!buf) return kErrMemFull;
      std::memcpy(*buf, &slots, kDatalogNodeSize);
      std::memcpy(*buf + kDatalogNodeSize, w.bytes, size_t(total));
      MgErr e = WriteAt(w.f, w.end, *buf, kDatalogNodeSize + total);
      AZDisposeHandle(buf);
      MG_TRY(e);
      at = w.end;
    } else {
      MG_TRY(existing(&at));
      // The records go out before the slots that name them, so if this write fails the leaf does
      // not point at missing data.
      MG_TRY(WriteAt(w.f, w.end, w.bytes, total));
      MG_TRY(WriteAt(w.f, at + 4 * (r & 127), &slots.slot[r & 127], 4 * w.k));
    }
    w.end = off;
  } else {
    if (fresh) {
      static const DatalogIndexNode kZero{};
      // The node is appended empty before its child is made, because readers expect a parent to
      // lie before its children.
      MG_TRY(WriteAt(w.f, w.end, &kZero, kDatalogNodeSize));
      at = w.end;
      w.end += kDatalogNodeSize;
    } else {
      MG_TRY(existing(&at));
    }
    uInt32 child = 0;
    int32 childNew = 0;
    MG_TRY(IndexLevel(w, level - 1, r, at, nullptr, &child, &childNew));
    // Only a new child needs its slot set, and it is set after the child and its records are in
    // the file.
    if (childNew) MG_TRY(Put32At(w.f, at + 4 * ((r >> (7 * level)) & 127), child));
  }
  *node = at;
  *isNew = fresh;
  return kNoErr;
}

}  // namespace

extern "C" {

// Entry for a single level, with the end of the file and the root read from the file itself.
// DatalogIndexInsert takes the root from its header in memory instead.
MgErr DatalogIndexLevel(File f, int32 level, uInt32 r, uInt32 parent, int32 k, const uInt8* bytes, const int32* sizes,
                        uInt32* node, int32* isNew) {
  int32 end = 0;
  MG_TRY(FGetEOF(f, &end));
  IndexWrite w{f, uInt32(end), k, bytes, sizes};
  uInt32 root = 0;
  if (parent == kDatalogRootField) MG_TRY(Get32At(f, parent, &root));
  return IndexLevel(w, level, r, parent, parent == kDatalogRootField ? &root : nullptr, node, isNew);
}

MgErr DatalogIndexInsert(File f, DatalogHeader* h, int32 k, const uInt8* bytes, const int32* sizes) {
  const uInt32 r = h->count;
  int32 end = 0;
  MG_TRY(FGetEOF(f, &end));
  IndexWrite w{f, uInt32(end), k, bytes, sizes};
  uInt32 top = 0;
  int32 isNew = 0;
  MG_TRY(IndexLevel(w, DatalogIndexDepth(r), r, kDatalogRootField, &h->root, &top, &isNew));
  // A new top node over existing records means that the tree got deeper, and slot 0 takes the old
  // root. At r = 128 that is the first leaf, while the new leaf already has slot 128 >> 7 = 1.
  if (isNew && r > 0) MG_TRY(Put32At(f, top, h->root));
  // Changed in memory only. The caller adds k to the count and writes the header, and until then
  // the file still shows the old tree.
  h->root = top;
  return kNoErr;
}

// Appends k records at the end of the file. sizes is used only for records that are not fixed,
// total only for fixed ones. current gets the new count after each header write.
MgErr DatalogAppendRecords(File f, DatalogHeader* h, int32 fixed, int32 k, const uInt8* bytes, const int32* sizes,
                           int32 total, uInt32* current) {
  const uInt32 before = h->count;
  if (k <= 0) return kNoErr;
  if (fixed) {
    int32 end = 0;
    MG_TRY(FGetEOF(f, &end));
    MG_TRY(WriteAt(f, uInt32(end), bytes, total));
    h->count += uInt32(k);
    MG_TRY(WriteHeader(f, *h));
    *current = h->count;
  } else {
    int32 done = 0;
    while (done < k) {
      // With 130 records stored, 128 - 2 = 126 slots of the leaf are free, so the first batch
      // fills that leaf and the next one starts a new one.
      int32 room = kDatalogNodeSlots - int32(h->count % kDatalogNodeSlots);
      int32 batch = k - done < room ? k - done : room;
      MG_TRY(DatalogIndexInsert(f, h, batch, bytes, sizes + done));
      for (int32 i = 0; i < batch; ++i) bytes += sizes[done + i];
      h->count += uInt32(batch);
      // The header follows each batch, so if a later batch fails, the earlier ones are already
      // counted in the file and in current.
      MG_TRY(WriteHeader(f, *h));
      *current = h->count;
      done += batch;
    }
  }
  // Flushes for the very first records and whenever the last record falls into another group of
  // 128: going from 128 to 129 records flushes, from 129 to 130 does not. The test for 0 keeps
  // before - 1 from wrapping.
  if (before == 0 || (before - 1) / kDatalogNodeSlots != (h->count - 1) / kDatalogNodeSlots) MG_TRY(FFlush(f));
  return kNoErr;
}

// Appends at the end whatever the current record is, then makes the new end the current record.
// data is one record or an array of them. The file is checked before anything is flattened or
// written.
MgErr DatalogWriteRecord(FileRefnum refnum, Handle refType, int32 refOffset, void* data, Handle dataType,
                         int32 dataOffset, int32* pos) {
  Target t;
  if (!Resolve(refnum, refType, uInt32(refOffset), &t) || !t.rec) return kErrBadArg;
  TypeDescriptor* rec = t.rec;
  const TypeDescriptor* dtd = TDAt(dataType, uInt32(dataOffset));
  if (!dtd) return kErrBadArg;
  Datalog dl;
  MgErr err = LoadDatalog(t.e->file, rec, &dl);
  if (err == kErrEOF) err = kErrDatalogType;
  // Version 1 files are read but not appended to; opening such a file with its record type offers
  // the conversion.
  if (err == kNoErr && dl.h.version != kDatalogVersion) err = kErrDatalogType;
  // New fixed records go to the end of the file, so they have their computed offsets only if the
  // file stops right after the last record. Spare bytes would shift all of them.
  if (err == kNoErr && dl.fixed && dl.size != dl.first + dl.h.count * dl.s) err = kErrDatalogType;
  if (err == kNoErr && !dl.fixed) err = CheckAppendPath(dl);
  if (err == kErrEOF) err = kErrDatalogType;
  MG_TRY(err);
  Handle flat = FlattenToHandle(nullptr, dtd, data);
  if (!flat) return kErrMemFull;
  // Differences that are only in the number's representation or kind are masked out, so such data
  // still counts as a single record.
  const int32 diff = TypeCompare(dtd, rec) & ~(kTCReprConvert | kTCNumKind);
  int32 k = 1, skip = 0;
  Handle sizes = nullptr;
  // A type that differs from the record type and is an array is taken as an array of records. If
  // the record type is itself that array, diff is 0 and the array is one record.
  if (diff != 0 && dtd->code == kTDArray) {
    const int32 dims = ArrayDims(dtd);
    Handle arr = *static_cast<Handle*>(data);
    int32 dsz[kTDMaxDepth];
    for (int32 i = 0; i < dims; ++i) dsz[i] = arr && *arr ? int32(DSGet32(*arr + 4 * i)) : 0;
    k = Product(dsz, dims);
    if (k < 0) err = kErrMemFull;
    if (err == kNoErr && rec->code == kTDBoolean) err = ExpandBoolArray(flat, dims);
    // The sizes in front of the flattened array are not part of any record.
    skip = 4 * dims;
    if (err == kNoErr && !dl.fixed && k > 0) {
      sizes = AZNewHandle(4 * k);
      if (!sizes) {
        err = kErrMemFull;
      } else {
        const int32 esize = TypeDataSize(rec);
        // The index needs the length of each record, measured here on the values in memory. They
        // have to add up to the bytes behind the skipped sizes.
        for (int32 i = 0; i < k; ++i) reinterpret_cast<int32*>(*sizes)[i] = FlattenedSize(rec, *arr + skip + i * esize);
      }
    }
  } else if (!dl.fixed) {
    sizes = AZNewHandle(4);
    if (!sizes) err = kErrMemFull;
    else *reinterpret_cast<int32*>(*sizes) = AZGetHandleSize(flat);
  }
  if (err == kNoErr) {
    uInt32 current = t.e->record;
    err = DatalogAppendRecords(dl.f, &dl.h, dl.fixed, k, *flat + skip,
                               sizes ? reinterpret_cast<const int32*>(*sizes) : nullptr, AZGetHandleSize(flat) - skip,
                               &current);
    // Stored even after an error, because some batches may already have gone in.
    t.e->record = current;
  }
  if (sizes) AZDisposeHandle(sizes);
  AZDisposeHandle(flat);
  if (pos) *pos = int32(t.e->record);
  return err;
}

// ---- conversion of version 1 files ----

MgErr ConvertDatalogFile(FileRefnum refnum, int32 openMode, int32 denyMode) {
  // Copies a version 1 file record by record into a new file beside it, then puts the new file in
  // the old one's place and reopens it under the same refnum.
  FileRefnumEntry* e = LiveEntry(refnum);
  if (!e) return kErrBadArg;
  uInt8 b[kDatalogHeaderSize + kTDHeadSize];
  MG_TRY(ReadAt(e->file, 0, b, sizeof b));
  const uInt32 count = BEGet32(b + 8);
  const int32 d = int16(BEGet16(b + kDatalogHeaderSize));
  // The refnum descriptor built below holds d plus its own head, and its size field is a signed
  // 16-bit number.
  if (d < kTDHeadSize || d > 0x7FFF - kTDMembersOffset) return kErrDatalogType;
  Handle refType = AZNewHandleClear(d + kTDMembersOffset);
  if (!refType) return kErrMemFull;
  MgErr err = kNoErr;
  {
    uInt8* p = *refType;
    // Wraps the stored record type in a datalog refnum descriptor, so the usual typed read and
    // write routines can be used for the copy.
    int16 total = int16(d + kTDMembersOffset);
    std::memcpy(p, &total, 2);
    p[2] = kTDRefnum;
    p[3] = 0;
    uInt16 kind = kRefnumDatalog;
    std::memcpy(p + 4, &kind, 2);
    std::memcpy(p + kTDMembersOffset, b + kDatalogHeaderSize, kTDHeadSize);
    int32 got = 0;
    err = FRead(e->file, d - kTDHeadSize, &got, *refType + kTDMembersOffset + kTDHeadSize);
    if (err == kNoErr) SwapTypeDescriptorIn(*refType + kTDMembersOffset, d, 0);
    if (err == kNoErr) err = TypeDescCheck(*refType + kTDMembersOffset, d);
    if (err == kNoErr && !RecordType(TDAt(refType, 0))) err = kErrDatalogType;
    // A cut or malformed record type shows up as kErrEOF or kErrBadArg; callers get the same error
    // as for a wrong type.
    if (err == kErrEOF || err == kErrBadArg) err = kErrDatalogType;
  }
  // The new file is made beside the old one, so that it replaces the old one in one rename.
  Path folder = nullptr, temp = nullptr;
  FileRefnum fresh = 0;
  bool made = false;
  if (err == kNoErr) {
    folder = FEmptyPath(nullptr);
    temp = FEmptyPath(nullptr);
    if (!folder || !temp) err = kErrMemFull;
    if (err == kNoErr) err = FStripLastName(e->path, folder);
  }
  if (err == kNoErr) {
    err = kErrDupPath;
    const int32 base = int32(GetCurrentProcessId() % 100000);
    // Only a name that is already taken leads to another try; success and other errors end the
    // loop. The process number gives different processes different first names.
    for (int32 i = 0; i < 100 && err == kErrDupPath; ++i) {
      uInt8 name[256];
      (void)FormatToPasStr(name, kDatalogTempName, long(base + i));
      err = FPathCopy(temp, folder);
      if (err == kNoErr) err = FAppendName(temp, name);
      File nf = nullptr;
      if (err == kNoErr)
        err = CreateDatalog(temp, kDenyNone, 0666, nullptr, TDAt(refType, kTDMembersOffset), false, &nf);
      if (err == kNoErr) {
        made = true;
        err = NewFileRefnum(temp, nf, &fresh);
        if (err != kNoErr) {
          (void)FClose(nf);
          (void)FRemove(temp);
        }
      }
    }
  }
  if (err == kNoErr) {
    TypeDescriptor* rec = TDAt(refType, kTDMembersOffset);
    const int32 esize = TypeDataSize(rec);
    Ptr one = DZNewPtrClear(esize > 0 ? esize : 1);
    if (!one) err = kErrMemFull;
    // NewFileRefnum may have moved the table, so the entry is fetched again before it is written
    // to.
    e = LiveEntry(refnum);
    e->record = 0;
    for (uInt32 i = 0; err == kNoErr && i < count; ++i) {
      // Position mode 2 with offset 0 means the current record, so each read takes the next one.
      // The same request then serves the write, with only the refnum changed.
      FileRWRequest rq{refnum, refType, 0, 2, 0, refType, kTDMembersOffset, 0};
      {
        // Closed before the write below: the old padding must apply to the reading alone, or the
        // new file would get it too.
        OldFormat mode(false, true);
        err = ReadWith(rq, nullptr, 0, nullptr, one, rec, nullptr);
      }
      if (err == kNoErr) {
        rq.refnum = fresh;
        err = WriteWith(rq, one, 1, nullptr);
      }
    }
    if (one) {
      (void)DisposeData(rec, one, one + esize);
      DZDisposePtr(one);
    }
  }
  if (fresh) {
    // The new file has to be closed before it is renamed, and an error from closing it counts as a
    // failed conversion.
    MgErr c = FileRefnumClose(fresh);
    if (err == kNoErr) err = c;
  }
  e = LiveEntry(refnum);
  if (err == kNoErr) {
    char from[kMaxNativePath + 1], to[kMaxNativePath + 1];
    err = FPathToNative(temp, from);
    if (err == kNoErr) err = FPathToNative(e->path, to);
    if (err == kNoErr) {
      (void)FClose(e->file);
      e->file = nullptr;
      if (!MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) err = FMapOSErr();
      File again = nullptr;
      // Tried even if the rename failed: the old file is then still there and the refnum gets it
      // back. The rename's error is the one reported.
      MgErr o = FOpen(&again, e->path, openMode, denyMode);
      if (o == kNoErr) e->file = again;
      if (err == kNoErr) err = o;
      e->record = 0;
    }
  }
  // After a good rename the temporary name is gone, so this only concerns a copy that was left
  // over.
  if (err != kNoErr && made && FExists(temp) == 1) (void)FRemove(temp);
  if (folder) FDisposePath(folder);
  if (temp) FDisposePath(temp);
  AZDisposeHandle(refType);
  return err;
}

// ---- paths, folders and dates ----

}  // extern "C"

namespace {

// A boolean of compiled code is a 16-bit word whose top bit means true.
constexpr uInt32 kBoolTrue = 0x8000;
constexpr MgErr kErrTypeNotSettable = 12;

MgErr NotAPath(Path out, MgErr e) {
  if (out) (void)FNotAPath(out);
  return e;
}

// A null h counts as success, which lets callers pass outputs that nobody asked for. The text is
// copied after the resize, so it must not point into h itself.
MgErr SetLStr(LStrHandle h, const void* text, int32 len) {
  if (!h) return kNoErr;
  Handle hh = reinterpret_cast<Handle>(h);
  MG_TRY(DZSetHandleSize(hh, 4 + len));
  DSPut32(*hh, uInt32(len));
  if (len > 0) std::memcpy(*hh + 4, text, size_t(len));
  return kNoErr;
}

void EmptyLStr(LStrHandle h) { (void)SetLStr(h, nullptr, 0); }

// The length of a string handle from compiled code, -1 when its count does not fit its handle.
int32 LStrLen(LStrHandle h) {
  // A null handle is an empty string. For others the count is believed only if the handle really
  // holds that many bytes.
  if (!h || !*h) return 0;
  const int32 size = DZGetHandleSize(reinterpret_cast<Handle>(h));
  const int32 n = size >= 4 ? (*h)->cnt : -1;
  return n < 0 || n > size - 4 ? -1 : n;
}

// Each name of relative path text: at most 255 bytes, no zero byte, nothing the host refuses.
bool NamesAcceptable(const uInt8* t, int32 len) {
  int32 start = 0;
  // Runs one step past the text so that the last name, which no separator follows, is checked as
  // well.
  for (int32 i = 0; i <= len; ++i) {
    if (i < len && t[i] == 0) return false;
    if (i < len && t[i] != '\\') continue;
    const int32 n = i - start;
    if (n > 255) return false;
    // Empty names and ".." are up steps and skip the name check; FileBuildPath counts them later.
    if (n > 0 && !(n == 2 && t[start] == '.' && t[start + 1] == '.')) {
      // The name, and its stem before the first dot: a device keeps its name under any extension.
      uInt8 name[256], stem[256];
      name[0] = uInt8(n);
      std::memcpy(name + 1, t + start, size_t(n));
      int32 k = 0;
      while (k < n && name[1 + k] != '.') ++k;
      stem[0] = uInt8(k);
      std::memcpy(stem + 1, name + 1, size_t(k));
      if (FCheckName(name, nullptr, 0) & (kNameIllegalChar | kNameReservedDevice | kNameTrailingDot)) return false;
      if (k > 0 && (FCheckName(stem, nullptr, 0) & kNameReservedDevice)) return false;
    }
    start = i + 1;
  }
  return true;
}

// The names of a path record ({i16 kind, i16 count, count PStr}); false for a malformed one.
bool PathNames(Path p, std::vector<std::string>* names) {
  names->clear();
  if (!FIsPathOrNotAPath(p)) return false;
  const int32 size = AZGetHandleSize(p);
  int16 count;
  std::memcpy(&count, *p + 2, 2);
  int32 at = kPathHeaderSize;
  for (int32 i = 0; i < count; ++i) {
    // The length byte must lie in the record and so must all the characters it announces: with
    // size 10 and at 6 a name can have 3.
    if (at >= size || (*p)[at] > size - at - 1) return false;
    names->emplace_back(reinterpret_cast<const char*>(*p + at + 1), (*p)[at]);
    at += 1 + (*p)[at];
  }
  return true;
}

// The up steps (empty names) at the front of a relative path.
int32 LeadingUps(Path rel) {
  std::vector<std::string> names;
  // A malformed path answers with more up steps than a base can have, so the comparison in
  // FileBuildPath refuses it.
  if (!PathNames(rel, &names)) return 0x7FFF;
  int32 ups = 0;
  while (ups < int32(names.size()) && names[size_t(ups)].empty()) ++ups;
  return ups;
}

// The string elements of an array handle: count, then handles.
int32 StringCount(Handle arr) {
  // The count is checked against the 4-byte slots the handle holds, so StringAt can be used for
  // any index below the result.
  if (!arr || !*arr) return 0;
  const int32 size = DZGetHandleSize(arr);
  const int32 n = size >= 4 ? int32(DSGet32(*arr)) : -1;
  return n < 0 || n > (size - 4) / 4 ? -1 : n;
}
LStrHandle StringAt(Handle arr, int32 i) {
  LStrHandle h;
  std::memcpy(&h, *arr + 4 + 4 * i, 4);
  return h;
}

// Sizes a string array to n elements, releasing the strings that fall away and clearing new slots.
MgErr SizeStrings(Handle arr, int32 n) {
  int32 cur = StringCount(arr);
  if (cur < 0) cur = 0;
  for (int32 i = n; i < cur; ++i)
    if (LStrHandle h = StringAt(arr, i)) DZDisposeHandle(reinterpret_cast<Handle>(h));
  MG_TRY(DZSetHandleSize(arr, 4 + 4 * (n > cur ? n : cur)));
  // New slots are cleared before the count covers them, because PutString takes a nonzero slot for
  // an existing string.
  if (n > cur) std::memset(*arr + 4 + 4 * cur, 0, size_t(4 * (n - cur)));
  (void)DZSetHandleSize(arr, 4 + 4 * n);
  DSPut32(*arr, uInt32(n));
  return kNoErr;
}

// Sets element i of a string array (a new handle when the slot is empty).
MgErr PutString(Handle arr, int32 i, const uInt8* text, int32 len) {
  LStrHandle h = StringAt(arr, i);
  if (!h) {
    h = reinterpret_cast<LStrHandle>(DZNewHandle(4));
    if (!h) return kErrMemFull;
    // The handle goes into its slot before it is filled, so the array owns it even if setting the
    // text fails.
    std::memcpy(*arr + 4 + 4 * i, &h, 4);
  }
  return SetLStr(h, text, len);
}

MgErr WellKnown(MgErr (*get)(Path), Path out) {
  if (!out) return kErrBadArg;
  MgErr e = get(out);
  return e == kNoErr ? kNoErr : NotAPath(out, e);
}

}  // namespace

extern "C" {

// Joins a base and a relative path given as text or as a path. Up steps are limited by the base:
// an absolute base of depth 3 allows 2 of them, so the first name always stays. Without a base an
// empty path is used. On failure out becomes not-a-path.
MgErr FileBuildPath(Path base, Handle name, const TypeDescriptor* nameTd, Path out) {
  if (!out) return kErrBadArg;
  Path own = nullptr;
  if (!base) {
    own = FEmptyPath(nullptr);
    if (!own) return NotAPath(out, kErrMemFull);
    base = own;
  }
  Path rel = nullptr;
  MgErr err = FIsPath(base) && nameTd ? kNoErr : kErrBadArg;
  if (err == kNoErr && nameTd->code == kTDString) {
    auto text = reinterpret_cast<LStrHandle>(name);
    const int32 len = LStrLen(text);
    if (len <= 0 || !NamesAcceptable((*text)->str, len)) err = kErrBadArg;
    // Parsed from a copy: the text is a data-zone string.
    std::string copy = err == kNoErr ? std::string(reinterpret_cast<const char*>((*text)->str), size_t(len)) : "";
    if (err == kNoErr) err = FTextToPath(reinterpret_cast<const uInt8*>(copy.data()), len, &rel);
  } else if (err == kNoErr && nameTd->code == kTDPath) {
    rel = name;
    if (!FIsPathOfType(rel, kRelPath)) err = kErrBadArg;
  } else if (err == kNoErr) {
    err = kErrBadArg;
  }
  // Text can also parse to an absolute path, which must not replace the base.
  if (err == kNoErr && !FIsPathOfType(rel, kRelPath)) err = kErrBadArg;
  // Up steps may not climb past the base's first name.
  if (err == kNoErr && FIsAbsPath(base) && LeadingUps(rel) > FPathDepth(base) - (FPathDepth(base) > 0 ? 1 : 0))
    err = kErrBadArg;
  if (err == kNoErr) err = FAppendPath(base, rel, out);
  // A path argument is used directly and belongs to the caller; only one parsed from text is
  // disposed.
  if (rel && rel != name) FDisposePath(rel);
  if (own) FDisposePath(own);
  return err == kNoErr ? kNoErr : NotAPath(out, err);
}

MgErr FileStripPath(Path p, Path parent, LStrHandle name) {
  uInt8 last[256];
  MgErr err = FIsPath(p) && (parent || name) && FPathDepth(p) > 0 ? kNoErr : kErrBadArg;
  // Taken before the parent is written, so that it still works when parent and p are the same
  // path.
  if (err == kNoErr) err = FPathLastName(p, last);
  if (err == kNoErr && parent) err = FStripLastName(p, parent);
  if (err == kNoErr) err = SetLStr(name, last + 1, last[0]);
  if (err != kNoErr) {
    EmptyLStr(name);
    return NotAPath(parent, err);
  }
  return kNoErr;
}

MgErr FileGetPathType(Path p, uInt16* type) {
  if (!type) return kErrBadArg;
  int32 kind = kNotAPath;
  MgErr err = FGetPathType(p, &kind);
  *type = err == kNoErr ? uInt16(kind) : uInt16(kNotAPath);
  return err;
}

// Builds a path from an array of names. An empty string is an up step: {"a", "b", ""} gives just
// "a", and in a relative path leading ones are kept as empty names. An absolute path must start
// with a real name.
MgErr FileArrayToPath(Handle names, uInt16 relative, Path out) {
  if (!out) return kErrBadArg;
  if (!FEmptyPath(out)) return NotAPath(out, kErrMemFull);
  const bool rel = relative > 0x7FFF;
  MgErr err = FSetPathType(out, rel ? kRelPath : kAbsPath);
  const int32 n = StringCount(names);
  if (n < 0) err = kErrBadArg;
  uInt8 name[256], last[256];
  for (int32 i = 0; err == kNoErr && i < n; ++i) {
    // The strings come from compiled code, so each length is checked against its handle and
    // against the 255 bytes of a PStr.
    LStrHandle s = StringAt(names, i);
    const int32 len = LStrLen(s);
    if (len < 0 || len > 255) {
      err = kErrBadArg;
      break;
    }
    name[0] = uInt8(len);
    if (len > 0) std::memcpy(name + 1, (*s)->str, size_t(len));
    // A name may not hold a separator, nor be an up step of its own.
    if (len > 0 && (std::memchr(name + 1, '\\', size_t(len)) || std::memchr(name + 1, 0, size_t(len)) ||
                    (len == 2 && name[1] == '.' && name[2] == '.'))) {
      err = kErrBadArg;
      break;
    }
    if (len == 0) {
      const int32 depth = FPathDepth(out);
      // A kept up step is stored as an empty last name. It cannot be taken back by another one, so
      // a second up step is appended after it.
      if (depth > 0 && FPathLastName(out, last) == kNoErr && last[0] != 0) {
        err = FStripLastName(out, out);
        continue;
      }
      if (!rel) {
        err = kErrBadArg;
        break;
      }
    }
    err = FAppendName(out, name);
  }
  if (err == kNoErr && !rel && FPathDepth(out) > 0 && (FNthName(out, 0, name) != kNoErr || name[0] == 0))
    err = kErrBadArg;
  return err == kNoErr ? kNoErr : NotAPath(out, err);
}

MgErr FileArrayToPathRT(Handle names, int32 relative, Path out) {
  return FileArrayToPath(names, relative ? uInt16(kBoolTrue) : 0, out);
}

MgErr FilePathToArray(Path p, uInt16* relative, Handle names) {
  if (relative) *relative = 0;
  MgErr err = FIsPathOrNotAPath(p) ? kNoErr : kErrBadArg;
  int32 kind = kNotAPath;
  if (err == kNoErr) err = FGetPathType(p, &kind);
  // Not-a-path is an error only when the caller asks for the relative flag, which has no answer
  // for it. Otherwise it gives an empty array.
  if (err == kNoErr && kind == kNotAPath && relative) err = kErrBadArg;
  std::vector<std::string> parts;
  if (err == kNoErr && kind != kNotAPath && !PathNames(p, &parts)) err = kErrBadArg;
  const int32 n = int32(parts.size());
  if (err == kNoErr && names) err = SizeStrings(names, n);
  for (int32 i = n - 1; err == kNoErr && names && i >= 0; --i) {
    const std::string& name = parts[size_t(i)];
    err = PutString(names, i, reinterpret_cast<const uInt8*>(name.data()), int32(name.size()));
  }
  if (err != kNoErr) {
    if (names) (void)SizeStrings(names, 0);
    return err;
  }
  if (relative) *relative = kind == kRelPath ? uInt16(kBoolTrue) : 0;
  return kNoErr;
}

MgErr FilePathToArrayRT(Path p, int32* relative, Handle names) {
  uInt16 flag = 0;
  MgErr err = FilePathToArray(p, relative ? &flag : nullptr, names);
  if (relative) *relative = flag ? 1 : 0;
  return err;
}

MgErr FileCopyPath(Path src, Path out) {
  if (!out) return kErrBadArg;
  MgErr err = src ? FPathCopy(out, src) : kErrBadArg;
  return err == kNoErr ? kNoErr : NotAPath(out, err);
}

MgErr FileVILibDir(Path out) { return WellKnown(GetVILibDir, out); }
MgErr FileTempDir(Path out) { return WellKnown(GetTempDir, out); }
MgErr FileDefaultDir(Path out) { return WellKnown(GetDefaultDir, out); }

MgErr FormatDateString(LStrHandle out, uInt32 stamp, int32 style) {
  if (!out) return kErrBadArg;
  CStr text = DateString(stamp, style);
  return SetLStr(out, text, int32(std::strlen(text)));
}

MgErr FormatTimeString(LStrHandle out, uInt32 stamp, uInt32 flags) {
  if (!out) return kErrBadArg;
  CStr text = TimeString(stamp, (flags & kBoolTrue) != 0);
  return SetLStr(out, text, int32(std::strlen(text)));
}

MgErr FileGetInfo(Path p, uInt16* folder, uInt32* size, uInt32* modified) {
  FileInfo info{};
  MgErr err = FIsPath(p) ? FGetFileInfo(p, &info) : kErrBadArg;
  if (folder) *folder = err == kNoErr && info.folder ? uInt16(kBoolTrue) : 0;
  if (size) *size = err == kNoErr ? uInt32(info.size) : 0;
  if (modified) *modified = err == kNoErr ? info.modDate : 0;
  return err;
}

MgErr FileGetTypeInfo(Path p, LStrHandle typeIn, LStrHandle creatorIn, LStrHandle typeOut, LStrHandle creatorOut) {
  MgErr err = FIsPath(p) ? kNoErr : kErrBadArg;
  for (LStrHandle in : {typeIn, creatorIn})
    if (err == kNoErr && in && LStrLen(in) != 4) err = kErrBadArg;
  // Type and creator can be read but not set, so any input string of the right length is refused
  // with this error, and a wrong length is a bad argument.
  if (err == kNoErr && (typeIn || creatorIn)) err = kErrTypeNotSettable;
  FileInfo info{};
  if (err == kNoErr) err = FGetFileInfo(p, &info);
  if (err == kNoErr) err = SetLStr(typeOut, &info.type, 4);
  if (err == kNoErr) err = SetLStr(creatorOut, &info.creator, 4);
  if (err != kNoErr) {
    EmptyLStr(typeOut);
    EmptyLStr(creatorOut);
  }
  return err;
}

MgErr FileNewDir(Path p, LStrHandle group, const int16* perm) {
  if (!FIsPath(p) || LStrLen(group) < 0) return kErrBadArg;
  (void)FApplyUMask(perm ? *perm : 0777);  // the host keeps no permissions of its own
  MG_TRY(FNewDir(p));
  if (group && LStrLen(group) > 0) {
    uInt8 name[256];
    const int32 n = LStrLen(group) > 255 ? 255 : LStrLen(group);
    name[0] = uInt8(n);
    std::memcpy(name + 1, (*group)->str, size_t(n));
    MG_TRY(FSetAccessRights(p, nullptr, name, nullptr));
  }
  return kNoErr;
}

MgErr FileAccessRights(Path p, LStrHandle ownerIn, LStrHandle groupIn, const int16* permIn, LStrHandle ownerOut,
                       LStrHandle groupOut, uInt16* permOut) {
  if (permOut) *permOut = 0;
  MgErr err = FIsPath(p) && LStrLen(ownerIn) >= 0 && LStrLen(groupIn) >= 0 ? kNoErr : kErrBadArg;
  uInt8 owner[256] = {0}, group[256] = {0};
  auto toPStr = [](LStrHandle h, uInt8* dst) {
    const int32 n = LStrLen(h) > 255 ? 255 : LStrLen(h);
    dst[0] = uInt8(n);
    if (n > 0) std::memcpy(dst + 1, (*h)->str, size_t(n));
  };
  // Whatever inputs are given are set first and the rights are read back afterwards, so the
  // outputs show what the file system now reports.
  if (err == kNoErr && (ownerIn || groupIn || permIn)) {
    if (ownerIn) toPStr(ownerIn, owner);
    if (groupIn) toPStr(groupIn, group);
    int32 perm = permIn ? *permIn : 0;
    err = FSetAccessRights(p, ownerIn ? owner : nullptr, groupIn ? group : nullptr, permIn ? &perm : nullptr);
  }
  int32 perm = 0;
  if (err == kNoErr) err = FGetAccessRights(p, owner, group, &perm);
  if (err == kNoErr) err = SetLStr(ownerOut, owner + 1, owner[0]);
  if (err == kNoErr) err = SetLStr(groupOut, group + 1, group[0]);
  if (err != kNoErr) {
    EmptyLStr(ownerOut);
    EmptyLStr(groupOut);
    return err;
  }
  if (permOut) *permOut = uInt16(perm);
  return kNoErr;
}

MgErr FileVolumeInfo(Path p, uInt32* total, uInt32* free, uInt32* used) {
  VolumeInfo vi{};
  MgErr err = FIsPath(p) ? FVolumeInfo(p, &vi) : kErrBadArg;
  if (err != kNoErr) {
    vi = VolumeInfo{};
    // The path passed in is changed as well: after a failure it is not-a-path.
    if (p) (void)FNotAPath(p);
  }
  if (total) *total = vi.total;
  if (free) *free = vi.free;
  if (used) *used = vi.used;
  return err;
}

}  // extern "C"

namespace {

// Folders nest at most this deep in a copy or a removal: a link cycle or a tree deeper than a
// path can hold ends with an error, never with unbounded recursion.
constexpr int32 kMaxTreeDepth = 64;

// Owns the two handles a folder listing fills: names holds a count and then PStrs back to back,
// types one record per name in the same order.
struct Listing {
  Handle names = AZNewHandleClear(4);
  Handle types = AZNewHandleClear(0);
  ~Listing() {
    AZDisposeHandle(names);
    AZDisposeHandle(types);
  }
  bool ok() const { return names && types; }
  int32 count() const {
    const int32 n = int32(DSGet32(*names));
    // If there are fewer type records than names the listing counts as empty, so that IsFile does
    // not read past the handle.
    return n * int32(sizeof(DirTypeRecord)) <= AZGetHandleSize(types) ? n : 0;
  }
  // The names one by one, in order: at is the walk position.
  ConstPStr Name(int32* at) const {
    // Start with at = 4, past the count. The names vary in length, so they can only be visited in
    // order, and the result points into the handle.
    ConstPStr s = *names + *at;
    *at += 1 + s[0];
    return s;
  }
  bool IsFile(int32 i) const { return (reinterpret_cast<const DirTypeRecord*>(*types)[i].flags & kDirIsFile) != 0; }
};

// Removes p and, if asked, all that is in it, children first. p is a working path: each name is
// appended and then stripped again, and after an error it still names the item that failed.
// Callers therefore pass a copy.
MgErr DeleteTree(Path p, bool recursive, int32 depth) {
  if (!FIsPath(p)) return kErrBadArg;
  if (depth > kMaxTreeDepth) return kErrFileIO;
  if (FExists(p) == 2) {
    Listing l;
    if (!l.ok()) return kErrMemFull;
    MgErr e = FListDir(p, l.names, l.types);
    // A folder that may not be listed is treated as empty, and the removal at the end then gives
    // the result.
    if (e != kNoErr && e != kErrFilePerm) return e;
    const int32 n = e == kNoErr ? l.count() : 0;
    if (!recursive && n > 0) return kErrFileIO;
    int32 at = 4;
    for (int32 i = 0; i < n; ++i) {
      uInt8 name[256];
      ConstPStr s = l.Name(&at);
      std::memcpy(name, s, size_t(s[0]) + 1);
      MG_TRY(FAppendName(p, name));
      MG_TRY(l.IsFile(i) ? FRemove(p) : DeleteTree(p, true, depth + 1));
      MG_TRY(FStripLastName(p, p));
    }
  }
  return FRemove(p);
}

MgErr CopyFolder(Path src, Path dst, int32 depth) {
  if (depth > kMaxTreeDepth) return kErrFileIO;
  // The target folder is made before the source is listed, and each subfolder is made by its own
  // call in the same way.
  MG_TRY(FNewDir(dst));
  Listing l;
  if (!l.ok()) return kErrMemFull;
  MG_TRY(FListDir(src, l.names, l.types));
  int32 at = 4;
  for (int32 i = 0; i < l.count(); ++i) {
    uInt8 name[256];
    ConstPStr s = l.Name(&at);
    std::memcpy(name, s, size_t(s[0]) + 1);
    // The two paths are the copier's own: after an error they are left as they are.
    MG_TRY(FAppendName(src, name));
    MG_TRY(FAppendName(dst, name));
    MG_TRY(l.IsFile(i) ? FCopy(src, dst) : CopyFolder(src, dst, depth + 1));
    MG_TRY(FStripLastName(src, src));
    MG_TRY(FStripLastName(dst, dst));
  }
  return kNoErr;
}

}  // namespace

extern "C" {

MgErr FileDeleteTree(Path p, int32 recursive) {
  // A volume is never removed as a tree.
  if (recursive && FPathDepth(p) <= 1) return kErrBadArg;
  Path work = p;
  // DeleteTree edits the path it walks with, so the caller's path is kept out of it.
  MG_TRY(FPathDup(&work));
  MgErr e = DeleteTree(work, recursive != 0, 0);
  FDisposePath(work);
  return e;
}

MgErr FileCopyFolder(Path src, Path dst) {
  Path s = src, d = dst;
  MG_TRY(FPathDup(&s));
  MgErr e = FPathDup(&d);
  if (e == kNoErr) {
    e = CopyFolder(s, d, 0);
    FDisposePath(d);
  }
  FDisposePath(s);
  return e;
}

// Works out the final destination first: a target that does not exist is taken as the new name, an
// existing folder receives the source under its own name, and an existing file is refused. out
// gets the path that was used.
MgErr FileCopyOrMove(Path src, Path target, Path out, int32 copy) {
  MgErr err = FIsPath(src) && FIsPath(target) ? kNoErr : kErrBadArg;
  // A volume is never copied or moved whole.
  if (err == kNoErr && FPathDepth(src) <= 1) err = kErrBadArg;
  FileInfo info{};
  if (err == kNoErr) err = FGetFileInfo(src, &info);
  Path dest = err == kNoErr ? FEmptyPath(nullptr) : nullptr;
  if (err == kNoErr && !dest) err = kErrMemFull;
  if (err == kNoErr) {
    FileInfo t{};
    MgErr look = FGetFileInfo(target, &t);
    if (look == kErrFileNotFound) {
      FileInfo parent{};
      // dest serves as scratch here: it first holds the parent, which must be an existing folder,
      // and then the target itself.
      err = FStripLastName(target, dest);
      if (err == kNoErr) err = FGetFileInfo(dest, &parent);
      if (err == kNoErr && !parent.folder) err = kErrBadArg;
      if (err == kNoErr) err = FPathCopy(dest, target);
    } else if (look != kNoErr) {
      err = look;
    } else if (!t.folder) {
      err = kErrDupPath;
    } else {
      uInt8 last[256];
      err = FPathLastName(src, last);
      if (err == kNoErr) err = FPathCopy(dest, target);
      if (err == kNoErr) err = FAppendName(dest, last);
      if (err == kNoErr && FExists(dest) != 0) err = kErrDupPath;
    }
  }
  if (err == kNoErr && FPathCmp(dest, src) == 0) err = kErrDupPath;
  if (err == kNoErr && !info.folder) {
    err = copy ? FCopy(src, dest) : FMove(src, dest);
  } else if (err == kNoErr) {
    // Into its own subtree: the first differing name comes right after all of the source's.
    if (FPathCmp(src, dest) == FPathDepth(src) + 1) err = kErrBadArg;
    if (err == kNoErr) {
      err = FileCopyFolder(src, dest);
      if (err != kNoErr) {
        // A partial copy goes; the source stays as it was.
        if (FExists(dest) == 2) (void)FileDeleteTree(dest, 1);
      } else if (!copy) {
        // A folder is moved by copying it and then deleting the source, so the source goes only
        // after a complete copy. If the delete fails the copy stays and the error is returned.
        err = FileDeleteTree(src, 1);
      }
    }
  }
  if (err == kNoErr && out) err = FPathCopy(out, dest);
  if (dest) FDisposePath(dest);
  return err == kNoErr ? kNoErr : NotAPath(out, err);
}

MgErr FileCopy(Path src, Path target, Path out) { return FileCopyOrMove(src, target, out, 1); }

MgErr FileMove(Path src, Path target, Path out) { return FileCopyOrMove(src, target, out, 0); }

MgErr FileDeleteAny(Path p) { return FileDeleteTree(p, 0); }

// 1 only for a valid datalog with this record type. A file that cannot be opened counts as no
// match, so a listing just leaves it out.
int32 IsDatalogOfType(Path p, Handle recType, int32 recOffset) {
  File f = nullptr;
  if (!recType || FOpen(&f, p, kAccessRead, kDenyWrite) != kNoErr) return 0;
  int32 invalid = 1, version = 0;
  const MgErr e = DatalogReadHeader(f, &invalid, recType, recOffset, &version);
  (void)FClose(f);
  return e == kNoErr && !invalid;
}

MgErr FileListDir(Path folder, LStrHandle pattern, Handle recType, int32 recOffset, Handle files, Handle folders) {
  MgErr err = FIsPath(folder) && LStrLen(pattern) >= 0 ? kNoErr : kErrBadArg;
  Listing l;
  if (err == kNoErr && !l.ok()) err = kErrMemFull;
  if (err == kNoErr)
    err = FExists(folder) == 1 ? ArcListDir(folder, l.names, l.types, 1) : FListDir(folder, l.names, l.types);
  const int32 n = err == kNoErr ? l.count() : 0;
  int32 nFiles = 0, nFolders = 0;
  for (int32 i = 0; i < n; ++i) (l.IsFile(i) ? nFiles : nFolders)++;
  // Sized for every entry of the listing, since the pattern and the type test are not applied yet;
  // the arrays are cut to the real numbers at the end.
  if (err == kNoErr && files) err = SizeStrings(files, nFiles);
  if (err == kNoErr && folders) err = SizeStrings(folders, nFolders);
  Path item = err == kNoErr ? FEmptyPath(nullptr) : nullptr;
  if (err == kNoErr && !item) err = kErrMemFull;
  int32 at = 4, gotFiles = 0, gotFolders = 0;
  const int32 plen = LStrLen(pattern);
  for (int32 i = 0; err == kNoErr && i < n; ++i) {
    // Must run for each entry, skipped ones too, because it also moves the walk on to the next
    // name.
    ConstPStr name = l.Name(&at);
    if (pattern && !FStrMatchPattern((*pattern)->str, name + 1, plen, name[0])) continue;
    if (!l.IsFile(i)) {
      if (folders) err = PutString(folders, gotFolders, name + 1, name[0]);
      ++gotFolders;
      continue;
    }
    if (recType) {
      err = FPathCopy(item, folder);
      if (err == kNoErr) err = FAppendName(item, name);
      // An error while building the path ends the loop through its condition; a file of another
      // type is just passed over.
      if (err != kNoErr || !IsDatalogOfType(item, recType, recOffset)) continue;
    }
    if (files) err = PutString(files, gotFiles, name + 1, name[0]);
    ++gotFiles;
  }
  if (item) FDisposePath(item);
  if (err == kNoErr && files) err = SizeStrings(files, gotFiles);
  if (err == kNoErr && folders) err = SizeStrings(folders, gotFolders);
  if (err != kNoErr) {
    if (files) (void)SizeStrings(files, 0);
    if (folders) (void)SizeStrings(folders, 0);
  }
  return err;
}

}  // extern "C"

namespace {

// The FileDialog flags of the select modes.
constexpr uInt32 kSelectModeFlags[] = {0x168, 0xEA, 0x6A, 0x150, 0xD2, 0x52};

// The poster marks its record when it stops waiting. Outputs may be written only while this is
// false, since the request's fields belong to the poster.
bool RequestAborted(const DialogRequest* r) {
  Handle h = r->head.postedProc;
  return h && *h && reinterpret_cast<const PostedProcRecord*>(*h)->aborted != 0;
}

// A string of compiled code as a PStr (cut to 255), or null for none.
const uInt8* ToPStr(LStrHandle h, uInt8* buf) {
  // A null string stays null, which differs from an empty one; a count that does not fit its
  // handle gives the empty string.
  if (!h) return nullptr;
  const int32 n = LStrLen(h) < 0 ? 0 : LStrLen(h) > 255 ? 255 : LStrLen(h);
  buf[0] = uInt8(n);
  if (n > 0) std::memcpy(buf + 1, (*h)->str, size_t(n));
  return buf;
}

}  // namespace

extern "C" {

// Wraps a request for posting: kind 0 is the file dialog, 1 the one-button and 2 the two-button
// alert, in the order of kProcs. The caller gets the handle.
Handle NewDialogRequest(DialogRequest* request, int32 kind) {
  static const PostedProcFn kProcs[] = {DialogRequestFile, DialogRequestOneButton, DialogRequestTwoButton};
  if (kind < 0 || kind > 2) {
    MG_FAILURE("NewDialogRequest: unknown request kind");
    return nullptr;
  }
  Handle h = AZNewHandleClear(sizeof(PostedProcRecord));
  if (!h) return nullptr;
  auto* r = reinterpret_cast<PostedProcRecord*>(*h);
  r->proc = kProcs[kind];
  void* raw = request;
  // The record points at the request itself and not at a copy, so the request must stay in place
  // until the posted procedure is done with it.
  r->arg = static_cast<uInt32*>(raw);
  return h;
}

// The dialog hands back the request that DialogRequestFile gave it, from which the record type is
// taken.
int32 DatalogFileFilter(Path file, void* request) {
  const auto* r = static_cast<const DialogRequest*>(request);
  return IsDatalogOfType(file, r->file.recType, int32(r->file.recOffset));
}

void DialogRequestFile(uInt32* arg) {
  auto* r = reinterpret_cast<DialogRequest*>(arg);
  FileDialogRequestData& f = r->file;
  // The outputs are set to their failure values first, so an early return leaves a defined answer.
  if (f.result) (void)FNotAPath(f.result);
  f.exists = 0;
  f.err = kNoErr;
  if (f.selectMode < 0 || f.selectMode > 5 || (f.start && !FIsPathOrNotAPath(f.start))) {
    f.err = kErrBadArg;
    return;
  }
  // No start (or not-a-path): the dialog opens at the empty path, the top of the volumes.
  Path chosen = FEmptyPath(nullptr);
  if (!chosen || (f.start && FIsPath(f.start) && FPathCopy(chosen, f.start) != kNoErr)) {
    if (chosen) FDisposePath(chosen);
    f.err = kErrMemFull;
    return;
  }
  uInt8 prompt[256], name[256] = {0}, pattern[256];
  (void)ToPStr(f.defaultName, name);
  const MgErr err = FileDialog(kAlertCentred, kAlertCentred, ToPStr(f.prompt, prompt), chosen, name,
                               ToPStr(f.pattern, pattern), kSelectModeFlags[f.selectMode] | kFDSecondRecent, 0,
                               f.recType ? DatalogFileFilter : nullptr, r, kFDFLNone);
  // The poster gave up meanwhile: its request is no longer ours to write.
  if (!RequestAborted(r)) {
    FileDialogRequestData& w = r->file;
    w.err = err;
    if (err == kNoErr && w.result) {
      w.err = FPathCopy(w.result, chosen);
      FileInfo info{};
      // A chosen file that does not exist yet is a normal answer: exists stays 0 and there is no
      // error. Other failures of the lookup are reported in err.
      const MgErr look = w.err == kNoErr ? FGetFileInfo(chosen, &info) : kErrFileNotFound;
      if (look == kNoErr) w.exists = uInt16(kBoolTrue);
      else if (look != kErrFileNotFound && w.err == kNoErr) w.err = look;
    }
  }
  FDisposePath(chosen);
}

void DialogRequestOneButton(uInt32* arg) {
  auto* r = reinterpret_cast<DialogRequest*>(arg);
  uInt8 message[256], button[256];
  OneButtonAlert(kAlertPStr, ToPStr(r->one.message, message), ToPStr(r->one.button, button), kAlertCentred,
                 kAlertCentred);
}

void DialogRequestTwoButton(uInt32* arg) {
  auto* r = reinterpret_cast<DialogRequest*>(arg);
  uInt8 message[256], b1[256], b2[256];
  const int32 first = TwoButtonAlert(kAlertPStr, ToPStr(r->two.message, message), ToPStr(r->two.button1, b1),
                                     ToPStr(r->two.button2, b2), 1, kAlertCentred, kAlertCentred);
  // The alert may have stood open long enough for the poster to give up, so the flag is read after
  // it returns and before the answer is written.
  if (!RequestAborted(r) && r->two.answer) *r->two.answer = first ? uInt16(kBoolTrue) : 0;
}

void FileRTStubEmpty() {}

int32 FileRTStubZero() { return 0; }

void SetDatalogHeaderSpy(DatalogHeaderSpy spy, void* ctx) {
  gHeaderSpy = spy;
  gHeaderSpyCtx = ctx;
}

}  // extern "C"
