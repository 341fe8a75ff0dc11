// The texts of the panel objects' pop-up menu items.
#pragma once

#include "mgdefs.h"

// The string list of the item texts; an item's text number is also its command code.
constexpr int32 kPopupStringsList = 300;

extern "C" {
// Text n (from 1) of the pop-up item texts into buf; an empty text when the run-time file
// lacks it.
void GetPopupString(int32 n, PStr buf);
}
