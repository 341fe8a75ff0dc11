// A numeric display's text part refitted to its format code: two lines for a time-and-date code
// that shows both the time and the date, one for every other code; the text mode follows.
#include <gtest/gtest.h>

#include "FONTMGR.h"
#include "objlist.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "resource.h"
#include "scalesup.h"
#include "testkit.h"
#include "textmgr.h"

namespace {

class TextFitTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
  }
  void SetUp() override {
    testkit::ClearAlerts();
    ctl_ = b_.AddControl(kClassNumeric, Rect{10, 20, 30, 90});
    display_ = b_.AddPart(ctl_, kClassLabel, kPartTextDisplay, 0, Rect{12, 30, 28, 80});
    const Rect fr{12, 30, 28, 80};
    text_ = TNew(&fr, 0x5, reinterpret_cast<const uInt8*>("12:00"), 5, 0, 0x000000, 0xFFFFFF);
    PanelObj<LabelObject>(b_.heap(), display_)->text = text_;
  }
  void TearDown() override {
    PanelObj<LabelObject>(b_.heap(), display_)->text = nullptr;
    TDispose(text_);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  int32 Height() const {
    const Rect& r = ObjHdr(b_.heap(), display_)->bounds;
    return r.bottom - r.top;
  }
  panelkit::PanelBuilder b_;
  ObjID ctl_ = 0, display_ = 0;
  TextRecord text_ = nullptr;
};

TEST_F(TextFitTest, TimeAndDateTakeTwoLines) {
  const int32 line = OPartTextWidth(b_.heap(), ctl_, kPartTextDisplay);
  ASSERT_GT(line, 0);
  static const struct {
    int16 code;
    int32 lines;
    uInt32 mode;
  } kCases[] = {
      {0x224, 2, 2}, {0x204, 1, 2}, {0x220, 1, 2}, {0x2B4, 2, 2}, {-2, 1, 0}, {0x600, 1, 2}, {0x601, 1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    SetPartFormatCode(b_.heap(), ctl_, c.code);
    EXPECT_EQ(PanelObj<NumericObject>(b_.heap(), ctl_)->displayWord, c.code);
    Rect frame{};
    TGetBoundsRect(text_, &frame, nullptr);
    // The text's frame, moved with the part, holds the lines its format needs.
    EXPECT_EQ(frame.bottom - frame.top, c.lines * line);
    EXPECT_EQ(TGetMode(text_) & 0xF, c.mode | 0u);
    EXPECT_EQ(TGetMode(text_) & ~0xFu, 0u);
  }
  SetPartFormatCode(b_.heap(), ctl_, 0x224);
  const int32 two = Height();
  SetPartFormatCode(b_.heap(), ctl_, 0x204);
  EXPECT_EQ(two - Height(), line);
}

TEST_F(TextFitTest, TheCodeAlreadyThereOrNoTextPartChangesNothing) {
  SetPartFormatCode(b_.heap(), ctl_, 0x224);
  const Rect before = ObjHdr(b_.heap(), display_)->bounds;
  TSetMode(text_, 0x7, 0);
  SetPartFormatCode(b_.heap(), ctl_, 0x224);
  EXPECT_EQ(TGetMode(text_), 0x7u);  // not refitted: the mode stays as set
  const Rect after = ObjHdr(b_.heap(), display_)->bounds;
  EXPECT_EQ(after.bottom, before.bottom);
  // Without part 10 the code is stored and nothing else happens; a text part without its text
  // record is left as it is.
  const ObjID bare = b_.AddControl(kClassNumeric, Rect{40, 20, 60, 90});
  SetPartFormatCode(b_.heap(), bare, 0x224);
  EXPECT_EQ(PanelObj<NumericObject>(b_.heap(), bare)->displayWord, 0x224);
  const ObjID empty = b_.AddPart(bare, kClassLabel, kPartTextDisplay, 0, Rect{42, 30, 58, 80});
  SetPartFormatCode(b_.heap(), bare, 0x204);
  EXPECT_EQ(ObjHdr(b_.heap(), empty)->bounds.bottom, 58);
  FitPartToFormat(b_.heap(), 0);
}

}  // namespace
