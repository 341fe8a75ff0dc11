// The image table: numbering, constructors, bounds, disposal by kind and flags, duplication and
// the ports of bitmaps, pictures, windows and metafiles.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "bigend.h"
#include "mgsource/drawtest.h"

namespace {

using drawtest::AlertNames;
using drawtest::FakeWindow;
using drawtest::FreeWindow;

// The fixture adds nothing to ImageTableTest beyond a suite name of its own. The tests that call
// IMgrInit and IMgrFinish themselves are plain TESTs under other suite names, because googletest
// refuses TEST and TEST_F in one suite.
class ImageTest : public drawtest::ImageTableTest {};

// Only the return value of IGetEntry counts; the entry it fills is dropped. Numbers are reused
// after a disposal, so the answer speaks for the old image only until another image is made.
bool Live(ImageNumber n) {
  ImageEntry e;
  return IGetEntry(n, &e);
}

TEST(ImageNumbers, AreTakenInOrderAndTheTableGrowsByTwenty) {
  IMgrInit(350);
  std::vector<ImageNumber> made;
  // Two images past the initial 350: the 351st makes the table grow, and the 352nd takes a slot
  // that the growth added, so numbering has to carry on unbroken across it.
  for (int32 i = 1; i <= 352; ++i) {
    ImageNumber n = 0;
    ASSERT_EQ(INewImageOfKind(ImgIcon1, 0, &n), kNoErr);
    ASSERT_EQ(n, i);
    if (i == 350) { EXPECT_EQ(IEntryCount(), 350); }
    // IEntryCount gives the slots of the table, not the images in use: 351 images stand in 370
    // slots.
    if (i == 351) { EXPECT_EQ(IEntryCount(), 370); }
    made.push_back(n);
  }
  // Slots 353 to 370 are still free here, so getting 5 back shows that a freed number is taken
  // before the unused ones above it.
  ASSERT_EQ(IDispose(5), kNoErr);
  ImageNumber again = 0;
  ASSERT_EQ(INewProcPict(nullptr, 0, &again), kNoErr);
  EXPECT_EQ(again, 5);
  IMgrFinish();
  EXPECT_EQ(IEntryCount(), 0);
}

// Only selector 2 writes the rectangle. Rect runs top, left, bottom, right, so a param of 7 gives
// 7 high and 14 wide.
int32 HalfSizeProc(int32 selector, Rect* r, RGBColor, RGBColor, uInt32, uInt32 param) {
  if (selector == 2) *r = {0, 0, int16(param), int16(2 * param)};
  return 0;
}

TEST_F(ImageTest, BoundsByKind) {
  ImageNumber icon = 0, sub = 0, meta = 0, proc = 0, copy = 0;
  ASSERT_EQ(INewImageOfKind(ImgIcon8, 0, &icon), kNoErr);
  Rect subRect{10, 20, 40, 70};
  ASSERT_EQ(INewSubImage(icon, &subRect, &sub), kNoErr);
  // The metafile's bounds come back one larger at the bottom and right than the rectangle given:
  // 99 and 199 here, 100 and 200 in the table below.
  Rect metaRect{0, 0, 99, 199};
  ASSERT_EQ(INewMetaFileImage(window_, 0, nullptr, &meta, &metaRect), kNoErr);
  ASSERT_EQ(INewProcPict(HalfSizeProc, 7, &proc), kNoErr);
  static const struct Case {
    const char* what;
    int32 which;
    Rect bounds;
    int32 result;
  } kCases[] = {
      {"icon", 0, {0, 0, 32, 32}, 1},
      {"sub-image", 1, {10, 20, 40, 70}, 1},
      {"metafile over a rectangle", 2, {0, 0, 100, 200}, 1},
      {"procedural picture", 3, {0, 0, 7, 14}, 0},
  };
  // The order must match the which indices of kCases.
  const ImageNumber images[] = {icon, sub, meta, proc};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // No case expects -1, so a call that leaves the rectangle alone fails the comparisons even
    // where it returns the expected result.
    Rect r{-1, -1, -1, -1};
    EXPECT_EQ(IGetBounds(images[c.which], &r), c.result);
    EXPECT_EQ(r.top, c.bounds.top);
    EXPECT_EQ(r.left, c.bounds.left);
    EXPECT_EQ(r.bottom, c.bounds.bottom);
    EXPECT_EQ(r.right, c.bounds.right);
  }
  EXPECT_EQ(IGetDepth(meta), 24);
  // A copy image is an offscreen of the caller's rectangle moved to (0, 0).
  ISetPort(icon, window_);
  // The port borrows the screen's DC for the one INewCopyImage call. It is taken out of gPort
  // again before ReleaseDC, so that the later ISetPort(0, nullptr) does not find a handle that is
  // already released.
  HDC screen = GetDC(nullptr);
  gPort.dc = screen;
  Rect copyRect{10, 20, 40, 70};
  ASSERT_EQ(INewCopyImage(window_, 0, &copyRect, &copy), kNoErr);
  gPort.dc = nullptr;
  ReleaseDC(nullptr, screen);
  // The call rewrites the caller's own rectangle: 40 - 10 = 30 high and 70 - 20 = 50 wide. A
  // caller that still needs the old position has to keep a copy.
  EXPECT_EQ(copyRect.top, 0);
  EXPECT_EQ(copyRect.left, 0);
  EXPECT_EQ(copyRect.bottom, 30);
  EXPECT_EQ(copyRect.right, 50);
  EXPECT_EQ(IGetKind(copy), ImgBitmap);
  ISetPort(0, nullptr);
  // The icon goes last, so the sub-image made over it does not outlive its parent.
  for (ImageNumber n : {sub, meta, proc, copy, icon}) EXPECT_EQ(IDispose(n), kNoErr);
}

