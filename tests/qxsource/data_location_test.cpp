// Where panel values lie: controller offsets and bit addresses, array elements with growth and
// the default element, table headers, and answers of "no data" for locations that do not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "data.h"
#include "datatype.h"
#include "instr.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"
#include "panelsup.h"
#include "testkit.h"
#include "typemgr.h"

namespace {

using Bytes = std::vector<uint8_t>;
Bytes Desc(uint8_t code, Bytes body = {}) {
  Bytes b(4 + body.size());
  b[2] = code;
  std::copy(body.begin(), body.end(), b.begin() + 4);
  b[0] = uint8_t(b.size());
  return b;
}
Bytes ArrayOf(std::vector<int32_t> dims, const Bytes& elem) {
  Bytes body{uint8_t(dims.size()), 0};
  for (int32_t d : dims) {
    uint8_t w[4];
    std::memcpy(w, &d, 4);
    body.insert(body.end(), w, w + 4);
  }
  body.insert(body.end(), elem.begin(), elem.end());
  return Desc(kTDArray, body);
}
const TypeDescriptor* TD(const Bytes& b) { return reinterpret_cast<const TypeDescriptor*>(b.data()); }

constexpr int32 kDSSize = 512;

// A VI's panel heap with its type list and a data space of 512 bytes of our own.
class DataLocation : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (gTypeHeap == nullptr) { ASSERT_EQ(TypeMgrInit(), kNoErr); }
  }
  void SetUp() override {
    testkit::ClearAlerts();
    vi_ = NewVICore(kVIKindDialog, nullptr, kNoIcon);
    ASSERT_NE(vi_, nullptr);
    heap_ = (*vi_)->panelHeap;
    top_ = HeapRoot(heap_)->top;
    ds_ = DZNewHandleClear(kDSSize);
    saved_ = PanelObj<FrontPanelObject>(heap_, top_)->dataSpace;
    PanelObj<FrontPanelObject>(heap_, top_)->dataSpace = ds_;
  }
  void TearDown() override {
    for (Handle h : handles_) DZDisposeHandle(h);
    PanelObj<FrontPanelObject>(heap_, top_)->dataSpace = saved_;
    DZDisposeHandle(ds_);
    (void)CloseVI(vi_, 0, 0, 0);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts().front();
  }
  // A control of the class and type whose controller puts its record at offset.
  ObjID Control(int32 classId, const Bytes& type, uInt32 offset) {
    TypeID id = AddTypeDesc(heap_, TD(type));
    EXPECT_NE(id, 0);
    ObjID dco = ObjNew(heap_, int32(sizeof(FPDataControllerObject)), kClassFPDataController);
    ObjID parts = ObjNew(heap_, 4, kClassList);
    ObjID ctl = ObjNew(heap_, int32(gObjClassTable[classId]->instanceSize), classId);
    auto* c = PanelObj<FPDataControllerObject>(heap_, dco);
    c->control = ctl;
    c->itemOffset = offset;
    c->dco.typeId = uInt32(id);
    auto* d = PanelObj<DataDisplayObject>(heap_, ctl);
    d->hdr.owner = dco;
    d->parts = parts;
    d->typeId = uInt32(id);
    return ctl;
  }
  ObjID Part(ObjID owner, int32 classId, int16 partId, int16 ordinal, bool listed = true) {
    ObjID p = ObjNew(heap_, int32(gObjClassTable[classId]->instanceSize), classId);
    PanelObjHeader* h = ObjHdr(heap_, p);
    h->owner = owner;
    h->partId = partId;
    h->ordinal = ordinal;
    if (listed) {
      ObjID parts = PanelObj<DataDisplayObject>(heap_, owner)->parts;
      EXPECT_EQ(OListInsert(heap_, &parts, p, kOListAppend), kNoErr);
      PanelObj<DataDisplayObject>(heap_, owner)->parts = parts;
    }
    return p;
  }
  Handle NewH(const std::vector<int32_t>& words, int32 extra = 0) {
    Handle h = DZNewHandleClear(int32(4 * words.size()) + extra);
    std::memcpy(*h, words.data(), 4 * words.size());
    handles_.push_back(h);
    return h;
  }
  void PutDS(int32 off, const void* v, size_t n) { std::memcpy(*ds_ + off, v, n); }
  int32 Data(ObjID obj, ObjID part, int32 mode, Handle* out) { return OGetData(heap_, obj, part, mode, out); }
  UPtr Addr(int32 r) { return reinterpret_cast<UPtr>(uintptr_t(uInt32(r))); }

  VIRecordHandle vi_ = nullptr;
  ObjHeap heap_ = nullptr;
  ObjID top_ = 0;
  Handle ds_ = nullptr, saved_ = nullptr;
  std::vector<Handle> handles_;
};

