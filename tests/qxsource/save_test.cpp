// The loading-side helpers of the VI file format: built-in picture references, the load-error
// alert, VI file names, the datalog type check and the temporary resource file.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "azpalloc.h"
#include "datatype.h"
#include "filemgr.h"
#include "gencode.h"
#include "instr.h"
#include "load.h"
#include "memory.h"
#include "mgsource/drawtest.h"
#include "osupport.h"
#include "picc.h"
#include "qxinit.h"
#include "resource.h"
#include "save.h"
#include "showerr.h"
#include "testkit.h"

#include "fixtures/image_fixtures.inc"

namespace {

std::string PStrText(ConstPStr p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

void SetPStr(PStr p, const std::string& s) {
  p[0] = uInt8(s.size());
  std::memcpy(p + 1, s.data(), s.size());
}

TEST(SaveBuiltinPicture, ReferencesTakeTheImageOfTheirArtworkCode) {
  ForgetStalePictImages();  // before filling entries directly
  for (int32 i = 0; i < kPictCodeCount; ++i) gBuiltinPictImages[i] = ImageNumber(300 + i);
  for (int32 i = 0; i < kSheetPictCount; ++i) gSheetPictImages[i] = ImageNumber(3000 + i);
  static const struct { int32 code; } kCases[] = {{9}, {380}, {5}, {2019}, {2089}};
  for (const auto& c : kCases) {
    const uInt32 want = (uInt32(uInt16(-c.code)) << 16) | uInt16(LookupPictCode(c.code));
    ASSERT_NE(uInt16(want), 0) << c.code;
    // A stored reference keeps its high half (minus the code) and any low half is replaced.
    uInt32 ref = uInt32(uInt16(-c.code)) << 16 | 0x1234;
    EXPECT_EQ(MapPictRef(0, &ref), kNoErr) << c.code;
    EXPECT_EQ(ref, want) << c.code;
    uInt32 byMode = 0;
    EXPECT_EQ(MapPictId(kPictBuiltin, uInt32(c.code), &byMode, nullptr), kNoErr) << c.code;
    EXPECT_EQ(byMode, want) << c.code;
  }
  // A built-in reference is not counted in the picture map.
  EXPECT_EQ(PictMapCount(), 0);
  ForgetFPImages();
}

TEST(SaveVIFileName, EmptyNamesTakeTheVIsNameCutAt200) {
  Handle h = AZNewHandleClear(kVIRecordSize);
  ASSERT_NE(h, nullptr);
  auto vi = reinterpret_cast<VIRecordHandle>(h);
  static const struct {
    std::string own, given;
    int32 noUnderscores;
    std::string want;
  } kCases[] = {
      {"Main.vi", "", 0, "__Main.vi"},
      {"Main.vi", "", 1, "Main.vi"},
      {"Main.vi", "Other", 0, "__Other"},
      {"Main.vi", "Other", 1, "Other"},
      {std::string(199, 'a'), "", 1, std::string(199, 'a')},
      {std::string(200, 'b'), "", 1, std::string(200, 'b') + "..."},
      {std::string(200, 'b'), "", 0, "__" + std::string(200, 'b') + "..."},
      {std::string(255, 'c'), "", 0, "__" + std::string(200, 'c') + "..."},
      // A long given name keeps the underscores and loses its end.
      {"x", std::string(255, 'd'), 0, "__" + std::string(253, 'd')},
  };
  for (const auto& c : kCases) {
    SetPStr((*vi)->name, c.own);
    uInt8 name[256];
    SetPStr(name, c.given);
    MakeVIFileName(vi, nullptr, name, c.noUnderscores);
    EXPECT_EQ(PStrText(name), c.want) << c.own.size() << " " << c.given.size() << " " << c.noUnderscores;
  }
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
}

TEST(SaveLoadError, TitleLineAndCodeLineInOneAlertOrWithTheErrorsText) {
  uInt8 name[256];
  SetPStr(name, "Panel.vi");
  const std::string lines =
      "An error occurred loading VI 'Panel.vi'.\nQuarvex load error code 3: Could not load front panel.";
  ShowLoadError(name, kLoadErrorTitle, kLoadErrorList, kNoErr, 3, 0);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0], lines);
  testkit::ClearAlerts();
  // A non-zero error shows its own text first, the two lines after it.
  ShowLoadError(name, kLoadErrorTitle, kLoadErrorList, kErrMemFull, 3, 0);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  uInt8 errText[256];
  GetErrorText(kErrMemFull, errText);
  EXPECT_EQ(testkit::Alerts()[0], PStrText(errText) + "\n" + lines);
  testkit::ClearAlerts();
  // The kind line is formatted only for codes 2 and 6; these entries take no kind, so the
  // text stays as the list has it.
  uInt8 kind[256];
  SetPStr(kind, "Boolean");
  SetLoadErrorKindName(kind);
  ShowLoadError(name, kLoadErrorTitle, kLoadErrorList, kNoErr, 2, 1);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0],
            "An error occurred loading VI 'Panel.vi'.\nQuarvex load error code 2: Could not load front panel "
            "link information.");
  SetLoadErrorKindName(nullptr);
}

