// Drawing manager: the process-wide drawing state that every port shares (standard colours,
// the host's stock objects, the tangent table of the shape routines).
#pragma once

#include "mgdefs.h"

constexpr int32 kTangentSteps = 46;  // tan(k degrees), k = 0..45

extern "C" {
// Starts the drawing manager; answers the gray pen's number (0 while no pen table exists).
int32 DMgrInit();
// Frees what the drawing manager made; safe when it never started.
void DMgrFinish();
// The standard background (white) and foreground (black) colours.
uInt32 DStdBackColor();
uInt32 DStdForeColor();
// tan(k degrees) for k = 0..45, filled by DMgrInit.
double DTangent(int32 k);
}
