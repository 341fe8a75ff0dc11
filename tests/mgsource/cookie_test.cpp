// Cookie jars: slot numbering, reuse of freed slots, refusal of stale and malformed cookies, the
// magic counter, listing, and the jar's size limit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cookie.h"
#include "memory.h"
#include "testkit.h"

namespace {

int32 SlotOf(Cookie c) { return int32(c >> 16); }

class CookieJarTest : public testing::Test {
 protected:
  void SetUp() override {
    jar_ = NewCookieJar();
    ASSERT_NE(jar_, nullptr);
  }
  void TearDown() override { EXPECT_EQ(DisposeCookieJar(jar_), kNoErr); }

  const CookieJarHeader& Header() const { return *reinterpret_cast<CookieJarHeader*>(*jar_); }

  CookieJar jar_ = nullptr;
};

TEST_F(CookieJarTest, NewJarIsAnEmptyClearedHeader) {
  EXPECT_EQ(AZGetHandleSize(jar_), 8);
  EXPECT_EQ(Header().reserved, 0u);
  EXPECT_EQ(Header().nSlots, 0);
  EXPECT_EQ(Header().freeHead, 0);
  int32 n = -1;
  EXPECT_EQ(CountCookies(jar_, &n), kNoErr);
  EXPECT_EQ(n, 0);
}

TEST_F(CookieJarTest, FirstCookieIsTheMagicAlone) {
  uInt16 before = NextCookieMagic();
  Cookie c = NewCookie(jar_, 0x1234);
  uInt16 expect = before == 0xFFFF ? 1 : uInt16(before + 1);
  EXPECT_EQ(c, Cookie(expect));
  EXPECT_EQ(CookieToIndex(jar_, c), 0);
  EXPECT_EQ(AZGetHandleSize(jar_), 16);
  const CookieSlot* s = reinterpret_cast<CookieSlot*>(*jar_ + 8);
  EXPECT_EQ(s->magic, expect);
  EXPECT_EQ(s->state, kCookieSlotInUse);
  EXPECT_EQ(s->value, 0x1234u);
  EXPECT_EQ(Header().freeHead, 1);
}

TEST_F(CookieJarTest, ValuesFollowTheirCookies) {
  std::vector<Cookie> cs;
  for (uInt32 i = 0; i < 6; ++i) cs.push_back(NewCookie(jar_, 100 + i));
  for (uInt32 i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(SlotOf(cs[i]), int32(i));
    EXPECT_TRUE(IsCookieValid(jar_, cs[i]));
    uInt32 v = 0;
    EXPECT_EQ(GetCookieValue(jar_, cs[i], &v), kNoErr);
    EXPECT_EQ(v, 100 + i);
  }
  EXPECT_EQ(SetCookieValue(jar_, cs[3], 0xCAFEF00D), kNoErr);
  uInt32 v = 0;
  EXPECT_EQ(GetCookieValue(jar_, cs[3], &v), kNoErr);
  EXPECT_EQ(v, 0xCAFEF00Du);
  EXPECT_EQ(DisposeCookie(jar_, cs[3], &v), kNoErr);
  EXPECT_EQ(v, 0xCAFEF00Du);
  EXPECT_EQ(DisposeCookie(jar_, cs[4], nullptr), kNoErr);
  int32 n = 0;
  EXPECT_EQ(CountCookies(jar_, &n), kNoErr);
  EXPECT_EQ(n, 4);
}

// Freed slots are reused most recently freed first, and the jar never shrinks.
TEST_F(CookieJarTest, FreedSlotsAreReusedLastFreedFirst) {
  std::vector<Cookie> cs;
  for (int i = 0; i < 7; ++i) cs.push_back(NewCookie(jar_, uInt32(i)));
  ASSERT_EQ(DisposeCookie(jar_, cs[2], nullptr), kNoErr);
  ASSERT_EQ(DisposeCookie(jar_, cs[5], nullptr), kNoErr);
  const CookieSlot* s = reinterpret_cast<CookieSlot*>(*jar_ + 8);
  EXPECT_EQ(s[5].magic, 0);
  EXPECT_EQ(s[5].value, 0u);
  EXPECT_EQ(s[5].state, 2);
  EXPECT_EQ(s[2].state, 7);  // the end of the free list is the slot count
  EXPECT_EQ(Header().freeHead, 5);
  EXPECT_EQ(SlotOf(NewCookie(jar_, 50)), 5);
  EXPECT_EQ(SlotOf(NewCookie(jar_, 20)), 2);
  EXPECT_EQ(Header().freeHead, 7);
  EXPECT_EQ(SlotOf(NewCookie(jar_, 70)), 7);
  EXPECT_EQ(AZGetHandleSize(jar_), 8 + 8 * 8);
}

// A disposed cookie is refused by every operation, also after its slot was reused.
TEST_F(CookieJarTest, StaleCookieIsRefusedAfterReuse) {
  Cookie old = NewCookie(jar_, 11);
  ASSERT_EQ(DisposeCookie(jar_, old, nullptr), kNoErr);
  Cookie reused = NewCookie(jar_, 22);
  ASSERT_EQ(SlotOf(reused), SlotOf(old));
  ASSERT_NE(reused, old);
  uInt32 v = 0xFFFFFFFF;
  EXPECT_FALSE(IsCookieValid(jar_, old));
  EXPECT_EQ(CookieToIndex(jar_, old), -1);
  EXPECT_EQ(GetCookieValue(jar_, old, &v), kErrBadArg);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(SetCookieValue(jar_, old, 33), kErrBadArg);
  v = 0xFFFFFFFF;
  EXPECT_EQ(DisposeCookie(jar_, old, &v), kErrBadArg);
  EXPECT_EQ(v, 0xFFFFFFFFu) << "a refused dispose hands out nothing";
  // The live cookie in that slot is untouched.
  EXPECT_EQ(GetCookieValue(jar_, reused, &v), kNoErr);
  EXPECT_EQ(v, 22u);
  // Disposing twice is refused the second time.
  ASSERT_EQ(DisposeCookie(jar_, reused, nullptr), kNoErr);
  EXPECT_EQ(DisposeCookie(jar_, reused, nullptr), kErrBadArg);
}

TEST_F(CookieJarTest, MalformedCookiesAndNullJars) {
  Cookie c0 = NewCookie(jar_, 1);
  Cookie c1 = NewCookie(jar_, 2);
  ASSERT_EQ(DisposeCookie(jar_, c1, nullptr), kNoErr);
  const struct {
    const char* name;
    CookieJar jar;
    Cookie cookie;
  } kCases[] = {
      {"magic 0", jar_, c0 & 0xFFFF0000},
      {"other magic", jar_, c0 ^ 0x0001},
      {"negative index", jar_, 0x80000000 | (c0 & 0xFFFF)},
      {"index past the slots", jar_, (2u << 16) | (c0 & 0xFFFF)},
      {"free slot", jar_, c1},
      {"free slot, magic 0", jar_, 1u << 16},
      {"null jar", nullptr, c0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    uInt32 v = 0xFFFFFFFF;
    EXPECT_EQ(CookieToIndex(c.jar, c.cookie), -1);
    EXPECT_FALSE(IsCookieValid(c.jar, c.cookie));
    EXPECT_EQ(GetCookieValue(c.jar, c.cookie, &v), kErrBadArg);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(SetCookieValue(c.jar, c.cookie, 5), kErrBadArg);
    EXPECT_EQ(DisposeCookie(c.jar, c.cookie, nullptr), kErrBadArg);
  }
  uInt32 v = 0;
  EXPECT_EQ(GetCookieValue(jar_, c0, &v), kNoErr);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(NewCookie(nullptr, 1), 0u);
  int32 n = 7;
  EXPECT_EQ(CountCookies(nullptr, &n), kErrBadArg);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(DisposeCookieJar(nullptr), kNoErr);
}

TEST_F(CookieJarTest, ListCookies) {
  std::vector<Cookie> cs;
  for (int i = 0; i < 5; ++i) cs.push_back(NewCookie(jar_, uInt32(i)));
  ASSERT_EQ(DisposeCookie(jar_, cs[1], nullptr), kNoErr);
  ASSERT_EQ(DisposeCookie(jar_, cs[3], nullptr), kNoErr);
  // Into a new handle.
  Handle list = nullptr;
  ASSERT_EQ(ListCookies(jar_, &list), kNoErr);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(AZGetHandleSize(list), 16);
  uInt32 words[4];
  memcpy(words, *list, 16);
  EXPECT_EQ(words[0], 3u);
  EXPECT_EQ(words[1], cs[0]);
  EXPECT_EQ(words[2], cs[2]);
  EXPECT_EQ(words[3], cs[4]);
  // Into the same handle, resized, for a null jar: a count of 0.
  ASSERT_EQ(ListCookies(nullptr, &list), kNoErr);
  ASSERT_EQ(AZGetHandleSize(list), 4);
  uInt32 n;
  memcpy(&n, *list, 4);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(AZDisposeHandle(list), kNoErr);
}

TEST(CookieMagicTest, CounterSkipsZero) {
  // Walk the counter to 65535 (at most one full turn) and past it.
  int32 steps = 0;
  uInt16 m;
  do {
    m = NextCookieMagic();
    ASSERT_NE(m, 0);
  } while (m != 0xFFFF && ++steps < 70000);
  ASSERT_EQ(m, 0xFFFF);
  EXPECT_EQ(NextCookieMagic(), 1);
  EXPECT_EQ(NextCookieMagic(), 2);
  CookieInit();
  for (int i = 0; i < 3; ++i) EXPECT_NE(NextCookieMagic(), 0);
}

// A jar of the largest size, made directly: the next slot's cookie would read as negative, so
// a full jar refuses to grow and stays as it was.
TEST_F(CookieJarTest, JarDoesNotGrowPastSlot32767) {
  constexpr int32 kFull = kCookieMaxSlots;
  ASSERT_EQ(AZSetHandleSizeClear(jar_, 8 + 8 * (kFull - 1)), kNoErr);
  CookieJarHeader* h = reinterpret_cast<CookieJarHeader*>(*jar_);
  h->nSlots = uInt16(kFull - 1);
  h->freeHead = uInt16(kFull - 1);
  CookieSlot* s = reinterpret_cast<CookieSlot*>(*jar_ + 8);
  for (int32 i = 0; i < kFull - 1; ++i) s[i] = CookieSlot{7, kCookieSlotInUse, uInt32(i)};

  Cookie last = NewCookie(jar_, 99);
  ASSERT_NE(last, 0u);
  EXPECT_EQ(SlotOf(last), 32767);
  EXPECT_GT(int32(last), 0);
  EXPECT_EQ(CookieToIndex(jar_, last), 32767);
  EXPECT_EQ(Header().nSlots, 32768);

  EXPECT_EQ(NewCookie(jar_, 100), 0u);
  EXPECT_EQ(AZGetHandleSize(jar_), 8 + 8 * kFull);
  EXPECT_EQ(Header().nSlots, 32768);
  EXPECT_EQ(Header().freeHead, 32768);
  int32 n = 0;
  EXPECT_EQ(CountCookies(jar_, &n), kNoErr);
  EXPECT_EQ(n, kFull);
  // A freed slot of a full jar is still handed out again.
  Cookie c5 = (5u << 16) | 7;
  ASSERT_EQ(DisposeCookie(jar_, c5, nullptr), kNoErr);
  EXPECT_EQ(SlotOf(NewCookie(jar_, 1)), 5);
  EXPECT_EQ(NewCookie(jar_, 2), 0u);
}

// A jar that cannot grow gives 0 and stays as it was.
TEST_F(CookieJarTest, GrowthFailureLeavesTheJar) {
  Cookie c = NewCookie(jar_, 1);
  MemFailNthAllocation(1);
  EXPECT_EQ(NewCookie(jar_, 2), 0u);
  MemFailNthAllocation(0);
  EXPECT_EQ(AZGetHandleSize(jar_), 16);
  EXPECT_EQ(Header().nSlots, 1);
  EXPECT_EQ(Header().freeHead, 1);
  EXPECT_TRUE(IsCookieValid(jar_, c));
  EXPECT_EQ(SlotOf(NewCookie(jar_, 3)), 1);
}

}  // namespace