TEST_F(DataLocation, ControlsAnswerOffsetsBitAddressesAndAddresses) {
  // A Boolean's record at 10 has its value at 14: bit 0x8000 of the word at 14. At 11 the value
  // starts at 15 and its bit is 0x80 of the word at 16.
  struct Case {
    uInt32 offset;
    int32 bit, word;
    uInt16 mask;
  } cases[] = {{10, 112, 14, 0x8000}, {11, 136, 16, 0x80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    ObjID b = Control(kClassBoolean, Desc(kTDBoolean), c.offset);
    Handle h = reinterpret_cast<Handle>(-1);
    EXPECT_EQ(Data(b, 0, 0, &h), c.bit);
    EXPECT_EQ(h, ds_);
    EXPECT_EQ(BitAddressWord(c.bit), c.word);
    EXPECT_EQ(BitAddressMask(c.bit), c.mask);
    // The Boolean's part 22 reads that bit into a word of its own.
    ObjID p22 = Part(b, kClassCosmetic, kPartBoolean2, 0);
    uInt16 w = c.mask;
    PutDS(c.word, &w, 2);
    EXPECT_EQ(*reinterpret_cast<uInt16*>(Addr(Data(b, p22, 0, nullptr))), 1);
    w = uInt16(~c.mask);
    PutDS(c.word, &w, 2);
    EXPECT_EQ(*reinterpret_cast<uInt16*>(Addr(Data(b, p22, 0, nullptr))), 0);
    h = reinterpret_cast<Handle>(-1);
    EXPECT_EQ(Data(b, p22, 0, &h), 0);
    EXPECT_EQ(h, nullptr);
  }
  // A numeric's default value lies just behind its value.
  ObjID n = Control(kClassNumeric, Desc(kTDDbl), 40);
  EXPECT_EQ(Addr(Data(n, 0, 0, nullptr)), *ds_ + 44);
  EXPECT_EQ(Addr(Data(n, 0, 1, nullptr)), *ds_ + 52);
  Handle h = nullptr;
  EXPECT_EQ(Data(n, 0, 1, &h), 52);
  // Only the value display of a numeric has the value; refnums never answer.
  EXPECT_EQ(Data(n, Part(n, kClassCosmetic, kPartLabel, 0), 0, nullptr), 0);
  EXPECT_EQ(Addr(Data(n, Part(n, kClassNumeric, kPartValueDisplay, 0), 0, nullptr)), *ds_ + 44);
  ObjID r = Control(kClassRefNum, Desc(kTDI32), 60);
  h = reinterpret_cast<Handle>(-1);
  EXPECT_EQ(Data(r, 0, 0, &h), 0);
  EXPECT_EQ(h, nullptr);
}

// A one-dimensional array of i32 at record 100: its index list says 5, its value has 3
// elements, its default element (at 112) is 77.
struct ArrayCase {
  int32 declared;  // -1 variable
  int32 index;
  int32 mode;
  int32 expect;  // -1 no data, -2 the default element, else the element's index
  int32 countAfter;
};
// clang-format off
constexpr ArrayCase kArrayCases[] = {
    {-1, 5, 0, 5, 6},  {-1, 5, 3, -1, 3}, {-1, 5, 2, -2, 3}, {-1, 5, 1, -2, 3},
    {3, 5, 0, -1, 3},  {3, 5, 3, -1, 3},  {3, 5, 2, -2, 3},  {3, 5, 1, -2, 3},
    {-1, 2, 0, 2, 3},  {-1, 3, 0, 3, 4},  {-1, -1, 0, -1, 3}, {-1, -1, 2, -2, 3},
};
// clang-format on

TEST_F(DataLocation, ArrayElementsGrowFallBackOrAnswerNothing) {
  for (const ArrayCase& c : kArrayCases) {
    SCOPED_TRACE(testing::Message() << "declared " << c.declared << " index " << c.index << " mode " << c.mode);
    ObjID arr = Control(kClassArray, ArrayOf({c.declared}, Desc(kTDI32)), 40);
    ObjID elem = Part(arr, kClassNumeric, 0, 0, false);
    PanelObj<ArrayObject>(heap_, arr)->element = elem;
    PanelObj<ArrayObject>(heap_, arr)->itemOffset = 100;
    Handle idx = NewH({1, c.index});
    Handle value = NewH({3, 10, 11, 12});
    PutDS(100, &idx, 4);
    const int32 def = 77;
    PutDS(112, &def, 4);
    PutDS(44, &value, 4);
    const int32 r = Data(arr, elem, c.mode, nullptr);
    if (c.expect == -1) EXPECT_EQ(r, 0);
    else if (c.expect == -2) EXPECT_EQ(Addr(r), *ds_ + 112);
    else EXPECT_EQ(Addr(r), *value + 4 + 4 * c.expect);
    EXPECT_EQ(*reinterpret_cast<int32*>(*value), c.countAfter);
    for (int32 i = 3; i < c.countAfter; ++i) EXPECT_EQ(reinterpret_cast<int32*>(*value)[1 + i], 77) << i;
    EXPECT_EQ((ObjHdr(heap_, arr)->flags & 0x10000) != 0, c.countAfter != 3);
    // With a handle out: the array handle and the element's offset in it.
    if (c.expect >= 0) {
      Handle h = nullptr;
      EXPECT_EQ(Data(arr, elem, c.mode, &h), 4 + 4 * c.expect);
      EXPECT_EQ(h, value);
    }
  }
}

TEST_F(DataLocation, BooleanArraysCountBitsInRowsOfWholeWords) {
  // 3 x 20 Booleans: rows of 32 bits, element (2, 5) at bit 69 of the elements, which start
  // after the two sizes (64 bits).
  ObjID arr = Control(kClassArray, ArrayOf({-1, -1}, Desc(kTDBoolean)), 40);
  PanelObj<ArrayObject>(heap_, arr)->itemOffset = 100;
  Handle idx = NewH({2, 2, 5});
  PutDS(100, &idx, 4);
  Handle value = NewH({3, 20}, 3 * 4);
  EXPECT_EQ(IndArrElemOffset(heap_, arr, value, 0), 64 + 69);
  // The cell offsets add to the index list: the last dimension takes +50, the one before +48.
  PanelObj<ArrayObject>(heap_, arr)->elemRow = -2;
  PanelObj<ArrayObject>(heap_, arr)->elemCol = 1;
  EXPECT_EQ(IndArrElemOffset(heap_, arr, value, 0), 64 + 6);
  PanelObj<ArrayObject>(heap_, arr)->elemRow = -3;
  EXPECT_EQ(IndArrElemOffset(heap_, arr, value, 0), 0);
}

TEST_F(DataLocation, IndexDisplaysAnswerTheirDimensionsIndexOnly) {
  ObjID arr = Control(kClassArray, ArrayOf({-1, -1}, Desc(kTDI32)), 40);
  PanelObj<ArrayObject>(heap_, arr)->itemOffset = 100;
  Handle idx = NewH({2, 7, 9});
  PutDS(100, &idx, 4);
  struct Case {
    int16 ordinal;
    int32 expect;  // offset in the index list, 0 none
  } cases[] = {{0, 4}, {1, 8}, {2, 0}, {40, 0}, {-1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ordinal);
    ObjID display = Part(arr, kClassNumeric, kPartIndexDisplay, c.ordinal);
    Handle h = reinterpret_cast<Handle>(-1);
    EXPECT_EQ(Data(arr, display, 0, &h), c.expect);
    EXPECT_EQ(h, c.expect != 0 ? idx : nullptr);
  }
}

TEST_F(DataLocation, TableHeadersGrowWithTheDefaultHeaderString) {
  ObjID t = Control(kClassTable, ArrayOf({-1, -1}, Desc(kTDString)), 40);
  auto* to = PanelObj<TableObject>(heap_, t);
  to->itemOffset = 100;
  to->words48[0] = 2;           // row
  to->words48[1] = uInt32(-1);  // no column: the row header
  Handle def = NewH({3}, 3);
  std::memcpy(*def + 4, "hdr", 3);
  PutDS(156, &def, 4);
  EXPECT_EQ(TableCellOffset(heap_, t, nullptr, 0), 0);
  const int32 r = TableCellOffset(heap_, t, nullptr, 1);
  Handle rows;
  std::memcpy(&rows, *ds_ + 136, 4);
  ASSERT_NE(rows, nullptr);
  handles_.push_back(rows);
  EXPECT_EQ(Addr(r), *rows + 4 + 8);
  ASSERT_EQ(reinterpret_cast<int32*>(*rows)[0], 3);
  for (int32 i = 0; i < 3; ++i) {
    Handle s = reinterpret_cast<Handle*>(*rows + 4)[i];
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(*s + 4), size_t(*reinterpret_cast<int32*>(*s))), "hdr");
    handles_.push_back(s);
  }
  // A cell grows the cell array at its ends.
  to = PanelObj<TableObject>(heap_, t);
  to->words48[0] = 1;
  to->words48[1] = 2;
  Handle cells = NewH({1, 1, 0});
  EXPECT_EQ(TableCellOffset(heap_, t, cells, 0), 0);
  // The growth may move the block: the address is read after the call.
  const int32 cell = TableCellOffset(heap_, t, cells, 1);
  EXPECT_EQ(Addr(cell), *cells + 8 + (3 * 1 + 2) * 4);
  EXPECT_EQ(reinterpret_cast<int32*>(*cells)[0], 2);
  EXPECT_EQ(reinterpret_cast<int32*>(*cells)[1], 3);
  for (int32 i = 0; i < 6; ++i)
    if (Handle s = reinterpret_cast<Handle*>(*cells + 8)[i]) handles_.push_back(s);
}

