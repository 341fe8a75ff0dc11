// Helpers the VI file format needs on the loading side too: the recursion test over a VI's
// callers.
#pragma once

#include "instr.h"
#include "resource.h"

extern "C" {
// 1 when the name is the VI's (case ignored) or, searched through the caller lists from the
// last entry to the first and recursively, one of its callers' names; else 0.
int32 SearchVIHierarchy(VIRecordHandle vi, ConstPStr name);
}

// Kinds of a template's picture pair (the mode of MapPictId).
constexpr int32 kPictBuiltin = 0;      // a built-in artwork code
constexpr int32 kPictFromCurrent = 1;  // the run-time's current picture (all zero)
constexpr int32 kPictResource = 2;     // a picture of the run-time resource file

extern "C" {
// The picture reference of a default picture: mode 0 built-in code value (high half minus the
// code, low half its image); mode 1 the current-picture record (a reference and 8 bytes, all
// zero here) into *ref and out; mode 2 picture number value of the run-time resource file. Other
// modes are an internal failure (result 0, *ref 0).
[[nodiscard]] MgErr MapPictId(int32 mode, uInt32 value, uInt32* ref, uInt8* out8);
}

extern "C" {
// The resource-number counter of per-object resources: SetPictIdBase sets it, NextPictId
// answers the counter + 1 and stores it.
void SetPictIdBase(uInt32 base);
uInt32 NextPictId();
// The resource of the type under the next number, read and detached (*out 0 on error).
[[nodiscard]] MgErr ReadNextPictResource(RsrcRefnum file, ResType type, Handle* out);
// Maps a stored picture reference of a panel object to a loaded one (see the picture map).
[[nodiscard]] MgErr MapPictRef(RsrcRefnum file, uInt32* pictureRef);
// Counts the image of a loaded reference in the map under the local number.
[[nodiscard]] MgErr AddPictMapEntry(uInt32* pictureRef, int16 localNumber);
// One more (Retain) or one less (Release) use of a loaded reference's image: 0, or 1 when the
// image is not in the map. The last release disposes of the image.
int32 RetainPictId(uInt32* pictureRef);
int32 ReleasePictId(uInt32 pictureRef);
// Every entry's local number becomes 0xFFFF: a new object's pictures load anew.
void ResetPictMapNumbers();
// The number of entries of the picture map and the entry at i (for the tests).
int32 PictMapCount();
bool PictMapEntry(int32 i, uInt16* localNumber, uInt16* uses, uInt16* image);
}

struct DataSpace;
struct TypeDescriptor;

extern "C" {
// The load-error alert: 'STR ' strId of the run-time resource file formatted with the name,
// then entry 1 of string list listId formatted with the code and entry code of that list (with
// withKind and code 2 or 6 that line is formatted once more with the kind name of the object
// being handled, see SetLoadErrorKindName). err 0 shows the two lines in a one-button alert,
// any other error goes through ReportError with the two lines as its extra text.
void ShowLoadError(ConstPStr name, int32 strId, int32 listId, MgErr err, int32 code, int32 withKind);

// An empty name becomes the VI's name (its first 200 characters and "..." when it has 200 or
// more); unless noUnderscores is set, "__" goes in front. The result is cut to 255 characters.
void MakeVIFileName(VIRecordHandle vi, void* unused, PStr name, int32 noUnderscores);

// With a data space given: the type whose address the data space holds at the offset of word 2
// of its VI's datalog record is compared with type; when they differ vi gets flag 0x4 and goes
// to execution state 0. A VI without a datalog record, or an offset outside the data space,
// has nothing to compare.
void CheckLogRecordType(VIRecordHandle vi, const TypeDescriptor* type, DataSpace** ds);

// Resources moved through the run-time's temporary resource file for external code.
// CopyRsrcToTemp: the resource of the file, detached, added to the temporary file under a new
// id of the type; the new id (*out the resource there), or 0 on any failure (*out null).
uInt32 CopyRsrcToTemp(RsrcRefnum file, ResType type, uInt32 id, Handle* out);
// A copy of the temporary file's resource id added to the file under newId.
[[nodiscard]] MgErr CopyRsrcFromTemp(RsrcRefnum file, ResType type, uInt32 id, uInt32 newId);
// The temporary file's resource (*out null on error).
[[nodiscard]] MgErr GetTempRsrc(ResType type, uInt32 id, Handle* out);
// Removes the temporary file's resource and frees its handle (one got before is then invalid).
[[nodiscard]] MgErr RemoveTempRsrc(ResType type, uInt32 id);
}

// The kind name ShowLoadError puts into the line of codes 2 and 6 (empty: none); the previous
// one is kept until the next call.
void SetLoadErrorKindName(ConstPStr kindName);
