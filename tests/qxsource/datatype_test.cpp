// Type descriptors: data sizes and handle kinds, names, members, dimensions, comparison bits,
// the built-in table, numeric limits, the alignment probe, the check of descriptors from
// outside and the byte-order conversion of stored descriptors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "datatype.h"
#include "dbgtools.h"
#include "memory.h"
#include "testkit.h"

namespace {

// Descriptor bytes written by hand, in host order or (big = true) in the stored order, so that
// the tests do not go through the code under test to make their inputs.
using Bytes = std::vector<uint8_t>;

// Builder of descriptor byte strings. The builders that return a finished descriptor start with
// Head, append the body and end with Size, because the size word covers the whole descriptor.
// Nested descriptors are passed in as finished bytes and copied unchanged, so an inner one must
// come from a Maker with the same byte order as the outer one.
struct Maker {
  bool big = false;

  // Keeps the low 16 bits, so a negative value goes out in two's complement: -1 becomes FF FF in
  // either order, and 0x0102 becomes 02 01 in host order or 01 02 in stored order.
  void P16(Bytes& b, int v) const {
    uint16_t u = uint16_t(v);
    if (big) {
      b.push_back(uint8_t(u >> 8));
      b.push_back(uint8_t(u));
    } else {
      b.push_back(uint8_t(u));
      b.push_back(uint8_t(u >> 8));
    }
  }
  void P32(Bytes& b, int32_t v) const {
    uint32_t u = uint32_t(v);
    // The shift runs 24, 16, 8, 0 for stored order and 0, 8, 16, 24 for host order, so 0x01020304
    // is written as 01 02 03 04 or 04 03 02 01.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(big ? u >> (24 - 8 * i) : u >> (8 * i)));
  }
  // Patches the two placeholder bytes that Head reserved with the current total length. It has to
  // run after the last append, and again whenever bytes are added later, as Named does; otherwise
  // the size word would describe a shorter descriptor.
  void Size(Bytes& b) const {
    // Going through P16 on a scratch vector gives the size the right byte order without repeating
    // the choice here: a length of 14 yields 0E 00 or 00 0E.
    Bytes s;
    P16(s, int(b.size()));
    b[0] = s[0];
    b[1] = s[1];
  }
  // Writes the four-byte head: two bytes kept for the size, then code and flags. These two behave
  // as one 16-bit word with the flags in the high half, which is why their positions trade places
  // between host and stored order.
  Bytes Head(uint8_t code, uint8_t flags = 0) const {
    Bytes b{0, 0};
    if (big) {
      b.push_back(flags);
      b.push_back(code);
    } else {
      b.push_back(code);
      b.push_back(flags);
    }
    return b;
  }
  // Length byte followed by the characters, the same in both byte orders. The length is cut to 8
  // bits, so a string must not exceed 255 characters.
  static void Str(Bytes& b, const std::string& s) {
    b.push_back(uint8_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  // Rounds the descriptor up to an even length. The check looks at the whole length so far, so it
  // must come after the last string: an enum with the item "ab" has 4 + 2 + 3 = 9 bytes and
  // becomes 10.
  static void Pad(Bytes& b) {
    if (b.size() & 1) b.push_back(0);
  }
  static void Add(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

  Bytes Scalar(uint8_t code) const {
    Bytes b = Head(code);
    Size(b);
    return b;
  }
  Bytes Word(uint8_t code, int word) const {  // 0x31 handle kind, 0x70 refnum kind
    Bytes b = Head(code);
    P16(b, word);
    Size(b);
    return b;
  }
  // Body is a 16-bit member count followed by the complete member descriptors, each with its own
  // size word. The first member therefore starts at offset 6.
  Bytes Members(uint8_t code, const std::vector<Bytes>& ms) const {
    Bytes b = Head(code);
    P16(b, int(ms.size()));
    for (const Bytes& m : ms) Add(b, m);
    Size(b);
    return b;
  }
  Bytes Cluster(const std::vector<Bytes>& ms) const { return Members(kTDCluster, ms); }
  // Body is a 16-bit dimension count, one 32-bit size per dimension and then the element
  // descriptor. A size of -1 stands for a variable dimension. One variable dimension of doubles
  // gives 4 + 2 + 4 + 4 = 14 bytes.
  Bytes Array(const std::vector<int32_t>& dims, const Bytes& elem) const {
    Bytes b = Head(kTDArray);
    P16(b, int(dims.size()));
    for (int32_t d : dims) P32(b, d);
    Add(b, elem);
    Size(b);
    return b;
  }
  // The items are packed one after another with no padding between them; a single pad byte may
  // follow the last one. Item offsets can thus be odd, and a reader has to step from length byte
  // to length byte.
  Bytes Enum(uint8_t code, const std::vector<std::string>& items) const {
    Bytes b = Head(code);
    P16(b, int(items.size()));
    for (const std::string& s : items) Str(b, s);
    Pad(b);
    Size(b);
    return b;
  }
  // Each pair takes four bytes, two 16-bit words, so n pairs give a descriptor of 6 + 4n bytes.
  // The second word can be negative, for example {2, -2}.
  Bytes Units(uint8_t code, const std::vector<std::pair<int, int>>& pairs) const {
    Bytes b = Head(code);
    P16(b, int(pairs.size()));
    for (auto [u, e] : pairs) {
      P16(b, u);
      P16(b, e);
    }
    Size(b);
    return b;
  }
  Bytes Block(int32_t n) const {
    Bytes b = Head(kTDBlock);
    P32(b, n);
    Size(b);
    return b;
  }
  // The inner descriptor follows the head directly, with no count or kind word, so it starts at
  // offset 4.
  Bytes Wrap(uint8_t code, const Bytes& inner) const {
    Bytes b = Head(code);
    Add(b, inner);
    Size(b);
    return b;
  }
  // The kind word sits at offset 4 and the record descriptor at offset 6, where the class variant
  // of a refnum holds a string instead.
  Bytes DatalogRefnum(const Bytes& record) const {
    Bytes b = Head(kTDRefnum);
    P16(b, kRefnumDatalog);
    Add(b, record);
    Size(b);
    return b;
  }
  Bytes ClassRefnum(const std::string& cls) const {
    Bytes b = Head(kTDRefnum);
    P16(b, kRefnumNamedClass);
    Str(b, cls);
    Pad(b);
    Size(b);
    return b;
  }
  // Layout is the member count, one word at offset 6, the extra words and then the members.
  // Callers pass as many extra words as members, since the descriptor stores no separate count for
  // them: with two members, the first one starts at 4 + 2 + 2 + 2 * 2 = 12.
  Bytes Function(int word, const std::vector<int>& words, const std::vector<Bytes>& ms) const {
    Bytes b = Head(kTDFunction);
    P16(b, int(ms.size()));
    P16(b, word);
    for (int w : words) P16(b, w);
    for (const Bytes& m : ms) Add(b, m);
    Size(b);
    return b;
  }
  // The four bytes are copied as they are in both byte orders. The name starts at offset 8 and is
  // padded so that the inner descriptor begins at an even offset: 12 for the name "abc", 14 for
  // "abcd".
  Bytes NamedType(const char four[4], const std::string& name, const Bytes& inner) const {
    Bytes b = Head(kTDNamedType);
    b.insert(b.end(), four, four + 4);
    Str(b, name);
    Pad(b);
    Add(b, inner);
    Size(b);
    return b;
  }
  // The descriptor with a name appended and flag 0x40 set.
  Bytes Named(Bytes b, const std::string& name) const {
    // The bytes arrive by value, so the caller's unnamed descriptor stays usable next to the named
    // one. The name goes behind the complete body, which makes the old total length the offset of
    // the name.
    Str(b, name);
    Pad(b);
    // The flags byte is at index 2 in stored order and at index 3 in host order, matching the way
    // Head lays them out.
    b[big ? 2 : 3] |= kTDFlagNamed;
    Size(b);
    return b;
  }
};

const Maker H;  // host order

// Borrows the vector's storage. A temporary vector lasts until the end of the full expression, so
// TD(H.Scalar(...)) works inside a single call, but its result must not be kept in a variable.
const TypeDescriptor* TD(const Bytes& b) { return reinterpret_cast<const TypeDescriptor*>(b.data()); }
// Turns a length-prefixed string into std::string. A null pointer becomes "<null>", so a missing
// name shows up as a plain mismatch in EXPECT_EQ instead of a crash.
std::string PS(const uint8_t* p) { return p ? std::string(reinterpret_cast<const char*>(p) + 1, p[0]) : "<null>"; }

class TypeDescTest : public testing::Test {
 protected:
  // Alerts left behind by an earlier test would otherwise be counted by the first Failed() of this
  // one.
  void SetUp() override { testkit::ClearAlerts(); }
  // True when an internal failure was reported since the last call.
  bool Failed() {
    // Reading also clears the list, so each call covers just the time since the previous one. A
    // test that expects a failure has to call this right after the step that causes it, before
    // further steps blur which one reported.
    bool any = !testkit::Alerts().empty();
    testkit::ClearAlerts();
    return any;
  }
};

// --- Data size, handle kind, fixed size, storable -------------------------------------------

struct SizeCase {
  const char* what;
  Bytes td;
  // In the table, handleKind is 0 for data without a handle, 2 for strings, paths and plain
  // handles, and 1 for arrays and for a cluster that holds a string. The other two are yes/no
  // answers as 1 or 0. They are independent: dbl[3,2] lives in a handle yet counts as fixed, and a
  // void is fixed but not storable.
  int32 size, handleKind, fixed, storable;
};

TEST_F(TypeDescTest, SizesKindsFixedAndStorable) {
  // clang-format off
  const SizeCase cases[] = {
      {"void", H.Scalar(kTDVoid), 0, 0, 1, 0},
      {"i8", H.Scalar(kTDI8), 1, 0, 1, 1},
      {"u64", H.Scalar(kTDU64), 8, 0, 1, 1},
      {"ext is 10 packed bytes", H.Scalar(kTDExt), 10, 0, 1, 1},
      {"complex ext", H.Scalar(kTDCExt), 20, 0, 1, 1},
      {"enum u16", H.Enum(kTDEnumU16, {"a", "bc"}), 2, 0, 1, 1},
      {"enum u32", H.Enum(kTDEnumU32, {"x"}), 4, 0, 1, 1},
      {"double with unit", H.Units(kTDUnitDbl, {{3, 1}}), 8, 0, 1, 1},
      {"complex ext with unit", H.Units(kTDUnitCExt, {{2, -1}}), 20, 0, 1, 1},
      {"boolean", H.Scalar(kTDBoolean), 2, 0, 1, 1},
      {"string", H.Scalar(kTDString), 4, 2, 0, 1},
      {"string 0x37", H.Scalar(kTDString37), 4, 2, 0, 1},
      {"plain handle", H.Word(kTDHandle, 3), 4, 2, 0, 1},
      {"path", H.Scalar(kTDPath), 4, 2, 0, 1},
      {"reserved 0x34", H.Scalar(kTDHandle34), 4, 2, 1, 0},
      {"dbl[*]", H.Array({-1}, H.Scalar(kTDDbl)), 4, 1, 0, 1},
      {"dbl[3,2]", H.Array({3, 2}, H.Scalar(kTDDbl)), 4, 1, 1, 1},
      {"str[3]", H.Array({3}, H.Scalar(kTDString)), 4, 1, 0, 1},
      {"void[*]", H.Array({-1}, H.Scalar(kTDVoid)), 4, 1, 0, 0},
      {"i8 then dbl packs to 9", H.Cluster({H.Scalar(kTDI8), H.Scalar(kTDDbl)}), 9, 0, 1, 1},
      {"cluster holding a string", H.Cluster({H.Scalar(kTDI32), H.Scalar(kTDString)}), 8, 1, 0, 1},
      {"empty cluster", H.Cluster({}), 0, 0, 1, 0},
      {"cluster with a void member", H.Cluster({H.Scalar(kTDI8), H.Scalar(kTDVoid)}), 1, 0, 1, 0},
      {"variant takes its largest", H.Members(kTDVariant, {H.Scalar(kTDI8), H.Scalar(kTDDbl), H.Scalar(kTDI16)}), 8, 0, 1, 1},
      {"fixed block", H.Block(13), 13, 0, 1, 1},
      {"wrapper with data", H.Wrap(kTDWrapData, H.Scalar(kTDI32)), 4, 0, 1, 1},
      {"wrapper without data", H.Wrap(kTDWrap, H.Scalar(kTDI32)), 0, 0, 1, 1},
      {"generic refnum", H.Word(kTDRefnum, 0), 4, 0, 1, 1},
      {"refnum kind 8", H.Word(kTDRefnum, 8), 4, 0, 1, 0},
      {"datalog refnum of void", H.DatalogRefnum(H.Scalar(kTDVoid)), 4, 0, 1, 0},
      {"datalog refnum of i32", H.DatalogRefnum(H.Scalar(kTDI32)), 4, 0, 1, 1},
      {"named-class refnum", H.ClassRefnum("Instr"), 4, 0, 1, 1},
      {"named cluster", H.Named(H.Cluster({H.Scalar(kTDI16), H.Scalar(kTDI16)}), "Point"), 4, 0, 1, 1},
  };
  // clang-format on
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TypeDataSize(TD(c.td)), c.size);
    EXPECT_EQ(TypeHandleKind(TD(c.td)), c.handleKind);
    EXPECT_EQ(TypeIsFixedSize(TD(c.td)), c.fixed);
    EXPECT_EQ(TypeIsStorable(TD(c.td)), c.storable);
    // Offset 7 is odd, so an alignment of 2 or more would move it to 8. Getting 7 back for every
    // row shows that data is packed here, which the sizes in the table rely on: {i8, double} is 1
    // + 8 = 9 bytes.
    EXPECT_EQ(AlignDataOffset(TD(c.td), 7), 7);
    // Asked inside the loop so that an unexpected alert is charged to the row that raised it.
    EXPECT_FALSE(Failed());
  }
}

// Function types, named types and unknown codes describe no data of their own. The size query
// answers 0 for them, and the alert is what tells this 0 apart from the valid 0 of a void or an
// empty cluster.
TEST_F(TypeDescTest, DescriptorsWithoutDataSizeAreInternalFailures) {
  const Bytes fn = H.Function(0, {}, {});
  const Bytes named = H.NamedType("abcd", "x", H.Scalar(kTDI8));
  const Bytes unknown = H.Scalar(0x36);
  for (const Bytes* b : {&fn, &named, &unknown}) {
    EXPECT_EQ(TypeDataSize(TD(*b)), 0);
    EXPECT_TRUE(Failed());
  }
  // A wrapped reference has a size of 4 and is simply not storable, but asking for its handle kind
  // is an error. The two Failed() calls separate the questions that are allowed from the one that
  // is not.
  const Bytes ref = H.Wrap(kTDWrapRef, H.Scalar(kTDI32));
  EXPECT_EQ(TypeDataSize(TD(ref)), 4);
  EXPECT_EQ(TypeIsStorable(TD(ref)), 0);
  EXPECT_FALSE(Failed());
  EXPECT_EQ(TypeHandleKind(TD(ref)), 0);
  EXPECT_TRUE(Failed());
}

TEST_F(TypeDescTest, WalkersStayInsideAMalformedDescriptor) {
  // A cluster whose member claims more bytes than the cluster has; the bytes after the
  // cluster would be read by an unbounded walk.
  Bytes c = H.Cluster({H.Scalar(kTDDbl), H.Scalar(kTDDbl)});
  // The cluster has 14 bytes: a 4-byte head, a 2-byte count and two members of 4 bytes at offsets
  // 6 and 10. With 40 as its size, the first member would end at offset 46.
  c[6] = 40;  // first member's size word
  Bytes buf = c;
  Maker::Add(buf, H.Scalar(kTDString));
  // One walker per round, because Failed() clears the alerts and each walker has to report the
  // damage by itself. The fallback answers differ: 0 for size and fixed size, null for a member,
  // and "incompatible" for a comparison, even of a descriptor with itself.
  for (int round = 0; round < 4; ++round) {
    switch (round) {
      case 0: EXPECT_EQ(TypeDataSize(TD(buf)), 0); break;
      case 1: EXPECT_EQ(TypeIsFixedSize(TD(buf)), 0); break;
      case 2: EXPECT_EQ(TypeNthElem(TD(buf), 2), nullptr); break;
      case 3: EXPECT_EQ(TypeCompare(TD(buf), TD(buf)), kTCIncompatible); break;
    }
    EXPECT_TRUE(Failed()) << round;
  }
}

// --- Alignment ------------------------------------------------------------------------------

TEST_F(TypeDescTest, AlignmentAboveOneFollowsTheCodes) {
  // Offset 1 serves as the probe because rounding it up yields the alignment itself: 1 stays 1 for
  // bytes, and becomes 2, 4 or 8 for the wider ones.
  struct Case {
    const char* what;
    Bytes td;
    int32 at1;  // offset 1 rounded up under MaxDataAlignment 8
  };
  const Case cases[] = {
      {"i8", H.Scalar(kTDI8), 1},
      {"i16", H.Scalar(kTDI16), 2},
      {"i64 as 4", H.Scalar(kTDI64), 4},
      {"double", H.Scalar(kTDDbl), 8},
      {"extended as 2", H.Scalar(kTDExt), 2},
      {"complex double as its part", H.Scalar(kTDCDbl), 8},
      {"complex single as its part", H.Scalar(kTDCSgl), 4},
      {"boolean", H.Scalar(kTDBoolean), 2},
      {"string", H.Scalar(kTDString), 4},
      {"array", H.Array({-1}, H.Scalar(kTDI8)), 4},
      {"block", H.Block(7), 1},
      {"cluster of its largest member", H.Cluster({H.Scalar(kTDI8), H.Scalar(kTDDbl)}), 8},
      {"cluster of bytes", H.Cluster({H.Scalar(kTDI8), H.Scalar(kTDU8)}), 1},
      {"wrapper of a double", H.Wrap(kTDWrapData, H.Scalar(kTDDbl)), 8},
  };
  // MaxDataAlignment is a global that caps the alignment used by the size and offset routines. The
  // old value is put back at the end because other tests expect packed data. The checks in between
  // are EXPECTs, which do not leave the function, so the restoring line is reached even after a
  // mismatch.
  int16 saved = MaxDataAlignment;
  MaxDataAlignment = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AlignDataOffset(TD(c.td), 1), c.at1);
    // 8 is a multiple of each alignment possible under this cap, so an offset that is already
    // aligned must not move.
    EXPECT_EQ(AlignDataOffset(TD(c.td), 8), 8);
  }
  // A cluster {i8, double} then takes 16 bytes: the double at 8, the total rounded to 8.
  EXPECT_EQ(TypeDataSize(TD(H.Cluster({H.Scalar(kTDI8), H.Scalar(kTDDbl)}))), 16);
  // The cap wins over the natural alignment: a double that went from offset 1 to 8 now goes to 4.
  MaxDataAlignment = 4;
  EXPECT_EQ(AlignDataOffset(TD(H.Scalar(kTDDbl)), 1), 4);
  MaxDataAlignment = saved;
  EXPECT_FALSE(Failed());
}

