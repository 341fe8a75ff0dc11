// Format into string and scan from string, and the spreadsheet-string conversions of arrays.
#include "strgsupp.h"

#include <cmath>
#include <cstring>

#include "ansi.h"
#include "arrays.h"
#include "data.h"
#include "dbgtools.h"
#include "filemgr.h"
#include "memory.h"
#include "support.h"
#include "support2.h"
#include "FONTMGR.h"
#include "textmgr.h"
#include "units.h"

namespace {

// Output of one call is refused from this length on (the string would not fit a handle).
constexpr int64 kMaxText = int64(kArrayByteLimit) - 16;
// Widths and precisions saturate here, so hostile digit runs cannot overflow.
constexpr int32 kMaxField = 0x3FFFFFFF;
// Room for the text of one number.
constexpr int32 kNumBufSize = 1024;
// The tab that separates cells by default.
constexpr uInt8 kTab = 9;
constexpr uInt8 kCR = 13;
constexpr uInt8 kLF = 10;
// Stands in for the run-time's decimal point in parsing copies when the call uses another one:
// a byte that no number text contains, so the number ends there.
constexpr uInt8 kNotAPoint = 1;

// ---- Strings ----

int32 StrLength(Handle h) {
  if (h == nullptr || *h == nullptr) return 0;
  int32 n;
  std::memcpy(&n, *h, 4);
  int32 room = DZGetHandleSize(h) - 4;
  if (n < 0) return 0;
  return n > room ? (room > 0 ? room : 0) : n;
}
const uInt8* StrBytes(Handle h) { return h != nullptr && *h != nullptr ? *h + 4 : nullptr; }
void SetStrLength(Handle h, int32 n) { std::memcpy(*h, &n, 4); }

// Sets *slot (a new data-zone handle when null) to the n bytes at src; src may lie inside the
// handle itself. kErrMemFull leaves the old value.
MgErr SetStringBytes(Handle* slot, const uInt8* src, int32 n) {
  Handle h = *slot;
  if (h == nullptr) {
    h = DZNewHandle(n + 4);
    if (h == nullptr) return kErrMemFull;
    if (n > 0) std::memcpy(*h + 4, src, size_t(n));
    SetStrLength(h, n);
    *slot = h;
    return kNoErr;
  }
  const uInt8* base = *h;
  const int32 size = DZGetHandleSize(h);
  if (src >= base && src < base + size) {
    // Within the handle: a tail moved to the front (the text only ever shrinks).
    std::memmove(*h + 4, src, size_t(n));
    SetStrLength(h, n);
    return DZSetHandleSize(h, n + 4);
  }
  MG_TRY(DZSetHandleSize(h, n + 4));
  if (n > 0) std::memcpy(*h + 4, src, size_t(n));
  SetStrLength(h, n);
  return kNoErr;
}

MgErr SetEmptyString(Handle h) {
  MG_TRY(DZSetHandleSize(h, 4));
  SetStrLength(h, 0);
  return kNoErr;
}

// A private copy of text that an output might overwrite; released by its destructor.
struct TextCopy {
  Ptr block = nullptr;
  ~TextCopy() {
    if (block != nullptr) DZDisposePtr(block);
  }
  // Answers the stable text, or null when memory ran out.
  const uInt8* Take(const uInt8* text, int32 len) {
    block = DZNewPtr(len > 0 ? len : 1);
    if (block != nullptr && len > 0) std::memcpy(block, text, size_t(len));
    return block;
  }
};

// ---- Argument types ----

enum class Kind { kNone, kNumber, kEnum, kUnit, kBoolean, kString, kPath };

Kind KindOf(const TypeDescriptor* td) {
  if (td == nullptr) return Kind::kNone;
  const uInt8 c = td->code;
  if (c >= kTDI8 && c <= kTDCExt) return Kind::kNumber;
  if (c >= kTDEnumU8 && c <= kTDEnumU32) return Kind::kEnum;
  if (c >= kTDUnitSgl && c <= kTDUnitCExt) return Kind::kUnit;
  if (c == kTDBoolean) return Kind::kBoolean;
  if (c == kTDString) return Kind::kString;
  if (c == kTDPath) return Kind::kPath;
  return Kind::kNone;
}

// The numeric code the value is stored as (an enum's unsigned code, a unit type's real or
// complex code, a boolean's 16 bits); 0 for other types.
int32 NumCodeOf(const TypeDescriptor* td) {
  switch (KindOf(td)) {
    case Kind::kNumber: return td->code;
    case Kind::kEnum: return kNumU8 + (td->code - kTDEnumU8);
    case Kind::kUnit: return td->code - 0x10;
    case Kind::kBoolean: return kNumU16;
    default: return kNumNone;
  }
}

bool IsComplexCode(int32 nc) { return nc >= kNumCSgl && nc <= kNumCExt; }

// Enum names, read within the descriptor's size word.
int32 EnumCount(const TypeDescriptor* td) {
  if (td->size < 6) return 0;
  int16 n;
  std::memcpy(&n, reinterpret_cast<const uInt8*>(td) + 4, 2);
  return n < 0 ? 0 : n;
}
bool EnumName(const TypeDescriptor* td, int32 index, const uInt8** name, int32* len) {
  const uInt8* b = reinterpret_cast<const uInt8*>(td);
  const int32 size = td->size;
  int32 pos = 6;
  for (int32 k = 0; pos < size; ++k) {
    const int32 l = b[pos];
    if (l > size - pos - 1) return false;
    if (k == index) {
      *name = b + pos + 1;
      *len = l;
      return true;
    }
    pos += 1 + l;
  }
  return false;
}
int32 PinEnumIndex(const TypeDescriptor* td, int64 v) {
  const int32 count = EnumCount(td);
  if (v < 0 || count == 0) return 0;
  return v > count - 1 ? count - 1 : int32(v);
}

// Size of the data of the kinds the engines store; 0 for other types, which they never touch.
int32 StoredSize(const TypeDescriptor* td) {
  switch (KindOf(td)) {
    case Kind::kNumber:
    case Kind::kUnit:
    case Kind::kEnum: return NumTypeSize(NumCodeOf(td));
    case Kind::kBoolean: return 2;
    default: return 0;
  }
}

// Zero or empty for an output (strings and paths emptied, keeping their handles).
void ResetOutput(const TypeDescriptor* td, void* out) {
  if (out == nullptr) return;
  switch (KindOf(td)) {
    case Kind::kString: (void)CopyStringHandle(nullptr, static_cast<Handle*>(out)); break;
    case Kind::kPath: (void)CopyPathHandle(nullptr, static_cast<Handle*>(out)); break;
    default: std::memset(out, 0, size_t(StoredSize(td))); break;
  }
}
// The default (null: zero or empty) into an output.
void StoreDefault(const TypeDescriptor* td, void* out, const void* dflt) {
  if (out == nullptr) return;
  if (dflt == nullptr) {
    ResetOutput(td, out);
    return;
  }
  switch (KindOf(td)) {
    case Kind::kString: (void)CopyStringHandle(*static_cast<const Handle*>(dflt), static_cast<Handle*>(out)); break;
    case Kind::kPath: (void)CopyPathHandle(*static_cast<const Handle*>(dflt), static_cast<Handle*>(out)); break;
    default: std::memmove(out, dflt, size_t(StoredSize(td))); break;
  }
}

// Stores a scanned number of numeric code `from` into an output of type td.
void StoreNumber(const TypeDescriptor* td, void* out, int32 from, const void* value) {
  if (out == nullptr) return;
  switch (KindOf(td)) {
    case Kind::kNumber:
    case Kind::kUnit: NumConvert(from, value, NumCodeOf(td), out); break;
    case Kind::kEnum: {
      floatExt im;
      floatExt x = NumToExt(from, value, &im);
      int64 v = x != x ? 0 : x <= -1 ? -1 : x >= 2147483647.0L ? 2147483647 : int64(x);
      uInt32 idx = uInt32(PinEnumIndex(td, v));
      NumConvert(kNumU32, &idx, NumCodeOf(td), out);
      break;
    }
    case Kind::kBoolean: {
      floatExt im;
      floatExt x = NumToExt(from, value, &im);
      uInt16 b = x != 0 ? 0x8000 : 0;
      std::memcpy(out, &b, 2);
      break;
    }
    default: break;
  }
}

// ---- Units: the one place where the engines meet the unit table ----

// The unit label of a value of a unit type under a conversion that shows units, and whether
// its base-unit value must first be converted: unitText (unitLen bytes) is the text written in
// braces when braces is true. When the text names a unit of the type's dimension the label is
// the text as written, factors receive {offset, scale} (shown value = value / scale - offset;
// the scan engine uses the same factors the other way) and the answer is true; a text that
// names no such unit gives "?" and the text; without braces the type's own unit label.
// Each call parses into its own unit record, so both threads may format at once.
bool FormatUnitLabel(const TypeDescriptor* td, const uInt8* unitText, int32 unitLen, bool braces, float64 factors[2],
                     uInt8* label, int32* labelLen) {
  factors[0] = 0;
  factors[1] = 1;
  *labelLen = 0;
  if (braces) {
    if (unitLen > kFmtUnitTextMax) unitLen = kFmtUnitTextMax;
    if (unitLen < 0) unitLen = 0;
    char text[kFmtUnitTextMax + 1];
    if (unitLen > 0) std::memcpy(text, unitText, size_t(unitLen));
    text[unitLen] = 0;
    float64 offset = 0, scale = 0;
    if (std::strlen(text) == size_t(unitLen) && UnitTextFactors(text, &offset, &scale, td) != 0 && scale != 0) {
      if (unitLen > 0) std::memcpy(label, unitText, size_t(unitLen));
      *labelLen = unitLen;
      factors[0] = offset;
      factors[1] = scale;
      return true;
    }
    label[0] = '?';
    if (unitLen > 0) std::memcpy(label + 1, unitText, size_t(unitLen));
    *labelLen = 1 + unitLen;
    return false;
  }
  int32 code;
  const int16* units = nullptr;
  if (!UnitDataType(td, false, &code, &units) || units == nullptr) return false;
  char text[kFmtUnitLabelMax];
  int32 n = UnitLabelText(units, text, int32(sizeof text));
  if (n > int32(sizeof text) - 1) n = int32(sizeof text) - 1;
  if (n > 0) std::memcpy(label, text, size_t(n));
  *labelLen = n;
  return false;
}

// ---- The grammar ----

bool IsLetter(uInt8 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
uInt8 Lower(uInt8 c) { return c >= 'A' && c <= 'Z' ? uInt8(c + 32) : c; }
bool IsScanWhite(uInt8 c) { return c == ' ' || c == '\t' || c == '\f' || c == kCR || c == kLF; }
bool IsIntLetter(uInt8 c) { return c == 'd' || c == 'u' || c == 'x' || c == 'o' || c == 'b'; }

int32 ReadDecimal(const uInt8** pp, const uInt8* end) {
  const uInt8* p = *pp;
  int32 v = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    v = v > (kMaxField - 9) / 10 ? kMaxField : v * 10 + (*p - '0');
    ++p;
  }
  *pp = p;
  return v;
}

// Skips the members of a set (p just after '[') and answers the position after its ']' (the end
// of the format when it is missing); the members are [*members, *members + *len).
const uInt8* SkipSet(const uInt8* p, const uInt8* end, const uInt8** members, int32* len) {
  const uInt8* start = p;
  if (p < end && *p == '^') ++p;
  if (p < end && *p == ']') ++p;
  while (p < end && *p != ']') {
    if (*p == '\\') (void)ParseEscapeChar(&p, end);
    else ++p;
  }
  *members = start;
  *len = int32(p - start);
  return p < end ? p + 1 : p;
}

// The membership table of a set's members.
void BuildSet(const uInt8* s, int32 len, uInt8 table[256]) {
  const uInt8* p = s;
  const uInt8* end = s + len;
  bool negated = false;
  if (p < end && *p == '^') {
    negated = true;
    ++p;
  }
  std::memset(table, negated ? 1 : 0, 256);
  const uInt8 member = negated ? 0 : 1;
  while (p < end) {
    const uInt8 a = ParseEscapeChar(&p, end);
    if (p + 1 < end && *p == '-') {
      const uInt8* q = p + 1;
      const uInt8 b = ParseEscapeChar(&q, end);
      p = q;
      for (int32 c = a; c <= b; ++c) table[c] = member;
      continue;
    }
    table[a] = member;
  }
}

struct ConvSpec {
  bool left = false, plus = false, eng = false, zero = false;
  int32 width = 0;
  int32 precision = -1;
  bool braces = false;
  const uInt8* unit = nullptr;
  int32 unitLen = 0;
  uInt8 conv = 0;  // a lower-cased letter, '[' for a set, another byte as it is, 0 for none
  const uInt8* set = nullptr;
  int32 setLen = 0;
};

// Reads the conversion after a '%'. False when the flags run to the end of the format.
bool ReadSpec(const uInt8** pp, const uInt8* end, ConvSpec* s) {
  const uInt8* p = *pp;
  for (; p < end; ++p) {
    if (*p == '-') s->left = true;
    else if (*p == '+') s->plus = true;
    else if (*p == '^') s->eng = true;
    else if (*p == '0') s->zero = true;
    else break;
  }
  if (p == end) {
    *pp = p;
    return false;
  }
  s->width = ReadDecimal(&p, end);
  if (p < end && *p == '.') {
    ++p;
    s->precision = ReadDecimal(&p, end);
  }
  if (p < end && *p == '{') {
    ++p;
    const uInt8* q = p;
    while (q < end && *q != '}') ++q;
    s->braces = true;
    s->unit = p;
    s->unitLen = int32(q - p) > kFmtUnitTextMax ? kFmtUnitTextMax : int32(q - p);
    p = q < end ? q + 1 : q;
  }
  if (p < end && (*p == 'l' || *p == 'L' || *p == 'h')) ++p;
  if (p == end) {
    s->conv = 0;
  } else if (*p == '[') {
    p = SkipSet(p + 1, end, &s->set, &s->setLen);
    s->conv = '[';
  } else {
    s->conv = IsLetter(*p) ? Lower(*p) : *p;
    ++p;
  }
  *pp = p;
  return true;
}

// ---- Output ----

// Bytes written into a bounded buffer, or only counted (buf null). Never writes past cap.
struct Out {
  uInt8* buf = nullptr;
  int64 cap = 0;
  int64 n = 0;
  void Put(uInt8 c) {
    if (buf != nullptr && n < cap) buf[n] = c;
    ++n;
  }
  void Put(const uInt8* s, int64 len) {
    if (len <= 0) return;
    if (buf != nullptr && n < cap) std::memcpy(buf + n, s, size_t(len < cap - n ? len : cap - n));
    n += len;
  }
  void Fill(uInt8 c, int64 len) {
    if (len <= 0) return;
    if (buf != nullptr && n < cap) std::memset(buf + n, c, size_t(len < cap - n ? len : cap - n));
    n += len;
  }
};

const uInt8 kTrueText[] = {'T', 'R', 'U', 'E'};
const uInt8 kFalseText[] = {'F', 'A', 'L', 'S', 'E'};

// The format code of a numeric conversion (e, f, g and the others, s for a number).
int32 FloatCode(const ConvSpec& s, int32 nc, const void* value) {
  const int32 p = s.precision < 0 ? 6 : s.precision > 63 ? 63 : s.precision;
  const int32 eCode = p + 1 > 63 ? 63 : p + 1;
  int32 code;
  if (s.conv == 'e' || s.conv == 's' || s.conv == '[') code = eCode;
  else if (s.conv == 'g') code = UseExponentForm(nc, value, p) ? eCode : -p;
  else code = -p;
  if (s.eng && code >= 1 && code <= 63) code += 99;
  return code;
}

// One conversion with its value. False when path text could not be had.
bool FormatOne(const TypeDescriptor* td, const void* d, const ConvSpec& s, uInt8 point, Out* out) {
  const Kind kind = KindOf(td);
  const bool numLetter = s.conv != 's' && s.conv != '[';
  uInt8 num[kNumBufSize];
  const uInt8* text = nullptr;
  int32 n = 0;
  bool zeroPad = false;
  bool plusAllowed = true;
  uInt8 label[kFmtUnitLabelMax];
  int32 labelLen = 0;
  bool hasLabel = false;
  Ptr pathBlock = nullptr;

  if (kind == Kind::kString) {
    Handle h = d != nullptr ? *static_cast<const Handle*>(d) : nullptr;
    text = StrBytes(h);
    n = StrLength(h);
    if (s.precision > 0 && s.precision < n) n = s.precision;
  } else if (kind == Kind::kPath) {
    Path path = d != nullptr ? *static_cast<const Path*>(d) : nullptr;
    int32 count = -1;
    if (path != nullptr && FPathToText(path, &count) == kNoErr && count > 0) {
      if (out->buf == nullptr) {
        n = count;
      } else {
        pathBlock = DZNewPtr(count + 4);
        if (pathBlock == nullptr) return false;
        int32* counted = reinterpret_cast<int32*>(pathBlock);
        *counted = count;
        if (FPathToText(path, counted) == kNoErr) {
          text = pathBlock + 4;
          n = *counted;
        }
      }
    }
    if (s.precision > 0 && s.precision < n) n = s.precision;
    zeroPad = s.zero;
    plusAllowed = false;
  } else if (kind == Kind::kEnum && !numLetter) {
    int32 idx = PinEnumIndex(td, d != nullptr ? int64(NumToUInt32(NumCodeOf(td), d)) : 0);
    if (!EnumName(td, idx, &text, &n)) n = 0;
  } else if (kind == Kind::kBoolean && !numLetter) {
    bool on = d != nullptr && (*static_cast<const uInt16*>(d) & 0x8000) != 0;
    text = on ? kTrueText : kFalseText;
    n = on ? 4 : 5;
  } else if (kind != Kind::kNone) {
    // Numbers: numerics, units, enums and booleans under numeric letters, numbers under s.
    int32 nc = NumCodeOf(td);
    const void* vp = d;
    uInt32 flag;
    float64 conv[2];
    if (kind == Kind::kBoolean) {
      flag = d != nullptr && (*static_cast<const uInt16*>(d) & 0x8000) != 0 ? 1 : 0;
      vp = &flag;
      nc = kNumU32;
    }
    if (kind == Kind::kUnit && !IsIntLetter(s.conv)) {
      float64 factors[2];
      hasLabel = true;
      if (FormatUnitLabel(td, s.unit, s.unitLen, s.braces, factors, label, &labelLen) && d != nullptr &&
          factors[1] != 0) {
        floatExt im;
        floatExt re = NumToExt(nc, d, &im);
        conv[0] = float64(re) / factors[1] - factors[0];
        conv[1] = float64(im) / factors[1];
        nc = IsComplexCode(nc) ? kNumCDbl : kNumDbl;
        vp = conv;
      }
    }
    int32 code;
    switch (s.conv) {
      case 'd': code = kFmtDec; break;
      case 'u': code = kFmtUDec; break;
      case 'x': code = kFmtHex; break;
      case 'o': code = kFmtOct; break;
      case 'b': code = kFmtBin; break;
      default: code = FloatCode(s, nc, vp); break;
    }
    n = FormatNumber(vp, nc, code, reinterpret_cast<char*>(num), kNumBufSize);
    if (n < 0) n = 0;
    if (n > kNumBufSize - 1) n = kNumBufSize - 1;
    const uInt8 rt = NumDecimalPoint();
    if ((code < kFmtDec || code > kFmtBin) && point != rt)
      for (int32 i = 0; i < n; ++i)
        if (num[i] == rt) num[i] = point;
    text = num;
    zeroPad = s.zero && numLetter;
  }

  const int64 w = s.width;
  const bool neg = n > 0 && text != nullptr && text[0] == '-';
  const bool sign = s.plus && !neg && plusAllowed;
  const uInt8 pad = zeroPad ? '0' : ' ';
  if (!s.left) {
    if (pad == '0' && neg) {
      out->Put('-');
      out->Fill('0', w - n);
      out->Put(text != nullptr ? text + 1 : nullptr, n - 1);
    } else {
      if (sign) out->Put('+');
      out->Fill(pad, w - n - (sign ? 1 : 0));
      out->Put(text, n);
    }
  } else {
    if (sign) out->Put('+');
    out->Put(text, n);
    out->Fill(' ', w - n - (sign ? 1 : 0));
  }
  if (hasLabel && labelLen > 0) {
    out->Put(' ');
    out->Put(label, labelLen);
  }
  if (pathBlock != nullptr) DZDisposePtr(pathBlock);
  return true;
}

// The format walk shared by the engine and the length bound. count 0: the single value
// (type, data); count n: the list at data. False when path text could not be had.
bool FormatWalk(const TypeDescriptor* type, const void* data, const uInt8* fmt, int32 fmtLen, int32 count, Out* out) {
  const TypedArg* list = static_cast<const TypedArg*>(data);
  uInt8 point = NumDecimalPoint();
  const uInt8* p = fmt;
  const uInt8* end = fmt + (fmtLen > 0 ? fmtLen : 0);
  int32 used = 0;
  while (p < end) {
    const uInt8 c = *p;
    if (c == '\\') {
      out->Put(ParseEscapeChar(&p, end));
      continue;
    }
    if (c != '%') {
      int32 step = TNextCharIndex(fmt, int32(p - fmt), StandardFontNumbers[kStdAppFont]) - int32(p - fmt);
      if (step < 1 || step > end - p) step = 1;
      out->Put(p, step);
      p += step;
      continue;
    }
    ++p;
    if (p == end) {
      out->Put('%');
      break;
    }
    if (*p == '%') {
      out->Put('%');
      ++p;
      continue;
    }
    if (DecimalSepSyntax(&p, end, &point)) continue;
    const bool have = count > 0 ? used < count : used == 0;
    if (!have) {
      out->Put('%');  // the rest of the conversion is literal text
      continue;
    }
    ConvSpec s;
    if (!ReadSpec(&p, end, &s)) {
      out->Put('%');
      break;
    }
    const TypeDescriptor* td = count > 0 ? list[used].type : type;
    const void* d = count > 0 ? list[used].data : data;
    ++used;
    if (!FormatOne(td, d, s, point, out)) return false;
  }
  return true;
}

// ---- Scanning ----

// A parsing copy of number text in which the call's decimal point reads as '.' and the
// run-time's point (when it differs and is not '.') reads as no point at all. Only the bytes
// that can belong to a number are copied, so the copy ends where any number must end.
struct NumberText {
  uInt8 local[kNumBufSize];
  Ptr block = nullptr;
  const uInt8* text = nullptr;
  int32 len = 0;
  uInt8 point = '.';  // the decimal point of the text
  ~NumberText() {
    if (block != nullptr) DZDisposePtr(block);
  }
  static bool MayBelong(uInt8 c, uInt8 point, uInt8 rt) {
    if ((c >= '0' && c <= '9') || c == ' ' || c == '\t' || c == '+' || c == '-' || c == '.') return true;
    if (c == point || c == rt) return true;
    const uInt8 l = Lower(c);
    return l == 'e' || l == 'i' || l == 'n' || l == 'f' || l == 'a';
  }
  // False when the copy could not be had.
  bool Make(const uInt8* in, int32 n, uInt8 point) {
    const uInt8 rt = NumDecimalPoint();
    if (point == rt) {
      text = in;
      len = n;
      this->point = point;
      return true;
    }
    int32 m = 0;
    while (m < n && MayBelong(in[m], point, rt)) ++m;
    uInt8* dst = local;
    if (m > kNumBufSize) {
      block = DZNewPtr(m);
      if (block == nullptr) return false;
      dst = block;
    }
    for (int32 i = 0; i < m; ++i) {
      uInt8 c = in[i];
      if (c == point) c = '.';
      else if (c == rt && rt != '.') c = kNotAPoint;
      dst[i] = c;
    }
    text = dst;
    len = m;
    return true;
  }
};

struct ScanTarget {
  const TypeDescriptor* td;
  void* out;
  const void* dflt;
};

// The token of a string or boolean word in list mode: blanks and tabs skipped, then at most
// limit bytes up to white space. Answers the token's start; *len its length.
int32 ReadToken(const uInt8* in, int32 inLen, int32 i, int32 width, int32* len) {
  while (i < inLen && (in[i] == ' ' || in[i] == '\t')) ++i;
  const int32 left = inLen - i;
  const int32 limit = width == 0 || width > left ? left : width;
  int32 n = 0;
  while (n < limit && !IsScanWhite(in[i + n])) ++n;
  *len = n;
  return i;
}

bool EqualNoCase(const uInt8* s, int32 n, const char* word) {
  int32 k = int32(std::strlen(word));
  if (k != n) return false;
  for (int32 i = 0; i < n; ++i)
    if (Lower(s[i]) != Lower(uInt8(word[i]))) return false;
  return true;
}
// 1 TRUE, 0 FALSE, -1 not a boolean word.
int32 BooleanWord(const uInt8* s, int32 n) {
  if (n == 1) {
    switch (s[0]) {
      case 'y':
      case 'Y':
      case 't':
      case 'T': return 1;
      case 'n':
      case 'N':
      case 'f':
      case 'F': return 0;
      default: return -1;
    }
  }
  if (EqualNoCase(s, n, "TRUE") || EqualNoCase(s, n, "ON") || EqualNoCase(s, n, "YES")) return 1;
  if (EqualNoCase(s, n, "FALSE") || EqualNoCase(s, n, "OFF") || EqualNoCase(s, n, "NO")) return 0;
  return -1;
}
void StoreBoolean(void* out, int32 on) {
  if (out == nullptr) return;
  uInt16 b = on ? 0x8000 : 0;
  std::memcpy(out, &b, 2);
}
void StoreText(const TypeDescriptor* td, void* out, const uInt8* s, int32 n) {
  if (out == nullptr) return;
  Handle* slot = static_cast<Handle*>(out);
  // A handle that cannot be had keeps its old value; the scan goes on.
  if (KindOf(td) == Kind::kPath) (void)FTextToPath(s, n, slot);
  else (void)SetStringBytes(slot, s, n);
}
// Index of the enum name equal to the text, -1 when none is.
int32 EnumExact(const TypeDescriptor* td, const uInt8* s, int32 n) {
  const int32 count = EnumCount(td);
  for (int32 j = 0; j < count; ++j) {
    const uInt8* name;
    int32 len;
    if (EnumName(td, j, &name, &len) && len == n && std::memcmp(name, s, size_t(n)) == 0) return j;
  }
  return -1;
}
void StoreEnumIndex(const TypeDescriptor* td, void* out, int32 idx) {
  if (out == nullptr) return;
  uInt32 v = uInt32(PinEnumIndex(td, idx));
  NumConvert(kNumU32, &v, NumCodeOf(td), out);
}

// A number scanned for a unit type under a unit in braces is in that unit: it is stored in base
// units, (value + offset) x scale, when the unit text names a unit of the type's dimension.
void ToBaseUnits(const ConvSpec& s, const TypeDescriptor* td, floatExt* re, floatExt* im) {
  if (!s.braces || KindOf(td) != Kind::kUnit) return;
  float64 factors[2];
  uInt8 label[kFmtUnitLabelMax];
  int32 labelLen;
  if (!FormatUnitLabel(td, s.unit, s.unitLen, true, factors, label, &labelLen)) return;
  *re = (*re + factors[0]) * factors[1];
  *im = *im * factors[1];
}

enum class ConvResult { kTaken, kNothing, kNoMemory };
enum class ConvClass { kInteger, kFloat, kText };

// One conversion from in[*pos]; *pos moves past what was taken.
ConvResult ScanOne(const ConvSpec& s, const ScanTarget& t, const uInt8* in, int32 inLen, int32* pos, uInt8 point,
                   bool listMode, ConvClass* cls) {
  const Kind kind = KindOf(t.td);
  const int32 i = *pos;
  const int32 left = inLen - i;
  const int32 w = s.width == 0 || s.width > left ? left : s.width;
  const bool isText = kind == Kind::kString || kind == Kind::kPath;

  if (s.conv == '[') {
    *cls = ConvClass::kText;
    uInt8 table[256];
    BuildSet(s.set, s.setLen, table);
    int32 n = 0;
    while (n < w && table[in[i + n]]) ++n;
    const uInt8* text = in + i;
    switch (kind) {
      case Kind::kEnum: {
        int32 idx = EnumExact(t.td, text, n);
        if (idx < 0) return ConvResult::kNothing;
        StoreEnumIndex(t.td, t.out, idx);
        break;
      }
      case Kind::kPath:
        StoreText(t.td, t.out, text, n);
        *pos = i + n;
        return ConvResult::kTaken;
      case Kind::kString:
        if (n == 0) return ConvResult::kNothing;
        StoreText(t.td, t.out, text, n);
        break;
      case Kind::kBoolean: {
        int32 b = BooleanWord(text, n);
        if (b < 0) return ConvResult::kNothing;
        StoreBoolean(t.out, b);
        break;
      }
      default:
        if (n == 0) return ConvResult::kNothing;
        break;
    }
    *pos = i + n;
    return ConvResult::kTaken;
  }

  if (isText) {
    *cls = ConvClass::kText;
    int32 start = i;
    int32 n = w;
    if (listMode) start = ReadToken(in, inLen, i, s.width, &n);
    if (n == 0) return ConvResult::kNothing;
    StoreText(t.td, t.out, in + start, n);
    *pos = start + n;
    return ConvResult::kTaken;
  }

  if (s.conv == 's' && kind == Kind::kEnum) {
    *cls = ConvClass::kText;
    const int32 count = EnumCount(t.td);
    int32 best = -1, bestLen = 0;
    for (int32 j = 0; j < count; ++j) {
      const uInt8* name;
      int32 len;
      if (EnumName(t.td, j, &name, &len) && len > bestLen && len <= left &&
          std::memcmp(name, in + i, size_t(len)) == 0) {
        best = j;
        bestLen = len;
      }
    }
    if (best < 0) return ConvResult::kNothing;
    StoreEnumIndex(t.td, t.out, best);
    *pos = i + bestLen;
    return ConvResult::kTaken;
  }

  if (s.conv == 's' && kind == Kind::kBoolean) {
    *cls = ConvClass::kText;
    int32 n;
    int32 start = ReadToken(in, inLen, i, s.width, &n);
    int32 b = BooleanWord(in + start, n);
    if (b < 0) return ConvResult::kNothing;
    StoreBoolean(t.out, b);
    *pos = start + n;
    return ConvResult::kTaken;
  }

  const int32 nc = kind == Kind::kNone ? kNumDbl : NumCodeOf(t.td);
  if (IsIntLetter(s.conv)) {
    *cls = ConvClass::kInteger;
    const uInt8* q = in + i;
    int64 v;
    switch (s.conv) {
      case 'd': v = ParseDecInt(&q, w, nc); break;
      case 'u': v = ParseDecUInt(&q, w, nc); break;
      case 'x': v = ParseHexInt(&q, w, nc); break;
      case 'o': v = ParseOctInt(&q, w, nc); break;
      default: v = ParseBinInt(&q, w, nc); break;
    }
    if (q == in + i) return ConvResult::kNothing;
    if (kind != Kind::kNone) {
      if (nc == kNumI64 || nc == kNumU64) {
        StoreNumber(t.td, t.out, nc, &v);
      } else {
        int32 v32 = int32(v);
        StoreNumber(t.td, t.out, s.conv == 'd' ? kNumI32 : kNumU32, &v32);
      }
    }
    *pos = int32(q - in);
    return ConvResult::kTaken;
  }

  *cls = ConvClass::kFloat;
  NumberText nt;
  if (IsComplexCode(nc)) {
    if (!nt.Make(in + i, left, point)) return ConvResult::kNoMemory;
    const int32 n = ScanNumberText(nt.text, nt.len, nt.point);
    if (n == 0) return ConvResult::kNothing;
    floatExt value[2] = {0, 0};
    if (TextToNumeric(nt.text, n, kNumCExt, value, 0, 0, nullptr) == 0) {
      // The real part alone when the rest does not read as a complex number.
      const uInt8* q = nt.text;
      (void)TextToExtInto(&q, n, &value[0]);
    }
    ToBaseUnits(s, t.td, &value[0], &value[1]);
    StoreNumber(t.td, t.out, kNumCExt, value);
    *pos = i + n;
    return ConvResult::kTaken;
  }
  if (!nt.Make(in + i, w, point)) return ConvResult::kNoMemory;
  const uInt8* q = nt.text;
  floatExt x;
  if (TextToExtInto(&q, nt.len, &x) == 0 || q == nt.text) return ConvResult::kNothing;
  floatExt im = 0;
  ToBaseUnits(s, t.td, &x, &im);
  if (kind != Kind::kNone) StoreNumber(t.td, t.out, kNumExt, &x);
  *pos = i + int32(q - nt.text);
  return ConvResult::kTaken;
}

struct ScanState {
  // Single-value mode.
  const TypeDescriptor* type;
  const void* dflt;
  void* out;
  // List mode (count > 0).
  const void* const* defaults;
  TypedArgList* list;
  int32 count;
};

int32 ScanWalk(const ScanState& st, const uInt8* fmt, int32 fmtLen, const uInt8* in, int32 inLen) {
  const bool listMode = st.count > 0;
  TypedArg* args = listMode ? st.list->args : nullptr;
  uInt8 point = NumDecimalPoint();
  const uInt8* p = fmt;
  const uInt8* end = fmt + (fmtLen > 0 ? fmtLen : 0);
  if (inLen < 0) inLen = 0;
  int32 i = 0;
  int32 begun = 0;
  int32 lastEnd = 0;
  bool failed = false;
  int32 failStart = 0;  // where the result counts from
  int32 failPos = 0;    // where the scan stood

  while (p < end && !failed) {
    const uInt8 c = *p;
    if (c == ' ' || c == '\t' || c == '\f') {
      while (i < inLen && IsScanWhite(in[i])) ++i;
      ++p;
      continue;
    }
    if (c == '%' && p + 1 < end && p[1] != '%') {
      const uInt8* q = p + 1;
      if (DecimalSepSyntax(&q, end, &point)) {
        p = q;
        continue;
      }
      const bool have = listMode ? begun < st.count : begun == 0;
      ConvSpec s;
      if (have && ReadSpec(&q, end, &s)) {
        ScanTarget t;
        if (listMode) {
          t = {args[begun].type, args[begun].data, st.defaults != nullptr ? st.defaults[begun] : nullptr};
        } else {
          t = {st.type, st.out, st.dflt};
        }
        const Kind kind = KindOf(t.td);
        if (kind == Kind::kNumber || kind == Kind::kUnit)
          while (i < inLen && IsScanWhite(in[i])) ++i;
        if (i >= inLen) {
          // Input used up with a conversion left: the end test fails here.
          failed = true;
          failStart = failPos = i;
          break;
        }
        ++begun;
        const int32 start = i;
        ConvClass cls = ConvClass::kText;
        ConvResult r = ScanOne(s, t, in, inLen, &i, point, listMode, &cls);
        if (r == ConvResult::kTaken) {
          lastEnd = i;
          p = q;
          continue;
        }
        i = start;
        if (!listMode && r == ConvResult::kNothing && cls != ConvClass::kText) {
          StoreDefault(t.td, t.out, t.dflt);
          p = q;
          continue;
        }
        if (listMode && t.dflt == nullptr) ResetOutput(t.td, t.out);
        failed = true;
        failStart = failPos = start;
        break;
      }
    }
    // A literal byte: '%' (of "%%" or with no argument left), an escape or itself.
    uInt8 b;
    if (c == '%') {
      b = '%';
      p += p + 1 < end && p[1] == '%' ? 2 : 1;
    } else if (c == '\\') {
      b = ParseEscapeChar(&p, end);
    } else {
      b = c;
      ++p;
    }
    if (i >= inLen || in[i] != b) {
      failed = true;
      failStart = lastEnd;
      failPos = i;
      break;
    }
    ++i;
  }

  if (!listMode) {
    if (failed) {
      StoreDefault(st.type, st.out, st.dflt);
      return inLen;
    }
    if (begun == 0) StoreDefault(st.type, st.out, st.dflt);
    return inLen - i;
  }
  if (!failed) return inLen - i;
  if (st.defaults != nullptr) {
    for (int32 k = begun; k < st.count; ++k)
      if (st.defaults[k] == nullptr && args[k].data != nullptr) ResetOutput(args[k].type, args[k].data);
  }
  const bool inputLeft = failPos < inLen;
  st.list->failed = uInt32(inputLeft && begun != 0 ? begun : begun + 1);
  return inLen - failStart;
}

// ---- Spreadsheet strings ----

// Element step of the spreadsheet conversions: 4 for strings, the numeric size for numbers;
// 0 for element types they do not handle.
int32 CellStep(const TypeDescriptor* elem) {
  if (elem == nullptr) return 0;
  switch (KindOf(elem)) {
    case Kind::kString: return 4;
    case Kind::kNumber:
    case Kind::kEnum:
    case Kind::kUnit: return NumTypeSize(NumCodeOf(elem));
    default: return 0;
  }
}

void DefaultCellFormat(const TypeDescriptor* elem, Handle format, const uInt8** fmt, int32* len) {
  static const uInt8 kS[] = {'%', 's'};
  static const uInt8 kG[] = {'%', 'g'};
  *len = StrLength(format);
  if (*len > 0) {
    *fmt = StrBytes(format);
  } else {
    *fmt = KindOf(elem) == Kind::kString ? kS : kG;
    *len = 2;
  }
}

// Writes the cells of a non-empty array in row-major order, each page of three or more
// dimensions between its header line and an empty line. Iterative: the dimension count comes
// from the caller and may be large.
struct SheetWriter {
  const TypeDescriptor* elem;
  int32 n;
  int32 step;
  const int32* sizes;
  int32* index;
  const uInt8* fmt;
  int32 fmtLen;
  const uInt8* delim;
  int32 delimLen;
  bool noMemory = false;

