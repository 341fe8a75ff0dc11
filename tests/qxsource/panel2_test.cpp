// Numeric and string operation: the commit of typed text into a control's value (the typing
// table, good and bad text, each representation and radix), the string commit in plain and
// backslash-code display and when the string cannot grow, and the radix menu's items.
#include "panel2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ctrlop.h"
#include "datatype.h"
#include "eventq.h"
#include "keytrans.h"
#include "listmenu.h"
#include "memory.h"
#include "menu.h"
#include "menusupp.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "panldisp.h"
#include "support.h"
#include "testkit.h"
#include "textmgr.h"
#include "typemgr.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs commits and key commands against controls built by hand on a real panel heap. A fresh
// 256-byte data space replaces the panel's own for the length of a test. Control() links a
// controller, a control and a parts list, Typed() wraps text in a reply as an edit would, and the
// tests then read the raw value bytes back. Controls made within one test share the same value
// slot, so a test must set the bytes before it relies on them.
class CommitTest : public testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearAlerts();
    Handle ds = DZNewHandleClear(256);
    ASSERT_NE(ds, nullptr);
    // The panel's own handle is kept aside and put back in TearDown, because vp_ is destroyed only
    // after TearDown has run and must not be left with the disposed test block.
    saved_ = PanelObj<FrontPanelObject>(heap(), vp_.top())->dataSpace;
    PanelObj<FrontPanelObject>(heap(), vp_.top())->dataSpace = ds;
  }
  void TearDown() override {
    if (text_ != nullptr) TDispose(text_);
    DZDisposeHandle(PanelObj<FrontPanelObject>(heap(), vp_.top())->dataSpace);
    PanelObj<FrontPanelObject>(heap(), vp_.top())->dataSpace = saved_;
    // Alerts()[0] is evaluated only when the check fails, since the macro streams its message in
    // the failing branch; an empty list is therefore not indexed.
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  ObjHeap heap() const { return vp_.heap(); }
  // The value: after the 4-byte head of the control's data-space item.
  uInt8* Value() { return reinterpret_cast<uInt8*>(*GetFPDataSpace(heap()) + kValueAt + 4); }
  ObjID Control(int32 classId, const Bytes& type) {
    ObjHeap h = heap();
    const TypeID id = AddTypeDesc(h, reinterpret_cast<const TypeDescriptor*>(type.data()));
    EXPECT_NE(id, 0);
    ObjID dco = ObjNew(h, int32(sizeof(FPDataControllerObject)), kClassFPDataController);
    ObjID parts = ObjNew(h, 4, kClassList);
    ObjID ctl = ObjNew(h, int32(gObjClassTable[classId]->instanceSize), classId);
    // Object pointers are taken only after the last ObjNew, so no allocation comes between taking
    // one and using it. Controller and control must name each other: the control is found through
    // c->control, the controller through the control's owner.
    auto* c = PanelObj<FPDataControllerObject>(h, dco);
    c->control = ctl;
    c->itemOffset = kValueAt;
    c->dco.typeId = uInt32(id);
    c->dco.owner = vp_.top();
    auto* d = PanelObj<DataDisplayObject>(h, ctl);
    d->hdr.owner = dco;
    d->hdr.bounds = Rect{10, 10, 30, 80};
    d->parts = parts;
    d->typeId = uInt32(id);
    return ctl;
  }
  ObjID Part(ObjID owner, int32 classId, int16 partId) {
    ObjHeap h = heap();
    ObjID p = ObjNew(h, int32(gObjClassTable[classId]->instanceSize), classId);
    ObjHdr(h, p)->owner = owner;
    ObjHdr(h, p)->partId = partId;
    // The list id goes in by address and is written back afterwards, so an id changed by the
    // insert is not lost.
    ObjID parts = PanelObj<DataDisplayObject>(h, owner)->parts;
    EXPECT_EQ(OListInsert(h, &parts, p, kOListAppend), kNoErr);
    PanelObj<DataDisplayObject>(h, owner)->parts = parts;
    return p;
  }
  // A reply whose text record holds the typed text.
  ObjReply Typed(const std::string& s) {
    // The fixture owns one text record at a time. A reply from an earlier call points at a
    // disposed record once this runs, so use only the latest reply.
    if (text_ != nullptr) TDispose(text_);
    const Rect fr{0, 0, 20, 100};
    text_ = TNew(&fr, 0, reinterpret_cast<const uInt8*>(s.data()), uInt32(s.size()), 0, 0x000000, 0xFFFFFF);
    EXPECT_NE(text_, nullptr);
    ObjReply r{};
    r.partId = kPartTextDisplay;
    r.key.text = text_;
    return r;
  }

  // Offset of the control's item in the data space. With the 4-byte head the value starts at byte
  // 20, and an 8-byte value ends before byte 28, clear of the range record one test puts at 64.
  static constexpr int32 kValueAt = 16;
  panelkit::VIPanel vp_;
  Handle saved_ = nullptr;
  TextRecord text_ = nullptr;
};

