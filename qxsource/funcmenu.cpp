// The functions palette's menu hook: a key pressed while a palette is open reaches the run-time
// menu of the window in front, as if it had been pressed there.
#include "funcmenu.h"

#include "transact.h"
#include "window.h"

extern "C" {

int32 FuncMenuEventHook(WEvent* event) {
  if (event == nullptr) return 0;
  WindowRec** front = WGetFront(0);
  if (front == nullptr) return 0;
  WEvent copy = *event;
  copy.window = front;
  if (!ForwardMenuSelect(&copy)) return 0;
  *event = copy;
  return 1;
}

}  // extern "C"