  void Header(Out* out) {
    out->Put('[');
    for (int32 k = 0; k < n; ++k) {
      if (k > 0) {
        out->Put(',');
        out->Put(' ');
      }
      char digits[16];
      int32 len = LongToDecStr(k < n - 2 ? index[k] : 0, digits);
      out->Put(reinterpret_cast<const uInt8*>(digits), len);
    }
    out->Put(']');
    out->Put(kCR);
    out->Put(kLF);
  }
  void Write(const uInt8* cell, int32 count, Out* out) {
    std::memset(index, 0, size_t(4 * n));
    const int32 last = n - 1;
    for (int32 e = 0; e < count && !noMemory; ++e) {
      if (n >= 3 && index[last] == 0 && index[last - 1] == 0) Header(out);
      Out cellOut;
      cellOut.buf = out->buf != nullptr ? out->buf + out->n : nullptr;
      cellOut.cap = out->buf != nullptr && out->cap > out->n ? out->cap - out->n : 0;
      if (!FormatWalk(elem, cell, fmt, fmtLen, 0, &cellOut)) noMemory = true;
      out->n += cellOut.n;
      cell += step;
      const bool rowEnd = index[last] == sizes[last] - 1;
      if (rowEnd) {
        out->Put(kCR);
        out->Put(kLF);
      } else {
        out->Put(delim, delimLen);
      }
      if (n >= 3 && rowEnd && index[last - 1] == sizes[last - 1] - 1) {
        out->Put(kCR);
        out->Put(kLF);
      }
      for (int32 d = last; d >= 0; --d) {
        if (++index[d] < sizes[d]) break;
        index[d] = 0;
      }
    }
  }
};

bool IsLineEnd(uInt8 c) { return c == kCR || c == kLF; }
// Past the line end at i (CR LF counts as one).
int32 SkipLineEnd(const uInt8* t, int32 len, int32 i) {
  if (i < len && t[i] == kCR) return i + 1 < len && t[i + 1] == kLF ? i + 2 : i + 1;
  if (i < len && t[i] == kLF) return i + 1;
  return i;
}
// Past the rest of the line at i and its line end.
int32 SkipLine(const uInt8* t, int32 len, int32 i) {
  while (i < len && !IsLineEnd(t[i])) ++i;
  return SkipLineEnd(t, len, i);
}
bool DelimAt(const uInt8* t, int32 len, int32 i, const uInt8* delim, int32 delimLen) {
  return delimLen <= len - i && std::memcmp(t + i, delim, size_t(delimLen)) == 0;
}

}  // namespace