// A VI with a datalog record whose word 2 names a data-space word holding a type's address.
class SaveLogTypeTest : public ::testing::Test {
 protected:
  static constexpr uInt32 kTypeAt = kDataSpaceHeaderSize + 8;
  void SetUp() override {
    vi_ = reinterpret_cast<VIRecordHandle>(AZNewHandleClear(kVIRecordSize));
    ds_ = reinterpret_cast<DataSpace**>(AZNewHandleClear(kDataSpaceHeaderSize + 16));
    rec_ = AZNewHandleClear(28);
    ASSERT_TRUE(vi_ && ds_ && rec_);
    (*vi_)->datalogBinding = rec_;
    (*vi_)->state = kVIStateIdle;
    (*ds_)->owner = vi_;
    (*ds_)->size = kDataSpaceHeaderSize + 16;
    SetOffset(kTypeAt);
  }
  void TearDown() override {
    AZDisposeHandle(rec_);
    AZDisposeHandle(reinterpret_cast<Handle>(ds_));
    AZDisposeHandle(reinterpret_cast<Handle>(vi_));
  }
  void SetOffset(uInt32 off) { std::memcpy(*rec_ + 8, &off, 4); }
  void Store(const TypeDescriptor* td) { std::memcpy(reinterpret_cast<uInt8*>(*ds_) + kTypeAt, &td, 4); }
  VIRecordHandle vi_ = nullptr;
  DataSpace** ds_ = nullptr;
  Handle rec_ = nullptr;
};

TEST_F(SaveLogTypeTest, DifferentTypesMakeTheVINotRunnable) {
  const TypeDescriptor* a = BuiltinType(1);
  const TypeDescriptor* b = BuiltinType(5);
  ASSERT_NE(TypeCompare(a, b), 0);
  Store(a);
  CheckLogRecordType(vi_, a, ds_);
  EXPECT_EQ((*vi_)->flags & 0x4, 0u);
  EXPECT_EQ((*vi_)->state & kVIStateExecMask, kVIStateIdle & kVIStateExecMask);
  CheckLogRecordType(vi_, b, ds_);
  EXPECT_EQ((*vi_)->flags & 0x4, 0x4u);
  EXPECT_EQ((*vi_)->state & kVIStateExecMask, 0u);
}

TEST_F(SaveLogTypeTest, NothingToCompareLeavesTheVIAlone) {
  Store(BuiltinType(1));
  const TypeDescriptor* other = BuiltinType(5);
  // Offsets in the header, at the end or beyond the data space; then no data space at all.
  for (uInt32 off : {0u, uInt32(kDataSpaceHeaderSize) - 4, uInt32(kDataSpaceHeaderSize) + 13, 0xFFFFFFFEu}) {
    SetOffset(off);
    CheckLogRecordType(vi_, other, ds_);
    EXPECT_EQ((*vi_)->flags & 0x4, 0u) << off;
  }
  SetOffset(kTypeAt);
  CheckLogRecordType(vi_, other, nullptr);
  (*vi_)->datalogBinding = nullptr;
  CheckLogRecordType(vi_, other, ds_);
  (*vi_)->datalogBinding = rec_;
  EXPECT_EQ((*vi_)->flags & 0x4, 0u);
  EXPECT_EQ((*vi_)->state, kVIStateIdle);
}