TEST_F(TypeDescTest, AlignmentProbePassesAndLogsNothing) {
  // The probe is a cluster whose even members are single bytes. Each byte shifts what follows it
  // by one, so padding in front of a wider member would show up as a changed offset.
  const TypeDescriptor* probe = AlignProbeType();
  ASSERT_NE(probe, nullptr);
  int32 off = 0;
  for (int32 i = 0; i < kAlignProbeMembers; ++i) {
    SCOPED_TRACE(i);
    const TypeDescriptor* m = TypeNthElem(probe, i);
    ASSERT_NE(m, nullptr);
    if (i % 2 == 0) { EXPECT_EQ(m->code, kTDI8); }
    // Same order as a layout pass: align the offset for the member, compare it, then step over the
    // member's data. Adding the size first would compare the end of the member with its expected
    // start.
    off = AlignDataOffset(m, off);
    EXPECT_EQ(off, kAlignProbeOffsets[i]);
    off += TypeDataSize(m);
  }
  // The last member starts at 185 and takes 8 + 10 = 18 packed bytes, which gives 203 for the
  // whole cluster.
  EXPECT_EQ(TypeDataSize(probe), 185 + 18);  // the last probe is {double, extended}
  // Set to a value other than the expected result, so that the later comparison with 1 proves that
  // CheckDataAlignment assigned it. The call also leaves the packed setting in place for the tests
  // that follow.
  MaxDataAlignment = 4;
  testkit::DebugCapture capture;
  CheckDataAlignment();
  EXPECT_EQ(MaxDataAlignment, 1);
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_FALSE(Failed());
}