extern "C" {

// ---- Small routines ----

int32 DecimalSepSyntax(const uInt8** pos, const uInt8* end, uInt8* point) {
  const uInt8* p = *pos;
  if (p >= end) return 0;
  if (*p == ';') {
    *point = NumDecimalPoint();
    *pos = p + 1;
    return 1;
  }
  const uInt8* q = p;
  const uInt8 c = ParseEscapeChar(&q, end);
  if (IsPunct(c) && q < end && *q == ';') {
    *point = c;
    *pos = q + 1;
    return 1;
  }
  return 0;
}

int32 DecimalExponent(int32 type, const void* value) {
  const float64 x = float64(NumToExt(type, value, nullptr));
  if (x == 0) return 1;
  if (std::isinf(x) || std::isnan(x)) return (type & 15) == kNumExt ? 7 : 3;
  const int32 e = int32(std::trunc(std::log10(std::fabs(x))));
  return e > 0 ? e : e - 1;
}

int32 UseExponentForm(int32 type, const void* value, int32 precision) {
  auto exp = [precision](int32 e) { return e < -4 || e > precision; };
  if (IsComplexCode(type & 15)) {
    floatExt im;
    floatExt re = NumToExt(type, value, &im);
    if ((type & 15) == kNumCExt) return exp(DecimalExponent(kNumExt, &re)) || exp(DecimalExponent(kNumExt, &im));
    float64 r = float64(re), i = float64(im);
    return exp(DecimalExponent(kNumDbl, &r)) || exp(DecimalExponent(kNumDbl, &i));
  }
  return exp(DecimalExponent(type, value)) ? 1 : 0;
}

int32 ScanNumberText(const uInt8* text, int32 len, uInt8 point) {
  if (text == nullptr || len <= 0) return 0;
  auto blank = [](uInt8 c) { return c == ' ' || c == '\t'; };
  auto digit = [](uInt8 c) { return c >= '0' && c <= '9'; };
  auto isPoint = [point](uInt8 c) { return c == point || c == '.'; };
  // Digits, a point and digits, an exponent, from p; answers the end and whether a digit came.
  auto mantissa = [&](int32 p, bool* any) {
    *any = false;
    while (p < len && digit(text[p])) ++p, *any = true;
    if (p < len && isPoint(text[p])) {
      ++p;
      while (p < len && digit(text[p])) ++p, *any = true;
    }
    if (*any && p < len && (text[p] == 'e' || text[p] == 'E')) {
      int32 q = p + 1;
      if (q < len && (text[q] == '+' || text[q] == '-')) ++q;
      if (q < len && digit(text[q])) {
        while (q < len && digit(text[q])) ++q;
        p = q;
      }
    }
    return p;
  };
  int32 p = 0;
  while (p < len && blank(text[p])) ++p;
  if (p < len && (text[p] == '+' || text[p] == '-')) ++p;
  while (p < len && blank(text[p])) ++p;
  if (p >= len || !(digit(text[p]) || isPoint(text[p]))) return 0;
  bool any;
  p = mantissa(p, &any);
  if (!any) return 0;
  const int32 real = p;
  while (p < len && blank(text[p])) ++p;
  if (p < len && text[p] == 'i') return p + 1;
  if (p < len && (text[p] == '+' || text[p] == '-')) {
    int32 q = p + 1;
    while (q < len && blank(text[q])) ++q;
    q = mantissa(q, &any);
    while (q < len && blank(text[q])) ++q;
    if (any && q < len && text[q] == 'i') return q + 1;
  }
  return real;
}

// ---- The checker and the default format ----

int32 CheckFormatTypes(void* context, const uInt8* fmt, int32 fmtLen, int32 count, TypedArgList* args, int32 flag) {
  (void)context;
  (void)flag;
  if (args != nullptr) args->failed = 0;
  const uInt8* p = fmt;
  const uInt8* end = fmt + (fmtLen > 0 ? fmtLen : 0);
  int32 k = 0;
  uInt8 point;
  while (p < end) {
    const uInt8 c = *p++;
    if (c == '\\') {
      if (p < end) ++p;
      continue;
    }
    if (c != '%') continue;
    if (p == end) break;
    if (*p == '%') {
      ++p;
      continue;
    }
    if (DecimalSepSyntax(&p, end, &point)) continue;
    ++k;
    if (k > count || args == nullptr) return kFmtErrTooFewArgs;
    const TypeDescriptor* td = args->args[k - 1].type;
    const uInt8 code = td != nullptr ? td->code : 0;
    auto fail = [&](int32 e) {
      args->failed = uInt32(k);
      return e;
    };
    while (p < end && (*p == '-' || *p == '+' || *p == '^' || *p == '0')) ++p;
    (void)ReadDecimal(&p, end);
    if (p < end && *p == '.') {
      ++p;
      (void)ReadDecimal(&p, end);
    }
    if (p < end && *p == '{') {
      if (code < kTDUnitSgl || code > kTDUnitCExt) return fail(kFmtErrArgType);
      while (p < end && *p != '}') ++p;
      if (p < end) ++p;
    }
    if (p < end && (*p == 'l' || *p == 'L')) ++p;
    uInt8 letter;
    if (p < end && *p == '[') {
      const uInt8* members;
      int32 len;
      p = SkipSet(p + 1, end, &members, &len);
      letter = 's';
    } else {
      letter = p < end ? Lower(*p++) : 0;
      const bool known = letter == 'b' || letter == 'd' || letter == 'e' || letter == 'f' || letter == 'g' ||
                         letter == 'o' || letter == 'u' || letter == 'x' || letter == 's';
      if (!known) return fail(kFmtErrConversion);
    }
    const Kind kind = KindOf(td);
    if (letter == 's') {
      if (kind != Kind::kString && kind != Kind::kPath && kind != Kind::kEnum && kind != Kind::kBoolean)
        return fail(kFmtErrArgType);
    } else if (!((code >= 1 && code <= 30) || code == kTDBoolean)) {
      return fail(kFmtErrArgType);
    }
  }
  return k < count ? kFmtErrTooManyArgs : 0;
}

void DefaultFormatForType(PStr buffer, const TypedArgList* args, int32 count) {
  int32 n = 0;
  for (int32 k = 0; k < count && args != nullptr; ++k) {
    const TypeDescriptor* td = args->args[k].type;
    const uInt8 code = td != nullptr ? td->code : 0;
    const Kind kind = KindOf(td);
    char conv;
    if (kind == Kind::kString || kind == Kind::kPath || kind == Kind::kBoolean || kind == Kind::kEnum) {
      conv = 's';
    } else if (code >= 1 && code <= 30 && (code & ~0x10) > 8) {
      conv = 'f';
    } else if (code >= 1 && code <= 8) {
      conv = 'd';
    } else {
      MG_FAILURE("no default format for this type");
      conv = 's';  // keeps each later argument at its own conversion
    }
    if (n + 3 > 255) break;
    buffer[1 + n++] = '%';
    buffer[1 + n++] = uInt8(conv);
    buffer[1 + n++] = ' ';
  }
  if (n > 0) --n;  // the final blank
  buffer[0] = uInt8(n);
}

// ---- The engines ----

int32 FormatLength(const TypeDescriptor* type, const void* data, const uInt8* fmt, int32 fmtLen, int32 count) {
  Out out;
  if (!FormatWalk(type, data, fmt, fmtLen, count, &out)) return -1;
  return out.n > kMaxText ? -1 : int32(out.n);
}

uInt8* FormatEngine(const TypeDescriptor* type, const void* data, const uInt8* fmt, int32 fmtLen, uInt8* out,
                    int32 capacity, int32 count) {
  Out o;
  o.buf = out;
  o.cap = capacity > 0 ? capacity : 0;
  if (!FormatWalk(type, data, fmt, fmtLen, count, &o)) return nullptr;
  return out + (o.n > o.cap ? o.cap + 1 : o.n);
}

int32 ScanEngine(const TypeDescriptor* type, const uInt8* fmt, int32 fmtLen, const uInt8* in, int32 inLen,
                 const void* defaults, void* outputs, int32 count) {
  ScanState st{};
  if (count > 0) {
    st.defaults = static_cast<const void* const*>(defaults);
    st.list = static_cast<TypedArgList*>(outputs);
    st.count = count;
  } else {
    st.type = type;
    st.dflt = defaults;
    st.out = outputs;
  }
  return ScanWalk(st, fmt, fmtLen, in, inLen);
}

}  // extern "C"

