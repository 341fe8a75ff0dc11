// The images behind picture references: a decoration whose picture has no image is hit on its
// bounds without a failure report, and the picture tables forget the numbers of an image table
// that has gone, so that a table that makes only some pictures never hands out a stale number.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "image.h"
#include "menu.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "picc.h"
#include "qxinit.h"
#include "save.h"
#include "testkit.h"

namespace {

constexpr int32 kFrameCode = 301;

// A picture that is never hit where it is drawn.
int32 NeverHit(int32 sel, Rect*, RGBColor, RGBColor, uInt32, uInt32) { return sel == 1 ? 0 : 1; }

uInt32 BuiltinRef(int32 code, ImageNumber image) { return (uInt32(uInt16(-code)) << 16) | image; }

class PictImageTest : public testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearAlerts();
    IMgrInit(350);
  }
  void TearDown() override {
    ForgetFPImages();
    IMgrFinish();
  }
  // A click on a decoration over (10, 10, 30, 80) with the picture reference.
  int32 Click(uInt32 picture, Point at) {
    const ObjID o = ObjNew(vp_.heap(), int32(gObjClassTable[kClassCosmetic]->instanceSize), kClassCosmetic);
    ObjHdr(vp_.heap(), o)->bounds = Rect{10, 10, 30, 80};
    PanelObj<CosmeticObject>(vp_.heap(), o)->picture = picture;
    ObjEvent e{kObjEventClick, at, 0};
    ObjReply reply{};
    ObjPathFrame frames[4]{};
    return OEvent(vp_.heap(), o, &e, frames, &reply);
  }
  panelkit::VIPanel vp_;
};

// The hit rectangle decides for a decoration without a picture and for one whose picture has no
// live image (not made in this image table, or a number the table does not hold); a picture
// that is there decides itself. No case reaches the failure report.
TEST_F(PictImageTest, ADecorationWhosePictureHasNoImageIsHitOnItsBounds) {
  ImageNumber never = 0;
  ASSERT_EQ(INewProcPict(NeverHit, 0, &never), kNoErr);
  ImageNumber freed = 0;
  ASSERT_EQ(INewProcPict(NeverHit, 0, &freed), kNoErr);
  ASSERT_EQ(IDispose(freed), kNoErr);
  const struct {
    const char* what;
    uInt32 picture;
    bool inside;  // the answer for a point inside the bounds
  } kCases[] = {
      {"no picture", 0, true},
      {"a built-in code without its image", BuiltinRef(kFrameCode, 0), true},
      {"a number beyond the table", BuiltinRef(kFrameCode, 0xFFF0), true},
      {"a freed entry", BuiltinRef(kFrameCode, freed), true},
      {"a picture that is there and not hit", BuiltinRef(kFrameCode, never), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    testkit::ClearAlerts();
    EXPECT_EQ(Click(c.picture, Point{20, 40}), c.inside ? kCmdTrack : 0);
    EXPECT_EQ(Click(c.picture, Point{40, 40}), 0);  // below the bounds
    EXPECT_EQ(Click(c.picture, Point{20, 81}), 0);  // right of them
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
}

// All pictures made in one image table, then a new table in which only the rectangles 9 to 20
// are made (as a test of a few decorations does): the frame's code answers no image, a stored
// reference to it maps to none and its click is a plain hit; the sheet, icon and check-mark
// numbers are gone too. Making all pictures again in the new table makes every one anew.
TEST_F(PictImageTest, PictureNumbersGoWithTheirImageTable) {
  {
    panelkit::RunTimeFile file;
    InitFPImages();
  }
  const ImageNumber oldFrame = LookupPictCode(kFrameCode);
  ASSERT_NE(oldFrame, 0);
  ASSERT_NE(LookupPictCode(2019), 0);
  ASSERT_NE(MGetCheckImage(nullptr), 0);
  IMgrFinish();
  IMgrInit(350);

  panelkit::BuiltinPictures some;
  ASSERT_NO_FATAL_FAILURE(some.Make(panelkit::PictCodes(9, 20)));
  EXPECT_EQ(LookupPictCode(kFrameCode), 0);
  for (int32 code : {9, 20}) {
    ImageEntry e{};
    ASSERT_TRUE(IGetEntry(LookupPictCode(code), &e)) << code;
    EXPECT_EQ(e.kind, ImgProcPict) << code;
    EXPECT_EQ(e.data1, uInt32(uintptr_t(PictCodeTable[code - kPictCodeFirst].proc))) << code;
  }
  for (int32 code : {2000, 2019, 2089, 7000, 7026}) EXPECT_EQ(LookupPictCode(code), 0) << code;
  EXPECT_EQ(MGetCheckImage(nullptr), 0);
  // A stored reference to the frame, as a loaded panel maps it.
  uInt32 ref = BuiltinRef(kFrameCode, oldFrame);
  EXPECT_EQ(MapPictRef(0, &ref), kNoErr);
  EXPECT_EQ(ref, BuiltinRef(kFrameCode, 0));
  EXPECT_EQ(Click(ref, Point{20, 40}), kCmdTrack);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  some.Restore();

  {
    panelkit::RunTimeFile file;
    InitFPImages();
  }
  ImageEntry frame{};
  ASSERT_TRUE(IGetEntry(LookupPictCode(kFrameCode), &frame));
  EXPECT_EQ(frame.kind, ImgProcPict);
  EXPECT_EQ(frame.data1, uInt32(uintptr_t(PictCodeTable[kFrameCode - kPictCodeFirst].proc)));
  EXPECT_EQ(frame.data2, PictCodeTable[kFrameCode - kPictCodeFirst].param);
  ImageEntry sheet{};
  ASSERT_TRUE(IGetEntry(LookupPictCode(2019), &sheet));
  EXPECT_EQ(sheet.kind, ImgSubImage);
  EXPECT_EQ(MGetCheckImage(nullptr), LookupPictCode(2019));
}

}  // namespace
