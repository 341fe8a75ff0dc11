// Array sizing, structure and primitives (see arrays.h).
#include "arrays.h"
#include "panelobj.h"

#include <cstring>
#include <vector>

#include "allocate.h"
#include "dbgtools.h"
#include "instr.h"
#include "objmsg.h"
#include "osupport.h"
#include "stdgraph.h"
#include "typemgr.h"
#include "memory.h"
#include "support.h"

// The typed-data operations (default, dispose, copy of elements that hold handles) and the basic
// sizing routines (BitLength, the counts, SetArraySize, ResizeArrayDimsToMatch) live with the
// typed data.
#include "data.h"

namespace {

// Both limits describe the same ceiling of 2^30 bytes: boolean data is counted in 2-byte words, so
// 2^29 words reach it. Sizes kept below it can be computed in int32, with room left for the
// header.
constexpr int32 kByteLimit = 1 << 30;
constexpr int32 kWordLimit = 1 << 29;
constexpr int32 kScratchKeepLimit = 16385;  // scratch handles this large are given back

// The result points into th's block, so it goes stale as soon as th is resized or moved.
inline const TypeDescriptor* TDAt(Handle th, int32 off) { return reinterpret_cast<const TypeDescriptor*>(*th + off); }
inline bool IsBool(const TypeDescriptor* td) { return td->code == kTDBoolean; }

// Words of a boolean run of s bits.
inline int32 RunWords(int32 s) { return s / 16 + (s % 16 != 0); }

// Count (elements, or words for booleans) held by an array handle of n dimensions; 0 for null.
int32 HandleCount(Handle h, int32 n, bool words) {
  // A null handle counts as an empty array. The sizing calls rely on this: a null source yields
  // zero elements here and zero sizes in CopyDims.
  if (h == nullptr) return 0;
  std::vector<int32> sizes(size_t(n > 0 ? n : 0));
  if (n > 0) std::memcpy(sizes.data(), *h, 4 * size_t(n));
  // A negative result means that the sizes are invalid or too large. Callers must test for it
  // before they multiply by an element size.
  return words ? BoolArrayWordCount(n, sizes.data()) : ArrayElemCount(n, sizes.data());
}

// True when count units of size esize stay within the byte limit.
inline bool WithinLimit(int32 count, int32 esize) { return count >= 0 && (esize <= 0 || count < kByteLimit / esize); }

// Packed booleans: bit i of the words at base, most significant bit first.
inline bool GetBit(const uInt8* base, int64 i) {
  // Bit 18, for example, lies in word 1 (18 >> 4) at place 2 from the top, so it is shifted down
  // by 13. The word goes through memcpy because base need not be aligned for uInt16.
  uInt16 w;
  std::memcpy(&w, base + 2 * (i >> 4), 2);
  return (w >> (15 - (i & 15))) & 1;
}
// Rewrites the whole word with one bit changed, so the 15 neighbours survive. For bit 18 the mask
// is 0x8000 >> 2 = 0x2000 in word 1.
inline void PutBit(uInt8* base, int64 i, bool v) {
  uInt16 w;
  std::memcpy(&w, base + 2 * (i >> 4), 2);
  uInt16 m = uInt16(0x8000u >> (i & 15));
  w = v ? uInt16(w | m) : uInt16(w & ~m);
  std::memcpy(base + 2 * (i >> 4), &w, 2);
}

// The element operations that need the typed-data walkers.
MgErr ElemDispose(const TypeDescriptor* elem, uInt8* p, int32 esize) {
  (void)DisposeData(elem, p, p + esize);
  // The result of DisposeData is dropped, so a loop that disposes of several elements runs to its
  // end.
  return kNoErr;
}
MgErr ElemInit(const TypeDescriptor* elem, uInt8* p) { return InitData(const_cast<TypeDescriptor*>(elem), p); }
MgErr ElemCopy(const TypeDescriptor* elem, const void* src, uInt8* dst) { return CopyData(elem, src, dst); }

// Resizes or allocates the handle in the slot to bytes, clearing new bytes; nothing moves when
// the size is already right.
MgErr ResizeCleared(Handle* slot, int32 bytes) {
  if (*slot == nullptr) {
    Handle h = DZNewHandleClear(bytes);
    // The slot is written only after the allocation succeeds, so on failure it stays null.
    if (h == nullptr) return kErrMemFull;
    *slot = h;
    return kNoErr;
  }
  // A handle of the right size keeps its old contents; clearing applies to bytes gained by growth.
  // Callers that need fresh data must write it themselves.
  if (DZGetHandleSize(*slot) == bytes) return kNoErr;
  return DZSetHandleSizeClear(*slot, bytes);
}

// Writes n dimension words into the slot's handle from src's (zeros for a null source).
void CopyDims(Handle dst, Handle src, int32 n) {
  // dst must already hold at least n words. This is why the resize comes before the sizes are
  // written.
  if (n <= 0) return;
  if (src != nullptr) std::memmove(*dst, *src, 4 * size_t(n));
  else std::memset(*dst, 0, 4 * size_t(n));
}

// The array's parts as the descriptor gives them.
struct Shape {
  int32 n;
  const TypeDescriptor* elem;
  // Bytes per counted unit: one element, or 2 for booleans, whose counts are in words. Thus header
  // + count * esize is the byte size in both cases.
  int32 esize;
  // Offset of the first element from the start of the block: the 4-byte sizes plus any padding the
  // element's alignment asks for.
  int32 header;
  // Set when elements hold handles. Such elements must be copied, defaulted and disposed of
  // through ElemCopy, ElemInit and ElemDispose; a raw byte copy may only move them from one place
  // to another.
  bool handles;
  bool boolean;
};

Shape ShapeOfElem(const TypeDescriptor* elem, int32 n) {
  Shape s;
  s.n = n;
  s.elem = elem;
  s.boolean = IsBool(elem);
  s.esize = s.boolean ? 2 : TypeDataSize(elem);
  s.header = AlignDataOffset(elem, 4 * n);
  s.handles = !s.boolean && TypeHandleKind(elem) != 0;
  return s;
}

// Reads the dimension count at byte 4, skips one 4-byte word per dimension and finds the element
// descriptor behind them. With 2 dimensions it starts at 6 + 8 = 14. A negative count is taken as
// 0.
Shape ShapeOfArray(const TypeDescriptor* arrayTd) {
  const uInt8* p = reinterpret_cast<const uInt8*>(arrayTd);
  int32 n = DSGetI16(p + 4);
  if (n < 0) n = 0;
  return ShapeOfElem(reinterpret_cast<const TypeDescriptor*>(p + 6 + 4 * n), n);
}

// Min-form choice: the array with the smaller count, a on a tie.
MgErr ChooseMin(int32 n, Handle a, Handle b, bool words, bool thenElems, Handle* chosen, int32* count) {
  // The counts are products over the dimensions, so the smaller array is chosen as a whole and its
  // sizes are not mixed with the other's. Of 2 x 6 (12) and 3 x 3 (9), the 3 x 3 sizes win.
  int32 ca = HandleCount(a, n, words), cb = HandleCount(b, n, words);
  if (ca < 0 || cb < 0) return kErrMemFull;
  bool useB = cb < ca;
  // Word counts are too coarse to rank booleans: 3 bits and 10 bits both take one word. Comparing
  // the elements then selects the array with 3.
  if (cb == ca && thenElems) {
    int32 ea = HandleCount(a, n, false), eb = HandleCount(b, n, false);
    if (ea < 0 || eb < 0) return kErrMemFull;
    useB = eb < ea;
  }
  *chosen = useB ? b : a;
  *count = useB ? cb : ca;
  return kNoErr;
}

// The boolean and element-size forms: resize (cleared) to header + count units, then the sizes.
MgErr SizePlain(int32 esize, int32 header, int32 n, Handle* slot, int32 count, Handle dimsFrom, int32 dimWords) {
  // This must precede the multiplication below. With 8-byte elements, count has to be under 2^30 /
  // 8 = 134217728, which keeps count * esize inside int32.
  if (!WithinLimit(count, esize)) return kErrMemFull;
  if (header < 0) return MG_FAILURE("negative array header size"), kErrBadArg;
  if (int64(header) + int64(count) * esize >= int64(kByteLimit) + header) return kErrMemFull;
  MG_TRY(ResizeCleared(slot, header + count * esize));
  // When the source is the slot's own handle its sizes are already in place. A null source makes
  // CopyDims write zeros, which matches its count of 0.
  if (dimsFrom != *slot) CopyDims(*slot, dimsFrom, dimWords);
  (void)n;
  return kNoErr;
}

// Also turns the negative count of invalid sizes into an error, so callers can pass a word count
// straight in.
MgErr BoolCount(int32 words) { return words < 0 || words >= kWordLimit ? kErrMemFull : kNoErr; }

// Iterates a multi-index over sizes, forwards or backwards.
struct Walker {
  // Starts at all zeros; the last dimension runs fastest, matching the storage order that Position
  // computes.
  std::vector<int32> idx;
  // Borrowed, so the caller's size array must outlive the walker and keep its values during the
  // walk.
  const int32* sizes;
  int32 n;
  Walker(const int32* s, int32 nd, bool backwards) : idx(size_t(nd)), sizes(s), n(nd) {
    // Starts at the last element. If a size is 0 this gives -1, which does no harm as long as
    // callers take Product steps, here none.
    if (backwards)
      for (int32 i = 0; i < n; ++i) idx[i] = s[i] - 1;
  }
  // Counts up like an odometer, carrying to the left. After the last index it wraps to all zeros
  // without a signal, so the caller has to count the steps.
  void Next() {
    for (int32 i = n - 1; i >= 0; --i) {
      if (++idx[i] < sizes[i]) return;
      idx[i] = 0;
    }
  }
  void Prev() {
    for (int32 i = n - 1; i >= 0; --i) {
      if (--idx[i] >= 0) return;
      idx[i] = sizes[i] - 1;
    }
  }
};

// Element position of a multi-index: byte offset from the first element, or for booleans the
// bit address (each run of the last dimension starting on a new word).
int64 Position(const Shape& s, const int32* sizes, const int32* idx) {
  // For sizes {3, 4}, index {2, 1} and 8-byte elements, row is 2 and the offset is (2 * 4 + 1) * 8
  // = 72. For booleans of sizes {2, 20}, index {1, 3}, a run takes 2 words and the bit address is
  // 1 * 2 * 16 + 3 = 35.
  if (s.n == 0) return 0;
  int64 row = 0;
  for (int32 i = 0; i + 1 < s.n; ++i) row = row * sizes[i] + idx[i];
  if (s.boolean) return row * RunWords(sizes[s.n - 1]) * 16 + idx[s.n - 1];
  return (row * sizes[s.n - 1] + idx[s.n - 1]) * s.esize;
}

// Number of elements (bits for booleans) of validated sizes.
int64 Product(const std::vector<int32>& sizes) {
  // For booleans this counts the real bits and leaves out the padding at the end of each run. With
  // no dimensions the product is 1.
  int64 p = 1;
  for (int32 v : sizes) p *= v;
  return p;
}

MgErr CheckExisting(const Shape& s, Handle h, int32* count) {
  // h must not be null; callers test that first. The count handed back is in words for booleans,
  // and a handle longer than its sizes require is accepted.
  int32 c = HandleCount(h, s.n, s.boolean);
  if (c < 0) return MG_FAILURE("array with an invalid size"), kErrBadArg;
  if (int64(DZGetHandleSize(h)) < int64(s.header) + int64(c) * s.esize)
    return MG_FAILURE("array handle shorter than its sizes"), kErrBadArg;
  *count = c;
  return kNoErr;
}

}  // namespace