namespace {

// True when a string argument (or the single string value) holds the handle h.
bool StringArgHolds(const TypeDescriptor* type, const void* data, int32 count, Handle h) {
  if (h == nullptr) return false;
  if (count == 0) return KindOf(type) == Kind::kString && data != nullptr && *static_cast<const Handle*>(data) == h;
  const TypedArg* list = static_cast<const TypedArg*>(data);
  for (int32 k = 0; k < count; ++k)
    if (KindOf(list[k].type) == Kind::kString && list[k].data != nullptr &&
        *static_cast<const Handle*>(list[k].data) == h)
      return true;
  return false;
}

// The shared end of the two format entries: result = initial + the formatted text.
int32 FormatInto(const TypeDescriptor* type, const void* data, int32 count, const uInt8* fmt, int32 fmtLen,
                 Handle fmtHandle, Handle initial, Handle result) {
  if (result == nullptr) return kErrBadArg;
  // The text is built in a handle of its own when the result is also read from.
  const bool alias = fmtHandle == result || StringArgHolds(type, data, count, result) ||
                     (initial != nullptr && initial != result && StringArgHolds(type, data, count, initial));
  const int32 len = FormatLength(type, data, fmt, fmtLen, count);
  const int32 init = StrLength(initial);
  if (len < 0 || int64(len) + init > kMaxText) {
    (void)SetEmptyString(result);
    return kErrMemFull;
  }
  const int32 bound = init + len;
  Handle target = result;
  if (alias) {
    target = DZNewHandle(bound + 4);
    if (target == nullptr) return kErrMemFull;
  } else {
    MG_TRY(DZSetHandleSize(result, bound + 4));
  }
  if (initial != target && init > 0) std::memmove(*target + 4, *initial + 4, size_t(init));
  uInt8* start = *target + 4 + init;
  uInt8* end = FormatEngine(type, data, fmt, fmtLen, start, len, count);
  MgErr err = kNoErr;
  int32 written = 0;
  if (end == nullptr) {
    err = kErrMemFull;
  } else {
    written = init + int32(end - start);
    if (written > bound) {
      MG_FAILURE("formatted text longer than its bound");
      written = bound;
    }
  }
  if (target != result) {
    if (err == kNoErr) { err = SetStringBytes(&result, *target + 4, written); }
    DZDisposeHandle(target);
    if (err != kNoErr) (void)SetEmptyString(result);
    return err;
  }
  if (err != kNoErr) {
    (void)SetEmptyString(result);
    return err;
  }
  SetStrLength(result, written);
  return DZSetHandleSize(result, written + 4);
}

const TypeDescriptor* TypeAt(const uInt32* typeOffset, const uInt8* typeBase) {
  if (typeOffset == nullptr || typeBase == nullptr) return nullptr;
  return reinterpret_cast<const TypeDescriptor*>(typeBase + *typeOffset);
}

// Sets remaining (when given) to the last `left` bytes of the n at text.
MgErr SetRemaining(Handle remaining, const uInt8* text, int32 n, int32 left) {
  if (remaining == nullptr) return kNoErr;
  if (left < 0) left = 0;
  if (left > n) left = n;
  return SetStringBytes(&remaining, text + (n - left), left);
}

}  // namespace