TEST_F(ImageTest, SubImagesAreAtMost127PixelsEachWay) {
  ImageNumber parent = 0;
  ASSERT_EQ(INewImageOfKind(ImgIcon1, 0, &parent), kNoErr);
  // Each side is tried at the limit and one past it, and an empty rectangle is accepted. 300 is
  // there because cut to eight bits it becomes 44, which a check made after such a cut would let
  // through.
  static const struct Case {
    int16 width, height;
    MgErr err;
  } kCases[] = {{127, 127, kNoErr}, {128, 1, kErrBadArg}, {1, 128, kErrBadArg}, {300, 10, kErrBadArg}, {0, 0, kNoErr}};
  for (const Case& c : kCases) {
    // The rectangle starts at 5, so the limit is seen to apply to the size and not to the far
    // edge: a height of 127 ends at 132 and is accepted.
    Rect r{5, 5, int16(5 + c.height), int16(5 + c.width)};
    ImageNumber n = 0xFFFF;
    EXPECT_EQ(INewSubImage(parent, &r, &n), c.err) << c.width << "x" << c.height;
    if (c.err != kNoErr) {
      EXPECT_EQ(n, 0);
      continue;
    }
    Rect b{};
    (void)IGetBounds(n, &b);
    EXPECT_EQ(b.right - b.left, c.width);
    EXPECT_EQ(b.bottom - b.top, c.height);
    EXPECT_EQ(IDispose(n), kNoErr);
  }
  EXPECT_EQ(IDispose(parent), kNoErr);
}

// 'CURS' data: an arrow-ish image over a square mask, hot spot (v 3, h 5).
Handle CursorData(int32 size) {
  // The layout is 16 image rows at byte 0, 16 mask rows at byte 32, then the hot spot's v at 64
  // and h at 66, all big-endian words. The loop conditions keep writes inside a short handle: size
  // 0 writes nothing, and size 67 gets every row but no hot spot.
  Handle h = AZNewHandleClear(size);
  for (int32 row = 0; row < 16 && 2 * row + 1 < size; ++row) BEPut16(*h + 2 * row, uInt16(0xF000 >> (row % 4)));
  for (int32 row = 0; row < 16 && 32 + 2 * row + 1 < size; ++row) BEPut16(*h + 32 + 2 * row, 0xFF00);
  if (size >= kCursorDataSize) {
    BEPut16(*h + 64, 3);
    BEPut16(*h + 66, 5);
  }
  return h;
}

