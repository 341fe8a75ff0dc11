// External code. Code resources come from files (external subroutines, device drivers): every
// size, offset and relocation of a relocatable image is checked against the resource and the
// image before it is used. Relocated images live in a heap of executable memory of their own,
// since the program's ordinary heaps cannot run code.
#include "extcode.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "bigend.h"
#include "dbgtools.h"
#include "filemgr.h"
#include "memory.h"

namespace {

// The header of a relocatable image counts the file in pages of 512 bytes, its own length in
// paragraphs of 16 and the extra memory in units of 4096. Each count has 16 bits, so the largest
// product is 65535 * 4096 = 268431360 and the sums built from them in PrepRelocatable cannot wrap.
constexpr uInt32 kPageSize = 512;
constexpr uInt32 kParagraph = 16;
constexpr uInt32 kExtraUnit = 4096;
// The top bit of a relocation entry tells its width, 32 bits when set and 16 when clear; the other
// 31 bits are the offset in the image.
constexpr uInt32 kRelocWord32 = 0x80000000u;
constexpr uInt32 kTempNameCount = 0x10000;  // four hexadecimal digits

// The system's error boxes are allowed while a library loads or is searched: its own loading
// problems are the user's to see.
class ErrorModeZero {
 public:
  // SetErrorMode acts on the whole process and returns the mode it replaces. Keeping that value
  // lets the destructor put it back on every way out of the scope, early returns included; copying
  // is forbidden because a second destructor would restore it again.
  ErrorModeZero() : saved_(SetErrorMode(0)) {}
  ~ErrorModeZero() { SetErrorMode(saved_); }
  ErrorModeZero(const ErrorModeZero&) = delete;
  ErrorModeZero& operator=(const ErrorModeZero&) = delete;