// --- Names ----------------------------------------------------------------------------------

TEST_F(TypeDescTest, NameFollowsTheBodyOfEveryCode) {
  // nameAt is the byte offset of the name's length byte. It equals the size of the unnamed body,
  // pad included: the enum {"ab", "c"} has 6 + 3 + 2 = 11 bytes, so its name starts at 12, the
  // same place as for {"ab", "cd"} with 12 bytes and no pad.
  struct Case {
    const char* what;
    Bytes body;
    int32 nameAt;
  };
  const Case cases[] = {
      {"scalar", H.Scalar(kTDDbl), 4},
      {"string", H.Scalar(kTDString), 4},
      {"enum with odd item bytes skips the pad", H.Enum(kTDEnumU8, {"ab", "c"}), 12},
      {"enum with even item bytes", H.Enum(kTDEnumU8, {"ab", "cd"}), 12},
      {"units", H.Units(kTDUnitDbl, {{2, 1}, {3, -2}}), 14},
      {"plain handle", H.Word(kTDHandle, 0), 6},
      {"array", H.Array({-1, 4}, H.Scalar(kTDI8)), 18},
      {"cluster", H.Cluster({H.Scalar(kTDI8), H.Scalar(kTDI16)}), 14},
      {"block", H.Block(5), 8},
      {"wrapper", H.Wrap(kTDWrap, H.Scalar(kTDI8)), 8},
      {"wrapped reference", H.Wrap(kTDWrapRef, H.Scalar(kTDI8)), 8},
      {"datalog refnum", H.DatalogRefnum(H.Scalar(kTDI32)), 10},
      {"named-class refnum", H.ClassRefnum("Instr"), 12},
      {"generic refnum", H.Word(kTDRefnum, 0), 6},
      {"function type", H.Function(0, {1, 2}, {H.Scalar(kTDI8), H.Scalar(kTDI8)}), 20},
      {"named type", H.NamedType("abcd", "xyz", H.Scalar(kTDI8)), 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without the flag a null name is the normal answer and raises no alert, as the final Failed()
    // confirms.
    EXPECT_EQ(TypeGetName(TD(c.body)), nullptr);
    Bytes named = H.Named(c.body, "label");
    EXPECT_EQ(named.size() % 2, 0u);
    const uint8_t* n = TypeGetName(TD(named));
    // Has to be fatal, because the offset computed next would subtract from a null pointer.
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n - named.data(), c.nameAt);
    EXPECT_EQ(PS(n), "label");
  }
  EXPECT_FALSE(Failed());
}

TEST_F(TypeDescTest, MissingOrEmptyNamesAreFailures) {
  // The flag is set by hand on a descriptor of just 4 bytes, so the place where the name should
  // begin is already the end of the descriptor.
  Bytes noRoom = H.Scalar(kTDI32);
  noRoom[3] = kTDFlagNamed;
  EXPECT_EQ(TypeGetName(TD(noRoom)), nullptr);
  EXPECT_TRUE(Failed());
  // Here the name is present but its length byte is 0; with the pad byte the size is 6. This
  // counts as a failure too, not as an unnamed descriptor.
  Bytes empty = H.Named(H.Scalar(kTDI32), "");
  EXPECT_EQ(TypeGetName(TD(empty)), nullptr);
  EXPECT_TRUE(Failed());
  // The descriptor has 4 + 3 + 1 = 8 bytes with the length byte at offset 4. A length of 9 would
  // carry the name to offset 14, past the size word's limit.
  Bytes overlong = H.Named(H.Scalar(kTDI32), "ab");
  overlong[4] = 9;
  EXPECT_EQ(TypeGetName(TD(overlong)), nullptr);
  EXPECT_TRUE(Failed());
}

TEST_F(TypeDescTest, NamesDiffer) {
  Bytes plain = H.Scalar(kTDI32);
  // a2 has the same bytes as a at another address, so the equal result must come from comparing
  // text and not pointers.
  Bytes a = H.Named(plain, "a"), a2 = H.Named(plain, "a"), b = H.Named(plain, "b");
  // The result has three values: 0 when both names match or both are missing, 1 when just one side
  // has a name, whichever side that is, and 2 when both have names that differ.
  EXPECT_EQ(TypeNamesDiffer(TD(plain), TD(plain)), 0);
  EXPECT_EQ(TypeNamesDiffer(TD(a), TD(a2)), 0);
  EXPECT_EQ(TypeNamesDiffer(TD(a), TD(plain)), 1);
  EXPECT_EQ(TypeNamesDiffer(TD(plain), TD(b)), 1);
  EXPECT_EQ(TypeNamesDiffer(TD(a), TD(b)), 2);
}

