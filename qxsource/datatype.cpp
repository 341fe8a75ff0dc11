// Type descriptors: walkers, comparison, built-in table, numeric limits, byte-order conversion
// and the start-up self-test of the packed layout.
//
// Every walker takes the descriptor's size word as the bound of everything it reads: a member,
// element or inner descriptor must lie inside its parent, so a malformed descriptor is met as
// an internal failure with a neutral result instead of a read past its end.
#include "datatype.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "allocate.h"
#include "ansi.h"
#include "dbgtools.h"
#include "memory.h"
#include "typemgr.h"
#include "support.h"
#include "support2.h"
#include "window.h"

extern "C" {
// Align returns offsets unchanged while this is below 2, so at 1 the data layout is packed.
// CheckDataAlignment sets it back to 1 before it measures the probe. Raising it changes each
// cluster size and member offset that is worked out afterwards.
int16 MaxDataAlignment = 1;
}

namespace {

inline const uInt8* Bytes(const TypeDescriptor* td) { return reinterpret_cast<const uInt8*>(td); }
inline const TypeDescriptor* Desc(const uInt8* p) { return reinterpret_cast<const TypeDescriptor*>(p); }

// A descriptor seen through its bound: the bytes and how many of them belong to it.
struct TD {
  const uInt8* p;
  // Taken from the descriptor's own size word, which View and Sub have checked to be at least
  // kTDHeadSize. That is why code() and flags() can read bytes 2 and 3 without a test of their
  // own.
  int32 len;
  uInt8 code() const { return p[2]; }
  uInt8 flags() const { return p[3]; }
};

// The top-level view of a descriptor: its own size word is the bound.
bool View(const TypeDescriptor* td, TD* out) {
  if (td == nullptr) return false;
  const uInt8* p = Bytes(td);
  int32 n = DSGetI16(p);
  // The size word is the one bound taken on the caller's word: it is read from memory before
  // anything can limit it. A caller who knows how many bytes are available goes through
  // TypeDescCheck first.
  if (n < kTDHeadSize) return false;
  *out = TD{p, n};
  return true;
}

// The descriptor at offset off inside t: its size word must fit what is left of t.
bool Sub(const TD& t, int32 off, TD* out) {
  // An inner descriptor starts past the parent's head, so it is at least kTDHeadSize bytes shorter
  // than its parent. The recursive walkers below carry no depth count and rely on this to come to
  // an end.
  if (off < kTDHeadSize || off > t.len - kTDHeadSize) return false;
  int32 n = DSGetI16(t.p + off);
  // A size below the head would let the member loops stand still or step backwards. With this test
  // each step moves forward by at least kTDHeadSize and stops inside the parent.
  if (n < kTDHeadSize || n > t.len - off) return false;
  *out = TD{t.p + off, n};
  return true;
}

// The range runs past the plain numbers and takes in the enum and unit codes, so a caller that
// must tell those apart also asks IsEnum or HasUnit.
bool IsNumeric(uInt8 c) { return c >= 0x01 && c <= 0x1E; }
bool IsEnum(uInt8 c) { return c >= kTDEnumU8 && c <= kTDEnumU32; }
bool HasUnit(uInt8 c) { return c >= kTDUnitSgl && c <= kTDUnitCExt; }
bool IsComplex(uInt8 c) { return (c >= kTDCSgl && c <= kTDCExt) || (c >= kTDUnitCSgl && c <= kTDUnitCExt); }
bool IsHandleKind(uInt8 c) { return (c >= kTDString && c <= kTDHandle35) || c == kTDString37; }
bool HasMembers(uInt8 c) { return c == kTDCluster || c == kTDVariant || c == kTDFunction; }

// Offset just past a padded PStr at off (length byte, bytes, one pad byte to an even offset), or
// -1 when it does not fit in len.
int32 PaddedStrEnd(const TD& t, int32 off) {
  if (off >= t.len) return -1;
  int32 end = off + 1 + t.p[off];
  if (end & 1) ++end;
  return end <= t.len ? end : -1;
}

// Offset of the first member, the member count, for clusters, variants and function types.
bool MemberStart(const TD& t, int32* first, int32* count) {
  if (!HasMembers(t.code()) || t.len < kTDMembersOffset) return false;
  int32 n = DSGetI16(t.p + 4);
  if (n < 0) return false;
  int32 start = t.code() == kTDFunction ? 8 + 2 * n : kTDMembersOffset;
  if (start > t.len) return false;
  *first = start;
  *count = n;
  return true;
}

// Walks the members, calling f(member) until it answers false. False when a member does not fit.
template <class F> bool ForMembers(const TD& t, F f) {
  int32 pos, n;
  if (!MemberStart(t, &pos, &n)) return false;
  for (int32 i = 0; i < n; ++i) {
    TD m;
    if (!Sub(t, pos, &m)) return false;
    if (!f(m)) return true;
    pos += m.len;
  }
  return true;
}

// The array's dimension count and its element descriptor.
bool ArrayParts(const TD& t, int32* dims, TD* elem) {
  if (t.code() != kTDArray || t.len < 6) return false;
  int32 n = DSGetI16(t.p + 4);
  if (n < 0) return false;
  *dims = n;
  return Sub(t, 6 + 4 * n, elem);
}

// Offset just past the body, where a name would begin; -1 for an unknown code or a body that
// does not fit the descriptor.
int32 BodyEnd(const TD& t) {
  uInt8 c = t.code();
  if (c <= kTDCExt || c == kTDBoolean || c == kTDString || (c >= kTDPath && c <= kTDHandle35) || c == kTDString37)
    return kTDHeadSize;
  switch (c) {
    case kTDEnumU8:
    case kTDEnumU16:
    case kTDEnumU32: {
      if (t.len < 6) return -1;
      int32 n = DSGetI16(t.p + 4);
      if (n < 0) return -1;
      // Item texts stand back to back with no padding between them, and just the end of the list
      // is made even. The items 'ab' and 'c' run from 6 to 9 to 11, and the body then ends at 12.
      int32 pos = 6;
      for (int32 i = 0; i < n; ++i) {
        if (pos >= t.len) return -1;
        pos += 1 + t.p[pos];
        if (pos > t.len) return -1;
      }
      if (pos & 1) ++pos;
      return pos <= t.len ? pos : -1;
    }
    case kTDUnitSgl:
    case kTDUnitDbl:
    case kTDUnitExt:
    case kTDUnitCSgl:
    case kTDUnitCDbl:
    case kTDUnitCExt: {
      if (t.len < 6) return -1;
      int32 n = DSGetI16(t.p + 4);
      if (n < 0 || 6 + 4 * n > t.len) return -1;
      return 6 + 4 * n;
    }
    case kTDHandle: return t.len >= 6 ? 6 : -1;
    case kTDArray: {
      int32 n;
      TD e;
      if (!ArrayParts(t, &n, &e)) return -1;
      return int32(e.p - t.p) + e.len;
    }
    case kTDCluster:
    case kTDVariant:
    case kTDFunction: {
      int32 pos, n;
      if (!MemberStart(t, &pos, &n)) return -1;
      // This is the walk of ForMembers written out, because the position after the last member is
      // the answer and ForMembers does not hand it back.
      for (int32 i = 0; i < n; ++i) {
        TD m;
        if (!Sub(t, pos, &m)) return -1;
        pos += m.len;
      }
      return pos;
    }
    case kTDBlock: return t.len >= 8 ? 8 : -1;
    case kTDWrapData:
    case kTDWrap:
    case kTDWrapRef: {
      TD in;
      if (!Sub(t, 4, &in)) return -1;
      return 4 + in.len;
    }
    case kTDRefnum: {
      if (t.len < 6) return -1;
      uInt32 kind = DSGet16(t.p + 4);
      if (kind == kRefnumDatalog) {
        TD rec;
        if (!Sub(t, 6, &rec)) return -1;
        return 6 + rec.len;
      }
      if (kind == kRefnumNamedClass) return PaddedStrEnd(t, 6);
      // Kinds without a case above have nothing after the kind word, so whatever follows offset 6
      // is taken as the place of a name.
      return 6;
    }
    case kTDNamedType: {
      int32 pos = PaddedStrEnd(t, 8);
      TD in;
      if (pos < 0 || !Sub(t, pos, &in)) return -1;
      return pos + in.len;
    }
    default: return -1;
  }
}

// The inner descriptor of the wrappers, of a named type and of a datalog refnum.
bool Inner(const TD& t, TD* in) {
  switch (t.code()) {
    case kTDWrapData:
    case kTDWrap:
    case kTDWrapRef: return Sub(t, 4, in);
    case kTDRefnum: return t.len >= 6 && DSGet16(t.p + 4) == kRefnumDatalog && Sub(t, 6, in);
    case kTDNamedType: {
      int32 pos = PaddedStrEnd(t, 8);
      return pos >= 0 && Sub(t, pos, in);
    }
    default: return false;
  }
}

// The largest power of two that divides n, by two's complement: 8 gives 8, 10 gives 2 and 0 gives
// 0. It serves as the natural alignment of a scalar of n bytes.
int32 LowestBit(int32 n) { return n & -n; }
// For offsets of 0 or more: 10 rounded to 4 is (10 + 3) / 4 * 4 = 12. An alignment of 1 or less
// leaves the offset alone, which also keeps a zero away from the division.
int32 RoundUpTo(int32 off, int32 a) { return a <= 1 ? off : (off + a - 1) / a * a; }

// Declared ahead because DataSize places cluster members through Align, which stands below it.
int32 Align(const TD& t, int32 off);

// Bytes a value takes in its parent's data. Strings, arrays and refnums count as the 4 bytes of
// their handle or reference whatever they hold, so the size never depends on run-time contents. A
// malformed descriptor is reported and counts as 0.
int32 DataSize(const TD& t) {
  uInt8 c = t.code();
  if (c == kTDVoid || c == kTDWrap) return 0;
  if (IsNumeric(c)) return NumTypeSize(c);
  if (c == kTDBoolean) return 2;
  if (IsHandleKind(c) || c == kTDArray || c == kTDRefnum || c == kTDWrapRef) return 4;
  switch (c) {
    case kTDCluster: {
      int32 total = 0;
      if (!ForMembers(t, [&](const TD& m) {
            // Each member is first moved to its alignment and then added. For {u8, dbl} the packed
            // layout gives 1 + 8 = 9, while a MaxDataAlignment of 4 puts the dbl at 4 and gives
            // 12.
            total = Align(m, total) + DataSize(m);
            return true;
          })) {
        MG_FAILURE("malformed type descriptor");
        return 0;
      }
      // The end is rounded to the cluster's own alignment, so that copies laid end to end stay
      // aligned. With a limit of 4, {i32, i8} grows from 5 to 8; in the packed layout nothing is
      // added.
      return Align(t, total);
    }
    case kTDVariant: {
      int32 largest = 0;
      if (!ForMembers(t, [&](const TD& m) {
            int32 n = DataSize(m);
            if (n > largest) largest = n;
            return true;
          })) {
        MG_FAILURE("malformed type descriptor");
        return 0;
      }
      // The members of a variant share one place, so the largest sets the size. No padding is
      // added at the end, unlike for a cluster.
      return largest;
    }
    case kTDBlock: {
      int32 n = t.len >= 8 ? DSGetI32(t.p + 4) : -1;
      if (n < 0) {
        MG_FAILURE("malformed type descriptor");
        return 0;
      }
      return n;
    }
    case kTDWrapData: {
      TD in;
      if (!Inner(t, &in)) {
        MG_FAILURE("malformed type descriptor");
        return 0;
      }
      return DataSize(in);
    }
    default: DBFailure(MG_SOURCE_FILE, __LINE__, "TypeDataSize: type code without data size"); return 0;
  }
}

// Moves off up to the next place where a value of type t may start. The result is never below off,
// and the step is the smaller of the type's own alignment and MaxDataAlignment.
int32 Align(const TD& t, int32 off) {
  int32 maxAlign = MaxDataAlignment;
  if (maxAlign < 2) return off;
  uInt8 c = t.code();
  int32 a;
  if (c == kTDI64 || c == kTDU64) {
    // 64-bit integers are held to 4 even when MaxDataAlignment is larger, whereas a dbl of the
    // same 8 bytes follows the general rule further down.
    a = 4;
  } else if (IsComplex(c)) {
    // A complex code lies three above the code of its component, so the value aligns like one
    // component and not like the pair.
    a = LowestBit(NumTypeSize(c - 3));
  } else if (c == kTDBoolean) {
    a = 2;
  } else if ((c >= kTDString && c <= kTDString33) || c == kTDString37 || c == kTDArray || c == kTDRefnum) {
    a = 4;
  } else if (IsNumeric(c)) {
    // An ext takes 10 bytes, whose lowest set bit is 2, so it aligns to 2 and not to 8.
    a = LowestBit(NumTypeSize(c));
  } else if (c == kTDBlock || c == kTDWrap) {
    a = 1;
  } else if (c == kTDWrapData) {
    TD in;
    if (!Inner(t, &in)) {
      MG_FAILURE("malformed type descriptor");
      return off;
    }
    return Align(in, off);
  } else if (c == kTDCluster || c == kTDVariant) {
    // A cluster or variant takes the furthest offset that one of its members asks for, each
    // measured from off itself. For off 5, a limit of 4 and {i8, i16}, the members ask for 5 and 6
    // and the answer is 6. With power-of-two alignments no member can ask for more than limit, so
    // the walk stops once it is reached. An empty cluster keeps off.
    int32 limit = RoundUpTo(off, maxAlign);
    int32 result = off;
    if (!ForMembers(t, [&](const TD& m) {
          int32 r = Align(m, off);
          if (r > result) result = r;
          return result < limit;
        }))
      MG_FAILURE("malformed type descriptor");
    return result;
  } else {
    a = LowestBit(NumTypeSize(c & 0x0F));
    if (a == 0) a = 1;
  }
  // The type's own alignment is capped: a dbl at offset 5 under a limit of 4 goes to 8, and an i16
  // there goes to 6.
  return RoundUpTo(off, a < maxAlign ? a : maxAlign);
}

// Answers 2 for a string or other plain handle, 1 for an array or for a cluster or variant with a
// handle anywhere inside, and 0 for flat data. The search ends at the first member that holds one.
int32 HandleKind(const TD& t) {
  uInt8 c = t.code();
  if (IsHandleKind(c)) return 2;
  if (c == kTDArray) return 1;
  if (c == kTDCluster || c == kTDVariant) {
    int32 kind = 0;
    if (!ForMembers(t, [&](const TD& m) {
          if (HandleKind(m) != 0) kind = 1;
          return kind == 0;
        }))
      MG_FAILURE("malformed type descriptor");
    return kind;
  }
  if (c == kTDWrapRef) DBFailure(MG_SOURCE_FILE, __LINE__, "TypeHandleKind: wrapped reference");
  return 0;
}

// Number of stored elements for n sizes at dims. No dimensions give 1, a size of -1 (variable)
// gives 0, and any lower size or a product that is too large gives -1. The sizes are taken in
// order and the first -1 ends the loop, so later ones are not examined.
int32 ElemCount(const uInt8* dims, int32 n, bool boolElem) {
  if (n < 0) return -1;
  int32 product = 1;
  for (int32 i = 0; i < n; ++i) {
    int32 s = DSGetI32(dims + 4 * i);
    if (s == -1) return 0;
    if (s < 0) return -1;
    // Booleans are packed 16 to a word along the last dimension, and a started word counts in
    // full: 20 booleans take 20 / 16 + 1 = 2 words.
    if (boolElem && i == n - 1) s = s / 16 + (s % 16 != 0);
    int32 bits = 0;
    for (uInt32 v = uInt32(s); v; v >>= 1) ++bits;
    for (uInt32 v = uInt32(product); v; v >>= 1) ++bits;
    // A product has at most as many bits as its factors have together, so refusing more than 30
    // keeps the multiplication below 2^30 and clear of overflow. The test is on the cautious side:
    // 2^15 times 2^14 needs 16 + 15 = 31 bits and is refused although the product would fit.
    if (bits > 30) return -1;
    product *= s;
  }
  return product;
}

// Answers 1 when the type itself settles how much data a value has. Strings do not, and codes
// without a case here count as fixed.
int32 FixedSize(const TD& t) {
  uInt8 c = t.code();
  if ((c >= kTDString && c <= kTDString33) || c == kTDString37) return 0;
  if (c == kTDArray) {
    int32 n;
    TD e;
    if (!ArrayParts(t, &n, &e)) {
      MG_FAILURE("malformed type descriptor");
      return 0;
    }
    // A variable dimension (count 0), a zero size and a refused product (-1) all fail the test
    // above 0, so an array is fixed only with known, non-empty dimensions and a fixed element.
    return ElemCount(t.p + 6, n, e.code() == kTDBoolean) > 0 && FixedSize(e) ? 1 : 0;
  }
  if (c == kTDCluster || c == kTDVariant) {
    // Starting from 1 makes an empty cluster fixed. The walk ends at the first member that is not.
    int32 fixed = 1;
    if (!ForMembers(t, [&](const TD& m) {
          fixed = FixedSize(m);
          return fixed != 0;
        })) {
      MG_FAILURE("malformed type descriptor");
      return 0;
    }
    return fixed;
  }
  return 1;
}

// Decides by type alone and looks through arrays, clusters, variants and datalog records. Codes
// that are not named here answer 0, so a new type is refused until it is added.
int32 Storable(const TD& t) {
  uInt8 c = t.code();
  if (c == kTDBoolean || (c >= kTDString && c <= kTDString33) || c == kTDString37 || (c >= kTDBlock && c <= kTDWrap))
    return 1;
  if (IsNumeric(c)) return 1;
  if (c == kTDArray) {
    int32 n;
    TD e;
    if (!ArrayParts(t, &n, &e)) {
      MG_FAILURE("malformed type descriptor");
      return 0;
    }
    return Storable(e);
  }
  if (c == kTDCluster || c == kTDVariant) {
    int32 count = 0, all = 1;
    if (!ForMembers(t, [&](const TD& m) {
          ++count;
          all = Storable(m);
          return all != 0;
        })) {
      MG_FAILURE("malformed type descriptor");
      return 0;
    }
    // The count matters: a cluster without members is not storable, although FixedSize calls the
    // same cluster fixed.
    return count > 0 && all ? 1 : 0;
  }
  if (c == kTDRefnum) {
    if (t.len < 6) {
      MG_FAILURE("malformed type descriptor");
      return 0;
    }
    uInt32 kind = DSGet16(t.p + 4);
    if (kind >= kRefnumFirstUnstorable) return 0;
    if (kind == kRefnumDatalog) {
      TD rec;
      // A datalog refnum is as storable as its record type. A record that does not fit answers 0
      // without a report, unlike the other malformed cases in this function.
      return Inner(t, &rec) ? Storable(rec) : 0;
    }
    return 1;
  }
  return 0;
}

// The name's offset, or 0 (with a report) when the flag says there is one and none fits; -1
// when the descriptor carries no name.
const uInt8* NameOf(const TD& t) {
  if (!(t.flags() & kTDFlagNamed)) return nullptr;
  int32 end = BodyEnd(t);
  if (end < 0) {
    MG_FAILURE("malformed type descriptor");
    return nullptr;
  }
  if (end >= t.len) {
    // Attribute members of the built-in table carry the flag bits without a name.
    if (!(t.flags() & kTDFlagAttr)) DBFailure(MG_SOURCE_FILE, __LINE__, "TypeGetName: no name after the body");
    return nullptr;
  }
  uInt8 n = t.p[end];
  // The byte at end is known to be readable, so what is left after it is t.len - end - 1, and the
  // text must fit in that. An empty name is refused as well, because the flag promises a name.
  if (n == 0 || n > t.len - end - 1) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "TypeGetName: empty or overlong name");
    return nullptr;
  }
  return t.p + end;
}

