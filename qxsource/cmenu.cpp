// The colour pop-up of panel objects.
#include "cmenu.h"

extern "C" {

// PLACEHOLDER until the colour menu lands: the pop-up answers that nothing was chosen.
uInt32 CMenuPopupForPath(ObjHeap, ObjPathFrame*, ObjReply*) { return 0; }

}  // extern "C"
