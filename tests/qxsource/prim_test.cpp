// Error-cluster source texts and call chains built from fake chains of data spaces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "instr.h"
#include "kernel.h"
#include "memory.h"
#include "prim.h"
#include "resource.h"
#include "showerr.h"
#include "testkit.h"

#include "fixtures/rsrc_fixtures.inc"

namespace {

// A chain of data spaces, element 0 the innermost; each is called by the next one, the last runs
// at top level (its caller is its own element).
class FakeChain {
 public:
  // The vectors get their full size at once and must not grow later, because the records point at
  // one another: a data space leads through owner to an entry of ptrs_, and that entry to a
  // VIRecord. Names take a length byte, so they may have at most 255 characters.
  explicit FakeChain(const std::vector<std::string>& names)
      : vis_(names.size()), ptrs_(names.size()), ds_(names.size()) {
    for (size_t i = 0; i < names.size(); i++) {
      memset(&vis_[i], 0, sizeof(VIRecord));
      memset(&ds_[i], 0, sizeof(DataSpace));
      vis_[i].name[0] = static_cast<uInt8>(names[i].size());
      memcpy(vis_[i].name + 1, names[i].data(), names[i].size());
      ptrs_[i] = &vis_[i];
      ds_[i].owner = &ptrs_[i];
      ds_[i].call.ds = &ds_[i];
      ds_[i].own.ds = &ds_[i];
    }
    // For B.vi and A.vi, B's caller is A's call element, and A's caller is A's own element. An
    // element that leads back to the same data space marks the top of the chain.
    for (size_t i = 0; i < names.size(); i++) ds_[i].caller = i + 1 < names.size() ? &ds_[i + 1].call : &ds_[i].own;
  }
  // An empty chain gives null, which the tests use for the case without a data space.
  DataSpace* Inner() { return ds_.empty() ? nullptr : &ds_[0]; }

