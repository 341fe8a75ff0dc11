// The point a test presses to reach one label or tick of a scale: the middle of the points the
// scale's own hit test gives that part at that tick index (its rectangle scanned).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "panelobj.h"
#include "scale.h"

inline Point ScalePartPoint(ObjHeap heap, ObjID scale, int32 id, int32 index) {
  const Rect b = ObjHdr(heap, scale)->bounds;
  int32 top = 0x7FFF, left = 0x7FFF, bottom = -0x7FFF, right = -0x7FFF;
  for (int16 v = b.top; v < b.bottom; ++v)
    for (int16 h = b.left; h < b.right; ++h) {
      int32 i = -1;
      if (ScaleHitTest(heap, scale, Point{v, h}, nullptr, &i) == id && i == index) {
        top = std::min<int32>(top, v), bottom = std::max<int32>(bottom, v);
        left = std::min<int32>(left, h), right = std::max<int32>(right, h);
      }
    }
  if (bottom < top) ADD_FAILURE() << "no part " << id << " of index " << index;
  return Point{int16((top + bottom) / 2), int16((left + right) / 2)};
}
