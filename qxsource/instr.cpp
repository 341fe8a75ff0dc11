// The VI record and data spaces: the list of loaded VIs.
#include "instr.h"

extern "C" {
VIRecordHandle gVIList = nullptr;
}
