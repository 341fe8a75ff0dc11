// Picture recording: the hook every host drawing procedure calls while the current port is a
// picture.
#pragma once

#include "mgdefs.h"

extern "C" {
// Appends the record of one drawing call (its opcode and its own arguments, in the call's order)
// to the current port's picture. Records nothing yet: pictures are not recorded in this build.
MgErr RecordPictOp(int32 opcode, ...);
}