bool PStrEqual(const uInt8* a, const uInt8* b) { return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0; }

// 0 means equal names or none on either side, 1 that just one side has a name, 2 that both have
// names that differ. The comparison is byte for byte, so case counts.
int32 NamesDiffer(const TD& a, const TD& b) {
  const uInt8* na = NameOf(a);
  const uInt8* nb = NameOf(b);
  if (na == nullptr && nb == nullptr) return 0;
  if (na == nullptr || nb == nullptr) return 1;
  return PStrEqual(na, nb) ? 0 : 2;
}

// Walks the item texts of an enum: f(index, PStr) until it answers false.
template <class F> bool ForItems(const TD& t, F f) {
  if (!IsEnum(t.code()) || t.len < 6) return false;
  int32 n = DSGetI16(t.p + 4);
  if (n < 0) return false;
  int32 pos = 6;
  for (int32 i = 0; i < n; ++i) {
    // Both the length byte and its text must lie inside the descriptor before f sees them, so
    // callbacks can read s[0] bytes from s + 1 without a check.
    if (pos >= t.len || t.p[pos] > t.len - pos - 1) return false;
    if (!f(i, t.p + pos)) return true;
    pos += 1 + t.p[pos];
  }
  return true;
}

// Offset just past the enum's item texts (before the pad byte).
int32 EnumItemsEnd(const TD& t) {
  int32 end = 6;
  if (!ForItems(t, [&](int32, const uInt8* s) {
        end = int32(s - t.p) + 1 + s[0];
        return true;
      }))
    return -1;
  return end;
}

