// External code: start-up.
#include "extcode.h"

extern "C" MgErr ExtCodeInit() { return kNoErr; }
