// The linker: binds the things VIs refer to with the things that exist, through the link table
// (linkperm.h) and the reference classes (initlink.h). This file holds the look-ups of an owner's
// references by site, and the linker state the loader and the load methods share.
#pragma once

#include "filemgr.h"
#include "instr.h"
#include "linkperm.h"
#include "resource.h"

extern "C" {
// The file being read by a load (refnum and path, not owned), and the flag a failed external
// subroutine or function load sets.
extern RsrcRefnum gLinkLoadFile;
extern Path gLinkLoadPath;
extern Bool32 gLinkMissingExternal;

// The reference owned by the public record (ownerName, ownerTag) whose class is targetTag's and
// whose site list holds the site exactly; 0 when there is none. An unknown tag is an internal
// failure (answer 0).
uInt32 FindLinkUser(ConstPStr ownerName, ResType ownerTag, uInt32 site, ResType targetTag);
// The same search; 1 and the found reference's target name in out (256 bytes), else 0 and out
// left as it was.
int32 GetLinkTargetName(ConstPStr ownerName, ResType ownerTag, uInt32 site, ResType targetTag, PStr out);
}

// ---- Load methods ----

extern "C" {
// Finds the VI (or custom control) of the name in memory, else loads it from where the path says
// it is expected; with openPanel its panel is opened. 1 found or loaded (*out the VI), 0 not.
int32 FindOrLoadVI(ConstPStr name, Path path, VIRecordHandle* out, int32 openPanel);
}