int32 Compare(const TD& a, const TD& b, int32 opts);

// Compares members pairwise by position and joins their difference bits. Different counts are
// answered at once, without looking at a single member.
int32 CompareMembers(const TD& a, const TD& b, int32 opts) {
  int32 pa, na, pb, nb;
  if (!MemberStart(a, &pa, &na) || !MemberStart(b, &pb, &nb)) {
    MG_FAILURE("malformed type descriptor");
    return kTCIncompatible;
  }
  if (na != nb) return kTCMemberCount;
  int32 bits = 0;
  for (int32 i = 0; i < na; ++i) {
    TD ma, mb;
    if (!Sub(a, pa, &ma) || !Sub(b, pb, &mb)) {
      MG_FAILURE("malformed type descriptor");
      return bits | kTCIncompatible;
    }
    bits |= Compare(ma, mb, opts);
    // These differences already decide the matter, so the remaining members are skipped. Milder
    // bits, such as names or units, let the walk go on and gather the rest.
    if (bits & (kTCIncompatible | kTCDimCount | kTCMemberCount)) break;
    // Each side advances by its own member length, since two matching members can differ in size,
    // for instance when just one of them carries a name.
    pa += ma.len;
    pb += mb.len;
  }
  return bits;
}

// Judges units, enum items and representation separately and joins the bits, so one pair of types
// can report several differences.
int32 CompareNumeric(const TD& a, const TD& b) {
  uInt8 ca = a.code(), cb = b.code();
  int32 bits = 0;
  if (HasUnit(ca) != HasUnit(cb)) {
    bits |= kTCUnits;
  } else if (HasUnit(ca)) {
    if (a.len < 6 || b.len < 6) {
      MG_FAILURE("malformed type descriptor");
      return kTCIncompatible;
    }
    int32 n = DSGetI16(a.p + 4);
    if (n != DSGetI16(b.p + 4)) {
      bits |= kTCUnits;
    } else if (n < 0 || 6 + 4 * n > a.len || 6 + 4 * n > b.len) {
      MG_FAILURE("malformed type descriptor");
      return kTCIncompatible;
    } else {
      for (int32 i = 0; i < n; ++i) {
        const uInt8* pa = a.p + 6 + 4 * i;
        const uInt8* pb = b.p + 6 + 4 * i;
        int32 ua = DSGetI16(pa), ub = DSGetI16(pb);
        // A pair counts as different when its four bytes differ, and also when a base unit lies
        // outside the known range, even if both sides agree on it. Pairs are compared by position,
        // so the same units in another order set the bit too.
        if (std::memcmp(pa, pb, 4) != 0 || ua < 0 || ua >= kTDBaseUnitCount || ub < 0 || ub >= kTDBaseUnitCount)
          bits |= kTCUnits;
      }
    }
  }
  if (IsEnum(ca) != IsEnum(cb)) {
    bits |= kTCNumKind;
  } else if (IsEnum(ca)) {
    int32 ea = EnumItemsEnd(a), eb = EnumItemsEnd(b);
    if (ea < 0 || eb < 0) {
      MG_FAILURE("malformed type descriptor");
      return bits | kTCIncompatible;
    }
    // The comparison starts at 4 so that the item count is included. For 'a' and 'b' the texts end
    // at 10 and 6 bytes are compared. Equal ends are required first, which keeps memcmp inside
    // both descriptors.
    if (ea != eb || std::memcmp(a.p + 4, b.p + 4, size_t(ea - 4)) != 0) bits |= kTCEnumItems;
  }
  // Clearing bit 0x10 folds the codes 0x11 to 0x1E onto 0x01 to 0x0E, so the representation is
  // compared apart from the enum and unit differences already recorded above.
  int32 ra = ca & ~0x10, rb = cb & ~0x10;
  if (ra != rb) {
    int32 ka = NumTypeClass(ra), kb = NumTypeClass(rb);
    bool ints = (ka == kClassSigned || ka == kClassUnsigned) && (kb == kClassSigned || kb == kClassUnsigned);
    // Two integer types of one size differ in sign alone and can be converted, as with i32 and
    // u32. Any other pair, such as i16 and i32 or i32 and sgl, is a difference of number kind.
    bits |= ints && NumTypeSize(ra) == NumTypeSize(rb) ? kTCReprConvert : kTCNumKind;
  }
  return bits;
}

int32 CompareRefnums(const TD& a, const TD& b, int32 opts) {
  if (a.len < 6 || b.len < 6) {
    MG_FAILURE("malformed type descriptor");
    return kTCIncompatible;
  }
  uInt32 ka = DSGet16(a.p + 4), kb = DSGet16(b.p + 4);
  if (ka != kb) {
    // Kind 0 is the general refnum and converts to or from any other kind. The exception is a
    // datalog refnum whose record is missing or not storable, which counts as a different kind.
    if (ka != 0 && kb != 0) return kTCRefnumKind;
    const TD& other = ka != 0 ? a : b;
    if (DSGet16(other.p + 4) == kRefnumDatalog) {
      TD rec;
      if (!Inner(other, &rec) || !Storable(rec)) return kTCRefnumKind;
    }
    return kTCReprConvert;
  }
  if (ka == kRefnumDatalog) {
    TD ra, rb;
    if (!Inner(a, &ra) || !Inner(b, &rb)) {
      MG_FAILURE("malformed type descriptor");
      return kTCRefnumKind;
    }
    // Any difference between the records, even one that could be converted, makes the refnums
    // differ in kind. The options come from the caller, so with kTCOptMemberNames the names inside
    // the record count too.
    return Compare(ra, rb, opts) != 0 ? kTCRefnumKind : 0;
  }
  if (ka == kRefnumNamedClass) {
    // Proves that both names lie inside their descriptors, which PStrEqual does not check itself.
    if (PaddedStrEnd(a, 6) < 0 || PaddedStrEnd(b, 6) < 0) {
      MG_FAILURE("malformed type descriptor");
      return kTCClassName;
    }
    return PStrEqual(a.p + 6, b.p + 6) ? 0 : kTCClassName;
  }
  return 0;
}

// Answers a set of difference bits, 0 for a match. The type code of a picks the case, each of
// which tests the code of b before it reads b's body. Nested types come back here through sub.
int32 Compare(const TD& a, const TD& b, int32 opts) {
  int32 bits = 0;
  if ((opts & kTCOptNames) && NamesDiffer(a, b) != 0) bits |= kTCNames;
  // With kTCOptMemberNames the name test is switched on for everything below this level, while the
  // name at this level still depends on kTCOptNames. A caller can thus ignore the outer name and
  // still compare the members' names.
  int32 sub = opts & kTCOptMemberNames ? opts | kTCOptNames : opts;
  uInt8 ca = a.code(), cb = b.code();
  switch (ca) {
    case kTDString:
    case kTDString37:
      // The two string codes get a difference bit of their own when one meets the other. Every
      // other pairing falls through to the plain comparison of codes.
      if ((cb == kTDString || cb == kTDString37) && cb != ca) return bits | kTCStringKind;
      [[fallthrough]];
    case kTDVoid:
    case kTDBoolean:
    case kTDPath:
    case kTDString33: return cb != ca ? bits | kTCIncompatible : bits;
    case kTDHandle:
      if (cb != ca) return bits | kTCIncompatible;
      if (a.len < 6 || b.len < 6) {
        MG_FAILURE("malformed type descriptor");
        return bits | kTCIncompatible;
      }
      return DSGet16(a.p + 4) != DSGet16(b.p + 4) ? bits | kTCIncompatible : bits;
    case kTDArray: {
      if (cb != ca) return bits | kTCIncompatible;
      int32 na, nb;
      TD ea, eb;
      if (!ArrayParts(a, &na, &ea) || !ArrayParts(b, &nb, &eb)) {
        MG_FAILURE("malformed type descriptor");
        return bits | kTCIncompatible;
      }
      if (na != nb) bits |= kTCDimCount;
      // Sizes are compared over the dimensions that both arrays have, even after the counts were
      // found to differ. A size of -1 matches any size on the other side.
      int32 n = na < nb ? na : nb;
      for (int32 i = 0; i < n; ++i) {
        int32 sa = DSGetI32(a.p + 6 + 4 * i), sb = DSGetI32(b.p + 6 + 4 * i);
        if (sa != -1 && sb != -1 && sa != sb) bits |= kTCDimSize;
      }
      return bits | Compare(ea, eb, sub);
    }
    case kTDCluster:
    case kTDVariant:
      if (cb != ca) return bits | kTCIncompatible;
      return bits | CompareMembers(a, b, sub);
    case kTDBlock:
      if (cb != ca) return bits | kTCIncompatible;
      if (a.len < 8 || b.len < 8) {
        MG_FAILURE("malformed type descriptor");
        return bits | kTCIncompatible;
      }
      return DSGetI32(a.p + 4) != DSGetI32(b.p + 4) ? bits | kTCIncompatible : bits;
    case kTDWrapData:
    case kTDWrap: {
      if (cb != ca) return bits | kTCIncompatible;
      TD ia, ib;
      if (!Inner(a, &ia) || !Inner(b, &ib)) {
        MG_FAILURE("malformed type descriptor");
        return bits | kTCIncompatible;
      }
      return bits | Compare(ia, ib, sub);
    }
    case kTDRefnum:
      // This handles a refnum on side a and a u32 on side b. The reverse order arrives at the end
      // of the function, because u32 has no case of its own, and the two places must be kept in
      // step.
      if ((opts & kTCOptU32IsRefnum) && cb == kTDU32) return bits;
      if (cb != ca) return bits | kTCIncompatible;
      return bits | CompareRefnums(a, b, sub);
    case kTDFunction: {
      if (cb != ca) return bits | kTCIncompatible;
      int32 pa, na, pb, nb;
      if (!MemberStart(a, &pa, &na) || !MemberStart(b, &pb, &nb)) {
        MG_FAILURE("malformed type descriptor");
        return bits | kTCIncompatible;
      }
      // Equal counts are needed before the words are compared: both word areas then have the same
      // length, pa - 6, and both were shown to fit by MemberStart.
      if (na != nb) return bits | kTCMemberCount;
      // The word at 6 and the per-member words end where the members begin.
      if (DSGet16(a.p + 2) != DSGet16(b.p + 2) || std::memcmp(a.p + 6, b.p + 6, size_t(pa - 6)) != 0)
        bits |= kTCFuncWords;
      return bits | CompareMembers(a, b, sub);
    }
    case kTDNamedType: {
      if (a.len < 8 || (cb == kTDNamedType && b.len < 8)) {
        MG_FAILURE("malformed type descriptor");
        return bits | kTCIncompatible;
      }
      if (cb != ca) return bits | kTCIncompatible;
      // The four bytes in front of the type's name may differ without making the types
      // incompatible; that counts as a conversion.
      if (std::memcmp(a.p + 4, b.p + 4, 4) != 0) bits |= kTCReprConvert;
      TD ia, ib;
      // This must stay ahead of the name comparison: Inner succeeds only when the padded name at 8
      // fits, which is what makes the reads in PStrEqual valid.
      if (!Inner(a, &ia) || !Inner(b, &ib)) {
        MG_FAILURE("malformed type descriptor");
        return bits | kTCIncompatible;
      }
      if (!PStrEqual(a.p + 8, b.p + 8)) return bits | kTCIncompatible;
      return bits | Compare(ia, ib, sub);
    }
    default: break;
  }
  if (!IsNumeric(ca) || !IsNumeric(cb)) {
    // Equal codes that are not numeric and have no case above are taken as a match without a look
    // at their bodies.
    if (ca == cb) return bits;
    if (ca == kTDU32 && cb == kTDRefnum && (opts & kTCOptU32IsRefnum)) return bits;
    return bits | kTCIncompatible;
  }
  return bits | CompareNumeric(a, b);
}

