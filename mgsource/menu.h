// Menu manager: the image drawn beside checked menu items.
#pragma once

#include "image.h"
#include "mgdefs.h"
#include "support2.h"

extern "C" {
// The image drawn beside checked items, with its bounds moved to the origin (list menus reserve
// its width in front of every item text).
void MSetCheckImage(ImageNumber image);
// The check image (0 none) and its bounds; bounds may be null.
ImageNumber MGetCheckImage(Rect* bounds);
}
