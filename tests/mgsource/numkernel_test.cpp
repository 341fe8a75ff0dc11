// Tests of the numeric kernel. Every test starts with FPUInit: the Windows default control word
// gives 53-bit significands, the kernel is specified for 64-bit ones (0x037F).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "numkernel.h"

namespace {

class NumKernelTest : public testing::Test {
 protected:
  void SetUp() override { FPUInit(); }
};

// ---- Machine primitives ----

uInt16 ControlWord() {
  uInt16 cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

TEST_F(NumKernelTest, FPUInitSetsControlWordAndEmptiesStack) {
  asm volatile("fldz; fldz; fldz" ::: "st", "st(1)", "st(2)");  // left behind on purpose
  FPUInit();
  EXPECT_EQ(ControlWord(), 0x037F);
  uInt16 sw = GetFPUStatus();
  EXPECT_EQ((sw >> 11) & 7, 0) << "stack top after reset";
  EXPECT_EQ(sw & 0x3F, 0) << "exception flags after reset";
}

TEST_F(NumKernelTest, GetFPUStatusReportsExceptionFlags) {
  volatile long double zero = 0;
  volatile long double r = 1 / zero;
  (void)r;
  EXPECT_NE(GetFPUStatus() & 0x04, 0) << "zero-divide flag";
  FPUInit();
  EXPECT_EQ(GetFPUStatus() & 0x3F, 0);
}

TEST_F(NumKernelTest, FPUNoOpsDoNothing) {
  FPUNoOp();
  FPUNoOp2();
  EXPECT_EQ(ControlWord(), 0x037F);
}

TEST_F(NumKernelTest, TestAndSetBit0) {
  volatile uInt32 word = 6;
  EXPECT_EQ(TestAndSetBit0(&word), 0);
  EXPECT_EQ(word, 7u);
  EXPECT_EQ(TestAndSetBit0(&word), 1);
  EXPECT_EQ(word, 7u);
  word = 0xFFFFFFFF;
  EXPECT_EQ(TestAndSetBit0(&word), 1);
  EXPECT_EQ(word, 0xFFFFFFFFu);
}

// A buffer with a recognisable byte at every offset, checked against a reference copy.
std::vector<uInt8> Pattern(size_t n) {
  std::vector<uInt8> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uInt8(i * 7 + 1);
  return v;
}

TEST_F(NumKernelTest, MoveBlockOverlapsAndAlignments) {
  // Every count from 0 to 19 at every source and destination offset 0..7 inside one block, so
  // both directions, all odd-byte/odd-word combinations and every overlap are exercised.
  constexpr size_t kSize = 40;
  for (int n = 0; n < 20; ++n)
    for (int from = 0; from < 8; ++from)
      for (int to = 0; to < 8 + n % 5; ++to) {
        SCOPED_TRACE(testing::Message() << "n " << n << " from " << from << " to " << to);
        std::vector<uInt8> buf = Pattern(kSize), want = buf;
        std::memmove(want.data() + to, want.data() + from, n);
        MoveBlock(buf.data() + from, buf.data() + to, n);
        ASSERT_EQ(buf, want);
      }
}

TEST_F(NumKernelTest, MoveBlockTenBytesUpByThree) {
  std::vector<uInt8> buf = Pattern(16), before = buf;
  MoveBlock(buf.data(), buf.data() + 3, 10);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 10, buf.begin() + 3));
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 3, buf.begin()));
  EXPECT_TRUE(std::equal(before.begin() + 13, before.end(), buf.begin() + 13));
}

TEST_F(NumKernelTest, MoveBlockNonPositiveCountCopiesNothing) {
  std::vector<uInt8> buf = Pattern(16), before = buf;
  MoveBlock(buf.data(), buf.data() + 4, 0);
  MoveBlock(buf.data(), buf.data() + 4, -5);
  EXPECT_EQ(buf, before);
}

TEST_F(NumKernelTest, ClearBlockClearsExactlyTheRange) {
  for (int n = 0; n < 20; ++n)
    for (int at = 0; at < 4; ++at) {
      SCOPED_TRACE(testing::Message() << "n " << n << " at " << at);
      std::vector<uInt8> buf(32, 0xAB), want = buf;
      std::fill(want.begin() + at, want.begin() + at + n, 0);
      ClearBlock(buf.data() + at, n);
      ASSERT_EQ(buf, want);
    }
  std::vector<uInt8> buf(8, 0xAB), before = buf;
  ClearBlock(buf.data(), -1);
  EXPECT_EQ(buf, before);
}

}  // namespace