// Checks a descriptor from outside, every nested descriptor included.
bool Check(const TD& t, int32 depth) {
  if (depth > kTDMaxDepth) return false;
  // BodyEnd comes first because its success proves that the counts, sizes and inner descriptors of
  // this level fit. The block size at 4 and the array sizes are read below without another length
  // check.
  int32 end = BodyEnd(t);
  if (end < 0) return false;
  uInt8 c = t.code();
  if (c == kTDArray) {
    int32 n;
    TD e;
    if (!ArrayParts(t, &n, &e)) return false;
    for (int32 i = 0; i < n; ++i)
      if (DSGetI32(t.p + 6 + 4 * i) < -1) return false;
    if (!Check(e, depth + 1)) return false;
  } else if (HasMembers(c)) {
    // ForMembers also returns true when the callback stops it, so the failure of a member has to
    // be carried out in ok.
    bool ok = true;
    if (!ForMembers(t,
                    [&](const TD& m) {
                      ok = Check(m, depth + 1);
                      return ok;
                    }) ||
        !ok)
      return false;
  } else if (c == kTDBlock) {
    if (DSGetI32(t.p + 4) < 0) return false;
  } else {
    TD in;
    // Here a false Inner means that the type has no inner descriptor, since one that did not fit
    // has already failed in BodyEnd.
    if (Inner(t, &in) && !Check(in, depth + 1)) return false;
  }
  if (t.flags() & kTDFlagNamed) {
    // With nothing after the body, the name flag is accepted just for attribute members, the same
    // exception that NameOf makes.
    if (end >= t.len) return (t.flags() & kTDFlagAttr) != 0;
    uInt8 n = t.p[end];
    if (n == 0 || n > t.len - end - 1) return false;
  }
  return true;
}

// Byte-order conversion within avail bytes; steering values are read in host order.
void Swap2(uInt8* p) { std::swap(p[0], p[1]); }
void Swap4(uInt8* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}

// Converts in place and goes down into inner descriptors. Sizes, counts and kinds steer the walk
// and must be read in host order, so towards the host they are swapped before use and in the other
// direction after it.
void SwapDesc(uInt8* p, int32 avail, bool toHost, int32 depth) {
  if (avail < kTDHeadSize || depth > kTDMaxDepth) return;
  if (toHost) {
    Swap2(p);
    // Code and flags form one 16-bit word in the data, so the conversion exchanges the two bytes.
    Swap2(p + 2);
  }
  int32 len = DSGetI16(p);
  uInt8 c = p[2];
  // Runs on each way out after the head was read. Towards the foreign order it is the step that
  // converts the head, so a return that left it out would leave the head in host order.
  auto finish = [&] {
    if (!toHost) {
      Swap2(p);
      Swap2(p + 2);
    }
  };
  // A size that cannot be right stops the walk, yet the head is still converted in both
  // directions; the body is left as it is.
  if (len < kTDHeadSize || len > avail) return finish();
  // Converts the steering word at off and answers its host value.
  auto word = [&](int32 off, bool isSigned) -> int32 {
    if (toHost) Swap2(p + off);
    int32 v = isSigned ? DSGetI16(p + off) : int32(DSGet16(p + off));
    return v;
  };
  // The counterpart of word: in the direction away from the host, the word was read untouched and
  // is swapped here. Each call of word needs one of these after the part that it steers.
  auto wordDone = [&](int32 off) {
    if (!toHost) Swap2(p + off);
  };
  // Converts a run of n member descriptors from pos.
  auto members = [&](int32 pos, int32 n) {
    for (int32 i = 0; i < n && pos <= len - kTDHeadSize; ++i) {
      int32 m;
      // The member's size must be read while it is in host order, which is after its conversion in
      // one direction and before it in the other. The wrong order would give a swapped size and
      // lose the next member.
      if (toHost) {
        SwapDesc(p + pos, len - pos, true, depth + 1);
        m = DSGetI16(p + pos);
      } else {
        m = DSGetI16(p + pos);
        SwapDesc(p + pos, len - pos, false, depth + 1);
      }
      if (m < kTDHeadSize || m > len - pos) break;
      pos += m;
    }
  };
  switch (c) {
    case kTDEnumU8:
    case kTDEnumU16:
    case kTDEnumU32:
    case kTDHandle:
      // Just the word at 4 needs swapping: the item texts of an enum are single bytes and have no
      // order.
      if (len >= 6) Swap2(p + 4);
      break;
    case kTDUnitSgl:
    case kTDUnitDbl:
    case kTDUnitExt:
    case kTDUnitCSgl:
    case kTDUnitCDbl:
    case kTDUnitCExt:
      if (len >= 6) {
        int32 n = word(4, true);
        for (int32 i = 0; i < n && 6 + 4 * i <= len - 4; ++i) {
          Swap2(p + 6 + 4 * i);
          Swap2(p + 8 + 4 * i);
        }
        wordDone(4);
      }
      break;
    case kTDArray:
      if (len >= 6) {
        int32 n = word(4, true);
        int32 i = 0;
        for (; i < n && 6 + 4 * i <= len - 4; ++i) Swap4(p + 6 + 4 * i);
        // The element's place is known only if all n sizes were inside the descriptor. Otherwise
        // the element is left alone.
        if (n >= 0 && i == n) {
          int32 off = 6 + 4 * n;
          SwapDesc(p + off, len - off, toHost, depth + 1);
        }
        wordDone(4);
      }
      break;
    case kTDCluster:
    case kTDVariant:
      if (len >= 6) {
        int32 n = word(4, true);
        members(kTDMembersOffset, n);
        wordDone(4);
      }
      break;
    case kTDBlock:
      if (len >= 8) Swap4(p + 4);
      break;
    case kTDWrapData:
    case kTDWrap:
    case kTDWrapRef: SwapDesc(p + 4, len - 4, toHost, depth + 1); break;
    case kTDRefnum:
      if (len >= 6) {
        int32 kind = word(4, false);
        if (kind == kRefnumDatalog) SwapDesc(p + 6, len - 6, toHost, depth + 1);
        wordDone(4);
      }
      break;
    case kTDFunction:
      if (len >= 6) {
        int32 n = word(4, true);
        int32 i = 0;
        // The loop includes i = n because there are n + 1 words, the one at 6 and one for each
        // member. For n = 2 they stand at 6, 8 and 10, and the members start at 12.
        for (; i <= n && 6 + 2 * i <= len - 2; ++i) Swap2(p + 6 + 2 * i);
        if (n >= 0 && i == n + 1) members(8 + 2 * n, n);
        wordDone(4);
      }
      break;
    case kTDNamedType: {
      TD t{p, len};
      int32 pos = PaddedStrEnd(t, 8);
      // Of the body, just the inner descriptor is converted; the four bytes at 4 and the text keep
      // their order.
      if (pos >= 0) SwapDesc(p + pos, len - pos, toHost, depth + 1);
      break;
    }
    default: break;
  }
  finish();
}

// The built-in descriptors and the alignment probe, written in a small notation that the table
// builder turns into descriptors once:
//   void i8 i16 i32 i64 u8 u16 u32 u64 sgl dbl ext csg cdb cxt bool str path x33 x37  scalars
//   hN plain handle of kind N; rN refnum of kind N, rN{T} with a record type, rN:'class'
//   c{...} cluster, v{...} variant, f function type without members
//   e8('a','b') e16(...) e32(...) enums; xu(i:e,...) extended with units
//   T[*] and T[*,*] arrays; T'name' a name; T#n n copies in a member list
//   @T a member flagged 0x40, %T flagged 0xC0 (attribute members, no name follows)
//   R B D S Q P the abbreviations below
const char* const kAbbrev[] = {
    "R", "c{u32,u32}",
    "B", "c{u8,u8}",
    "D", "c{dbl,dbl,dbl}",
    "S", "c{u8,c{dbl,dbl},u8,B,D,bool,u8,bool}",
    "Q", "c{bool,u32,u32,c{dbl,u32}[*],u8,B,D,bool,u8,bool}",
    "P", "c{bool,u32,u32,c{dbl,u32}[*],u8,c{dbl,dbl},u8,B,D,bool,u8,bool}",
};