// --- Members, enum items, dimensions ------------------------------------------------------

TEST_F(TypeDescTest, MembersByIndexAndInsideAHandle) {
  Bytes c = H.Cluster({H.Scalar(kTDI8), H.Array({-1}, H.Scalar(kTDDbl)), H.Scalar(kTDString)});
  const uint8_t* base = c.data();
  // The members take 4, 14 and 4 bytes after the 6-byte start, hence 6, 10, 24 and 28. Index 3
  // equals the member count and is allowed: it gives the end of the last member, where a name
  // would follow.
  const int32 expected[] = {6, 10, 24, 28};
  for (int32 i = 0; i <= 3; ++i)
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(TypeNthElem(TD(c), i)) - base, expected[i]) << i;
  EXPECT_FALSE(Failed());
  // One past the end position is refused, as are a negative index and a descriptor without
  // members. Each call gets its own Failed() so that all three have to report.
  EXPECT_EQ(TypeNthElem(TD(c), 4), nullptr);
  EXPECT_TRUE(Failed());
  EXPECT_EQ(TypeNthElem(TD(c), -1), nullptr);
  EXPECT_TRUE(Failed());
  EXPECT_EQ(TypeNthElem(TD(H.Scalar(kTDI32)), 0), nullptr);
  EXPECT_TRUE(Failed());

  // The members of a function type start behind its words: 4 + 2 + 2 + 2 * 2 = 12, and the second
  // one is 4 bytes further on.
  Bytes f = H.Function(7, {1, 2}, {H.Scalar(kTDI8), H.Scalar(kTDI16)});
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(TypeNthElem(TD(f), 1)) - f.data(), 16);

  testkit::ZoneBalance balance;
  // Ten spare bytes in front place the descriptor at a nonzero offset, which would expose a
  // routine that ignores the offset or returns one relative to the descriptor. The expected
  // answer, 34, counts from the start of the handle.
  Handle h = DZNewHandle(int32(c.size()) + 10);
  ASSERT_NE(h, nullptr);
  std::memcpy(*h + 10, c.data(), c.size());
  EXPECT_EQ(TypeNthElemAt(h, 10, 2), 10 + 24);
  EXPECT_FALSE(Failed());
  // Offset 12 is two bytes into the descriptor, so its code and flags would be taken for a size
  // word. The answer is 0 together with an alert.
  EXPECT_EQ(TypeNthElemAt(h, 12, 0), 0);  // not a descriptor that fits its handle
  EXPECT_TRUE(Failed());
  EXPECT_EQ(DZDisposeHandle(h), kNoErr);
}

TEST_F(TypeDescTest, EnumItems) {
  Bytes e = H.Enum(kTDEnumU16, {"start", "end", "current"});
  Bytes shorter = H.Enum(kTDEnumU16, {"start", "end"});
  Bytes other = H.Enum(kTDEnumU8, {"start", "END", "current"});
  // Items are found by exact text and reported by zero-based index. Case counts: "end" is item 1,
  // while "End" is not found and gives -1.
  EXPECT_EQ(EnumFindItem(reinterpret_cast<ConstPStr>("\x03"
                                                     "end"),
                         TD(e)),
            1);
  EXPECT_EQ(EnumFindItem(reinterpret_cast<ConstPStr>("\x07"
                                                     "current"),
                         TD(e)),
            2);
  EXPECT_EQ(EnumFindItem(reinterpret_cast<ConstPStr>("\x03"
                                                     "End"),
                         TD(e)),
            -1);
  // Missing trailing items are no difference. The two enums agree in the items they share, "start"
  // and "end", and the result is 0 in either argument order.
  EXPECT_EQ(EnumItemsDiffer(TD(e), TD(shorter)), 0);
  EXPECT_EQ(EnumItemsDiffer(TD(shorter), TD(e)), 0);
  EXPECT_EQ(EnumItemsDiffer(TD(e), TD(other)), 1);
  EXPECT_FALSE(Failed());
}

