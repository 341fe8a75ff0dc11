// The texts of the panel objects' pop-up menu items.
#include "fppopup.h"

#include "gencode.h"
#include "resource.h"

extern "C" void GetPopupString(int32 n, PStr buf) {
  if (buf == nullptr) return;
  if (RGetIndString(RunTimeState.runTimeRsrc, buf, kPopupStringsList, n) != kNoErr) buf[0] = 0;
}