// clang-format off
const char* const kBuiltinText[kBuiltinTypeCount] = {
    "void", "i8", "i16", "i32", "i64", "u8", "u16", "u32", "u64", "sgl", "dbl", "ext", "csg", "cdb", "cxt",
    /* 15 */ "str", "bool", "h0", "c{}", "void[*]", "c{void}", "bool[*]", "c{dbl,dbl}[*]", "void[*,*]",
    /* 24 */ "c{@i32#9}", "str[*]", "ext[*]", "dbl[*,*]", "u8[*]", "v{c{u16}}",
    /* 30 */ "c{i32,u32,c{u32,u32,str}[*]}", "path", "c{void}[*]", "x33", "c{ext[*],ext[*]}", "r2",
    /* 36 */ "u8[*,*]", "r3", "c{i32,i32,i32,i32[*]}", "r0", "f",
    /* 41 */
    "c{c{i32,i16#6,str,i32,i16[*]#6,u32,u32,i16,i16}[*],i32,i32,c{bool#4},"
    "c{u32#4,str,dbl#3,u32,i16,i16,u32,u32,i16#4,bool#3}[*],i32,i32,dbl#4}",
    /* 42 */ "i32[*]", "c{c{ext,ext}[*]}[*]", "i16[*]", "c{dbl,u32}[*]", "str[*,*]",
    /* 47 */ "c{i32#8,u32,str[*],str[*],i32,i32,c{i32,i32,u32,i32#7}[*],str}",
    /* 48 */ "c{@bool,@u8,@bool,@bool,@R,@R}",
    /* 49 */ "c{@R,@str[*],@c{u32,u32}[*]}",
    /* 50 */ "c{@R,@u32,@R,@u32,@bool,@R}",
    /* 51 */ "c{@R,@u32,@R,@R}",
    /* 52 */ "c{@u32,@B,@R}",
    /* 53 */ "c{@R,@B,@R,@R,@str[*]}",
    /* 54 */ "c{@R,@i32,@R,@c{u8,B,D,bool,u8,bool}}",
    /* 55 */ "c{@R,@bool#4,@R,@R,@S,@S,@P,@bool,@u32[*],@u8,@u32[*,*]}",
    /* 56 */ "c{@u32,@u32,@bool,@u32[*],@u32[*],@u32[*]}",
    /* 57 */ "c{@R,@bool#5,@R,@R,@S,@S,@u32,@str,@c{u32,u8,u8,u8,u32,u8,u8,i16},@u8}",
    /* 58 */ "c{@R,@bool#4,@R,@R,@S,@S,@u32,@str,@c{u32,u8,u8,u8,u32,u8,u8,i16}}",
    /* 59 */ "c{@u32,@u16}",
    /* 60 */ "c{u32[*],u8[*,*],c{u32#4}}", "r4", "r1{void}",
    /* 63 */ "c{@R,@B,@R,@bool,@bool,@Q}",
    /* 64 */
    "c{@u32,@c{str,u32,u8,u8,bool,bool,u32,u32,i32,c{dbl,dbl}},"
    "@c{str,u32,u8,u8,bool,bool,u32,u32,i32,c{dbl,dbl}}[*],@u32[*]}",
    /* 65 */ "c{@R,@bool#4,@R,@R,@S,@S,@P,@bool,@u32[*]}",
    /* 66 */ "r1{c{c{u32,u16},c{}}}",
    /* 67 */ "c{@i32,@u32}",
    /* 68 */
    "c{@u32,@u32,@bool#5,@u32,@c{i32,i32},@c{u32,u32},@c{i32,i32},@c{i32,i32},@str[*],@str[*],"
    "@c{i32,i32},@u32,@u32,@R}",
    /* 69 */ "dbl[*]",
    /* 70 */ "xu(2:-1,3:2,4:1)", "xu(2:1,5:1)", "xu(2:-1,3:1)", "xu(2:-2,3:3,4:-1)", "xu(7:-1)",
    /* 75 */ "xu(3:-1)", "xu(2:-2,3:2,4:1,6:-1,7:-1)",
    /* 77 */ "c{@R,@u8,%c{c{i32,i32},c{bool#4}}}",
    /* 78 */ "c{u16,i16,c{u32,u32,str}[*]}",
    /* 79 */ "c{@i32,@u32,@i32,@i32,@bool,@bool,@i32,@i32,@str[*],@i32[*],@i32[*]}",
    /* 80 */ "c{bool'status',i32'code',str'source'}'error IO'",
    /* 81 */
    "e16('existing file','new file','new or existing file','existing dir','new dir',"
    "'new or existing dir')'select mode'",
    /* 82 */ "e16('read/write','read-only','write-only','write-only (truncate)')'open mode'",
    /* 83 */ "e16('deny read/write','deny write-only','deny none')'deny mode'",
    /* 84 */ "e16('start','end','current')'pos mode'",
    /* 85 */ "e16('short','long','abbreviated')'date mode'",
    /* 86 */ "e8('')", "e16('')", "e32('')", "r5", "r6:'Instr'", "r7",
    /* 92 */ "c{dbl#9,i16#6,u32,u32,c{dbl,u32}[*]}",
    /* 93 */ "c{i16'Vertical',i16'Horizontal'}'Point'",
    /* 94 */ "e16('Contents','Key','Close')'Control Online Help'",
    /* 95 */ "u16[*]", "u32[*]", "c{@R}", "x37",
};
// clang-format on

const char kAlignProbeText[] =
    "c{i8,i16,i8,i32,i8,i64,i8,sgl,i8,dbl,i8,ext,i8,str,"
    "i8,c{i8},i8,c{i16},i8,c{i32},i8,c{i64},i8,c{sgl},i8,c{dbl},i8,c{ext},i8,c{str},"
    "i8,c{i8,i8},i8,c{i8,i16},i8,c{i8,i32},i8,c{i8,i64},i8,c{i8,sgl},i8,c{i8,dbl},i8,c{i8,ext},"
    "i8,c{i8,str},i8,c{i16,i32},i8,c{i16,dbl},i8,c{i32,dbl},i8,c{dbl,ext}}";

// The lookup in Primary takes an entry only when the character after the name is neither a
// lower-case letter nor a digit, so "i8" does not match the start of a longer word.
struct ScalarName {
  const char* name;
  uInt8 code;
};
// clang-format off
constexpr ScalarName kScalars[] = {
    {"void", kTDVoid}, {"i8", kTDI8},     {"i16", kTDI16},     {"i32", kTDI32},       {"i64", kTDI64},
    {"u8", kTDU8},     {"u16", kTDU16},   {"u32", kTDU32},     {"u64", kTDU64},       {"sgl", kTDSgl},
    {"dbl", kTDDbl},   {"ext", kTDExt},   {"csg", kTDCSgl},    {"cdb", kTDCDbl},      {"cxt", kTDCExt},
    {"bool", kTDBoolean}, {"str", kTDString}, {"path", kTDPath}, {"x33", kTDString33}, {"x37", kTDString37},
};
// clang-format on

// Turns the notation into descriptors in a fixed arena.
class TableBuilder {
 public:
  // Recursive descent over the notation: Type reads one type with its suffixes, Primary the part
  // before them, Members and Member a list. Output goes straight into the arena. The builder does
  // not own the arena, which must outlive the descriptors.
  TableBuilder(uInt8* arena, int32 cap) : buf_(arena), cap_(cap) {}

  // Builds one descriptor; its offset in the arena, or -1.
  int32 Build(const char* text) {
    s_ = text;
    int32 start = pos_;
    // The whole text has to be used up; leftovers count as an error. Since ok_ is never set back,
    // one bad text makes each later Build answer -1 as well.
    if (!Type() || *s_ != 0 || !ok_) {
      ok_ = false;
      return -1;
    }
    (void)start;
    return start;
  }
  bool ok() const { return ok_; }

 private:
  bool Emit(const void* src, int32 n) {
    // The single check against the arena's capacity for bytes that are appended; Type makes its
    // own before it shifts an element. A failure also clears ok_, so it is not lost if a caller
    // returns plain false.
    if (n > cap_ - pos_) return ok_ = false;
    std::memcpy(buf_ + pos_, src, size_t(n));
    pos_ += n;
    return true;
  }
  bool Emit8(uInt8 v) { return Emit(&v, 1); }
  bool Emit16(int32 v) {
    int16 x = int16(v);
    return Emit(&x, 2);
  }
  // The size is written as 0 because it is not known yet; Finish fills it in once the body stands.
  bool Head(uInt8 code) { return Emit16(0) && Emit8(code) && Emit8(0); }
  // May be called again after more bytes were added, as Type does when a name follows a finished
  // body.
  void Finish(int32 start) { DSPut16(buf_ + start, pos_ - start); }
  bool Accept(char c) {
    if (*s_ != c) return false;
    ++s_;
    return true;
  }
  int32 Number() {
    bool neg = Accept('-');
    int32 v = 0;
    while (*s_ >= '0' && *s_ <= '9') v = v * 10 + (*s_++ - '0');
    return neg ? -v : v;
  }
  // A quoted text as a PStr.
  bool Text() {
    if (!Accept('\'')) return ok_ = false;
    const char* e = std::strchr(s_, '\'');
    // A length byte can hold at most 255. The notation has no escape, so a text cannot contain a
    // quote.
    if (e == nullptr || e - s_ > 255) return ok_ = false;
    int32 n = int32(e - s_);
    bool r = Emit8(uInt8(n)) && Emit(s_, n);
    s_ = e + 1;
    return r;
  }
  bool PadEven(int32 start) { return ((pos_ - start) & 1) == 0 || Emit8(0); }

  // One member of a list with its prefix and repeat count; counts the members.
  bool Member(int32* count) {
    uInt8 flags = 0;
    if (Accept('@')) flags = kTDFlagNamed;
    else if (Accept('%')) flags = kTDFlagNamed | kTDFlagAttr;
    int32 start = pos_;
    if (!Type()) return false;
    // The flags are added after the type was built and with |=, so that a name flag set by Type is
    // kept.
    buf_[start + 3] |= flags;
    int32 len = pos_ - start;
    // The number is the total, not the extra copies: "i32#9" builds one member and copies it eight
    // times, flags included. Each copy is appended behind the source, so the two never overlap.
    int32 copies = Accept('#') ? Number() : 1;
    for (int32 i = 1; i < copies; ++i)
      if (!Emit(buf_ + start, len)) return false;
    *count += copies;
    return true;
  }
  bool Members(char close, int32 countAt) {
    int32 count = 0;
    if (!Accept(close)) {
      do {
        if (!Member(&count)) return false;
      } while (Accept(','));
      if (!Accept(close)) return ok_ = false;
    }
    // The count is patched in at the end, since repeats make it unknown until the list is closed.
    DSPut16(buf_ + countAt, count);
    return true;
  }

