// String primitives and the pattern matcher (see strgprim.h).
#include "strgprim.h"

#include <climits>
#include <cstring>
#include <initializer_list>

#include "allocate.h"
#include "dbgtools.h"
#include "memory.h"
#include "support.h"

namespace {

constexpr uInt8 kCR = 13;
constexpr uInt8 kLF = 10;
constexpr int32 kMaxText = INT32_MAX - 4;  // bytes a string handle can hold after its length
constexpr int32 kFormBuffer = 256;         // text of the exponent, fixed and engineering forms

// The length of a string handle, held to the bytes its block holds (0 for null).
int32 StrLength(Handle h) {
  if (h == nullptr) return 0;
  int32 size = DZGetHandleSize(h);
  if (size < 4) return 0;
  int32 n = DSGetI32(*h);
  if (n < 0) return 0;
  return n > size - 4 ? size - 4 : n;
}

// Element count of a one-dimensional array of handles, held to what its block holds.
int32 ArrayCount(Handle a) {
  if (a == nullptr) return 0;
  int32 size = DZGetHandleSize(a);
  if (size < 4) return 0;
  int32 n = DSGetI32(*a);
  if (n < 0) return 0;
  return n > (size - 4) / 4 ? (size - 4) / 4 : n;
}
Handle ArrayElem(Handle a, int32 i) {
  Handle h;
  std::memcpy(&h, *a + 4 + 4 * i, sizeof h);
  return h;
}

// The bytes of an input string. Outputs are resized before the inputs are read, so an input
// that is also one of the outputs is copied first.
class Src {
 public:
  Src() = default;
  Src(const Src&) = delete;
  Src& operator=(const Src&) = delete;
  ~Src() {
    if (copy_ != nullptr) DZDisposePtr(copy_);
  }
  [[nodiscard]] MgErr Load(Handle h, std::initializer_list<Handle> outputs) {
    n = StrLength(h);
    p = n > 0 ? *h + 4 : nullptr;
    if (h == nullptr || n == 0) return kNoErr;
    for (Handle o : outputs) {
      if (o == h) return Own(p, n);
    }
    return kNoErr;
  }
  // The bytes at q (n of them), copied when they lie in a block that will change.
  [[nodiscard]] MgErr Own(const uInt8* q, int32 len) {
    copy_ = DZNewPtr(len);
    if (copy_ == nullptr) return kErrMemFull;
    std::memcpy(copy_, q, size_t(len));
    p = copy_;
    n = len;
    return kNoErr;
  }
  const uInt8* p = nullptr;
  int32 n = 0;

 private:
  Ptr copy_ = nullptr;
};

struct Piece {
  const uInt8* p;
  int32 n;
};

// out = the pieces one after the other. None of them may lie in out's block.
MgErr Put(Handle out, std::initializer_list<Piece> pieces) {
  if (out == nullptr) return kErrBadArg;
  int32 total = 0;
  for (const Piece& s : pieces) {
    if (s.n > kMaxText - total) return kErrMemFull;
    total += s.n;
  }
  MG_TRY(DZSetHandleSize(out, total + 4));
  DSPut32(*out, total);
  uInt8* d = *out + 4;
  for (const Piece& s : pieces) {
    if (s.n > 0) std::memcpy(d, s.p, size_t(s.n));
    d += s.n;
  }
  return kNoErr;
}
// The same for an output that may be absent.
MgErr PutOptional(Handle out, std::initializer_list<Piece> pieces) {
  return out == nullptr ? kNoErr : Put(out, pieces);
}

bool StartsWith(const Src& s, const Src& prefix) {
  return prefix.n <= s.n && (prefix.n == 0 || std::memcmp(s.p, prefix.p, size_t(prefix.n)) == 0);
}

// *slot (made when null) = text right-aligned in at least width bytes, padded with pad.
MgErr PutPadded(Handle* slot, const char* text, int32 n, int32 width, char pad) {
  if (slot == nullptr) return kErrBadArg;
  int32 total = width > n ? width : n;
  if (*slot == nullptr) {
    Handle h = DZNewHandle(total + 4);
    if (h == nullptr) return kErrMemFull;
    *slot = h;
  } else {
    MG_TRY(DZSetHandleSize(*slot, total + 4));
  }
  uInt8* d = **slot;
  DSPut32(d, total);
  std::memset(d + 4, pad, size_t(total - n));
  std::memcpy(d + 4 + (total - n), text, size_t(n));
  return kNoErr;
}

MgErr FormText(uInt16 width, int32 code, Handle* slot, int32 numType, const void* value) {
  char buf[kFormBuffer];
  int32 n = FormatNumber(value, numType, code, buf, kFormBuffer);
  return PutPadded(slot, buf, n, width, ' ');
}

constexpr uInt8 kClassTable[128] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 1, 1,  // 0..15
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 16..31
    2, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,  // blank, ! to /
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 6, 6, 6, 6, 6, 6,  // 0 to 9, : to ?
    6, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // @, A to O
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 6, 6, 6, 6, 6,  // P to Z, [ to _
    6, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,  // `, a to o
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 1,  // p to z, { to ~, DEL
};

