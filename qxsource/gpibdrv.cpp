/*
 * Loads the GPIB driver library on the first binding, accepts it only when its exports and
 * identification match, and keeps the address of each bound call in a table indexed by ordinal.
 * GpibBindDriver fills a slot; the call stubs read it through GpibDriverSlot and then have
 * GpibCopyDriverStatus mirror the library's variables. A failed load or binding writes the same
 * status words, so callers find either outcome in one place.
 */
#include "gpibdrv.h"

#include <windows.h>

#include <cstring>

#include "extcode.h"

namespace {

HMODULE gLibrary = nullptr;
const volatile uInt32* gDrvStatus = nullptr;
const volatile uInt32* gDrvError = nullptr;
const volatile uInt32* gDrvCount = nullptr;
void* gSlots[kGpibLastOrdinal + 1] = {};
char gFolder[MAX_PATH + 1] = "";

bool Fail(DWORD code) {
  gGpibStatus = kGpibErr;
  gGpibError = 0;
  gGpibCount = gGpibLongCount = code;
  return false;
}

// Unloads a library that was not accepted, keeping the reason as the last error.
bool Refuse(HMODULE m, DWORD code) {
  // FreeLibrary may change the last error, so the reason is set after it.
  FreeLibrary(m);
  SetLastError(code);
  return Fail(code);
}

bool Load() {
  char path[MAX_PATH + 1];
  if (gFolder[0] != 0) {
    size_t n = std::strlen(gFolder);
    // sizeof counts the terminating zero: the 11-character name takes 12 bytes and the separator
    // one, so with a 261-byte path the folder may have at most 248 characters.
    if (n + 1 + sizeof kGpibDriverLibrary > sizeof path) return Fail(ERROR_FILENAME_EXCED_RANGE);
    std::memcpy(path, gFolder, n);
    path[n] = '\\';
    std::memcpy(path + n + 1, kGpibDriverLibrary, sizeof kGpibDriverLibrary);
  } else {
    std::memcpy(path, kGpibDriverLibrary, sizeof kGpibDriverLibrary);
  }
  // By bare name only from the application's folder and then the system folder.
  void* library = nullptr;
  void* status = nullptr;
  // Cleared first so that a failure that sets no error reads as 0 and gets the default code below.
  SetLastError(0);
  if (LoadExternalLibFunc(path, kGpibStatusExport, &library, &status) != kNoErr) {
    DWORD code = GetLastError();
    return Fail(code != 0 ? code : DWORD(ERROR_MOD_NOT_FOUND));
  }
  auto m = static_cast<HMODULE>(library);
  auto error = reinterpret_cast<const volatile uInt32*>(GetProcAddress(m, kGpibErrorExport));
  auto count = reinterpret_cast<const volatile uInt32*>(GetProcAddress(m, kGpibCountExport));
  auto ident = reinterpret_cast<const char*>(GetProcAddress(m, kGpibIdentExport));
  if (error == nullptr || count == nullptr || ident == nullptr) return Refuse(m, ERROR_PROC_NOT_FOUND);
  // strncmp stops at the first difference, so a shorter text is never read past its end.
  if (std::strncmp(ident, kGpibIdentText, sizeof kGpibIdentText) != 0) return Refuse(m, ERROR_BAD_EXE_FORMAT);
  // Set only after every check has passed: a non-null gLibrary or gDrvStatus means that all three
  // status pointers are set.
  gLibrary = m;
  gDrvStatus = static_cast<const volatile uInt32*>(status);
  gDrvError = error;
  gDrvCount = count;
  return true;
}

void Forget() {
  if (gLibrary != nullptr) FreeLibrary(gLibrary);
  gLibrary = nullptr;
  gDrvStatus = gDrvError = gDrvCount = nullptr;
  // The slots point into the library just freed.
  std::memset(gSlots, 0, sizeof gSlots);
  gGpibStatus = gGpibError = gGpibCount = gGpibLongCount = 0;
}

}  // namespace

extern "C" {

uInt32 gGpibStatus = 0, gGpibError = 0, gGpibCount = 0, gGpibLongCount = 0;

Bool32 GpibBindDriver(int32 ordinal) {
  if (ordinal < kGpibFirstOrdinal || ordinal > kGpibLastOrdinal || GpibArity(ordinal) < 0)
    return Fail(ERROR_INVALID_ORDINAL);
  if (gLibrary == nullptr && !Load()) return false;
  FARPROC p = GetProcAddress(gLibrary, MAKEINTRESOURCEA(ordinal));
  if (p == nullptr) return Fail(GetLastError());
  gSlots[ordinal] = reinterpret_cast<void*>(p);
  return true;
}

}  // extern "C"

void* GpibDriverSlot(int32 ordinal) { return ordinal >= 0 && ordinal <= kGpibLastOrdinal ? gSlots[ordinal] : nullptr; }

void GpibCopyDriverStatus() {
  if (gDrvStatus == nullptr) return;
  gGpibStatus = *gDrvStatus;
  gGpibError = *gDrvError;
  gGpibCount = gGpibLongCount = *gDrvCount;
}

void GpibDriverSetFolder(const char* folder) {
  Forget();
  gFolder[0] = 0;
  if (folder != nullptr && std::strlen(folder) < sizeof gFolder) std::strcpy(gFolder, folder);
}

void* GpibDriverModule() { return gLibrary; }
