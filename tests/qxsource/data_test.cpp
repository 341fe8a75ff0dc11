// Typed data operations: default values, dispose and empty, release of variable parts, deep
// copy, conversion, array sizing and the handle exchange around external code. Every test runs
// inside a zone balance, so a handle made and not disposed (or freed twice) fails it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data.h"
#include "datatype.h"
#include "filemgr.h"
#include "instr.h"
#include "memory.h"
#include "testkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Descriptors written by hand in host order, so that inputs do not come from the code tested.
void P16(Bytes& b, int v) {
  // Low byte first, to match the memory order of the 32-bit little-endian host. P16(b, 0x0102)
  // appends 02 01.
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(unsigned(v) >> 8));
}
void P32(Bytes& b, int32_t v) {
  // The shift is done on the unsigned value, so a negative size such as the variable-dimension
  // mark -1 comes out as four FF bytes.
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
Bytes Finish(Bytes b) {
  // Descriptors have an even length, so one embedded behind another starts on an even offset
  // again. An enum with the single item "blue" takes 4 + 2 + 5 = 11 bytes and is padded to 12. The
  // pad must come before the size is stored, because the size counts it.
  if (b.size() & 1) b.push_back(0);
  b[0] = uint8_t(b.size());
  b[1] = uint8_t(b.size() >> 8);
  return b;
}
// The two leading zeros are the place of the size word. A Head is not yet a usable descriptor: the
// builders append their body and let Finish fill in the size.
Bytes Head(uint8_t code, uint8_t flags = 0) { return Bytes{0, 0, code, flags}; }
Bytes Scalar(uint8_t code, uint8_t flags = 0) { return Finish(Head(code, flags)); }
Bytes Str(uint8_t flags = 0) { return Scalar(0x30, flags); }
Bytes Arr(const Bytes& elem, std::vector<int32_t> dims) {
  // The element's descriptor stands inline behind the dimension words, so its offset depends on
  // their number: 4 + 2 + 4 * dims, which is 14 for two dimensions.
  Bytes b = Head(0x40);
  P16(b, int(dims.size()));
  for (int32_t d : dims) P32(b, d);
  b.insert(b.end(), elem.begin(), elem.end());
  return Finish(b);
}
Bytes Group(uint8_t code, std::vector<Bytes> members) {
  Bytes b = Head(code);
  P16(b, int(members.size()));
  // The members must be finished descriptors, since each one's own size word is what leads a
  // reader on to the next.
  for (auto& m : members) b.insert(b.end(), m.begin(), m.end());
  return Finish(b);
}
Bytes Clu(std::vector<Bytes> m) { return Group(0x50, std::move(m)); }
Bytes Var(std::vector<Bytes> m) { return Group(0x52, std::move(m)); }
Bytes Enum(uint8_t code, std::vector<std::string> items) {
  Bytes b = Head(code);
  P16(b, int(items.size()));
  for (auto& s : items) {
    // Items are a length byte and text without a terminator, packed with no padding between them;
    // only the whole descriptor is made even. A text of more than 255 characters would not fit its
    // length byte.
    b.push_back(uint8_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  return Finish(b);
}

// The pointer goes into the vector's storage and is good only until the vector changes size. The
// argument is not const because some calls write flags into the descriptor, as InitArray does to
// its element's.
TypeDescriptor* TD(Bytes& b) { return reinterpret_cast<TypeDescriptor*>(b.data()); }

// Data of a descriptor: a zero-filled buffer of its size.
struct Data {
  // Held by reference, so the descriptor has to outlive the Data, and flags set in it by one call
  // are seen by the next.
  Bytes& type;
  std::vector<uint8_t> bytes;
  // One byte more than the type needs, so the vector has storage even for a type of size 0. The
  // spare byte lies at end() and is not part of the value.
  explicit Data(Bytes& t) : type(t), bytes(size_t(TypeDataSize(TD(t))) + 1, 0) {}
  uint8_t* p() { return bytes.data(); }
  uint8_t* end() { return bytes.data() + TypeDataSize(TD(type)); }
  // There is no destructor doing this: a test that put handles into the buffer has to call Dispose
  // itself, or the zone balance reports them.
  void Dispose() { (void)DisposeData(TD(type), p(), end()); }
};

Handle HandleAt(const void* p) {
  Handle h;
  // Data is packed, so a handle can stand at an odd multiple of 2, such as offset 2 behind a
  // variant's selector; copying the bytes avoids an unaligned read. The count of 4 assumes 32-bit
  // handles.
  std::memcpy(&h, p, 4);
  return h;
}
int32_t I32(const void* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
Handle NewString(const std::string& s) {
  // A string handle is a 4-byte length followed by the characters, without a terminator: "abc"
  // makes a block of 7 bytes.
  Handle h = DZNewHandle(int32(s.size()) + 4);
  int32_t n = int32_t(s.size());
  std::memcpy(*h, &n, 4);
  std::memcpy(*h + 4, s.data(), s.size());
  return h;
}
// A null handle reads as "<null>", so that a missing string and an empty one give different texts
// in an expectation.
std::string Text(Handle h) { return h ? std::string(reinterpret_cast<char*>(*h) + 4, size_t(I32(*h))) : "<null>"; }
void PutHandle(void* p, Handle h) { std::memcpy(p, &h, 4); }
// Sets the string held in a data field (allocating it when the field is null).
void SetStr(void* slot, const std::string& s) {
  // The handle is read out, passed by address and written back, because CopyStringHandle fills in
  // a new one when the field was null. The field must therefore hold null or a live string handle
  // beforehand, never leftover bytes.
  Handle h = HandleAt(slot), src = NewString(s);
  ASSERT_EQ(CopyStringHandle(src, &h), kNoErr);
  PutHandle(slot, h);
  DZDisposeHandle(src);
}

// ---- Default values ----

TEST(DataInit, ClusterOfScalarStringAndArray) {
  // Layout of the value: the i32 at 0, the string's handle at 4, the array's handle at 8, 12 bytes
  // in all.
  Bytes t = Clu({Scalar(0x03), Str(), Arr(Scalar(0x03), {-1})});
  Data d(t);
  // Filled with rubbish first, so that a field InitData forgot to write can't pass for a zero. The
  // last byte is the spare one behind the value and is left out.
  std::memset(d.p(), 0xAB, d.bytes.size() - 1);
  ASSERT_EQ(InitData(TD(t), d.p()), kNoErr);
  EXPECT_EQ(I32(d.p()), 0);
  Handle s = HandleAt(d.p() + 4), a = HandleAt(d.p() + 8);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(DZGetHandleSize(s), 4);
  EXPECT_EQ(I32(*s), 0);
  EXPECT_EQ(DZGetHandleSize(a), 4);
  EXPECT_EQ(I32(*a), 0);
  // The result counts the bytes of the freed blocks: the empty string and the empty array are one
  // 4-byte count word each, 8 together. Both fields are null afterwards.
  EXPECT_EQ(DisposeData(TD(t), d.p(), d.end()), 8);
  EXPECT_EQ(HandleAt(d.p() + 4), nullptr);
  EXPECT_EQ(HandleAt(d.p() + 8), nullptr);
}

TEST(DataInit, FixedArrayAndVariantAndPath) {
  // Fixed sizes are allocated at once: two size words (8 bytes) and 2 x 3 elements of 2 bytes (12
  // bytes), all zero.
  Bytes t = Arr(Scalar(0x02), {2, 3});
  Handle h = nullptr;
  ASSERT_EQ(InitArray(TD(t), &h), kNoErr);
  ASSERT_EQ(DZGetHandleSize(h), 8 + 12);
  EXPECT_EQ(I32(*h), 2);
  EXPECT_EQ(I32(*h + 4), 3);
  for (int i = 8; i < 20; ++i) EXPECT_EQ((*h)[i], 0);
  // The element's descriptor begins behind the 4-byte head, the dimension count and the two
  // dimension words: 4 + 2 + 8 = 14. InitArray has marked it in place, which the next expectation
  // reads.
  const TypeDescriptor* elem = reinterpret_cast<TypeDescriptor*>(t.data() + 14);
  EXPECT_EQ(elem->flags & kTDFlagKeep, kTDFlagKeep);
  DZDisposeHandle(h);

  // A variant starts as member 0; a path as the empty path.
  Bytes v = Var({Clu({Scalar(0x02), Str()}), Clu({Scalar(0x02), Scalar(0x03)})});
  Data dv(v);
  ASSERT_EQ(InitData(TD(v), dv.p()), kNoErr);
  // The selector is only 16 bits wide; the upper half of the word read here already belongs to the
  // string handle at offset 2.
  EXPECT_EQ(I32(dv.p()) & 0xFFFF, 0);
  EXPECT_NE(HandleAt(dv.p() + 2), nullptr);
  dv.Dispose();
  Bytes p = Scalar(0x32);
  Data dp(p);
  ASSERT_EQ(InitData(TD(p), dp.p()), kNoErr);
  EXPECT_TRUE(FIsEmptyPath(HandleAt(dp.p())));
  dp.Dispose();
}

TEST(DataInit, MemoryExhaustionAtEveryStepLeavesDisposableData) {
  // The members are chosen to need allocations at several depths: a plain string, a fixed array
  // whose three elements each hold a string, and two further kinds of handle.
  Bytes t = Clu({Str(), Arr(Clu({Str(), Scalar(0x03)}), {3}), Scalar(0x31), Scalar(0x32)});
  for (int n = 1; n < 20; ++n) {
    SCOPED_TRACE(n);
    Data d(t);
    // Each pass lets one allocation later fail. The pass whose n lies beyond the number of
    // allocations InitData needs succeeds and ends the loop.
    MemFailNthAllocation(n);
    MgErr e = InitData(TD(t), d.p());
    // Switched off before disposing, so that the countdown can't reach into the clean-up. Dispose
    // then has to cope with whatever InitData had completed, and the zone balance shows what it
    // missed.
    MemFailNthAllocation(0);
    d.Dispose();
    if (e == kNoErr) break;
    EXPECT_EQ(e, kErrMemFull);
  }
}

// ---- Dispose, empty and variable parts ----

TEST(DataEmpty, ArrayOfStringsKeepsOnlyZeroSizes) {
  Bytes t = Arr(Str(), {-1});
  // A count word and three 4-byte string handles, 16 bytes.
  Handle a = DZNewHandleClear(4 + 12);
  int32_t three = 3;
  std::memcpy(*a, &three, 4);
  for (int i = 0; i < 3; ++i) PutHandle(*a + 4 + 4 * i, NewString("xy"));
  Data d(t);
  PutHandle(d.p(), a);
  // Each "xy" is a block of 4 + 2 = 6 bytes, and the three element slots fall away with 12 more:
  // 18 + 12 = 30. The array's own handle stays, cut down to its count word.
  EXPECT_EQ(EmptyData(TD(t), d.p(), d.end()), 3 * 6 + 12);
  ASSERT_EQ(HandleAt(d.p()), a);
  EXPECT_EQ(DZGetHandleSize(a), 4);
  EXPECT_EQ(I32(*a), 0);
  d.Dispose();
}

TEST(DataEmpty, EmptyKeepsTopLevelHandlesAndEndLimitsTheWalk) {
  Bytes t = Clu({Str(), Scalar(0x31), Str()});
  Data d(t);
  ASSERT_EQ(InitData(TD(t), d.p()), kNoErr);
  SetStr(d.p(), "hello");
  SetStr(d.p() + 8, "xy");
  Handle s0 = HandleAt(d.p()), ph = HandleAt(d.p() + 4);
  // This kind of handle has no count word; its length is the handle's size, and empty means size
  // 0. Its 3 bytes do not enter the total expected below, which is the 5 characters of "hello"
  // alone.
  ASSERT_EQ(AZSetHandleSize(ph, 3), kNoErr);
  // The walk ends before the third member.
  EXPECT_EQ(EmptyData(TD(t), d.p(), d.p() + 8), 5);
  EXPECT_EQ(HandleAt(d.p()), s0);
  EXPECT_EQ(Text(s0), "");
  EXPECT_EQ(HandleAt(d.p() + 4), ph);
  EXPECT_EQ(AZGetHandleSize(ph), 0);
  EXPECT_EQ(Text(HandleAt(d.p() + 8)), "xy");
  d.Dispose();
}

TEST(DataEmpty, VarDataSkipsStoredDefaultsAndReleasesTheRest) {
  // Layout: a string flagged 0x20 at 0, a plain string at 4, a variable array of strings at 8 and
  // a fixed array of two i32 at 12.
  Bytes t = Clu({Str(0x20), Str(), Arr(Str(), {-1}), Arr(Scalar(0x03), {2})});
  Data d(t);
  ASSERT_EQ(InitData(TD(t), d.p()), kNoErr);
  Handle kept = NewString(std::string(50, 'k')), big = NewString(std::string(100, 'b'));
  // InitData gave both fields an empty string. These have to go before the fields are overwritten,
  // since nothing else would still refer to them.
  DZDisposeHandle(HandleAt(d.p()));
  DZDisposeHandle(HandleAt(d.p() + 4));
  PutHandle(d.p(), kept);
  PutHandle(d.p() + 4, big);
  Handle var = HandleAt(d.p() + 8);
  // Room for the count word and one string handle; the count is written separately below.
  ASSERT_EQ(DZSetHandleSize(var, 8), kNoErr);
  int32_t one = 1;
  std::memcpy(*var, &one, 4);
  PutHandle(*var + 4, NewString("z"));
  Handle fixed = HandleAt(d.p() + 12);
  std::memcpy(*fixed + 4, &one, 4);

  // The 100 characters of the plain string, then the array's "z" with its whole block of 5 bytes
  // and its 4-byte slot: 109. The flagged string's 50 characters are neither released nor counted.
  EXPECT_EQ(EmptyVarData(TD(t), d.p(), d.end()), 100 + 5 + 4);
  EXPECT_EQ(Text(HandleAt(d.p())), std::string(50, 'k'));
  EXPECT_EQ(DZGetHandleSize(HandleAt(d.p() + 4)), 4);
  EXPECT_EQ(DZGetHandleSize(var), 4);
  EXPECT_EQ(I32(*var), 0);
  EXPECT_EQ(I32(*fixed + 4), 1);  // a fixed array keeps its elements
  d.Dispose();
}

TEST(DataDispose, InvalidVariantSelectorIsReportedAndFreesNothing) {
  Bytes t = Var({Clu({Scalar(0x02), Str()}), Clu({Scalar(0x02), Scalar(0x03)})});
  Data d(t);
  ASSERT_EQ(InitData(TD(t), d.p()), kNoErr);
  // A selector of 0xFFFF names neither of the two members, so there is no way to tell whether the
  // bytes behind it are a handle. The string must therefore stay allocated.
  d.p()[0] = 0xFF;
  d.p()[1] = 0xFF;
  Handle s = HandleAt(d.p() + 2);
  EXPECT_EQ(DisposeData(TD(t), d.p(), d.end()), 0);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_NE(testkit::Alerts()[0].find("Variant tag out of range."), std::string::npos);
  EXPECT_EQ(HandleAt(d.p() + 2), s);
  // With the selector back at 0 the string member is reachable again, and Dispose can free it.
  d.p()[0] = 0;
  d.p()[1] = 0;
  d.Dispose();
}

// ---- Copy ----

TEST(DataCopy, StringIntoLongerDestinationIsResized) {
  Handle src = NewString("abc"), dst = NewString("0123456789");
  ASSERT_EQ(CopyStringHandle(src, &dst), kNoErr);
  // The block is cut from 14 bytes to 4 + 3 = 7; a longer destination doesn't keep its spare room.
  EXPECT_EQ(DZGetHandleSize(dst), 7);
  EXPECT_EQ(Text(dst), "abc");
  // A null source gives length 0; a null slot gets a new handle.
  ASSERT_EQ(CopyStringHandle(nullptr, &dst), kNoErr);
  EXPECT_EQ(Text(dst), "");
  Handle fresh = nullptr;
  ASSERT_EQ(CopyStringHandle(src, &fresh), kNoErr);
  EXPECT_EQ(Text(fresh), "abc");
  for (Handle h : {src, dst, fresh}) DZDisposeHandle(h);
}

TEST(DataCopy, NestedClusterIsDeepAndReusesDestination) {
  // An element is a string handle and an i16, packed to 6 bytes. Element i thus has its string at
  // 4 + 6 * i of the array's block and its number 4 bytes further on.
  Bytes elem = Clu({Str(), Scalar(0x02)});
  // Layout: the double at 0, the string at 8, the array at 12, then the two remaining handles at
  // 16 and 20.
  Bytes t = Clu({Scalar(0x0A), Str(), Arr(elem, {-1}), Scalar(0x31), Scalar(0x32)});
  Data a(t), b(t);
  ASSERT_EQ(InitData(TD(t), a.p()), kNoErr);
  ASSERT_EQ(InitData(TD(t), b.p()), kNoErr);
  double x = 2.5;
  std::memcpy(a.p(), &x, 8);
  SetStr(a.p() + 8, "top");
  // a: two elements; b: three, so that copying shrinks b and frees its third element.
  auto fill = [&](Data& d, int n) {
    // A local copy of the handle that is not written back to the field. This counts on InitData
    // having made the array already, so that sizing it keeps the same handle.
    Handle arr = HandleAt(d.p() + 12);
    ASSERT_EQ(SetArraySize(TD(elem), 1, &arr, n), kNoErr);
    // SetArraySize takes care of the block, while the count word is written by the caller. Leaving
    // it out would make the elements invisible to a later copy or dispose.
    std::memcpy(*arr, &n, 4);
    for (int i = 0; i < n; ++i) {
      // The address is taken from *arr afresh on every pass, since the allocations made for one
      // string may move the array's block. SetStr reads the slot first, so new elements must come
      // with null handles.
      SetStr(*arr + 4 + 6 * i, std::string("e").append(std::to_string(i)));
      int16_t v = int16_t(10 + i);
      std::memcpy(*arr + 4 + 6 * i + 4, &v, 2);
    }
  };
  fill(a, 2);
  fill(b, 3);
  ASSERT_EQ(AZSetHandleSize(HandleAt(a.p() + 16), 3), kNoErr);
  std::memcpy(*HandleAt(a.p() + 16), "xyz", 3);
  // Remembered to show that the copy fills the destination's existing string handle instead of
  // making another.
  Handle bs = HandleAt(b.p() + 8);

  ASSERT_EQ(CopyData(TD(t), a.p(), b.p()), kNoErr);
  double y;
  std::memcpy(&y, b.p(), 8);
  EXPECT_EQ(y, 2.5);
  EXPECT_EQ(HandleAt(b.p() + 8), bs);  // reused
  EXPECT_EQ(Text(bs), "top");
  Handle barr = HandleAt(b.p() + 12);
  ASSERT_EQ(I32(*barr), 2);
  // Two elements of 6 bytes behind the count word, 16 bytes, where b had 4 + 18 = 22 before.
  EXPECT_EQ(DZGetHandleSize(barr), 4 + 12);
  for (int i = 0; i < 2; ++i) {
    Handle es = HandleAt(*barr + 4 + 6 * i);
    // Equal text in a different handle: the elements' strings were copied and not shared,
    // otherwise disposing both values would free them twice.
    EXPECT_NE(es, HandleAt(*HandleAt(a.p() + 12) + 4 + 6 * i));
    EXPECT_EQ(Text(es), std::string("e").append(std::to_string(i)));
    EXPECT_EQ((*barr)[4 + 6 * i + 4], 10 + i);
  }
  Handle bp = HandleAt(b.p() + 16);
  ASSERT_EQ(AZGetHandleSize(bp), 3);
  EXPECT_EQ(std::memcmp(*bp, "xyz", 3), 0);
  EXPECT_TRUE(FIsEmptyPath(HandleAt(b.p() + 20)));
  // Changing the source after the copy must not show in the destination.
  SetStr(a.p() + 8, "changed");
  EXPECT_EQ(Text(bs), "top");
  a.Dispose();
  b.Dispose();
}

TEST(DataCopy, VariantOfOtherMemberDisposesDestinationFirst) {
  Bytes t = Var({Clu({Scalar(0x02), Str()}), Clu({Scalar(0x02), Scalar(0x03)})});
  Data src(t), dst(t);
  ASSERT_EQ(InitData(TD(t), dst.p()), kNoErr);  // member 0 with a string handle
  // The source is member 1 with the i32 9 at offset 2, the place where the destination still holds
  // its string handle. Copying the bytes over it without disposing first would lose that string.
  src.p()[0] = 1;
  src.p()[2] = 9;
  ASSERT_EQ(CopyData(TD(t), src.p(), dst.p()), kNoErr);
  EXPECT_EQ(dst.p()[0], 1);
  EXPECT_EQ(I32(dst.p() + 2), 9);  // the old string handle was freed, or the balance fails
}

// ---- Conversion ----

TEST(DataConvert, EnumsByTextAndNumbers) {
  // Enum values are 16-bit item indexes. Between two enums the item's text decides, so "blue" goes
  // from index 2 to index 0; from a plain number the value itself is taken if it is below the item
  // count.
  Bytes rgb = Enum(0x16, {"red", "green", "blue"}), br = Enum(0x16, {"blue", "red"}), b1 = Enum(0x16, {"blue"});
  Bytes u8 = Scalar(0x05), dbl = Scalar(0x0A), i32 = Scalar(0x03);
  struct Case {
    Bytes* from;
    Bytes* to;
    uint16_t value;
    uint16_t want;
    // clang-format off
  } cases[] = {
      {&rgb, &br, 2, 0},  // blue found at 0
      {&rgb, &br, 1, 1},  // green absent, 1 below the count 2
      {&rgb, &br, 0, 1},  // red found at 1
      {&rgb, &b1, 1, 0},  // absent and not below the count
      {&rgb, &br, 7, 0},  // beyond the source's items
      {&u8, &rgb, 5, 0},
      {&u8, &rgb, 2, 2},
  };
  // clang-format on
  for (auto& c : cases) {
    SCOPED_TRACE(c.value);
    uint16_t out = 0xEEEE;
    uint8_t in8 = uint8_t(c.value);
    // The u8 source is one byte wide, so it reads from in8; the enums read the 16-bit value
    // directly.
    const void* in = c.from == &u8 ? static_cast<const void*>(&in8) : &c.value;
    ASSERT_EQ(ConvertData(TD(*c.from), TD(*c.to), in, &out), kNoErr);
    EXPECT_EQ(out, c.want);
  }
  double x = 2.5;
  int32_t r = 0;
  ASSERT_EQ(ConvertData(TD(dbl), TD(i32), &x, &r), kNoErr);
  EXPECT_EQ(r, 2);
}

TEST(DataConvert, IntegerArraysOfOneWidthAreReinterpretedOthersConverted) {
  Bytes i16a = Arr(Scalar(0x02), {-1}), u16a = Arr(Scalar(0x06), {-1}), dbla = Arr(Scalar(0x0A), {-1});
  Handle src = DZNewHandle(6);
  int32_t one = 1;
  int16_t m1 = -1;
  std::memcpy(*src, &one, 4);
  std::memcpy(*src + 4, &m1, 2);
  Handle u = nullptr, d = nullptr;
  // Both element types are 2 bytes wide, so the bits are kept and -1 (0xFFFF) reads as 65535.
  // Going to doubles below, the element changes width and is converted by value, giving -1.0 in a
  // block of 4 + 8 bytes.
  ASSERT_EQ(ConvertArrayData(TD(i16a), TD(u16a), src, &u), kNoErr);
  uint16_t uv;
  std::memcpy(&uv, *u + 4, 2);
  EXPECT_EQ(uv, 65535);
  ASSERT_EQ(ConvertArrayData(TD(i16a), TD(dbla), src, &d), kNoErr);
  ASSERT_EQ(DZGetHandleSize(d), 12);
  double dv;
  std::memcpy(&dv, *d + 4, 8);
  EXPECT_EQ(dv, -1.0);
  // The scalar goes through the numeric conversion.
  Bytes i16 = Scalar(0x02), dblt = Scalar(0x0A);
  double ds = 0;
  ASSERT_EQ(ConvertData(TD(i16), TD(dblt), &m1, &ds), kNoErr);
  EXPECT_EQ(ds, -1.0);
  for (Handle h : {src, u, d}) DZDisposeHandle(h);
}

TEST(DataConvert, BlocksOfDifferentSizesAreABadArgument) {
  Bytes a = Head(0x60), b = Head(0x60);
  // Blocks are opaque bytes with a 32-bit length and have no conversion but a plain copy, which
  // needs equal lengths. With 4 against 6 the destination must remain untouched.
  P32(a, 4);
  P32(b, 6);
  a = Finish(a);
  b = Finish(b);
  uint8_t x[8] = {1, 2, 3, 4}, y[8] = {};
  EXPECT_EQ(ConvertData(TD(a), TD(b), x, y), kErrBadArg);
  EXPECT_EQ(y[0], 0);
  EXPECT_EQ(ConvertData(TD(a), TD(a), x, y), kNoErr);
  EXPECT_EQ(y[3], 4);
}

// ---- Array sizing ----

TEST(DataArraySize, LimitsAndShrinkDisposesElements) {
  // An empty size list counts as one element, a zero size gives 0 and a negative one gives -1. The
  // product alone does not decide the rest: 32767 x 32767 = 1,073,676,289 is accepted, 32768 x
  // 32767 = 1,073,709,056 is not, and a single dimension ends at 2^29 - 1.
  struct Case {
    std::vector<int32_t> sizes;
    int32_t want;
    // clang-format off
  } counts[] = {
      {{}, 1}, {{65536, 16384}, -1}, {{32767, 32767}, 32767 * 32767}, {{32768, 32767}, -1},
      {{1 << 29}, -1}, {{(1 << 29) - 1}, (1 << 29) - 1}, {{3, -2}, -1}, {{4, 0}, 0},
  };
  // clang-format on
  for (auto& c : counts) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(ArrayElemCount(int32(c.sizes.size()), c.sizes.data()), c.want);
  }
  int32_t b[] = {3, 17};
  // Each row is filled up to whole 16-bit words: 17 Booleans need 2 words, and 3 rows of them need
  // 6, although 51 bits in one run would fit into 4.
  EXPECT_EQ(BoolArrayWordCount(2, b), 6);

  Bytes dbl = Scalar(0x0A), str = Str();
  Handle h = nullptr;
  // 2^27 doubles would need 2^30 bytes. The request is refused before any handle is made, so h
  // stays null.
  EXPECT_EQ(SetArraySize(TD(dbl), 1, &h, 1 << 27), kErrMemFull);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(SetArraySize(TD(str), 1, &h, 3), kNoErr);
  int32_t three = 3;
  std::memcpy(*h, &three, 4);
  for (int i = 0; i < 3; ++i) PutHandle(*h + 4 + 4 * i, NewString("s"));
  // The elements cut off own handles, so they have to be disposed before the block shrinks from 16
  // to 8 bytes. The one left over is freed by hand below.
  ASSERT_EQ(SetArraySize(TD(str), 1, &h, 1), kNoErr);  // two strings fall away and are freed
  EXPECT_EQ(DZGetHandleSize(h), 8);
  DZDisposeHandle(HandleAt(*h + 4));
  DZDisposeHandle(h);
}

// ---- Handles around external code ----

TEST(DataHandles, CountsByTypeAndValue) {
  Bytes t = Clu({Str(), Arr(Str(), {-1})});
  Data d(t);
  ASSERT_EQ(InitData(TD(t), d.p()), kNoErr);
  Handle a = HandleAt(d.p() + 4);
  Bytes str = Str();
  ASSERT_EQ(SetArraySize(TD(str), 1, &a, 2), kNoErr);
  int32_t two = 2;
  std::memcpy(*a, &two, 4);
  int32 n = -1;
  // Counted by value: the string, the array and the array's two elements make 4, even though those
  // elements' strings were never set. Without data only the type can be counted, and the array's
  // elements drop out, leaving 2.
  EXPECT_EQ(CountDataHandles(TD(t), d.p(), &n), 1);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(CountDataHandles(TD(t), nullptr, &n), 1);
  EXPECT_EQ(n, 2);
  Bytes flat = Clu({Scalar(0x03), Scalar(0x0A)});
  EXPECT_EQ(CountDataHandles(TD(flat), nullptr, &n), 0);
  EXPECT_EQ(n, 0);
  d.Dispose();
}

TEST(DataHandles, PointersRoundTripWithCopy) {
  Bytes t = Clu({Scalar(0x03), Str(), Arr(Scalar(0x0A), {-1}), Str()});
  // The exchange routines take the type as a handle, so the descriptor is copied into one.
  Handle th = DZNewHandle(int32(t.size()));
  std::memcpy(*th, t.data(), t.size());
  Data d(t);
  ASSERT_EQ(InitData(TD(t), d.p()), kNoErr);
  Handle s = HandleAt(d.p() + 4), a = HandleAt(d.p() + 8), e = HandleAt(d.p() + 12);
  ASSERT_EQ(CopyStringHandle(nullptr, &s), kNoErr);
  Handle abc = NewString("abc");
  ASSERT_EQ(CopyStringHandle(abc, &s), kNoErr);
  DZDisposeHandle(abc);
  ASSERT_EQ(DZSetHandleSize(a, 4 + 16), kNoErr);
  int32_t two = 2;
  std::memcpy(*a, &two, 4);
  int32 count = 0;
  (void)CountDataHandles(TD(t), d.p(), &count);
  ASSERT_EQ(count, 3);
  // The list keeps the exchanged handles until the way back: a count word and one slot for each
  // handle counted before, 16 bytes here.
  Handle list = AZNewHandleClear(4 + 4 * count);
  uint8_t copy[16];
  ASSERT_EQ(HandlesToPointers(d.p(), copy, th, 0, list), kNoErr);
  EXPECT_EQ(I32(*list), 3);
  // External code gets the address of the first character, past the length word, and so has no
  // count to read. The array is handled the same way.
  EXPECT_EQ(HandleAt(d.p() + 4), reinterpret_cast<Handle>(*s + 4));
  EXPECT_EQ(HandleAt(d.p() + 8), reinterpret_cast<Handle>(*a + 4));
  EXPECT_EQ(HandleAt(d.p() + 12), nullptr);  // length 0
  EXPECT_EQ(std::memcmp(copy, d.p(), 16), 0);
  int32_t result = 77;
  std::memcpy(copy, &result, 4);  // the external routine's result arrives through the copy
  // The count word is the running position in the list. HandlesToPointers left it at 3, and the
  // way back has to start from 0 again to meet the handles in the same order.
  std::memset(*list, 0, 4);
  ASSERT_EQ(PointersToHandles(d.p(), copy, th, 0, list), kNoErr);
  EXPECT_EQ(I32(d.p()), 77);
  // The very same handles return to their fields, including the empty string's, which was
  // represented by a null pointer in between.
  EXPECT_EQ(HandleAt(d.p() + 4), s);
  EXPECT_EQ(HandleAt(d.p() + 8), a);
  EXPECT_EQ(HandleAt(d.p() + 12), e);
  // A list too small is refused, not overrun.
  ASSERT_EQ(AZSetHandleSize(list, 8), kNoErr);
  // The list now has room for a single handle while the value holds three.
  std::memset(*list, 0, 4);
  EXPECT_EQ(HandlesToPointers(d.p(), nullptr, th, 0, list), kErrBadArg);
  // The refused call may already have exchanged some fields. Running the way back from position 0
  // restores them, so that Dispose finds handles and not bare addresses.
  std::memset(*list, 0, 4);
  (void)PointersToHandles(d.p(), nullptr, th, 0, list);
  AZDisposeHandle(list);
  DZDisposeHandle(th);
  d.Dispose();
}

}  // namespace

namespace {

// ---- Flattened data ----

Bytes Image(Bytes& t, const void* data) {
  // With a null first argument the image comes in a new handle, whose size is the image's length;
  // unlike a string it has no count word.
  Handle h = FlattenToHandle(nullptr, TD(t), data);
  Bytes out(*h, *h + AZGetHandleSize(h));
  AZDisposeHandle(h);
  return out;
}
Handle StringOf(const Bytes& b) {
  Handle h = DZNewHandle(int32(b.size()) + 4);
  int32_t n = int32_t(b.size());
  std::memcpy(*h, &n, 4);
  // An empty vector may have no storage at all, hence the test before copying.
  if (!b.empty()) std::memcpy(*h + 4, b.data(), b.size());
  return h;
}

TEST(DataFlatten, GoldenImages) {
  Bytes i32 = Scalar(0x03), dbl = Scalar(0x0A), ext = Scalar(0x0B), str = Str();
  int32_t one = 1;
  EXPECT_EQ(Image(i32, &one), (Bytes{0, 0, 0, 1}));
  double d1 = 1.0;
  EXPECT_EQ(Image(dbl, &d1), (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
  // The value 1.0 in the 10-byte extended form: the mantissa in the low 8 bytes with its explicit
  // leading bit in byte 7, then the exponent 0x3FFF. The 16-byte image has the exponent first and
  // no leading bit, so only 3F FF remain non-zero.
  uint8_t e1[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  Bytes want(16, 0);
  want[0] = 0x3F;
  want[1] = 0xFF;
  EXPECT_EQ(Image(ext, e1), want);
  uint8_t e0[10] = {};
  EXPECT_EQ(Image(ext, e0), Bytes(16, 0));
  Handle abc = NewString("abc"), none = nullptr;
  EXPECT_EQ(Image(str, &abc), (Bytes{0, 0, 0, 3, 'a', 'b', 'c'}));
  EXPECT_EQ(Image(str, &none), (Bytes{0, 0, 0, 0}));
  Bytes cl = Clu({Scalar(0x05), Scalar(0x02)});
  // In memory the i16 follows the u8 directly, at offset 1, and in host order. The image is packed
  // the same way but big-endian: 5, then 0 7.
  uint8_t c57[3] = {5, 7, 0};
  EXPECT_EQ(Image(cl, c57), (Bytes{5, 0, 7}));
  Bytes ba = Arr(Scalar(0x20), {-1});
  Handle bh = DZNewHandle(4 + 4);
  int32_t seventeen = 17;
  // 17 Booleans fill one word and a single bit of a second. The count is written in elements
  // (0x11), and the data as whole words with the high byte first.
  std::memcpy(*bh, &seventeen, 4);
  uint16_t w[2] = {0xFFFF, 0x8000};
  std::memcpy(*bh + 4, w, 4);
  EXPECT_EQ(Image(ba, &bh), (Bytes{0, 0, 0, 0x11, 0xFF, 0xFF, 0x80, 0}));
  Bytes a2 = Arr(Scalar(0x03), {-1, -1});
  // Sizes 2 and 0: there are no elements, yet both size words must be written, or the reader would
  // not know the shape.
  Handle a2h = DZNewHandleClear(8);
  int32_t two = 2;
  std::memcpy(*a2h, &two, 4);
  EXPECT_EQ(Image(a2, &a2h), (Bytes{0, 0, 0, 2, 0, 0, 0, 0}));
  Bytes v = Var({Clu({Scalar(0x02), Scalar(0x02)}), Clu({Scalar(0x02), Scalar(0x03)})});
  // Selector 1, then the i32 9. The image follows the chosen member, so it is 2 + 4 bytes; member
  // 0 would give 2 + 2.
  uint8_t vd[6] = {1, 0, 9, 0, 0, 0};
  EXPECT_EQ(Image(v, vd), (Bytes{0, 1, 0, 0, 0, 9}));
  // Sizes without data and with it.
  Bytes cs = Clu({Scalar(0x03), Str()});
  // Without data only the fixed part is counted, the i32's 4 bytes, and nothing for the string.
  // With "ab" it becomes 4 + 4 + 2 = 10.
  EXPECT_EQ(FlattenedSize(TD(cs), nullptr), 4);
  uint8_t csd[8] = {};
  Handle ab = NewString("ab");
  std::memcpy(csd + 4, &ab, 4);
  EXPECT_EQ(FlattenedSize(TD(cs), csd), 10);
  for (Handle h : {abc, bh, a2h, ab}) DZDisposeHandle(h);
}

TEST(DataFlatten, ReadingOptionsAndGoldenReads) {
  Bytes ext = Scalar(0x0B), cext = Scalar(0x0E), cl = Clu({Scalar(0x05), Scalar(0x02)}), i32 = Scalar(0x03);
  uint8_t e[10] = {};
  // The old form has 12 bytes: the exponent, two zero bytes, then the mantissa with its leading
  // bit kept, here again 1.0.
  Handle old = StringOf({0x3F, 0xFF, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(UnflattenFromStringOpts(old, TD(ext), e, kFlatOptOldExt), 0);
  EXPECT_EQ(e[7], 0x80);
  EXPECT_EQ(e[9], 0x3F);
  EXPECT_EQ(gFlattenOptions.oldExtForm, 0);  // the option ends with the call
  gFlattenOptions.oldExtForm = 1;
  EXPECT_EQ(FlattenedSize(TD(ext), nullptr), 12);
  // The old form concerns the plain extended only: a complex one keeps two parts of 16 bytes.
  EXPECT_EQ(FlattenedSize(TD(cext), nullptr), 32);
  gFlattenOptions.oldExtForm = 0;
  uint8_t c[3] = {};
  // A zero follows the 5 so that the i16 starts on an even position of the image. The pad exists
  // in the image alone; in memory the 7 still lands at offset 1.
  Handle padded = StringOf({5, 0, 0, 7});
  EXPECT_EQ(UnflattenFromStringOpts(padded, TD(cl), c, 0x200000), 0);
  EXPECT_EQ(c[0], 5);
  EXPECT_EQ(c[1], 7);
  gFlattenOptions.evenPadding = 1;
  EXPECT_EQ(FlattenedSize(TD(cl), c), 4);
  gFlattenOptions.evenPadding = 0;
  int32_t v = 0;
  Handle two = StringOf({1, 2});
  // Two bytes can't make an i32. The call refuses and leaves v alone instead of filling up with
  // zeros, which is what a type cast does.
  EXPECT_EQ(UnflattenFromString(two, TD(i32), &v), kFlatTooShort);
  EXPECT_EQ(v, 0);
  for (Handle h : {old, padded, two}) DZDisposeHandle(h);
}

// Round trips of nested values through the string reader and the stream reader.
struct Stream {
  Bytes bytes;
  size_t pos = 0;
  static MgErr Read(void* buf, int32 n, void* ctx) {
    Stream* s = static_cast<Stream*>(ctx);
    // Comparing with what is left avoids adding to pos. A negative n becomes a huge unsigned
    // number and is refused too, and a refused read neither copies nor advances.
    if (size_t(n) > s->bytes.size() - s->pos) return kErrEOF;
    std::memcpy(buf, s->bytes.data() + s->pos, size_t(n));
    s->pos += size_t(n);
    return kNoErr;
  }
};

TEST(DataFlatten, NestedRoundTripsThroughStringAndStream) {
  // Offsets used below: the double at 0, the string array at 8, the cluster array at 12, single
  // handles at 16 and 20, the complex extended at 24 (two parts of 10 bytes) and the u8 array at
  // 44.
  Bytes t = Clu({Scalar(0x0A), Arr(Str(), {-1}), Arr(Clu({Scalar(0x02), Str()}), {-1}), Scalar(0x31), Scalar(0x32),
                 Scalar(0x0E), Arr(Scalar(0x05), {-1})});
  Data a(t);
  ASSERT_EQ(InitData(TD(t), a.p()), kNoErr);
  double x = -3.25;
  std::memcpy(a.p(), &x, 8);
  Bytes strt = Str(), elem = Clu({Scalar(0x02), Str()}), u8 = Scalar(0x05);
  Handle sa = HandleAt(a.p() + 8);
  ASSERT_EQ(SetArraySize(TD(strt), 1, &sa, 3), kNoErr);
  int32_t three = 3;
  std::memcpy(*sa, &three, 4);
  // Lengths 0, 1 and 2, so that an empty string lies in front of others and a mistake in its
  // length would shift all that follows.
  for (int i = 0; i < 3; ++i) SetStr(*sa + 4 + 4 * i, std::string(size_t(i), 'q'));
  Handle ca = HandleAt(a.p() + 12);
  ASSERT_EQ(SetArraySize(TD(elem), 1, &ca, 2), kNoErr);
  int32_t twoI = 2;
  std::memcpy(*ca, &twoI, 4);
  (*ca)[4] = 42;
  // Only the first element's string is set; it stands behind the count word and the element's i16.
  SetStr(*ca + 4 + 2, "inner");
  ASSERT_EQ(AZSetHandleSize(HandleAt(a.p() + 16), 2), kNoErr);
  std::memcpy(*HandleAt(a.p() + 16), "hi", 2);
  a.p()[24 + 8] = 0x80;  // complex extended: real part 2^-16383 * 1.0 mantissa
  Handle bytes = HandleAt(a.p() + 44);
  ASSERT_EQ(SetArraySize(TD(u8), 1, &bytes, 5), kNoErr);
  int32_t five = 5;
  std::memcpy(*bytes, &five, 4);
  std::memcpy(*bytes + 4, "\x01\x02\x03\x04\x05", 5);

  Handle img = DZNewHandle(4);
  ASSERT_EQ(FlattenToString(img, TD(t), a.p()), kNoErr);
  EXPECT_EQ(I32(*img), FlattenedSize(TD(t), a.p()));

  Data b(t), c(t);
  ASSERT_EQ(UnflattenFromString(img, TD(t), b.p()), 0);
  // The stream gets the bare image; the string's length word in front is not part of it.
  Stream s{Bytes(*img + 4, *img + 4 + I32(*img))};
  ASSERT_EQ(UnflattenFromStream(TD(t), c.p(), Stream::Read, &s), kNoErr);
  // The stream reader has no length to check against, so it has to stop exactly at the last byte
  // of the value.
  EXPECT_EQ(s.pos, s.bytes.size());
  for (Data* d : {&b, &c}) {
    Handle again = DZNewHandle(4);
    ASSERT_EQ(FlattenToString(again, TD(t), d->p()), kNoErr);
    // Two copies never have equal handles, so the values are compared by flattening them again.
    EXPECT_EQ(Bytes(*again, *again + DZGetHandleSize(again)), Bytes(*img, *img + DZGetHandleSize(img)));
    EXPECT_EQ(Text(HandleAt(*HandleAt(d->p() + 12) + 4 + 2)), "inner");
    DZDisposeHandle(again);
    d->Dispose();
  }
  DZDisposeHandle(img);
  a.Dispose();
}

// Elements without handles are sized by multiplication only when every value has one size: a
// variant's image is its chosen member.
TEST(DataFlatten, ArrayOfVariantsSizedByTheirMembers) {
  Bytes t = Arr(Var({Clu({Scalar(0x02), Scalar(0x02)}), Clu({Scalar(0x02), Scalar(0x03)})}), {-1});
  Handle a = DZNewHandleClear(4 + 12);
  int32_t two = 2;
  std::memcpy(*a, &two, 4);
  // Elements are 6 bytes apart, the size of the larger member. The first is member 0 with the
  // value 5 and two unused bytes, the second is member 1 with the i32 9.
  const uint8_t elems[12] = {0, 0, 5, 0, 0, 0, 1, 0, 9, 0, 0, 0};
  std::memcpy(*a + 4, elems, 12);
  // The count word, 4 bytes for the first element and 6 for the second: 14. Multiplying one
  // element's size by the count would give 12 or 16.
  const Bytes want = {0, 0, 0, 2, 0, 0, 0, 5, 0, 1, 0, 0, 0, 9};
  EXPECT_EQ(FlattenedSize(TD(t), &a), int32(want.size()));
  EXPECT_EQ(Image(t, &a), want);
  Handle back = nullptr;
  Handle s = StringOf(want);
  ASSERT_EQ(UnflattenFromString(s, TD(t), &back), 0);
  // The whole blocks are compared, so the two unused bytes of the first element have to come back
  // as zero.
  EXPECT_EQ(Bytes(*back, *back + DZGetHandleSize(back)), Bytes(*a, *a + DZGetHandleSize(a)));
  EXPECT_TRUE(testkit::Alerts().empty());
  for (Handle h : {a, back, s}) DZDisposeHandle(h);
}

// Truncated and corrupted images are refused and leave the caller's data as it was.
TEST(DataFlatten, BadImagesAreRefusedWithoutLoss) {
  Bytes t = Clu({Str(), Arr(Scalar(0x03), {-1})});
  // The count 2^30 is chosen for its product: times 4 bytes it is 2^32, which is 0 in 32-bit
  // arithmetic, so a check made after multiplying would find the image long enough.
  struct Case {
    const char* what;
    Bytes image;
  } cases[] = {
      {"empty", {}},
      {"string length cut", {0, 0, 0}},
      {"string longer than the image", {0, 0, 0, 9, 'a', 'b'}},
      {"negative string length", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"dimension words cut", {0, 0, 0, 0, 0, 0}},
      {"2^30 elements in a few bytes", {0, 0, 0, 0, 0x40, 0, 0, 0, 1, 2, 3, 4}},
      {"negative size", {0, 0, 0, 0, 0x80, 0, 0, 1}},
      {"one element missing", {0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2}},
      {"last element cut", {0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0}},
  };
  Data d(t);
  ASSERT_EQ(InitData(TD(t), d.p()), kNoErr);
  SetStr(d.p(), "keep");
  Handle arr = HandleAt(d.p() + 4);
  // A snapshot of the raw fields, that is of the handle values. It shows that no handle was
  // replaced; the text is checked apart from it, as the string could change behind the same
  // handle.
  Bytes before = d.bytes;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Handle s = StringOf(c.image);
    EXPECT_EQ(UnflattenFromString(s, TD(t), d.p()), kFlatTooShort);
    Stream st{c.image};
    // The stream has no total length, so the failure can show up as an end of file or as a
    // rejected size; only success is ruled out.
    EXPECT_NE(UnflattenFromStream(TD(t), d.p(), Stream::Read, &st), kNoErr);
    EXPECT_EQ(d.bytes, before);
    EXPECT_EQ(Text(HandleAt(d.p())), "keep");
    EXPECT_EQ(HandleAt(d.p() + 4), arr);
    DZDisposeHandle(s);
  }
  // An exact image replaces the data.
  Handle good = StringOf({0, 0, 0, 1, 'z', 0, 0, 0, 1, 0, 0, 0, 7});
  // The text "z" and an array with the single element 7, 13 bytes in all.
  EXPECT_EQ(UnflattenFromString(good, TD(t), d.p()), 0);
  EXPECT_EQ(Text(HandleAt(d.p())), "z");
  EXPECT_EQ(I32(*HandleAt(d.p() + 4) + 4), 7);
  DZDisposeHandle(good);
  d.Dispose();
}

}  // namespace

namespace {

// ---- Type cast ----

// A value of a cast, described in host order: a scalar's bytes, a string's bytes, or an array
// handle's whole content (its count word and elements).
enum Kind { kScalar, kString, kArray };
struct Value {
  // A constructor rather than an aggregate: GCC 12 at -O3 misreads the clean-up of a case table
  // of aggregates holding vectors as reading them uninitialised.
  Value(Kind k, Bytes b) : kind(k), bytes(std::move(b)) {}
  Kind kind;
  Bytes bytes;
};

Bytes LE16(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) P16(b, x);
  return b;
}
Bytes LE32(std::initializer_list<int32_t> v) {
  Bytes b;
  for (int32_t x : v) P32(b, x);
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (auto& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
Handle NewBlock(const Bytes& b) {
  Handle h = DZNewHandle(int32(b.size()));
  if (!b.empty()) std::memcpy(*h, b.data(), b.size());
  return h;
}

// The storage a cast reads from or writes into: a scalar buffer, or a handle standing for
// itself.
struct Slot {
  Kind kind;
  Bytes scalar;
  Handle h = nullptr;
  // Not explicit, so a Value converts directly. The slot makes its own handle but does not free
  // it, because a cast may leave the same handle in use elsewhere in the test; whoever makes the
  // slot disposes h.
  Slot(const Value& v) : kind(v.kind) {
    if (kind == kScalar) scalar = v.bytes;
    else h = kind == kString ? StringOf(v.bytes) : NewBlock(v.bytes);
  }
  // A scalar is passed by the address of its bytes, while strings and arrays are passed as the
  // handle itself and not by its address. A cast can thus resize a destination but not exchange
  // its handle.
  void* arg() { return kind == kScalar ? static_cast<void*>(scalar.data()) : static_cast<void*>(h); }
  // The logical content: a string's bytes, an array's count word and elements (as many bytes
  // as the expectation names), a scalar's bytes.
  Bytes Content(size_t n) const {
    if (kind == kScalar) return scalar;
    if (kind == kString) return Bytes(*h + 4, *h + 4 + I32(*h));
    // A destination array may keep a larger block than its content needs, so at most n bytes are
    // given back. A block that is too small yields fewer and fails the comparison.
    size_t have = size_t(DZGetHandleSize(h));
    return Bytes(*h, *h + (n < have ? n : have));
  }
};

Handle TypeHandle(const Bytes& t) {
  Handle h = DZNewHandle(int32(t.size()));
  std::memcpy(*h, t.data(), t.size());
  return h;
}

MgErr Cast(const Bytes& st, Slot& src, const Bytes& dt, Slot& dst, int32 options = -1) {
  Handle sth = TypeHandle(st), dth = TypeHandle(dt);
  // Any negative options value selects the call without options, so that both entry points run
  // through the same cases.
  MgErr e = options < 0 ? TypeCastData(sth, 0, dth, 0, src.arg(), dst.arg())
                        : TypeCastDataOpts(sth, 0, dth, 0, src.arg(), dst.arg(), options);
  DZDisposeHandle(sth);
  DZDisposeHandle(dth);
  return e;
}

TEST(TypeCast, ImagesBetweenTypesOfEverySize) {
  Bytes i8 = Scalar(0x01), i16 = Scalar(0x02), i32 = Scalar(0x03), u8 = Scalar(0x05), dbl = Scalar(0x0A),
        ext = Scalar(0x0B), boo = Scalar(0x20), str = Str(), i16a = Arr(i16, {-1}), i32a = Arr(i32, {-1}),
        dbla = Arr(dbl, {-1}), boola = Arr(boo, {-1}), u8a = Arr(u8, {-1}), c16_32 = Clu({i16, i32}),
        cu8_16a = Arr(Clu({u8, i16}), {-1});
  const Bytes one = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};  // the double 1.0 in memory
  // The wanted values follow from the big-endian image of the source. The i32 0x01020304 gives 01
  // 02 03 04; an i16 takes the first two bytes, 0x0102, and not the low half. Arrays take as many
  // whole elements as fit: 7 bytes make two clusters of 3 and drop the last byte, while with even
  // padding each cluster uses 4.
  struct Case {
    const char* what;
    Bytes& st;
    Value src;
    Bytes& dt;
    Value dst;   // what the destination holds before the cast
    Bytes want;  // its content after it
    int32 options;
    // clang-format off
  } cases[] = {
      // Scalars and strings of the big-endian codes.
      {"i32 to string", i32, {kScalar, LE32({0x01020304})}, str, {kString, {9, 9}}, {1, 2, 3, 4}, -1},
      {"string to i32", str, {kString, {0, 1, 0, 2}}, i32, {kScalar, LE32({-1})}, LE32({65538}), -1},
      {"short string to i32", str, {kString, {0x12, 0x34}}, i32, {kScalar, LE32({-1})}, LE32({0x12340000}), -1},
      {"empty string to i16", str, {kString, {}}, i16, {kScalar, LE16({-1})}, LE16({0}), -1},
      {"longer string to i16", str, {kString, {0xAB, 0xCD, 0xEF}}, i16, {kScalar, {0, 0}}, LE16({0xABCD}), -1},
      {"i32 to i16 keeps the high bytes", i32, {kScalar, LE32({0x01020304})}, i16, {kScalar, {0, 0}},
       LE16({0x0102}), -1},
      {"i16 to i32 fills with zeros", i16, {kScalar, LE16({0x0102})}, i32, {kScalar, LE32({-1})},
       LE32({0x01020000}), -1},
      {"boolean to u8", boo, {kScalar, LE16({0x8000})}, u8, {kScalar, {7}}, {0x80}, -1},
      // Arrays of the big-endian codes.
      {"string to i16 array", str, {kString, {0, 1, 0, 2}}, i16a, {kArray, LE32({0})}, Cat({LE32({2}), LE16({1, 2})}),
       -1},
      {"i16 array to string", i16a, {kArray, Cat({LE32({2}), LE16({1, 2})})}, str, {kString, {}}, {0, 1, 0, 2}, -1},
      {"odd string to i16 array drops the odd byte", str, {kString, {0, 1, 0}}, i16a,
       {kArray, Cat({LE32({3}), LE16({7, 7, 7})})}, Cat({LE32({1}), LE16({1})}), -1},
      {"boolean array to string: its words", boola, {kArray, Cat({LE32({17}), LE16({0xFFFF, 0x8000})})}, str,
       {kString, {}}, {0xFF, 0xFF, 0x80, 0}, -1},
      {"odd string to boolean array: the last word padded", str, {kString, {0xFF, 0xFE, 0x81}}, boola,
       {kArray, LE32({0})}, Cat({LE32({24}), LE16({0xFFFE, 0x8100})}), -1},
      {"u8 array to i32 array", u8a, {kArray, Cat({LE32({5}), {1, 2, 3, 4, 5}})}, i32a, {kArray, LE32({0})},
       Cat({LE32({1}), LE32({0x01020304})}), -1},
      {"empty array to string", i32a, {kArray, LE32({0})}, str, {kString, {1, 2, 3}}, {}, -1},
      // Through the flattened form.
      {"double to string", dbl, {kScalar, one}, str, {kString, {}}, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, -1},
      {"string to double", str, {kString, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 9}}, dbl, {kScalar, Bytes(8, 0xEE)}, one,
       -1},
      {"too short a string to double gives 0", str, {kString, {0x3F, 0xF0, 0, 0}}, dbl, {kScalar, Bytes(8, 0xEE)},
       Bytes(8, 0), -1},
      {"double array to i32 array", dbla, {kArray, Cat({LE32({1}), one})}, i32a, {kArray, LE32({0})},
       Cat({LE32({2}), LE32({0x3FF00000, 0})}), -1},
      {"i32 array to double array", i32a, {kArray, Cat({LE32({3}), LE32({0x3FF00000, 0, 5})})}, dbla,
       {kArray, LE32({0})}, Cat({LE32({1}), one}), -1},
      {"string to cluster", str, {kString, {0, 1, 0, 0, 0, 9, 0xFF}}, c16_32, {kScalar, Bytes(6, 0xEE)},
       Cat({LE16({1}), LE32({9})}), -1},
      {"short string to cluster: the rest zero", str, {kString, {0, 1, 0, 0}}, c16_32, {kScalar, Bytes(6, 0xEE)},
       Cat({LE16({1}), LE32({0})}), -1},
      {"cluster to i32 array", c16_32, {kScalar, Cat({LE16({1}), LE32({9})})}, i32a, {kArray, LE32({0})},
       Cat({LE32({1}), LE32({0x00010000})}), -1},
      {"string to array of unpadded clusters", str, {kString, {5, 0, 7, 6, 0, 8, 1}}, cu8_16a, {kArray, LE32({0})},
       Cat({LE32({2}), {5}, LE16({7}), {6}, LE16({8})}), -1},
      {"string to array of padded clusters", str, {kString, {5, 0, 0, 7, 6, 0, 0, 8}}, cu8_16a, {kArray, LE32({0})},
       Cat({LE32({2}), {5}, LE16({7}), {6}, LE16({8})}), 0x200000},
      {"old extended form under its option", str, {kString, {0x3F, 0xFF, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}}, ext,
       {kScalar, Bytes(10, 0xEE)}, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}, kFlatOptOldExt},
      {"i8 to string", i8, {kScalar, {0xFE}}, str, {kString, {}}, {0xFE}, -1},
  };
  // clang-format on
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Slot src(c.src), dst(c.dst);
    ASSERT_EQ(Cast(c.st, src, c.dt, dst, c.options), kNoErr);
    // The length of the expectation is passed on, since an array's handle can be longer than its
    // logical content.
    EXPECT_EQ(dst.Content(c.want.size()), c.want);
    if (dst.kind == kArray) { EXPECT_GE(DZGetHandleSize(dst.h), int32(c.want.size())); }
    // Options given to a cast act through the global settings and must be gone again when it
    // returns, or the next case would read a different form.
    EXPECT_EQ(gFlattenOptions.oldExtForm | gFlattenOptions.evenPadding, 0);
    if (src.h) DZDisposeHandle(src.h);
    if (dst.h) DZDisposeHandle(dst.h);
  }
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST(TypeCast, StringToItselfAndElementsHoldingHandles) {
  Bytes str = Str(), elem = Clu({Scalar(0x02), Str()}), arrT = Arr(elem, {-1});
  Slot s(Value{kString, {'a', 'b'}});
  // Source and destination are one handle: emptying or resizing the destination before reading the
  // source would lose the text.
  ASSERT_EQ(Cast(str, s, str, s), kNoErr);
  EXPECT_EQ(Text(s.h), "ab");
  // An array of {i16, string} holding two strings.
  Handle arr = DZNewHandleClear(4 + 12);
  int32_t two = 2;
  std::memcpy(*arr, &two, 4);
  for (int i = 0; i < 2; ++i) PutHandle(*arr + 4 + 6 * i + 2, NewString("old"));
  Slot dst(Value{kArray, {}});
  // The slot was only needed for its kind. Its own empty block is freed before the prepared array
  // takes its place.
  DZDisposeHandle(dst.h);
  dst.h = arr;
  // Three elements claimed by the image's size, the second one cut: refused, nothing changed.
  Slot cut(Value{kString, {0, 1, 0, 0, 0, 1, 'x'}});
  // The snapshot covers the count and both elements' handles; the text is checked separately to
  // show that the strings behind them are intact too.
  Bytes before(*arr, *arr + DZGetHandleSize(arr));
  EXPECT_EQ(Cast(str, cut, arrT, dst), kErrBadArg);
  EXPECT_EQ(Bytes(*arr, *arr + DZGetHandleSize(arr)), before);
  EXPECT_EQ(Text(HandleAt(*arr + 4 + 2)), "old");
  // An empty image empties the array and frees its strings (the zone balance sees them).
  Slot empty(Value{kString, {}});
  ASSERT_EQ(Cast(str, empty, arrT, dst), kNoErr);
  EXPECT_EQ(I32(*arr), 0);
  // A Data of the array type is borrowed to free the array, which is why arr is missing from the
  // handles disposed below.
  Data d(arrT);
  PutHandle(d.p(), arr);
  d.Dispose();
  for (Handle h : {s.h, cut.h, empty.h}) DZDisposeHandle(h);
}

TEST(TypeCast, RefusalsLeaveTheDestination) {
  Bytes str = Str(), dbl = Scalar(0x0A), i32 = Scalar(0x03), odd = Arr(Clu({Scalar(0x02), Scalar(0x05)}), {-1}),
        i32a2 = Arr(i32, {-1, -1}), dbla = Arr(dbl, {-1}), i32a = Arr(i32, {-1});
  // Under even padding the second {i16, u8} starts with a pad byte and no longer fits.
  Slot img(Value{kString, {0, 1, 2, 0, 3, 4}});
  Slot arr(Value{kArray, Cat({LE32({1}), LE16({9}), {9}})});
  // 100 is more than the block holds, so this takes all of it.
  Bytes before = arr.Content(100);
  EXPECT_EQ(Cast(str, img, odd, arr, 0x200000), kErrBadArg);
  EXPECT_EQ(arr.Content(100), before);
  EXPECT_TRUE(testkit::Alerts().empty());
  // Without the option both fit.
  ASSERT_EQ(Cast(str, img, odd, arr), kNoErr);
  // The count word and two packed elements of 3 bytes: 4 + 6 = 10.
  EXPECT_EQ(arr.Content(10), Cat({LE32({2}), LE16({1}), {2}, LE16({3}), {4}}));
  EXPECT_EQ(gFlattenOptions.evenPadding, 0);

  // Internal failures: writing an image under a reading option, a two-dimensional destination.
  Slot x(Value{kScalar, Bytes(8, 0)}), s(Value{kString, {1, 2}});
  EXPECT_EQ(Cast(dbl, x, str, s, 0x200000), kErrBadArg);
  EXPECT_EQ(Text(s.h), "\x01\x02");
  // A call used wrongly raises an alert besides answering kErrBadArg, whereas data that merely
  // does not fit, as above, is refused silently.
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  Slot a2(Value{kArray, LE32({0, 0})});
  EXPECT_EQ(Cast(str, s, i32a2, a2), kErrBadArg);
  EXPECT_EQ(testkit::Alerts().size(), 2u);
  testkit::ClearAlerts();

  // Memory exhaustion at any step answers kErrMemFull and leaks nothing.
  for (int n = 1; n < 10; ++n) {
    SCOPED_TRACE(n);
    Slot src(Value{kArray, Cat({LE32({2}), Bytes(16, 0x11)})}), dst(Value{kArray, LE32({0})});
    // The cast is called directly instead of through Cast, so that the operands and type handles
    // exist before the countdown starts and only the cast's own allocations are counted.
    Handle sth = TypeHandle(dbla), dth = TypeHandle(i32a);
    MemFailNthAllocation(n);
    MgErr e = TypeCastData(sth, 0, dth, 0, src.arg(), dst.arg());
    MemFailNthAllocation(0);
    // After a failure the destination must still be the empty array it was, with no count written
    // for elements that never arrived.
    if (e != kNoErr) { EXPECT_EQ(dst.Content(8), LE32({0})); }
    for (Handle h : {sth, dth, src.h, dst.h}) DZDisposeHandle(h);
    if (e == kNoErr) break;
    EXPECT_EQ(e, kErrMemFull);
  }
  for (Handle h : {img.h, arr.h, s.h, a2.h}) DZDisposeHandle(h);
}

}  // namespace

namespace {

// ---- Default data ----

Bytes Block(int32_t n) {
  Bytes b = Head(0x60);
  P32(b, n);
  return Finish(b);
}
Bytes Flag(Bytes b, uint8_t flags) {
  // Marks the outermost descriptor only; flags of the members inside and the size word remain as
  // they are.
  b[3] |= flags;
  return b;
}

// A VI record holding a data-space type map (and, once set, a main data space).
struct DefaultsVI {
  VIRecordHandle vi;
  explicit DefaultsVI(const Bytes& map) {
    // Cleared memory leaves mainDS null, which is how the destructor tells that no data space was
    // set.
    vi = reinterpret_cast<VIRecordHandle>(AZNewHandleClear(int32(sizeof(VIRecord))));
    Handle tm = AZNewHandle(int32(map.size()));
    std::memcpy(*tm, map.data(), map.size());
    (*vi)->dsTypeMap = tm;
  }
  ~DefaultsVI() {
    // The data space goes first, since finding its handles needs the type map freed on the next
    // line.
    if (Handle ds = (*vi)->mainDS) Dispose(ds);
    AZDisposeHandle((*vi)->dsTypeMap);
    AZDisposeHandle(reinterpret_cast<Handle>(vi));
  }
  // Looked up anew at each call, because the map's block may have moved after an allocation.
  TypeDescriptor* Map() { return reinterpret_cast<TypeDescriptor*>(*(*vi)->dsTypeMap); }
  int32 Size() { return TypeDataSize(Map()); }
  void Dispose(Handle ds) {
    (void)DisposeData(Map(), *ds, *ds + Size());
    DZDisposeHandle(ds);
  }
};

Handle AZBlock(const Bytes& b) {
  // Default images are handed over in this kind of handle, whose size alone tells the image's
  // length, so there is no count word as in StringOf.
  Handle h = AZNewHandle(int32(b.size()));
  if (!b.empty()) std::memcpy(*h, b.data(), b.size());
  return h;
}
Bytes Contents(Handle h) { return Bytes(*h, *h + AZGetHandleSize(h)); }

// Header filler, i32 default, string default, {i16 default, string}, string, i32[] default,
// double: data at 200, 204, 208 (210), 214, 218, 222; 230 bytes in all.
Bytes SampleMap() {
  // The fourth member is not flagged itself, but the i16 inside it is, so the walk has to go into
  // clusters to find every stored default.
  return Clu({Block(200), Scalar(0x03, 0x20), Str(0x20), Clu({Scalar(0x02, 0x20), Str()}), Str(),
              Flag(Arr(Scalar(0x03), {-1}), 0x20), Scalar(0x0A)});
}
// 28 bytes: the i32 at 0, the string's length at 4 and its text at 8, the i16 at 10, the array's
// count at 12 and its three elements from 16. The cuts and patches of the corruption test count on
// these positions.
const Bytes kSampleImage = {0, 0, 0, 7, 0, 0, 0, 2, 'a', 'b', 0xFF, 0xFE, 0, 0,
                            0, 3, 0, 0, 0, 1, 0, 0, 0,   2,   0,    0,    0, 3};

TEST(DefaultData, RoundTripThroughTheVI) {
  DefaultsVI v(SampleMap());
  ASSERT_EQ(v.Size(), 230);
  Handle ds = DZNewHandleClear(230);
  ASSERT_EQ(InitData(v.Map(), *ds), kNoErr);
  (*v.vi)->mainDS = ds;
  int32_t seven = 7;
  int16_t minus2 = -2;
  double x = 2.5;
  std::memcpy(*ds + 200, &seven, 4);
  SetStr(*ds + 204, "ab");
  std::memcpy(*ds + 208, &minus2, 2);
  // This string and the next are not flagged. They must be missing from the image and come back
  // empty in the new data space.
  SetStr(*ds + 210, "zz");
  SetStr(*ds + 214, "nope");
  DZDisposeHandle(HandleAt(*ds + 218));
  // NewBlock takes the count word as part of the content: 3, followed by the three elements.
  PutHandle(*ds + 218, NewBlock(LE32({3, 1, 2, 3})));
  std::memcpy(*ds + 222, &x, 8);

  Handle img = FlattenDefaultData(v.vi);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(Contents(img), kSampleImage);
  EXPECT_EQ(DefaultDataSize(v.Map(), *ds, 0), int32(kSampleImage.size()));

  // Set on purpose to a wrong state: NewDefaultData has to work out the mark itself and clear it,
  // not merely leave it as found.
  v.Map()->flags = kTDFlagKeep;  // cleared: unflagged members hold strings
  Handle made = NewDefaultData(v.vi, img);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(v.Map()->flags & kTDFlagKeep, 0);
  EXPECT_EQ(DZGetHandleSize(made), 230);
  EXPECT_EQ(reinterpret_cast<DataSpace*>(*made)->size, 230u);
  EXPECT_EQ(I32(*made + 200), 7);
  EXPECT_EQ(Text(HandleAt(*made + 204)), "ab");
  int16_t i16 = 0;
  std::memcpy(&i16, *made + 208, 2);
  EXPECT_EQ(i16, -2);
  // Unflagged strings get their default (empty) value, the double stays zero.
  EXPECT_EQ(Text(HandleAt(*made + 210)), "");
  EXPECT_EQ(Text(HandleAt(*made + 214)), "");
  Handle arr = HandleAt(*made + 218);
  EXPECT_EQ(Bytes(*arr, *arr + DZGetHandleSize(arr)), LE32({3, 1, 2, 3}));
  EXPECT_EQ(Bytes(*made + 222, *made + 230), Bytes(8, 0));
  Bytes header(*made, *made + 200), want(200, 0);
  // In the 200 header bytes only the data space's size is set. It is 230, which fits into its low
  // byte at offset 80, and everything else must be zero.
  want[80] = 230;
  EXPECT_EQ(header, want);
  // The new data space flattens to the same image.
  Bytes again(kSampleImage.size() + 1, 0xEE);
  // The writer answers the address behind its last byte, so the difference from the start is the
  // image's length.
  EXPECT_EQ(FlattenDefaultMembers(v.Map(), *made, 0, again.data()), again.data() + kSampleImage.size());
  again.pop_back();
  EXPECT_EQ(again, kSampleImage);
  v.Dispose(made);
  AZDisposeHandle(img);
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST(DefaultData, HandlesDefaulted) {
  // The answer is 1 as soon as one handle has neither mark. A mark on a cluster covers all it
  // contains, whereas a marked string inside an unmarked cluster covers only itself.
  const struct Case {
    const char* what;
    Bytes cluster;
    int32 want;
  } cases[] = {
      {"scalars only", Clu({Block(200), Scalar(0x03), Scalar(0x0A)}), 0},
      {"string", Clu({Block(200), Str()}), 1},
      {"string kept", Clu({Block(200), Str(0x10)}), 0},
      {"string stored", Clu({Block(200), Str(0x20)}), 0},
      {"array", Clu({Block(200), Arr(Scalar(0x03), {-1})}), 1},
      {"string in a cluster", Clu({Block(200), Clu({Scalar(0x03), Str()})}), 1},
      {"cluster stored", Clu({Block(200), Flag(Clu({Scalar(0x03), Str()}), 0x20)}), 0},
      {"stored string in a cluster", Clu({Block(200), Clu({Str(0x20)}), Scalar(0x31)}), 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes t = c.cluster;
    EXPECT_EQ(TypeMapHandlesDefaulted(TD(t)), c.want);
  }
}

// Default data comes from the VI's file: a bad image or type map makes no data space, reports
// no internal failure and leaves nothing allocated.
TEST(DefaultData, CorruptImagesAndTypeMapsAreRefused) {
  // The sizes passed in fall inside a field: 6 ends in the middle of the string's length, 11 in
  // the middle of the i16, and 27 leaves the last element one byte short.
  auto cut = [](size_t n) { return Bytes(kSampleImage.begin(), kSampleImage.begin() + n); };
  // Overwrites bytes in place, so the image keeps its 28 bytes and only the count or length claims
  // something else. A count of 4 needs 16 bytes where 12 are left.
  auto patch = [](size_t at, std::initializer_list<uint8_t> b) {
    Bytes img = kSampleImage;
    std::copy(b.begin(), b.end(), img.begin() + at);
    return img;
  };
  const struct Case {
    const char* what;
    Bytes image;
  } images[] = {
      {"empty", {}},
      {"i32 cut", cut(3)},
      {"string length cut", cut(6)},
      {"string bytes cut", cut(9)},
      {"member of the inner cluster cut", cut(11)},
      {"dimension word cut", cut(14)},
      {"last element cut", cut(27)},
      {"string length 2^31 - 1", patch(4, {0x7F, 0xFF, 0xFF, 0xFF})},
      {"negative string length", patch(4, {0xFF, 0xFF, 0xFF, 0xFE})},
      {"2^30 elements", patch(12, {0x40, 0, 0, 0})},
      {"negative element count", patch(12, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"one element more than the image holds", patch(12, {0, 0, 0, 4})},
  };
  DefaultsVI v(SampleMap());
  for (auto& c : images) {
    SCOPED_TRACE(c.what);
    Handle img = AZBlock(c.image);
    EXPECT_EQ(NewDefaultData(v.vi, img), nullptr);
    AZDisposeHandle(img);
  }
  // Bytes beyond the stored defaults are not read.
  Bytes longer = kSampleImage;
  longer.push_back(0x55);
  Handle img = AZBlock(longer);
  // The same intact image serves the type maps below, so that what is refused there is the map.
  Handle made = NewDefaultData(v.vi, img);
  ASSERT_NE(made, nullptr);
  v.Dispose(made);

  const struct MapCase {
    const char* what;
    Bytes map;
    int32 trim;  // bytes taken off the type map's handle
  } maps[] = {
      {"first member not the header filler", Clu({Scalar(0x03, 0x20), Block(200)}), 0},
      {"header filler too short", Clu({Block(100), Str(0x20)}), 0},
      {"header filler stored", Clu({Flag(Block(200), 0x20)}), 0},
      {"no members", Clu({}), 0},
      {"not a cluster", Str(), 0},
      {"type map longer than its handle", SampleMap(), 2},
  };
  for (auto& c : maps) {
    SCOPED_TRACE(c.what);
    DefaultsVI bad(c.map);
    // Only the handle gets shorter; the descriptor's own size word still claims the full length.
    // With a trim of 0 nothing changes.
    ASSERT_EQ(AZSetHandleSize((*bad.vi)->dsTypeMap, int32(c.map.size()) - c.trim), kNoErr);
    EXPECT_EQ(NewDefaultData(bad.vi, img), nullptr);
  }
  AZDisposeHandle(img);
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST(DefaultData, EvenPaddingAndPositions) {
  // In the data space the u8 is at 200, the i16 at 201 and the inner u8 at 203, packed whatever
  // the padding of the image, for 204 bytes in all.
  Bytes map = Clu({Block(200), Scalar(0x05, 0x20), Scalar(0x02, 0x20), Clu({Scalar(0x05, 0x20)})});
  struct Case {
    // Padding goes by the position in the image and not by the distance from the start. From
    // position 0 the u8 ends at 1 and one pad byte follows, 5 bytes in all. From position 1 it
    // ends at 2, which is even already, so 4 bytes are enough.
    const char* what;
    bool pad;
    Bytes image;
    int32 start;
    int32 want;  // bytes consumed
  } cases[] = {
      {"unpadded", false, {5, 0, 7, 9}, 0, 4},
      {"padded", true, {5, 0, 0, 7, 9}, 0, 5},
      {"padded from an odd start", true, {0xAA, 5, 0, 7, 9}, 1, 4},
      {"padded image cut", true, {5, 0, 0, 7}, 0, 5},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Handle img = AZBlock(c.image), ds = DZNewHandleClear(204);
    gFlattenOptions.evenPadding = c.pad;
    int32 end = 0, avail = int32(c.image.size()) - c.start;
    int32 r = UnflattenDefaults(img, c.start, TD(map), ds, 0, avail, &end);
    gFlattenOptions.evenPadding = 0;
    // The end in the data space follows from the type map alone and is the same for the image that
    // was cut.
    EXPECT_EQ(end, 204);
    if (c.want > avail) {
      // An image that is too short is reported by a result larger than the bytes available, so a
      // caller has to compare the two.
      EXPECT_GT(r, avail);
    } else {
      EXPECT_EQ(r, c.want);
      EXPECT_EQ(Bytes(*ds + 200, *ds + 204), (Bytes{5, 7, 0, 9}));
    }
    AZDisposeHandle(img);
    DZDisposeHandle(ds);
  }
  // Writing defaults under a reading option is an internal failure.
  DefaultsVI v(map);
  (*v.vi)->mainDS = DZNewHandleClear(204);
  gFlattenOptions.evenPadding = 1;
  EXPECT_EQ(FlattenDefaultData(v.vi), nullptr);
  gFlattenOptions.evenPadding = 0;
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  testkit::ClearAlerts();
}

TEST(DefaultData, MemoryExhaustionMakesNoDataSpace) {
  // The stored string is at 200, the stored array at 204 and the string marked 0x10 at 208.
  DefaultsVI v(Clu({Block(200), Str(0x20), Flag(Arr(Scalar(0x03), {-1}), 0x20), Clu({Str(0x10)})}));
  Handle img = AZBlock({0, 0, 0, 2, 'h', 'i', 0, 0, 0, 1, 0, 0, 0, 5});
  for (int n = 1; n < 20; ++n) {
    SCOPED_TRACE(n);
    MemFailNthAllocation(n);
    Handle ds = NewDefaultData(v.vi, img);
    MemFailNthAllocation(0);
    // A failed pass must leave nothing behind, which the zone balance checks at the end. The first
    // pass to succeed is examined and ends the loop.
    if (ds == nullptr) continue;
    // Every member that holds handles is flagged: the type map is marked so.
    EXPECT_EQ(v.Map()->flags & kTDFlagKeep, kTDFlagKeep);
    EXPECT_EQ(Text(HandleAt(*ds + 200)), "hi");
    // The string marked 0x10 is not in the image, yet it still gets a handle of its own.
    EXPECT_NE(HandleAt(*ds + 208), nullptr);
    v.Dispose(ds);
    break;
  }
  AZDisposeHandle(img);
}

}  // namespace
