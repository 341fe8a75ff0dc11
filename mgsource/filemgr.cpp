// File manager. The path half keeps paths as relocatable records of names and converts them to
// and from text, native strings and the flattened form; the file half works on the host's files
// through native strings made by the path half.
#include "filemgr.h"

#include <windows.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/utime.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "bigend.h"
#include "config.h"
#include "dbgtools.h"
#include "dragdrop.h"
#include "math.h"
#include "memory.h"
#include "owner.h"
#include "support.h"
#include "textmgr.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Path records

struct MG_PACKED PathHeader {
  // In memory both words are in host order. The flattened form stores them big-endian, so
  // FFlattenPath and FUnflattenPath convert them one by one and copy just the names unchanged.
  int16 kind;
  int16 count;
};
static_assert(sizeof(PathHeader) == kPathHeaderSize);

// A path taken apart: its kind and its names.
struct PathParts {
  // The defaults describe the empty absolute path, which FEmptyPath relies on. In the list an
  // empty name stands for the parent folder, written ".." in text.
  int32 kind = kAbsPath;
  std::vector<std::string> names;
};

// A name is stored behind a single length byte, which sets this limit.
constexpr int32 kMaxNameLen = 255;

// Just the letters a to z are folded. Bytes from 128 up are compared as they are, so accented
// letters that differ in case count as different.
uInt8 FoldAscii(uInt8 c) { return (c >= 'a' && c <= 'z') ? uInt8(c - 32) : c; }

bool NameEqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(uInt8(a[i])) != FoldAscii(uInt8(b[i]))) return false;
  return true;
}

// Checks that h holds a well-formed path record of any kind: header, a count not negative, and
// names that fill the handle exactly. Paths reach us from compiled code and external code, so the
// record is never trusted to be sound.
bool PathWellFormed(Path h) {
  // Walks the length bytes and demands that the last name end at the handle's end. The record of
  // "C" and "AB" must have 4 + 2 + 3 = 9 bytes; 8 or 10 would be refused.
  if (!h || !*h) return false;
  int32 size = AZGetHandleSize(h);
  if (size < kPathHeaderSize) return false;
  const PathHeader* hdr = reinterpret_cast<const PathHeader*>(*h);
  if (hdr->count < 0) return false;
  int32 pos = kPathHeaderSize;
  for (int32 i = 0; i < hdr->count; ++i) {
    if (pos >= size) return false;
    int32 len = (*h)[pos];
    if (len > size - pos - 1) return false;
    pos += len + 1;
  }
  return pos == size;
}

int32 PathKind(Path h) { return reinterpret_cast<const PathHeader*>(*h)->kind; }
int32 PathCount(Path h) { return reinterpret_cast<const PathHeader*>(*h)->count; }

bool IsValidKind(int32 k) { return k == kAbsPath || k == kRelPath || k == kUNCPath; }

// A valid path: well formed and of kind 0, 1 or 3.
bool ValidPath(Path h) { return PathWellFormed(h) && IsValidKind(PathKind(h)); }
bool ValidOrNotAPath(Path h) { return PathWellFormed(h) && (IsValidKind(PathKind(h)) || PathKind(h) == kNotAPath); }

// The names are copied out of the handle, so the parts stay good when the record is later resized
// or overwritten. This is what lets the editing functions take the same path as source and result.
bool ReadParts(Path h, PathParts* out) {
  if (!PathWellFormed(h)) return false;
  out->kind = PathKind(h);
  out->names.clear();
  int32 n = PathCount(h);
  out->names.reserve(size_t(n));
  const uInt8* p = *h + kPathHeaderSize;
  for (int32 i = 0; i < n; ++i) {
    out->names.emplace_back(reinterpret_cast<const char*>(p + 1), p[0]);
    p += p[0] + 1;
  }
  return true;
}

int32 PartsSize(const PathParts& pp) {
  int32 size = kPathHeaderSize;
  for (const auto& n : pp.names) size += int32(n.size()) + 1;
  return size;
}

// Expects dst to have PartsSize bytes and each name to have at most 255, since the length is cut
// to one byte here.
void FillRecord(uInt8* dst, const PathParts& pp) {
  PathHeader hdr{int16(pp.kind), int16(pp.names.size())};
  std::memcpy(dst, &hdr, sizeof hdr);
  uInt8* p = dst + kPathHeaderSize;
  for (const auto& n : pp.names) {
    *p++ = uInt8(n.size());
    std::memcpy(p, n.data(), n.size());
    p += n.size();
  }
}

// Writes the parts into h, sized exactly. The count must fit the record's i16.
MgErr WriteParts(Path h, const PathParts& pp) {
  if (!h || pp.names.size() > 0x7FFF) return kErrBadArg;
  MG_TRY(AZSetHandleSize(h, PartsSize(pp)));
  FillRecord(*h, pp);
  return kNoErr;
}

// Null stands for both too many names and no memory; the caller owns the new handle.
Path NewPathFromParts(const PathParts& pp) {
  if (pp.names.size() > 0x7FFF) return nullptr;
  Path h = AZNewHandle(PartsSize(pp));
  if (h) FillRecord(*h, pp);
  return h;
}

// No empty name directly after a non-empty one; an absolute or share path whose first name is
// empty becomes relative. The root of an absolute or share path is never cancelled by a parent
// name (that would make a drive of the next name): a parent name right after it is dropped, as
// the host resolves "C:\..".
void Normalize(PathParts* pp) {
  auto& v = pp->names;
  // Decided once, before anything is removed. With a root present the first name is not erased, so
  // the answer cannot change during the loop.
  const bool rooted = (pp->kind == kAbsPath || pp->kind == kUNCPath) && !v.empty() && !v[0].empty();
  // Each round removes the first name that is followed by a parent name, together with that parent
  // name, until none is left. The names C, A, empty, B become C, B; behind a root, C, empty, B
  // lose just the empty name. Parent names at the front of a relative path have nothing to cancel
  // and stay. Each round erases at least one name, so the loop ends.
  for (;;) {
    size_t i = 0;
    while (i + 1 < v.size() && !(!v[i].empty() && v[i + 1].empty())) ++i;
    if (i + 1 >= v.size()) break;
    if (rooted && i == 0) v.erase(v.begin() + 1);
    else v.erase(v.begin() + long(i), v.begin() + long(i) + 2);
  }
  if ((pp->kind == kAbsPath || pp->kind == kUNCPath) && !v.empty() && v[0].empty()) pp->kind = kRelPath;
}

