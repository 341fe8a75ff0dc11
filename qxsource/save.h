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
MgErr MapPictId(int32 mode, uInt32 value, uInt32* ref, uInt8* out8);
}

extern "C" {
// The resource-number counter of per-object resources: SetPictIdBase sets it, NextPictId
// answers the counter + 1 and stores it.
void SetPictIdBase(uInt32 base);
uInt32 NextPictId();
// The resource of the type under the next number, read and detached (*out 0 on error).
MgErr ReadNextPictResource(RsrcRefnum file, ResType type, Handle* out);
// Maps a stored picture reference of a panel object to a loaded one (see the picture map).
MgErr MapPictRef(RsrcRefnum file, uInt32* pictureRef);
// Counts the image of a loaded reference in the map under the local number.
MgErr AddPictMapEntry(uInt32* pictureRef, int16 localNumber);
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
