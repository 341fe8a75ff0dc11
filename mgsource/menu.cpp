// Menu manager (see menu.h).
#include "menu.h"

namespace {
ImageNumber gCheckImage;
Rect gCheckBounds;
}  // namespace

extern "C" {

void MSetCheckImage(ImageNumber image) {
  gCheckImage = image;
  RectSet(&gCheckBounds, 0, 0, 0, 0);
  if (!image) return;
  Rect b;
  RectSet(&b, 0, 0, 0, 0);
  if (IGetBounds(image, &b) == 0) RectOffset(&b, -b.left, -b.top);
  gCheckBounds = b;
}

ImageNumber MGetCheckImage(Rect* bounds) {
  if (bounds) *bounds = gCheckBounds;
  return gCheckImage;
}

}  // extern "C"
