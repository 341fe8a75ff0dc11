// External code: code resources ('QXSB') made callable, either a relocatable image copied into
// executable memory and relocated in place, or a whole library image loaded from a temporary
// file; both hand the caller a prepared code header.
// Errors: kErrMemFull (2), kErrExtCodeFormat (23) a malformed image or a library that does not
// load or has no header, kErrExtCodeOffset (24) a relocation or entry outside the image,
// kErrTempDLL (75) no temporary library file, kErrExtCodeOld (76), kErrExtCodeNewer (86).
#pragma once

#include "mgdefs.h"

constexpr uInt16 kRelocImageMagic = 0x514D;     // first u16 (little-endian) of a relocatable image
constexpr uInt32 kRelocImageVersion = 2;        // the only version of a relocatable image
constexpr uInt32 kLibraryHeaderMaxVersion = 1;  // newest library header understood
constexpr int32 kRelocHeaderSize = 26;          // fields read from a relocatable image's header
constexpr int32 kQXSBHeaderSize = 56;           // the prepared header's words that callers use
constexpr char kLibraryHeaderExport[] = "GetQXSBHeader";
constexpr char kTempLibraryPrefix[] = "qxsb";

// The prepared code header (the first bytes of the prepared code), host order.
struct MG_PACKED QXSBHeader {
  uInt32 word0, word1;
  ResType kind;    // 'DRVR' for device drivers
  uInt32 version;  // big-endian 2 in a relocatable image, host order <= 1 in a library
  void* entry;     // image address + entry offset (relocatable images)
  uInt32 word5;
  uInt32 cleared;  // 0 (relocatable images)
  void* module;    // the library of a library image, 0 in a relocatable image
  uInt32 callerWord1;
  uInt32 callerWord2;             // the address of the routine table
  void* self;                     // relocatable image: the entry again; library image: the header
  uInt32 word11, word12, word13;  // the callers' own (the device manager keeps its driver's here)
};
static_assert(sizeof(QXSBHeader) == kQXSBHeaderSize);
static_assert(offsetof(QXSBHeader, kind) == 8 && offsetof(QXSBHeader, version) == 12 &&
              offsetof(QXSBHeader, entry) == 16 && offsetof(QXSBHeader, cleared) == 24 &&
              offsetof(QXSBHeader, module) == 28 && offsetof(QXSBHeader, callerWord1) == 32 &&
              offsetof(QXSBHeader, callerWord2) == 36 && offsetof(QXSBHeader, self) == 40);

extern "C" {
// Prepares a code resource for calling; *code receives the prepared header. The resource
// handle stays the caller's: 0, 2, 23, 24, 75, 76, 86.
[[nodiscard]] MgErr PrepExternalCode(Handle resource, void** code, uInt32 unused, uInt32 word1, uInt32 word2);
// Frees prepared code: unloads and deletes a library image, frees a relocated image.
void UnloadExternalCode(void* code);
// Bytes of a relocated image's memory (its header included); 0 for library images and anything
// that is not prepared code, whose extent is not known.
int32 ExternalCodeSize(const void* code);
// Releases a library bound for an external function (null: nothing).
void UnloadExternalLib(void* library);
}

extern "C" {
// The external-code start hook, the last step of the window manager's start-up: 0.
[[nodiscard]] MgErr ExtCodeInit();
}

extern "C" {
// Binds a function of a shared library: the library is loaded from an absolute path (its own
// folder then the system's for what it needs), or, given by its bare name, only from the
// application's folder and then the system folder; never through the current directory or the
// host's search order, and a relative path with folders is refused. 0 with *library and
// *address set, 7 when the library or the function is not found (nothing stays loaded),
// 1 for a missing argument.
[[nodiscard]] MgErr LoadExternalLibFunc(ConstCStr libPath, ConstCStr function, void** library, void** address);
}