// Locations read from objects and data spaces that do not fit their handles answer no data.
TEST_F(DataLocation, LocationsOutsideTheirHandlesAnswerNoData) {
  struct Case {
    const char* what;
    uInt32 controllerOffset;
    uInt32 arrayRecord;
    std::vector<int32_t> indexList;
  } cases[] = {
      {"controller offset past the data space", kDSSize - 4, 100, {1, 0}},
      {"controller offset wrapping", 0xFFFFFFF0u, 100, {1, 0}},
      {"array record past the data space", 40, kDSSize - 8, {1, 0}},
      {"array record wrapping", 40, 0x7FFFFFF8u, {1, 0}},
      {"index list shorter than the dimensions", 40, 100, {0}},
      {"index list whose count exceeds its handle", 40, 100, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjID arr = Control(kClassArray, ArrayOf({-1}, Desc(kTDI32)), c.controllerOffset);
    ObjID elem = Part(arr, kClassNumeric, 0, 0, false);
    PanelObj<ArrayObject>(heap_, arr)->element = elem;
    PanelObj<ArrayObject>(heap_, arr)->itemOffset = c.arrayRecord;
    Handle idx = NewH(c.indexList);
    std::memset(*ds_, 0, kDSSize);
    PutDS(100, &idx, 4);
    Handle value = NewH({3, 1, 2, 3});
    if (c.controllerOffset == 40) PutDS(44, &value, 4);
    for (int32 mode : {0, 3}) {
      Handle h = reinterpret_cast<Handle>(-1);
      EXPECT_EQ(Data(arr, elem, mode, &h), 0) << mode;
      EXPECT_EQ(h, nullptr) << mode;
    }
    EXPECT_EQ(*reinterpret_cast<int32*>(*value), 3);
  }
  // A numeric whose value would end past the data space.
  ObjID n = Control(kClassNumeric, Desc(kTDDbl), kDSSize - 10);
  EXPECT_EQ(Data(n, 0, 0, nullptr), 0);
  EXPECT_EQ(Data(n, 0, 1, nullptr), 0);
}

}  // namespace