TEST_F(ImageTest, CursorImagesNeedTheWholeRecordAndGetTheirHotSpot) {
  const int32 objects = DHostObjectCount();
  // 67 ends one byte short of the hot spot's h word, which takes bytes 66 and 67.
  for (int32 size : {0, 67}) {
    Handle data = CursorData(size);
    ImageNumber n = 0xFFFF;
    EXPECT_EQ(INewCursorImage(data, &n), kErrBadArg) << size;
    EXPECT_EQ(n, 0);
    // A refused handle still belongs to the caller. After the successful call below the image owns
    // it, as ImgOwnsData says, so the test does not free that one.
    AZDisposeHandle(data);
  }
  ImageNumber n = 0;
  ASSERT_EQ(INewCursorImage(CursorData(kCursorDataSize), &n), kNoErr);
  ImageEntry e{};
  ASSERT_TRUE(IGetEntry(n, &e));
  EXPECT_EQ(e.flags, ImgOwnsData);
  // The entry keeps the host cursor as a 32-bit value in data2; it is widened through uintptr_t to
  // become a handle again.
  HCURSOR c = reinterpret_cast<HCURSOR>(uintptr_t(e.data2));
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(c, &info));
  EXPECT_EQ(info.xHotspot, 5u);
  EXPECT_EQ(info.yHotspot, 3u);
  // The AND plane is NOT mask over the top-left 16x16, transparent elsewhere.
  BITMAP bm{};
  ASSERT_TRUE(GetObjectA(info.hbmMask, sizeof bm, &bm));
  // For a black and white cursor GetIconInfo returns no colour bitmap, and hbmMask holds both
  // planes with the AND plane first, so the offsets read below lie in the AND plane either way.
  std::vector<uInt8> planes(size_t(bm.bmWidthBytes * bm.bmHeight));
  ASSERT_GT(GetBitmapBits(info.hbmMask, LONG(planes.size()), planes.data()), 0);
  EXPECT_EQ(planes[0], 0x00);                             // mask set: opaque
  EXPECT_EQ(planes[1], 0xFF);                             // mask clear
  EXPECT_EQ(planes[2], 0xFF);                             // beyond the 16 columns
  EXPECT_EQ(planes[size_t(bm.bmWidthBytes * 20)], 0xFF);  // beyond the 16 rows
  // GetIconInfo makes new bitmaps that its caller must delete. They go before the count, which
  // then has to show one object more than at the start: the cursor itself.
  DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  EXPECT_EQ(DHostObjectCount(), objects + 1);
  EXPECT_EQ(IDispose(n), kNoErr);
  EXPECT_EQ(DHostObjectCount(), objects);
}

// A stream: the u32 host-order length, then the records.
Handle Stream(const std::vector<uInt8>& records, bool dz = false, int32 lengthDelta = 0) {
  // lengthDelta changes only the length word, not the size of the handle, so a stream can claim
  // more than it holds. The sum is done in int32 so that a negative delta would work as well.
  int32 size = int32(4 + records.size());
  Handle h = dz ? DZNewHandleClear(size) : AZNewHandleClear(size);
  uInt32 length = uInt32(int32(records.size()) + lengthDelta);
  memcpy(*h, &length, 4);
  // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
  if (!records.empty()) memcpy(*h + 4, records.data(), records.size());
  return h;
}
// Appends a six-byte head, a big-endian u16 op and u32 length, and then the data. The length is
// passed apart from the data so that a record can claim more bytes than follow it.
void Record(std::vector<uInt8>* out, uInt16 op, uInt32 length, std::vector<uInt8> data) {
  uInt8 head[6];
  BEPut16(head, op);
  BEPut32(head + 2, length);
  out->insert(out->end(), head, head + 6);
  out->insert(out->end(), data.begin(), data.end());
}
std::vector<uInt8> Word(uInt32 w) {
  uInt8 b[4];
  BEPut32(b, w);
  return {b, b + 4};
}

// INewImageOfKind takes no flags, so they are set by reading the entry and writing it back. The
// check is an EXPECT because googletest's ASSERT macros only work in functions that return void.
ImageNumber Embedded(uInt16 flags) {
  ImageNumber n = 0;
  EXPECT_EQ(INewImageOfKind(ImgIcon1, 0, &n), kNoErr);
  ImageEntry e{};
  (void)IGetEntry(n, &e);
  e.flags = flags;
  (void)ISetEntry(n, &e);
  return n;
}