// A resource file made for the test and a temporary resource file in place of start-up's.
class SaveTempRsrcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RInit(), kNoErr);
    savedTemp_ = RunTimeState.tempRsrc;
    char dir[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, dir), 0u);
    static int serial = 0;
    const std::string stem =
        std::string(dir) + "qxsv" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++);
    file_ = Open(stem + "a.rsc", &filePath_);
    temp_ = Open(stem + "t.rsc", &tempPath_);
    RunTimeState.tempRsrc = int32(temp_);
  }
  void TearDown() override {
    RunTimeState.tempRsrc = savedTemp_;
    EXPECT_EQ(RCloseFile(file_), kNoErr);
    EXPECT_EQ(RCloseFile(temp_), kNoErr);
    DeleteFileA(filePath_.c_str());
    DeleteFileA(tempPath_.c_str());
  }
  static RsrcRefnum Open(const std::string& path, std::string* keep) {
    *keep = path;
    Path p = nullptr;
    EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(path.data()), int32(path.size()), &p), kNoErr);
    EXPECT_EQ(RCreateFile(p, true, MakeResType("QRVX"), MakeResType("QXRS"), 0666), kNoErr);
    RsrcRefnum f = 0;
    EXPECT_EQ(ROpenFile(p, kRsrcReadWrite, &f, nullptr, nullptr), kNoErr);
    EXPECT_EQ(FDisposePath(p), kNoErr);
    return f;
  }
  void Add(ResType type, int32 id, const std::string& bytes) {
    Handle h = nullptr;
    ASSERT_EQ(AZPtrToHandle(bytes.data(), &h, int32(bytes.size())), kNoErr);
    ASSERT_EQ(RAdd(h, file_, type, id, nullptr), kNoErr);
    ASSERT_EQ(RUpdateFile(file_), kNoErr);
  }
  static std::string Bytes(Handle h) { return std::string(reinterpret_cast<char*>(*h), AZGetHandleSize(h)); }
  int32 savedTemp_ = 0;
  RsrcRefnum file_ = 0, temp_ = 0;
  std::string filePath_, tempPath_;
};

TEST_F(SaveTempRsrcTest, ResourcesGoThroughTheTemporaryFileAndBack) {
  const ResType kType = MakeResType("CDAT");
  Add(kType, 7, "seven bytes");
  Handle held = nullptr;
  const uInt32 first = CopyRsrcToTemp(file_, kType, 7, &held);
  ASSERT_NE(first, 0u);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(Bytes(held), "seven bytes");
  // A second copy of the same resource takes another id.
  const uInt32 second = CopyRsrcToTemp(file_, kType, 7, nullptr);
  ASSERT_NE(second, 0u);
  EXPECT_NE(second, first);
  Handle got = nullptr;
  ASSERT_EQ(GetTempRsrc(kType, first, &got), kNoErr);
  EXPECT_EQ(Bytes(got), "seven bytes");
  // Back into the file under a new id, as a copy of its own.
  ASSERT_EQ(CopyRsrcFromTemp(file_, kType, first, 40), kNoErr);
  Handle back = nullptr;
  ASSERT_EQ(RGet(file_, kType, 40, &back), kNoErr);
  EXPECT_EQ(Bytes(back), "seven bytes");
  EXPECT_NE(back, got);
  EXPECT_EQ(RemoveTempRsrc(kType, second), kNoErr);
  EXPECT_EQ(GetTempRsrc(kType, second, &got), kErrRsrcNotFound);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(GetTempRsrc(kType, first, &got), kNoErr);
}

TEST_F(SaveTempRsrcTest, MissingResourcesAndNoTemporaryFileFail) {
  const ResType kType = MakeResType("CDAT");
  Handle out = reinterpret_cast<Handle>(1);
  EXPECT_EQ(CopyRsrcToTemp(file_, kType, 99, &out), 0u);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CopyRsrcFromTemp(file_, kType, 99, 41), kErrRsrcNotFound);
  EXPECT_EQ(RemoveTempRsrc(kType, 99), kErrRsrcNotFound);
  Add(kType, 8, "x");
  RunTimeState.tempRsrc = 0;
  EXPECT_EQ(CopyRsrcToTemp(file_, kType, 8, &out), 0u);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(GetTempRsrc(kType, 8, &out), kErrRsrcFileNotFound);
  // The resource stays where it was.
  Handle h = nullptr;
  EXPECT_EQ(RGet(file_, kType, 8, &h), kNoErr);
}

int32 NoDrawing(int32, Rect*, RGBColor, RGBColor, uInt32, uInt32) { return 0; }

// The picture map over images of the image table (the map handle made as start-up makes it).
class SavePictMapTest : public drawtest::ImageTableTest {
 protected:
  void SetUp() override {
    ImageTableTest::SetUp();
    if (gPictRefMap == nullptr) {
      gPictRefMap = AZNewHandle(0);
      made_ = true;
    }
    ASSERT_NE(gPictRefMap, nullptr);
    ASSERT_EQ(PictMapCount(), 0);
  }
  void TearDown() override {
    if (made_) {
      AZDisposeHandle(gPictRefMap);
      gPictRefMap = nullptr;
    }
    ImageTableTest::TearDown();
  }
  static ImageNumber NewImage() {
    ImageNumber i = 0;
    EXPECT_EQ(INewProcPict(NoDrawing, 0, &i), kNoErr);
    return i;
  }
  static uInt16 Uses(int32 entry) {
    uInt16 local = 0, uses = 0, image = 0;
    return PictMapEntry(entry, &local, &uses, &image) ? uses : 0;
  }
  bool made_ = false;
};

