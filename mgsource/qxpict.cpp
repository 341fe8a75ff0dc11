// Picture recording and replay.
#include "qxpict.h"

extern "C" {

MgErr RecordPictOp(int32, ...) { return kNoErr; }

}  // extern "C"