TEST_F(ImageTest, PictureContentsGoOnlyForStreamsRecordedHereAndStopAtARecordPastTheEnd) {
  static const struct Case {
    const char* what;
    int32 shape;  // 0 one image record, 1 truncated record, 2 overlong length word, 3 zero length
    uInt16 pictFlags;
    bool embeddedGoes;
  } kCases[] = {
      {"recorded here", 0, ImgOwnsData | ImgRecordedHere, true},
      {"loaded from a file", 0, ImgOwnsData, false},
      {"record past the end", 1, ImgOwnsData | ImgRecordedHere, false},
      {"length word past the handle", 2, ImgOwnsData | ImgRecordedHere, true},
      {"zero-length stream", 3, ImgOwnsData | ImgRecordedHere, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Both images are drawn by the stream, and only this one carries ImgOwnedByPicture. The other
    // has to survive in every case, so disposal must go by the image's own flags and not just by
    // its being mentioned.
    ImageNumber owned = Embedded(ImgOwnsData | ImgOwnedByPicture);
    ImageNumber kept = Embedded(ImgOwnsData);
    std::vector<uInt8> recs;
    if (c.shape != 3) {
      // The image number is the first word of the 36 bytes of data. The kept image comes first, so
      // the walk must step over 6 + 36 = 42 bytes to reach the owned one.
      std::vector<uInt8> data = Word(kept);
      data.resize(36);
      Record(&recs, kOpImageDraw, 36, data);
      data = Word(owned);
      data.resize(36);
      // The records are 84 bytes long and the second one's data starts at 48. A claim of 37 ends
      // at 85, one past the end, so this record is not acted on and its image stays.
      Record(&recs, kOpImageDraw, c.shape == 1 ? 37 : 36, data);
    }
    // In shape 2 the length word says 1084 over 84 bytes of records. The owned image still goes,
    // so the overlong length is no reason to give up the records that are there.
    Handle stream = Stream(recs, false, c.shape == 2 ? 1000 : 0);
    ImageNumber pict = 0;
    ASSERT_EQ(INewImageOfKind(ImgPict, uInt32(uintptr_t(stream)), &pict), kNoErr);
    ImageEntry e{};
    ASSERT_TRUE(IGetEntry(pict, &e));
    e.flags = c.pictFlags;
    e.data2 = uInt32(uintptr_t(AZNewHandleClear(sizeof(PictRec))));
    ASSERT_TRUE(ISetEntry(pict, &e));
    EXPECT_EQ(IDispose(pict), kNoErr);
    EXPECT_EQ(Live(owned), !c.embeddedGoes);
    EXPECT_TRUE(Live(kept));
    // Only a survivor is disposed of here; in the other cases the picture has already taken the
    // image with it.
    if (Live(owned)) { EXPECT_EQ(IDispose(owned), kNoErr); }
    EXPECT_EQ(IDispose(kept), kNoErr);
  }
}

TEST_F(ImageTest, DisposalFreesWhatTheKindAndFlagsOwn) {
  const int32 objects = DHostObjectCount();
  // Borrowed and owned streams of pictures, in both zones.
  static const struct Case {
    const char* what;
    uInt16 flags;
    bool dz;
    bool streamGoes;
  } kPictures[] = {
      {"owned", ImgOwnsData, false, true},
      {"borrowed", ImgBorrowedData, false, false},
      {"owned by a picture, in the data zone", ImgOwnedByPicture, true, true},
      {"owned by a picture, in the application zone", ImgOwnedByPicture, false, true},
  };
  for (const Case& c : kPictures) {
    SCOPED_TRACE(c.what);
    Handle stream = Stream({}, c.dz);
    ImageNumber pict = 0;
    ASSERT_EQ(INewImageOfKind(ImgPict, uInt32(uintptr_t(stream)), &pict), kNoErr);
    ImageEntry e{};
    (void)IGetEntry(pict, &e);
    e.flags = c.flags;
    e.data2 = uInt32(uintptr_t(AZNewHandleClear(sizeof(PictRec))));
    (void)ISetEntry(pict, &e);
    EXPECT_EQ(IDispose(pict), kNoErr);
    // What went is counted by the zones at the end.
    if (!c.streamGoes) {
      // The borrowed stream must still be a valid handle after the picture is gone, and the test,
      // as its owner, frees it.
      EXPECT_TRUE(AZIsHandle(stream));
      AZDisposeHandle(stream);
    }
  }
  // An icon family takes its members with it; icons own their data handle.
  ImageNumber members[4] = {};
  // This relies on the four member kinds having consecutive values from ImgIcon1 upwards.
  for (int32 i = 0; i < 4; ++i)
    ASSERT_EQ(INewImageOfKind(uInt16(ImgIcon1 + i), uInt32(uintptr_t(AZNewHandleClear(128))), &members[i]), kNoErr);
  ImageNumber family = 0;
  // A family packs four 16-bit image numbers into its two data words, the first of each pair in
  // the low half: members 1 and 2 give 0x00020001. The constructor takes only data1, so data2 is
  // filled in through the entry below.
  ASSERT_EQ(INewImageOfKind(ImgIconFamily, uInt32(members[0]) | uInt32(members[1]) << 16, &family), kNoErr);
  ImageEntry fe{};
  (void)IGetEntry(family, &fe);
  fe.data2 = uInt32(members[2]) | uInt32(members[3]) << 16;
  (void)ISetEntry(family, &fe);
  EXPECT_EQ(IDispose(family), kNoErr);
  for (ImageNumber m : members) EXPECT_FALSE(Live(m)) << m;
  // An offscreen's host bitmap and record; a metafile's host metafile.
  ISetPort(0, nullptr);
  Rect r{0, 0, 4, 4};
  ImageNumber off = 0;
  ASSERT_EQ(INewOffscreen(window_, &r, 24, &off), kNoErr);
  ImageEntry oe{};
  (void)IGetEntry(off, &oe);
  // The host handle is saved now because the entry is gone after IDispose. GetObjectType returns 0
  // for a handle that no longer exists, which is how the checks after disposal see that it was
  // deleted.
  HGDIOBJ bm = reinterpret_cast<HGDIOBJ>(uintptr_t(oe.data2));
  EXPECT_EQ(GetObjectType(bm), DWORD(OBJ_BITMAP));
  // With no file name the metafile is kept in memory. Closing it ends its DC and leaves one host
  // object, the HENHMETAFILE, which the image then owns.
  HDC rec = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  HENHMETAFILE mf = CloseEnhMetaFile(rec);
  ImageNumber meta = 0;
  ASSERT_EQ(INewMetaFileImage(window_, 8, mf, &meta, nullptr), kNoErr);
  EXPECT_EQ(DHostObjectCount(), objects + 2);
  EXPECT_EQ(IDispose(off), kNoErr);
  EXPECT_EQ(IDispose(meta), kNoErr);
  EXPECT_EQ(GetObjectType(bm), 0u);
  EXPECT_EQ(GetObjectType(mf), 0u);
  EXPECT_EQ(DHostObjectCount(), objects);
}

TEST_F(ImageTest, DuplicatesOfPicturesCopyTheStreamInItsZoneAndDropTheSharingFlags) {
  Handle stream = Stream({1, 2, 3}, true);
  ImageNumber pict = 0;
  ASSERT_EQ(INewImageOfKind(ImgPict, uInt32(uintptr_t(stream)), &pict), kNoErr);
  ImageEntry e{};
  (void)IGetEntry(pict, &e);
  // The flags mix those a duplicate must lose with the two it must have. The copy owns its own
  // stream, so neither borrowing nor belonging to a picture may carry over.
  e.flags = ImgOwnedByPicture | ImgBorrowedData | ImgRecordedHere | ImgOwnsData | 0x0100;
  Handle pr = AZNewHandleClear(sizeof(PictRec));
  reinterpret_cast<PictRec*>(*pr)->depth = 8;
  e.data2 = uInt32(uintptr_t(pr));
  (void)ISetEntry(pict, &e);
  ImageNumber dup = 0;
  ASSERT_EQ(IDuplicate(pict, &dup), kNoErr);
  ImageEntry d{};
  ASSERT_TRUE(IGetEntry(dup, &d));
  EXPECT_EQ(d.kind, ImgPict);
  EXPECT_EQ(d.flags, ImgRecordedHere | ImgOwnsData);
  Handle copy = reinterpret_cast<Handle>(uintptr_t(d.data1));
  ASSERT_NE(copy, stream);
  EXPECT_TRUE(DZIsHandle(copy));
  // Four bytes of length word and three of records make 7, and the last byte, at index 6, is the 3
  // from the source.
  EXPECT_EQ(DZGetHandleSize(copy), 7);
  EXPECT_EQ((*copy)[6], 3);
  // The depth of 8 was set in the original's PictRec, so the duplicate must have got that record's
  // contents as well as the stream.
  EXPECT_EQ(IGetDepth(dup), 8);
  EXPECT_EQ(IDispose(dup), kNoErr);
  e.flags = ImgOwnedByPicture;  // the original's stream goes with it
  (void)ISetEntry(pict, &e);
  EXPECT_EQ(IDispose(pict), kNoErr);
  // Other kinds are not duplicated.
  ImageNumber icon = 0, none = 0xFFFF;
  ASSERT_EQ(INewImageOfKind(ImgIcon1, 0, &icon), kNoErr);
  testkit::ClearAlerts();
  // An image that cannot be duplicated still returns kNoErr. The failure shows only in the number
  // 0 and the alert, so a caller has to test the number.
  EXPECT_EQ(IDuplicate(icon, &none), kNoErr);
  EXPECT_EQ(none, 0);
  EXPECT_FALSE(testkit::Alerts().empty());
  EXPECT_EQ(IDispose(icon), kNoErr);
}

TEST(ImageFinish, DisposesEveryImageOnceFamilyMembersIncluded) {
  IMgrInit(350);
  ImageNumber members[4] = {};
  for (int32 i = 0; i < 4; ++i)
    ASSERT_EQ(INewImageOfKind(uInt16(ImgIcon1 + i), uInt32(uintptr_t(AZNewHandleClear(128))), &members[i]), kNoErr);
  ImageNumber family = 0;
  // The members have lower numbers than their family and can be reached both by themselves and
  // through it. IMgrFinish has to cope with that without raising an alert.
  ASSERT_EQ(INewImageOfKind(ImgIconFamily, uInt32(members[0]) | uInt32(members[1]) << 16, &family), kNoErr);
  ImageEntry fe{};
  (void)IGetEntry(family, &fe);
  fe.data2 = uInt32(members[2]) | uInt32(members[3]) << 16;
  (void)ISetEntry(family, &fe);
  ImageNumber proc = 0;
  ASSERT_EQ(INewProcPict(HalfSizeProc, 1, &proc), kNoErr);
  testkit::ClearAlerts();
  IMgrFinish();
  EXPECT_TRUE(testkit::Alerts().empty()) << drawtest::FirstAlert();
  EXPECT_EQ(IEntryCount(), 0);
}

// ---- Ports ----

TEST_F(ImageTest, PortsOfEveryKindAreSetAndReleasedWithNothingLeft) {
  // A window for the window port: a hidden host window of its own.
  HWND host = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  WindowRec** win = FakeWindow(wkDocument, 1, 24, host);
  (*win)->portRect = {0, 0, 30, 40};
  // Warm-up: the port's clip region is made once for the process.
  Rect warm{0, 0, 2, 2};
  ImageNumber first = 0;
  ASSERT_EQ(INewOffscreen(window_, &warm, 24, &first), kNoErr);
  ISetPort(first, window_);
  ISetPort(0, nullptr);
  ASSERT_EQ(IDispose(first), kNoErr);

  // Taken after the warm-up, so the clip region that stays for the life of the process is already
  // in the count and does not look like a leak.
  const int32 objects = DHostObjectCount();
  Rect r{0, 0, 10, 10};
  ImageNumber off = 0, pict = 0, winImage = 0, meta = 0;
  ASSERT_EQ(INewOffscreen(window_, &r, 24, &off), kNoErr);
  ASSERT_EQ(INewImageOfKind(ImgPict, 0, &pict), kNoErr);
  ImageEntry pe{};
  (void)IGetEntry(pict, &pe);
  Handle pr = AZNewHandleClear(sizeof(PictRec));
  reinterpret_cast<PictRec*>(*pr)->depth = 24;
  pe.data2 = uInt32(uintptr_t(pr));
  (void)ISetEntry(pict, &pe);
  ASSERT_EQ(INewWindowImage(&winImage, win), kNoErr);
  ASSERT_EQ(INewMetaFileImage(window_, 0, nullptr, &meta, &r), kNoErr);
  static const struct Case {
    const char* what;
    int32 which;
    DWORD dcType;  // 0: no device context
    int32 recording;
  } kCases[] = {
      {"bitmap", 0, OBJ_MEMDC, 0},
      {"picture", 1, 0, 1},
      {"window", 2, OBJ_DC, 0},
      {"metafile", 3, OBJ_ENHMETADC, 0},
  };
  // The order of images and of windows below must both match the which indices of kCases.
  const ImageNumber images[] = {off, pict, winImage, meta};
  const WindowRec** windows[] = {const_cast<const WindowRec**>(window_), const_cast<const WindowRec**>(window_),
                                 const_cast<const WindowRec**>(win), const_cast<const WindowRec**>(window_)};
  testkit::ClearAlerts();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WindowRec** w = const_cast<WindowRec**>(windows[c.which]);
    ISetPort(images[c.which], w);
    ImageNumber got = 0;
    void* gotWindow = nullptr;
    DGetPort(&got, &gotWindow);
    EXPECT_EQ(got, images[c.which]);
    EXPECT_EQ(gotWindow, w);
    EXPECT_EQ(gCurDrawTable, &gHostDrawTable);
    EXPECT_EQ(gPort.recording, c.recording);
    EXPECT_EQ(gPort.depth, 24);
    EXPECT_EQ(gPort.blackWhite, 0);
    EXPECT_EQ(c.dcType ? GetObjectType(static_cast<HGDIOBJ>(gPort.dc)) : 0u, c.dcType);
    // Releasing the port sets gPort.dc to null, so the handle is kept here to ask afterwards
    // whether it still exists. That is asked only for the bitmap's memory DC.
    HDC dc = static_cast<HDC>(gPort.dc);
    ISetPort(0, nullptr);
    EXPECT_EQ(gPort.dc, nullptr);
    EXPECT_EQ(gPort.image, 0);
    EXPECT_EQ(gPort.window, nullptr);
    EXPECT_EQ(gCurDrawTable, &gNullDrawTable);
    if (c.dcType == OBJ_MEMDC) { EXPECT_EQ(GetObjectType(dc), 0u); }
    EXPECT_EQ(DHostObjectCount(), objects + 1);  // the offscreen's bitmap
  }
  EXPECT_TRUE(testkit::Alerts().empty()) << drawtest::FirstAlert();
  for (ImageNumber n : images) EXPECT_EQ(IDispose(n), kNoErr);
  EXPECT_EQ(DHostObjectCount(), objects);
  FreeWindow(win);
  DestroyWindow(host);
}

