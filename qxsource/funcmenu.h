// The functions palette's menu hook.
#pragma once

#include "eventq.h"
#include "mgdefs.h"

extern "C" {
// A key pressed in a palette menu: the front window's run-time menu takes its key equivalent
// (a Help-menu key becomes a menu selection). 1 when the event was rewritten for the front window.
int32 FuncMenuEventHook(WEvent* event);
}