std::string PStrToString(ConstPStr s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// Longer strings are cut to 255 bytes without a report. The target needs one byte more than the
// text, 256 when its length is not known.
void StringToPStr(const std::string& s, PStr dst) {
  size_t n = s.size() > size_t(kMaxNameLen) ? size_t(kMaxNameLen) : s.size();
  dst[0] = uInt8(n);
  std::memcpy(dst + 1, s.data(), n);
}

// Length of the character at the front of text (1, or 2 for a double-byte character), never
// more than what is left.
int32 CharLen(const uInt8* text, int32 left) {
  // Paths are read in the character set of the system font.
  int32 n = TNextCharIndex(text, 0, StandardFontNumbers[kStdSystemFont]);
  // A lead byte at the very end counts as one byte, so a loop that adds this length does not run
  // past its text.
  return n > left ? left : n;
}

// ---------------------------------------------------------------------------------------------
// Text form

std::string PartsToText(const PathParts& pp) {
  // The names C, A, B of an absolute path give "C:\A\B", and C alone gives "C:\", because "C:"
  // means the current folder of that drive to the host. A relative path of a parent name and A
  // gives "..\A". The first name of a share path already contains its own backslashes.
  if (pp.kind == kNotAPath) return kNotAPathText;
  const auto& v = pp.names;
  if (v.empty()) return pp.kind == kRelPath ? "." : "";
  auto nameText = [](const std::string& n) { return n.empty() ? std::string("..") : n; };
  std::string out;
  if (pp.kind == kAbsPath) {
    out = nameText(v[0]) + ":";
    if (v.size() == 1) out += '\\';
  } else {
    out = nameText(v[0]);
  }
  for (size_t i = 1; i < v.size(); ++i) {
    out += '\\';
    out += nameText(v[i]);
  }
  return out;
}

// Moves on by whole characters, so a trail byte with the value of a backslash does not split a
// name. The index is left on the separator, which the caller must skip.
std::string Component(const uInt8* t, int32 len, int32* i, bool stopAtColon) {
  int32 start = *i;
  while (*i < len && t[*i] != '\\' && !(stopAtColon && t[*i] == ':')) *i += CharLen(t + *i, len - *i);
  if (*i > len) *i = len;
  return std::string(reinterpret_cast<const char*>(t + start), size_t(*i - start));
}

// An over-long component is cut first. Then "." adds nothing and ".." becomes the empty name that
// Normalize looks for.
void AddComponent(PathParts* pp, std::string c) {
  if (c.size() > size_t(kMaxNameLen)) c.resize(size_t(kMaxNameLen));
  if (c == ".") return;
  if (c == "..") c.clear();
  pp->names.push_back(std::move(c));
}

// Gives a root to texts such as "\A\B", which name no drive of their own. C is the fallback when
// the current folder cannot be read.
char CurrentDriveLetter() {
  char dir[MAX_PATH + 1];
  DWORD n = GetCurrentDirectoryA(sizeof dir, dir);
  if (n == 0 || n > MAX_PATH) return 'C';
  char c = dir[0];
  return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

void ParseText(const uInt8* t, int32 len, PathParts* pp) {
  pp->kind = kAbsPath;
  pp->names.clear();
  if (len <= 0) return;  // the empty text is the empty path
  int32 i = 0;
  // What stops the first component decides the kind. A colon makes "C:\A" absolute and anything
  // else makes "A\B" relative. An empty first component means that the text began with a
  // separator, so it is a share path after two backslashes and a path on the current drive
  // otherwise.
  std::string first = Component(t, len, &i, true);
  if (!first.empty()) {
    pp->kind = (i < len && t[i] == ':') ? kAbsPath : kRelPath;
    AddComponent(pp, std::move(first));
  } else if (len >= 2 && t[0] == '\\' && t[1] == '\\') {
    pp->kind = kUNCPath;
    while (i < len && t[i] == '\\') ++i;
    std::string server = Component(t, len, &i, true);
    // The server is cut to 251 bytes so that with its three backslashes it takes at most 254 of
    // the 255 a name may have, leaving at least one byte for the share. Server and share together
    // form the single first name of the path.
    if (server.size() > 251) server.resize(251);
    while (i < len && t[i] == '\\') ++i;
    std::string share = Component(t, len, &i, true);
    std::string name = "\\\\" + server + "\\";
    share.resize(std::min(share.size(), size_t(kMaxNameLen) - name.size()));
    pp->names.push_back(name + share);
  } else {
    pp->kind = kAbsPath;
    pp->names.push_back(std::string(1, CurrentDriveLetter()));
  }
  while (i < len && t[i] == ':') ++i;
  // Runs of separators are skipped as one. Otherwise "A\\B" would give an empty name between A and
  // B, which would be read as the parent folder and cancel A.
  while (i < len) {
    while (i < len && t[i] == '\\') ++i;
    if (i >= len) break;
    AddComponent(pp, Component(t, len, &i, false));
  }
  Normalize(pp);
}

// ---------------------------------------------------------------------------------------------
// Flattening

// Puts a record image (already checked) into the caller's variable, reusing its handle.
bool StoreRecord(Path* pp, const uInt8* rec, int32 size) {
  if (*pp) {
    if (AZSetHandleSize(*pp, size) != kNoErr) return false;
  } else {
    *pp = AZNewHandle(size);
    if (!*pp) return false;
  }
  std::memcpy(**pp, rec, size_t(size));
  return true;
}

constexpr int32 kFlatHeaderSize = 8;  // "PTH0" and the record length
constexpr int32 kFlatNullSize = 12;   // header and four zero bytes

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------------------------
// Building and taking apart

Path FEmptyPath(Path p) {
  PathParts pp;
  // A null argument asks for a new handle, which the caller then owns; otherwise the given path is
  // rewritten and returned. When rewriting fails the answer is null although the handle still
  // belongs to the caller.
  if (!p) return NewPathFromParts(pp);
  return WriteParts(p, pp) == kNoErr ? p : nullptr;
}

Path FNotAPath(Path p) {
  PathParts pp;
  pp.kind = kNotAPath;
  if (!p) return NewPathFromParts(pp);
  return WriteParts(p, pp) == kNoErr ? p : nullptr;
}

// The record is not checked, so a malformed path can be disposed of as well.
MgErr FDisposePath(Path p) {
  if (!p) return kErrBadArg;
  return AZDisposeHandle(p);
}

MgErr FPathDup(Path* pp) {
  if (!pp || !ValidOrNotAPath(*pp)) return kErrBadArg;
  // The copy is made through a local variable, so a failure leaves the caller's path in place. On
  // success the variable holds the new handle; the old one is not freed and must still be held
  // elsewhere.
  Path copy = *pp;
  MG_TRY(AZCopyHandle(&copy));
  *pp = copy;
  return kNoErr;
}

MgErr FPathCopy(Path dst, Path src) {
  if (!dst || !ValidOrNotAPath(src)) return kErrBadArg;
  if (dst == src) return kNoErr;
  int32 size = AZGetHandleSize(src);
  MG_TRY(AZSetHandleSize(dst, size));
  std::memcpy(*dst, *src, size_t(size));
  return kNoErr;
}

// The names are Pascal strings ended by a null pointer. The null is required, since the loop has
// no other way to know where the arguments stop.
Path FMakePath(Path p, int32 kind, ...) {
  if (kind < 0 || kind > 3) return nullptr;
  if (p && !ValidOrNotAPath(p)) return nullptr;
  PathParts pp;
  pp.kind = kind;
  va_list ap;
  va_start(ap, kind);
  while (ConstPStr name = va_arg(ap, ConstPStr)) pp.names.push_back(PStrToString(name));
  va_end(ap);
  // Must come before Normalize, which would turn an absolute path with an empty first name into a
  // relative one instead of refusing it.
  if (kind == kAbsPath && !pp.names.empty() && pp.names[0].empty()) return nullptr;
  Normalize(&pp);
  if (!p) return NewPathFromParts(pp);
  return WriteParts(p, pp) == kNoErr ? p : nullptr;
}

MgErr FAppendName(Path p, ConstPStr name) {
  PathParts pp;
  if (!ValidPath(p) || !ReadParts(p, &pp) || !name) return kErrBadArg;
  // An empty name means the parent folder and is accepted for relative paths alone. Appended to
  // the relative path A it cancels A and leaves the empty relative path.
  if (pp.kind != kRelPath && name[0] == 0) return kErrBadArg;
  pp.names.push_back(PStrToString(name));
  Normalize(&pp);
  return WriteParts(p, pp);
}

MgErr FAppendPath(Path base, Path rel, Path result) {
  PathParts b, r;
  if (!ValidPath(base) || !ValidPath(rel) || !result || PathKind(rel) != kRelPath) return kErrBadArg;
  if (!ReadParts(base, &b) || !ReadParts(rel, &r)) return kErrBadArg;
  // The joined list is normalized as a whole, so leading parent names of the second path climb out
  // of the first. C, A, B joined with a parent name and D becomes C, A, D.
  b.names.insert(b.names.end(), r.names.begin(), r.names.end());
  Normalize(&b);
  return WriteParts(result, b);
}

MgErr FRelativePath(Path from, Path to, Path result) {
  PathParts f, t;
  if (!FIsAbsPath(from) || !FIsAbsPath(to) || !result) return kErrBadArg;
  if (!ReadParts(from, &f) || !ReadParts(to, &t)) return kErrBadArg;
  // Names shared at the front are skipped, each remaining name of the start becomes a parent name,
  // and the rest of the target follows. From "C:\A\B" to "C:\A\D\E" two names are shared, so the
  // result is "..\D\E".
  size_t common = 0;
  while (common < f.names.size() && common < t.names.size() && NameEqualNoCase(f.names[common], t.names[common]))
    ++common;
  PathParts r;
  r.kind = kRelPath;
  r.names.assign(f.names.size() - common, std::string());
  r.names.insert(r.names.end(), t.names.begin() + long(common), t.names.end());
  return WriteParts(result, r);
}

MgErr FStripLastName(Path p, Path result) {
  PathParts pp;
  if (!ValidPath(p) || !result || !ReadParts(p, &pp)) return kErrBadArg;
  // Server and share form one name that cannot be taken apart, so a share root has nothing to
  // strip. A drive root may lose its letter; the result is the empty absolute path, the level that
  // lists the drives.
  if (pp.names.empty() || (pp.kind == kUNCPath && pp.names.size() == 1)) return kErrBadArg;
  pp.names.pop_back();
  return WriteParts(result, pp);
}

MgErr FPathLastName(Path p, PStr buf) {
  PathParts pp;
  if (!buf || !ValidPath(p) || !ReadParts(p, &pp) || pp.names.empty()) return kErrBadArg;
  // The buffer must have room for 256 bytes, since its size is not passed.
  StringToPStr(pp.names.back(), buf);
  return kNoErr;
}

MgErr FLastNameToHandle(Path p, Handle h) {
  PathParts pp;
  if (!h || !ValidPath(p) || !ReadParts(p, &pp) || pp.names.empty()) return kErrBadArg;
  const std::string& n = pp.names.back();
  MG_TRY(AZSetHandleSize(h, int32(n.size()) + 1));
  StringToPStr(n, *h);
  return kNoErr;
}

// The index starts at 0, which is the drive letter or the server and share.
MgErr FNthName(Path p, int32 n, PStr buf) {
  PathParts pp;
  if (!buf || !FIsAbsPath(p) || !ReadParts(p, &pp)) return kErrBadArg;
  if (n < 0 || size_t(n) >= pp.names.size()) return kErrBadArg;
  StringToPStr(pp.names[size_t(n)], buf);
  return kNoErr;
}

MgErr FPathRoot(Path p, Path result) {
  PathParts pp;
  if (!result || !FIsAbsPath(p) || !ReadParts(p, &pp) || pp.names.empty()) return kErrBadArg;
  // The result may be the same handle as the source, as FVolumeInfo uses it.
  pp.names.resize(1);
  return WriteParts(result, pp);
}

// An invalid path gives -1 and an empty one 0, so a caller's test such as "< 2" refuses both
// without a check of its own.
int32 FPathDepth(Path p) { return ValidPath(p) ? PathCount(p) : -1; }

MgErr FSetPathType(Path p, int32 kind) {
  if (!ValidPath(p) || (kind != kAbsPath && kind != kRelPath)) return kErrBadArg;
  // An absolute path cannot begin with a parent-folder name.
  if (kind == kAbsPath && PathCount(p) > 0 && (*p)[kPathHeaderSize] == 0) return kErrBadArg;
  // Just the kind word changes, so the handle keeps its size and the names are left alone.
  reinterpret_cast<PathHeader*>(*p)->kind = int16(kind);
  return kNoErr;
}

MgErr FGetPathType(Path p, int32* kind) {
  if (!kind) return kErrBadArg;
  if (!ValidOrNotAPath(p)) {
    *kind = kNotAPath;
    return kErrBadArg;
  }
  *kind = PathKind(p);
  return kNoErr;
}

Bool32 FIsPath(Path p) { return ValidPath(p); }
Bool32 FIsEmptyPath(Path p) { return ValidPath(p) && PathCount(p) == 0; }
Bool32 FIsPathOrNotAPath(Path p) { return ValidOrNotAPath(p); }
Bool32 FIsPathOfType(Path p, int32 kind) { return ValidOrNotAPath(p) && PathKind(p) == kind; }
// Null and malformed handles give false here, so callers can use this as their one test before
// reading the path.
Bool32 FIsAbsPath(Path p) { return ValidPath(p) && (PathKind(p) == kAbsPath || PathKind(p) == kUNCPath); }

// The answer is the position, counted from 1, of the first name that differs. "C:\A\B" against
// "C:\A\D" gives 3, and so does "C:\A" against "C:\A\B", where the third name is missing on one
// side. 0 means equal; -1 means different kinds or a malformed record.
int32 FPathCmp(Path a, Path b) {
  PathParts pa, pb;
  if (!ReadParts(a, &pa) || !ReadParts(b, &pb) || pa.kind != pb.kind) return -1;
  size_t n = std::min(pa.names.size(), pb.names.size());
  for (size_t i = 0; i < n; ++i)
    if (!NameEqualNoCase(pa.names[i], pb.names[i])) return int32(i) + 1;
  if (pa.names.size() != pb.names.size()) return int32(n) + 1;
  return 0;
}

int32 FPathByteSize(Path p) {
  if (!PathWellFormed(p)) {
    MG_FAILURE("FPathByteSize: not a path");
    return kPathHeaderSize;
  }
  return AZGetHandleSize(p);
}

MgErr FNormalizePath(Path p) {
  PathParts pp;
  if (!ValidOrNotAPath(p) || !ReadParts(p, &pp)) return kErrBadArg;
  Normalize(&pp);
  return WriteParts(p, pp);
}

// ---------------------------------------------------------------------------------------------
// Text and native strings

MgErr FTextToPath(const uInt8* text, int32 len, Path* pp) {
  if (!pp || (len > 0 && !text)) return kErrBadArg;
  PathParts parts;
  ParseText(text, len, &parts);
  // An existing path is rewritten in its own handle, and a null variable receives a new one.
  // Either failure is reported as kErrMemFull.
  if (*pp) return WriteParts(*pp, parts) == kNoErr ? kNoErr : kErrMemFull;
  *pp = NewPathFromParts(parts);
  return *pp ? kNoErr : kErrMemFull;
}

MgErr FLStrToPath(LStrHandle lstr, Path* pp) {
  if (!lstr || !*lstr) return FTextToPath(nullptr, 0, pp);
  Handle h = reinterpret_cast<Handle>(lstr);
  int32 size = AZGetHandleSize(h);
  int32 len = size >= 4 ? (*lstr)->cnt : 0;
  // This also refuses a handle too short for the count word: the length is then 0, but size - 4 is
  // negative.
  if (len < 0 || len > size - 4) return kErrBadArg;
  // Parse from a copy: resizing the path may move blocks of the same zone.
  std::string text(reinterpret_cast<const char*>((*lstr)->str), size_t(len));
  return FTextToPath(reinterpret_cast<const uInt8*>(text.data()), len, pp);
}

MgErr FPathToText(Path p, void* counted) {
  PathParts pp;
  if (!counted || !ValidOrNotAPath(p) || !ReadParts(p, &pp)) return kErrBadArg;
  std::string text = PartsToText(pp);
  // The buffer is a count word with the text behind it. A negative count asks for the length
  // alone: the word is replaced and nothing else is written. A caller can measure with -1,
  // allocate, store the room in the count and call again.
  int32* count = static_cast<int32*>(counted);
  // A count that is not negative is the room the buffer has: a text that does not fit is refused.
  if (*count >= 0) {
    if (int32(text.size()) > *count) return kErrBadArg;
    std::memcpy(count + 1, text.data(), text.size());
  }
  *count = int32(text.size());
  return kNoErr;
}

namespace {
MgErr TextToLStrHandle(Path p, LStrHandle* hp, bool dataZone) {
  PathParts pp;
  if (!hp || !ValidOrNotAPath(p) || !ReadParts(p, &pp)) return kErrBadArg;
  std::string text = PartsToText(pp);
  int32 size = int32(text.size()) + 4;
  // An existing string is resized in place, so its handle must belong to the zone that dataZone
  // selects. The variable is set after the memory is secured and keeps its old value on failure.
  Handle h = reinterpret_cast<Handle>(*hp);
  if (h) {
    MG_TRY(dataZone ? DZSetHandleSize(h, size) : AZSetHandleSize(h, size));
  } else {
    h = dataZone ? DZNewHandle(size) : AZNewHandle(size);
    if (!h) return kErrMemFull;
  }
  *hp = reinterpret_cast<LStrHandle>(h);
  (**hp)->cnt = int32(text.size());
  std::memcpy((**hp)->str, text.data(), text.size());
  return kNoErr;
}
}  // namespace

MgErr FPathToLStr(Path p, LStrHandle* hp) { return TextToLStrHandle(p, hp, false); }
MgErr FPathToDSString(Path p, LStrHandle* hp) { return TextToLStrHandle(p, hp, true); }

Handle FPathToCStr(Path p) {
  PathParts pp;
  if (!ValidOrNotAPath(p) || !ReadParts(p, &pp)) return nullptr;
  std::string text = PartsToText(pp);
  // One byte is added for the terminator, and the new handle belongs to the caller. Null is
  // returned both for an invalid path and for lack of memory.
  Handle h = AZNewHandle(int32(text.size()) + 1);
  if (h) std::memcpy(*h, text.c_str(), text.size() + 1);
  return h;
}

LStrHandle FEmptyLStr(LStrHandle lh) {
  Handle h = reinterpret_cast<Handle>(lh);
  if (h) {
    if (AZSetHandleSize(h, 4) != kNoErr) return nullptr;
  } else {
    h = AZNewHandle(4);
    if (!h) return nullptr;
  }
  lh = reinterpret_cast<LStrHandle>(h);
  (*lh)->cnt = 0;
  return lh;
}

// Builds the host's string name by name and checks each one on the way. The buffer must hold
// kMaxNativePath + 1 bytes. Relative and empty paths are refused, since they name no place on the
// host.
MgErr FPathToNative(Path p, char* buf) {
  PathParts pp;
  if (!buf || !FIsAbsPath(p) || !ReadParts(p, &pp) || pp.names.empty()) return kErrBadArg;
  const std::string& first = pp.names[0];
  std::string out;
  if (pp.kind == kAbsPath) {
    // The first name of an absolute path must be one letter. Any other length becomes 0 here,
    // which fails the range test.
    uInt8 c = first.size() == 1 ? FoldAscii(uInt8(first[0])) : 0;
    if (c < 'A' || c > 'Z') return kErrBadArg;
    out = first + ":";
  } else {
    out = first;
  }
  // A root keeps its backslash, as in "C:\", while longer paths get separators just between their
  // names.
  if (pp.names.size() == 1) {
    out += '\\';
  } else {
    for (size_t i = 1; i < pp.names.size(); ++i) {
      const std::string& n = pp.names[i];
      uInt8 name[256];
      StringToPStr(n, name);
      char illegal[16] = "";
      // A parent name that is still in the path, or a name that FCheckName flags for any reason,
      // refuses the whole path. The scratch buffer has room for the nine characters that can be
      // reported.
      if (n.empty() || FCheckName(name, illegal, 0) != 0) return kErrBadArg;
      if (out.size() + 1 + n.size() > size_t(kMaxNativePath)) {
        // Too long for the host: shorten the folders so far to their short names. The process's
        // current folder is shared by every thread and relative path, so it is never changed.
        char shortName[MAX_PATH + 1];
        DWORD got = GetShortPathNameA(out.c_str(), shortName, sizeof shortName);
        // A short name can be had just for folders that exist. When they do not, the host's error
        // is returned instead of a cut-off path.
        if (got == 0) return FMapOSErr();
        if (got > MAX_PATH) return kErrBadArg;
        out = shortName;
        if (out.size() + 1 + n.size() > size_t(kMaxNativePath)) return kErrBadArg;
      }
      out += '\\';
      out += n;
    }
  }
  if (out.size() > size_t(kMaxNativePath)) return kErrBadArg;
  std::memcpy(buf, out.c_str(), out.size() + 1);
  ResolvePathShortcuts(buf);
  return kNoErr;
}

Path FCanonicalPath(Path result, Path p) {
  char native[kMaxNativePath + 1];
  if (FPathToNative(p, native) != kNoErr) return nullptr;
  // Going to the native string and back gives the path the form the host uses. With a null result
  // a new handle is made, and the error branch frees a handle just when it is not the caller's.
  Path out = result;
  if (FTextToPath(reinterpret_cast<const uInt8*>(native), int32(std::strlen(native)), &out) != kNoErr) {
    if (out && out != result) AZDisposeHandle(out);
    return nullptr;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Flattening

int32 FFlattenPath(Path p, void* buf) {
  if (p && !PathWellFormed(p)) {
    MG_FAILURE("FFlattenPath: not a path");
    p = nullptr;
  }
  // With a null buffer the size alone is returned, so a caller can measure, allocate and call
  // again. The path "C:\A" has a record of 4 + 2 + 2 = 8 bytes and 16 when flattened; a null path
  // takes 12.
  const int32 size = p ? AZGetHandleSize(p) + kFlatHeaderSize : kFlatNullSize;
  if (buf) {
    BEWriter w(buf, uInt32(size));
    MgErr e = w.Bytes("PTH0", 4);
    if (!p) {
      // A null path is the tag, a zero length word and four zero bytes.
      if (e == kNoErr) e = w.Zeros(8);
    } else {
      if (e == kNoErr) e = w.U32(uInt32(size - kFlatHeaderSize));
      if (e == kNoErr) e = w.I16(int16(PathKind(p)));
      if (e == kNoErr) e = w.I16(int16(PathCount(p)));
      if (e == kNoErr) e = w.Bytes(*p + kPathHeaderSize, uInt32(size - kFlatHeaderSize - kPathHeaderSize));
    }
    if (e != kNoErr) MG_FAILURE("FFlattenPath: image size");
  }
  return size;
}

int32 FUnflattenOldPath(const void* buf, Path* pp, int32 avail) {
  // Failure is reported as one more than the bytes available, a count no successful read of that
  // data should give. A negative avail gives 0.
  const int32 bad = avail < 0 ? 0 : avail + 1;
  DbgPrintf("unflattening oldstyle flattened path");
  if (!buf || !pp || avail < 4) return bad;
  uInt32 size = BEGet32(buf);
  if (size < 4) {
    // A null path: only into a null variable.
    if (*pp || avail < 8) return bad;
    return 8;
  }
  // What follows the size word, as far as it is there.
  uInt32 limit = size < uInt32(avail) - 4 ? size + 4 : uInt32(avail);
  // The reader ends where the size word says or where the data ends, whichever comes first. The
  // size is compared before 4 is added, so a value close to 2^32 cannot wrap around.
  BEReader r(buf, limit);
  uInt32 count = 0;
  if (r.Skip(4) != kNoErr || r.U32(&count) != kNoErr) return bad;
  // Every name takes at least two bytes.
  if (count > r.Remaining() / 2) return bad;
  PathParts parts;
  parts.kind = kAbsPath;
  for (uInt32 i = 0; i < count; ++i) {
    const uInt8* name = nullptr;
    // Each name is padded to an even position: "AB" takes its length byte, two characters and one
    // pad byte.
    if (r.PasStrView(&name) != kNoErr || r.Align(2) != kNoErr) return bad;
    parts.names.emplace_back(reinterpret_cast<const char*>(name + 1), name[0]);
  }
  // In this older form an empty first name marks a relative path. It is the mark itself, not a
  // parent name, and is therefore removed.
  if (!parts.names.empty() && parts.names[0].empty()) {
    parts.kind = kRelPath;
    parts.names.erase(parts.names.begin());
  }
  // The record is assembled apart from the caller's handle, so malformed input found above leaves
  // that handle as it was.
  std::vector<uInt8> rec(size_t(PartsSize(parts)));
  FillRecord(rec.data(), parts);
  if (!StoreRecord(pp, rec.data(), int32(rec.size()))) return bad;
  return int32(r.Pos());
}

int32 FUnflattenPath(const void* buf, Path* pp, int32 avail) {
  const int32 bad = avail < 0 ? 0 : avail + 1;
  if (!buf || !pp || avail < 4) return bad;
  // Data without the tag is taken to be the older form, whose first word is a size.
  if (std::memcmp(buf, "PTH0", 4) != 0) return FUnflattenOldPath(buf, pp, avail);
  BEReader r(buf, uInt32(avail));
  uInt32 len = 0;
  if (r.Skip(4) != kNoErr || r.U32(&len) != kNoErr || len > r.Remaining()) return bad;
  int32 consumed;
  if (len < uInt32(kPathHeaderSize)) {
    // A null path reads only into a null variable.
    if (*pp) return bad;
    // A length of 0 still has four zero bytes behind it and takes 12 bytes in all. Lengths 1 to 3
    // take the header and that many bytes, so 2 gives 10.
    consumed = len == 0 ? kFlatNullSize : int32(len) + kFlatHeaderSize;
    if (consumed > avail) return bad;
  } else {
    // The whole record is checked before the caller's handle is touched.
    BEReader rec(r.Data() + r.Pos(), len);
    int16 kind = 0, count = 0;
    if (rec.I16(&kind) != kNoErr || rec.I16(&count) != kNoErr) return bad;
    if (kind < kAbsPath || kind > kUNCPath || count < 0) return bad;
    for (int32 i = 0; i < count; ++i) {
      const uInt8* name = nullptr;
      if (rec.PasStrView(&name) != kNoErr) return bad;
    }
    // The names must fill the record exactly, the same rule that PathWellFormed applies to
    // handles.
    if (!rec.AtEnd()) return bad;
    // The names can be copied as they are, but the first four bytes are replaced by the two header
    // words in host order.
    std::vector<uInt8> host(rec.Data(), rec.Data() + len);
    PathHeader hdr{kind, count};
    std::memcpy(host.data(), &hdr, sizeof hdr);
    if (!StoreRecord(pp, host.data(), int32(len))) return bad;
    consumed = int32(len) + kFlatHeaderSize;
  }
  // Rounds up to an even count when the option is set: a record of 7 bytes takes 15 with its
  // header and is reported as 16.
  if (gFlattenOptions.evenPadding) consumed = (consumed + 1) & ~1;
  return consumed;
}

// The highest int32 but one, because a failure is reported as avail + 1 and that sum must still
// fit.
int32 FUnflattenPathAny(const void* buf, Path* pp) { return FUnflattenPath(buf, pp, 0x7FFFFFFE); }

// ---------------------------------------------------------------------------------------------
// Names and patterns

int32 FCheckName(ConstPStr name, char* illegal, int32 /*spare*/) {
  // An empty name passes here; FCheckNewName is the one that refuses it. A non-zero answer is a
  // set of flags, so one name can fail for several reasons.
  if (!name || name[0] == 0) return 0;
  static const char kIllegal[] = ":\"<>|*?/\\";
  const int32 len = name[0];
  const uInt8* s = name + 1;
  int32 flags = 0;
  if (s[len - 1] == '.') flags |= kNameTrailingDot;
  // Single-byte characters in order, so that trail bytes of double-byte ones are never tested.
  std::vector<uInt8> singles;
  for (int32 i = 0; i < len;) {
    int32 cl = CharLen(s + i, len - i);
    if (cl == 1) singles.push_back(s[i]);
    i += cl;
  }
  // The characters are visited from the last to the first, so the name "a<b>" adds ">" before "<".
  // The buffer is appended to, so the caller must set it to an empty string beforehand.
  for (auto it = singles.rbegin(); it != singles.rend(); ++it) {
    uInt8 c = *it;
    bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // The zero byte is excluded by its own test, since strchr would find it as the terminator of
    // the list.
    if (alnum || c >= 128 || !std::strchr(kIllegal, c) || c == 0) continue;
    flags |= kNameIllegalChar;
    // Each character is added once, so the caller's buffer grows by at most nine characters.
    if (illegal && !std::strchr(illegal, c)) {
      size_t n = std::strlen(illegal);
      illegal[n] = char(c);
      illegal[n + 1] = 0;
    }
  }
  static const char* const kDevices[] = {"AUX", "CLOCK$", "CON", "NUL", "PRN"};
  auto eqNoCase = [&](const char* w, int32 n) {
    for (int32 i = 0; i < n; ++i)
      if (FoldAscii(s[i]) != uInt8(w[i])) return false;
    return true;
  };
  // The whole name has to match, so "con" is flagged and "con.txt" is not.
  for (const char* d : kDevices)
    if (int32(std::strlen(d)) == len && eqNoCase(d, len)) flags |= kNameReservedDevice;
  if (len == 4 && (eqNoCase("COM", 3) || eqNoCase("LPT", 3)) && s[3] >= '0' && s[3] <= '9')
    flags |= kNameReservedDevice;
  return flags;
}

int32 FCheckNewName(ConstPStr name, Path /*p*/, int32 skip, char* illegal, char* /*spare*/) {
  constexpr int32 kEmptyName = 2;
  // The empty name is refused even when skip is set; skip leaves out just the character and device
  // checks.
  if (!name || name[0] == 0) return kEmptyName;
  if (skip) return 0;
  return FCheckName(name, illegal, 0);
}

Bool32 FFindWildcard(const uInt8* pattern, int32* index, int32 len) {
  if (!pattern || !index) return 0;
  // The index is both the start and the result: "ab*c" searched from 0 gives 2. To find the next
  // wildcard the caller starts one position further on. When there is none the index becomes len.
  int32 i = *index < 0 ? 0 : *index;
  for (; i < len; ++i) {
    uInt8 c = pattern[i];
    if (c == '*' || c == '?' || c == '`') {
      *index = i;
      return 1;
    }
  }
  *index = len;
  return 0;
}

Bool32 FWildcardMatch(const uInt8* p, int32 pl, const uInt8* n, int32 nl) {
  if (!p || !n || pl < 0 || nl < 0) return 0;
  // The pattern as tokens: a star, a question mark, or one character (escaped ones match with
  // case, others without; an escape at the very end stands for a backquote).
  enum Kind : uInt8 { kLit, kLitCase, kAny, kStar };
  struct Tok {
    Kind kind;
    uInt8 c;
  };
  std::vector<Tok> toks;
  toks.reserve(size_t(pl));
  for (int32 i = 0; i < pl; ++i) {
    uInt8 c = p[i];
    if (c == '*') {
      // Neighbouring stars mean the same as one and are merged.
      if (toks.empty() || toks.back().kind != kStar) toks.push_back({kStar, 0});
    } else if (c == '?') {
      toks.push_back({kAny, 0});
    } else if (c == '`') {
      // The escape takes the following character with it, so "`*" matches a star in the name and
      // nothing else.
      toks.push_back({kLitCase, i + 1 < pl ? p[++i] : uInt8('`')});
    } else {
      toks.push_back({kLit, c});
    }
  }
  auto fits = [&](const Tok& t, uInt8 c) {
    return t.kind == kAny || (t.kind == kLitCase && t.c == c) || (t.kind == kLit && FoldAscii(t.c) == FoldAscii(c));
  };
  // A star takes as few characters as it can; on a mismatch the last star takes one more. This
  // finds a match whenever trying every position would, in time n * m instead of exponential.
  const size_t np = toks.size();
  // starP equal to np means that no star has been met yet. Otherwise starP is the last star and
  // starN the place in the name where the text after that star was last tried.
  size_t pi = 0, ni = 0, starP = np, starN = 0;
  // For "*ab" against "aab", the star first takes nothing: a fits, then b meets the second a. The
  // star now takes one character, matching restarts at position 1, and a and b both fit.
  while (ni < size_t(nl)) {
    if (pi < np && toks[pi].kind != kStar && fits(toks[pi], n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < np && toks[pi].kind == kStar) {
      starP = pi++;
      starN = ni;
    } else if (starP != np) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return 0;
    }
  }
  while (pi < np && toks[pi].kind == kStar) ++pi;
  // The name is used up here, so the match holds just when nothing but stars was left in the
  // pattern.
  return pi == np;
}

Bool32 FStrMatchPattern(const uInt8* pattern, const uInt8* name, int32 plen, int32 nlen) {
  if (!pattern || !name || plen < 0 || nlen < 0) return 0;
  std::string p(reinterpret_cast<const char*>(pattern), size_t(plen));
  std::string n(reinterpret_cast<const char*>(name), size_t(nlen));
  // A side without a dot is completed, so the pattern "abc" becomes "abc.*" and the name "abc"
  // becomes "abc.". That lets "abc" match both "abc" and "abc.txt", while "*." matches just names
  // without an extension.
  if (p.find('.') == std::string::npos) p += ".*";
  if (n.find('.') == std::string::npos) n += ".";
  return FWildcardMatch(reinterpret_cast<const uInt8*>(p.data()), int32(p.size()),
                        reinterpret_cast<const uInt8*>(n.data()), int32(n.size()));
}

}  // extern "C"

// =============================================================================================
// Files

namespace {

// Seconds from 1904-01-01 to 1970-01-01, the C library's epoch.
constexpr int64 kSecs1904To1970 = 2082844800;

uInt32 StampOfFileTime(const FILETIME& ft) {
  uInt32 secs = 0;
  FileTimeToSecs(&ft, &secs);
  return secs;
}

// A drive root: an absolute path of a drive letter alone.
bool IsDriveRoot(Path p) { return FIsAbsPath(p) && PathKind(p) == kAbsPath && PathCount(p) == 1; }

// Native string of an absolute path with at least one name.
MgErr NativeOf(Path p, char* buf) {
  if (!FIsAbsPath(p)) return kErrBadArg;
  return FPathToNative(p, buf);
}

// Both values are refused because the host reports a failed open with INVALID_HANDLE_VALUE, while
// the open functions here leave null.
bool ValidFile(File f) { return f != nullptr && f != INVALID_HANDLE_VALUE; }
HANDLE H(File f) { return static_cast<HANDLE>(f); }

MgErr CurrentPos(File f, int64* pos) {
  LARGE_INTEGER zero{}, cur{};
  if (!SetFilePointerEx(H(f), zero, &cur, FILE_CURRENT)) return FMapOSErr();
  *pos = cur.QuadPart;
  return kNoErr;
}

MgErr FileSize(File f, int64* size) {
  LARGE_INTEGER s{};
  if (!GetFileSizeEx(H(f), &s)) return FMapOSErr();
  *size = s.QuadPart;
  return kNoErr;
}

MgErr SeekTo(File f, int64 pos) {
  LARGE_INTEGER to{};
  to.QuadPart = pos;
  if (!SetFilePointerEx(H(f), to, nullptr, FILE_BEGIN)) return FMapOSErr();
  return kNoErr;
}

// Positions and sizes are handled in 64 bits and narrowed just for the caller, so a file of 3 GB
// is reported as 0x7FFFFFFF instead of a negative number.
int32 Clamp32(int64 v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : int32(v); }

MgErr OpenNative(File* fp, Path p, int32 access, int32 deny, DWORD disposition) {
  // The access and deny codes index these tables directly, so the callers must check their ranges
  // first. The fourth access code is plain writing; FOpen adds the truncation through the
  // disposition. Deny 0 shares nothing, 1 lets others read and 2 lets them read and write.
  static const DWORD kAccess[] = {GENERIC_READ | GENERIC_WRITE, GENERIC_READ, GENERIC_WRITE, GENERIC_WRITE};
  static const DWORD kShare[] = {0, FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE};
  char native[kMaxNativePath + 1];
  MG_TRY(NativeOf(p, native));
  HANDLE h = CreateFileA(native, kAccess[access], kShare[deny], nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FMapOSErr();
  *fp = h;
  return kNoErr;
}

// ---- extension tables ----

Handle gExtTables[2] = {nullptr, nullptr};

struct DefaultExt {
  const char type[5];
  const char ext[4];
};
constexpr DefaultExt kDefaultCommon[] = {
    {"QXCC", "ctl"}, {"QXIN", "vi"},  {"QXAR", "qlb"}, {"QXSB", "qsb"}, {"QXDL", "log"},
    {"ALTH", "hlp"}, {"LMNU", "mnu"}, {"sVIN", "vit"}, {"sVCC", "ctt"}, {"QXWZ", "wiz"},
};
constexpr DefaultExt kDefaultPlatform[] = {{"shlb", "dll"}};

// Entries of a table that its handle really holds: the count is not trusted.
int32 TableEntries(Handle t) {
  if (!t || !*t) return 0;
  int32 size = AZGetHandleSize(t);
  if (size < 4) return 0;
  // The count word is limited to the entries that fit in the handle, so a loop up to the result
  // stays inside the table.
  uInt32 count = *reinterpret_cast<const uInt32*>(*t);
  uInt32 room = uInt32(size - 4) / sizeof(ExtTableEntry);
  return int32(count < room ? count : room);
}

const ExtTableEntry* TableEntry(Handle t, int32 i) { return reinterpret_cast<const ExtTableEntry*>(*t + 4) + i; }

int32 EntryExtLen(const ExtTableEntry* e) {
  int32 n = 0;
  while (n < 4 && e->ext[n]) ++n;
  return n;
}

// The extension of a type, looked up in the common and then the platform table.
const ExtTableEntry* ExtOfType(FileTypeCode type) {
  for (Handle t : gExtTables)
    for (int32 i = 0, n = TableEntries(t); i < n; ++i)
      if (TableEntry(t, i)->type == type) return TableEntry(t, i);
  return nullptr;
}

// Position of the dot of an extension of 1 to 3 characters among the last four characters, -1 if none.
int32 ExtDot(ConstPStr name) {
  int32 len = name[0];
  // Positions count from 1, since byte 0 holds the length. "a.vi" gives 2, while "a." has nothing
  // after its dot and gives -1. In "a.html" the dot lies outside the last four characters and is
  // not seen.
  for (int32 i = len; i >= 1 && i >= len - 3; --i)
    if (name[i] == '.') return (len - i >= 1 && len - i <= 3) ? i : -1;
  return -1;
}

FileTypeCode VolumeType(const char* root) {
  switch (GetDriveTypeA(root)) {
    case DRIVE_REMOVABLE:
    case DRIVE_CDROM: return kVolFloppy;
    case DRIVE_REMOTE: return kVolServer;
    default: return kVolHardDisk;
  }
}

// ---- listing handles: names {u32 count, PStr...}, types {DirTypeRecord...} ----

constexpr int32 kNamesGrowStep = 512;
constexpr int32 kTypesGrowStep = 8 * int32(sizeof(DirTypeRecord));

// Collects one directory listing in two handles owned by the caller. Start must come first, then
// Add once per entry, and Trim last; until then the handles are larger than their contents. A null
// types handle leaves the type records out.
struct ListBuilder {
  Handle names;
  Handle types;
  // Starts behind the count word at the front of the names handle.
  int32 namesUsed = 4;
  int32 typesUsed = 0;
  uInt32 count = 0;

  MgErr Start() {
    MG_TRY(AZSetHandleSize(names, kNamesGrowStep));
    *reinterpret_cast<uInt32*>(*names) = 0;
    if (types) MG_TRY(AZSetHandleSize(types, 0));
    return kNoErr;
  }
  MgErr Add(const uInt8* name, int32 len, const DirTypeRecord& rec) {
    int32 need = namesUsed + len + 1;
    // Grows to the next multiple of 512, so that a long listing does not resize for each name. A
    // need of 600 gives 600 + 512 - 88 = 1024.
    if (need > AZGetHandleSize(names)) MG_TRY(AZSetHandleSize(names, need + kNamesGrowStep - need % kNamesGrowStep));
    (*names)[namesUsed] = uInt8(len);
    std::memcpy(*names + namesUsed + 1, name, size_t(len));
    namesUsed = need;
    *reinterpret_cast<uInt32*>(*names) = ++count;
    if (types) {
      if (typesUsed + int32(sizeof rec) > AZGetHandleSize(types))
        MG_TRY(AZSetHandleSize(types, typesUsed + kTypesGrowStep));
      std::memcpy(*types + typesUsed, &rec, sizeof rec);
      typesUsed += int32(sizeof rec);
    }
    return kNoErr;
  }
  MgErr Trim() {
    // The cut is required, not just thrift: FSortDirList refuses a types handle whose size is not
    // exactly one record for each name.
    MG_TRY(AZSetHandleSize(names, namesUsed));
    if (types) MG_TRY(AZSetHandleSize(types, typesUsed));
    return kNoErr;
  }
};

// Examines one native path: its attributes, or false when it cannot be examined.
bool Examine(const std::string& native, DWORD* attr) {
  if (native.size() > size_t(kMaxNativePath)) return false;
  *attr = GetFileAttributesA(native.c_str());
  return *attr != INVALID_FILE_ATTRIBUTES;
}

// Number of entries of a folder, "." and ".." left out.
int32 CountEntries(const char* native) {
  std::string pattern = native;
  if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
  // A folder that cannot be opened counts as empty; the caller gets no error.
  if (h == INVALID_HANDLE_VALUE) return 0;
  int32 n = 0;
  do {
    if (std::strcmp(fd.cFileName, ".") != 0 && std::strcmp(fd.cFileName, "..") != 0) ++n;
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return n;
}

}  // namespace

extern "C" {

MgErr FMapOSErrCode(uInt32 e) {
  switch (e) {
    // Code 0 is an error here as well. The mapping is asked after a call has failed, so its answer
    // must not be success.
    case 0:
    case 1:
    case 4: return kErrFileIO;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return kErrFileNotFound;
    case ERROR_ACCESS_DENIED: return kErrFilePerm;
    case ERROR_NOT_ENOUGH_MEMORY: return kErrMemFull;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return kErrFilePerm;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return kErrDupPath;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
    case ERROR_NOT_LOCKED: return kErrBadArg;
    case ERROR_DIRECTORY: return kErrFileNotFound;
    default: return kErrFileIO;
  }
}

// Has to be called straight after the failing call, because the next call to the host may replace
// its last error.
MgErr FMapOSErr() { return FMapOSErrCode(GetLastError()); }

MgErr FMapErrno(int32 err, Bool32 notFoundIsArg) {
  switch (err) {
    // Unlike the mapping of the host's codes, 0 means success here.
    case 0: return kNoErr;
    case ENOENT: return notFoundIsArg ? kErrBadArg : kErrFileNotFound;
    case EBADF:
    case EINVAL: return kErrBadArg;
    case ENOMEM: return kErrMemFull;
    case EACCES: return kErrFilePerm;
    case EEXIST: return kErrDupPath;
    case ENFILE:
    case EMFILE: return kErrTooManyFiles;
    case ENOSPC: return kErrDiskFull;
    case ESPIPE: return kErrEOF;
    default: return kErrFileIO;
  }
}

MgErr FCreateFile(File* fp, Path p, int32 /*perm*/, int32 access, int32 deny, ConstPStr /*group*/, Bool32 createNew,
                  ResType /*creator*/, FileTypeCode /*type*/) {
  if (!fp) return kErrBadArg;
  *fp = nullptr;
  if (!FIsAbsPath(p) || access < 0 || access > 2 || deny < 0 || deny > 2) return kErrBadArg;
  // Creating new fails when the file exists; otherwise an existing file is emptied.
  return OpenNative(fp, p, access, deny, createNew ? CREATE_NEW : CREATE_ALWAYS);
}

MgErr FCreate(File* fp, Path p, int32 perm, int32 access, int32 deny, ConstPStr group) {
  return FCreateFile(fp, p, perm, access, deny, group, 1, kCreatorQRVX, 0);
}

MgErr FCreateAlways(File* fp, Path p, int32 perm, int32 access, int32 deny, ConstPStr group) {
  return FCreateFile(fp, p, perm, access, deny, group, 0, kCreatorQRVX, 0);
}

MgErr FOpen(File* fp, Path p, int32 access, int32 deny) {
  if (!fp) return kErrBadArg;
  *fp = nullptr;
  // At least two names are needed, so a drive or share root cannot be opened as a file.
  if (!FIsAbsPath(p) || FPathDepth(p) < 2 || access < 0 || access > 3 || deny < 0 || deny > 2) return kErrBadArg;
  return OpenNative(fp, p, access, deny, access == kAccessWriteTrunc ? TRUNCATE_EXISTING : OPEN_EXISTING);
}

MgErr FClose(File f) {
  if (!ValidFile(f)) return kErrBadArg;
  return CloseHandle(H(f)) ? kNoErr : FMapOSErr();
}

MgErr FSetFilePos(File f, int32 offset, int32 mode) {
  if (!ValidFile(f)) return kErrBadArg;
  // Standing still succeeds without asking the host anything.
  if (offset == 0 && mode == kFromCur) return kNoErr;
  int64 size = 0, cur = 0, target;
  MG_TRY(FileSize(f, &size));
  if (mode == kFromStart) {
    target = offset;
  } else if (mode == kFromCur) {
    MG_TRY(CurrentPos(f, &cur));
    target = cur + offset;
  } else {
    // Any mode other than start and current counts from the end: -10 in a file of 100 bytes aims
    // at 90.
    target = size + offset;
  }
  // A target beyond the end moves to the end and reports kErrEOF, so the position has changed in
  // spite of the error. In a file of 100 bytes a target of 150 leaves the position at 100. A
  // target before the start is likewise held at 0. Growing a file is left to FSetEOF.
  if (target > size) {
    MG_TRY(SeekTo(f, size));
    return kErrEOF;
  }
  if (target < 0) {
    MG_TRY(SeekTo(f, 0));
    return kErrEOF;
  }
  return SeekTo(f, target);
}

MgErr FGetFilePos(File f, int32* pos) {
  if (!ValidFile(f) || !pos) return kErrBadArg;
  int64 cur = 0;
  MG_TRY(CurrentPos(f, &cur));
  *pos = Clamp32(cur);
  return kNoErr;
}

MgErr FGetEOF(File f, int32* size) {
  if (!ValidFile(f) || !size) return kErrBadArg;
  int64 s = 0;
  MG_TRY(FileSize(f, &s));
  *size = Clamp32(s);
  return kNoErr;
}

MgErr FSetEOF(File f, int32 size) {
  if (!ValidFile(f) || size < 0) return kErrBadArg;
  int64 pos = 0;
  MG_TRY(CurrentPos(f, &pos));
  // SetEndOfFile cuts or extends at the current position, so the position has to be moved there
  // first.
  MG_TRY(SeekTo(f, size));
  if (!SetEndOfFile(H(f))) return FMapOSErr();
  // The old position is restored when it still lies inside the file; after a cut below it, the
  // position stays at the new end.
  if (pos < size) MG_TRY(SeekTo(f, pos));
  return kNoErr;
}

MgErr FRead(File f, int32 count, int32* got, void* buf) {
  if (got) *got = 0;
  if (!ValidFile(f) || count < 0 || (count > 0 && !buf)) return kErrBadArg;
  DWORD n = 0;
  BOOL ok = ReadFile(H(f), buf, DWORD(count), &n, nullptr);
  // The count is stored before the result is examined, so the caller learns what arrived even on
  // an error. Fewer bytes than asked for, with no host error, are reported as kErrEOF.
  if (got) *got = int32(n);
  if (!ok) return FMapOSErr();
  return int32(n) < count ? kErrEOF : kNoErr;
}

MgErr FWrite(File f, int32 count, int32* put, const void* buf) {
  if (put) *put = 0;
  if (!ValidFile(f) || count < 0 || (count > 0 && !buf)) return kErrBadArg;
  DWORD n = 0;
  BOOL ok = WriteFile(H(f), buf, DWORD(count), &n, nullptr);
  if (put) *put = int32(n);
  return ok ? kNoErr : FMapOSErr();
}

MgErr FFlush(File f) {
  if (!ValidFile(f)) return kErrBadArg;
  return FlushFileBuffers(H(f)) ? kNoErr : FMapOSErr();
}

MgErr FLockRange(File f, int32 mode, int32 offset, int32 count, Bool32 lock) {
  if (!ValidFile(f) || count < 0) return kErrBadArg;
  int64 base = 0;
  if (mode == kFromCur) {
    MG_TRY(CurrentPos(f, &base));
  } else if (mode != kFromStart) {
    // Other modes count from the end, as in FSetFilePos: offset -16 in a file of 100 bytes locks
    // from 84. The file position is not moved.
    MG_TRY(FileSize(f, &base));
  }
  int64 start = base + offset;
  if (start < 0) return kErrBadArg;
  DWORD lo = DWORD(uInt64(start)), hi = DWORD(uInt64(start) >> 32);
  BOOL ok = lock ? LockFile(H(f), lo, hi, DWORD(count), 0) : UnlockFile(H(f), lo, hi, DWORD(count), 0);
  return ok ? kNoErr : FMapOSErr();
}

int32 FExists(Path p) {
  // The empty absolute path stands for the level above the drives and counts as a folder.
  // FIsEmptyPath comes first because PathKind reads the record without checking it.
  if (FIsEmptyPath(p) && PathKind(p) == kAbsPath) return 2;
  char native[kMaxNativePath + 1];
  if (NativeOf(p, native) != kNoErr) return 0;
  DWORD a = GetFileAttributesA(native);
  if (a == INVALID_FILE_ATTRIBUTES) return 0;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? 2 : 1;
}

MgErr FGetAccessRights(Path p, PStr owner, PStr group, int32* perm) {
  if (owner) owner[0] = 0;
  if (group) group[0] = 0;
  if (!perm) return kErrBadArg;
  *perm = 0;
  if (FIsEmptyPath(p) && PathKind(p) == kAbsPath) return kNoErr;
  char native[kMaxNativePath + 1];
  MG_TRY(NativeOf(p, native));
  DWORD a = GetFileAttributesA(native);
  if (a == INVALID_FILE_ATTRIBUTES) return FMapOSErr();
  *perm = (a & FILE_ATTRIBUTE_DIRECTORY) ? 0777 : (a & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  return kNoErr;
}

MgErr FSetAccessRights(Path p, ConstPStr /*owner*/, ConstPStr /*group*/, const int32* perm) {
  if (!perm) return kNoErr;
  char native[kMaxNativePath + 1];
  MG_TRY(NativeOf(p, native));
  DWORD a = GetFileAttributesA(native);
  if (a == INVALID_FILE_ATTRIBUTES) return FMapOSErr();
  if (a & FILE_ATTRIBUTE_DIRECTORY) return kNoErr;
  // Of all the permission bits just the owner's write bit, octal 0200, has an effect: 0666 makes
  // the file writable and 0444 makes it read-only.
  int mode = _S_IREAD | ((*perm & 0200) ? _S_IWRITE : 0);
  if (_chmod(native, mode) != 0) return FMapErrno(errno, 0);
  return kNoErr;
}

int32 FApplyUMask(int32 perm) {
  // The mask can be read just by setting another one, so it is set to 0 and put back at once. With
  // mask 022, permissions 0666 become 0644.
  int mask = _umask(0);
  (void)_umask(mask);
  return perm & ~mask;
}

MgErr FGetModTime(Path p, File f, uInt32* time) {
  if (!time) return kErrBadArg;
  // An open file takes precedence and the path is then ignored. The drive level and drive roots
  // have no date of their own and give 0.
  if (f) {
    if (!ValidFile(f)) return kErrBadArg;
    FILETIME w;
    if (!GetFileTime(H(f), nullptr, nullptr, &w)) return FMapOSErr();
    *time = StampOfFileTime(w);
    return kNoErr;
  }
  if ((FIsEmptyPath(p) && PathKind(p) == kAbsPath) || IsDriveRoot(p)) {
    *time = 0;
    return kNoErr;
  }
  char native[kMaxNativePath + 1];
  MG_TRY(NativeOf(p, native));
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(native, &fd);
  if (h == INVALID_HANDLE_VALUE) return FMapOSErr();
  FindClose(h);
  *time = StampOfFileTime(fd.ftLastWriteTime);
  return kNoErr;
}

MgErr FGetFileInfo(Path p, FileInfo* info) {
  if (!info) return kErrBadArg;
  if (FIsEmptyPath(p) && PathKind(p) == kAbsPath) {
    std::memset(info, 0, sizeof *info);
    info->type = info->creator = kTypeUnknown;
    DWORD drives = GetLogicalDrives();
    // The size field depends on what is described: the number of drives here, the number of
    // entries for a folder and the bytes for a file.
    for (int i = 0; i < 26; ++i)
      if (drives & (1u << i)) ++info->size;
    info->folder = 1;
    return kNoErr;
  }
  char native[kMaxNativePath + 1];
  MG_TRY(NativeOf(p, native));
  // Filled apart from the caller's record, so that an error in the later steps leaves that record
  // unchanged.
  FileInfo out;
  std::memset(&out, 0, sizeof out);
  if (IsDriveRoot(p)) {
    out.type = out.creator = kTypeUnknown;
    out.size = CountEntries(native);
    out.folder = 1;
    out.permissions = 0777;
    *info = out;
    return kNoErr;
  }
  WIN32_FILE_ATTRIBUTE_DATA fa;
  if (!GetFileAttributesExA(native, GetFileExInfoStandard, &fa)) return FMapOSErr();
  if (fa.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    out.type = out.creator = kTypeUnknown;
    out.size = CountEntries(native);
    out.folder = 1;
  } else {
    FileTypeCode t = FTypeFromExtension(p);
    out.type = t ? t : kTypeUnknown;
    out.creator = t ? kCreatorQRVX : kTypeUnknown;
    uInt64 size = uInt64(fa.nFileSizeHigh) << 32 | fa.nFileSizeLow;
    out.size = size > 0x7FFFFFFFull ? 0x7FFFFFFF : int32(size);
  }
  int32 perm = 0;
  MG_TRY(FGetAccessRights(p, out.owner, out.group, &perm));
  out.permissions = uInt32(perm);
  out.modDate = StampOfFileTime(fa.ftLastWriteTime);
  // A creation time of zero means that the volume keeps none, so the modification date stands in
  // for it.
  out.createDate = (fa.ftCreationTime.dwLowDateTime | fa.ftCreationTime.dwHighDateTime)
                       ? StampOfFileTime(fa.ftCreationTime)
                       : out.modDate;
  *info = out;
  return kNoErr;
}

MgErr FSetFileInfo(Path p, const FileInfo* info) {
  if (!info) return kErrBadArg;
  if (info->folder) return kNoErr;
  char native[kMaxNativePath + 1];
  MG_TRY(NativeOf(p, native));
  int32 perm = int32(info->permissions & 0777);
  MG_TRY(FSetAccessRights(p, nullptr, nullptr, &perm));
  __utimbuf64 times;
  // File dates count from 1904 and the C library's from 1970, so the stamp 2082844800 becomes 0.
  // The 64-bit subtraction lets earlier dates become negative instead of wrapping.
  times.actime = times.modtime = int64(info->modDate) - kSecs1904To1970;
  if (_utime64(native, &times) != 0) return FMapErrno(errno, 0);
  return kNoErr;
}

MgErr FMove(Path from, Path to) {
  if (FPathDepth(from) < 2 || FPathDepth(to) < 1) return kErrBadArg;
  char src[kMaxNativePath + 1], dst[kMaxNativePath + 1];
  MG_TRY(NativeOf(from, src));
  MG_TRY(NativeOf(to, dst));
  return MoveFileA(src, dst) ? kNoErr : FMapOSErr();
}

MgErr FCopy(Path from, Path to) {
  if (FPathDepth(from) < 2) return kErrBadArg;
  char src[kMaxNativePath + 1], dst[kMaxNativePath + 1];
  MG_TRY(NativeOf(from, src));
  MG_TRY(NativeOf(to, dst));
  // Gives a taken name its own error. The TRUE in the copy call below refuses it again, so a file
  // that appears between the two steps is not overwritten.
  if (GetFileAttributesA(dst) != INVALID_FILE_ATTRIBUTES) return kErrDupPath;
  return CopyFileA(src, dst, TRUE) ? kNoErr : FMapOSErr();
}

MgErr FRemove(Path p) {
  char native[kMaxNativePath + 1];
  MG_TRY(NativeOf(p, native));
  DWORD a = GetFileAttributesA(native);
  if (a == INVALID_FILE_ATTRIBUTES) return FMapOSErr();
  // A folder must be empty to be removed, as the host's call does not delete its contents.
  BOOL ok = (a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(native) : DeleteFileA(native);
  return ok ? kNoErr : FMapOSErr();
}

MgErr FNewDir(Path p) {
  uInt8 last[256];
  if (FPathDepth(p) < 2 || FPathLastName(p, last) != kNoErr) return kErrBadArg;
  char illegal[16] = "";
  // Just the last name is new, so it is checked here. The host makes one level at a time, so the
  // parent folder must already exist.
  if (FCheckNewName(last, p, 0, illegal, nullptr) != 0) return kErrBadArg;
  char native[kMaxNativePath + 1];
  MG_TRY(NativeOf(p, native));
  return CreateDirectoryA(native, nullptr) ? kNoErr : FMapOSErr();
}

MgErr FListVolumes(Handle names, Handle types) {
  if (!names) return kErrBadArg;
  ListBuilder lb{names, types};
  MG_TRY(lb.Start());
  DWORD drives = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(drives & (1u << i))) continue;
    char root[4] = {char('A' + i), ':', '\\', 0};
    DirTypeRecord rec{kDirTypeKnown, VolumeType(root)};
    // The name length is 1, so just the letter of "C:\" is stored. The letters are added from A to
    // Z and need no sorting.
    MG_TRY(lb.Add(reinterpret_cast<const uInt8*>(root), 1, rec));
  }
  return lb.Trim();
}

MgErr FSortDirList(Handle names, Handle types) {
  if (!names || !*names) return kErrBadArg;
  int32 size = AZGetHandleSize(names);
  if (size < 4) return kErrBadArg;
  uInt32 count = *reinterpret_cast<const uInt32*>(*names);
  // Each name takes at least its length byte, so a larger count cannot be true. Testing it first
  // keeps a damaged count from reserving a huge amount of memory.
  if (count > uInt32(size - 4)) return kErrBadArg;
  std::vector<std::string> list;
  list.reserve(count);
  int32 pos = 4;
  for (uInt32 i = 0; i < count; ++i) {
    if (pos >= size || (*names)[pos] > size - pos - 1) return kErrBadArg;
    list.emplace_back(reinterpret_cast<const char*>(*names + pos + 1), (*names)[pos]);
    pos += (*names)[pos] + 1;
  }
  std::vector<DirTypeRecord> recs;
  if (types) {
    if (AZGetHandleSize(types) != int32(count * sizeof(DirTypeRecord))) return kErrBadArg;
    recs.resize(count);
    if (count) std::memcpy(recs.data(), *types, count * sizeof(DirTypeRecord));
  }
  // Positions are sorted instead of the names themselves, so each type record can follow its name.
  // The sort is stable, so names that compare equal keep their order.
  std::vector<uInt32> order(count);
  for (uInt32 i = 0; i < count; ++i) order[i] = i;
  std::vector<std::vector<uInt8>> pstrs(count);
  for (uInt32 i = 0; i < count; ++i) {
    pstrs[i].resize(list[i].size() + 1);
    StringToPStr(list[i], pstrs[i].data());
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](uInt32 a, uInt32 b) { return PasStrCompareNoCase(pstrs[a].data(), pstrs[b].data()) < 0; });
  // The handles are first written here, after all checks have passed. The same names in another
  // order need the same number of bytes, so nothing has to be resized.
  pos = 4;
  for (uInt32 i = 0; i < count; ++i) {
    const std::string& n = list[order[i]];
    (*names)[pos] = uInt8(n.size());
    std::memcpy(*names + pos + 1, n.data(), n.size());
    pos += int32(n.size()) + 1;
    if (types) std::memcpy(*types + i * sizeof(DirTypeRecord), &recs[order[i]], sizeof(DirTypeRecord));
  }
  return kNoErr;
}

MgErr FListDirEx(Path folder, Handle names, Handle types, uInt8 /*options*/) {
  if (!names) return kErrBadArg;
  if (FIsEmptyPath(folder) && PathKind(folder) == kAbsPath) return FListVolumes(names, types);
  char native[kMaxNativePath + 1];
  MG_TRY(NativeOf(folder, native));
  std::string dir = native;
  if (dir.back() != '\\') dir += '\\';
  ListBuilder lb{names, types};
  MG_TRY(lb.Start());
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) {
    // A folder without even a "." entry, such as an empty drive root, is a valid empty list; any
    // other failure is reported as not found. The lists are trimmed to empty in both cases.
    MgErr e = GetLastError() == ERROR_FILE_NOT_FOUND ? kNoErr : kErrFileNotFound;
    MG_TRY(lb.Trim());
    return e;
  }
  MgErr err = kNoErr;
  do {
    if (std::strcmp(fd.cFileName, ".") == 0 || std::strcmp(fd.cFileName, "..") == 0) continue;
    std::string name = fd.cFileName;
    std::string full = dir + name;
    DirTypeRecord rec{0, 0};
    std::string target = full;
    if (full.size() < size_t(kMaxNativePath)) {
      char buf[kMaxNativePath + 1];
      std::memcpy(buf, full.c_str(), full.size() + 1);
      // When the entry is a shortcut, its target is what gets examined and typed, but the list
      // keeps the shortcut's own name.
      if (ResolveShortcut(buf)) {
        rec.flags |= kDirWasShortcut;
        target = buf;
      }
    }
    DWORD attr = INVALID_FILE_ATTRIBUTES;
    bool ok = Examine(target, &attr);
    // A name the host cannot find again, or one too long for a path, is replaced by its short
    // alternate name and examined once more. Shortcuts are left out because their target lies
    // elsewhere.
    if ((!ok || name.size() > size_t(kMaxNameLen)) && fd.cAlternateFileName[0] && !(rec.flags & kDirWasShortcut)) {
      name = fd.cAlternateFileName;
      target = dir + name;
      ok = Examine(target, &attr);
    }
    if (name.size() > size_t(kMaxNameLen)) continue;  // cannot be named by a path
    if (!ok) {
      // An entry that cannot be examined is still listed, marked as an unreadable file.
      rec.flags |= kDirIsFile | kDirUnreadable;
    } else if (attr & FILE_ATTRIBUTE_DIRECTORY) {
      // A shortcut that leads to a drive root, "D:" or "D:\", is typed as a volume instead of as a
      // folder.
      if ((rec.flags & kDirWasShortcut) && target.size() <= 3 && target.size() >= 2 && target[1] == ':') {
        std::string root = target.substr(0, 2) + "\\";
        UINT dt = GetDriveTypeA(root.c_str());
        if (dt == DRIVE_REMOVABLE || dt == DRIVE_CDROM || dt == DRIVE_FIXED || dt == DRIVE_RAMDISK ||
            dt == DRIVE_REMOTE) {
          rec.flags |= kDirTypeKnown;
          rec.type = VolumeType(root.c_str());
        }
      }
    } else {
      rec.flags |= kDirIsFile;
      // The type of a resource file from its header (option bit 0) needs the resource manager;
      // until it answers, every file is typed by its extension.
      uInt8 pname[256];
      StringToPStr(target.substr(target.find_last_of('\\') + 1), pname);
      if (FileTypeCode t = FNameToFileType(pname)) {
        rec.flags |= kDirTypeKnown;
        rec.type = t;
      }
    }
    err = lb.Add(reinterpret_cast<const uInt8*>(name.data()), int32(name.size()), rec);
  } while (err == kNoErr && FindNextFileA(h, &fd));
  // The search handle is closed before the error is looked at, so a failed Add does not leak it.
  FindClose(h);
  MG_TRY(err);
  MG_TRY(lb.Trim());
  return FSortDirList(names, types);
}

MgErr FListDir(Path folder, Handle names, Handle types) { return FListDirEx(folder, names, types, 0); }

MgErr FVolumeInfo(Path p, VolumeInfo* vi) {
  if (!vi || !FIsAbsPath(p) || FPathDepth(p) < 1) return kErrBadArg;
  uInt8 first[256];
  if (FNthName(p, 0, first) != kNoErr) return kErrBadArg;
  std::string root;
  if (PathKind(p) == kAbsPath) {
    if (first[0] != 1 || FoldAscii(first[1]) < 'A' || FoldAscii(first[1]) > 'Z') return kErrBadArg;
    root = std::string(1, char(FoldAscii(first[1]))) + ":\\";
  } else {
    root = PStrToString(first) + "\\";
  }
  // The caller's path itself is cut down to its root, so after the call it names the volume. This
  // happens before the host is asked and stays so when that fails.
  MG_TRY(FPathRoot(p, p));
  DWORD spc = 0, bps = 0, freeClusters = 0, totalClusters = 0;
  if (!GetDiskFreeSpaceA(root.c_str(), &spc, &bps, &freeClusters, &totalClusters)) return FMapOSErr();
  uInt64 unit = uInt64(spc) * bps;
  uInt64 total = unit * totalClusters, freeBytes = unit * freeClusters;
  // The products are computed in 64 bits and then held at 0xFFFFFFFF. The used space is derived
  // from the full values: with 8 GB in total and 6 GB free, both are held at the limit but 2 GB is
  // reported as used.
  auto hold = [](uInt64 v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uInt32(v); };
  vi->total = hold(total);
  vi->free = hold(freeBytes);
  vi->used = hold(total - freeBytes);
  return kNoErr;
}

MgErr FCheckDir(Path p) {
  if (FIsEmptyPath(p) && PathKind(p) == kAbsPath) return kNoErr;
  char native[kMaxNativePath + 1];
  MG_TRY(NativeOf(p, native));
  DWORD a = GetFileAttributesA(native);
  if (a == INVALID_FILE_ATTRIBUTES) return kErrFileNotFound;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? kNoErr : kErrBadArg;
}

MgErr FTrueLastName(Path p) {
  if (IsDriveRoot(p)) return kNoErr;
  char native[kMaxNativePath + 1];
  MG_TRY(NativeOf(p, native));
  WIN32_FIND_DATAA fd;
  // The search returns the name as the volume stores it, so its upper and lower case replace what
  // the caller wrote. A drive root has no such entry and is left alone above.
  HANDLE h = FindFirstFileA(native, &fd);
  if (h == INVALID_HANDLE_VALUE) return kErrFileNotFound;
  FindClose(h);
  size_t n = std::strlen(fd.cFileName);
  if (n > size_t(kMaxNameLen)) return kErrBadArg;
  PathParts pp;
  if (!ReadParts(p, &pp)) return kErrBadArg;
  pp.names.back().assign(fd.cFileName, n);
  return WriteParts(p, pp);
}

MgErr FCurrentDir(Path* pp) {
  if (!pp) return kErrBadArg;
  char dir[MAX_PATH + 1];
  DWORD n = GetCurrentDirectoryA(sizeof dir, dir);
  if (n == 0 || n > MAX_PATH) return kErrFileNotFound;
  return FTextToPath(reinterpret_cast<const uInt8*>(dir), int32(n), pp);
}

MgErr FAppFileName(char* buf) {
  if (!buf) return kErrBadArg;
  DWORD n = GetModuleFileNameA(nullptr, buf, kMaxNativePath);
  if (n == 0 || n >= DWORD(kMaxNativePath)) {
    buf[0] = 0;
    return FMapOSErr();
  }
  // The dot must stand four characters from the end, as in "app.exe".
  if (n < 4 || buf[n - 4] != '.') {
    MG_FAILURE("FAppFileName: the executable's name has no three-character extension");
    return kErrBadArg;
  }
  return kNoErr;
}

MgErr FAppPath(Path p) {
  if (!p) return kErrBadArg;
  char buf[kMaxNativePath + 1];
  MG_TRY(FAppFileName(buf));
  // The local variable already holds the caller's handle, so the text is parsed into that same
  // path.
  Path out = p;
  return FTextToPath(reinterpret_cast<const uInt8*>(buf), int32(std::strlen(buf)), &out);
}

MgErr FAppDir(Path p) {
  MG_TRY(FAppPath(p));
  return FStripLastName(p, p);
}

MgErr FTempDirPath(Path p) {
  if (!p) return kErrBadArg;
  char dir[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof dir, dir);
  if (n == 0 || n > MAX_PATH) return kErrFileNotFound;
  Path out = p;
  MG_TRY(FTextToPath(reinterpret_cast<const uInt8*>(dir), int32(n), &out));
  // The host may name a temporary folder that does not exist; the program's own folder is used
  // then.
  if (FExists(p) != 2) return FAppDir(p);
  return kNoErr;
}

MgErr FConfigDir(ConstPStr key, Path* pp, Path deflt) {
  if (!key || !pp) return kErrBadArg;
  Path h = FEmptyPath(*pp);
  if (!h) {
    *pp = nullptr;
    return kErrMemFull;
  }
  *pp = h;
  // The configured folder is tried first and the default second, and each counts just when it
  // exists as a folder. When both fail the handle is disposed of, even one the caller passed in,
  // and the variable becomes null.
  MgErr e = ReadConfigValue(kConfigPath, key, &h);
  if (e == kNoErr && FExists(h) == 2) return kNoErr;
  if (deflt && FExists(deflt) == 2) return FPathCopy(h, deflt);
  AZDisposeHandle(h);
  *pp = nullptr;
  // A key that reads but names no folder is a failure too: the variable holds nothing.
  if (e == kNoErr) return kErrFileNotFound;
  return e == kErrConfigAlloc ? kErrMemFull : e;
}

int32 FVolumeAction() { return 0; }

void FSetCritErrMode() { SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }

// ---- extension tables ----

void FSetFileTypeTables(Handle common, Handle platform) {
  Handle next[2] = {common, platform};
  for (int i = 0; i < 2; ++i) {
    // This function takes ownership of both tables. An old table is freed just when it is in
    // neither new place, so passing the current tables again, even swapped, is allowed.
    if (gExtTables[i] && gExtTables[i] != next[i] && gExtTables[i] != next[1 - i]) AZDisposeHandle(gExtTables[i]);
    gExtTables[i] = next[i];
  }
}

MgErr FInstallDefaultFileTypeTables() {
  auto build = [](const DefaultExt* list, int32 n) -> Handle {
    Handle h = AZNewHandleClear(4 + n * int32(sizeof(ExtTableEntry)));
    if (!h) return nullptr;
    *reinterpret_cast<uInt32*>(*h) = uInt32(n);
    for (int32 i = 0; i < n; ++i) {
      ExtTableEntry e{MakeResType(list[i].type), {0, 0, 0, 0}};
      std::memcpy(e.ext, list[i].ext, std::strlen(list[i].ext));
      std::memcpy(*h + 4 + i * sizeof e, &e, sizeof e);
    }
    return h;
  };
  // Both tables are built before either is installed, so a lack of memory leaves the current ones
  // in use. The release calls then hand them over.
  AZOwner common(build(kDefaultCommon, int32(std::size(kDefaultCommon))));
  AZOwner platform(build(kDefaultPlatform, int32(std::size(kDefaultPlatform))));
  if (!common || !platform) return kErrMemFull;
  FSetFileTypeTables(common.release(), platform.release());
  return kNoErr;
}

FileTypeCode FExtToFileType(const uInt8* ext, int32 len) {
  if (!ext || len < 1 || len > 3) return 0;
  for (Handle t : gExtTables) {
    for (int32 i = 0, n = TableEntries(t); i < n; ++i) {
      const ExtTableEntry* e = TableEntry(t, i);
      // The lengths must agree and letter case does not matter, so "VI" finds "vi" but "v" does
      // not. The first entry that fits decides, with the common table searched before the platform
      // one.
      if (EntryExtLen(e) != len) continue;
      bool same = true;
      for (int32 k = 0; k < len && same; ++k) same = FoldAscii(e->ext[k]) == FoldAscii(ext[k]);
      if (same) return e->type;
    }
  }
  return 0;
}

FileTypeCode FNameToFileType(ConstPStr name) {
  if (!name) return 0;
  int32 dot = ExtDot(name);
  if (dot < 0) return 0;
  // In "a.vi" the dot is at 2, so the extension starts at byte 3 and has 4 - 2 = 2 characters.
  return FExtToFileType(name + dot + 1, name[0] - dot);
}

FileTypeCode FTypeFromExtension(Path p) {
  // Compiled code may pass any path: one that is not absolute simply has no type.
  uInt8 last[256];
  if (!FIsAbsPath(p) || FPathLastName(p, last) != kNoErr) return 0;
  return FNameToFileType(last);
}

MgErr FAddTypeExtension(PStr name, FileTypeCode type) {
  if (!name) return kErrBadArg;
  const ExtTableEntry* e = ExtOfType(type);
  if (!e) return kErrRsrcNotFound;
  int32 n = EntryExtLen(e);
  // The dot and the extension must fit in the 255 bytes a name may have. The caller's buffer must
  // have the room as well, since its size is not known here.
  if (name[0] + 1 + n > kMaxNameLen) return kErrBadArg;
  name[name[0] + 1] = '.';
  std::memcpy(name + name[0] + 2, e->ext, size_t(n));
  name[0] = uInt8(name[0] + 1 + n);
  return kNoErr;
}

int32 FStripTypeExtension(PStr name, FileTypeCode type) {
  if (!name) return 0;
  int32 dot = ExtDot(name);
  if (dot < 0) return 0;
  // The count includes the dot: "abc.vi" has length 6 and its dot at 4, so 3 characters go and
  // "abc" remains.
  int32 removed = name[0] - dot + 1;
  // Type 0 strips any extension of 1 to 3 characters; another type strips just an extension that
  // the tables assign to it.
  if (type && FExtToFileType(name + dot + 1, name[0] - dot) != type) return 0;
  name[0] = uInt8(dot - 1);
  return removed;
}

}  // extern "C"