TEST_F(TypeDescTest, DimsElemCount) {
  // The boolean rows show the packing: bits fill 16-bit words and each row of the last dimension
  // starts a new word, so {3, 40} needs 3 * 3 = 9 words. A variable dimension or a 0 gives 0,
  // while a negative size other than -1, or a product judged too large, gives -1.
  struct Case {
    const char* what;
    std::vector<int32_t> dims;
    uint8_t elem;
    int32 count;
  };
  // The size limit adds up the bit lengths of the dimensions instead of looking at the product.
  // 16384 takes 15 bits, so two of them reach 30 and pass; 32768 takes 16, and 16 + 15 = 31 is
  // refused although the product, 2^29, would fit in an int32.
  const Case cases[] = {
      {"no dimensions", {}, kTDDbl, 1},
      {"plain", {3, 40}, kTDDbl, 120},
      {"boolean rows count words", {3, 40}, kTDBoolean, 9},
      {"boolean exact word", {2, 16}, kTDBoolean, 2},
      {"variable dimension", {-1, 5}, kTDDbl, 0},
      {"zero", {0, 5}, kTDDbl, 0},
      {"negative size", {4, -2}, kTDDbl, -1},
      {"too many bits", {65536, 65536}, kTDDbl, -1},
      {"30 bits exactly", {16384, 16384}, kTDDbl, 16384 * 16384},
      {"31 bits", {32768, 16384}, kTDDbl, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes a = H.Array(c.dims, H.Scalar(c.elem));
    // The dimensions start at offset 6, behind the head and the count. The element descriptor must
    // follow them in memory: the call passes no element type, yet booleans are counted differently
    // from doubles.
    EXPECT_EQ(DimsElemCount(reinterpret_cast<const int32*>(a.data() + 6), int32(c.dims.size())), c.count);
  }
}

// --- Comparison -----------------------------------------------------------------------------

TEST_F(TypeDescTest, CompareBits) {
  // bits is the exact result expected, so an extra bit fails a row just as a missing one does. In
  // the "stops at incompatible" row, the u8/i8 pair behind the string must not add its conversion
  // bit. In the refnum rows with the option, u32 matches in both argument orders.
  struct Case {
    const char* what;
    Bytes a, b;
    int32 opts, bits;
  };
  // Shared by many rows, so that a pair of descriptors differs just in the feature the row is
  // about.
  const Bytes i32 = H.Scalar(kTDI32);
  // clang-format off
  const Case cases[] = {
      {"same", i32, i32, 0, 0},
      {"u8 against i8 converts", H.Scalar(kTDU8), H.Scalar(kTDI8), 0, kTCReprConvert},
      {"u8 against u16", H.Scalar(kTDU8), H.Scalar(kTDU16), 0, kTCNumKind},
      {"i32 against double", i32, H.Scalar(kTDDbl), 0, kTCNumKind},
      {"enum u16 against u16", H.Enum(kTDEnumU16, {"a"}), H.Scalar(kTDU16), 0, kTCNumKind},
      {"enums with other items", H.Enum(kTDEnumU16, {"a"}), H.Enum(kTDEnumU16, {"b"}), 0, kTCEnumItems},
      {"enums of other widths", H.Enum(kTDEnumU8, {"a"}), H.Enum(kTDEnumU16, {"a"}), 0, kTCNumKind},
      {"string against 0x37", H.Scalar(kTDString), H.Scalar(kTDString37), 0, kTCStringKind},
      {"string against path", H.Scalar(kTDString), H.Scalar(kTDPath), 0, kTCIncompatible},
      {"numeric against string", i32, H.Scalar(kTDString), 0, kTCIncompatible},
      {"void against i32", H.Scalar(kTDVoid), i32, 0, kTCIncompatible},
      {"handle kinds", H.Word(kTDHandle, 1), H.Word(kTDHandle, 2), 0, kTCIncompatible},
      {"clusters of 2 and 3", H.Cluster({i32, i32}), H.Cluster({i32, i32, i32}), 0, kTCMemberCount},
      {"cluster members add up", H.Cluster({H.Scalar(kTDU8), H.Scalar(kTDU16)}),
       H.Cluster({H.Scalar(kTDI8), H.Scalar(kTDI16)}), 0, kTCReprConvert},
      {"cluster stops at incompatible", H.Cluster({H.Scalar(kTDString), H.Scalar(kTDU8)}),
       H.Cluster({i32, H.Scalar(kTDI8)}), 0, kTCIncompatible},
      {"cluster against variant", H.Cluster({i32}), H.Members(kTDVariant, {i32}), 0, kTCIncompatible},
      {"array dims", H.Array({-1}, i32), H.Array({-1, -1}, i32), 0, kTCDimCount},
      {"fixed sizes", H.Array({3}, i32), H.Array({4}, i32), 0, kTCDimSize},
      {"variable against fixed", H.Array({-1}, i32), H.Array({4}, i32), 0, 0},
      {"array elements", H.Array({-1}, i32), H.Array({-1}, H.Scalar(kTDDbl)), 0, kTCNumKind},
      {"blocks", H.Block(4), H.Block(5), 0, kTCIncompatible},
      {"wrappers", H.Wrap(kTDWrapData, i32), H.Wrap(kTDWrapData, H.Scalar(kTDU32)), 0, kTCReprConvert},
      {"one unit", H.Units(kTDUnitDbl, {{3, 1}}), H.Scalar(kTDDbl), 0, kTCUnits},
      {"other units", H.Units(kTDUnitDbl, {{3, 1}}), H.Units(kTDUnitDbl, {{3, 2}}), 0, kTCUnits},
      {"same units", H.Units(kTDUnitDbl, {{3, 1}}), H.Units(kTDUnitDbl, {{3, 1}}), 0, 0},
      {"unit beyond the base units", H.Units(kTDUnitDbl, {{9, 1}}), H.Units(kTDUnitDbl, {{9, 1}}), 0, kTCUnits},
      {"unit counts", H.Units(kTDUnitDbl, {{3, 1}}), H.Units(kTDUnitDbl, {{3, 1}, {2, -1}}), 0, kTCUnits},
      {"u32 against refnum with option", H.Scalar(kTDU32), H.Word(kTDRefnum, 3), kTCOptU32IsRefnum, 0},
      {"refnum against u32 with option", H.Word(kTDRefnum, 5), H.Scalar(kTDU32), kTCOptU32IsRefnum, 0},
      {"u32 against refnum", H.Scalar(kTDU32), H.Word(kTDRefnum, 3), 0, kTCIncompatible},
      {"generic against datalog of void", H.Word(kTDRefnum, 0), H.DatalogRefnum(H.Scalar(kTDVoid)), 0, kTCRefnumKind},
      {"generic against datalog of i32", H.Word(kTDRefnum, 0), H.DatalogRefnum(i32), 0, kTCReprConvert},
      {"generic against kind 2", H.Word(kTDRefnum, 0), H.Word(kTDRefnum, 2), 0, kTCReprConvert},
      {"kinds 2 and 3", H.Word(kTDRefnum, 2), H.Word(kTDRefnum, 3), 0, kTCRefnumKind},
      {"datalog records", H.DatalogRefnum(i32), H.DatalogRefnum(H.Scalar(kTDU32)), 0, kTCRefnumKind},
      {"class names", H.ClassRefnum("Instr"), H.ClassRefnum("Other"), 0, kTCClassName},
      {"same class", H.ClassRefnum("Instr"), H.ClassRefnum("Instr"), 0, 0},
      {"function words", H.Function(1, {2}, {i32}), H.Function(1, {3}, {i32}), 0, kTCFuncWords},
      {"function word at 6", H.Function(1, {2}, {i32}), H.Function(4, {2}, {i32}), 0, kTCFuncWords},
      {"function counts", H.Function(1, {2}, {i32}), H.Function(1, {}, {}), 0, kTCMemberCount},
      {"function members", H.Function(1, {2}, {i32}), H.Function(1, {2}, {H.Scalar(kTDU32)}), 0, kTCReprConvert},
      {"named type four bytes", H.NamedType("abcd", "n", i32), H.NamedType("abce", "n", i32), 0, kTCReprConvert},
      {"named type names", H.NamedType("abcd", "n", i32), H.NamedType("abcd", "m", i32), 0, kTCIncompatible},
      {"named type inner", H.NamedType("abcd", "n", i32), H.NamedType("abcd", "n", H.Scalar(kTDDbl)), 0, kTCNumKind},
      {"names ignored by default", H.Named(i32, "a"), H.Named(i32, "b"), 0, 0},
      {"names compared", H.Named(i32, "a"), H.Named(i32, "b"), kTCOptNames, kTCNames},
      {"member names with option 1", H.Cluster({H.Named(i32, "a")}), H.Cluster({H.Named(i32, "b")}), kTCOptNames, kTCNames},
      {"member names only", H.Named(H.Cluster({H.Named(i32, "a")}), "x"), H.Named(H.Cluster({H.Named(i32, "b")}), "y"),
       kTCOptMemberNames, kTCNames},
      {"top name not with member option", H.Named(H.Cluster({i32}), "x"), H.Named(H.Cluster({i32}), "y"), kTCOptMemberNames, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TypeCompareOpts(TD(c.a), TD(c.b), c.opts), c.bits);
    // The short form must give the same answer as the long one with no options, which means that
    // differing names go unnoticed through it.
    if (c.opts == 0) { EXPECT_EQ(TypeCompare(TD(c.a), TD(c.b)), c.bits); }
  }
  EXPECT_FALSE(Failed());
}

// --- Numeric limits -------------------------------------------------------------------------

TEST_F(TypeDescTest, NumericLimits) {
  // Limits are spelled out as little-endian bytes. For the floating-point codes they are the
  // infinities: a single has FF800000 as minimum and 7F800000 as maximum. Enum codes behave like
  // unsigned integers of their width, and the unit codes listed behave like the plain
  // floating-point ones.
  struct Case {
    int32 code;
    Bytes min, max;  // expected bytes; empty: buffer untouched
  };
  const Case cases[] = {
      {kTDI8, {0x80}, {0x7F}},
      {kTDI16, {0x00, 0x80}, {0xFF, 0x7F}},
      {kTDI32, {0, 0, 0, 0x80}, {0xFF, 0xFF, 0xFF, 0x7F}},
      {kTDI64, {0, 0, 0, 0, 0, 0, 0, 0x80}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {kTDU16, {0, 0}, {0xFF, 0xFF}},
      {kTDU64, Bytes(8, 0), Bytes(8, 0xFF)},
      {kTDEnumU8, {0}, {0xFF}},
      {kTDEnumU32, Bytes(4, 0), Bytes(4, 0xFF)},
      {kTDSgl, {0, 0, 0x80, 0xFF}, {0, 0, 0x80, 0x7F}},
      {kTDUnitSgl, {0, 0, 0x80, 0xFF}, {0, 0, 0x80, 0x7F}},
      {kTDDbl, {0, 0, 0, 0, 0, 0, 0xF0, 0xFF}, {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}},
      {kTDExt, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
      {kTDUnitExt, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
      {kTDCDbl, {}, {}},
      {kTDBoolean, {}, {}},
      {kTDString, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    for (int which = 0; which < 2; ++which) {
      uint8_t buf[24];
      // The buffer is larger than the widest value, 10 bytes, and is filled with a pattern, so
      // that bytes written beyond the value's width can be seen.
      std::memset(buf, 0xA5, sizeof buf);
      (which ? MaxNumValue : MinNumValue)(c.code, buf);
      const Bytes& want = which ? c.max : c.min;
      // For codes without limits the expected vector is empty. This comparison then holds
      // trivially, and the loop below checks all 24 bytes for the untouched pattern.
      EXPECT_EQ(Bytes(buf, buf + want.size()), want);
      for (size_t i = want.size(); i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0xA5) << i;
    }
  }
}

// --- Array routines -------------------------------------------------------------------------

// A data-zone array handle {i32 count, elements} from raw element bytes.
Handle ArrayOf(int32 count, const Bytes& elems) {
  // The count is stored as given and not compared with the number of element bytes, so callers
  // have to keep the two consistent. The caller owns the handle and releases it with
  // DZDisposeHandle; a failed allocation returns null.
  Handle h = DZNewHandle(4 + int32(elems.size()));
  if (h == nullptr) return nullptr;
  std::memcpy(*h, &count, 4);
  // An empty vector may return a null data pointer, which memcpy must not be given even for a
  // length of 0.
  if (!elems.empty()) std::memcpy(*h + 4, elems.data(), elems.size());
  return h;
}
// Appends the value's bytes in host order with no alignment, so consecutive calls give packed
// elements: an int8_t followed by a float takes 5 bytes.
template <class T> void Put(Bytes& b, T v) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
  b.insert(b.end(), p, p + sizeof v);
}
// Compares the bit pattern because a NaN is unequal to everything, itself included, and isnan
// would accept any other NaN as well.
bool AllOnes(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u == ~0ull;
}

TEST_F(TypeDescTest, InterpolateAndThreshold) {
  // The low half holds the type code of x and the high half that of y. An x code of 0 is used for
  // plain arrays, where the element index takes the place of x.
  auto codes = [](int x, int y) { return uInt32(x) | uInt32(y) << 16; };
  Bytes dbl13, i16s, dbl3, pairs, steps;
  Put(dbl13, 1.0), Put(dbl13, 3.0);
  for (int16_t v : {10, 20, 40}) Put(i16s, v);
  for (double v : {0.0, 10.0, 20.0}) Put(dbl3, v);
  // Pairs are packed records of x followed by y: 8 + 4 = 12 bytes here and 1 + 4 = 5 for the
  // steps. The y values go 0, 100, 0, so the same data serves a rising and a falling stretch.
  for (auto [x, y] : {std::pair{0.0, 0}, {10.0, 100}, {20.0, 0}}) Put(pairs, x), Put(pairs, int32_t(y));
  for (auto [x, y] : {std::pair{int8_t(0), 0.0f}, {int8_t(2), 10.0f}, {int8_t(4), 20.0f}}) Put(steps, x), Put(steps, y);
  Handle a = ArrayOf(2, dbl13), b = ArrayOf(3, i16s), c = ArrayOf(3, dbl3), d = ArrayOf(3, pairs),
         e = ArrayOf(3, steps), empty = ArrayOf(0, {});
  ASSERT_TRUE(a && b && c && d && e && empty);
  struct Case {
    const char* what;
    uInt32 codes;
    Handle arr;
    double x;
    double want;  // NAN: the all-ones not-a-number
  };
  // A plain array is read at a fractional index: 1.5 in {10, 20, 40} lies halfway between 20 and
  // 40 and gives 30. An x outside the range is held at the nearer end, and a NaN gives the first
  // element. With pairs, x = 15 lies between (10, 100) and (20, 0) and gives 50.
  const Case interp[] = {
      {"midway", codes(0, kTDDbl), a, 0.5, 2},
      {"beyond the end", codes(0, kTDDbl), a, 7, 3},
      {"before the start", codes(0, kTDDbl), a, -1, 1},
      {"not a number", codes(0, kTDDbl), a, NAN, 1},
      {"i16 elements", codes(0, kTDI16), b, 1.5, 30},
      {"empty", codes(0, kTDDbl), empty, 0.5, NAN},
      {"no handle", codes(0, kTDDbl), nullptr, 0.5, NAN},
      {"pairs rising", codes(kTDDbl, kTDI32), d, 5, 50},
      {"pairs falling", codes(kTDDbl, kTDI32), d, 15, 50},
      {"pairs at the first x", codes(kTDDbl, kTDI32), d, -1, 0},
      {"pairs past the last x", codes(kTDDbl, kTDI32), d, 25, 0},
  };
  for (const Case& k : interp) {
    SCOPED_TRACE(k.what);
    // -123 is the answer of no row, so a routine that returns without writing its result is
    // caught.
    double r = -123;
    InterpolateArray(k.codes, k.arr, &k.x, &r);
    if (std::isnan(k.want)) {
      EXPECT_TRUE(AllOnes(r));
    } else {
      EXPECT_DOUBLE_EQ(r, k.want);
    }
  }
  // The inverse question: the position at which the data reaches t. In {0, 10, 20} a t of 15 is
  // reached at index 1.5. With pairs the answer is an x value: y = 15 lies between x = 2 and x = 4
  // and gives 3. The search begins at start, with a negative start taken as 0. If the element
  // there is already at or above t, its own position is the answer.
  struct TCase {
    const char* what;
    uInt32 codes;
    Handle arr;
    int32 start;
    double t, want;
  };
  // clang-format off
  const TCase thresh[] = {
      {"between", codes(0, kTDDbl), c, 0, 15, 1.5},
      {"above all", codes(0, kTDDbl), c, 0, 25, 2},
      {"below the start", codes(0, kTDDbl), c, 0, -1, 0},
      {"negative start", codes(0, kTDDbl), c, -4, 15, 1.5},
      {"later start", codes(0, kTDDbl), c, 2, 15, 2},
      {"start past the end", codes(0, kTDDbl), c, 3, 15, NAN},
      {"empty", codes(0, kTDDbl), empty, 0, 15, NAN},
      {"pairs", codes(kTDI8, kTDSgl), e, 0, 15, 3},
      {"pairs below", codes(kTDI8, kTDSgl), e, 1, 5, 2},
      {"pairs above", codes(kTDI8, kTDSgl), e, 0, 99, 4},
  };
  // clang-format on
  for (const TCase& k : thresh) {
    SCOPED_TRACE(k.what);
    double r = -123;
    ThresholdArray(k.codes, k.arr, k.start, &k.t, &r);
    if (std::isnan(k.want)) {
      EXPECT_TRUE(AllOnes(r));
    } else {
      EXPECT_DOUBLE_EQ(r, k.want);
    }
  }
  // An empty array, a null handle or a start past the end gives the not-a-number result but no
  // alert; those are ordinary inputs.
  EXPECT_FALSE(Failed());
  // A count larger than the handle holds reads nothing.
  std::memset(*a, 0x7F, 4);
  // r starts as 0, so the all-ones result must have been written by the call. The count is now
  // 0x7F7F7F7F while the handle holds two doubles, and in contrast to the empty array this has to
  // raise an alert too.
  double x = 0.5, r = 0;
  InterpolateArray(codes(0, kTDDbl), a, &x, &r);
  EXPECT_TRUE(AllOnes(r));
  EXPECT_TRUE(Failed());
  // Handle a is released along with the others; its overwritten count is array content and has no
  // bearing on the disposal.
  for (Handle h : {a, b, c, d, e, empty}) EXPECT_EQ(DZDisposeHandle(h), kNoErr);
}

// --- Built-in descriptors -------------------------------------------------------------------

TEST_F(TypeDescTest, BuiltinTable) {
  // Fatal on the first gap, because the following checks dereference the entries without testing
  // them again.
  for (int32 n = 0; n < kBuiltinTypeCount; ++n) ASSERT_NE(BuiltinType(n), nullptr) << n;
  EXPECT_EQ(BuiltinType(kBuiltinTypeCount), nullptr);
  EXPECT_TRUE(Failed());
  // For the first 15 entries the table index is the type code itself, and each is a bare head of 4
  // bytes.
  for (int32 n = 0; n <= 14; ++n) {
    EXPECT_EQ(BuiltinType(n)->code, n);
    EXPECT_EQ(BuiltinType(n)->size, 4);
  }
  // A dataSize of -1 skips the size query. The function type needs this, since asking for its data
  // size raises an alert and the Failed() after the loop would then fail.
  struct Case {
    int32 n;
    uint8_t code;
    int32 dataSize;
    bool attribute;  // members flagged without names: not a descriptor a file may hold
  };
  // clang-format off
  const Case cases[] = {
      {15, kTDString, 4, false},   {16, kTDBoolean, 2, false}, {17, kTDHandle, 4, false},
      {18, kTDCluster, 0, false},  {19, kTDArray, 4, false},   {20, kTDCluster, 0, false},
      {24, kTDCluster, 36, true},  {29, kTDVariant, 2, false}, {30, kTDCluster, 12, false},
      {31, kTDPath, 4, false},     {33, kTDString33, 4, false}, {35, kTDRefnum, 4, false},
      {40, kTDFunction, -1, false}, {41, kTDCluster, 64, false}, {47, kTDCluster, 60, false},
      {48, kTDCluster, 23, true},  {55, kTDCluster, 204, true}, {62, kTDRefnum, 4, false},
      {66, kTDRefnum, 4, false},   {70, kTDUnitExt, 10, false}, {77, kTDCluster, 25, true},
      {80, kTDCluster, 10, false}, {81, kTDEnumU16, 2, false}, {86, kTDEnumU8, 1, false},
      {88, kTDEnumU32, 4, false},  {90, kTDRefnum, 4, false},  {92, kTDCluster, 96, false},
      {93, kTDCluster, 4, false},  {94, kTDEnumU16, 2, false}, {97, kTDCluster, 8, true},
      {98, kTDString37, 4, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const TypeDescriptor* td = BuiltinType(c.n);
    EXPECT_EQ(td->code, c.code);
    if (c.dataSize >= 0) { EXPECT_EQ(TypeDataSize(td), c.dataSize); }
    // Compares two truth values, so it checks both directions: an ordinary entry must pass the
    // check and one marked as attribute must be refused.
    EXPECT_EQ(TypeDescCheck(td, td->size) == kNoErr, !c.attribute);
  }
  EXPECT_FALSE(Failed());

  // Names and texts.
  EXPECT_EQ(PS(TypeGetName(BuiltinType(80))), "error IO");
  EXPECT_EQ(PS(TypeGetName(TypeNthElem(BuiltinType(80), 2))), "source");
  EXPECT_EQ(PS(TypeGetName(BuiltinType(81))), "select mode");
  EXPECT_EQ(EnumFindItem(reinterpret_cast<ConstPStr>("\x07"
                                                     "new dir"),
                         BuiltinType(81)),
            4);
  EXPECT_EQ(PS(TypeGetName(BuiltinType(93))), "Point");
  EXPECT_EQ(PS(TypeGetName(TypeNthElem(BuiltinType(93), 1))), "Horizontal");
  EXPECT_EQ(PS(TypeGetName(BuiltinType(94))), "Control Online Help");
  EXPECT_EQ(EnumFindItem(reinterpret_cast<ConstPStr>("\x00"), BuiltinType(87)), 0);
  EXPECT_EQ(
      Bytes(reinterpret_cast<const uint8_t*>(BuiltinType(90)), reinterpret_cast<const uint8_t*>(BuiltinType(90)) + 12),
      H.ClassRefnum("Instr"));
  // Five unit pairs give 6 + 5 * 4 = 26 bytes, the length compared here.
  EXPECT_EQ(
      Bytes(reinterpret_cast<const uint8_t*>(BuiltinType(76)), reinterpret_cast<const uint8_t*>(BuiltinType(76)) + 26),
      H.Units(kTDUnitExt, {{2, -2}, {3, 2}, {4, 1}, {6, -1}, {7, -1}}));
  // Rebuilt by hand to pin down the nesting: the inner clusters take 14 and 6 bytes, the outer one
  // 6 + 20 = 26 and the refnum 6 + 26 = 32.
  const Bytes rec66 = H.DatalogRefnum(H.Cluster({H.Cluster({H.Scalar(kTDU32), H.Scalar(kTDU16)}), H.Cluster({})}));
  EXPECT_EQ(Bytes(reinterpret_cast<const uint8_t*>(BuiltinType(66)),
                  reinterpret_cast<const uint8_t*>(BuiltinType(66)) + rec66.size()),
            rec66);
  EXPECT_EQ(TypeCompare(BuiltinType(62), BuiltinType(39)), kTCRefnumKind);
  // Attribute members carry the flag bits without a name.
  EXPECT_EQ(TypeNthElem(BuiltinType(24), 8)->flags, kTDFlagNamed);
  EXPECT_EQ(TypeNthElem(BuiltinType(77), 2)->flags, kTDFlagNamed | kTDFlagAttr);
  // With both flags set, a missing name is a valid state: the result is null and no alert follows.
  // The name flag alone on a descriptor with no room for a name is reported as a failure.
  EXPECT_EQ(TypeGetName(TypeNthElem(BuiltinType(77), 2)), nullptr);
  EXPECT_FALSE(Failed());
}

// --- Descriptors from outside ---------------------------------------------------------------

TEST_F(TypeDescTest, CheckRefusesMalformedDescriptors) {
  // Contains one member of nearly every body form, nested and named, so that a check that is too
  // strict for any of them fails here before the damaged inputs are tried.
  const Bytes good = H.Named(
      H.Cluster({H.Enum(kTDEnumU16, {"a", "bcd"}), H.Array({-1, 3}, H.Scalar(kTDDbl)),
                 H.DatalogRefnum(H.Cluster({H.Scalar(kTDI32)})), H.ClassRefnum("Instr"), H.Units(kTDUnitSgl, {{1, 2}}),
                 H.NamedType("abcd", "t", H.Scalar(kTDI8)), H.Function(0, {5}, {H.Scalar(kTDString)}), H.Block(3)}),
      "rec");
  ASSERT_EQ(TypeDescCheck(good.data(), int32(good.size())), kNoErr);
  // The second argument is an upper limit and not the exact length. The vector really ends after
  // good.size() bytes, so the check has to go by the descriptor's own size word.
  EXPECT_EQ(TypeDescCheck(good.data(), int32(good.size()) + 100), kNoErr);

  struct Corruption {
    const char* what;
    Bytes bytes;
    int32 avail;  // -1: the bytes' size
  };
  // Works on its own copy and overwrites bytes without resizing, so the base descriptors can be
  // reused. The patched range has to lie within the vector.
  auto with = [](Bytes b, size_t at, std::initializer_list<uint8_t> v) {
    std::copy(v.begin(), v.end(), b.begin() + long(at));
    return b;
  };
  const Bytes arr = H.Array({-1}, H.Scalar(kTDDbl));               // 6 + 4 + 4 = 14 bytes
  // The count is at offset 4 and the members at 6 and 10. Giving the second member a size of 8
  // makes it end at 18, past the cluster's 14 bytes.
  const Bytes cl = H.Cluster({H.Scalar(kTDI8), H.Scalar(kTDI8)});  // 14 bytes
  // The count is at offset 4 and the length byte of the item at 6. One byte of the 10 is padding,
  // which must not be mistaken for room for a further item.
  const Bytes en = H.Enum(kTDEnumU8, {"ab"});                      // 10 bytes
  Bytes deep = H.Scalar(kTDI8);
  // The loop runs kTDMaxDepth + 1 times, so the scalar sits inside one cluster more than the
  // limit.
  for (int i = 0; i <= kTDMaxDepth; ++i) deep = H.Cluster({deep});
  const Corruption cases[] = {
      {"one byte short of its size word", good, int32(good.size()) - 1},
      {"no head", Bytes{4, 0}, 2},
      {"size below the head", with(H.Scalar(kTDI8), 0, {2, 0}), -1},
      {"negative size", with(H.Scalar(kTDI8), 0, {0xFE, 0xFF}), -1},
      {"unknown code", H.Scalar(0x36), -1},
      {"member past the cluster", with(cl, 10, {8, 0}), -1},
      {"member count too high", with(cl, 4, {3, 0}), -1},
      {"negative member count", with(cl, 4, {0xFF, 0xFF}), -1},
      {"member size below the head", with(cl, 6, {2, 0}), -1},
      {"element past the array", with(arr, 10, {6, 0}), -1},
      {"dimension count past the element", with(arr, 4, {2, 0}), -1},
      {"dimension size below -1", with(arr, 6, {0xFE, 0xFF, 0xFF, 0xFF}), -1},
      {"enum item past the end", with(en, 6, {9}), -1},
      {"enum count too high", with(en, 4, {3, 0}), -1},
      {"unit count too high", with(H.Units(kTDUnitDbl, {{1, 1}}), 4, {2, 0}), -1},
      {"negative block size", H.Block(-1), -1},
      {"block without its count", with(H.Scalar(kTDBlock), 0, {4, 0}), -1},
      {"class name past the end", with(H.ClassRefnum("Instr"), 6, {12}), -1},
      {"name past the end", with(H.Named(H.Scalar(kTDI8), "ab"), 4, {5}), -1},
      {"empty name", H.Named(H.Scalar(kTDI8), ""), -1},
      {"flag without name", with(H.Scalar(kTDI8), 3, {kTDFlagNamed}), -1},
      {"named type name past the end", with(H.NamedType("abcd", "x", H.Scalar(kTDI8)), 8, {20}), -1},
      {"function words past the end", with(H.Function(0, {}, {}), 4, {9, 0}), -1},
      {"too deep", deep, -1},
  };
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.what);
    // A negative avail means that the whole vector is offered; the first two rows give less than
    // that to test the limit itself.
    EXPECT_EQ(TypeDescCheck(c.bytes.data(), c.avail < 0 ? int32(c.bytes.size()) : c.avail), kErrBadArg);
  }
  EXPECT_EQ(TypeDescCheck(nullptr, 100), kErrBadArg);
  // Malformed input from outside is an expected condition and is answered with an error code. It
  // must not raise the internal alert that the walkers raise for the same kind of damage.
  EXPECT_FALSE(Failed());
}

// --- Byte order -----------------------------------------------------------------------------

TEST_F(TypeDescTest, SwapConvertsStoredDescriptorsBothWays) {
  // Each case built once in host order and once in stored order.
  auto cases = [](const Maker& m) {
    // Multi-byte values such as 0x0102 have unequal bytes, so a swap that is skipped or done twice
    // changes the result. The names "abc" and "abcd" place the inner descriptor with and without a
    // pad byte in front of it, and the walk has to find it in both cases.
    return std::vector<Bytes>{
        m.Array({-1}, m.Scalar(kTDDbl)),
        m.Cluster({m.Scalar(kTDI8), m.Array({2, 3}, m.Scalar(kTDI32))}),
        m.Named(m.Enum(kTDEnumU16, {"one", "two"}), "pick"),
        m.Units(kTDUnitCDbl, {{3, 1}, {2, -2}}),
        m.Word(kTDHandle, 0x0102),
        m.Block(0x01020304),
        m.ClassRefnum("Instr"),
        m.DatalogRefnum(m.Cluster({m.Scalar(kTDU16), m.Scalar(kTDString)})),
        m.Function(0x0A0B, {0x0102, 0x0304}, {m.Scalar(kTDI8), m.Array({-1}, m.Scalar(kTDU8))}),
        m.NamedType("abcd", "abc", m.Cluster({m.Scalar(kTDI16)})),
        m.NamedType("wxyz", "abcd", m.Block(9)),
        m.Wrap(kTDWrapRef, m.Word(kTDRefnum, 3)),
        m.Members(kTDVariant, {m.Scalar(kTDI8), m.Units(kTDUnitSgl, {{4, 1}})}),
    };
  };
  Maker big;
  big.big = true;
  const std::vector<Bytes> host = cases(H), stored = cases(big);
  for (size_t i = 0; i < host.size(); ++i) {
    SCOPED_TRACE(i);
    Bytes b = stored[i];
    // Direction 0 turns stored bytes into host order and 1 does the reverse. Both work in place,
    // so the loop starts from a copy.
    SwapTypeDescriptor(b.data(), 0);
    EXPECT_EQ(b, host[i]);
    // On the way back the sizes and counts that guide the walk are in host order at the start, so
    // they must be read before they are swapped. Getting the stored bytes again also shows that
    // strings and other byte data were left alone.
    SwapTypeDescriptor(b.data(), 1);
    EXPECT_EQ(b, stored[i]);
  }
  // The method form converts the descriptor at an offset of a handle.
  {
    testkit::ZoneBalance balance;
    const Bytes& in = stored[1];
    // Two bytes in front of the descriptor give it a nonzero offset in the handle, so a method
    // that started at 0 would convert the wrong bytes.
    Handle h = DZNewHandle(int32(in.size()) + 2);
    ASSERT_NE(h, nullptr);
    std::memcpy(*h + 2, in.data(), in.size());
    EXPECT_EQ(TypeDescOStandardizeMethod(h, 2, 0), 0);
    EXPECT_EQ(Bytes(*h + 2, *h + 2 + in.size()), host[1]);
    EXPECT_EQ(DZDisposeHandle(h), kNoErr);
  }
  // Only the head and the kind of a named-class refnum are converted, whatever follows.
  Bytes r = big.Word(kTDRefnum, kRefnumNamedClass);
  Maker::Add(r, {4, 0x12, 0x34, 0x56, 0x78, 0});
  // Six bytes were appended after Word had set the size, so the size word is brought up to date,
  // from 6 to 12. Otherwise the extra bytes would lie outside the descriptor and prove nothing.
  big.Size(r);
  // The expected bytes come from swapping three 16-bit words by hand: size, flags with code, and
  // kind. The six bytes behind them keep their order.
  Bytes want = r;
  std::swap(want[0], want[1]);
  std::swap(want[2], want[3]);
  std::swap(want[4], want[5]);
  SwapTypeDescriptor(r.data(), 0);
  EXPECT_EQ(r, want);
}

// The body table by hand, as stored and as native bytes: what each code converts and where the
// walk ends (codes above 241 and unknown codes convert only their head).
TEST_F(TypeDescTest, SwapFollowsTheBodyTable) {
  // Rows are full byte strings in both orders. With no dimensions the element of 0x40 follows the
  // count directly at offset 6 and is still converted. A member count of -1 ends the walk, so the
  // bytes 12 34 after it stay as they are.
  const struct {
    const char* what;
    Bytes stored, native;
    // clang-format off
  } kCases[] = {
      {"0x60: one u32", {0, 8, 0, 0x60, 1, 2, 3, 4}, {8, 0, 0x60, 0, 4, 3, 2, 1}},
      {"0x31: one u16", {0, 6, 0, 0x31, 0x12, 0x34}, {6, 0, 0x31, 0, 0x34, 0x12}},
      {"0x16 enum: the count, strings as bytes", {0, 8, 0, 0x16, 0, 1, 1, 'a'}, {8, 0, 0x16, 0, 1, 0, 1, 'a'}},
      {"0x83: an inner descriptor", {0, 8, 0, 0x83, 0, 4, 0, 3}, {8, 0, 0x83, 0, 4, 0, 3, 0}},
      {"0x61: an inner descriptor", {0, 8, 0, 0x61, 0, 4, 0x40, 1}, {8, 0, 0x61, 0, 4, 0, 1, 0x40}},
      {"0x1A unit: count and pairs", {0, 10, 0, 0x1A, 0, 1, 0, 2, 0xFF, 0xFE},
       {10, 0, 0x1A, 0, 1, 0, 2, 0, 0xFE, 0xFF}},
      {"0x0A: nothing beyond the head", {0, 6, 0, 0x0A, 0x12, 0x34}, {6, 0, 0x0A, 0, 0x12, 0x34}},
      {"0xF2: above 241, the walk ends", {0, 6, 0, 0xF2, 0x12, 0x34}, {6, 0, 0xF2, 0, 0x12, 0x34}},
      {"0x36: not in the table", {0, 6, 0, 0x36, 0x12, 0x34}, {6, 0, 0x36, 0, 0x12, 0x34}},
      {"0x40 with no dimensions", {0, 10, 0, 0x40, 0, 0, 0, 4, 0, 1}, {10, 0, 0x40, 0, 0, 0, 4, 0, 1, 0}},
      {"0x50 with -1 members", {0, 8, 0, 0x50, 0xFF, 0xFF, 0x12, 0x34}, {8, 0, 0x50, 0, 0xFF, 0xFF, 0x12, 0x34}},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Bytes b = c.stored;
    SwapTypeDescriptor(b.data(), 0);
    EXPECT_EQ(b, c.native);
    SwapTypeDescriptor(b.data(), 1);
    EXPECT_EQ(b, c.stored);
  }
}

TEST_F(TypeDescTest, SwapStaysInsideAHostileDescriptor) {
  Maker big;
  big.big = true;
  // A cluster whose second member claims far more bytes than the cluster holds, followed by
  // guard bytes that no conversion may touch.
  Bytes c = big.Cluster({big.Scalar(kTDI8), big.Array({-1}, big.Scalar(kTDDbl))});
  // The array's true size is 14, or 00 0E in stored order. With 7F as the high byte it claims
  // 0x7F0E = 32526 bytes inside a cluster of 24.
  c[10] = 0x7F;  // second member's size, high byte
  Bytes buf = c;
  buf.insert(buf.end(), 32, 0xA5);
  // The explicit length limits the walk to the cluster, although the buffer goes on for another 32
  // guard bytes.
  SwapTypeDescriptorIn(buf.data(), int32(c.size()), 0);
  for (size_t i = c.size(); i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xA5) << i;
  // Its own size word alone bounds SwapTypeDescriptor too.
  Bytes counted = big.Cluster({big.Scalar(kTDI8)});
  // The count's low byte in stored order. The cluster now claims 40 members but has room for one,
  // since its total size is 10 bytes.
  counted[5] = 40;  // member count far above what fits
  buf = counted;
  buf.insert(buf.end(), 32, 0xA5);
  SwapTypeDescriptor(buf.data(), 0);
  for (size_t i = counted.size(); i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xA5) << i;
  // The conversion stays within bounds but does not reject the descriptor. Refusing it is the job
  // of TypeDescCheck, which reads host order and so has to run after the swap.
  EXPECT_EQ(TypeDescCheck(buf.data(), int32(counted.size())), kErrBadArg);
}

}  // namespace
