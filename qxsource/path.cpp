// Well-known directories, symbolic directory names, temporary file paths and path lists.
#include "path.h"

#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>

#include "config.h"
#include "memory.h"
#include "support.h"
#include "support2.h"

namespace {

// The caches are filled from the user-interface thread and from compiled code (temporary files
// of datalogging): one lock keeps a half-made cache from being seen.
std::recursive_mutex& DirLock() {
  // A function-local static is built on the first call, so the lock is ready whichever caller
  // comes first. It must be recursive: ResolveInKnownDirs holds it while calling GetWellKnownDir,
  // which leads on to GetLibSubDir and GetLibDir, and each of them locks again.
  static std::recursive_mutex m;
  return m;
}

// A null slot means "not made yet". The slots own their path handles and callers receive copies,
// so releasing a slot does not invalidate a path handed out earlier. The first five hold resolved
// directories, the three Default slots hold the fallbacks used when the configuration names none.
Path gLibDir = nullptr;
Path gTempDir = nullptr;
Path gDefaultDir = nullptr;
Path gMenusDir = nullptr;
Path gTopVIDir = nullptr;
Path gLibDefault = nullptr;
Path gDefaultDefault = nullptr;
Path gTempDefault = nullptr;
// One cache per library subfolder: vi.lib, control.lib, help, project, instr.lib, user.lib.
Path gSubDirCache[6] = {};
// These values index both gSubDirCache and kSubDirNames, so the order here, the order of the names
// and the size 6 must change together.
enum { kSubVILib, kSubCtrlLib, kSubHelp, kSubProject, kSubInstrLib, kSubUserLib };
constexpr const char* kSubDirNames[6] = {"vi.lib", "control.lib", "help", "project", "instr.lib", "user.lib"};

// One symbolic name: index is the directory number passed to GetWellKnownDir, uses the set of
// kKnownDir bits for which the name is recognised.
struct SymbolicDir {
  const char* name;
  int32 index;
  int32 uses;
};
constexpr SymbolicDir kSymbolicDirs[] = {
    {"<menus>", kDirMenus, kKnownDirMenus},
    {"<vilib>", kDirVILib, kKnownDirLink | kKnownDirMenus},
    {"<userlib>", kDirUserLib, kKnownDirLink | kKnownDirMenus},
    {"<instrlib>", kDirInstrLib, kKnownDirLink | kKnownDirMenus},
    {"<helpdir>", kDirHelp, kKnownDirHelp},
    {"<libdir>", kDirLib, kKnownDirLink},
    {"<topvi>", kDirTopVI, kKnownDirLink},
};
// The row number in kSymbolicDirs also selects the slot in gSymbolicPaths, so both arrays share
// this count.
constexpr int32 kSymbolicCount = int32(sizeof kSymbolicDirs / sizeof kSymbolicDirs[0]);
// The absolute path whose one name is the entry's symbolic name, made on first use.
Path gSymbolicPaths[kSymbolicCount] = {};

// Nulling the slot is what makes the next getter build the path again instead of using a disposed
// handle.
void Release(Path* p) {
  if (*p) FDisposePath(*p);
  *p = nullptr;
}

// Writes a length byte and the characters without a closing zero: "help" becomes 4 followed by
// four characters. Text beyond 255 is cut, and out needs one byte more than the text, at most 256.
void ToPStr(const char* text, uInt8* out) {
  size_t n = std::strlen(text);
  if (n > 255) n = 255;
  out[0] = uInt8(n);
  std::memcpy(out + 1, text, n);
}

// A default that was not set is taken from the host when first needed.
MgErr EnsureDefault(Path* slot, bool temp) {
  // A default already present is kept, even if the host's answer has changed since. The slot is
  // filled only after the host call succeeds, so a failure leaves it null and the next call tries
  // again.
  if (*slot) return kNoErr;
  Path p = FEmptyPath(nullptr);
  if (!p) return kErrMemFull;
  MgErr e = temp ? FTempDirPath(p) : FAppDir(p);
  if (e != kNoErr) {
    FDisposePath(p);
    return e;
  }
  *slot = p;
  return kNoErr;
}

MgErr CopyOut(Path p, Path from) { return FPathCopy(p, from); }

MgErr LibDirCached() {
  if (gLibDir) return kNoErr;
  // The default must exist before FConfigDir runs, because it is passed as the fallback for the
  // libdir key.
  MG_TRY(EnsureDefault(&gLibDefault, false));
  uInt8 key[] = "\x06libdir";
  return FConfigDir(key, &gLibDir, gLibDefault);
}

MgErr SubDir(int32 which, Path p) {
  uInt8 name[256];
  ToPStr(kSubDirNames[which], name);
  return GetLibSubDir(&gSubDirCache[which], name, p);
}

// The menusDir key wins; without it the directory is "menus" below the library directory. Either
// result is cached, so a later change of the key is not noticed until the cache is released.
MgErr MenusDir(Path p) {
  if (!gMenusDir) {
    uInt8 key[] = "\x08menusDir";
    Path h = nullptr;
    if (FConfigDir(key, &h, nullptr) == kNoErr && h) {
      gMenusDir = h;
    } else {
      uInt8 name[] = "\x05menus";
      Path lib = FEmptyPath(nullptr);
      if (!lib) return kErrMemFull;
      MgErr e = GetLibDir(lib);
      if (e == kNoErr) e = FAppendName(lib, name);
      if (e != kNoErr) {
        FDisposePath(lib);
        return e;
      }
      // Cached only once the name has been appended, so a failure cannot leave the bare library
      // directory standing as the menus directory.
      gMenusDir = lib;
    }
  }
  return CopyOut(p, gMenusDir);
}

MgErr TopVIDir(Path p) {
  // This directory has no fallback: until SetTopVIDir stores one, the lookup fails with
  // kErrFileNotFound.
  if (!gTopVIDir) return kErrFileNotFound;
  return CopyOut(p, gTopVIDir);
}

// The VXIplug&play installation folder as text: the environment, the registry, the default.
void VXIPnPFolder(char* buf /* kMaxNativePath + 1 */) {
  DWORD n = GetEnvironmentVariableA(kVXIPnPVariable, buf, kMaxNativePath + 1);
  // The call returns 0 for an unset or empty variable, the length without the zero when it fits,
  // and the needed size when it does not. A result above kMaxNativePath therefore means that buf
  // holds no usable text.
  if (n > 0 && n <= DWORD(kMaxNativePath)) return;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVXIPnPRegistryKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    char value[kMaxNativePath + 2];
    // One byte of value is held back from the query so that the zero written at value[size] stays
    // inside the array even when the data fills all the space offered.
    DWORD type = 0, size = sizeof value - 1;
    LONG r = RegQueryValueExA(key, kVXIPnPVariable, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (r == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
      value[size] = 0;  // a stored value need not end in a zero
      size_t len = std::strlen(value);
      if (len > 0 && len <= size_t(kMaxNativePath)) {
        std::memcpy(buf, value, len + 1);
        return;
      }
    }
  }
  std::strcpy(buf, kVXIPnPDefault);
}

MgErr VXIPnPDir(bool framework, Path p) {
  char folder[kMaxNativePath + 1];
  VXIPnPFolder(folder);
  // GetVersion has its top bit clear on the NT family and set on the Windows 95 family, which
  // selects between the WINNT and Win95 style folder names.
  bool nt = GetVersion() < 0x80000000u;
  const char* sub = framework ? (nt ? "GWINNT" : "GWIN95") : (nt ? "WINNT" : "Win95");
  Path h = FEmptyPath(nullptr);
  if (!h) return kErrMemFull;
  MgErr e = FTextToPath(reinterpret_cast<const uInt8*>(folder), int32(std::strlen(folder)), &h);
  uInt8 name[16];
  ToPStr(sub, name);
  if (e == kNoErr) e = FAppendName(h, name);
  // The caller's path is written last, so a failed conversion or append leaves p as it was.
  if (e == kNoErr) e = FPathCopy(p, h);
  FDisposePath(h);
  return e;
}

// The temporary directory followed by the name made from the format and the number.
MgErr TempPathWithNumber(ConstCStr format, int32 number, Path out) {
  // out is first overwritten with the directory, so after a later failure it may hold the
  // directory alone. With the format "ab%ld.tmp" and the number 12, the name appended is
  // "ab12.tmp".
  if (!format) return kErrBadArg;
  MG_TRY(GetTempDir(out));
  uInt8 name[256];
  if (FormatToPasStr(name, format, number) <= 0) return kErrBadArg;
  return FAppendName(out, name);
}

// A counted list of Path handles: its count, when the handle really holds that many entries.
bool ListCount(Handle h, int32* count) {
  *count = 0;
  // A null handle counts as an empty list, while a handle whose master pointer is null is rejected
  // as invalid.
  if (!h) return true;
  if (!*h) return false;
  int32 size = AZGetHandleSize(h);
  if (size < 4) return false;
  uInt32 n = *reinterpret_cast<const uInt32*>(*h);
  // Dividing the size avoids the overflow that multiplying a bad count could cause. A 12-byte
  // handle admits at most (12 - 4) / 4 = 2 entries, and a negative count read as unsigned is far
  // too large to pass.
  if (n > uInt32(size - 4) / 4) return false;
  *count = int32(n);
  return true;
}

// Entries follow the four-byte count at a stride of four, so entry 2 starts at byte 12; this
// relies on 32-bit pointers. There is no range check, so i must be below the count from ListCount.
// The master pointer is read anew on each call, which stays correct after an insertion moves the
// block.
Path ListEntry(Handle h, int32 i) {
  Path p;
  std::memcpy(&p, *h + 4 + 4 * i, sizeof p);
  return p;
}

}  // namespace