extern "C" {

// ---- Counts ----

// ---- Sizing ----

MgErr SetArraySizeAt(Handle th, int32 off, int32 n, Handle* slot, int32 count) {
  return SetArraySize(TDAt(th, off), n, slot, count);
}

MgErr SetNumArraySize(int32 code, int32 n, Handle* slot, int32 count) {
  // The range is tested before the lookup, so codes outside 1 to 30 end in the same error as a
  // code without a descriptor.
  const TypeDescriptor* td = code >= 1 && code <= 30 ? BuiltinType(code) : nullptr;
  if (td == nullptr) return MG_FAILURE("SetNumArraySize: no built-in type of that code"), kErrBadArg;
  return SetArraySize(td, n, slot, count);
}

MgErr ResizeArrayDimsToMatchAt(Handle th, int32 off, int32 n, Handle* slot, Handle src) {
  return ResizeArrayDimsToMatch(TDAt(th, off), n, slot, src);
}

MgErr ResizeBoolArrayDimsToMatch(int32 n, Handle* slot, Handle src) {
  // Works in words, as whole runs are stored. A null source gives 0 words, and the result is then
  // a handle of n zero sizes.
  int32 words = HandleCount(src, n, true);
  MG_TRY(BoolCount(words));
  return SizePlain(2, 4 * n, n, slot, words, src, n);
}

// The caller supplies the element and header sizes, so no descriptor is consulted and a shrinking
// handle drops its tail as plain bytes. Use it only for elements that hold no handles.
MgErr ResizeNDArrayToMatch(int32 elemSize, int32 headerSize, int32 n, Handle* slot, Handle src) {
  int32 count = HandleCount(src, n, false);
  if (count < 0) return kErrMemFull;
  return SizePlain(elemSize, headerSize, n, slot, count, src, n);
}

MgErr ResizeArrayToMatch(const TypeDescriptor* td, Handle* slot, Handle src) {
  return ResizeArrayDimsToMatch(td, 1, slot, src);
}

MgErr ResizeArrayToMatchAt(Handle th, int32 off, Handle* slot, Handle src) {
  return ResizeArrayDimsToMatch(TDAt(th, off), 1, slot, src);
}

MgErr ResizeBoolArrayToMatch(Handle* slot, Handle src) { return ResizeBoolArrayDimsToMatch(1, slot, src); }

MgErr SetCountedHandleSize(int32 elemSize, int32 headerSize, Handle* slot, Handle src) {
  return ResizeNDArrayToMatch(elemSize, headerSize, 1, slot, src);
}

MgErr ResizeArrayDimsToMin(const TypeDescriptor* td, int32 n, Handle* slot, Handle a, Handle b) {
  // Either input may also be the handle in the slot. The winner is chosen before the slot is
  // resized, since the comparison needs both arrays' sizes as they were.
  Handle from;
  int32 count;
  MG_TRY(ChooseMin(n, a, b, IsBool(td), false, &from, &count));
  MG_TRY(SetArraySize(td, n, slot, count));
  if (from != *slot) CopyDims(*slot, from, n);
  return kNoErr;
}

MgErr ResizeArrayDimsToMinAt(Handle th, int32 off, int32 n, Handle* slot, Handle a, Handle b) {
  return ResizeArrayDimsToMin(TDAt(th, off), n, slot, a, b);
}

MgErr ResizeBoolArrayDimsToMin(int32 n, Handle* slot, Handle a, Handle b) {
  Handle from;
  int32 words;
  // Passes both flags as true: words decide first, then the element count, so two arrays that fill
  // the same number of words still give the shorter length.
  MG_TRY(ChooseMin(n, a, b, true, true, &from, &words));
  MG_TRY(BoolCount(words));
  return SizePlain(2, 4 * n, n, slot, words, from, n);
}

MgErr ResizeNDArrayToMin(int32 elemSize, int32 headerSize, int32 n, Handle* slot, Handle a, Handle b) {
  Handle from;
  int32 count;
  MG_TRY(ChooseMin(n, a, b, false, false, &from, &count));
  return SizePlain(elemSize, headerSize, n, slot, count, from, n);
}

MgErr ResizeArrayToMin(const TypeDescriptor* td, Handle* slot, Handle a, Handle b) {
  return ResizeArrayDimsToMin(td, 1, slot, a, b);
}

MgErr ResizeArrayToMinAt(Handle th, int32 off, Handle* slot, Handle a, Handle b) {
  return ResizeArrayDimsToMin(TDAt(th, off), 1, slot, a, b);
}

MgErr ResizeBoolArrayToMin(Handle* slot, Handle a, Handle b) { return ResizeBoolArrayDimsToMin(1, slot, a, b); }

MgErr SetCountedHandleSizeToMin(int32 elemSize, int32 headerSize, Handle* slot, Handle a, Handle b) {
  return ResizeNDArrayToMin(elemSize, headerSize, 1, slot, a, b);
}

// ---- Insert and delete ----

namespace {
// The one dimension with a count, or -1 when none or more than one has one.
int32 SingleCutDimension(int32 n, const int32* counts) {
  // Counts {0, -2, 0} give 1, and {-1, -1} give -1. Only a cut along a single dimension leaves the
  // kept elements in whole contiguous runs, which the block move in ArrayInsertDelete depends on.
  int32 d = -1;
  for (int32 i = 0; i < n; ++i) {
    if (counts[i] == 0) continue;
    if (d >= 0) return -1;
    d = i;
  }
  return d;
}
}  // namespace

// Positive counts insert before starts, negative ones delete from starts onwards. Both arrays are
// clipped in place, so the caller sees the values really used. A null fill gives default or zero
// elements.
MgErr ArrayInsertDelete(const TypeDescriptor* arrayTd, Handle h, int32* starts, int32* counts, const void* fill) {
  if (h == nullptr) return MG_FAILURE("ArrayInsertDelete: no array handle"), kErrBadArg;
  if (fill == reinterpret_cast<const void*>(-1)) return MG_FAILURE("ArrayInsertDelete: bad fill"), kErrBadArg;
  const Shape s = ShapeOfArray(arrayTd);
  const int32 n = s.n;
  if (n == 0) return kNoErr;
  int32 oldCount;
  MG_TRY(CheckExisting(s, h, &oldCount));
  // Both sets of sizes are kept outside the handle, since each move needs the old and the new
  // layout at once while the block is being rewritten.
  std::vector<int32> old(static_cast<size_t>(n)), neu(static_cast<size_t>(n));
  std::memcpy(old.data(), *h, 4 * size_t(n));

  int32 mode = 0;
  // The first nonzero count decides whether the call inserts or deletes. Counts of the other sign
  // are zeroed below, so {2, -1} acts as {2, 0}.
  for (int32 i = 0; i < n && mode == 0; ++i) mode = counts[i] > 0 ? 1 : counts[i] < 0 ? -1 : 0;
  for (int32 i = 0; i < n; ++i) {
    if ((mode > 0 && counts[i] < 0) || (mode < 0 && counts[i] > 0)) counts[i] = 0;
    if (starts[i] < 0) starts[i] = 0;
    // A start beyond the end becomes an append. With size 5, start 3 and count -4, the next line
    // cuts the count to -2, so a deletion cannot run past the end.
    if (starts[i] > old[i]) starts[i] = old[i];
    if (mode < 0 && counts[i] < -(old[i] - starts[i])) counts[i] = -(old[i] - starts[i]);
  }
  if (mode == 0) return kNoErr;
  for (int32 i = 0; i < n; ++i) {
    // Compared by subtraction, because old + count could itself overflow.
    if (mode > 0 && counts[i] > 0x7FFFFFFF - old[i]) return kErrMemFull;
    neu[i] = old[i] + counts[i];
  }
  const int32 newCount = s.boolean ? BoolArrayWordCount(n, neu.data()) : ArrayElemCount(n, neu.data());
  if (newCount < 0 || !WithinLimit(newCount, s.esize)) return kErrMemFull;
  if (s.boolean) MG_TRY(BoolCount(newCount));
  const int32 newBytes = s.header + newCount * s.esize;

  // A boolean fill is true when the top bit of its 16-bit word is set, so 0x8000 fills with true
  // and 0x0001 with false.
  const bool fillBit = fill != nullptr && DSGetI16(fill) < 0;
  if (mode > 0) {
    // The block has to grow before elements move up into the new space, and base is read
    // afterwards because resizing can relocate it.
    MG_TRY(DZSetHandleSizeClear(h, newBytes));
    uInt8* base = *h + s.header;
    // Runs from the last element to the first, since each kept element moves up or stays.
    // Inserting 2 at index 1 of 4 elements moves 3 to 5, then 2 to 4, then 1 to 3; going forwards
    // would overwrite sources not yet read.
    Walker w(neu.data(), n, true);
    std::vector<int32> from(static_cast<size_t>(n));
    int64 total = Product(neu);
    for (int64 k = 0; k < total; ++k, w.Prev()) {
      bool inserted = false;
      for (int32 i = 0; i < n; ++i) {
        int32 j = w.idx[i];
        // A position is new if its index falls in the gap of at least one dimension. Otherwise
        // each index past a gap is lowered by that gap to find the element's old position.
        if (j >= starts[i] && j < starts[i] + counts[i]) inserted = true;
        from[i] = j >= starts[i] + counts[i] ? j - counts[i] : j;
      }
      int64 to = Position(s, neu.data(), w.idx.data());
      if (s.boolean) {
        PutBit(base, to, inserted ? fillBit : GetBit(base, Position(s, old.data(), from.data())));
        continue;
      }
      uInt8* dst = base + to;
      if (!inserted) {
        std::memmove(dst, base + Position(s, old.data(), from.data()), size_t(s.esize));
      } else if (s.handles) {
        // The slot may still show the bytes of an element already moved up. They are cleared so
        // that its handle, which now belongs to the new position, is not taken for one owned here.
        std::memset(dst, 0, size_t(s.esize));
        MgErr e = fill ? ElemCopy(s.elem, fill, dst) : ElemInit(s.elem, dst);
        if (e != 0) {
          // Keep the array consistent: the remaining new elements stay empty (cleared).
          for (++k, w.Prev(); k < total; ++k, w.Prev()) {
            bool ins = false;
            for (int32 i = 0; i < n; ++i) {
              int32 j = w.idx[i];
              if (j >= starts[i] && j < starts[i] + counts[i]) ins = true;
              from[i] = j >= starts[i] + counts[i] ? j - counts[i] : j;
            }
            uInt8* d = base + Position(s, neu.data(), w.idx.data());
            if (ins) std::memset(d, 0, size_t(s.esize));
            else std::memmove(d, base + Position(s, old.data(), from.data()), size_t(s.esize));
          }
          // The handle has its new size and layout by now, so the new sizes are stored even though
          // the call fails.
          std::memcpy(*h, neu.data(), 4 * size_t(n));
          return e;
        }
      } else if (fill) {
        std::memcpy(dst, fill, size_t(s.esize));
      } else {
        std::memset(dst, 0, size_t(s.esize));
      }
    }
  } else if (int32 d = SingleCutDimension(n, counts); d >= 0 && !s.boolean && !s.handles) {
    // Flat elements cut along one dimension: every block of the dimensions before it keeps two
    // runs, the rows before the cut and those after it, moved down whole.
    int64 outer = 1, row = s.esize;
    for (int32 i = 0; i < d; ++i) outer *= old[size_t(i)];
    for (int32 i = d + 1; i < n; ++i) row *= old[size_t(i)];
    // Cutting 2 rows at row 1 from 2 x 5 x 3 elements of 4 bytes gives outer 2 and row 12. Each
    // 60-byte block keeps 12 bytes before the cut and 24 after it, so to advances by 36 while the
    // source advances by 60.
    const int64 rows = old[size_t(d)], start = starts[d], cut = -int64(counts[d]);
    uInt8* base = *h + s.header;
    int64 to = 0;
    for (int64 o = 0; o < outer; ++o) {
      const int64 from = o * rows * row;
      std::memmove(base + to, base + from, size_t(start * row));
      to += start * row;
      std::memmove(base + to, base + from + (start + cut) * row, size_t((rows - start - cut) * row));
      to += (rows - start - cut) * row;
    }
    // Shrinks last; done earlier, it would drop the elements at the end before they had been moved
    // down.
    MG_TRY(DZSetHandleSize(h, newBytes));
  } else {
    uInt8* base = *h + s.header;
    // Runs forwards, because kept elements move down or stay, so a write does not land on an
    // element still to be read.
    Walker w(old.data(), n, false);
    std::vector<int32> to(static_cast<size_t>(n));
    int64 total = Product(old);
    for (int64 k = 0; k < total; ++k, w.Next()) {
      bool deleted = false;
      for (int32 i = 0; i < n; ++i) {
        int32 j = w.idx[i];
        // The counts are negative here, so starts - counts is the end of the cut. With start 1 and
        // count -2, indexes 1 and 2 are deleted and 3 moves to 1.
        if (j >= starts[i] && j < starts[i] - counts[i]) deleted = true;
        to[i] = j >= starts[i] - counts[i] ? j + counts[i] : j;
      }
      int64 at = Position(s, old.data(), w.idx.data());
      if (deleted) {
        // Disposal happens when the walk reaches the slot, before a later element is moved over it
        // and its handles are lost.
        if (s.handles) (void)ElemDispose(s.elem, base + at, s.esize);
        continue;
      }
      int64 dst = Position(s, neu.data(), to.data());
      if (s.boolean) PutBit(base, dst, GetBit(base, at));
      else if (dst != at) std::memmove(base + dst, base + at, size_t(s.esize));
    }
    MG_TRY(DZSetHandleSize(h, newBytes));
  }
  std::memcpy(*h, neu.data(), 4 * size_t(n));
  return kNoErr;
}

MgErr ReplaceArraySubset(const TypeDescriptor* arrayTd, Handle dst, const int32* starts, Handle src) {
  if (dst == nullptr || src == nullptr) return MG_FAILURE("ReplaceArraySubset: no array handle"), kErrBadArg;
  const Shape s = ShapeOfArray(arrayTd);
  const int32 n = s.n;
  if (n == 0) return kNoErr;
  int32 dc, sc;
  MG_TRY(CheckExisting(s, dst, &dc));
  MG_TRY(CheckExisting(s, src, &sc));
  std::vector<int32> ds(static_cast<size_t>(n)), ss(static_cast<size_t>(n)), at(static_cast<size_t>(n));
  std::memcpy(ds.data(), *dst, 4 * size_t(n));
  std::memcpy(ss.data(), *src, 4 * size_t(n));
  // The destination keeps its size, so the whole source block must fit. With size 5 and start 3, a
  // source of 3 is refused because 3 > 5 - 3; an empty source may start exactly at the end.
  for (int32 i = 0; i < n; ++i)
    if (starts[i] < 0 || ss[i] > ds[i] - starts[i])
      return MG_FAILURE("ReplaceArraySubset: block outside the destination"), kErrBadArg;
  int64 total = Product(ss);
  Walker w(ss.data(), n, false);
  for (int64 k = 0; k < total; ++k, w.Next()) {
    for (int32 i = 0; i < n; ++i) at[i] = starts[i] + w.idx[i];
    int64 from = Position(s, ss.data(), w.idx.data());
    int64 to = Position(s, ds.data(), at.data());
    // Both addresses are read again on each pass, so a block that moved during the previous
    // ElemCopy is still found.
    uInt8* db = *dst + s.header;
    const uInt8* sb = *src + s.header;
    // A failing ElemCopy ends the call at once, and the elements replaced before it stay replaced.
    if (s.boolean) PutBit(db, to, GetBit(sb, from));
    else if (s.handles) MG_TRY(ElemCopy(s.elem, sb + from, db + to));
    else std::memcpy(db + to, sb + from, size_t(s.esize));
  }
  return kNoErr;
}

MgErr ReshapeArrayDims(const TypeDescriptor* td, Handle h, int32 oldN, int32 newN) {
  if (h == nullptr) return MG_FAILURE("ReshapeArrayDims: no array handle"), kErrBadArg;
  if (oldN < 0 || newN < 0) return MG_FAILURE("ReshapeArrayDims: negative dimension count"), kErrBadArg;
  const Shape so = ShapeOfElem(td, oldN), sn = ShapeOfElem(td, newN);
  int32 count;
  MG_TRY(CheckExisting(so, h, &count));
  std::vector<int32> old(static_cast<size_t>(oldN));
  if (oldN) std::memcpy(old.data(), *h, 4 * size_t(oldN));
  // If one size is 0 the array is empty, so all are zeroed. Otherwise reducing 0 x 4 to one
  // dimension would keep the 4 and claim elements that do not exist.
  if (count == 0)
    for (int32& v : old) v = 0;
  if (newN <= oldN) {
    // Reducing keeps the last sizes. From 2 x 3 x 4 to two dimensions this leaves 3 x 4, so the
    // first 12 of the 24 elements stay and the rest are disposed of.
    const int32* kept = old.data() + (oldN - newN);
    int32 kc = so.boolean ? BoolArrayWordCount(newN, kept) : ArrayElemCount(newN, kept);
    if (kc < 0 || !WithinLimit(kc, so.esize) || kc > count) return kErrMemFull;
    if (so.handles)
      for (int32 i = kc; i < count; ++i) MG_TRY(ElemDispose(td, *h + so.header + i * so.esize, so.esize));
    // The header is shorter or unchanged, so the elements slide down, and this must happen before
    // the handle shrinks.
    std::memmove(*h + sn.header, *h + so.header, size_t(kc) * size_t(so.esize));
    if (newN) std::memcpy(*h, kept, 4 * size_t(newN));
    return DZSetHandleSize(h, sn.header + kc * so.esize);
  }
  const int32 bytes = count * so.esize;
  // Growing needs the opposite order: enlarge, slide the elements up, then write the sizes,
  // because the longer size list lies where the first elements were.
  MG_TRY(DZSetHandleSize(h, sn.header + bytes));
  std::memmove(*h + sn.header, *h + so.header, size_t(bytes));
  // Added leading dimensions are 1, so 3 x 4 becomes 1 x 3 x 4 with the same elements. An empty
  // array gets 0 throughout.
  int32 outer = count == 0 ? 0 : 1;
  for (int32 i = 0; i < newN - oldN; ++i) DSPut32(*h + 4 * i, outer);
  if (oldN) std::memcpy(*h + 4 * (newN - oldN), old.data(), 4 * size_t(oldN));
  if (sn.header > 4 * newN) std::memset(*h + 4 * newN, 0, size_t(sn.header - 4 * newN));
  return kNoErr;
}

MgErr ReshapeArrayDimsAt(Handle th, int32 off, Handle h, int32 oldN, int32 newN) {
  return ReshapeArrayDims(TDAt(th, off), h, oldN, newN);
}

// ---- Primitives ----

MgErr ReshapeArray(Handle th, int32 off, Handle* srcSlot, Handle* dstSlot, int32 srcN, int32 dstN,
                   const int32* dstSizes) {
  // Elements pass over in storage order whatever the shapes. A 2 x 3 source reshaped to 4 gives
  // its first four elements; reshaped to 2 x 4 it gives six, followed by two defaults.
  const TypeDescriptor* td = TDAt(th, off);
  if (IsBool(td)) return MG_FAILURE("ReshapeArray: boolean elements"), kErrBadArg;
  Handle src = *srcSlot, dst = *dstSlot;
  if (src == nullptr || dst == nullptr || src == dst)
    return MG_FAILURE("ReshapeArray: source and destination must be two arrays"), kErrBadArg;
  if (dstN < 0 || srcN < 0) return MG_FAILURE("ReshapeArray: negative dimension count"), kErrBadArg;
  const Shape ss = ShapeOfElem(td, srcN), ds = ShapeOfElem(td, dstN);
  int32* sizes = reinterpret_cast<int32*>(DZNewPtr(4 * (dstN > 0 ? dstN : 1)));
  if (sizes == nullptr) return kErrMemFull;
  for (int32 i = 0; i < dstN; ++i) sizes[i] = dstSizes[i] < 0 ? 0 : dstSizes[i];
  int32 srcCount = HandleCount(src, srcN, false), oldCount = HandleCount(dst, dstN, false);
  int32 newCount = ArrayElemCount(dstN, sizes);
  // From here failures are collected in err instead of returned, so that the sizes block is
  // released at the single exit.
  MgErr err = kNoErr;
  if (srcCount < 0 || oldCount < 0 || newCount < 0 || !WithinLimit(newCount, ds.esize) ||
      DZGetHandleSize(src) < ss.header + srcCount * ss.esize || DZGetHandleSize(dst) < ds.header + oldCount * ds.esize)
    err = kErrMemFull;
  const int32 newBytes = ds.header + newCount * ds.esize;
  // Only growth is done here. Shrinking waits until the surplus old elements have been disposed
  // of, as their handles would otherwise be lost.
  if (err == 0 && DZGetHandleSize(dst) < newBytes) err = DZSetHandleSizeClear(dst, newBytes);
  if (err == 0) {
    if (dstN) std::memcpy(*dst, sizes, 4 * size_t(dstN));
    const int32 m = newCount < srcCount ? newCount : srcCount;
    uInt8* db = *dst + ds.header;
    const int32 es = ds.esize;
    if (ds.handles) {
      for (int32 i = 0; i < m && err == 0; ++i)
        err = ElemCopy(td, *src + ss.header + i * es, *dst + ds.header + i * es);
      // With 3 source, 5 old and 4 new elements, m is 3: elements 0 to 2 are copied over, 3 and 4
      // are disposed of, and 3 is then given its default.
      for (int32 i = m; i < oldCount && err == 0; ++i) err = ElemDispose(td, *dst + ds.header + i * es, es);
      for (int32 i = m; i < newCount && err == 0; ++i) err = ElemInit(td, *dst + ds.header + i * es);
    } else {
      std::memmove(db, *src + ss.header, size_t(m) * size_t(es));
      std::memset(db + size_t(m) * es, 0, size_t(newCount - m) * size_t(es));
    }
    if (err == 0 && DZGetHandleSize(dst) > newBytes) err = DZSetHandleSize(dst, newBytes);
  }
  DZDisposePtr(reinterpret_cast<Ptr>(sizes));
  return err;
}

MgErr InitializeArray(Handle th, int32 off, const void* value, Handle* dstSlot, int32 n, const int32* sizes) {
  const TypeDescriptor* td = TDAt(th, off);
  if (n < 0) return MG_FAILURE("InitializeArray: negative dimension count"), kErrBadArg;
  std::vector<int32> sz(static_cast<size_t>(n));
  for (int32 i = 0; i < n; ++i) sz[i] = sizes[i] < 0 ? 0 : sizes[i];
  if (IsBool(td)) {
    int32 words = BoolArrayWordCount(n, sz.data());
    MG_TRY(BoolCount(words));
    MG_TRY(ResizeCleared(dstSlot, 2 * words + 4 * n));
    if (n) std::memcpy(**dstSlot, sz.data(), 4 * size_t(n));
    // Fills whole words, so the padding bits at the end of each run take the value too.
    std::memset(**dstSlot + 4 * n, DSGetI16(value) < 0 ? 0xFF : 0, 2 * size_t(words));
    return kNoErr;
  }
  int32 count = ArrayElemCount(n, sz.data());
  if (count < 0) return kErrMemFull;
  MG_TRY(SetArraySize(td, n, dstSlot, count));
  Handle h = *dstSlot;
  if (n) std::memcpy(*h, sz.data(), 4 * size_t(n));
  const Shape s = ShapeOfElem(td, n);
  if (count == 0 || s.esize == 0) return kNoErr;
  uInt8* base = *h + s.header;
  if (s.handles) {
    // A raw byte copy would put the same handle in every element, so these are copied one at a
    // time.
    for (int32 i = 0; i < count; ++i) MG_TRY(ElemCopy(td, value, base + i * s.esize));
    return kNoErr;
  }
  std::memcpy(base, value, size_t(s.esize));
  int32 filled = 1;
  // Doubles the filled part with each copy. For 10 elements it reaches 1, 2, 4 and 8, and the copy
  // after the loop adds the last 2. Source and target do not overlap, so memcpy will do.
  while (count - filled >= filled) {
    std::memcpy(base + size_t(filled) * s.esize, base, size_t(filled) * s.esize);
    filled *= 2;
  }
  std::memcpy(base + size_t(filled) * s.esize, base, size_t(count - filled) * s.esize);
  return kNoErr;
}

MgErr TransposeArray(Handle h, Handle* scratch, int32 elemSize, int32 headerSize) {
  if (h == nullptr) return MG_FAILURE("TransposeArray: no array handle"), kErrBadArg;
  if (elemSize <= 0 || headerSize < 8) return MG_FAILURE("TransposeArray: bad element layout"), kErrBadArg;
  const int32 r = DSGetI32(*h), c = DSGetI32(*h + 4);
  int32 count = ArrayElemCount(2, reinterpret_cast<const int32*>(*h));
  if (count < 0 || !WithinLimit(count, elemSize) || DZGetHandleSize(h) < headerSize + count * elemSize)
    return MG_FAILURE("TransposeArray: array with an invalid size"), kErrBadArg;
  // With fewer than two rows or columns the elements already lie in transposed order, so swapping
  // the sizes is enough.
  if (r < 2 || c < 2) {
    DSPut32(*h, c);
    DSPut32(*h + 4, r);
    return kNoErr;
  }
  const int32 bytes = count * elemSize;
  if (*scratch == nullptr) {
    *scratch = DZNewHandle(headerSize + bytes);
    if (*scratch == nullptr) return kErrMemFull;
  } else if (DZGetHandleSize(*scratch) != headerSize + bytes) {
    MG_TRY(DZSetHandleSize(*scratch, headerSize + bytes));
  }
  uInt8* t = **scratch;
  std::memcpy(t, *h, size_t(headerSize));
  DSPut32(t, c);
  DSPut32(t + 4, r);
  const uInt8* sb = *h + headerSize;
  uInt8* db = t + headerSize;
  for (int32 i = 0; i < r; ++i)
    for (int32 j = 0; j < c; ++j) {
      // In a 2 x 3 array, row 1, column 0 is element 3; in the 3 x 2 result it becomes element 0 *
      // 2 + 1 = 1.
      const uInt8* from = sb + (size_t(i) * c + j) * elemSize;
      uInt8* to = db + (size_t(j) * r + i) * elemSize;
      if (elemSize % 4 == 0)
        for (int32 b = 0; b < elemSize; b += 4) std::memcpy(to + b, from + b, 4);
      else if (elemSize % 2 == 0)
        for (int32 b = 0; b < elemSize; b += 2) std::memcpy(to + b, from + b, 2);
      else
        for (int32 b = 0; b < elemSize; ++b) to[b] = from[b];
    }
  std::memcpy(*h, t, size_t(headerSize + bytes));
  // The scratch handle stays with the caller for reuse unless it is large. It is then cut to two
  // zero sizes, and a failure to shrink is ignored because the result is already in h.
  if (bytes >= kScratchKeepLimit) {
    if (DZSetHandleSize(*scratch, 8) == 0) std::memset(**scratch, 0, 8);
  }
  return kNoErr;
}

MgErr TransposeBoolArray(Handle h, Handle* scratch) {
  if (h == nullptr) return MG_FAILURE("TransposeBoolArray: no array handle"), kErrBadArg;
  const int32 r = DSGetI32(*h), c = DSGetI32(*h + 4);
  int32 words = BoolArrayWordCount(2, reinterpret_cast<const int32*>(*h));
  if (words < 0 || DZGetHandleSize(h) < 8 + 2 * words)
    return MG_FAILURE("TransposeBoolArray: array with an invalid size"), kErrBadArg;
  const int32 tsizes[2] = {c, r};
  // Swapping the dimensions can change the storage, as each run starts on a new word: 2 x 20 takes
  // 4 words, 20 x 2 takes 20.
  int32 twords = BoolArrayWordCount(2, tsizes);
  MG_TRY(BoolCount(twords));
  const int32 bytes = 8 + 2 * twords;
  if (*scratch == nullptr) {
    *scratch = DZNewHandleClear(bytes);
    if (*scratch == nullptr) return kErrMemFull;
  } else {
    if (DZGetHandleSize(*scratch) != bytes) MG_TRY(DZSetHandleSize(*scratch, bytes));
    // The loop below writes only true bits, so all others must start at 0.
    std::memset(**scratch, 0, size_t(bytes));
  }
  uInt8* t = **scratch;
  DSPut32(t, c);
  DSPut32(t + 4, r);
  const int32 sw = RunWords(c), tw = RunWords(r);
  for (int32 i = 0; i < r; ++i)
    for (int32 j = 0; j < c; ++j)
      if (GetBit(*h + 8, int64(i) * sw * 16 + j)) PutBit(t + 8, int64(j) * tw * 16 + i, true);
  // h is resized only after its bits have been read, since a smaller size would cut off data still
  // needed.
  if (DZGetHandleSize(h) != bytes) MG_TRY(DZSetHandleSize(h, bytes));
  std::memcpy(*h, **scratch, size_t(bytes));
  if (bytes >= kScratchKeepLimit) {
    if (DZSetHandleSize(*scratch, 8) == 0) std::memset(**scratch, 0, 8);
  }
  return kNoErr;
}

void RotateArray(int32 k, int32 count, void* first, int32 elemSize) {
  if (count <= 1 || first == nullptr || elemSize < 0) return;
  // The remainder keeps the sign of k. For k = -1 and 5 elements, r is -1 and right becomes 4:
  // four places up is the same as one place down.
  int32 r = k % count;
  if (r == 0) return;
  int32 right = r > 0 ? r : r + count;  // places towards higher indices
  uInt8* base = static_cast<uInt8*>(first);
  if (elemSize > 0) {
    const size_t es = size_t(elemSize);
    // Only the shorter side goes to the temporary block, at most half the elements. If that
    // allocation fails, the array is left unrotated and the caller is not told.
    if (right > count / 2) {
      int32 left = count - right;
      Ptr tmp = DZNewPtr(int32(left * es));
      if (tmp == nullptr) return;
      std::memcpy(tmp, base, left * es);
      std::memmove(base, base + left * es, (count - left) * es);
      std::memcpy(base + (count - left) * es, tmp, left * es);
      DZDisposePtr(tmp);
    } else {
      Ptr tmp = DZNewPtr(int32(right * es));
      if (tmp == nullptr) return;
      std::memcpy(tmp, base + (count - right) * es, right * es);
      std::memmove(base + right * es, base, (count - right) * es);
      std::memcpy(base, tmp, right * es);
      DZDisposePtr(tmp);
    }
    return;
  }
  // Booleans: towards lower indices by count - right places, through a copy of the words.
  const int32 left = count - right;
  const int32 words = RunWords(count);
  Ptr tmp = DZNewPtr(2 * words);
  if (tmp == nullptr) return;
  std::memcpy(tmp, base, 2 * size_t(words));
  const uInt8* src = reinterpret_cast<const uInt8*>(tmp);
  for (int32 i = 0; i < count; ++i) {
    // With 5 bits and k = 1, left is 4, so bit 0 comes from bit 4 and bit 1 from 5 - 5 = 0.
    int32 from = i + left;
    if (from >= count) from -= count;
    PutBit(base, i, GetBit(src, from));
  }
  DZDisposePtr(tmp);
}

void ReverseArray(int32 count, void* first, int32 elemSize) {
  if (count <= 1 || first == nullptr || elemSize < 0) return;
  uInt8* base = static_cast<uInt8*>(first);
  // An element size of 0 stands for packed booleans, as in RotateArray. The loops stop where i
  // meets j, so the middle element of an odd count stays put.
  if (elemSize == 0) {
    for (int32 i = 0, j = count - 1; i < j; ++i, --j) {
      bool a = GetBit(base, i), b = GetBit(base, j);
      PutBit(base, i, b);
      PutBit(base, j, a);
    }
    return;
  }
  const size_t es = size_t(elemSize);
  // The unit divides the element size exactly, so the 4-byte buffer is enough for elements of any
  // length; 6-byte elements are swapped in three steps of 2.
  const size_t unit = es % 4 == 0 ? 4 : es % 2 == 0 ? 2 : 1;
  for (int32 i = 0, j = count - 1; i < j; ++i, --j) {
    uInt8* a = base + i * es;
    uInt8* b = base + j * es;
    for (size_t off = 0; off < es; off += unit) {
      uInt8 t[4];
      std::memcpy(t, a + off, unit);
      std::memcpy(a + off, b + off, unit);
      std::memcpy(b + off, t, unit);
    }
  }
}

MgErr SplitBoolArray(Handle src, int32 n, int32 m, Handle* first, Handle* second) {
  const int32 total = src ? DSGetI32(*src) : 0;
  // Comparing m with total - n avoids overflow in n + m. A null source has length 0, so only two
  // empty parts pass and the source is not read below.
  if (n < 0 || m < 0 || total < 0 || n > total || m > total - n ||
      (src && DZGetHandleSize(src) < 4 + 2 * RunWords(total)))
    return MG_FAILURE("SplitBoolArray: parts beyond the source"), kErrBadArg;
  struct Part {
    Handle* slot;
    int32 start, count;
  } parts[2] = {{first, 0, n}, {second, n, m}};
  for (const Part& p : parts) {
    if (p.slot == nullptr) continue;
    const int32 bytes = 4 + 2 * RunWords(p.count);
    if (*p.slot == nullptr) {
      *p.slot = DZNewHandleClear(bytes);
      if (*p.slot == nullptr) return kErrMemFull;
    } else if (DZGetHandleSize(*p.slot) != bytes) {
      MG_TRY(DZSetHandleSize(*p.slot, bytes));
    }
    DSPut32(**p.slot, p.count);
    // Copies bit by bit because the second part need not start on a word boundary: with n = 5, bit
    // 5 of the source becomes bit 0.
    for (int32 i = 0; i < p.count; ++i) PutBit(**p.slot + 4, i, GetBit(*src + 4, p.start + i));
  }
  return kNoErr;
}

// ---- Number at an offset ----

int32 ScanNumberAt(Handle str, int32 offset, int32 kind, int32 code, void* result) {
  // The string is a 4-byte length followed by its characters. Rejected arguments, an unknown kind
  // and text without a number return offset unchanged, so the caller can detect that nothing was
  // read.
  const int32 len = str ? DSGetI32(*str) : 0;
  if (str == nullptr || offset < 0 || offset >= len || len > DZGetHandleSize(str) - 4 || code < 1 || code > 14 ||
      result == nullptr)
    return offset;
  const uInt8* start = *str + 4 + offset;
  const uInt8* p = start;
  const int32 avail = len - offset;
  int64 v;
  switch (kind) {
    // This reader stores the result itself, so the conversion below is skipped.
    case 1: (void)TextToNumType(&p, avail, code, result); return offset + int32(p - start);
    case 64: v = NumTypeClass(code) == 1 ? ParseDecUInt(&p, avail, code) : ParseDecInt(&p, avail, code); break;
    case 66: v = ParseHexInt(&p, avail, code); break;
    case 67: v = ParseOctInt(&p, avail, code); break;
    default: return offset;
  }
  if (p == start) return offset;
  if (code == kTDI64 || code == kTDU64) {
    // 64-bit codes keep the reader's 64-bit result rather than its low word.
    std::memcpy(result, &v, 8);
  } else {
    // Shorter codes start from the low 32 bits, which NumConvert turns into the type of code;
    // result must have room for that type.
    int32 v32 = int32(v);
    NumConvert(kTDI32, &v32, code, result);
  }
  return offset + int32(p - start);
}
}