  bool Primary() {
    int32 start = pos_;
    for (size_t i = 0; i < sizeof kAbbrev / sizeof kAbbrev[0]; i += 2) {
      // An abbreviation is read by pointing s_ at its text for one call of Type and then putting
      // it back. This nests: S contains B and D, which are resolved the same way.
      if (*s_ == kAbbrev[i][0]) {
        ++s_;
        const char* rest = s_;
        s_ = kAbbrev[i + 1];
        bool r = Type();
        s_ = rest;
        return r;
      }
    }
    // The brace tells clusters and variants from the scalars csg, cdb, cxt and void, which begin
    // with the same letters.
    if ((s_[0] == 'c' || s_[0] == 'v') && s_[1] == '{') {
      uInt8 code = s_[0] == 'c' ? kTDCluster : kTDVariant;
      s_ += 2;
      if (!Head(code) || !Emit16(0) || !Members('}', start + 4)) return false;
      Finish(start);
      return true;
    }
    // The second character separates enums from "ext", which must go on to the scalar table.
    if (s_[0] == 'e' && (s_[1] == '8' || s_[1] == '1' || s_[1] == '3')) {
      ++s_;
      int32 bits = Number();
      uInt8 code = bits == 8 ? kTDEnumU8 : bits == 16 ? kTDEnumU16 : kTDEnumU32;
      if (!Accept('(') || !Head(code) || !Emit16(0)) return ok_ = false;
      int32 count = 0;
      do {
        if (!Text()) return false;
        ++count;
      } while (Accept(','));
      if (!Accept(')') || !PadEven(start)) return ok_ = false;
      DSPut16(buf_ + start + 4, count);
      Finish(start);
      return true;
    }
    if (s_[0] == 'x' && s_[1] == 'u') {
      s_ += 2;
      if (!Accept('(') || !Head(kTDUnitExt) || !Emit16(0)) return ok_ = false;
      int32 count = 0;
      do {
        int32 unit = Number();
        if (!Accept(':')) return ok_ = false;
        int32 exponent = Number();
        if (!Emit16(unit) || !Emit16(exponent)) return false;
        ++count;
      } while (Accept(','));
      if (!Accept(')')) return ok_ = false;
      DSPut16(buf_ + start + 4, count);
      Finish(start);
      return true;
    }
    if ((s_[0] == 'h' || s_[0] == 'r') && s_[1] >= '0' && s_[1] <= '9') {
      bool refnum = *s_++ == 'r';
      int32 kind = Number();
      if (!Head(refnum ? kTDRefnum : kTDHandle) || !Emit16(kind)) return false;
      if (refnum && Accept('{')) {
        if (!Type() || !Accept('}')) return ok_ = false;
      } else if (refnum && Accept(':')) {
        int32 at = pos_;
        // A class name is padded from its own start at offset 6. That is an even offset, so the
        // result agrees with PaddedStrEnd. 'Instr' takes 1 + 5 = 6 bytes and needs no pad.
        if (!Text() || !PadEven(at)) return false;
      }
      Finish(start);
      return true;
    }
    if (s_[0] == 'f' && (s_[1] == 0 || s_[1] == ',' || s_[1] == '}')) {
      ++s_;
      if (!Head(kTDFunction) || !Emit16(0) || !Emit16(0)) return false;
      Finish(start);
      return true;
    }
    for (const ScalarName& sc : kScalars) {
      size_t n = std::strlen(sc.name);
      if (std::strncmp(s_, sc.name, n) != 0) continue;
      char next = s_[n];
      if (!(next >= 'a' && next <= 'z') && !(next >= '0' && next <= '9')) {
        s_ += n;
        if (!Head(sc.code)) return false;
        Finish(start);
        return true;
      }
    }
    return ok_ = false;
  }

  // An array suffix follows its element in the text but precedes it in the descriptor, so the
  // finished element is shifted up to make room. Each further suffix wraps the result again, and a
  // name at the end belongs to the outermost type.
  bool Type() {
    int32 start = pos_;
    if (!Primary()) return false;
    while (Accept('[')) {
      int32 dims = 0;
      do {
        if (!Accept('*')) return ok_ = false;
        ++dims;
      } while (Accept(','));
      if (!Accept(']')) return ok_ = false;
      // Room for the array's head and sizes in front of the element.
      int32 extra = 6 + 4 * dims;
      // These bytes do not pass through Emit, so the capacity is checked here before anything
      // moves.
      if (extra > cap_ - pos_) return ok_ = false;
      // Source and target can overlap, hence memmove. For u8[*] the 4-byte element goes from 0 to
      // 10 and the array becomes 14 bytes long.
      std::memmove(buf_ + start + extra, buf_ + start, size_t(pos_ - start));
      pos_ += extra;
      DSPut16(buf_ + start, 0);
      buf_[start + 2] = kTDArray;
      buf_[start + 3] = 0;
      DSPut16(buf_ + start + 4, dims);
      for (int32 i = 0; i < dims; ++i) {
        // The notation has just "*" for a dimension, so all sizes are written as -1, the mark for
        // variable.
        int32 v = -1;
        std::memcpy(buf_ + start + 6 + 4 * i, &v, 4);
      }
      Finish(start);
    }
    if (*s_ == '\'') {
      if (!Text() || !PadEven(start)) return false;
      buf_[start + 3] |= kTDFlagNamed;
      // The size is set a second time so that it covers the name and its pad byte. NameOf finds
      // the name because the size now reaches past the body.
      Finish(start);
    }
    return true;
  }

  uInt8* buf_;
  int32 cap_;
  int32 pos_ = 0;
  const char* s_ = nullptr;
  bool ok_ = true;
};

// Owns the descriptors that BuiltinType hands out. The offsets lead into the arena, with -1 for a
// text that could not be built. The alignment probe goes into the same arena after the numbered
// types.
struct BuiltinTable {
  uInt8 arena[12288];
  int32 offsets[kBuiltinTypeCount];
  int32 probe;
  bool ok;

  BuiltinTable() {
    TableBuilder b(arena, sizeof arena);
    for (int32 i = 0; i < kBuiltinTypeCount; ++i) offsets[i] = b.Build(kBuiltinText[i]);
    probe = b.Build(kAlignProbeText);
    ok = b.ok();
    if (!ok) DBFailure(MG_SOURCE_FILE, __LINE__, "built-in type table could not be made");
  }
};

const BuiltinTable& Builtins() {
  // Built once, on first use, with the thread-safe initialisation of a local static. The table
  // lives until the program ends, so pointers into its arena stay valid.
  static const BuiltinTable table;
  return table;
}

}  // namespace

namespace {

// The not-a-number whose bits are all set, the result of the array routines for no data.
void AllOnesNaN(float64* dst) { std::memset(dst, 0xFF, sizeof *dst); }

// The elements of a numeric array (plain y numbers or clusters {x, y}) read as doubles.
struct NumArray {
  // Points into the handle's block, so it holds only while that block stays in place. Open sets it
  // anew, and it stays null for an empty handle.
  const uInt8* data = nullptr;
  int32 count = 0, elemSize = 0, xCode = 0, yCode = 0, yOffset = 0;

  // False (with a report) for codes that are not numeric or an array that does not fit its handle.
  bool Open(uInt32 codes, Handle arr) {
    // The low 16 bits give the type of x and the high 16 bits the type of y. An x code of 0 means
    // plain y numbers, with the index taking the place of x.
    xCode = int32(codes & 0xFFFF);
    yCode = int32(codes >> 16);
    if (yCode < kTDI8 || yCode > kTDCExt || xCode < 0 || xCode > kTDCExt) {
      DBFailure(MG_SOURCE_FILE, __LINE__, "numeric array routine: bad code pair");
      return false;
    }
    // A null handle, or one too small for the count, is an empty array and not an error, so Open
    // answers true with a count of 0. Callers must test the count before they call X or Y.
    if (arr == nullptr || *arr == nullptr) return true;
    int32 hsize = reinterpret_cast<const BlockHeader*>(*arr - sizeof(BlockHeader))->size;
    if (hsize < 4) return true;
    std::memcpy(&count, *arr, 4);
    if (count < 0) count = 0;
    int32 start;
    if (xCode == 0) {
      elemSize = NumTypeSize(yCode);
      // The elements start after the 4-byte count, at the alignment of their type. The first
      // entries of the built-in table stand in type-code order, which is why a code can be used as
      // an index here.
      start = AlignDataOffset(BuiltinType(yCode), 4);
    } else {
      // The element: a cluster {x, y} of two scalars, built here.
      uInt8 pair[14] = {14, 0, kTDCluster, 0, 2, 0, 4, 0, uInt8(xCode), 0, 4, 0, uInt8(yCode), 0};
      const TypeDescriptor* td = reinterpret_cast<const TypeDescriptor*>(pair);
      // The size comes from TypeDataSize and not from adding the two scalars, so padding inside
      // and after the pair is included whenever MaxDataAlignment asks for it.
      elemSize = TypeDataSize(td);
      yOffset = AlignDataOffset(BuiltinType(yCode), NumTypeSize(xCode));
      start = AlignDataOffset(td, 4);
    }
    // Dividing the room left by the element size avoids count * elemSize, which could overflow for
    // a large count. A count of 0 skips the test, as there is nothing to read.
    if (count > 0 && (elemSize <= 0 || start > hsize || count > (hsize - start) / elemSize)) {
      DBFailure(MG_SOURCE_FILE, __LINE__, "numeric array routine: array larger than its handle");
      count = 0;
      return false;
    }
    data = *arr + start;
    return true;
  }
  float64 Read(int32 code, const uInt8* p) const {
    float64 v;
    NumConvert(code, p, kNumDbl, &v);
    return v;
  }
  // One formula serves both layouts, because yOffset stays 0 for plain numbers.
  float64 Y(int32 i) const { return Read(yCode, data + i * elemSize + yOffset); }
  float64 X(int32 i) const { return Read(xCode, data + i * elemSize); }
};

// Includes both ties and near-ties: 7.5 and 8.5 both go to 8, which rounding halves upwards would
// not give. The entries correspond by position to kRoundingResults.
const float64 kRoundingInputs[] = {7.5, 7.9, 8.5, -7.5, -7.9, -8.5};
const int32 kRoundingResults[] = {8, 8, 8, -8, -8, -8};

// Conversions of doubles to i32 round to nearest with ties to even.
void CheckRounding() {
  for (size_t i = 0; i < sizeof kRoundingInputs / sizeof kRoundingInputs[0]; ++i) {
    int32 r = 0;
    NumConvert(kNumDbl, &kRoundingInputs[i], kNumI32, &r);
    if (r != kRoundingResults[i]) DbgPrintf("%{fD}f => %ld", &kRoundingInputs[i], r);
  }
}

}  // namespace