inline int32 ByteClass(uInt8 c) { return c < 128 ? int32(kClassTable[c]) : int32(kCharNone); }

// ---- Sets of the pattern code ----

// True when members[i..i+2] form a range x "-" y.
inline bool IsRange(const uInt8* m, int32 i, int32 n) {
  if (i + 2 >= n || m[i + 1] != '-' || m[i + 2] < m[i]) return false;
  int32 k = ByteClass(m[i]);
  return (k == kCharDigit || k == kCharUpper || k == kCharLower) && ByteClass(m[i + 2]) == k;
}

// Whether c is one of the members, negation aside.
bool InMembers(uInt8 c, const uInt8* m, int32 n) {
  for (int32 i = 0; i < n;) {
    if (IsRange(m, i, n)) {
      if (c >= m[i] && c <= m[i + 2]) return true;
      i += 3;
    } else {
      if (c == m[i]) return true;
      ++i;
    }
  }
  return false;
}

// Rewrites a set of more members than its count byte holds into the shortest equivalent list:
// the negation kept, "-" first (so it never stands between two members), runs of digits and
// letters as ranges, every other member once, "^" and "~" last (never read as a negation).
// Returns the new member count; every set of bytes fits in kPatSetMaxMembers this way.
int32 CompactSet(uInt8* m, int32 n) {
  int32 k = 0;
  if (m[0] == '^' || m[0] == '~') k = 1;
  bool in[256];
  for (int32 c = 0; c < 256; ++c) in[c] = InMembers(uInt8(c), m + k, n - k);
  int32 w = k;
  if (in['-']) m[w++] = '-';
  static constexpr uInt8 kRuns[3][2] = {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}};
  for (const auto& r : kRuns) {
    for (int32 c = r[0]; c <= r[1];) {
      if (!in[c]) {
        ++c;
        continue;
      }
      int32 e = c;
      while (e < r[1] && in[e + 1]) ++e;
      if (e - c >= 3) {
        m[w++] = uInt8(c);
        m[w++] = '-';
        m[w++] = uInt8(e);
      } else {
        for (int32 x = c; x <= e; ++x) m[w++] = uInt8(x);
      }
      c = e + 1;
    }
  }
  for (int32 c = 0; c < 256; ++c) {
    int32 cls = ByteClass(uInt8(c));
    if (!in[c] || c == '-' || c == '^' || c == '~' || cls == kCharDigit || cls == kCharUpper || cls == kCharLower)
      continue;
    m[w++] = uInt8(c);
  }
  if (in['^']) m[w++] = '^';
  if (in['~']) m[w++] = '~';
  return w;
}

// ---- Decoded pattern and its matcher ----

enum : uInt8 { kItemLiteral, kItemAny, kItemSet, kItemEndText };
struct Item {
  uInt8 kind;
  uInt8 rep;  // 0 once, else kPatStar, kPatPlus or kPatOpt
  uInt8 byte;
  const uInt8* set;
  int32 setN;
};

enum : uInt8 { kStConsume, kStSplit, kStEndText, kStMatch };
struct State {
  uInt8 kind;
  int32 item;  // kStConsume: the item whose byte it takes
  int32 x;     // next state (kStSplit: the preferred one)
  int32 y;     // kStSplit: the other one
};
struct Thread {
  int32 state;
  int32 start;
};