TEST_F(CommitTest, TypedTextBecomesTheNumericsValue) {
  static const std::string kDigits300(300, '9');
  // Neither number is a result the table expects from a successful commit: INT64_MIN marks the
  // rows that must leave the value alone, and 7 tells an untouched value from one reset to zero.
  constexpr int64 kKeeps = INT64_MIN, kBefore = 7;
  static const struct Case {
    uint8_t type;
    int16 format;
    std::string text;
    int64 want;  // kKeeps: the value stays as it was
    // clang-format off
  } kCases[] = {
      {kTDI32, kFmtDec, "21", 21},
      {kTDI32, kFmtDec, "  -40 ", -40},
      {kTDI32, kFmtDec, "abc", kKeeps},
      {kTDI32, kFmtDec, "", kKeeps},
      {kTDI32, kFmtDec, "-", kKeeps},
      {kTDI32, kFmtDec, "1e3", 1000},           // an integer falls back to a double
      {kTDI16, kFmtDec, "1e40", 32767},         // held at the type's limit
      {kTDI32, kFmtDec, "1,5", kKeeps},
      {kTDI32, kFmtDec, kDigits300, 2147483647},
      {kTDI32, kFmtHex, "zz", kKeeps},
      {kTDI32, kFmtHex, "ff", 255},
      {kTDU8, kFmtUDec, "300", 255},
      {kTDI64, kFmtDec, "-5000000000", -5000000000LL},
  };
  // clang-format on
  for (const Case& c : kCases) {
    // The text is cut to 20 characters so that the 300 nines do not flood a failure message.
    SCOPED_TRACE(std::to_string(c.type) + " \"" + c.text.substr(0, 20) + "\"");
    const ObjID n = Control(kClassNumeric, Bytes{4, 0, c.type, 0});
    PanelObj<NumericObject>(heap(), n)->displayWord = c.format;
    // All eight bytes are cleared first, so nothing of the previous row remains. The low byte
    // comes first in memory, so writing 7 there reads as 7 at any integer width.
    std::memset(Value(), 0, 8);
    Value()[0] = uInt8(kBefore);
    ObjReply r = Typed(c.text);
    // The same bits are expected for good and refused text alike, so the answer does not tell
    // whether the text was a number; only the value check below does.
    EXPECT_EQ(StdNumCommitText(heap(), n, &r, int32(kResGoOn | kResTextChanged)), int32(kResGoOn | kResDataChanged));
    int64 got = 0;
    std::memcpy(&got, Value(), size_t(NumTypeSize(c.type)));
    // Widens a narrow signed value. For -40 in an i32, got holds 0xFFFFFFD8; shifting left by 32
    // and back with sign gives -40. Unsigned types skip this, or a u8 of 255 would read as -1.
    if (NumTypeClass(c.type) == kClassSigned && NumTypeSize(c.type) < 8) {
      const int shift = 64 - 8 * NumTypeSize(c.type);
      got = int64(uInt64(got) << shift) >> shift;
    }
    EXPECT_EQ(got, c.want == kKeeps ? kBefore : c.want);
  }
  // A double in floating-point display.
  const ObjID d = Control(kClassNumeric, Bytes{4, 0, kTDDbl, 0});
  PanelObj<NumericObject>(heap(), d)->displayWord = kFmtFloatDecimal;
  ObjReply r = Typed("2.5");
  (void)StdNumCommitText(heap(), d, &r, 0);
  double v;
  std::memcpy(&v, Value(), 8);
  // Exact comparison is sound here because 2.5 has an exact binary form.
  EXPECT_EQ(v, 2.5);
}