extern "C" {

// Reads y at position x by straight lines between neighbours, and holds the first or last y
// outside the range. For y = {10, 20, 40} and x = 1.25 the result is 20 + 20 * 0.25 = 25. No data,
// or a missing x, gives the all-ones NaN.
void InterpolateArray(uInt32 codes, Handle arr, const float64* x, float64* result) {
  if (result == nullptr) return;
  NumArray a;
  if (!a.Open(codes, arr) || a.count == 0 || x == nullptr) return AllOnesNaN(result);
  float64 xv = *x;
  int32 n = a.count;
  if (a.xCode == 0) {
    // Written as a negation so that a NaN takes this branch too and never reaches the conversion
    // to an index.
    if (!(xv > 0)) {
      *result = a.Y(0);
    } else if (xv >= n - 1) {
      *result = a.Y(n - 1);
    } else {
      // Here 0 < xv < n - 1, so i is at most n - 2 and i + 1 is still an element.
      int32 i = int32(std::floor(xv));
      float64 y0 = a.Y(i), y1 = a.Y(i + 1);
      *result = y0 + (y1 - y0) * (xv - i);
    }
    return;
  }
  if (a.X(0) >= xv) {
    *result = a.Y(0);
    return;
  }
  // Finds the first point whose x is not below xv, which expects the points in ascending x. The
  // point before it was below xv, so xi - xp is above 0. For (0, 0) and (10, 5), xv = 4 gives 0 +
  // 5 * 4 / 10 = 2.
  for (int32 i = 1; i < n; ++i) {
    float64 xi = a.X(i);
    if (xv <= xi) {
      float64 xp = a.X(i - 1), yp = a.Y(i - 1);
      *result = yp + (a.Y(i) - yp) * (xv - xp) / (xi - xp);
      return;
    }
  }
  *result = a.Y(n - 1);
}

// The reverse of InterpolateArray: finds where y first reaches the threshold at or after start, as
// a fractional index for plain numbers or as an x value for points. If y never reaches it, the
// last position is the answer.
void ThresholdArray(uInt32 codes, Handle arr, int32 start, const float64* threshold, float64* result) {
  if (result == nullptr) return;
  NumArray a;
  if (start < 0) start = 0;
  // A negative start was raised to 0 above, so the subtraction cannot overflow. A start at or past
  // the end counts as no data.
  if (!a.Open(codes, arr) || threshold == nullptr || a.count - start < 1) return AllOnesNaN(result);
  float64 t = *threshold;
  int32 n = a.count;
  bool plain = a.xCode == 0;
  if (t <= a.Y(start)) {
    *result = plain ? start : a.X(start);
    return;
  }
  for (int32 i = start + 1; i < n; ++i) {
    float64 yi = a.Y(i);
    // The previous y was below t and this one is not, so yi - yp is above 0. For y = {1, 3, 7} and
    // t = 4 the loop stops at i = 2 and gives 1 + (4 - 3) / (7 - 3) = 1.25.
    if (t <= yi) {
      float64 yp = a.Y(i - 1);
      if (plain) {
        *result = (i - 1) + (t - yp) / (yi - yp);
      } else {
        float64 xp = a.X(i - 1);
        *result = xp + (a.X(i) - xp) / (yi - yp) * (t - yp);
      }
      return;
    }
  }
  *result = plain ? n - 1 : a.X(n - 1);
}

}  // extern "C"

extern "C" {

// Packed offsets of the probe's members, without padding: i8 at 0, i16 at 1, i8 at 3, i32 at 4, i8
// at 8. A change to the probe text needs the matching change here.
const int32 kAlignProbeOffsets[kAlignProbeMembers] = {
    0,   1,   3,   4,   8,   9,   17,  18,  22,  23,  31,  32,  42,  43,  47,  48,  49,  50,
    52,  53,  57,  58,  66,  67,  71,  72,  80,  81,  91,  92,  96,  97,  99,  100, 103, 104,
    109, 110, 119, 120, 125, 126, 135, 136, 147, 148, 153, 154, 160, 161, 171, 172, 184, 185};

// Runs a walker over a descriptor seen through its bound; a malformed one is reported from the
// caller's line and answers the neutral result.
extern "C++" template <typename Walk>
int32 WalkBounded(const TypeDescriptor* td, int32 neutral, Walk walk, int line = __builtin_LINE()) {
  TD t;
  if (!View(td, &t)) {
    DBFailure(MG_SOURCE_FILE, line, "malformed type descriptor");
    return neutral;
  }
  return walk(t);
}

int32 TypeDataSize(const TypeDescriptor* td) {
  return WalkBounded(td, 0, [](const TD& t) { return DataSize(t); });
}

// The neutral result is the offset itself, so a malformed descriptor adds no padding.
int32 AlignDataOffset(const TypeDescriptor* td, int32 offset) {
  return WalkBounded(td, offset, [offset](const TD& t) { return Align(t, offset); });
}

int32 TypeHandleKind(const TypeDescriptor* td) {
  return WalkBounded(td, 0, [](const TD& t) { return HandleKind(t); });
}

int32 TypeIsFixedSize(const TypeDescriptor* td) {
  return WalkBounded(td, 0, [](const TD& t) { return FixedSize(t); });
}

int32 TypeIsStorable(const TypeDescriptor* td) {
  return WalkBounded(td, 0, [](const TD& t) { return Storable(t); });
}

int32 DimsElemCount(const int32* dims, int32 n) {
  if (dims == nullptr) return n == 0 ? 1 : -1;
  const uInt8* p = reinterpret_cast<const uInt8*>(dims);
  // Looks past the sizes at byte 2 of what follows them, the element's type code. With sizes
  // given, dims must therefore point into an array descriptor and not at a loose list of numbers;
  // for n = 1 the byte read is at 6.
  bool boolElem = n > 0 && p[4 * n + 2] == kTDBoolean;
  return ElemCount(p, n, boolElem);
}

TypeDescriptor* TypeNthElem(const TypeDescriptor* td, int32 n) {
  TD t;
  int32 pos, count;
  // n may equal the count: the result is then the place just past the last member, which is not a
  // member and may be the descriptor's end.
  if (!View(td, &t) || !MemberStart(t, &pos, &count) || n < 0 || n > count) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "TypeNthElem: not a member");
    return nullptr;
  }
  for (int32 i = 0; i < n; ++i) {
    TD m;
    if (!Sub(t, pos, &m)) {
      MG_FAILURE("malformed type descriptor");
      return nullptr;
    }
    pos += m.len;
  }
  // The pointer leads into td itself, so it becomes invalid together with it, and writing through
  // it changes the parent.
  return const_cast<TypeDescriptor*>(Desc(t.p + pos));
}

// Works with offsets instead of pointers, so the result stays good if the handle's block moves. 0
// can stand for failure because a member begins after its parent's head and so never at offset 0.
int32 TypeNthElemAt(Handle h, int32 off, int32 n) {
  if (h == nullptr || *h == nullptr) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "TypeNthElemAt: no handle");
    return 0;
  }
  int32 size = reinterpret_cast<const BlockHeader*>(*h - sizeof(BlockHeader))->size;
  // Compared with the handle's real size, since TypeNthElem would take the descriptor's size word
  // as it finds it.
  if (off < 0 || off > size - kTDHeadSize || DSGetI16(*h + off) > size - off) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "TypeNthElemAt: descriptor outside its handle");
    return 0;
  }
  const TypeDescriptor* td = Desc(*h + off);
  TypeDescriptor* m = TypeNthElem(td, n);
  return m == nullptr ? 0 : off + int32(Bytes(m) - Bytes(td));
}

PStr TypeGetName(const TypeDescriptor* td) {
  TD t;
  if (!View(td, &t)) {
    MG_FAILURE("malformed type descriptor");
    return nullptr;
  }
  return const_cast<PStr>(NameOf(t));
}

int32 TypeNamesDiffer(const TypeDescriptor* a, const TypeDescriptor* b) {
  TD ta, tb;
  if (!View(a, &ta) || !View(b, &tb)) {
    MG_FAILURE("malformed type descriptor");
    return 0;
  }
  return NamesDiffer(ta, tb);
}

int32 EnumItemsDiffer(const TypeDescriptor* a, const TypeDescriptor* b) {
  TD ta, tb;
  if (!View(a, &ta) || !View(b, &tb)) {
    MG_FAILURE("malformed type descriptor");
    return 0;
  }
  // The item texts of b, visited in step with those of a.
  int32 pos = 6, nb = tb.len >= 6 ? DSGetI16(tb.p + 4) : -1;
  int32 differ = 0;
  // Compares the texts at positions that both enums have. When b runs out first, the walk stops
  // with differ still 0, so {'a', 'b'} against {'a'} answers 0, and so does the reverse.
  bool ok = IsEnum(tb.code()) && nb >= 0 && ForItems(ta, [&](int32 i, const uInt8* sa) {
              if (i >= nb) return false;
              if (pos >= tb.len || tb.p[pos] > tb.len - pos - 1) return false;
              if (!PStrEqual(sa, tb.p + pos)) {
                differ = 1;
                return false;
              }
              pos += 1 + tb.p[pos];
              return true;
            });
  if (!ok) MG_FAILURE("malformed type descriptor");
  return differ;
}

int32 EnumFindItem(ConstPStr text, const TypeDescriptor* td) {
  TD t;
  if (text == nullptr || !View(td, &t)) {
    MG_FAILURE("malformed type descriptor");
    return -1;
  }
  // The answer is the zero-based position of the first item with exactly these bytes, or -1. The
  // callback stops the walk at that item, so a later duplicate is not seen.
  int32 found = -1;
  if (!ForItems(t, [&](int32 i, const uInt8* s) {
        if (PStrEqual(s, text)) found = i;
        return found < 0;
      }))
    MG_FAILURE("malformed type descriptor");
  return found;
}

int32 TypeCompareOpts(const TypeDescriptor* a, const TypeDescriptor* b, int32 options) {
  TD ta, tb;
  if (!View(a, &ta) || !View(b, &tb)) {
    MG_FAILURE("malformed type descriptor");
    return kTCIncompatible;
  }
  return Compare(ta, tb, options);
}

int32 TypeCompare(const TypeDescriptor* a, const TypeDescriptor* b) { return TypeCompareOpts(a, b, 0); }

// Writes the value in its stored width: the lowest integer, 0 for unsigned and enum types, and
// minus infinity for floating point. Codes without a case, the complex ones among them, leave the
// buffer untouched, so a caller cannot count on it being filled.
void MinNumValue(int32 code, void* buf) {
  if (buf == nullptr) return;
  uInt8* p = static_cast<uInt8*>(buf);
  switch (code & 0xFF) {
    case kTDI8: p[0] = 0x80; break;
    case kTDI16: {
      int16 v = -32768;
      std::memcpy(p, &v, 2);
      break;
    }
    case kTDI32: {
      int32 v = int32(0x80000000u);
      std::memcpy(p, &v, 4);
      break;
    }
    case kTDI64: {
      int64 v = int64(0x8000000000000000ull);
      std::memcpy(p, &v, 8);
      break;
    }
    case kTDU8:
    case kTDEnumU8: std::memset(p, 0, 1); break;
    case kTDU16:
    case kTDEnumU16: std::memset(p, 0, 2); break;
    case kTDU32:
    case kTDEnumU32: std::memset(p, 0, 4); break;
    case kTDU64: std::memset(p, 0, 8); break;
    case kTDSgl:
    case kTDUnitSgl: {
      uInt32 v = 0xFF800000u;
      std::memcpy(p, &v, 4);
      break;
    }
    case kTDDbl:
    case kTDUnitDbl: {
      uInt64 v = 0xFFF0000000000000ull;
      std::memcpy(p, &v, 8);
      break;
    }
    case kTDExt:
    case kTDUnitExt: {
      // The 10-byte layout is the significand, low byte first, then the sign-and-exponent word.
      // 0x80 is the explicit leading bit that an infinity must carry, and 0xFFFF is the sign with
      // all exponent bits set.
      const uInt8 inf[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF};
      std::memcpy(p, inf, 10);
      break;
    }
    default: break;
  }
}