// A block of n T from the data zone, given back at the end of its scope (null when it cannot be
// had).
constexpr int64 kMaxBlock = 1 << 30;
template <typename T> class Block {
 public:
  explicit Block(int64 n)
      : p_(n > 0 && n <= kMaxBlock / int64(sizeof(T)) ? reinterpret_cast<T*>(DZNewPtr(int32(n * int64(sizeof(T)))))
                                                      : nullptr) {}
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() {
    if (p_ != nullptr) DZDisposePtr(reinterpret_cast<Ptr>(p_));
  }
  T* get() const { return p_; }
  T& operator[](int32 i) const { return p_[i]; }

 private:
  T* p_;
};

// The compiled pattern of a code handle, checked: every item complete and a final 0 within the
// length word, the length word within the handle.
struct Program {
  bool anchored = false;
  const uInt8* code = nullptr;  // the items (after the anchor)
  int32 len = 0;                // bytes from code up to and including the final 0
  int32 items = 0;
};

// Walks the items at code (at most len bytes); calls f for each. False when malformed.
template <typename F> bool WalkItems(const uInt8* code, int32 len, F&& f) {
  for (int32 i = 0; i < len;) {
    uInt8 b = code[i];
    if (b == kPatEnd) return true;
    Item it{};
    uInt8 base = b & ~uInt8(kPatStar | kPatPlus | kPatOpt);
    uInt8 rep = b & uInt8(kPatStar | kPatPlus | kPatOpt);
    if (rep != 0 && rep != kPatStar && rep != kPatPlus && rep != kPatOpt) return false;
    it.rep = rep;
    if (b == kPatEndText) {
      it.kind = kItemEndText;
      it.rep = 0;
      i += 1;
    } else if (base == kPatLiteral) {
      if (len - i < 2) return false;
      it.kind = kItemLiteral;
      it.byte = code[i + 1];
      i += 2;
    } else if (base == kPatAny) {
      it.kind = kItemAny;
      i += 1;
    } else if (base == kPatSet) {
      if (len - i < 2 || code[i + 1] == 0) return false;
      int32 n = code[i + 1];
      if (len - i - 1 < n) return false;
      it.kind = kItemSet;
      it.set = code + i + 2;
      it.setN = n - 1;
      i += 1 + n;
    } else {
      return false;
    }
    f(it);
  }
  return false;
}

bool LoadProgram(Handle h, Program* prog) {
  if (h == nullptr) return false;
  int32 size = DZGetHandleSize(h);
  if (size < 5) return false;
  int32 len = DSGetI32(*h);
  if (len < 1 || len > size - 4) return false;
  const uInt8* code = *h + 4;
  if (code[0] == kPatAnchor) {
    prog->anchored = true;
    ++code;
    --len;
  }
  int32 items = 0;
  if (!WalkItems(code, len, [&](const Item&) { ++items; })) return false;
  prog->code = code;
  prog->len = len;
  prog->items = items;
  return true;
}

// The matcher runs the items as a list of states in priority order (each repetition prefers
// one more byte), advancing every live state one text byte at a time. A state reached twice at
// one position is followed only the first time, which is the time of higher priority, so the
// first match found is the one the greedy backtracking order finds first, in time proportional
// to states x text length whatever the pattern.
class Matcher {
 public:
  explicit Matcher(const Program& prog)
      : nItems_(prog.items),
        items_(prog.items),
        states_(2 * int64(prog.items) + 1),
        first_(int64(prog.items) + 1),
        lists_(2 * (2 * int64(prog.items) + 1)),
        mark_(2 * int64(prog.items) + 1),
        stack_(2 * (2 * int64(prog.items) + 1) + 2) {
    ok_ = (prog.items == 0 || items_.get() != nullptr) && first_.get() != nullptr && states_.get() != nullptr &&
          lists_.get() != nullptr && mark_.get() != nullptr && stack_.get() != nullptr;
    if (!ok_) return;
    int32 k = 0;
    WalkItems(prog.code, prog.len, [&](const Item& it) { items_[k++] = it; });
    Build();
  }
  bool ok() const { return ok_; }

