// The data the cursor palette's tests give the graph of cursorpalette.json: plot 0 flat at 5,
// plot 1 rising (2 + 0.3 i), 20 points each, as a new handle of the graph's value.
#pragma once

#include <cstring>

#include "memory.h"

inline Handle CursorPalettePlots() {
  Handle plots = DZNewHandleClear(12);
  const int32 two = 2;
  std::memcpy(*plots, &two, 4);
  for (int32 k = 0; k < 2; ++k) {
    const int32 n = 20;
    Handle a = DZNewHandleClear(4 + 8 * n);
    std::memcpy(*a, &n, 4);
    for (int32 i = 0; i < n; ++i) {
      const double y = k == 0 ? 5 : 2 + 0.3 * i;
      std::memcpy(*a + 4 + 8 * i, &y, 8);
    }
    std::memcpy(*plots + 4 + 4 * k, &a, 4);
  }
  return plots;
}