TEST_F(SavePictMapTest, SharedImagesAreCountedAndTheLastReleaseDisposesThem) {
  const ImageNumber a = NewImage(), b = NewImage();
  uInt32 ra = uInt16(a), ra2 = uInt16(a), rb = uInt16(b);
  ASSERT_EQ(AddPictMapEntry(&ra, 1), kNoErr);
  EXPECT_EQ(ra, 0x10000u | uInt16(a));
  // The same image under another number shares the entry.
  ASSERT_EQ(AddPictMapEntry(&ra2, 2), kNoErr);
  ASSERT_EQ(AddPictMapEntry(&rb, 3), kNoErr);
  ASSERT_EQ(PictMapCount(), 2);
  EXPECT_EQ(Uses(0), 2);
  EXPECT_EQ(RetainPictId(&ra), 0);
  EXPECT_EQ(Uses(0), 3);
  // No picture and built-in pictures are not counted.
  uInt32 none = 0, builtin = 0xFFF00005u;
  EXPECT_EQ(RetainPictId(&none), 0);
  EXPECT_EQ(RetainPictId(&builtin), 0);
  EXPECT_EQ(ReleasePictId(builtin), 0);
  EXPECT_EQ(PictMapCount(), 2);
  // A new object's numbers: the local numbers are forgotten, the entries kept.
  ResetPictMapNumbers();
  uInt16 local = 0, uses = 0, image = 0;
  ASSERT_TRUE(PictMapEntry(1, &local, &uses, &image));
  EXPECT_EQ(local, 0xFFFF);
  EXPECT_EQ(image, uInt16(b));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReleasePictId(ra), 0) << i;
  // At no uses the entry goes (the later one moves down) and the image with it.
  ASSERT_EQ(PictMapCount(), 1);
  ASSERT_TRUE(PictMapEntry(0, &local, &uses, &image));
  EXPECT_EQ(image, uInt16(b));
  EXPECT_NE(IDispose(a), kNoErr);  // gone already
  // Releasing once more than retained fails.
  EXPECT_EQ(ReleasePictId(ra), 1);
  EXPECT_EQ(ReleasePictId(rb), 0);
  EXPECT_EQ(PictMapCount(), 0);
  EXPECT_EQ(ReleasePictId(rb), 1);
}

}  // namespace

// Pictures stored with a panel are read as a 'WDIB', a 'WEMF', a 'DSIM' or an icon family, in
// that order, under the object's consecutive numbers.
TEST_F(SavePictMapTest, StoredPanelPicturesAreReadFromTheFile) {
  Handle image = nullptr;
  ASSERT_EQ(AZPtrToHandle(kImageFix_resources, &image, int32(sizeof kImageFix_resources)), kNoErr);
  RsrcRefnum file = 0;
  ASSERT_EQ(ROpenRefNum(nullptr, kRsrcReadOnly, &file, nullptr, nullptr, image), kNoErr);
  SetPictIdBase(127);
  static const struct Case {
    uInt32 number;
    uInt16 kind;
  } kCases[] = {{128, ImgBitmap}, {129, ImgBitmap}, {130, ImgIconFamily}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.number);
    uInt32 ref = c.number << 16;
    ASSERT_EQ(MapPictRef(file, &ref), kNoErr);
    EXPECT_EQ(ref >> 16, 1u);
    EXPECT_EQ(IGetKind(ImageNumber(ref)), c.kind);
  }
  EXPECT_EQ(PictMapCount(), 3);
  // Nothing under the next number: the last kind's error, and no entry.
  uInt32 missing = 131u << 16;
  EXPECT_EQ(MapPictRef(file, &missing), kErrImageNotFound);
  EXPECT_EQ(PictMapCount(), 3);
  for (int32 i = 2; i >= 0; --i) {
    uInt16 local = 0, uses = 0, img = 0;
    ASSERT_TRUE(PictMapEntry(i, &local, &uses, &img));
    EXPECT_EQ(ReleasePictId(0x10000u | img), 0);
  }
  EXPECT_EQ(RCloseFile(file), kNoErr);
}
