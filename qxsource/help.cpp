// The help window's target. This run-time shows no help window: the pending target is kept for
// whoever asks, and the window's refresh timer has nothing to restart.
#include "help.h"

namespace {
ObjHeap gHelpHeap;
ObjID gHelpObject;
int32 gHelpWord;
int32 gHelpChanged;
}  // namespace

extern "C" {

int32 SetHelpTarget(ObjHeap heap, ObjID object, int32 word) {
  if (heap == gHelpHeap && object == gHelpObject) {
    if (heap == nullptr && object == 0) gHelpChanged = 0;
    return word;
  }
  gHelpHeap = heap;
  gHelpObject = object;
  gHelpWord = word;
  gHelpChanged = 1;
  return word;
}

ObjHeap HelpTargetHeap() { return gHelpHeap; }
ObjID HelpTargetObject() { return gHelpObject; }
int32 HelpTargetChanged() { return gHelpChanged; }

}  // extern "C"