extern "C" {

// ---- Routine-table entries ----

int32 FormatIntoString(void* context, Handle format, Handle initial, Handle result, int32 count, TypedArgList* args) {
  if (count < 0) count = 0;
  if (count > 0 && args == nullptr) return kErrBadArg;
  const int32 fmtLen = StrLength(format);
  uInt8 dflt[256];
  const uInt8* fmt;
  int32 len;
  if (fmtLen > 0) {
    int32 e = CheckFormatTypes(context, StrBytes(format), fmtLen, count, args, 0);
    if (e != 0) {
      if (result == nullptr) return -e;
      MG_TRY(SetEmptyString(result));
      return -e;
    }
    fmt = StrBytes(format);
    len = fmtLen;
  } else {
    DefaultFormatForType(dflt, args, count);
    fmt = dflt + 1;
    len = dflt[0];
  }
  return FormatInto(nullptr, count > 0 ? args->args : nullptr, count, fmt, len, format, initial, result);
}

int32 ScanFromString(void* context, Handle format, Handle input, Handle remaining, int32 offset, int32* offsetPast,
                     int32 count, void* const* defaults, TypedArgList* args) {
  const int32 inLen = StrLength(input);
  if (offset < 0 || offset > inLen || count < 1 || args == nullptr) return -1;
  int32 fmtLen = StrLength(format);
  uInt8 dflt[256];
  const uInt8* fmt;
  if (fmtLen > 0) {
    int32 e = CheckFormatTypes(context, StrBytes(format), fmtLen, count, args, 0);
    if (e != 0) return -e;
    fmt = StrBytes(format);
  } else {
    DefaultFormatForType(dflt, args, count);
    fmt = dflt + 1;
    fmtLen = dflt[0];
  }
  // String outputs may be the input or the format: scan from copies then.
  TextCopy inCopy, fmtCopy;
  const uInt8* in = StrBytes(input);
  const TypedArg* list = args->args;
  if (StringArgHolds(nullptr, list, count, input)) {
    in = inCopy.Take(in, inLen);
    if (in == nullptr) return kErrMemFull;
  }
  if (fmtLen > 0 && fmt == StrBytes(format) && StringArgHolds(nullptr, list, count, format)) {
    fmt = fmtCopy.Take(fmt, fmtLen);
    if (fmt == nullptr) return kErrMemFull;
  }
  args->failed = 0;
  const int32 left =
      ScanEngine(nullptr, fmt, fmtLen, in != nullptr ? in + offset : nullptr, inLen - offset, defaults, args, count);
  if (offsetPast != nullptr) *offsetPast = inLen - left;
  MG_TRY(SetRemaining(remaining, in, inLen, left));
  return args->failed != 0 ? -kScanErrMismatch : 0;
}

int32 FormatValueIntoString(Handle initial, const uInt32* typeOffset, const uInt8* typeBase, const void* value,
                            Handle format, Handle result) {
  const TypeDescriptor* td = TypeAt(typeOffset, typeBase);
  static const uInt8 kS[] = {'%', 's'};
  static const uInt8 kG[] = {'%', 'g'};
  const uInt8* fmt = StrBytes(format);
  int32 len = StrLength(format);
  if (len == 0) {
    fmt = KindOf(td) == Kind::kString ? kS : kG;
    len = 2;
  }
  return FormatInto(td, value, 0, fmt, len, format, initial, result);
}

int32 ScanValueFromString(Handle input, const uInt32* typeOffset, const uInt8* typeBase, const void* defaultValue,
                          void* output, Handle format, Handle remaining) {
  const TypeDescriptor* td = TypeAt(typeOffset, typeBase);
  static const uInt8 kS[] = {'%', 's'};
  static const uInt8 kG[] = {'%', 'g'};
  const uInt8* fmt = StrBytes(format);
  int32 len = StrLength(format);
  if (len == 0) {
    fmt = KindOf(td) == Kind::kString ? kS : kG;
    len = 2;
  }
  const int32 inLen = StrLength(input);
  const uInt8* in = StrBytes(input);
  TextCopy inCopy, fmtCopy;
  if (StringArgHolds(td, output, 0, input)) {
    in = inCopy.Take(in, inLen);
    if (in == nullptr) return kErrMemFull;
  }
  if (StringArgHolds(td, output, 0, format) && format != nullptr) {
    fmt = fmtCopy.Take(fmt, len);
    if (fmt == nullptr) return kErrMemFull;
  }
  const int32 left = ScanEngine(td, fmt, len, in, inLen, defaultValue, output, 0);
  return SetRemaining(remaining, in, inLen, left);
}

// ---- Spreadsheet strings ----

MgErr ArrayToSpreadsheetString(Handle array, const TypeDescriptor* elem, int16 nDims, Handle format, Handle result,
                               Handle delimiter) {
  if (result == nullptr) return kErrBadArg;
  const int32 step = CellStep(elem);
  if (step == 0 || nDims < 1) return kErrBadArg;
  const int32 n = nDims;
  const int32 header = AlignDataOffset(elem, 4 * n);
  int32 count = 0;
  if (array != nullptr && *array != nullptr) {
    if (DZGetHandleSize(array) < 4 * n) return kErrBadArg;
    count = ArrayElemCount(n, reinterpret_cast<const int32*>(*array));
    if (count < 0) return kErrMemFull;
    if (int64(DZGetHandleSize(array)) < int64(header) + int64(count) * step) return kErrBadArg;
  }
  Ptr block = DZNewPtrClear(8 * n);
  if (block == nullptr) return kErrMemFull;
  int32* index = reinterpret_cast<int32*>(block);
  int32* sizes = index + n;
  if (count > 0) std::memcpy(sizes, *array, size_t(4 * n));

  static const uInt8 kTabText[] = {kTab};
  const uInt8* delim = StrBytes(delimiter);
  int32 delimLen = StrLength(delimiter);
  if (delimLen == 0) {
    delim = kTabText;
    delimLen = 1;
  }
  const uInt8* fmt;
  int32 fmtLen;
  DefaultCellFormat(elem, format, &fmt, &fmtLen);
  // The format and delimiter are read while the result is written: copies when they are it.
  TextCopy fmtCopy, delimCopy;
  if (format == result && fmt == StrBytes(format)) fmt = fmtCopy.Take(fmt, fmtLen);
  if (delimiter == result && delim == StrBytes(delimiter)) delim = delimCopy.Take(delim, delimLen);
  if (fmt == nullptr || delim == nullptr) {
    DZDisposePtr(block);
    return kErrMemFull;
  }

  Out measure;
  SheetWriter w{elem, n, step, sizes, index, fmt, fmtLen, delim, delimLen};
  if (count > 0) w.Write(*array + header, count, &measure);
  MgErr err = kNoErr;
  if (w.noMemory || measure.n > kMaxText) err = kErrMemFull;
  if (err == kNoErr) err = DZSetHandleSize(result, int32(measure.n) + 4);
  int32 written = 0;
  if (err == kNoErr && count > 0) {
    Out out;
    out.buf = *result + 4;
    out.cap = measure.n;
    w.Write(*array + header, count, &out);
    if (w.noMemory) err = kErrMemFull;
    written = int32(out.n > out.cap ? out.cap : out.n);
    if (out.n > out.cap) MG_FAILURE("spreadsheet text longer than measured");
  }
  DZDisposePtr(block);
  if (err != kNoErr) {
    if (DZGetHandleSize(result) >= 4) SetStrLength(result, 0);
    return err;
  }
  SetStrLength(result, written);
  return DZSetHandleSize(result, written + 4);
}

MgErr SpreadsheetStringToArray(Handle text, Handle format, const TypeDescriptor* elem, int16 nDims, Handle* slot,
                               Handle delimiter) {
  if (slot == nullptr) return kErrBadArg;
  const int32 step = CellStep(elem);
  if (step == 0 || nDims < 1) return kErrBadArg;
  const int32 n = nDims;
  const bool pages3 = n >= 3;

  // The text and delimiter are read while the array's strings are written: copies.
  const int32 len = StrLength(text);
  TextCopy textCopy, delimCopy, fmtCopy;
  const uInt8* t = textCopy.Take(StrBytes(text), len);
  static const uInt8 kTabText[] = {kTab};
  const uInt8* delim = StrBytes(delimiter);
  int32 delimLen = StrLength(delimiter);
  if (delimLen == 0) {
    delim = kTabText;
    delimLen = 1;
  } else {
    delim = delimCopy.Take(delim, delimLen);
  }
  const uInt8* fmt;
  int32 fmtLen;
  DefaultCellFormat(elem, format, &fmt, &fmtLen);
  if (fmt == StrBytes(format)) fmt = fmtCopy.Take(fmt, fmtLen);
  if (t == nullptr || delim == nullptr || fmt == nullptr) return kErrMemFull;

  // Counting pass.
  int32 i = 0;
  if (pages3) i = SkipLine(t, len, i);
  int64 rows = 0, cols = 0, perPage = -1;
  int64 cur = 0;
  bool rowHasBytes = false;
  bool firstRow = true;
  bool afterRowEnd = false;
  while (i < len) {
    const uInt8 c = t[i];
    if (IsLineEnd(c)) {
      if (pages3 && afterRowEnd && !rowHasBytes) {
        // An empty line after a row: a page boundary, then the next page's header.
        if (perPage < 0) perPage = rows;
        i = SkipLineEnd(t, len, i);
        i = SkipLine(t, len, i);
        afterRowEnd = false;
        firstRow = true;
        cur = 0;
        continue;
      }
      if (!firstRow && cur == 0) cur = 1;
      ++rows;
      if (cur > cols) cols = cur;
      i = SkipLineEnd(t, len, i);
      cur = 0;
      rowHasBytes = false;
      firstRow = false;
      afterRowEnd = true;
      continue;
    }
    if (cur == 0) cur = 1;
    rowHasBytes = true;
    if (DelimAt(t, len, i, delim, delimLen)) {
      ++cur;
      i += delimLen;
    } else {
      ++i;
    }
  }
  if (rowHasBytes) {
    if (cur > cols) cols = cur;
    if (cols > 0) ++rows;
  }
  int64 pages = 1;
  if (pages3 && perPage >= 0) {
    pages = perPage > 0 ? (rows + perPage - 1) / perPage : 0;
    rows = perPage;
  }
  if (n == 1 && rows > 1) rows = 1;
  // rows and cols are below 2^31 each: check before multiplying.
  if (rows > 0 && cols > 0 && (pages > kArrayByteLimit / rows || pages * rows > kArrayByteLimit / cols))
    return kErrMemFull;
  const int64 total64 = pages * rows * cols;
  if (total64 >= kArrayByteLimit) return kErrMemFull;
  const int32 total = int32(total64);

  MG_TRY(SetArraySize(elem, n, slot, total));
  const int32 header = AlignDataOffset(elem, 4 * n);
  int32* dims = reinterpret_cast<int32*>(**slot);
  for (int32 k = 0; k < n; ++k) dims[k] = 1;
  dims[n - 1] = int32(cols);
  if (n >= 2) dims[n - 2] = int32(rows);

  // Cell pass.
  i = 0;
  int32 cellIndex = 0;
  for (int64 pg = 0; pg < pages; ++pg) {
    if (pages3) {
      if (i < len && t[i] == '[') ++i;
      for (int32 k = 0; k < n - 2; ++k) {
        int32 e = i;
        while (e < len && !IsLineEnd(t[e]) && t[e] != ',') ++e;
        const uInt8* q = t + i;
        int32 v = int32(ParseDecInt(&q, e - i, kNumI32));
        dims = reinterpret_cast<int32*>(**slot);
        if (v >= 0 && v < kArrayByteLimit && dims[k] <= v) dims[k] = v + 1;
        i = e < len && t[e] == ',' ? e + 1 : e;
      }
      i = SkipLine(t, len, i);
    }
    bool pageEnded = false;
    for (int64 r = 0; r < rows; ++r) {
      // A page whose rows run out early ends at its empty line.
      if (pages3 && (i >= len || IsLineEnd(t[i]))) pageEnded = true;
      bool lineDone = pageEnded;
      for (int64 c = 0; c < cols; ++c) {
        int32 s = i, e = i;
        if (!lineDone) {
          if (c == cols - 1) {
            while (e < len && !IsLineEnd(t[e])) ++e;
          } else {
            while (e < len && !IsLineEnd(t[e]) && !DelimAt(t, len, e, delim, delimLen)) ++e;
          }
        }
        uInt8* cell = **slot + header + int32(cellIndex) * step;
        (void)ScanEngine(elem, fmt, fmtLen, t + s, e - s, nullptr, cell, 0);
        ++cellIndex;
        if (!lineDone) {
          i = e;
          if (c < cols - 1 && DelimAt(t, len, i, delim, delimLen)) i += delimLen;
          else lineDone = true;
        }
      }
      if (!pageEnded) i = SkipLine(t, len, i);
    }
    if (pages3 && i < len && IsLineEnd(t[i])) i = SkipLineEnd(t, len, i);
  }

  dims = reinterpret_cast<int32*>(**slot);
  int64 product = 1;
  for (int32 k = 0; k < n; ++k) {
    product *= dims[k];
    if (product > total) break;
  }
  if (product != total) {
    for (int32 k = 0; k < n; ++k) dims[k] = 1;
    dims[n - 1] = int32(cols);
    if (n >= 2) dims[n - 2] = int32(rows);
    if (n >= 3) dims[n - 3] = int32(pages);
  }
  return kNoErr;
}

}  // extern "C"