  // Searches text[from..len] for the first match; start positions from `from` on (only `from`
  // when anchored). True with [*s, *e) on a match.
  bool Search(const uInt8* text, int32 len, int32 from, bool anchored, int32* s, int32* e) {
    if (from < 0 || from > len) return false;
    len_ = len;
    for (int32 i = 0; i < nStates_; ++i) mark_[i] = -1;
    // A pattern that must begin with one byte only starts where that byte is.
    int32 filter = -1;
    if (nItems_ > 0 && items_[0].kind == kItemLiteral && (items_[0].rep == 0 || items_[0].rep == kPatPlus))
      filter = items_[0].byte;
    Thread* cur = lists_.get();
    Thread* next = lists_.get() + nStates_;
    int32 nCur = 0;
    bool matched = false;
    int32 pos = from;
    for (;;) {
      if (!matched && (!anchored || pos == from) && (filter < 0 || (pos < len && text[pos] == filter)))
        Add(cur, &nCur, entry_, pos, pos);
      if (nCur == 0) {
        if (matched || anchored || pos >= len) break;
        if (filter < 0) {
          ++pos;
        } else {
          const void* q = std::memchr(text + pos + 1, filter, size_t(len - pos - 1));
          if (q == nullptr) break;
          pos = int32(static_cast<const uInt8*>(q) - text);
        }
        continue;
      }
      int32 nNext = 0;
      for (int32 t = 0; t < nCur; ++t) {
        const State& st = states_[cur[t].state];
        if (st.kind == kStMatch) {
          matched = true;
          *s = cur[t].start;
          *e = pos;
          break;  // the threads after it have lower priority
        }
        if (pos < len && Takes(items_[st.item], text[pos])) Add(next, &nNext, st.x, cur[t].start, pos + 1);
      }
      Thread* tmp = cur;
      cur = next;
      next = tmp;
      nCur = nNext;
      if (pos >= len) {
        if (nCur == 0) break;
      }
      ++pos;
    }
    return matched;
  }

 private:
  void Build() {
    int32 k = 0;
    for (int32 i = 0; i < nItems_; ++i) {
      first_[i] = k;
      k += (items_[i].rep == 0 || items_[i].kind == kItemEndText) ? 1 : 2;
    }
    first_[nItems_] = k;
    nStates_ = k + 1;
    for (int32 i = 0; i < nItems_; ++i) {
      const Item& it = items_[i];
      int32 a = first_[i], nx = first_[i + 1];
      if (it.kind == kItemEndText) {
        states_[a] = {kStEndText, i, nx, 0};
      } else if (it.rep == 0) {
        states_[a] = {kStConsume, i, nx, 0};
      } else if (it.rep == kPatStar) {  // a: split(take, next); a+1: take, back to a
        states_[a] = {kStSplit, i, a + 1, nx};
        states_[a + 1] = {kStConsume, i, a, 0};
      } else if (it.rep == kPatPlus) {  // a: take, to a+1; a+1: split(take again, next)
        states_[a] = {kStConsume, i, a + 1, 0};
        states_[a + 1] = {kStSplit, i, a, nx};
      } else {  // zero or one: a: split(take, next); a+1: take, to next
        states_[a] = {kStSplit, i, a + 1, nx};
        states_[a + 1] = {kStConsume, i, nx, 0};
      }
    }
    states_[k] = {kStMatch, 0, 0, 0};
    entry_ = 0;
  }

  static bool Takes(const Item& it, uInt8 c) {
    switch (it.kind) {
      case kItemLiteral: return c == it.byte;
      case kItemAny: return true;
      case kItemSet: return CharInPatternClass(c, it.set, it.setN) != 0;
      default: return false;
    }
  }

  // Appends the threads that state s0 leads to at pos without taking a byte, in priority
  // order, skipping states already in the list of this position.
  void Add(Thread* list, int32* n, int32 s0, int32 start, int32 pos) {
    int32 sp = 0;
    stack_[sp++] = s0;
    while (sp > 0) {
      int32 s = stack_[--sp];
      if (mark_[s] == pos) continue;
      mark_[s] = pos;
      const State& st = states_[s];
      switch (st.kind) {
        case kStSplit:
          stack_[sp++] = st.y;
          stack_[sp++] = st.x;
          break;
        case kStEndText:
          if (pos == len_) stack_[sp++] = st.x;
          break;
        default: list[(*n)++] = {s, start}; break;
      }
    }
  }

  int32 nItems_;
  int32 nStates_ = 0;
  int32 entry_ = 0;
  bool ok_ = false;
  int32 len_ = 0;
  Block<Item> items_;
  Block<State> states_;
  Block<int32> first_;
  Block<Thread> lists_;
  Block<int32> mark_;
  Block<int32> stack_;
};

}  // namespace

