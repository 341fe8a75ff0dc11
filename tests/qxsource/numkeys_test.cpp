// Key filters of numeric text: the character sets by numeric type and format, the decimal and
// date/time separators, and the key records of typing, Enter, Shift+Enter and pasting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ctrlop.h"
#include "datatype.h"
#include "eventq.h"
#include "memory.h"
#include "support.h"
#include "textmgr.h"

namespace {

struct DecimalPoint {
  uInt8 saved = NumDecimalPoint();
  explicit DecimalPoint(uInt8 c) { NumSetDecimalPoint(c); }
  ~DecimalPoint() { NumSetDecimalPoint(saved); }
};

TEST(NumCharIsValid, CharacterSetsByTypeAndFormat) {
  DecimalPoint point('.');
  static const struct Case {
    int16 type, format;
    const char* accepted;
    const char* refused;
    // clang-format off
  } kCases[] = {
      {kTDI32, kFmtHex, "0123456789aAfF+-eE", "gG.xX "},
      {kTDU32, 0, "0123456789Ee+.", "-gxin"},       // unsigned decimal: no minus sign
      {kTDI32, 0, "0123456789Ee+-.", "ifaArgG"},    // signed: the first 14 and the point
      {kTDDbl, -2, "0123456789Ee+-infINFaA.", "rgRGx"},
      {kTDCDbl, -2, "0123456789Ee+-infINFaArgRG.", "xz"},
      {kTDI32, kFmtBin, "01+-", "2.89a"},           // no decimal point in the integer forms
      {kTDI32, kFmtOct, "01234567+-", "89.a"},
      {kTDDbl, 250, ":0123456789infEaA.", "rgx/"},   // relative time
      {kTDDbl, 512, ":/aApPmM 0123456789\n", "xgz"}, // date and time
  };
  // clang-format on
  for (const Case& c : kCases) {
    for (const char* p = c.accepted; *p; ++p)
      EXPECT_EQ(NumCharIsValid(uInt8(*p), c.type, c.format), 1)
          << "'" << *p << "' type " << c.type << " format " << c.format;
    for (const char* p = c.refused; *p; ++p)
      EXPECT_EQ(NumCharIsValid(uInt8(*p), c.type, c.format), 0)
          << "'" << *p << "' type " << c.type << " format " << c.format;
    EXPECT_EQ(NumCharIsValid(8, c.type, c.format), 1);
    EXPECT_EQ(NumCharIsValid(0x7F, c.type, c.format), 1);
  }
  // A comma as the decimal separator: the comma passes, the point does not, except in the sets
  // that hold no separator at all.
  DecimalPoint comma(',');
  EXPECT_EQ(NumCharIsValid(',', kTDDbl, -2), 1);
  EXPECT_EQ(NumCharIsValid('.', kTDDbl, -2), 0);
  EXPECT_EQ(NumCharIsValid(',', kTDI32, kFmtHex), 0);
}

ObjReply KeyRecord(int16 vkey, uInt8 ch, uInt32 mods, int32 code = weKey) {
  ObjReply r{};
  r.key.event.code = code;
  r.key.event.data[2] = mods;
  r.key.event.data[3] = ch;
  r.key.event.data[4] = uInt16(vkey);
  return r;
}

TEST(NumTextIsValid, KeysEnterAndPaste) {
  DecimalPoint point('.');
  static const struct Case {
    int16 vkey;
    uInt8 ch;
    uInt32 mods;
    int32 code;
    int16 format;
    int32 answer;
    // clang-format off
  } kCases[] = {
      {vkAscii, '7', 0, weKey, 0, 1},
      {vkAscii, '7', 0, weKeyRepeat, 0, 1},
      {vkAscii, '7', 0, weMouseDown, 0, 0},       // not a key
      {vkAscii, 'x', 0, weKey, 0, 0},
      {vkLeft, 0, 0, weKey, 0, 1},
      {vkPaste + 20, 0, 0, weKey, 0, 0},          // an unknown key
      {vkAscii, 10, 0, weKey, 0, 1},              // a line feed is Enter
      {vkEnter, 0, wmShift, weKey, 0, 0},         // Shift+Enter types a line feed...
      {vkEnter, 0, wmShift, weKey, 512, 1},       // ...which only the date formats take
      {vkAscii, 10, wmShift, weKey, 0, 0},
  };
  // clang-format on
  for (const Case& c : kCases) {
    ObjReply r = KeyRecord(c.vkey, c.ch, c.mods, c.code);
    EXPECT_EQ(NumTextIsValid(&r, kTDI32, c.format), c.answer) << "key " << c.vkey << " char " << int(c.ch);
  }
  ObjReply lf = KeyRecord(vkAscii, 10, 0);
  (void)NumTextIsValid(&lf, kTDI32, 0);
  EXPECT_EQ(lf.key.event.data[4] & 0xFFFF, uInt32(vkEnter));
  ObjReply shifted = KeyRecord(vkEnter, 0, wmShift);
  (void)NumTextIsValid(&shifted, kTDI32, 0);
  EXPECT_EQ(shifted.key.event.data[4] & 0xFFFF, uInt32(vkAscii));
  EXPECT_EQ(shifted.key.event.data[3] & 0xFF, 10u);

  // Pasting: spaces pass, one bad character refuses the whole text.
  for (const auto& [text, answer] : {std::pair<std::string, int32>{"12 34", 1}, {"12x", 0}, {"", 1}}) {
    Rect frame{0, 0, 20, 100};
    TextRecord t = TNew(&frame, 0, reinterpret_cast<const uInt8*>(text.data()), int32(text.size()), 0, 0, 0);
    ASSERT_NE(t, nullptr);
    ObjReply r = KeyRecord(vkPaste, 0, 0);
    r.key.text = t;
    EXPECT_EQ(NumTextIsValid(&r, kTDI32, 0), answer) << text;
    TDispose(t);
  }
}

}  // namespace