TEST_F(CommitTest, StringCommitPlainEscapedAndWhenItCannotGrow) {
  const ObjID s = Control(kClassString, Bytes{8, 0, kTDString, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  const ObjID text = Part(s, kClassLabel, kPartText);
  // A string value is a handle to an int32 length followed by the characters, so four zero bytes
  // are the empty string. The slot gets a copy of the handle; the test disposes the block itself
  // at the end.
  Handle str = DZNewHandleClear(4);
  ASSERT_NE(str, nullptr);
  std::memcpy(Value(), &str, sizeof str);
  // Dereferences str anew on each call, as a commit may move the block when it grows. It reads
  // through the test's own handle, so the commit has to resize the string behind that handle
  // rather than swap in another.
  auto value = [&]() {
    int32 n;
    std::memcpy(&n, *str, 4);
    return std::string(reinterpret_cast<const char*>(*str) + 4, size_t(n));
  };
  // Four typed characters: a, backslash, n, b. Without the flag they are stored as they stand.
  ObjReply r = Typed("a\\nb");
  EXPECT_EQ(StringCommitText(heap(), s, &r, int32(kResTextChanged)), int32(kResDataChanged));
  EXPECT_EQ(value(), "a\\nb");
  // The display mode is a flag of the text part, not of the string control. With it set, the two
  // typed characters backslash and n become one line feed.
  ObjHdr(heap(), text)->flags |= kLabelEscaped;
  r = Typed("\\n");
  EXPECT_EQ(StringCommitText(heap(), s, &r, int32(kResTextChanged)) & int32(kResDataChanged), int32(kResDataChanged));
  EXPECT_EQ(value(), "\n");
  // The string cannot grow: nothing is copied and the answer says so, in either display, with
  // no failure report.
  for (const bool escaped : {false, true}) {
    SCOPED_TRACE(escaped ? "backslash codes" : "plain");
    if (escaped) ObjHdr(heap(), text)->flags |= kLabelEscaped;
    else ObjHdr(heap(), text)->flags &= ~kLabelEscaped;
    // Both texts are longer than the one character stored, so the string has to grow: 200 bytes in
    // plain display, 101 once the code at the end is decoded. The record is made before the
    // failure is armed, so its allocations are not counted.
    r = Typed(escaped ? std::string(100, 'y') + "\\t" : std::string(200, 'x'));
    MemFailNthAllocation(2);  // the first is the commit's copy of the text
    EXPECT_EQ(StringCommitText(heap(), s, &r, int32(kResTextChanged)), int32(kResNoMemory));
    // Disarms the failure, so that the next pass can build its text.
    MemFailNthAllocation(0);
    EXPECT_EQ(value(), "\n");
  }
  DZDisposeHandle(str);
}

TEST(RadixMenuTest, ItemsFollowTheTypeAndFormat) {
  panelkit::VIPanel vp;
  ObjHeap h = vp.heap();
  MenuHandle menu = nullptr;
  // Pascal strings: the first byte is the length, 11 here. The literal is split after it because a
  // hex escape swallows every hex digit that follows, and the F of "Format" is one.
  ASSERT_EQ(LMNewListMenu(&menu,
                          reinterpret_cast<ConstPStr>("\x0b"
                                                      "Format Base"),
                          kRadixMenuID),
            kNoErr);
  // The order fixes the item numbers used below: 1 Decimal, 2 Hex, 3 Octal, 4 Binary.
  for (const char* item : {"\x07"
                           "Decimal",
                           "\x03"
                           "Hex",
                           "\x05"
                           "Octal",
                           "\x06"
                           "Binary"})
    ASSERT_EQ(LMInsertItem(menu, reinterpret_cast<ConstPStr>(item), 0, nullptr, 0, -1, 0), kNoErr);
  // The menu is looked up by its ID in a table that outlives this test, so the previous entry is
  // kept to be put back.
  const MenuHandle old = GetMenuByID(kRadixMenuID);
  SetMenuByID(kRadixMenuID, menu);
  static constexpr struct Case {
    uint8_t type;
    int16 format;
    // One character per item, so "0010" means Octal. The integer types enable all four items, the
    // floating-point ones only Decimal, and a format that matches no item leaves every item
    // unchecked.
    const char* enabled;  // items 1..4
    const char* checked;
    // clang-format off
  } kCases[] = {
      {kTDI32, kFmtDec, "1111", "1000"},
      {kTDU16, kFmtUDec, "1111", "1000"},
      {kTDI32, kFmtOct, "1111", "0010"},
      {kTDU8, kFmtBin, "1111", "0001"},
      {kTDI32, 3, "1111", "0000"},  // a format below the integer forms
      {kTDDbl, kFmtFloatDecimal, "1000", "1000"},
      {kTDSgl, 6, "1000", "0000"},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.format));
    const Bytes type{4, 0, c.type, 0};
    // A type and a format are all that is set up here; the numeric has no controller or parts.
    const ObjID n = ObjNew(h, int32(gObjClassTable[kClassNumeric]->instanceSize), kClassNumeric);
    PanelObj<DataDisplayObject>(h, n)->typeId =
        uInt32(AddTypeDesc(h, reinterpret_cast<const TypeDescriptor*>(type.data())));
    PanelObj<NumericObject>(h, n)->displayWord = c.format;
    // One menu serves all rows, so marks from the row before must be cleared too: Binary is
    // checked for the u8, and the next row expects no check at all.
    PrepareRadixMenu(h, n);
    std::string enabled, checked;
    for (int32 item = 1; item <= 4; ++item) {
      MenuItemInfo info;
      MGetItemInfo(menu, item, &info);
      enabled += info.enabled ? '1' : '0';
      checked += info.checked ? '1' : '0';
    }
    EXPECT_EQ(enabled, c.enabled);
    EXPECT_EQ(checked, c.checked);
  }
  // What each item chooses: a double's "Decimal" is the floating-point format.
  EXPECT_EQ(RadixMenuFormat(kTDDbl, 1), kFmtFloatDecimal);
  EXPECT_EQ(RadixMenuFormat(kTDI32, 1), kFmtDec);
  // Item 1 depends on the type: signed integers get kFmtDec, unsigned ones kFmtUDec.
  EXPECT_EQ(RadixMenuFormat(kTDU32, 1), kFmtUDec);
  EXPECT_EQ(RadixMenuFormat(kTDI32, 4), kFmtBin);
  // The old entry goes back before the menu is disposed, so the table does not name a dead menu.
  SetMenuByID(kRadixMenuID, old);
  MDisposeMenu(menu);
}

