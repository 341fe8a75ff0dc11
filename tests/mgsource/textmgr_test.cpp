// Character stepping of the text manager (single-byte fonts).
#include <gtest/gtest.h>

#include "testkit.h"
#include "textmgr.h"

namespace {

TEST(TextMgrTest, StepsOneByteAtATime) {
  const uInt8 text[] = {'a', 0x82, 0xA0, 0, 'z'};
  struct Case {
    int32 index, next, prev;
  } cases[] = {{0, 1, 0}, {1, 2, 0}, {2, 3, 1}, {3, 4, 2}, {4, 5, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(TNextCharIndex(text, c.index, kAppFont), c.next) << c.index;
    EXPECT_EQ(TPrevCharIndex(text, c.index, kAppFont), c.prev) << c.index;
  }
  testkit::ClearAlerts();
  EXPECT_EQ(TPrevCharIndex(text, -1, kAppFont), 0);
  EXPECT_EQ(testkit::Alerts().size(), 1u);  // a negative index is a failure report
}

}  // namespace