extern "C" {

MgErr StrConcat(Handle first, Handle second, Handle result) {
  Src a, b;
  MG_TRY(a.Load(first, {result}));
  MG_TRY(b.Load(second, {result}));
  return Put(result, {{a.p, a.n}, {b.p, b.n}});
}

Bool32 StrStartsWith(Handle string, Handle prefix) {
  Src s, p;
  (void)s.Load(string, {});
  (void)p.Load(prefix, {});
  return StartsWith(s, p);
}

MgErr StrSubset(Handle string, int32 offset, int32 length, Handle result) {
  Src s;
  MG_TRY(s.Load(string, {result}));
  int32 off = offset > 0 ? offset : 0;
  if (off >= s.n || length <= 0) return Put(result, {});
  int32 n = length < s.n - off ? length : s.n - off;
  return Put(result, {{s.p + off, n}});
}

MgErr StrSplitAtChar(Handle string, int32 offset, Handle search, Handle before, Handle after, int32* matchOffset) {
  Src s, key;
  MG_TRY(s.Load(string, {before, after}));
  (void)key.Load(search, {});
  int32 p = offset > 0 ? offset : 0;
  bool found = false;
  if (key.n > 0) {
    if (p < s.n) {
      const void* q = std::memchr(s.p + p, key.p[0], size_t(s.n - p));
      if (q != nullptr) {
        p = int32(static_cast<const uInt8*>(q) - s.p);
        found = true;
      }
    }
  } else {
    found = p < s.n;
  }
  if (!found) p = s.n;
  if (matchOffset != nullptr) *matchOffset = found ? p : -1;
  MG_TRY(PutOptional(before, {{s.p, p}}));
  return PutOptional(after, {{s.p + p, s.n - p}});
}

MgErr StrIndexAndAppend(Handle string, int32 index, Handle array, Handle result) {
  Src s, elem;
  MG_TRY(s.Load(string, {result}));
  if (index >= 0 && index < ArrayCount(array)) MG_TRY(elem.Load(ArrayElem(array, index), {result}));
  return Put(result, {{s.p, s.n}, {elem.p, elem.n}});
}

MgErr StrSelectAndAppend(Handle string, uInt16 boolean, Handle trueStr, Handle falseStr, Handle result) {
  Src s, pick;
  MG_TRY(s.Load(string, {result}));
  MG_TRY(pick.Load((boolean & 0x8000) != 0 ? trueStr : falseStr, {result}));
  return Put(result, {{s.p, s.n}, {pick.p, pick.n}});
}

MgErr StrPickLineAndAppend(Handle string, int32 lineIndex, Handle text, Handle result) {
  Src s, t;
  MG_TRY(s.Load(string, {result}));
  MG_TRY(t.Load(text, {result}));
  int32 from = 0, to = 0;
  if (lineIndex >= 0) {
    int32 p = 0;
    bool out = false;
    for (int32 k = 0; k < lineIndex && !out; ++k) {
      while (p < t.n && t.p[p] != kCR && t.p[p] != kLF) ++p;
      if (p >= t.n) {
        out = true;
      } else {
        if (t.p[p] == kCR && p + 1 < t.n && t.p[p + 1] == kLF) ++p;
        ++p;
      }
    }
    if (!out) {
      from = p;
      while (p < t.n && t.p[p] != kCR && t.p[p] != kLF) ++p;
      to = p;
    }
  }
  return Put(result, {{s.p, s.n}, {t.p + from, to - from}});
}

MgErr MatchFirstString(Handle string, Handle array, int32* index, Handle remaining) {
  Src s;
  MG_TRY(s.Load(string, {remaining}));
  int32 found = -1, skip = 0;
  int32 count = ArrayCount(array);
  for (int32 i = 0; i < count; ++i) {
    Src e;
    (void)e.Load(ArrayElem(array, i), {});
    if (StartsWith(s, e)) {
      found = i;
      skip = e.n;
      break;
    }
  }
  if (index != nullptr) *index = found;
  return PutOptional(remaining, {{s.p + skip, s.n - skip}});
}

MgErr MatchTrueFalseString(Handle string, Handle trueStr, Handle falseStr, uInt16* boolean, Handle remaining) {
  Src s, t, f;
  MG_TRY(s.Load(string, {remaining}));
  (void)t.Load(trueStr, {});
  (void)f.Load(falseStr, {});
  bool isTrue = StartsWith(s, t);
  int32 skip = isTrue ? t.n : StartsWith(s, f) ? f.n : 0;
  if (boolean != nullptr) *boolean = isTrue ? 0x8000 : 0;
  return PutOptional(remaining, {{s.p + skip, s.n - skip}});
}

MgErr NumToHexString(int16 width, uInt32 value, Handle* slot) {
  char buf[16];
  return PutPadded(slot, buf, ULongToHexStr(value, buf), width, '0');
}

MgErr NumToOctString(int16 width, uInt32 value, Handle* slot) {
  char buf[16];
  return PutPadded(slot, buf, ULongToOctStr(value, buf), width, '0');
}

MgErr NumToDecString(int16 width, int32 value, Handle* slot) {
  char buf[16];
  return PutPadded(slot, buf, LongToDecStr(value, buf), width, ' ');
}

MgErr UNumToDecString(int16 width, uInt32 value, Handle* slot) {
  char buf[16];
  return PutPadded(slot, buf, ULongToDecStr(value, buf), width, ' ');
}

MgErr NumToExpString(uInt16 width, int16 precision, Handle* slot, int32 numType, const void* value) {
  int32 code = precision < 0 ? 1 : precision + 1;
  if (code > 63) code = 63;
  return FormText(width, code, slot, numType, value);
}

MgErr NumToFracString(uInt16 width, int16 precision, Handle* slot, int32 numType, const void* value) {
  int32 code = precision < 0 ? 0 : -int32(precision);
  if (code < -63) code = -63;
  return FormText(width, code, slot, numType, value);
}

MgErr NumToEngString(uInt16 width, int16 precision, Handle* slot, int32 numType, const void* value) {
  int32 code = 100 + precision;
  if (code < 100) code = 100;
  if (code > 162) code = 162;
  return FormText(width, code, slot, numType, value);
}

int32 CharClass(uInt16 c) { return ByteClass(uInt8(c)); }

MgErr StrToShortOrCStr(Handle string, Handle* slot, int32 kind) {
  if (slot == nullptr) return kErrBadArg;
  if (kind != kCStrKind && kind != kShortStrKind) {
    (void)MG_FAILURE("bad string kind");
    kind = kCStrKind;
  }
  Src s;
  MG_TRY(s.Load(string, {*slot}));
  int32 n = s.n;
  if (kind == kShortStrKind && n > 255) n = 255;
  if (n > kMaxText) return kErrMemFull;
  if (*slot == nullptr) {
    Handle h = AZNewHandle(n + 1);
    if (h == nullptr) return kErrMemFull;
    *slot = h;
  } else {
    MG_TRY(AZSetHandleSize(*slot, n + 1));
  }
  uInt8* d = **slot;
  if (kind == kShortStrKind) {
    d[0] = uInt8(n);
    if (n > 0) std::memcpy(d + 1, s.p, size_t(n));
  } else {
    if (n > 0) std::memcpy(d, s.p, size_t(n));
    d[n] = 0;
  }
  return kNoErr;
}

MgErr ShortOrCStrToStr(Handle text, Handle* slot, int32 kind) {
  if (slot == nullptr) return kErrBadArg;
  if (kind != kCStrKind && kind != kShortStrKind) {
    (void)MG_FAILURE("bad string kind");
    kind = kCStrKind;
  }
  int32 size = text != nullptr ? AZGetHandleSize(text) : 0;
  const uInt8* p = nullptr;
  int32 n = 0;
  if (size > 0) {
    const uInt8* b = *text;
    if (kind == kShortStrKind) {
      p = b + 1;
      n = b[0] < size - 1 ? b[0] : size - 1;
    } else {
      p = b;
      const void* z = std::memchr(b, 0, size_t(size));
      n = z != nullptr ? int32(static_cast<const uInt8*>(z) - b) : size;
    }
  }
  if (n > kMaxText) return kErrMemFull;
  Src t;
  if (text != nullptr && text == *slot && n > 0) MG_TRY(t.Own(p, n));
  else {
    t.p = p;
    t.n = n;
  }
  if (*slot == nullptr) {
    Handle h = DZNewHandle(n + 4);
    if (h == nullptr) return kErrMemFull;
    DSPut32(*h, n);
    if (n > 0) std::memcpy(*h + 4, t.p, size_t(n));
    *slot = h;
    return kNoErr;
  }
  return Put(*slot, {{t.p, t.n}});
}

Bool32 CharInPatternClass(uInt8 c, const uInt8* members, int32 n) {
  if (members == nullptr || n <= 0) return 0;
  bool negate = false, noControls = false;
  if (members[0] == '^' || members[0] == '~') {
    negate = true;
    noControls = members[0] == '^';
    ++members;
    --n;
  }
  bool found = InMembers(c, members, n);
  if (!negate) return found;
  if (noControls && c < 32) return 0;
  return !found;
}

Handle CompilePattern(Handle pattern, Handle code) {
  Src pat;
  if (pat.Load(pattern, {code}) != kNoErr) return nullptr;
  if (pat.n > (INT32_MAX - 10) / 2) return nullptr;
  int32 size = 2 * pat.n + 10;
  if (code != nullptr) {
    if (DZSetHandleSize(code, size) != kNoErr) return nullptr;
  } else {
    code = DZNewHandle(size);
    if (code == nullptr) return nullptr;
  }
  // Every pattern byte gives at most two code bytes, so the code fits without checks.
  uInt8* out = *code + 4;
  int32 k = 0;
  int32 prev = -1;  // code byte of the item a quantifier would repeat
  const uInt8* p = pat.p;
  const uInt8* const begin = pat.p;
  const uInt8* const end = pat.p + pat.n;
  auto literal = [&](uInt8 b) {
    prev = k;
    out[k++] = kPatLiteral;
    out[k++] = b;
  };
  while (p < end) {
    uInt8 c = *p;
    if (c == '.') {
      ++p;
      prev = k;
      out[k++] = kPatAny;
    } else if (c == '[') {
      ++p;
      prev = k;
      out[k++] = kPatSet;
      int32 countAt = k++;
      uInt8* m = out + k;
      int32 n = 0;
      while (p < end && *p != ']') m[n++] = ParseEscapeChar(&p, end);
      if (p < end) ++p;  // the "]"
      if (n > kPatSetMaxMembers) n = CompactSet(m, n);
      out[countAt] = uInt8(n + 1);
      k += n;
    } else if (c == '*' || c == '+' || c == '?') {
      ++p;
      if (prev >= 0) {
        out[prev] |= c == '*' ? kPatStar : c == '+' ? kPatPlus : kPatOpt;
        prev = -1;
      } else {
        literal(c);
        prev = -1;  // a quantifier read as a literal is not repeated by the next one
      }
    } else if (c == '^' && p == begin) {
      ++p;
      out[k++] = kPatAnchor;
    } else if (c == '$' && p + 1 == end) {
      ++p;
      prev = -1;
      out[k++] = kPatEndText;
    } else if (c == '\\') {
      literal(ParseEscapeChar(&p, end));
    } else {
      ++p;
      literal(c);
    }
  }
  out[k++] = kPatEnd;
  DSPut32(*code, k);
  return code;
}

int32 PatternMatchAt(Handle code, const uInt8* text, int32 pos, int32 len) {
  Program prog;
  if (!LoadProgram(code, &prog) || len < 0 || (text == nullptr && len > 0)) return -1;
  Matcher m(prog);
  int32 s, e;
  if (!m.ok() || !m.Search(text, len, pos, true, &s, &e)) return -1;
  return e;
}

MgErr MatchPattern(Handle code, Handle string, int32 offset, Handle before, Handle match, Handle after,
                   int32* pastMatch) {
  Src s;
  MG_TRY(s.Load(string, {before, match, after}));
  Program prog;
  MgErr err = LoadProgram(code, &prog) ? kNoErr : kErrBadArg;
  bool found = false;
  int32 ms = 0, me = 0;
  if (err == kNoErr) {
    Matcher m(prog);
    if (!m.ok()) err = kErrMemFull;
    else found = m.Search(s.p, s.n, offset > 0 ? offset : 0, prog.anchored, &ms, &me);
  }
  if (!found) {
    ms = me = s.n;
    if (pastMatch != nullptr) *pastMatch = -1;
  } else if (pastMatch != nullptr) {
    *pastMatch = me;
  }
  MG_TRY(PutOptional(before, {{s.p, ms}}));
  MG_TRY(PutOptional(match, {{s.p + ms, me - ms}}));
  MG_TRY(PutOptional(after, {{s.p + me, s.n - me}}));
  return err;
}

}  // extern "C"
