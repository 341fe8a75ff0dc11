// External code: code resources ('QXSB') made callable, either a relocatable image copied into
// executable memory and relocated in place, or a whole library image loaded from a temporary
// file; both hand the caller a prepared code header.
// Functions of ordinary libraries are bound by name; a library that exports kPatchTableExport is
// handed the routine table at each lookup, so that its code can call the run-time.
// Errors: kErrFileNotFound (7) a library not found, kErrRsrcNotFound (15) a function not found,
// kErrMemFull (2), kErrExtCodeFormat (23) a malformed image or a library that does not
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
constexpr char kPatchTableExport[] = "_PatchQXRTGlobal@4";  // void __stdcall (routine table)
constexpr char kRoutineTableExport[] = "QXRTTable";         // the program's one export
constexpr int32 kMaxFunctionName = 255;                     // longest function name looked up
constexpr uInt32 kSystemTextLanguage = 1033;                // language of the logged system texts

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
// A library image: written to a temporary file ("qxsb*.tmp", deleted again on failure and at
// unloading), loaded, its "GetQXSBHeader" asked for the header: 0, 2, 23, 75, 86.
[[nodiscard]] MgErr LoadExternalCodeDLL(Handle resource, void** code, uInt32 word1, uInt32 word2);
// Frees prepared code: unloads and deletes a library image, frees a relocated image.
void UnloadExternalCode(void* code);
// Bytes of a relocated image's memory (its header included); 0 for library images and anything
// that is not prepared code, whose extent is not known.
int32 ExternalCodeSize(const void* code);
// Releases a library bound for an external function (null: nothing).
void UnloadExternalLib(void* library);
// The address of the routine table that external code is handed (0 in a program without it).
uInt32 ExtCodeRoutineTable();
}

extern "C" {
// The external-code start hook, the last step of the window manager's start-up: 0.
[[nodiscard]] MgErr ExtCodeInit();
}

extern "C" {
// Loads a shared library: from an absolute path (its own folder then the system's for what it
// needs), or, given by its bare name, only from the application's folder and then the system
// folder; never through the current directory or the host's search order, and a relative path
// with folders is refused. 0 with *library set, 7 with *library 0, 1 for a missing argument.
[[nodiscard]] MgErr LoadExternalLib(ConstCStr libPath, void** library);
// Looks the function up in the library held at *library, then with one underscore in front; at
// each success the library's kPatchTableExport, when it has one, is called with the routine
// table. 0 with *address set, 15 with *address 0, 1 for a missing argument.
[[nodiscard]] MgErr LoadExternalFunc(ConstCStr function, void* const* library, void** address);
// Both: 0, or the first error with both outputs 0 and nothing left loaded.
[[nodiscard]] MgErr LoadExternalLibFunc(ConstCStr libPath, ConstCStr function, void** library, void** address);
}