 private:
  std::vector<VIRecord> vis_;
  std::vector<VIRecord*> ptrs_;
  std::vector<DataSpace> ds_;
};

// Strings are a 32-bit length followed by the characters, with no terminating zero. A null handle
// gives a text of its own, so that a comparison fails visibly instead of crashing.
std::string Str(Handle h) {
  if (!h) return "<null>";
  return std::string(reinterpret_cast<char*>(*h + 4), *reinterpret_cast<int32*>(*h));
}

// The handle is exactly 4 bytes larger than the text, and the caller disposes it.
Handle NewStr(const std::string& s) {
  Handle h = DZNewHandle(int32(s.size() + 4));
  *reinterpret_cast<int32*>(*h) = int32(s.size());
  memcpy(*h + 4, s.data(), s.size());
  return h;
}

std::vector<uInt8> P(const char* s) {
  std::vector<uInt8> p(1 + strlen(s));
  p[0] = static_cast<uInt8>(strlen(s));
  memcpy(p.data() + 1, s, strlen(s));
  return p;
}

// The elements go before the array that names them. Empty slots are allowed and skipped.
void DisposeArray(Handle a) {
  if (!a) return;
  int32 n = *reinterpret_cast<int32*>(*a);
  for (int32 i = 0; i < n; i++) {
    Handle e = reinterpret_cast<Handle*>(*a + 4)[i];
    if (e) DZDisposeHandle(e);
  }
  DZDisposeHandle(a);
}

TEST(PrimErrorTest, ErrorChainTextCases) {
  struct Case {
    std::vector<std::string> chain;  // empty: no data space
    const char* text;                // null: none
    const char* old;                 // existing source or null
    int32 status;
    const char* expected;
  };
  // The text, " in ", a line break and the names from the innermost outwards, joined by "->".
  // Without a data space the text stands alone, and without either the result is an empty string,
  // not a null handle.
  static const Case cases[] = {
      {{"B.vi", "A.vi"}, "Bad input", nullptr, 1, "Bad input in \nB.vi->A.vi"},
      {{"C.vi", "B.vi", "A.vi"}, "x", "a much longer old source text", 1, "x in \nC.vi->B.vi->A.vi"},
      {{"Top.vi"}, "Fail", nullptr, 0, "Fail in \nTop.vi"},
      {{}, "Alone", "old", 1, "Alone"},
      {{}, nullptr, "old", 1, ""},
      {{"B.vi", "A.vi"}, nullptr, nullptr, 1, " in \nB.vi->A.vi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Declared first and so destroyed last, after the chain is gone and the source string has been
    // disposed.
    testkit::ZoneBalance balance;
    FakeChain chain(c.chain);
    // Starts with a status and a code that no case expects, so a field left unwritten shows up.
    ErrorCluster cl{0x1234, 77, c.old ? NewStr(c.old) : nullptr};
    std::vector<uInt8> text = c.text ? P(c.text) : std::vector<uInt8>();
    EXPECT_EQ(GetErrorChainText(&cl, c.status, -5, c.text ? text.data() : nullptr, chain.Inner()), kNoErr);
    // The status passed in is only a yes or no: 1 is stored as 0x8000 and 0 as 0.
    EXPECT_EQ(cl.status, c.status ? 0x8000 : 0);
    EXPECT_EQ(cl.code, -5);
    EXPECT_EQ(Str(cl.source), c.expected);
    // The handle must fit the new text exactly, even when the old one was longer: in the second
    // case it shrinks from 33 bytes to 26.
    EXPECT_EQ(DZGetHandleSize(cl.source), int32(strlen(c.expected) + 4));
    EXPECT_EQ(DZDisposeHandle(cl.source), kNoErr);
  }
}

// Whichever allocation fails, the old source is either replaced by a whole text or left as it
// was, and nothing leaks.
TEST(PrimErrorTest, FailedResizeKeepsOldSource) {
  const std::string old = "old text";
  const std::string full = "A much longer primitive text in \nB.vi->A.vi";
  // A permitted result as well: if the chain's text cannot be built, the call may still succeed
  // with the primitive's text alone.
  const std::string alone = "A much longer primitive text";
  std::vector<uInt8> text = P(alone.c_str());
  bool sawFailure = false, sawSuccess = false;
  // Moves the failure one allocation further on each pass. Once n exceeds the number of
  // allocations made, the call succeeds.
  for (int32 n = 1; n <= 12; n++) {
    SCOPED_TRACE(n);
    testkit::ZoneBalance balance;
    FakeChain chain({"B.vi", "A.vi"});
    ErrorCluster cl{0, 0, NewStr(old)};
    MemFailNthAllocation(n);
    MgErr err = GetErrorChainText(&cl, 1, 42, text.data(), chain.Inner());
    // Switched off before the checks, so that no later allocation is hit by a failure still
    // pending.
    MemFailNthAllocation(0);
    // The code is stored even when the source could not be replaced.
    EXPECT_EQ(cl.code, 42);
    if (err == kNoErr) {
      sawSuccess = true;
      std::string s = Str(cl.source);
      EXPECT_TRUE(s == full || s == alone) << s;
    } else {
      sawFailure = true;
      EXPECT_EQ(err, kErrMemFull);
      EXPECT_EQ(Str(cl.source), old);
      EXPECT_EQ(DZGetHandleSize(cl.source), int32(old.size() + 4));
    }
    EXPECT_EQ(DZDisposeHandle(cl.source), kNoErr);
  }
  // Without both flags the loop could pass although no allocation had failed, or although every
  // call had.
  EXPECT_TRUE(sawFailure);
  EXPECT_TRUE(sawSuccess);

  // Without a chain the resize is the only allocation.
  testkit::ZoneBalance balance;
  ErrorCluster cl{0, 0, NewStr(old)};
  MemFailNthAllocation(1);
  EXPECT_EQ(GetErrorChainText(&cl, 1, 1, text.data(), nullptr), kErrMemFull);
  MemFailNthAllocation(0);
  EXPECT_EQ(Str(cl.source), old);
  EXPECT_EQ(DZDisposeHandle(cl.source), kNoErr);
}

TEST(PrimErrorTest, CallChainArrays) {
  FakeChain chain({"Inner.vi", "Mid.vi", "Top.vi"});
  // A reused array with more elements than the chain: the extra ones are freed.
  Handle a = DZNewHandleClear(4 + 4 * 5);
  *reinterpret_cast<int32*>(*a) = 5;
  // Three of the five old strings are reused for the chain's names, and they must not keep their
  // longer text.
  for (int i = 0; i < 5; i++) reinterpret_cast<Handle*>(*a + 4)[i] = NewStr("stale element text");
  int32 count = -1, total = -1;
  EXPECT_EQ(GetCallChain(chain.Inner(), &a, &count, &total), kNoErr);
  EXPECT_EQ(count, 3);
  // The sum of the name lengths alone, 20, without separators or length words.
  EXPECT_EQ(total, 8 + 6 + 6);
  ASSERT_EQ(*reinterpret_cast<int32*>(*a), 3);
  const char* want[] = {"Inner.vi", "Mid.vi", "Top.vi"};
  for (int i = 0; i < 3; i++) EXPECT_EQ(Str(reinterpret_cast<Handle*>(*a + 4)[i]), want[i]);

  // Missing data space or array.
  count = total = -1;
  // The count goes from -1 to 0, so a caller that ignores the error finds no elements.
  EXPECT_EQ(GetCallChain(nullptr, &a, &count, &total), kErrBadArg);
  EXPECT_EQ(count, 0);
  // The total is optional: a null pointer for it is accepted here too.
  EXPECT_EQ(GetCallChain(chain.Inner(), nullptr, &count, nullptr), kErrBadArg);

  // The current element's data space.
  QueueElement* saved = gCurrentElement;
  FakeChain one({"Current.vi"});
  // CurrentCallChain starts from this global element, whose ds field leads to the data space.
  gCurrentElement = &one.Inner()->call;
  EXPECT_EQ(CurrentCallChain(&a), kNoErr);
  // Put back before the ASSERT below, which could leave the test while the global still points
  // into a local chain.
  gCurrentElement = saved;
  ASSERT_EQ(*reinterpret_cast<int32*>(*a), 1);
  EXPECT_EQ(Str(reinterpret_cast<Handle*>(*a + 4)[0]), "Current.vi");
  DisposeArray(a);

  // Joining into an existing handle; a missing chain leaves it alone.
  Handle out = NewStr("previous");
  // Replaces the previous text; it does not append to it.
  EXPECT_EQ(JoinCallChain(chain.Inner(), &out), kNoErr);
  EXPECT_EQ(Str(out), "Inner.vi->Mid.vi->Top.vi");
  EXPECT_EQ(JoinCallChain(nullptr, &out), kNoErr);
  EXPECT_EQ(Str(out), "Inner.vi->Mid.vi->Top.vi");
  EXPECT_EQ(DZDisposeHandle(out), kNoErr);
}

TEST(PrimErrorTest, PrimTextFromStringList) {
  ASSERT_EQ(RInit(), kNoErr);
  Handle image = nullptr;
  // The file is opened from a memory copy of the fixture, so no path is needed.
  ASSERT_EQ(AZPtrToHandle(kFixture_errtexts, &image, int32(sizeof kFixture_errtexts)), kNoErr);
  RsrcRefnum file = 0;
  ASSERT_EQ(ROpenRefNum(nullptr, kRsrcReadOnly, &file, nullptr, nullptr, image), kNoErr);
  RsrcRefnum savedFile = ErrorTextFile();
  SetErrorTextFile(file);
  FakeChain chain({"B.vi", "A.vi"});
  struct Case {
    int32 list, arg;
    bool withDS;
    const char* expected;
  };
  // The final "B" of an expected text is only a marker for the chain and is replaced below:
  // "firstB" becomes "first", " in ", a line break and "B.vi->A.vi". An argument number above 0
  // adds "(arg 3)", while 0 and -1 add nothing.
  static const Case cases[] = {
      {10001, 3, true, "first (arg 3)B"},
      {10001, 0, true, "firstB"},
      {10001, -1, false, "first"},
      {10002, 12, false, "vi 1 (arg 12)"},
      {999, 2, true, "B"},  // no such list: the chain alone
      {999, 2, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string expected = c.expected;
    if (c.withDS) expected = expected.substr(0, expected.size() - 1) + " in \nB.vi->A.vi";
    ErrorCluster cl{0, 0, nullptr};
    EXPECT_EQ(GetPrimArgErrorText(&cl, 1, 7, c.list, c.arg, c.withDS ? chain.Inner() : nullptr), kNoErr);
    EXPECT_EQ(Str(cl.source), expected);
    // Without an argument number, the simpler function must give the same text.
    if (c.arg <= 0) {
      ErrorCluster plain{0, 0, nullptr};
      EXPECT_EQ(GetPrimErrorText(&plain, 1, 7, c.list, c.withDS ? chain.Inner() : nullptr), kNoErr);
      EXPECT_EQ(Str(plain.source), expected);
      EXPECT_EQ(DZDisposeHandle(plain.source), kNoErr);
    }
    EXPECT_EQ(DZDisposeHandle(cl.source), kNoErr);
  }
  // Restored before the file is closed, so that the setting does not name a closed file.
  SetErrorTextFile(savedFile);
  EXPECT_EQ(RCloseFile(file), kNoErr);
}

// Each swap returns the value set before it. The 7 comes back whole, so the flag is not reduced to
// 0 or 1.
TEST(PrimErrorTest, ProfileFlag) {
  uInt32 saved = SwapProfileFlag(0);
  EXPECT_EQ(SwapProfileFlag(1), 0u);
  EXPECT_EQ(SwapProfileFlag(7), 1u);
  EXPECT_EQ(SwapProfileFlag(saved), 7u);
  ProfileNoOp();
}

}  // namespace
