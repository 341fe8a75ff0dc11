// Configuration file: the INI file and section chosen at start-up, the ten value kinds with their
// text forms, and the application trailer that marks a built application.
#include "config.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "dbgtools.h"
#include "filemgr.h"
#include "memory.h"
#include "numkernel.h"
#include "support.h"
#include "support2.h"

namespace {

// The most a length byte can state, so a buffer of kMaxPStr + 1 holds the longest key with its
// zero.
constexpr int32 kMaxPStr = 255;
// Byte offsets in the trailer; the four-byte tag stands before them at 0, and every field is four
// bytes wide.
constexpr int32 kTrailerVersionOffset = 4;
constexpr int32 kTrailerUnusedOffset = 8;
constexpr int32 kTrailerFlagsOffset = 12;
constexpr int32 kTrailerRsrcOffset = 16;

// kUnknown makes IsBuiltApplication read the executable; the other two values are its remembered
// answer.
enum class BuiltState { kUnknown, kNo, kYes };

// Empty until ConfigOpen and again after ConfigClose; reading and writing both test the first byte
// to see whether a file has been chosen.
char gFileName[kConfigMaxFileName + 1];
char gSection[kConfigMaxFileName + 1];
char gExePath[kConfigMaxFileName + 1];
// While this is set, a given path is used as it stands, even an empty one, and the host is not
// asked for the module's name.
bool gExePathSet;  // set by ConfigSetExecutablePath
BuiltState gBuilt = BuiltState::kUnknown;
Handle gGrowBuf;  // the growing read buffer, made on the first long value
// A null member makes the font kind answer kErrNotSupported in that direction, reading or writing.
ConfigFontProcs gFontProcs;

bool IsBlank(uInt8 c) { return c == ' ' || c == '\t'; }

uInt8 ToLowerAscii(uInt8 c) { return (c >= 'A' && c <= 'Z') ? uInt8(c + 32) : c; }

bool EqualNoCase(const uInt8* a, int32 n, const char* b) {
  // The equal lengths are established first, so the loop cannot run past the end of b.
  if (int32(strlen(b)) != n) return false;
  for (int32 i = 0; i < n; ++i)
    if (ToLowerAscii(a[i]) != ToLowerAscii(uInt8(b[i]))) return false;
  return true;
}

// The key as a C string; false for a null key.
bool KeyToC(ConstPStr key, char (&out)[kMaxPStr + 1]) {
  if (!key) return false;
  // The length byte is at most 255, so the closing zero lands at out[255] at the latest.
  MoveBlock(key + 1, out, key[0]);
  out[key[0]] = 0;
  return true;
}

const char* ExecutablePath() {
  if (!gExePathSet && !gExePath[0]) {
    DWORD n = GetModuleFileNameA(nullptr, gExePath, sizeof gExePath);
    // A result as large as the buffer means that the path was cut. It is dropped rather than used,
    // and the next call asks again.
    if (n == 0 || n >= sizeof gExePath) gExePath[0] = 0;
  }
  return gExePath;
}

// The executable's file name without its directory and extension.
void ApplicationName(char* out, size_t size) {
  const char* path = ExecutablePath();
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  size_t n = strlen(name);
  // Only the last dot of the bare file name counts: "my.app.exe" gives "my.app", and dots in
  // directory names play no part.
  if (const char* dot = strrchr(name, '.')) n = size_t(dot - name);
  if (n >= size) n = size - 1;
  MoveBlock(name, out, int32(n));
  out[n] = 0;
}

// Only s is folded, so w must be given in lower case. This tests a prefix: text after the word
// does not prevent a match.
bool MatchWordNoCase(const uInt8* s, const uInt8* end, const char* w) {
  size_t n = strlen(w);
  if (size_t(end - s) < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (ToLowerAscii(s[i]) != uInt8(w[i])) return false;
  return true;
}

// Reads the key's text into the growing buffer, growing it until the text is shorter than it.
MgErr ReadLongValue(const char* key, const char** text, int32* len) {
  // The buffer is kept between calls. The text handed back lies inside it, so it must be decoded
  // before CutBackGrowBuffer or ConfigClose runs.
  if (!gGrowBuf) {
    gGrowBuf = AZNewHandle(kConfigGrowStep);
    if (!gGrowBuf) return kErrConfigAlloc;
  }
  for (;;) {
    int32 size = AZGetHandleSize(gGrowBuf);
    DWORD n = GetPrivateProfileStringA(gSection, key, "", reinterpret_cast<char*>(*gGrowBuf), DWORD(size), gFileName);
    // The host returns size - 1 when it cuts the text, so only a smaller count proves that all of
    // it arrived. A text of exactly size - 1 characters costs one more round.
    if (int32(n) < size - 1) {
      *text = reinterpret_cast<const char*>(*gGrowBuf);
      *len = int32(n);
      return kNoErr;
    }
    // Keeps the next size from overflowing int32.
    if (size > 0x7FFFFFFF - kConfigGrowStep) return kErrMemFull;
    if (AZSetHandleSize(gGrowBuf, size + kConfigGrowStep) != kNoErr) return kErrMemFull;
  }
}

}  // namespace

void ConfigClose() {
  gFileName[0] = 0;
  gSection[0] = 0;
  if (gGrowBuf) AZDisposeHandle(gGrowBuf);
  gGrowBuf = nullptr;
}

namespace {

void CutBackGrowBuffer() {
  // A failed shrink is ignored because the larger buffer still works.
  if (gGrowBuf && AZGetHandleSize(gGrowBuf) >= kConfigGrowCutBack) (void)AZSetHandleSize(gGrowBuf, kConfigGrowStep);
}

// Sizes the caller's handle variable to n bytes, making a handle when it holds none.
MgErr SizeValueHandle(Handle* hv, int32 n) {
  // The caller's variable must hold null or a live handle; a live one is resized and stays the
  // caller's.
  if (!*hv) {
    *hv = AZNewHandle(n);
    return *hv ? kNoErr : kErrConfigAlloc;
  }
  return AZSetHandleSize(*hv, n) == kNoErr ? kNoErr : kErrConfigAlloc;
}

// The caller's counted list of handles (u32 count, then the handles): its count, or -1 when the
// handle cannot hold what its count says.
int32 ListCount(Handle h) {
  if (!h || !*h) return -1;
  int32 size = AZGetHandleSize(h);
  if (size < 4) return -1;
  uInt32 count;
  MoveBlock(*h, &count, 4);
  // Dividing the size avoids a product that could wrap: a count of 0x40000000 times 4 would be 0
  // in 32 bits and pass.
  if (count > uInt32(size - 4) / 4) return -1;
  return int32(count);
}

// No range check here: i must be below what ListCount answered for the same list.
Handle ListItem(Handle h, int32 i) {
  Handle item;
  MoveBlock(*h + 4 + 4 * i, &item, 4);
  return item;
}

MgErr DecodeColor(const uInt8* t, int32 len, uInt32* v) {
  if (MatchWordNoCase(t, t + len, "transparent")) {
    *v = kConfigTransparent;
    return kNoErr;
  }
  const uInt8* p = t;
  uInt32 c = uInt32(ParseHexInt(&p, len, kNumU32));
  // An unmoved pointer means that no digit was read; *v then keeps its old value.
  if (p == t) return kErrConfigParse;
  *v = c;
  return kNoErr;
}

MgErr DecodeRect(const uInt8* t, int32 len, Rect* v) {
  const uInt8* p = t;
  const uInt8* end = t + len;
  int32 n[4];
  for (int32& x : n) {
    const uInt8* start = p;
    x = int32(ParseDecInt(&p, int32(end - p), kNumI16));
    if (p == start) return kErrConfigParse;
    // Any single character separates two numbers, so "1,2,3,4" and "1;2;3;4" read alike. The
    // caller's rectangle is written only after all four numbers were found.
    if (p < end) ++p;  // exactly one separator character
  }
  Rect r{int16(n[0]), int16(n[1]), int16(n[2]), int16(n[3])};
  MoveBlock(&r, v, sizeof r);
  return kNoErr;
}

MgErr DecodeString(const uInt8* t, int32 len, Handle* hv) {
  // Checked before the caller's handle is touched, since the length must fit the leading byte:
  // "abc" becomes four bytes, 3 and the letters.
  if (len > kMaxPStr) return kErrConfigParse;
  MG_TRY(SizeValueHandle(hv, len + 1));
  (**hv)[0] = uInt8(len);
  MoveBlock(t, **hv + 1, len);
  return kNoErr;
}

// The whole text must be one of the six words, in either case; a number such as "1" is a parse
// error and leaves *v alone.
MgErr DecodeBoolean(const uInt8* t, int32 len, int32* v) {
  for (const char* w : {"true", "yes", "on"})
    if (EqualNoCase(t, len, w)) {
      *v = 1;
      return kNoErr;
    }
  for (const char* w : {"false", "no", "off"})
    if (EqualNoCase(t, len, w)) {
      *v = 0;
      return kNoErr;
    }
  return kErrConfigParse;
}

MgErr DecodeInteger(const uInt8* t, int32 len, int32* v) {
  const uInt8* p = t;
  int32 x = int32(ParseDecInt(&p, len, kNumI32));
  // Only a text without a leading number fails; what follows the number is not examined.
  if (p == t) return kErrConfigParse;
  *v = x;
  return kNoErr;
}

MgErr DecodeFloat(const uInt8* t, int32 len, float32* v) {
  const uInt8* p = t;
  floatExt x;
  if (!TextToExtInto(&p, len, &x)) return kErrConfigParse;
  (void)ExtToNum(kNumSgl, v, x, 0);
  return kNoErr;
}

// Path errors are narrowed to two for the caller: lack of memory, and everything else as text that
// does not parse.
MgErr MapPathError(MgErr e) { return e == kErrMemFull ? kErrConfigAlloc : kErrConfigParse; }

MgErr DecodePath(const uInt8* t, int32 len, Path* path) {
  MgErr e = FTextToPath(t, len, path);
  return e ? MapPathError(e) : kNoErr;
}

// The items of a path list: ';' and blanks before an item are skipped, an item runs to the next
// ';' or the end. Calls fn(start, length) for each; answers the number of items.
template <typename Fn> int32 ForEachPathItem(const uInt8* t, int32 len, Fn fn) {
  // Since separators are skipped in runs, empty items vanish, while blanks after an item belong to
  // it: ";;a;b " gives "a" and "b ". A callback that returns false stops the walk and makes the
  // result -1.
  int32 i = 0, n = 0;
  for (;;) {
    while (i < len && (t[i] == ';' || IsBlank(t[i]))) ++i;
    if (i >= len) return n;
    int32 start = i;
    while (i < len && t[i] != ';') ++i;
    if (!fn(t + start, i - start)) return -1;
    ++n;
  }
}

void DisposePaths(Handle list, int32 n) {
  for (int32 i = 0; i < n; ++i)
    if (Path p = ListItem(list, i)) FDisposePath(p);
}

// The list is built aside and replaces the caller's (whose paths are released) only when every
// item parsed.
MgErr DecodePathList(const uInt8* t, int32 len, Handle* hv) {
  // A non-null handle must already hold a well-formed list, because the paths in it are going to
  // be disposed.
  if (*hv && ListCount(*hv) < 0) return kErrBadArg;
  // This first pass only counts, so the new list can be allocated at its full size.
  int32 n = ForEachPathItem(t, len, [](const uInt8*, int32) { return true; });
  if (n <= 0) return kErrConfigParse;
  if (n > (0x7FFFFFFF - 4) / 4) return kErrConfigAlloc;
  Handle fresh = AZNewHandleClear(4 + 4 * n);
  if (!fresh) return kErrConfigAlloc;
  int32 made = 0;
  MgErr err = kNoErr;
  ForEachPathItem(t, len, [&](const uInt8* item, int32 ilen) {
    Path p = nullptr;
    if (MgErr e = FTextToPath(item, ilen, &p); e != kNoErr) {
      // A path can have been made even though the conversion reported an error, and it is not yet
      // in the list, so it is released here.
      if (p) FDisposePath(p);
      err = MapPathError(e);
      return false;
    }
    MoveBlock(&p, *fresh + 4 + 4 * made, 4);
    // Counts the paths that fresh owns, which are exactly the ones released at the end when
    // something fails.
    ++made;
    return true;
  });
  if (err == kNoErr) {
    uInt32 c = uInt32(n);
    if (!*hv) {
      MoveBlock(&c, *fresh, 4);
      *hv = fresh;
      return kNoErr;
    }
    // Grow first (which keeps the old entries), so that a failure leaves the caller's list whole;
    // only then release the old paths and take the new ones.
    int32 old = ListCount(*hv);
    if (n > old && AZSetHandleSize(*hv, 4 + 4 * n) != kNoErr) {
      err = kErrConfigAlloc;
    } else {
      DisposePaths(*hv, old);
      // From here the paths belong to the caller's list, so fresh is disposed without disposing
      // them.
      MoveBlock(*fresh + 4, **hv + 4, 4 * n);
      MoveBlock(&c, **hv, 4);
      // Failure to shrink does no harm: the count already written tells how many entries are in
      // use.
      if (n < old) (void)AZSetHandleSize(*hv, 4 + 4 * n);
      AZDisposeHandle(fresh);
      return kNoErr;
    }
  }
  DisposePaths(fresh, made);
  AZDisposeHandle(fresh);
  return err;
}

MgErr DecodeStringList(const uInt8* t, int32 len, Handle* hv) {
  // First pass: check the items and size the list.
  int32 count = 0;
  // Summed in 64 bits and compared with the int32 limit before allocating.
  int64 bytes = 4;
  if (len > 0) {
    // The loop includes i == len so that the end closes the last item. Unlike in path lists, empty
    // items count: "a;;b" makes three strings in 4 + 2 + 1 + 2 = 9 bytes, and "a;" makes two. An
    // empty text makes a list of count 0.
    for (int32 i = 0, start = 0; i <= len; ++i) {
      if (i == len || t[i] == ';') {
        if (i - start > kMaxPStr) return kErrConfigParse;
        ++count;
        bytes += i - start + 1;
        start = i + 1;
      }
    }
  }
  if (bytes > 0x7FFFFFFF) return kErrConfigAlloc;
  MG_TRY(SizeValueHandle(hv, int32(bytes)));
  // The address is taken after the resize, which may have given the block a new place.
  uInt8* d = **hv;
  uInt32 c = uInt32(count);
  MoveBlock(&c, d, 4);
  d += 4;
  if (len > 0) {
    for (int32 i = 0, start = 0; i <= len; ++i) {
      if (i == len || t[i] == ';') {
        *d++ = uInt8(i - start);
        MoveBlock(t + start, d, i - start);
        d += i - start;
        start = i + 1;
      }
    }
  }
  return kNoErr;
}

MgErr DecodeFont(const uInt8* t, int32 len, int32* font) {
  if (!gFontProcs.newFont) return kErrNotSupported;
  ConfigFontSpec desc;
  MG_TRY(ConfigParseFont(t, len, &desc));
  *font = gFontProcs.newFont(desc.face, desc.size, desc.style, desc.weight);
  return kNoErr;
}

MgErr Decode(int32 kind, const uInt8* t, int32 len, void* value) {
  // The kind decides what value must point to: four bytes for colour, boolean, integer, font and
  // float, a Rect for a rectangle, and a handle variable for strings, paths and lists.
  switch (kind) {
    case kConfigColor: {
      uInt32 c;
      MG_TRY(DecodeColor(t, len, &c));
      MoveBlock(&c, value, 4);
      return kNoErr;
    }
    case kConfigRect: return DecodeRect(t, len, static_cast<Rect*>(value));
    case kConfigString: return DecodeString(t, len, static_cast<Handle*>(value));
    case kConfigBoolean: return DecodeBoolean(t, len, static_cast<int32*>(value));
    case kConfigInteger: return DecodeInteger(t, len, static_cast<int32*>(value));
    case kConfigPath: return DecodePath(t, len, static_cast<Handle*>(value));
    case kConfigPathList: return DecodePathList(t, len, static_cast<Handle*>(value));
    case kConfigFont: return DecodeFont(t, len, static_cast<int32*>(value));
    case kConfigStringList: return DecodeStringList(t, len, static_cast<Handle*>(value));
    case kConfigFloat: return DecodeFloat(t, len, static_cast<float32*>(value));
  }
  return kErrConfigType;
}

}  // namespace

namespace {

// Text of a value being written: a fixed buffer for the short kinds, an AZ handle for the kinds
// whose text has no bound (released by its owner on every path).
struct ValueText {
  // Holds text only while big is null; WriteConfigValue uses that to choose between the two.
  char fixed[kConfigFixedBufSize];
  Handle big = nullptr;
  ~ValueText() {
    if (big) AZDisposeHandle(big);
  }
  // May be called once per object, since a second handle would replace the first without releasing
  // it.
  MgErr Reserve(int32 n) {
    big = AZNewHandle(n);
    return big ? kNoErr : kErrConfigAlloc;
  }
  char* Big() { return reinterpret_cast<char*>(*big); }
};

// Measures a path's text: its length, or an error.
MgErr PathTextLength(Handle path, int32* len) {
  // The negative count asks FPathToText for the length alone, which comes back in the same
  // variable.
  int32 measure = -1;
  MG_TRY(FPathToText(path, &measure));
  if (measure < 0) return kErrBadArg;
  *len = measure;
  return kNoErr;
}

// Writes the path's text at dst, which has room for len characters.
MgErr PathText(Handle path, int32 len, char* dst) {
  Handle tmp = AZNewHandle(4 + len);
  if (!tmp) return kErrConfigAlloc;
  // The count in front of the text goes in as the room available and comes back as the length
  // written. A length other than the measured one is refused, because the caller has already laid
  // out its buffer.
  int32 count = len;
  MoveBlock(&count, *tmp, 4);
  MgErr e = FPathToText(path, *tmp);
  if (e == kNoErr) {
    MoveBlock(*tmp, &count, 4);
    if (count != len) e = kErrBadArg;
    else MoveBlock(*tmp + 4, dst, len);
  }
  AZDisposeHandle(tmp);
  return e;
}

MgErr EncodePath(Path path, ValueText* out) {
  int32 len;
  MG_TRY(PathTextLength(path, &len));
  if (len > 0x7FFFFFF0) return kErrConfigAlloc;
  MG_TRY(out->Reserve(len + 1));
  MG_TRY(PathText(path, len, out->Big()));
  out->Big()[len] = 0;
  return kNoErr;
}

MgErr EncodePathList(Handle list, ValueText* out) {
  int32 n = ListCount(list);
  if (n < 0) return kErrBadArg;
  int64 total = 3;  // the quotes and the terminating zero
  for (int32 i = 0; i < n; ++i) {
    int32 len;
    MG_TRY(PathTextLength(ListItem(list, i), &len));
    // Every path after the first adds one for its ';'. Paths of 5 and 7 characters need 3 + 5 + 8
    // = 16 bytes, quotes and zero included.
    total += len + (i > 0 ? 1 : 0);
    if (total > 0x7FFFFFF0) return kErrConfigAlloc;
  }
  MG_TRY(out->Reserve(int32(total)));
  int32 at = 0;
  out->Big()[at++] = '"';
  for (int32 i = 0; i < n; ++i) {
    if (i > 0) out->Big()[at++] = ';';
    Handle p = ListItem(list, i);
    int32 len;
    // Measured again because PathText writes exactly len characters, and they must still fit the
    // total reserved in the first pass.
    MG_TRY(PathTextLength(p, &len));
    if (at + int64(len) + 2 > total) return kErrBadArg;  // the path changed between the passes
    MG_TRY(PathText(p, len, out->Big() + at));
    at += len;
  }
  out->Big()[at++] = '"';
  out->Big()[at] = 0;
  return kNoErr;
}

MgErr EncodeStringList(Handle list, ValueText* out) {
  if (!list || !*list) return kErrBadArg;
  int32 size = AZGetHandleSize(list);
  if (size < 4) return kErrBadArg;
  uInt32 count;
  MoveBlock(*list, &count, 4);
  // Check the list against its handle before writing anything.
  int32 pos = 4;
  for (uInt32 i = 0; i < count; ++i) {
    // Each length byte must lie inside the handle and so must the bytes it announces; the second
    // loop relies on this and checks nothing.
    if (pos >= size) return kErrBadArg;
    int32 len = (*list)[pos];
    if (len > size - pos - 1) return kErrBadArg;
    pos += len + 1;
  }
  // The text is never longer than the list: each length byte becomes a ';' or a quote.
  MG_TRY(out->Reserve(pos + 3));
  char* d = out->Big();
  *d++ = '"';
  pos = 4;
  for (uInt32 i = 0; i < count; ++i) {
    if (i > 0) *d++ = ';';
    int32 len = (*list)[pos];
    MoveBlock(*list + pos + 1, d, len);
    d += len;
    pos += len + 1;
  }
  *d++ = '"';
  *d = 0;
  return kNoErr;
}

MgErr EncodeString(Handle h, char* buf) {
  if (!h || !*h) return kErrBadArg;
  int32 size = AZGetHandleSize(h);
  // The handle must hold the length byte and all the bytes it announces; an empty string needs
  // just the one byte.
  if (size < 1 || (*h)[0] > size - 1) return kErrBadArg;
  int32 len = (*h)[0];
  buf[0] = '"';
  MoveBlock(*h + 1, buf + 1, len);
  buf[len + 1] = '"';
  // The longest string needs 258 bytes of buf: 255 characters, two quotes and the zero.
  buf[len + 2] = 0;
  return kNoErr;
}

MgErr EncodeFloat(float32 v, char* buf, size_t size) {
  // NaN and the infinities are given fixed words here instead of being left to the formatting of
  // %f.
  if (std::isnan(v)) snprintf(buf, size, "nan");
  else if (std::isinf(v)) snprintf(buf, size, v < 0 ? "-inf" : "inf");
  else snprintf(buf, size, "%f", double(v));
  return kNoErr;
}

MgErr EncodeFont(int32 font, char* buf, int32 size) {
  if (!gFontProcs.getFontInfo) return kErrNotSupported;
  ConfigFontSpec desc{};
  MG_TRY(gFontProcs.getFontInfo(font, desc.face, &desc.size, &desc.style, &desc.weight));
  return ConfigFormatFont(&desc, buf, size);
}

// The text of the value: in out->fixed, or in out->big when that was needed.
MgErr Encode(int32 kind, const void* value, ValueText* out) {
  char* buf = out->fixed;
  const size_t size = sizeof out->fixed;
  switch (kind) {
    case kConfigColor: {
      uInt32 c;
      MoveBlock(value, &c, 4);
      // Tested before the mask below, which would turn the marker into an ordinary six-digit
      // colour.
      if (c == kConfigTransparent) snprintf(buf, size, "transparent");
      else snprintf(buf, size, "%06lx", static_cast<unsigned long>(c & 0xFFFFFF));
      return kNoErr;
    }
    case kConfigRect: {
      Rect r;
      MoveBlock(value, &r, sizeof r);
      // DecodeRect reads four numbers with one separator character between them, which is the form
      // written here.
      snprintf(buf, size, "%d,%d,%d,%d", r.top, r.left, r.bottom, r.right);
      return kNoErr;
    }
    case kConfigString: return EncodeString(*static_cast<const Handle*>(value), buf);
    // DecodeBoolean ignores case, so these words read back as 1 and 0.
    case kConfigBoolean: snprintf(buf, size, "%s", *static_cast<const int32*>(value) ? "True" : "False"); return kNoErr;
    case kConfigInteger:
      snprintf(buf, size, "%ld", static_cast<long>(*static_cast<const int32*>(value)));
      return kNoErr;
    case kConfigPath: return EncodePath(*static_cast<const Handle*>(value), out);
    case kConfigPathList: return EncodePathList(*static_cast<const Handle*>(value), out);
    case kConfigFont: return EncodeFont(*static_cast<const int32*>(value), buf, int32(size));
    case kConfigStringList: return EncodeStringList(*static_cast<const Handle*>(value), out);
    case kConfigFloat: return EncodeFloat(*static_cast<const float32*>(value), buf, size);
  }
  return kErrConfigType;
}

}  // namespace

void ConfigOpen(int32 argc, char** argv) {
  // The section and the default file name both come from the executable's path, so
  // ConfigSetExecutablePath has to be called before this to affect them.
  if (IsBuiltApplication()) ApplicationName(gSection, sizeof gSection);
  else snprintf(gSection, sizeof gSection, "%s", kConfigDefaultSection);

  const char* chosen = nullptr;
  for (int32 i = 0; argv && i < argc; ++i) {
    if (!argv[i] || strcmp(argv[i], "-pref") != 0) continue;
    // A "-pref" without a name after it ends the search and leaves an earlier choice standing.
    // When several names are given, the last one that fits is used.
    if (i + 1 >= argc || !argv[i + 1]) break;
    ++i;
    // A name that does not fit is not cut to some other file's name: it is passed over.
    if (strlen(argv[i]) <= size_t(kConfigMaxFileName)) chosen = argv[i];
    else DbgPrintf("configuration file name too long: %s", argv[i]);
  }
  if (chosen) {
    snprintf(gFileName, sizeof gFileName, "%s", chosen);
    return;
  }
  const char* exe = ExecutablePath();
  size_t n = strlen(exe);
  if (n >= 4 && exe[n - 4] == '.') {
    // Everything up to and including the dot is kept: "app.exe" has 7 characters, so 4 are copied
    // and "ini" is added.
    snprintf(gFileName, sizeof gFileName, "%.*sini", int(n - 3), exe);
  } else {
    MG_FAILURE("executable name without extension");
    // Cutting the path four short leaves room for ".ini" within kConfigMaxFileName.
    snprintf(gFileName, sizeof gFileName, "%.*s.ini", int(kConfigMaxFileName - 4), exe);
  }
}

MgErr ReadConfigValue(int32 kind, ConstPStr key, void* value) {
  if (kind < kConfigColor || kind > kConfigFloat) return kErrConfigType;
  char keyC[kMaxPStr + 1];
  if (!KeyToC(key, keyC) || !value) return kErrBadArg;

  // Before ConfigOpen there is no file: nothing is read (an empty name would mean WIN.INI).
  if (!gFileName[0]) return kErrConfigToken;

  char fixed[kConfigFixedBufSize];
  const char* text = fixed;
  // With an empty default, a missing key and a key without text look the same: both give length 0
  // and end as kErrConfigToken.
  DWORD got = GetPrivateProfileStringA(gSection, keyC, "", fixed, sizeof fixed, gFileName);
  int32 len = int32(got);
  if (len >= kConfigFixedBufSize - 1) {
    // The text may have been cut: read it again into the growing buffer.
    if (!MemIsReady()) return kErrConfigAlloc;
    MgErr e = ReadLongValue(keyC, &text, &len);
    if (e != kNoErr) {
      CutBackGrowBuffer();
      return e;
    }
  }
  MgErr e = kErrConfigToken;
  if (len > 0) {
    const uInt8* t = reinterpret_cast<const uInt8*>(text);
    // One matching pair of quotes is taken off, so "a;b" in quotes becomes a;b. A font text such
    // as "Arial" 12 B keeps its quotes, because it ends in another character.
    if (len >= 2 && (t[0] == '"' || t[0] == '\'') && t[len - 1] == t[0]) {
      ++t;
      len -= 2;
    }
    e = Decode(kind, t, len, value);
  }
  // Must follow Decode, because text may point into the growing buffer.
  if (MemIsReady()) CutBackGrowBuffer();
  return e;
}

MgErr WriteConfigValue(int32 kind, ConstPStr key, const void* value) {
  if (kind < kConfigColor || kind > kConfigFloat) return kErrConfigType;
  if (!key || !value) return kErrBadArg;
  ValueText out;
  // The text is complete before the file is touched, so a value that cannot be encoded leaves the
  // old entry in place.
  MG_TRY(Encode(kind, value, &out));
  return ConfigWriteRaw(key, out.big ? out.Big() : out.fixed);
}

// A null text makes the host delete the key.
MgErr RemoveConfigKey(int32 /*kind*/, ConstPStr key) { return ConfigWriteRaw(key, nullptr); }

MgErr ConfigWriteRaw(ConstPStr key, const char* text) {
  char keyC[kMaxPStr + 1];
  if (!KeyToC(key, keyC)) return kErrBadArg;
  if (!gFileName[0]) return kErrFileIO;
  if (WritePrivateProfileStringA(gSection, keyC, text, gFileName)) return kNoErr;
  // The error code is read straight after the failed call, before another host call can replace
  // it.
  return GetLastError() == ERROR_ACCESS_DENIED ? kErrFilePerm : kErrFileIO;
}

bool ConfigParseAppTrailer(const uInt8* b, int32 n, AppTrailer* out) {
  if (!b || n < kAppTrailerSize) return false;
  // Puts the bytes together lowest first, so neither alignment nor the processor's byte order
  // matters: 16, 0, 0, 0 reads as 16.
  auto u32 = [b](int32 at) {
    return uInt32(b[at]) | uInt32(b[at + 1]) << 8 | uInt32(b[at + 2]) << 16 | uInt32(b[at + 3]) << 24;
  };
  AppTrailer t;
  t.tag = MakeResType(char(b[0]), char(b[1]), char(b[2]), char(b[3]));
  t.version = u32(kTrailerVersionOffset);
  t.unused = u32(kTrailerUnusedOffset);
  t.flags = u32(kTrailerFlagsOffset);
  t.rsrcOffset = u32(kTrailerRsrcOffset);
  // Both tag and version must match; otherwise out is left as it was.
  if (t.tag != kAppTrailerTag || t.version != kAppTrailerVersion) return false;
  if (out) *out = t;
  return true;
}

// Answers 0 for a valid trailer and 1 for any failure. buf must have room for kAppTrailerSize
// bytes and may have been overwritten even when 1 is returned.
int32 ReadAppTrailer(uInt8* buf) {
  const char* exe = ExecutablePath();
  DbgPrintf("%s is my appfiles name", exe);
  HANDLE f = CreateFileA(exe, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  DWORD got = 0;
  bool ok = false;
  LARGE_INTEGER back;
  // A negative distance from the end reaches the last bytes of the file; in a file shorter than
  // the trailer the seek fails.
  back.QuadPart = -kAppTrailerSize;
  if (SetFilePointerEx(f, back, nullptr, FILE_END) && ReadFile(f, buf, kAppTrailerSize, &got, nullptr) &&
      got == DWORD(kAppTrailerSize))
    ok = ConfigParseAppTrailer(buf, kAppTrailerSize, nullptr);
  CloseHandle(f);
  return ok ? 0 : 1;
}

Bool32 IsBuiltApplication() {
  // The answer is worked out once. An executable that could not be read is remembered as kNo until
  // ConfigSetExecutablePath resets it.
  if (gBuilt == BuiltState::kUnknown) {
    uInt8 buf[kAppTrailerSize];
    AppTrailer t;
    bool yes =
        ReadAppTrailer(buf) == 0 && ConfigParseAppTrailer(buf, sizeof buf, &t) && (t.flags & kAppTrailerBuiltApp) != 0;
    gBuilt = yes ? BuiltState::kYes : BuiltState::kNo;
  }
  return gBuilt == BuiltState::kYes;
}

const char* ConfigFileName() { return gFileName; }
const char* ConfigSectionName() { return gSection; }

void ConfigSetExecutablePath(const char* path) {
  // A null path goes back to asking the host for the module's name.
  gExePathSet = path != nullptr;
  if (path) snprintf(gExePath, sizeof gExePath, "%s", path);
  else gExePath[0] = 0;
  // The remembered answer belonged to the previous executable.
  gBuilt = BuiltState::kUnknown;
}

void ConfigSetFontProcs(const ConfigFontProcs* procs) {
  // The procedures are copied, so the caller's structure need not outlive the call.
  if (procs) gFontProcs = *procs;
  else gFontProcs = ConfigFontProcs{};
}

MgErr ConfigParseFont(const uInt8* t, int32 len, ConfigFontSpec* out) {
  int32 i = 0;
  while (i < len && t[i] != '"') ++i;
  if (i >= len) return kErrConfigParse;
  int32 start = ++i;
  while (i < len && t[i] != '"') ++i;
  // A missing closing quote or a face name too long for its length byte fails here, and *out is
  // not changed.
  if (i >= len || i - start > kMaxPStr) return kErrConfigParse;
  ConfigFontSpec f{};
  f.face[0] = uInt8(i - start);
  MoveBlock(t + start, f.face + 1, i - start);
  ++i;
  while (i < len && IsBlank(t[i])) ++i;
  // The size runs to the next blank; its digits are read as an unsigned 16-bit number.
  int32 tokEnd = i;
  while (tokEnd < len && !IsBlank(t[tokEnd])) ++tokEnd;
  const uInt8* p = t + i;
  f.size = int32(ParseDecUInt(&p, tokEnd - i, kNumU16));
  // Each letter after the size counts by itself, in any order and case, and unknown ones are
  // skipped: "Arial" 12 BI gives weight 1000 and style 2. Spelled-out words do not work as such,
  // since the o in "Bold" would also set style 8.
  for (i = tokEnd; i < len; ++i) {
    switch (ToLowerAscii(t[i])) {
      case 'b': f.weight = 1000; break;
      case 'i': f.style |= 2; break;
      case 's': f.style |= 1; break;
      case 'u': f.style |= 4; break;
      case 'o': f.style |= 8; break;
      default: break;
    }
  }
  *out = f;
  return kNoErr;
}

MgErr ConfigFormatFont(const ConfigFontSpec* f, char* buf, int32 bufSize) {
  if (!f || !buf || bufSize <= 0) return kErrBadArg;
  // The letters are those ConfigParseFont reads back. The weight is reduced to B or nothing, so
  // any positive weight returns as 1000.
  int n = snprintf(buf, size_t(bufSize), "\"%.*s\" %d %s%s%s%s%s", int(f->face[0]),
                   reinterpret_cast<const char*>(f->face + 1), int(f->size), f->weight > 0 ? "B" : "",
                   (f->style & 2) ? "I" : "", (f->style & 1) ? "S" : "", (f->style & 4) ? "U" : "",
                   (f->style & 8) ? "O" : "");
  // snprintf returns the length the full text would have had, so n >= bufSize means that it was
  // cut.
  if (n < 0 || n >= bufSize) return kErrBadArg;
  return kNoErr;
}