// ---- Charts ----

namespace {

// The member index of a cluster at p (its descriptor td), else p.
UPtr MemberOf(const TypeDescriptor* td, UPtr p, int32 index) {
  if (td->code != kTDCluster) return p;
  return p + ClusterElemOffset(&td, 0, index);
}

}  // namespace

// Finds the data shown for index: a cluster member, or, for an array type, the newest entry in the
// chart's history. The address points into the data and holds only until that block moves.
UPtr ObjElemDataAddr(ObjHeap heap, ObjID obj, UPtr data, int32 index) {
  UPtr o = ObjAddr(heap, obj);
  if (!ChartKindHasHistory(int16(DSGetI16(o + kGraphKindOffset)))) {
    (void)MG_FAILURE("not a chart with a history");
    return nullptr;
  }
  if (data == nullptr) {
    const ObjID owner = ObjID(DSGetI32(o + 4));
    data = reinterpret_cast<UPtr>(OGetData(heap, owner, obj, 0, 0));
    o = ObjAddr(heap, obj);  // the owner may have moved the heap
    if (data == nullptr) return nullptr;
  }
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(DSGetI32(o + 36)));
  if (td == nullptr) return nullptr;
  if (td->code != kTDArray) return MemberOf(td, data, index);

  // The history lies in the VI's main data space at the chart's history offset.
  const uInt32 histOffset = uInt32(DSGetI32(o + kGraphHistoryOffset));
  const ObjHeapHeader* hdr = reinterpret_cast<const ObjHeapHeader*>(*heap);
  if (hdr->root == 0) return nullptr;
  VIRecordHandle vi;
  std::memcpy(&vi, ObjAddr(heap, hdr->root) + offsetof(ObjHeapHdrExtension, vi), sizeof vi);
  if (vi == nullptr || (*vi)->mainDS == nullptr) return nullptr;
  Handle ds = (*vi)->mainDS;
  const int32 dsSize = DZGetHandleSize(ds);
  // The first test ensures that the unsigned subtraction in the second cannot wrap below zero.
  if (dsSize < int32(sizeof(ChartHistory)) || histOffset > uInt32(dsSize) - sizeof(ChartHistory)) {
    (void)MG_FAILURE("chart history outside the data space");
    return nullptr;
  }
  ChartHistory rec;
  std::memcpy(&rec, *ds + histOffset, sizeof rec);
  if (rec.buffer == nullptr) return nullptr;

  int16 dims;
  std::memcpy(&dims, reinterpret_cast<const uInt8*>(td) + kTDHeadSize, 2);
  const TypeDescriptor* elem =
      reinterpret_cast<const TypeDescriptor*>(reinterpret_cast<const uInt8*>(td) + kTDHeadSize + 2 + 4 * dims);
  if (dims != 1 && dims != 2) {
    (void)MG_FAILURE("chart history of neither one nor two dimensions");
    return nullptr;
  }
  UPtr h = *rec.buffer;
  const int32 capacity = DSGetI32(h);
  if (capacity <= 0) return nullptr;
  // The history is a ring: with capacity 100 and total 250, the newest row is 249 % 100 = 49. A
  // negative remainder is wrapped to the end.
  int32 newest = (rec.total - 1) % capacity;
  if (newest < 0) newest += capacity;
  // With two dimensions index selects a value within the newest row; with one, each entry is a
  // whole element and index selects its cluster member in the last line.
  const int32 rowLen = dims == 2 ? DSGetI32(h + 4) : 1;
  if (dims == 2 && (index < 0 || index >= rowLen)) return nullptr;
  const int64 size = TypeDataSize(elem);
  // With 2 dimensions, a header of 8, rows of 3, newest 49, index 2 and 8-byte values this is 8 +
  // (147 + 2) * 8 = 1200. It is computed in int64 so the product cannot overflow before the size
  // check.
  const int64 at = AlignDataOffset(elem, 4 * dims) + (int64(newest) * rowLen + (dims == 2 ? index : 0)) * size;
  if (at + size > DZGetHandleSize(rec.buffer)) {
    (void)MG_FAILURE("chart history shorter than its sizes");
    return nullptr;
  }
  return dims == 1 ? MemberOf(elem, h + at, index) : h + at;
}