TEST_F(ImageTest, AnOffscreenAtItsOwnOriginClearsToWhiteAndClipsToItsBounds) {
  Rect r{100, 50, 112, 66};  // v 100, h 50
  ImageNumber off = 0;
  ASSERT_EQ(INewOffscreen(window_, &r, 24, &off), kNoErr);
  ISetPort(off, window_);
  // The port's origin is the top left of the bitmap's rectangle, and the window's portRect follows
  // it, so drawing uses the caller's coordinates while the bitmap itself starts at (0, 0).
  EXPECT_EQ(gPort.originH, 50);
  EXPECT_EQ(gPort.originV, 100);
  EXPECT_EQ((*window_)->portRect.top, 100);
  EXPECT_EQ((*window_)->portRect.left, 50);
  // A new bitmap is black; cleared, every pixel reads white.
  std::vector<uInt32> before = drawtest::ReadPort(16, 12);
  EXPECT_EQ(before[0], 0u);
  IClearImage(off);
  for (uInt32 p : drawtest::ReadPort(16, 12)) ASSERT_EQ(p, 0xFFFFFFu);
  // The whole-port clip is the bounds, in device coordinates from (0, 0).
  (void)DSetClip(nullptr);
  EXPECT_EQ(gPort.clipRect.top, 100);
  EXPECT_EQ(gPort.clipRect.right, 66);
  RECT box{};
  ASSERT_NE(GetClipBox(static_cast<HDC>(gPort.dc), &box), ERROR);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.right, 16);
  EXPECT_EQ(box.bottom, 12);
  // A smaller clip keeps a fill inside it.
  Rect clip{102, 52, 104, 54};
  (void)DSetClip(&clip);
  // FillRect works on the DC itself, so this RECT is in device coordinates and runs left, top,
  // right, bottom, unlike Rect. It covers the whole bitmap, leaving the clip alone to limit the
  // fill.
  RECT all = {0, 0, 16, 12};
  FillRect(static_cast<HDC>(gPort.dc), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  std::vector<uInt32> px = drawtest::ReadPort(16, 12);
  for (int32 y = 0; y < 12; ++y)
    for (int32 x = 0; x < 16; ++x) {
      // The clip's rows 102 to 104 less the origin's 100, and its columns 52 to 54 less 50, both
      // give 2 to 4 with the end left out: four black pixels.
      bool inside = x >= 2 && x < 4 && y >= 2 && y < 4;
      ASSERT_EQ(px[size_t(y * 16 + x)], inside ? 0u : 0xFFFFFFu) << x << "," << y;
    }
  DResetClip();
  // Resetting brings back the port's full bounds, whose bottom is 112, in place of the small clip
  // that ended at 104.
  EXPECT_EQ(gPort.clipRect.bottom, 112);
  ISetPort(0, nullptr);
  EXPECT_EQ(IDispose(off), kNoErr);
}