// A key event of command 15 in the reply: key code, character, modifiers.
void PutKey(ObjReply* r, int32 key, int32 ch = 0, uInt32 mods = 0) {
  r->key.event.code = weKey;
  r->key.event.data[2] = mods;
  r->key.event.data[3] = uInt32(ch);
  r->key.event.data[4] = uInt32(key);
}
// Reads the key back after a call, because the filter rewrites it in place. Only the low 16 bits
// are compared.
int32 KeyIn(const ObjReply& r) { return int32(r.key.event.data[4] & 0xFFFF); }

TEST(NumKeyFilterTest, CharactersByTypeAndFormatAndTheLineFeed) {
  static constexpr struct Case {
    // The same character can pass or fail by type and format: 'e' is a digit in hex, '2' is none
    // in binary, 'r' passes for a complex double but not for a plain one. Character 8, the
    // backspace, passes even in binary.
    int32 ch;
    uint8_t type;
    int16 format;
    int32 valid;
    // clang-format off
  } kCases[] = {
      {'e', kTDI32, kFmtHex, 1}, {'g', kTDI32, kFmtHex, 0}, {'-', kTDU32, kFmtUDec, 0}, {'-', kTDI32, kFmtDec, 1},
      {'.', kTDI32, kFmtBin, 0}, {'2', kTDI32, kFmtBin, 0}, {'7', kTDI32, kFmtOct, 1}, {'8', kTDI32, kFmtOct, 0},
      {':', kTDDbl, 250, 1},     {':', kTDDbl, -2, 0},      {'i', kTDDbl, -2, 1},      {'i', kTDI32, kFmtDec, 0},
      {'a', kTDDbl, -2, 1},      {'r', kTDDbl, -2, 0},      {'r', kTDCDbl, -2, 1},     {'p', kTDDbl, 600, 1},
      {8, kTDI32, kFmtBin, 1},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(1, char(c.ch)) + " " + std::to_string(c.type) + "/" + std::to_string(c.format));
    ObjReply r{};
    PutKey(&r, vkAscii, c.ch);
    EXPECT_EQ(NumTextIsValid(&r, c.type, c.format), c.valid);
  }
  // A line feed is Enter; Shift+Enter types a line feed, refused but in a date-and-time format.
  ObjReply r{};
  PutKey(&r, vkAscii, 10);
  EXPECT_EQ(NumTextIsValid(&r, kTDI32, kFmtDec), 1);
  EXPECT_EQ(KeyIn(r), vkEnter);
  PutKey(&r, vkEnter, 0, wmShift);
  // The key is rewritten to a character even though the answer is a refusal, as the next check
  // shows.
  EXPECT_EQ(NumTextIsValid(&r, kTDI32, kFmtDec), 0);
  EXPECT_EQ(KeyIn(r), vkAscii);
  // The key has to be put again, since the call before turned it into vkAscii.
  PutKey(&r, vkEnter, 0, wmShift);
  EXPECT_EQ(NumTextIsValid(&r, kTDDbl, 600), 1);
  PutKey(&r, kKeyCtrlUp);
  EXPECT_EQ(NumTextIsValid(&r, kTDDbl, -2), 0);
  r.key.event.code = weMouseDown;
  EXPECT_EQ(NumTextIsValid(&r, kTDDbl, -2), 0);
}

