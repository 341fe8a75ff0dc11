// A test's own path handle, released when the test leaves its scope.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "filemgr.h"

namespace testkit {

struct PathBox {
  Path p = nullptr;
  PathBox() = default;
  explicit PathBox(Path h) : p(h) {}
  explicit PathBox(const std::string& text) {
    EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(text.data()), int32(text.size()), &p), kNoErr);
  }
  ~PathBox() {
    if (p) { EXPECT_EQ(FDisposePath(p), kNoErr); }
  }
  PathBox(const PathBox&) = delete;
  PathBox& operator=(const PathBox&) = delete;
};

}  // namespace testkit