TEST_F(ImageTest, OffscreenFailuresAndPortArgumentsAreRefused) {
  Rect r{0, 0, 10, 10}, empty{0, 0, 0, 10};
  ImageNumber n = 0xFFFF;
  // Depth 0 needs a current port's device.
  EXPECT_EQ(INewOffscreen(window_, &r, 0, &n), kErrImageMem);
  EXPECT_EQ(n, 0);
  // A rectangle without height gives the same error as a missing device, so the code alone does
  // not tell the two apart.
  EXPECT_EQ(INewOffscreen(window_, &empty, 24, &n), kErrImageMem);
  // An image without a window is an internal failure and leaves no port.
  ImageNumber icon = 0;
  ASSERT_EQ(INewImageOfKind(ImgIcon1, 0, &icon), kNoErr);
  testkit::ClearAlerts();
  ISetPort(icon, nullptr);
  EXPECT_FALSE(testkit::Alerts().empty());
  EXPECT_EQ(gPort.image, 0);
  // Exactly one of a metafile and a rectangle.
  testkit::ClearAlerts();
  // Neither a metafile nor a rectangle is given here, which is refused with an error and a single
  // alert.
  EXPECT_EQ(INewMetaFileImage(window_, 0, nullptr, &n, nullptr), kErrBadArg);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(IDispose(icon), kNoErr);
}

TEST_F(ImageTest, APortOfOneBitDrawsBlackAndWhite) {
  Rect r{0, 0, 8, 8};
  ImageNumber off = 0;
  ASSERT_EQ(INewOffscreen(window_, &r, 1, &off), kNoErr);
  ISetPort(off, window_);
  EXPECT_EQ(gPort.depth, 1);
  EXPECT_EQ(gPort.blackWhite, 1);
  EXPECT_EQ(DGetDepth(), 1);
  // The answer is 1 although the port draws into an offscreen bitmap.
  EXPECT_EQ(DIsOnScreen(), 1);
  EXPECT_EQ(DIsBlackWhite(), 1);
  // Asking for colour has no effect on a one-bit port: DIsBlackWhite still answers 1.
  DSetBlackWhite(0);
  EXPECT_EQ(DIsBlackWhite(), 1);
  ISetPort(0, nullptr);
  EXPECT_EQ(IDispose(off), kNoErr);
}

}  // namespace