extern "C" {

MgErr GetLibDir(Path p) {
  if (!p) return kErrBadArg;
  std::lock_guard<std::recursive_mutex> lock(DirLock());
  MG_TRY(LibDirCached());
  return CopyOut(p, gLibDir);
}

// The cache's handle is reused but its contents are rebuilt on each call, so the result follows
// the current library directory. A failure after the allocation, and also a null p, releases the
// cache.
MgErr GetLibSubDir(Path* cache, ConstPStr name, Path p) {
  if (!cache || !name) return kErrBadArg;
  std::lock_guard<std::recursive_mutex> lock(DirLock());
  MgErr e = kNoErr;
  if (!p) {
    e = kErrBadArg;
  } else {
    if (!*cache) *cache = FEmptyPath(nullptr);
    if (!*cache) return kErrConfigAlloc;
    // GetLibDir replaces the old contents before the name is appended; without that, repeated
    // calls would add the name again and again.
    e = GetLibDir(*cache);
    if (e == kNoErr) e = FAppendName(*cache, name);
    if (e == kNoErr) e = CopyOut(p, *cache);
  }
  if (e != kNoErr) Release(cache);
  return e;
}

MgErr GetVILibDir(Path p) { return SubDir(kSubVILib, p); }
MgErr FCtrlLibDir(Path p) { return SubDir(kSubCtrlLib, p); }
MgErr GetHelpDir(Path p) { return SubDir(kSubHelp, p); }
MgErr GetProjectDir(Path p) { return SubDir(kSubProject, p); }

MgErr GetMenusDir(Path p) {
  if (!p) return kErrBadArg;
  std::lock_guard<std::recursive_mutex> lock(DirLock());
  return MenusDir(p);
}

MgErr GetWellKnownDir(int32 index, Path p) {
  // An unknown index is not an error: p stays untouched and the result is kNoErr, so a caller
  // cannot tell this case from success by the result. The test precedes the null check, so p may
  // even be null here.
  if (index < 0 || index > kDirLastKnown) return kNoErr;
  if (!p) return kErrBadArg;
  std::lock_guard<std::recursive_mutex> lock(DirLock());
  switch (index) {
    case kDirMenus: return MenusDir(p);
    case kDirVILib: return SubDir(kSubVILib, p);
    case kDirCtrlLib: return SubDir(kSubCtrlLib, p);
    case kDirHelp: return SubDir(kSubHelp, p);
    case kDirProject: return SubDir(kSubProject, p);
    case kDirLib: return GetLibDir(p);
    case kDirTopVI: return TopVIDir(p);
    case kDirInstrLib: return SubDir(kSubInstrLib, p);
    case kDirUserLib: return SubDir(kSubUserLib, p);
    case kDirVXIPnP: return VXIPnPDir(false, p);
    default: return VXIPnPDir(true, p);
  }
}

MgErr GetTempDir(Path p) {
  if (!p) return kErrBadArg;
  std::lock_guard<std::recursive_mutex> lock(DirLock());
  // The cached folder is checked on disk at every call, because a temporary folder can vanish
  // while the program runs. The other directory caches are used without such a check.
  if (gTempDir && FExists(gTempDir) == 2) return CopyOut(p, gTempDir);
  MG_TRY(EnsureDefault(&gTempDefault, true));
  uInt8 key[] = "\x06tmpdir";
  MgErr e = FConfigDir(key, &gTempDir, gTempDefault);
  if (e == kNoErr) return CopyOut(p, gTempDir);
  // Neither the key nor the default names a folder (the default may have been removed since it
  // was set): take the host's folder anew and, when it exists, serve it at once.
  if (FTempDirPath(gTempDefault) != kNoErr || FExists(gTempDefault) != 2) return e;
  gTempDir = FEmptyPath(nullptr);
  if (!gTempDir) return kErrMemFull;
  if (MgErr c = FPathCopy(gTempDir, gTempDefault); c != kNoErr) {
    // Releasing the slot keeps an empty or partly copied path from being taken for a cached
    // directory.
    Release(&gTempDir);
    return c;
  }
  return CopyOut(p, gTempDir);
}

MgErr GetDefaultDir(Path p) {
  if (!p) return kErrBadArg;
  std::lock_guard<std::recursive_mutex> lock(DirLock());
  if (!gDefaultDir) {
    MG_TRY(EnsureDefault(&gDefaultDefault, false));
    Path h = FEmptyPath(nullptr);
    if (!h) return kErrMemFull;
    // The literal is split because a hex escape takes in all the hex digits after it: "\x0adef"
    // would absorb the letters d, e, f and a of the name.
    uInt8 key[] =
        "\x0a"
        "defaultdir";
    MgErr e = ReadConfigValue(kConfigPath, key, &h);
    // A failed read of the key is no error for the caller; the default takes its place and is
    // cached like a configured value.
    if (e != kNoErr) e = FPathCopy(h, gDefaultDefault);
    if (e != kNoErr) {
      FDisposePath(h);
      return e;
    }
    gDefaultDir = h;
  }
  return CopyOut(p, gDefaultDir);
}

// Gives the fallback directories themselves, whatever the configuration keys say. The menus
// default is not stored but derived from the library default on each call.
MgErr GetKnownDirDefault(int32 which, Path p) {
  if (!p) return kErrBadArg;
  std::lock_guard<std::recursive_mutex> lock(DirLock());
  switch (which) {
    case kKnownDefaultLib: MG_TRY(EnsureDefault(&gLibDefault, false)); return CopyOut(p, gLibDefault);
    case kKnownDefaultTemp: MG_TRY(EnsureDefault(&gTempDefault, true)); return CopyOut(p, gTempDefault);
    case kKnownDefaultDefault: MG_TRY(EnsureDefault(&gDefaultDefault, false)); return CopyOut(p, gDefaultDefault);
    case kKnownDefaultMenus: {
      MG_TRY(EnsureDefault(&gLibDefault, false));
      MG_TRY(CopyOut(p, gLibDefault));
      uInt8 name[] = "\x05menus";
      return FAppendName(p, name);
    }
    default: return kErrBadArg;
  }
}

// Replaces a symbolic first name in p by the real directory. With a mask containing kKnownDirLink,
// a path of the names "<vilib>" and "a.llb" becomes the vi.lib directory followed by "a.llb". The
// name is compared without regard to case, and a mask of 0 matches nothing. The result is 1 only
// when p was rewritten.
Bool32 ResolveInKnownDirs(Path p, int32 mask) {
  if (!FIsAbsPath(p) || FPathDepth(p) < 1) return 0;
  uInt8 first[256];
  if (FNthName(p, 0, first) != kNoErr) return 0;
  std::lock_guard<std::recursive_mutex> lock(DirLock());
  for (int32 i = 0; i < kSymbolicCount; ++i) {
    const SymbolicDir& s = kSymbolicDirs[i];
    if ((s.uses & mask) == 0) continue;
    uInt8 name[256];
    ToPStr(s.name, name);
    if (PasStrCompareNoCase(name, first) != 0) continue;
    if (!gSymbolicPaths[i]) {
      gSymbolicPaths[i] = FMakePath(nullptr, kAbsPath, name, nullptr);
      if (!gSymbolicPaths[i]) continue;
    }
    Path dir = FEmptyPath(nullptr);
    Path rel = FEmptyPath(nullptr);
    // The chain stops at the first failure, so a null dir or rel is never used, and p is written
    // only by the last step, once the directory and the remainder are both known.
    bool ok = dir && rel && GetWellKnownDir(s.index, dir) == kNoErr &&
              FRelativePath(gSymbolicPaths[i], p, rel) == kNoErr && FAppendPath(dir, rel, p) == kNoErr;
    if (dir) FDisposePath(dir);
    if (rel) FDisposePath(rel);
    if (ok) return 1;
  }
  return 0;
}

// Only builds the path and creates no file. With p null the caller owns the new path returned;
// with p given the result is p itself, which is not disposed on failure but may have been changed.
Path MakeTempFilePath(ConstCStr format, Path p) {
  Path out = p ? p : FEmptyPath(nullptr);
  if (!out) return nullptr;
  if (TempPathWithNumber(format, SupportProcessNumber(), out) != kNoErr) {
    if (!p) FDisposePath(out);
    return nullptr;
  }
  return out;
}

// When *pp is null it receives a new path that the caller owns; otherwise the path is copied into
// the existing handle. With fp null the file is still created, then closed, which leaves it on
// disk to reserve the name.
MgErr CreateTempFile(ConstCStr format, Path* pp, File* fp) {
  if (!format || !pp) return kErrBadArg;
  if (fp) *fp = nullptr;
  Path out = FEmptyPath(nullptr);
  if (!out) return kErrMemFull;
  int32 base = SupportProcessNumber();
  MgErr e = kErrDupPath;
  File f = nullptr;
  for (int32 k = 0; k < kTempNameTries; ++k) {
    // The modulo wraps the search: starting at kTempNumberRange - 1, the second try uses number 0.
    e = TempPathWithNumber(format, (base + k) % kTempNumberRange, out);
    if (e != kNoErr) break;
    e = FCreate(&f, out, 0666, kAccessReadWrite, kDenyWrite, nullptr);
    if (e == kNoErr) break;
    // A name taken by a file or a folder: try the next number; any other failure is final.
    if (e != kErrDupPath && FExists(out) == 0) break;
    // A taken name is reported as kErrDupPath whatever FCreate returned, so this is also the
    // result when all the tries are used up.
    e = kErrDupPath;
  }
  if (e == kNoErr && *pp) {
    // The file exists by now. If its path cannot be handed over, it is closed and then removed,
    // since the caller would have no means of finding it.
    e = FPathCopy(*pp, out);
    if (e != kNoErr) {
      (void)FClose(f);
      (void)FRemove(out);
    }
  }
  if (e != kNoErr) {
    FDisposePath(out);
    return e;
  }
  if (*pp) {
    FDisposePath(out);
  } else {
    *pp = out;
  }
  if (fp) {
    *fp = f;
  } else {
    (void)FClose(f);
  }
  return kNoErr;
}

int32 RemoveUnheldTempFiles(ConstCStr format) {
  if (!format) return 0;
  const char* number = std::strstr(format, "%ld");
  if (!number) return 0;
  // The format is cut around its first "%ld": "ab%ld.tmp" gives the prefix "ab" and the suffix
  // ".tmp". A format without that marker removes nothing.
  const std::string prefix(format, size_t(number - format)), suffix(number + 3);
  Path dir = FEmptyPath(nullptr);
  if (!dir) return 0;
  char native[MAX_PATH + 1];
  bool ok = GetTempDir(dir) == kNoErr && FPathToNative(dir, native) == kNoErr;
  FDisposePath(dir);
  if (!ok) return 0;
  std::string folder(native);
  // A root such as "C:\" already ends in a backslash, other folders usually do not.
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA((folder + prefix + "*" + suffix).c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int32 removed = 0;
  do {
    // In a do-while loop, continue goes to the condition, so skipping an entry still advances to
    // the next file.
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::string name(fd.cFileName);
    // The pattern also matches short names: the name itself must have the form.
    if (name.size() <= prefix.size() + suffix.size() || _strnicmp(name.c_str(), prefix.c_str(), prefix.size()) != 0 ||
        _stricmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) != 0)
      continue;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // The length test above guarantees at least one character here. "ab123.tmp" leaves "123" and
    // is a candidate, "abx1.tmp" leaves "x1" and is kept.
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    // A file that its instance holds cannot be deleted: the deletion is refused as shared.
    if (DeleteFileA((folder + name).c_str())) ++removed;
  } while (FindNextFileA(find, &fd));
  FindClose(find);
  return removed;
}

// Makes dst an independent copy of src, shrinking it where needed: with three entries in dst and
// two in src, two are overwritten and the third is disposed. A null src empties dst. The work is
// done in place, so an error midway leaves the entries already handled changed.
MgErr ExpandPathList(Handle dst, Handle src) {
  int32 nd = 0, ns = 0;
  if (!dst || !ListCount(dst, &nd) || !ListCount(src, &ns)) return kErrBadArg;
  for (int32 i = 0; i < ns; ++i) {
    Path from = ListEntry(src, i);
    if (i < nd && ListEntry(dst, i)) {
      MG_TRY(FPathCopy(ListEntry(dst, i), from));
      continue;
    }
    Path copy = FEmptyPath(nullptr);
    if (!copy) return kErrMemFull;
    if (MgErr e = FPathCopy(copy, from); e != kNoErr) {
      FDisposePath(copy);
      return e;
    }
    if (i < nd) {  // an empty slot of the destination
      std::memcpy(*dst + 4 + 4 * i, &copy, sizeof copy);
      continue;
    }
    // Here i equals nd, so this appends; counting nd up afterwards keeps that true for the next
    // entry. Until the insertion succeeds the copy belongs to this function and must be disposed
    // on failure.
    if (MgErr e = HObjListInsert(dst, uInt32(reinterpret_cast<uintptr_t>(copy)), i); e != kNoErr) {
      FDisposePath(copy);
      return e;
    }
    ++nd;
  }
  while (nd > ns) {
    // Removing from the end leaves the positions of the remaining entries alone.
    Path gone = reinterpret_cast<Path>(uintptr_t(HObjListRemoveAt(dst, nd - 1)));
    if (gone) FDisposePath(gone);
    --nd;
  }
  return kNoErr;
}

int32 PathListsDiffer(Handle a, Handle b) {
  int32 na = 0, nb = 0;
  // An invalid list counts as different, even from itself, while a null handle and a list with
  // count 0 are equal. The order of the entries matters.
  if (!ListCount(a, &na) || !ListCount(b, &nb) || na != nb) return 1;
  for (int32 i = 0; i < na; ++i)
    if (FPathCmp(ListEntry(a, i), ListEntry(b, i)) != 0) return 1;
  return 0;
}

// A null argument takes the host's directory anew. All three paths are made before any slot is
// touched, so an error leaves the old defaults and caches in force.
MgErr SetKnownDirDefaults(Path libDefault, Path defaultDefault, Path tempDefault) {
  std::lock_guard<std::recursive_mutex> lock(DirLock());
  Path given[3] = {libDefault, defaultDefault, tempDefault};
  Path made[3] = {};
  MgErr e = kNoErr;
  for (int i = 0; i < 3 && e == kNoErr; ++i) {
    if (given[i]) {
      made[i] = FEmptyPath(nullptr);
      e = made[i] ? FPathCopy(made[i], given[i]) : kErrMemFull;
    } else {
      e = EnsureDefault(&made[i], i == 2);
    }
  }
  if (e != kNoErr) {
    for (Path& m : made) Release(&m);
    return e;
  }
  Path* slots[3] = {&gLibDefault, &gDefaultDefault, &gTempDefault};
  for (int i = 0; i < 3; ++i) {
    Release(slots[i]);
    *slots[i] = made[i];
  }
  // These caches may derive from the old defaults and must be rebuilt. The top VI directory is set
  // separately, and the symbolic paths hold nothing but their symbolic names, so both stay.
  Release(&gLibDir);
  Release(&gTempDir);
  Release(&gDefaultDir);
  Release(&gMenusDir);
  for (Path& c : gSubDirCache) Release(&c);
  return kNoErr;
}

MgErr SetTopVIDir(Path dir) {
  std::lock_guard<std::recursive_mutex> lock(DirLock());
  if (!dir) {
    Release(&gTopVIDir);
    return kNoErr;
  }
  if (!FIsPath(dir)) return kErrBadArg;
  Path copy = FEmptyPath(nullptr);
  if (!copy) return kErrMemFull;
  if (MgErr e = FPathCopy(copy, dir); e != kNoErr) {
    FDisposePath(copy);
    return e;
  }
  // The old path goes only after the copy is complete: a failure keeps the previous directory, and
  // passing the stored handle itself still works.
  Release(&gTopVIDir);
  gTopVIDir = copy;
  return kNoErr;
}

// The getters work again afterwards, since null slots are refilled on demand. Defaults given to
// SetKnownDirDefaults are lost, however, and the top VI directory must be set again.
void DisposeKnownDirs() {
  std::lock_guard<std::recursive_mutex> lock(DirLock());
  for (Path* p :
       {&gLibDir, &gTempDir, &gDefaultDir, &gMenusDir, &gTopVIDir, &gLibDefault, &gDefaultDefault, &gTempDefault})
    Release(p);
  for (Path& c : gSubDirCache) Release(&c);
  for (Path& s : gSymbolicPaths) Release(&s);
}

}  // extern "C"