 private:
  UINT saved_;
};

using PatchProc = void(__stdcall*)(const void* table);

// Null until the first relocatable image is prepared. IsRelocatedImage takes null to mean that no
// such image can exist.
HANDLE gCodeHeap;

// Library images loaded by this module, so that unloading never trusts a word of the header.
struct LoadedLibrary {
  void* header;
  HMODULE module;
};
// The entry count is derived from the handle's size, and the handle is null, not empty, while no
// library is loaded. LoadExternalCodeDLL adds entries at the end and UnloadExternalCode closes the
// gap it makes.
Handle gLibraries;  // LoadedLibrary[]

uInt16 LE16(const uInt8* p) { return uInt16(p[0] | p[1] << 8); }
uInt32 LE32(const uInt8* p) { return uInt32(p[0]) | uInt32(p[1]) << 8 | uInt32(p[2]) << 16 | uInt32(p[3]) << 24; }
void PutLE16(uInt8* p, uInt16 v) {
  p[0] = uInt8(v);
  p[1] = uInt8(v >> 8);
}
void PutLE32(uInt8* p, uInt32 v) {
  for (int i = 0; i < 4; ++i) p[i] = uInt8(v >> (8 * i));
}

HANDLE CodeHeap() {
  if (!gCodeHeap) gCodeHeap = HeapCreate(HEAP_CREATE_ENABLE_EXECUTE, 0, 0);
  return gCodeHeap;
}

// Ownership is decided by asking the code heap whether this very block is one of its own, so no
// mark inside the image is needed.
bool IsRelocatedImage(void* code) {
  if (!gCodeHeap || !code) return false;
  return HeapValidate(gCodeHeap, 0, code) != 0;
}

int32 LibraryCount() { return gLibraries ? AZGetHandleSize(gLibraries) / int32(sizeof(LoadedLibrary)) : 0; }
// The pointer is good only until the handle is resized, so callers fetch it anew for each access.
LoadedLibrary* Libraries() { return reinterpret_cast<LoadedLibrary*>(*gLibraries); }

// Works in three stages: all sizes are checked, then the image is copied and relocated, then the
// header is filled and the version tested. With 3 pages, 100 bytes in the last, 2 header
// paragraphs and 1 extra unit, the file has 2 * 512 + 100 = 1124 bytes, the image 1124 - 32 = 1092
// and its memory 1092 + 4096 = 5188.
MgErr PrepRelocatable(const uInt8* r, uInt32 size, uInt32 word1, uInt32 word2, void** code) {
  if (size < uInt32(kRelocHeaderSize)) return kErrExtCodeFormat;
  uInt32 lastPage = LE16(r + 2), pages = LE16(r + 4), nRelocs = LE16(r + 6);
  uInt32 headerBytes = LE16(r + 8) * kParagraph, extra = LE16(r + 10) * kExtraUnit;
  uInt32 entryOffset = LE32(r + 20);
  // Read as a signed word: 0x8000 and above become negative and are refused below.
  int32 relocOffset = int16(LE16(r + 24));
  // Without this test pages - 1 would wrap to a huge number.
  if (lastPage && pages == 0) return kErrExtCodeFormat;
  uInt32 fileBytes = lastPage ? (pages - 1) * kPageSize + lastPage : pages * kPageSize;
  if (headerBytes > fileBytes) return kErrExtCodeFormat;
  uInt32 imageBytes = fileBytes - headerBytes;
  if (!BERangeOK(headerBytes, imageBytes, size)) return kErrExtCodeFormat;
  uInt32 memBytes = imageBytes + extra;
  // The 56 header bytes are written into this memory further down, so it must hold them even when
  // part of them lies in the extra bytes.
  if (memBytes < uInt32(kQXSBHeaderSize)) return kErrExtCodeFormat;
  if (relocOffset < 0 || !BERangeOK(uInt32(relocOffset), nRelocs * 4, size)) return kErrExtCodeFormat;
  // The entry must lie in the bytes copied from the resource; the zeroed extra memory behind them
  // holds no code.
  if (entryOffset >= imageBytes) return kErrExtCodeOffset;
  HANDLE heap = CodeHeap();
  uInt8* image = heap ? static_cast<uInt8*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, memBytes)) : nullptr;
  if (!image) return kErrMemFull;
  std::memcpy(image, r + headerBytes, imageBytes);
  const uInt32 base = uInt32(image);
  // A relocation outside the image would write outside it: the image is refused.
  for (uInt32 i = 0; i < nRelocs; ++i) {
    uInt32 rel = LE32(r + relocOffset + 4 * i), off = rel & ~kRelocWord32;
    bool word32 = (rel & kRelocWord32) != 0;
    if (!BERangeOK(off, word32 ? 4 : 2, memBytes)) {
      HeapFree(heap, 0, image);
      return kErrExtCodeOffset;
    }
    // The stored value is an offset from the image start, and adding the base makes it an address.
    // The 16-bit form keeps just the low half of the sum: base 0x00A31000 and word 0x0020 give
    // 0x1020.
    if (word32) PutLE32(image + off, LE32(image + off) + base);
    else PutLE16(image + off, uInt16(LE16(image + off) + base));
  }
  // The header is filled after the relocations, so none of them can alter the entry or the
  // caller's words. The version is left as the image has it and is still big-endian, hence BEGet32
  // below.
  QXSBHeader* h = reinterpret_cast<QXSBHeader*>(image);
  h->entry = image + entryOffset;
  h->self = image + entryOffset;
  h->callerWord1 = word1;
  h->callerWord2 = word2;
  h->cleared = 0;
  h->module = nullptr;
  uInt32 version = BEGet32(image + offsetof(QXSBHeader, version));
  if (version != kRelocImageVersion) {
    HeapFree(heap, 0, image);
    return version > kRelocImageVersion ? kErrExtCodeNewer : kErrExtCodeOld;
  }
  *code = image;
  return kNoErr;
}