TEST_F(CommitTest, NumericDoitArrowKeysFormatChangeAndRefusedCharacters) {
  const ObjID n = Control(kClassNumeric, Bytes{4, 0, kTDI32, 0});
  PanelObj<NumericObject>(heap(), n)->displayWord = kFmtDec;
  ObjPathFrame path[2] = {{n, kKindDDO, kPathEnd, 0}, {}};
  auto value = [&]() {
    int32 v;
    std::memcpy(&v, Value(), 4);
    return v;
  };
  // The range holds minimum 0, maximum 100 and step 1, so 41 has room to move both ways.
  const int32 start = 41, range[3] = {0, 100, 1};
  std::memcpy(Value(), &start, 4);
  std::memcpy(*GetFPDataSpace(heap()) + 64, range, sizeof range);
  // This is the numeric's own offset, to its range record at byte 64; the value's offset, 16, is
  // held by the controller.
  PanelObj<NumericObject>(heap(), n)->itemOffset = 64;
  // vkUp steps the value by one; vkDown back.
  ObjReply r{};
  PutKey(&r, vkUp);
  uInt32 bits = StdNumODoitMethod(heap(), n, path, kCmdText, &r);
  EXPECT_EQ(value(), 42);
  // Only these two bits are pinned; others may be set as well.
  EXPECT_EQ(bits & (kResGoOn | kResDataChanged), kResGoOn | kResDataChanged);
  r = ObjReply{};
  PutKey(&r, vkDown);
  (void)StdNumODoitMethod(heap(), n, path, kCmdText, &r);
  EXPECT_EQ(value(), 41);
  // On an indicator the key does nothing.
  ObjHdr(heap(), n)->flags |= kObjIndicator;
  r = ObjReply{};
  PutKey(&r, vkUp);
  (void)StdNumODoitMethod(heap(), n, path, kCmdText, &r);
  EXPECT_EQ(value(), 41);
  // Made a control again, or the checks that follow would run on an indicator.
  ObjHdr(heap(), n)->flags &= ~kObjIndicator;
  // A letter is swallowed by the key filter of an i32 in decimal.
  r = ObjReply{};
  PutKey(&r, vkAscii, 'x');
  // An exact match: no data-changed bit may come with a swallowed key.
  EXPECT_EQ(StdNumODoitMethod(heap(), n, path, kCmdText, &r), kResGoOn);
  // Command 22: the current radix changes nothing; a new one becomes the format.
  r = ObjReply{};
  // This command takes the new radix from the reply's colour field.
  r.color.foreground = uInt32(kFmtDec);
  EXPECT_EQ(StdNumODoitMethod(heap(), n, path, kCmdOwnChange, &r), 0u);
  r.color.foreground = uInt32(kFmtHex);
  bits = StdNumODoitMethod(heap(), n, path, kCmdOwnChange, &r);
  EXPECT_EQ(bits & (kResRelayout | kResElementSize), kResRelayout | kResElementSize);
  EXPECT_EQ(PanelObj<NumericObject>(heap(), n)->displayWord, kFmtHex);
  // Only the display changes: 41 is now shown as hex 29, but the stored bytes stay.
  EXPECT_EQ(value(), 41);
}