// The counterpart of MinNumValue, with plus infinity for floating point. An enum gets the largest
// number of its width, not the number of its last item.
void MaxNumValue(int32 code, void* buf) {
  if (buf == nullptr) return;
  uInt8* p = static_cast<uInt8*>(buf);
  switch (code & 0xFF) {
    case kTDI8: p[0] = 0x7F; break;
    case kTDI16: {
      int16 v = 32767;
      std::memcpy(p, &v, 2);
      break;
    }
    case kTDI32: {
      int32 v = 0x7FFFFFFF;
      std::memcpy(p, &v, 4);
      break;
    }
    case kTDI64: {
      int64 v = 0x7FFFFFFFFFFFFFFFll;
      std::memcpy(p, &v, 8);
      break;
    }
    case kTDU8:
    case kTDEnumU8: std::memset(p, 0xFF, 1); break;
    case kTDU16:
    case kTDEnumU16: std::memset(p, 0xFF, 2); break;
    case kTDU32:
    case kTDEnumU32: std::memset(p, 0xFF, 4); break;
    case kTDU64: std::memset(p, 0xFF, 8); break;
    case kTDSgl:
    case kTDUnitSgl: {
      uInt32 v = 0x7F800000u;
      std::memcpy(p, &v, 4);
      break;
    }
    case kTDDbl:
    case kTDUnitDbl: {
      uInt64 v = 0x7FF0000000000000ull;
      std::memcpy(p, &v, 8);
      break;
    }
    case kTDExt:
    case kTDUnitExt: {
      const uInt8 inf[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F};
      std::memcpy(p, inf, 10);
      break;
    }
    default: break;
  }
}

// The descriptor belongs to the shared table and stays valid for the whole run, so callers neither
// free nor change it. The first call builds the table.
const TypeDescriptor* BuiltinType(int32 n) {
  const BuiltinTable& t = Builtins();
  if (n < 0 || n >= kBuiltinTypeCount || t.offsets[n] < 0) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "no such built-in type");
    return nullptr;
  }
  return Desc(t.arena + t.offsets[n]);
}

const TypeDescriptor* AlignProbeType() {
  const BuiltinTable& t = Builtins();
  return t.probe < 0 ? nullptr : Desc(t.arena + t.probe);
}

// Checks a descriptor against the bytes really available, so nothing is read past avail. A failure
// is an error code and not an internal report, which suits input that may well be wrong. Bytes
// after the descriptor's own size are ignored.
MgErr TypeDescCheck(const void* td, int32 avail) {
  if (td == nullptr || avail < kTDHeadSize) return kErrBadArg;
  const uInt8* p = static_cast<const uInt8*>(td);
  int32 n = DSGetI16(p);
  if (n < kTDHeadSize || n > avail) return kErrBadArg;
  return Check(TD{p, n}, 0) ? kNoErr : kErrBadArg;
}

// Direction 0 converts to host order, any other value away from it. avail limits the walk even
// when the size word claims more.
void SwapTypeDescriptorIn(void* td, int32 avail, int32 direction) {
  if (td == nullptr) return;
  SwapDesc(static_cast<uInt8*>(td), avail, direction == 0, 0);
}

void SwapTypeDescriptor(void* td, int32 direction) {
  if (td == nullptr) return;
  uInt8* p = static_cast<uInt8*>(td);
  // The descriptor's own size word, in host order, bounds the walk.
  int32 size = direction == 0 ? int32(int16(p[0] << 8 | p[1])) : DSGetI16(p);
  // A size below the head is raised to the head's size, so that SwapDesc still converts the head
  // before it turns back.
  SwapDesc(p, size < kTDHeadSize ? kTDHeadSize : size, direction == 0, 0);
}

int32 TypeDescOStandardizeMethod(Handle h, uInt32 off, ...) {
  va_list ap;
  va_start(ap, off);
  // The direction comes as a variable argument, so callers must pass it as an int32.
  int32 direction = va_arg(ap, int32);
  va_end(ap);
  if (h == nullptr || *h == nullptr) return 0;
  int32 size = reinterpret_cast<const BlockHeader*>(*h - sizeof(BlockHeader))->size;
  // Compared as unsigned after the size is known not to be negative, so size - off below cannot
  // fall under 0. An offset equal to the size leaves 0 bytes, and SwapDesc then does nothing.
  if (size < 0 || off > uInt32(size)) return 0;
  SwapTypeDescriptorIn(*h + off, size - int32(off), direction);
  return 0;
}

// Lays out the probe cluster member by member, with the same two steps as DataSize, and compares
// each offset with the table. It leaves MaxDataAlignment at 1, so code that wants another value
// has to set it afterwards.
void CheckDataAlignment() {
  const TypeDescriptor* probe = AlignProbeType();
  TD t;
  int32 first, count;
  if (!View(probe, &t) || !MemberStart(t, &first, &count) || count != kAlignProbeMembers) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "alignment probe has the wrong member count");
    return;
  }
  MaxDataAlignment = 1;
  bool failed = false;
  int32 offset = 0;
  for (int32 i = 0; i < kAlignProbeMembers; ++i) {
    const TypeDescriptor* m = TypeNthElem(probe, i);
    if (m == nullptr) return;
    offset = AlignDataOffset(m, offset);
    if (offset != kAlignProbeOffsets[i]) {
      DbgPrintf("alignment failure i=%ld, dso=0x%lx, ofst=0x%lx", i, offset, kAlignProbeOffsets[i]);
      failed = true;
    }
    // Goes on from the computed offset and not from the expected one, so a single wrong size or
    // alignment can show up again at the members after it.
    offset += TypeDataSize(m);
  }
  // One alert for the whole run, after every mismatch has been logged. The text is a PStr whose
  // length byte 0x17 is 23; it stands in a literal of its own because the A that follows would
  // otherwise be read as another hex digit.
  if (failed)
    WAlert(
        reinterpret_cast<ConstPStr>("\x17"
                                    "Alignment check failed."));
  CheckRounding();
}

}  // extern "C"

extern "C" {

TypeID AddTypeDesc(ObjHeap fp, const TypeDescriptor* td) {
  // A slot of the void descriptor first, then the descriptor stored into it.
  TypeID id = TranslateTypeID(fp, fp, 0);
  if (id == 0) return 0;
  if (SetTypeDescForID(fp, id, td) != kNoErr) {
    // Gives the slot back when the descriptor could not be stored, so a failed call leaves no void
    // entry behind.
    ClearTypeSlot(fp, id);
    return 0;
  }
  return id;
}

TypeID AddBuiltinType(ObjHeap fp, int32 n) {
  const TypeDescriptor* td = BuiltinType(n);
  return td == nullptr ? 0 : AddTypeDesc(fp, td);
}

MgErr SetTypeIDToScalar(ObjHeap fp, TypeID* id, uInt16 typeWord) {
  if (id == nullptr) return kErrBadArg;
  // The low byte of typeWord becomes the code and the high byte the flags, so 0x4003 means code
  // 0x03 with flags 0x40. The descriptor is a bare head, which suits types that have no body.
  TypeDescriptor td{kTDHeadSize, uInt8(typeWord), uInt8(typeWord >> 8)};
  // An id of 0 asks for a new slot, and *id is written only when that worked. Any other id keeps
  // its value and has its descriptor replaced.
  if (*id == 0) {
    TypeID n = AddTypeDesc(fp, &td);
    if (n == 0) return kErrMemFull;
    *id = n;
    return kNoErr;
  }
  return SetTypeDescForID(fp, *id, &td);
}

// Builds a copy of the descriptor with the new name in a temporary block and then stores it under
// the same id. A null or empty name removes the old one. An id without a descriptor is left alone
// and counts as success.
MgErr TypeSetName(ObjHeap fp, TypeID* id, ConstPStr name) {
  if (id == nullptr) return kErrBadArg;
  const TypeDescriptor* td = GetTypeDescByID(fp, *id);
  if (td == nullptr) return kNoErr;
  const uInt8* old = TypeGetName(td);
  // The copy ends where the old name begins, or at the full size if there is none, so an old name
  // is dropped and not followed by a second one.
  int32 base = old != nullptr ? int32(old - reinterpret_cast<const uInt8*>(td)) : td->size;
  // Length byte and text, rounded up to an even number: a name of 5 bytes needs (5 + 2) & ~1 = 6,
  // and one of 4 bytes also needs 6.
  int32 nameLen = name != nullptr && name[0] != 0 ? (name[0] + 2) & ~1 : 0;
  // The size word is a signed 16-bit number and sizes are even, so 0x7FFE is the largest that can
  // be written.
  if (base + nameLen > 0x7FFE) return kErrBadArg;
  ObjID blk = AllocTypeBlock(base + nameLen);
  if (blk == 0) return kErrMemFull;
  // The heap may have moved: the descriptor is taken anew by its id.
  td = GetTypeDescByID(fp, *id);
  if (td == nullptr) return kNoErr;
  uInt8* dst = ObjAddr(gTypeHeap, blk);
  std::memcpy(dst, td, size_t(base));
  TypeDescriptor* nt = reinterpret_cast<TypeDescriptor*>(dst);
  nt->size = int16(base + nameLen);
  if (nameLen != 0) {
    std::memcpy(dst + base, name, size_t(name[0]) + 1);
    nt->flags |= kTDFlagNamed;
  } else {
    // Without a name the flag has to go, or NameOf would look for a name after the body and report
    // that it is missing.
    nt->flags &= uInt8(~kTDFlagNamed);
  }
  // The block itself stays unlisted until the next collection frees it.
  return SetTypeDescForID(fp, *id, nt);
}

// The id is copied out bytewise, so the field need not be aligned for an int32 within the object.
TypeID DCOOTypeIDMethod(ObjHeap heap, ObjID obj) {
  int32 v;
  std::memcpy(&v, ObjAddr(heap, obj) + kDCOTypeID, 4);
  return v;
}

TypeID DDOOTypeIDMethod(ObjHeap heap, ObjID obj) {
  int32 v;
  std::memcpy(&v, ObjAddr(heap, obj) + kDDOTypeID, 4);
  return v;
}

}  // extern "C"