// A new file "qxsb<4 hex digits>.tmp" of the folder, made exclusively and written through: its
// handle (INVALID_HANDLE_VALUE when none can be made), its full name in name. The host's own
// temporary names keep only three letters of a prefix.
HANDLE NewTempLibraryFile(const char* dir, char* name, size_t size) {
  size_t n = std::strlen(dir);
  const char* sep = n > 0 && dir[n - 1] != '\\' ? "\\" : "";
  // The clock and the process number spread the starting points, so that programs running side by
  // side seldom try the same names. The number wraps within four digits and zero is skipped: a
  // start at FFFF goes on with 0001.
  const uInt32 seed = GetTickCount() ^ (GetCurrentProcessId() << 4);
  for (uInt32 i = 0; i < kTempNameCount; ++i) {
    uInt32 unique = (seed + i) % kTempNameCount;
    if (unique == 0) continue;
    int len = snprintf(name, size, "%s%s%s%04X.tmp", dir, sep, kTempLibraryPrefix, unsigned(unique));
    if (len < 0 || size_t(len) >= size) return INVALID_HANDLE_VALUE;
    // CREATE_NEW tests for the name and creates the file in one step, so two programs cannot get
    // the same file. Share mode 0 keeps others out until the handle is closed.
    HANDLE f = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (f != INVALID_HANDLE_VALUE) return f;
    DWORD err = GetLastError();
    // Just a taken name is worth another try. Another error, such as a folder that cannot be
    // written, would come back for each of the remaining names.
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

extern "C" MgErr LoadExternalCodeDLL(Handle resource, void** code, uInt32 word1, uInt32 word2) {
  if (!code) return kErrBadArg;
  *code = nullptr;
  int32 length = AZGetHandleSize(resource);
  if (!resource || length < 0) return kErrBadArg;
  const uInt8* bytes = *resource;
  const uInt32 size = uInt32(length);
  Path dir = FEmptyPath(nullptr);
  if (!dir) return kErrMemFull;
  char native[kMaxNativePath + 1];
  MgErr err = FTempDirPath(dir);
  if (!err) err = FPathToNative(dir, native);
  FDisposePath(dir);
  // The path record is released before this test, so neither outcome leaks it. Any failure to find
  // or convert the folder is reported as kErrMemFull.
  if (err) return kErrMemFull;
  char name[MAX_PATH + 1];
  HANDLE f = NewTempLibraryFile(native, name, sizeof name);
  if (f == INVALID_HANDLE_VALUE) return kErrTempDLL;
  DWORD put = 0;
  bool written = WriteFile(f, bytes, size, &put, nullptr) && put == size && FlushFileBuffers(f);
  // The file was opened without sharing, so it must be closed before the loader can open it. A
  // short write, a failed flush or a failed close all delete it.
  if (!CloseHandle(f) || !written) {
    DeleteFileA(name);
    return kErrTempDLL;
  }
  HMODULE m;
  {
    ErrorModeZero boxes;
    m = LoadLibraryA(name);
  }
  err = kNoErr;
  QXSBHeader* h = nullptr;
  if (!m) {
    err = kErrExtCodeFormat;
  } else {
    auto get = reinterpret_cast<QXSBHeader* (*)()>(reinterpret_cast<void*>(GetProcAddress(m, kLibraryHeaderExport)));
    // A library without the header export, or one whose function returns null, counts as
    // malformed.
    h = get ? get() : nullptr;
    if (!h) err = kErrExtCodeFormat;
    else if (h->version > kLibraryHeaderMaxVersion) err = kErrExtCodeNewer;
  }
  // The library is entered in the list before its header is touched. If the list cannot grow, the
  // error path below can still unload it as though it had not been loaded.
  if (!err) {
    int32 n = LibraryCount();
    if (!gLibraries) gLibraries = AZNewHandle(0);
    if (!gLibraries || AZSetHandleSize(gLibraries, (n + 1) * int32(sizeof(LoadedLibrary))) != kNoErr) {
      err = kErrMemFull;
      // A list handle made just now holds no entry, so it is given back to keep null as the mark
      // of an empty list.
      if (n == 0 && gLibraries) {
        AZDisposeHandle(gLibraries);
        gLibraries = nullptr;
      }
    } else {
      Libraries()[n] = LoadedLibrary{h, m};
    }
  }
  if (err) {
    // The module must go first, because the host does not delete the file of a loaded library.
    if (m) FreeLibrary(m);
    DeleteFileA(name);
    return err;
  }
  h->self = h;
  h->callerWord1 = word1;
  h->callerWord2 = word2;
  h->module = m;
  *code = h;
  return kNoErr;
}

extern "C" {

MgErr PrepExternalCode(Handle resource, void** code, uInt32 /*unused*/, uInt32 word1, uInt32 word2) {
  if (!code) return kErrBadArg;
  *code = nullptr;
  int32 size = AZGetHandleSize(resource);
  if (!resource || size < 0) return kErrBadArg;
  const uInt8* r = *resource;
  // The magic is compared in little-endian order, so the resource must start with the bytes 4D 51.
  // Anything else, including a resource shorter than two bytes, is tried as a library image.
  if (size >= 2 && LE16(r) == kRelocImageMagic) return PrepRelocatable(r, uInt32(size), word1, word2, code);
  return LoadExternalCodeDLL(resource, code, word1, word2);
}

// The library list is searched first and the code heap is asked second. A pointer found in neither
// is reported and left alone.
void UnloadExternalCode(void* code) {
  if (!code) return;
  for (int32 i = 0, n = LibraryCount(); i < n; ++i) {
    LoadedLibrary lib = Libraries()[i];
    if (lib.header != code) continue;
    char name[MAX_PATH + 1];
    // The file name has to be fetched while the module is still loaded, since its handle means
    // nothing after FreeLibrary.
    DWORD len = GetModuleFileNameA(lib.module, name, sizeof name);
    if (!FreeLibrary(lib.module)) DbgPrintf("UnloadExternalCode: FreeLibrary failed, error %ld", long(GetLastError()));
    if (len > 0 && len < sizeof name) DeleteFileA(name);
    // Closes the gap: with 3 entries and the first one removed, 2 entries move down.
    std::memmove(Libraries() + i, Libraries() + i + 1, size_t(n - i - 1) * sizeof(LoadedLibrary));
    if (n == 1) {
      AZDisposeHandle(gLibraries);
      gLibraries = nullptr;
    } else {
      (void)AZSetHandleSize(gLibraries, (n - 1) * int32(sizeof(LoadedLibrary)));
    }
    return;
  }
  if (IsRelocatedImage(code)) {
    HeapFree(gCodeHeap, 0, code);
    return;
  }
  MG_FAILURE("UnloadExternalCode: not prepared code");
}

int32 ExternalCodeSize(const void* code) {
  if (!IsRelocatedImage(const_cast<void*>(code))) return 0;
  SIZE_T n = HeapSize(gCodeHeap, 0, code);
  // HeapSize answers with all bits set on failure. That value and sizes beyond the int32 range
  // become 0, the answer for an unknown extent.
  return n == SIZE_T(-1) || n > SIZE_T(0x7FFFFFFF) ? 0 : int32(n);
}

void UnloadExternalLib(void* library) {
  if (library != nullptr && !FreeLibrary(static_cast<HMODULE>(library)))
    DbgPrintf("Unload Library Failed Errno=%d", int(GetLastError()));
}

uInt32 ExtCodeRoutineTable() {
  return uInt32(reinterpret_cast<uintptr_t>(GetProcAddress(GetModuleHandleA(nullptr), kRoutineTableExport)));
}

}  // extern "C"

// Nothing has to be prepared here: the code heap and the library list are made at their first use.
extern "C" MgErr ExtCodeInit() { return kNoErr; }

// ---- Library functions ----

namespace {

// The tests run left to right and stop at the first mismatch, so a short string is not read past
// its terminator. "C:x" is no absolute path, and its colon keeps it from being a bare name too, so
// LoadExternalLib refuses it.
bool IsAbsoluteNative(const char* p) {
  bool drive =
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' && (p[2] == '\\' || p[2] == '/');
  bool share = (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/');
  return drive || share;
}

bool IsBareName(const char* p) {
  if (!p[0]) return false;
  for (const char* c = p; *c; ++c)
    if (*c == '\\' || *c == '/' || *c == ':') return false;
  return !(p[0] == '.' && (p[1] == 0 || (p[1] == '.' && p[2] == 0)));
}

// Loads the library at an absolute native path when it is a file there.
HMODULE LoadFrom(const char* full) {
  DWORD attrs = GetFileAttributesA(full);
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  // Dependencies are looked for in the library's own folder first.
  return LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The folder (with its separator) and the name joined, the host's ".dll" added to a name
// without an extension as the host's loader would; false when it does not fit.
bool Join(const char* dir, size_t dirLen, const char* name, char* out, size_t outSize) {
  // A dot anywhere in the name counts as an extension, so "a.b" stays as it is while "abc" becomes
  // "abc.dll". The size test includes the terminator: a folder of 8 characters and "abc" need 8 +
  // 3 + 4 + 1 = 16 bytes.
  bool ext = std::strchr(name, '.') != nullptr;
  size_t n = std::strlen(name);
  if (dirLen + n + (ext ? 0 : 4) + 1 > outSize) return false;
  std::memcpy(out, dir, dirLen);
  std::memcpy(out + dirLen, name, n);
  std::memcpy(out + dirLen + n, ext ? "" : ".dll", ext ? 1 : 5);
  return true;
}

HMODULE LoadBareName(const char* name) {
  char dir[MAX_PATH + 1], full[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(nullptr, dir, sizeof dir);
  if (n > 0 && n < sizeof dir) {
    while (n > 0 && dir[n - 1] != '\\' && dir[n - 1] != '/') --n;
    if (n > 0 && Join(dir, n, name, full, sizeof full))
      if (HMODULE m = LoadFrom(full)) return m;
  }
  // One byte is held back so that a separator can be added to the folder.
  n = GetSystemDirectoryA(dir, sizeof dir - 1);
  if (n > 0 && n < sizeof dir - 1) {
    if (dir[n - 1] != '\\') dir[n++] = '\\';
    if (Join(dir, n, name, full, sizeof full))
      if (HMODULE m = LoadFrom(full)) return m;
  }
  return nullptr;
}

}  // namespace

extern "C" {

MgErr LoadExternalLib(ConstCStr libPath, void** library) {
  if (!library) return kErrBadArg;
  *library = nullptr;
  if (!libPath) return kErrBadArg;
  HMODULE m = nullptr;
  // What the search refuses is reported as the host reports a library it cannot find.
  SetLastError(ERROR_MOD_NOT_FOUND);
  if (libPath[0] && std::strlen(libPath) <= MAX_PATH) {
    ErrorModeZero boxes;
    if (IsAbsoluteNative(libPath)) m = LoadFrom(libPath);
    else if (IsBareName(libPath)) m = LoadBareName(libPath);
  }
  if (!m) {
    DWORD err = GetLastError();
    DbgPrintf("LoadExternalLib: LoadLibrary: error = %ld", long(err ? err : ERROR_MOD_NOT_FOUND));
    return kErrFileNotFound;
  }
  *library = m;
  return kNoErr;
}

MgErr LoadExternalFunc(ConstCStr function, void* const* library, void** address) {
  if (!address) return kErrBadArg;
  *address = nullptr;
  if (!function || !library || !*library) return kErrBadArg;
  HMODULE m = static_cast<HMODULE>(*library);
  ErrorModeZero boxes;
  void* f = nullptr;
  size_t n = std::strlen(function);
  if (n > 0 && n < kMaxFunctionName) {
    f = reinterpret_cast<void*>(GetProcAddress(m, function));
    if (!f) {
      char decorated[kMaxFunctionName + 1];
      decorated[0] = '_';
      // Copies the terminator along with the name, so "Run" is looked up as "_Run".
      std::memcpy(decorated + 1, function, n + 1);
      f = reinterpret_cast<void*>(GetProcAddress(m, decorated));
    }
  } else {
    SetLastError(ERROR_PROC_NOT_FOUND);
  }
  if (!f) {
    DWORD err = GetLastError();
    char text[512] = "";
    DWORD len = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err,
                               kSystemTextLanguage, text, sizeof text, nullptr);
    while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) text[--len] = 0;
    DbgPrintf("LoadExternalFunc: %s", text);
    return kErrRsrcNotFound;
  }
  // The library's own code reaches the run-time through the table it is handed at each lookup.
  if (auto patch = reinterpret_cast<PatchProc>(reinterpret_cast<void*>(GetProcAddress(m, kPatchTableExport))))
    patch(reinterpret_cast<const void*>(uintptr_t(ExtCodeRoutineTable())));
  *address = f;
  return kNoErr;
}

MgErr LoadExternalLibFunc(ConstCStr libPath, ConstCStr function, void** library, void** address) {
  if (!libPath || !function || !library || !address) return kErrBadArg;
  *library = nullptr;
  *address = nullptr;
  // Both results stay in locals until both steps have succeeded, which keeps the caller's outputs
  // null on failure. A missing function also releases the library loaded for it.
  void* m = nullptr;
  MG_TRY(LoadExternalLib(libPath, &m));
  void* f = nullptr;
  if (MgErr e = LoadExternalFunc(function, &m, &f); e != kNoErr) {
    UnloadExternalLib(m);
    return e;
  }
  *library = m;
  *address = f;
  return kNoErr;
}

}  // extern "C"