TEST_F(CommitTest, StringLineFeedIsEnterOnlyWhenItsTextSaysSo) {
  const ObjID s = Control(kClassString, Bytes{8, 0, kTDString, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  const ObjID text = Part(s, kClassLabel, kPartText);
  ObjPathFrame path[2] = {{s, kKindDDO, kPathEnd, 0}, {}};
  // The control holds the key focus while the key is sent; the root is cleared again at the end of
  // the test.
  HeapRoot(heap())->keyFocus = s;
  for (const bool enters : {false, true}) {
    SCOPED_TRACE(enters);
    // The flag sits on the text part and stays set once added, so the pass without it has to come
    // first.
    if (enters) ObjHdr(heap(), text)->flags |= 0x200000;
    ObjReply r{};
    PutKey(&r, vkAscii, 10);
    (void)StringODoitMethod(heap(), s, path, kCmdText, &r);
    // The outcome is read from the key left in the reply: vkEnter if the line feed was turned into
    // Enter, vkAscii if it stayed a character.
    EXPECT_EQ(KeyIn(r), enters ? vkEnter : vkAscii);
  }
  // A numeric takes the line feed as Enter always.
  const ObjID n = Control(kClassNumeric, Bytes{4, 0, kTDI32, 0});
  ObjPathFrame npath[2] = {{n, kKindDDO, kPathEnd, 0}, {}};
  HeapRoot(heap())->keyFocus = n;
  ObjReply r{};
  PutKey(&r, vkAscii, 10);
  (void)StdNumODoitMethod(heap(), n, npath, kCmdText, &r);
  EXPECT_EQ(KeyIn(r), vkEnter);
  HeapRoot(heap())->keyFocus = 0;
}

}  // namespace
