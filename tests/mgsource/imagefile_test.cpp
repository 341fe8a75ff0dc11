// Images from and to the outside: image resources of every stored kind and their corruptions,
// stored round trips, bit-copy pictures, picture files, the clipboard and printing.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "bigend.h"
#include "mgsource/drawtest.h"
#include "mgsource/pathbox.h"
#include "panelkit.h"
#include "pixmap.h"
#include "qxpict.h"

#include "fixtures/image_fixtures.inc"

namespace {

// Colours here are 0xRRGGBB, the form ReadPort's pixels are compared in. The Windows RGB macro
// puts red in the low byte, so Port splits the value, and checks on Windows pixels spell out
// RGB(255, 0, 0) instead of using kRed.
constexpr uInt32 kRed = 0xFF0000, kBlue = 0x0000FF;

// Probes the numbers from 1 to IEntryCount() and counts those that still have an entry, so gaps
// left by disposed images do not matter. Tests compare the count before and after a failing call
// to see that no entry stays behind.
int32 LiveEntries() {
  int32 n = 0;
  ImageEntry e;
  for (int32 i = 1; i <= IEntryCount(); ++i)
    if (IGetEntry(ImageNumber(i), &e)) ++n;
  return n;
}

// Gives each test an open resource file in rsrc_, an own temporary directory and a list of images
// to dispose. Images passed to Keep and files made through Write are cleaned up in TearDown, even
// when an ASSERT ends the test early.
class ImageFileTest : public drawtest::ImageTableTest {
 protected:
  void SetUp() override {
    drawtest::ImageTableTest::SetUp();
    ASSERT_EQ(RInit(), kNoErr);
    Handle image = nullptr;
    ASSERT_EQ(AZPtrToHandle(kImageFix_resources, &image, int32(sizeof kImageFix_resources)), kNoErr);
    // The file is opened from the fixture bytes held in a handle and has no path, so the tests
    // need no resource file on disk.
    ASSERT_EQ(ROpenRefNum(nullptr, kRsrcReadOnly, &rsrc_, nullptr, nullptr, image), kNoErr);
    char tmp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathA(sizeof tmp, tmp), 0u);
    // The process id keeps two test runs at the same time out of each other's directory.
    dir_ = std::string(tmp) + "qximg" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir_.c_str(), nullptr);
    // Counted before DMgrInit, because TearDown compares after DMgrFinish. Objects that the
    // drawing manager makes for itself must be gone by then too.
    objects_ = DHostObjectCount();
    (void)DMgrInit();
  }
  void TearDown() override {
    // Port leaves one of the made_ images as the current port, so the port is given up before the
    // loop disposes that image.
    ISetPort(0, nullptr);
    for (ImageNumber n : made_) {
      ImageEntry e;
      // A number may already be gone, be listed twice or be 0 after a failed load. The lookup
      // skips those instead of disposing them again.
      if (IGetEntry(n, &e)) (void)IDispose(n);
    }
    DMgrFinish();
    EXPECT_EQ(DHostObjectCount(), objects_) << "host objects left";
    EXPECT_EQ(RCloseFile(rsrc_), kNoErr);
    // The files go first because RemoveDirectoryA removes only an empty directory.
    for (const auto& f : files_) DeleteFileA(f.c_str());
    RemoveDirectoryA(dir_.c_str());
    drawtest::ImageTableTest::TearDown();
  }
  ImageNumber Keep(ImageNumber n) {
    made_.push_back(n);
    return n;
  }
  // Writes a fixture into the test directory and returns its path. CREATE_ALWAYS replaces an
  // earlier file of that name, which lets a loop write the same fixture twice. The handle is
  // closed before returning, so the code under test can open the file itself.
  std::string Write(const std::string& name, const unsigned char* data, size_t n) {
    std::string path = dir_ + "\\" + name;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put = 0;
    if (n) WriteFile(h, data, DWORD(n), &put, nullptr);
    CloseHandle(h);
    files_.push_back(path);
    return path;
  }
  // Makes a 24-bit offscreen image of w by h, leaves it as the current port and fills it with one
  // colour. The fill goes straight to the port's device context through Windows. Rect takes top,
  // left, bottom, right, so h comes before w, whereas RECT takes left and top first.
  ImageNumber Port(int32 w, int32 h, uInt32 fill) {
    Rect r{0, 0, int16(h), int16(w)};
    ImageNumber n = 0;
    EXPECT_EQ(INewOffscreen(window_, &r, 24, &n), kNoErr);
    Keep(n);
    ISetPort(n, window_);
    HBRUSH b = CreateSolidBrush(RGB(fill >> 16, (fill >> 8) & 0xFF, fill & 0xFF));
    RECT all{0, 0, w, h};
    FillRect(static_cast<HDC>(gPort.dc), &all, b);
    DeleteObject(b);
    return n;
  }
  RsrcRefnum rsrc_ = 0;
  std::string dir_;
  std::vector<std::string> files_;
  std::vector<ImageNumber> made_;
  int32 objects_ = 0;
};

// The entry keeps its data handle as an integer, and a handle points to a pointer, hence the extra
// dereference. The result points into the handle's block, so it must not be used after the image
// is disposed or its data resized. Null means no entry or no data.
const uInt8* DataOf(ImageNumber n) {
  ImageEntry e;
  if (!IGetEntry(n, &e) || !e.data1) return nullptr;
  return reinterpret_cast<const uInt8*>(*reinterpret_cast<Handle>(uintptr_t(e.data1)));
}

// ---- Loading ----

TEST_F(ImageFileTest, EveryStoredKindLoads) {
  static const struct Case {
    int32 kind, id;
    // The kind expected after loading may differ from the one asked for: a 'WDIB' becomes an
    // ImgBitmap. A depth of -1 means the depth is not checked, and bounds are top, left, bottom,
    // right, so {0, 0, 10, 20} is 10 rows of 20 columns.
    uInt16 kindAfter;
    int32 depth;
    Rect bounds;
    // clang-format off
  } kCases[] = {
      {ImgIcon1, 128, ImgIcon1, 1, {0, 0, 32, 32}},      {ImgIcon4, 128, ImgIcon4, 4, {0, 0, 32, 32}},
      {ImgIcon8, 128, ImgIcon8, 8, {0, 0, 32, 32}},      {ImgIconMask, 128, ImgIconMask, 1, {0, 0, 32, 32}},
      {ImgIconFamily, 128, ImgIconFamily, 0, {0, 0, 32, 32}}, {ImgBitmap, 128, ImgBitmap, 1, {0, 0, 10, 20}},
      {ImgWDIB, 128, ImgBitmap, -1, {0, 0, 3, 6}},       {ImgWDIB, 129, ImgBitmap, -1, {0, 0, 4, 5}},
      {ImgCursor, 128, ImgCursor, 0, {}},                {ImgPict, 128, ImgPict, 8, {0, 0, 10, 20}},
      {ImgPict, 129, ImgPict, 8, {0, 0, 10, 20}},        {ImgMetafile, 128, ImgMetafile, 8, {0, 0, 39, 39}},
  };
  // clang-format on
  for (const Case& c : kCases) {
    for (int32 detach = 0; detach < 2; ++detach) {
      SCOPED_TRACE("kind " + std::to_string(c.kind) + " id " + std::to_string(c.id) + " detach " +
                   std::to_string(detach));
      // Declared before the load and still alive at IDispose, so it spans the image's whole life
      // in each round.
      testkit::ZoneBalance zones;
      ImageNumber n = 0;
      ASSERT_EQ(IGetResImage(rsrc_, c.kind, c.id, &n, detach), kNoErr);
      EXPECT_EQ(IGetKind(n), c.kindAfter);
      if (c.depth >= 0) { EXPECT_EQ(IGetDepth(n), c.depth); }
      Rect b{};
      (void)IGetBounds(n, &b);
      if (c.kindAfter != ImgCursor) {
        EXPECT_EQ(b.bottom, c.bounds.bottom);
        EXPECT_EQ(b.right, c.bounds.right);
      }

      ASSERT_EQ(IDispose(n), kNoErr);
    }
  }
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(ImageFileTest, StoredFormsAsTheyAreRead) {
  // 'DSIM' of 16 + L bytes: the stream's length word is L; the second form reads from offset 18.
  for (int32 id : {128, 129}) {
    ImageNumber n = 0;
    ASSERT_EQ(IGetResImage(rsrc_, ImgPict, id, &n, 1), kNoErr);
    Keep(n);
    const uInt8* s = DataOf(n);
    uInt32 length;
    // The length word is in the machine's own byte order, while the operation code after it is
    // big-endian and needs BEGet16.
    memcpy(&length, s, 4);
    // The sum is 2280. It starts with the 6 bytes of operation code and byte count and ends with
    // 200 pixel bytes, 10 rows of 20; the length word's own 4 bytes are not counted.
    EXPECT_EQ(length, 6u + 26 + 256 * 8 + 200);
    EXPECT_EQ(BEGet16(s + 4), kPictOpCopyBits);
    ImageEntry e;
    ASSERT_TRUE(IGetEntry(n, &e));
    EXPECT_EQ(e.flags & (ImgLiveHandles | ImgRecordedHere), 0) << "stored bytes carry no live records";
  }
  // Kind 1 takes the 'ICN#' over the 'ICON' of the same id.
  ImageNumber one = 0;
  ASSERT_EQ(IGetResImage(rsrc_, ImgIcon1, 128, &one, 0), kNoErr);
  Keep(one);
  // A row of 32 one-bit pixels takes 4 bytes, so index 16 is the first byte of row 4. 0x0F is
  // 00001111 in binary, which sets columns 4 to 7.
  EXPECT_EQ(DataOf(one)[4 * 4], 0x0F) << "row 4 of the ring, not the blob";
  // Kind 1 falls back on the 'ICON' when there is no 'ICN#'.
  ImageNumber plain = 0;
  ASSERT_EQ(IGetResImage(rsrc_, ImgIcon1, 130, &plain, 0), kNoErr);
  Keep(plain);
  EXPECT_EQ(DataOf(plain)[4 * 4], 0x0F);
  // A family without 'ICN#' gets its mask built from its members: the ring's hole stays opaque.
  ImageNumber fam = 0;
  ASSERT_EQ(IGetResImage(rsrc_, ImgIconFamily, 130, &fam, 0), kNoErr);
  Keep(fam);
  ImageEntry fe;
  ASSERT_TRUE(IGetEntry(fam, &fe));
  // A family packs image numbers in 16-bit halves, and the high half of data2 is its mask.
  ImageNumber mask = ImageNumber(fe.data2 >> 16);
  ASSERT_NE(mask, 0);
  EXPECT_EQ(IPtInImage(Point{16, 16}, fam, nullptr), 1);
  EXPECT_EQ(IPtInImage(Point{2, 2}, fam, nullptr), 0);
  // By name.
  ImageNumber named = 0;
  // The name is a Pascal string whose first byte is the length, 4. The literal is split because
  // "\x04bits" in one piece would take the b as a further hex digit of the escape.
  ASSERT_EQ(IGetNamedResImage(rsrc_, ImgPict,
                              reinterpret_cast<ConstPStr>("\x04"
                                                          "bits"),
                              &named, 0),
            kNoErr);
  Keep(named);
  EXPECT_EQ(IGetKind(named), ImgPict);
  // Missing resources answer the resource manager's error; kinds without a stored form 16.
  ImageNumber none = 0;
  EXPECT_EQ(IGetResImage(rsrc_, ImgPict, 4242, &none, 0), kErrRsrcNotFound);
  EXPECT_EQ(IGetResImage(rsrc_, ImgIconFamily, 4242, &none, 0), kErrImageNotFound);
  EXPECT_EQ(none, 0);
}

TEST_F(ImageFileTest, CorruptResourcesAreRefusedAndLeaveNothing) {
  static const struct Case {
    int32 kind, id;
    // clang-format off
  } kCases[] = {
      {ImgPict, 1000},     {ImgPict, 1001},  {ImgPict, 1002},     {ImgPict, 1003},  {ImgBitmap, 1000},
      {ImgBitmap, 1001},   {ImgBitmap, 1002}, {ImgWDIB, 1000},    {ImgWDIB, 1001},  {ImgWDIB, 1002},
      {ImgWDIB, 1003},     {ImgWDIB, 1004},  {ImgCursor, 1000},   {ImgIcon1, 1000}, {ImgIconMask, 1000},
      {ImgIcon4, 1000},    {ImgIcon8, 1000}, {ImgIcon1, 1001},    {ImgMetafile, 1000}, {ImgMetafile, 1001},
      {ImgMetafile, 1002}, {ImgProcPict, 1000},
  };
  // clang-format on
  for (const Case& c : kCases) {
    for (int32 detach = 0; detach < 2; ++detach) {
      SCOPED_TRACE("kind " + std::to_string(c.kind) + " id " + std::to_string(c.id));
      testkit::ZoneBalance zones;
      const int32 entries = LiveEntries(), objects = DHostObjectCount();
      // Starting from 77 shows that a refused load sets the number to 0 rather than leaving it
      // untouched.
      ImageNumber n = 77;
      EXPECT_EQ(IGetResImage(rsrc_, c.kind, c.id, &n, detach), kErrImageNotFound);
      EXPECT_EQ(n, 0);
      EXPECT_EQ(LiveEntries(), entries);
      EXPECT_EQ(DHostObjectCount(), objects);
      EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
    }
  }
  // A family whose members are all damaged takes no entry.
  ImageNumber fam = 0;
  EXPECT_EQ(IGetResImage(rsrc_, ImgIconFamily, 1000, &fam, 0), kErrImageNotFound);
}

// ---- Storing ----

TEST_F(ImageFileTest, EveryStoredKindRoundTrips) {
  testkit::PathBox path(dir_ + "\\added.rsrc");
  // Listed before the file is created, so that TearDown deletes it even if a later ASSERT stops
  // the test.
  files_.push_back(dir_ + "\\added.rsrc");
  ASSERT_EQ(RCreateFile(path.p, 1, MakeResType("QRVX"), MakeResType("QXIN"), 0), kNoErr);
  RsrcRefnum out = 0;
  ASSERT_EQ(ROpenFile(path.p, kRsrcReadWrite, &out, nullptr, nullptr), kNoErr);
  Port(40, 40, 0xFFFFFF);
  struct Stored {
    int32 kind, id;
    ImageNumber original;
  };
  std::vector<Stored> stored;
  for (int32 kind : {int32(ImgIcon4), int32(ImgIcon8), int32(ImgCursor), int32(ImgPict), int32(ImgMetafile)}) {
    ImageNumber n = 0;
    ASSERT_EQ(IGetResImage(rsrc_, kind, 128, &n, 0), kNoErr);
    Keep(n);
    // Adding the kind gives each image its own id. This matters for the metafile, whose bit copy
    // is stored as an ImgPict under the metafile's id and would otherwise meet the picture stored
    // here.
    ASSERT_EQ(IAdd(n, out, nullptr, 500 + kind), kNoErr);
    stored.push_back({kind, 500 + kind, n});
  }
  // An icon family stores its members under one id; a bitmap stores as 'WDIB'.
  ImageNumber fam = 0;
  ASSERT_EQ(IGetResImage(rsrc_, ImgIconFamily, 128, &fam, 0), kNoErr);
  Keep(fam);
  ASSERT_EQ(IAdd(fam, out, nullptr, 600), kNoErr);
  ImageNumber wdib = 0;
  ASSERT_EQ(IGetResImage(rsrc_, ImgWDIB, 129, &wdib, 0), kNoErr);
  Keep(wdib);
  ASSERT_EQ(IAdd(wdib, out, nullptr, 601), kNoErr);
  // A picture recorded here with a record naming a live image: stored without it.
  Rect pb{0, 0, 10, 10};
  ImageNumber pict = Keep(panelkit::NewPicture(pb));
  {
    SavedPort sp{};
    ASSERT_EQ(IOpen(pict, &sp), kNoErr);
    (void)DSelectNormPen(kRed, 0);
    Rect r{1, 1, 9, 9};
    (void)DPaintRect(&r);
    (void)IDraw(fam, nullptr, &r, 0, 0xFFFFFF, 0, 0xFFFFFF);
    (void)IClose(pict, &sp);
  }
  ASSERT_EQ(IAdd(pict, out, nullptr, 602), kNoErr);
  for (const Stored& s : stored) {
    SCOPED_TRACE(s.kind);
    ImageNumber back = 0;
    ASSERT_EQ(IGetResImage(out, s.kind, s.id, &back, 1), kNoErr);
    Keep(back);
    EXPECT_EQ(IGetKind(back), s.kind);
    if (s.kind == ImgMetafile) {
      // A bit copy of its drawing goes beside it.
      ImageNumber bits = 0;
      ASSERT_EQ(IGetResImage(out, ImgPict, s.id, &bits, 1), kNoErr);
      Keep(bits);
      Handle a = DZNewHandle(0);
      IGetPictBits(bits, a);
      // The size is 8 + 4563 = 4571 bytes: two 4-byte numbers for rows and columns, then 3 bytes a
      // pixel. Rows are packed at 117 bytes, without the padding to 120 that a Windows bitmap has.
      ASSERT_EQ(DZGetHandleSize(a), 8 + 39 * 39 * 3) << "24-bit rows of the metafile's size";
      DZDisposeHandle(a);
      continue;
    }
    const uInt8* a = DataOf(s.original);
    const uInt8* b = DataOf(back);
    ImageEntry ea, eb;
    ASSERT_TRUE(IGetEntry(s.original, &ea));
    ASSERT_TRUE(IGetEntry(back, &eb));
    // The data may live in either of two zones, and its size has to be asked of the one that owns
    // the handle.
    int32 size = AZIsHandle(reinterpret_cast<Handle>(uintptr_t(ea.data1)))
                     ? AZGetHandleSize(reinterpret_cast<Handle>(uintptr_t(ea.data1)))
                     : DZGetHandleSize(reinterpret_cast<Handle>(uintptr_t(ea.data1)));
    EXPECT_EQ(memcmp(a, b, size_t(size)), 0);
  }
  ImageNumber famBack = 0;
  ASSERT_EQ(IGetResImage(out, ImgIconFamily, 600, &famBack, 1), kNoErr);
  Keep(famBack);
  ImageEntry fe;
  ASSERT_TRUE(IGetEntry(famBack, &fe));
  // The four halves of data1 and data2 are the three member images and the mask, so each has to be
  // nonzero after the reload.
  EXPECT_NE(fe.data1 & 0xFFFF, 0u);
  EXPECT_NE(fe.data1 >> 16, 0u);
  EXPECT_NE(fe.data2 & 0xFFFF, 0u);
  EXPECT_NE(fe.data2 >> 16, 0u) << "the mask is built again";
  ImageNumber bmBack = 0;
  ASSERT_EQ(IGetResImage(out, ImgWDIB, 601, &bmBack, 1), kNoErr);
  Keep(bmBack);
  int32 depth = 24, rb = 0, size = 0;
  Rect all{};
  std::vector<uInt8> p1(256), p2(256);
  ASSERT_EQ(IGetBits(wdib, 0, &depth, &all, &rb, &size, p1.data(), nullptr), kNoErr);
  // These are passed by address, so they are cleared to give the second call the same inputs as
  // the first. Both buffers start zeroed, which makes the bytes beyond the pixels equal and lets
  // the whole vectors be compared.
  all = {};
  rb = 0;
  size = 0;
  ASSERT_EQ(IGetBits(bmBack, 0, &depth, &all, &rb, &size, p2.data(), nullptr), kNoErr);
  EXPECT_EQ(p1, p2);
  ImageNumber pictBack = 0;
  ASSERT_EQ(IGetResImage(out, ImgPict, 602, &pictBack, 1), kNoErr);
  Keep(pictBack);
  ImageEntry pe;
  ASSERT_TRUE(IGetEntry(pictBack, &pe));
  bool image = false, rect = false;
  // The picture is decoded record by record: the painted rectangle must survive storing while the
  // record that draws the family must be dropped.
  for (const auto& call : panelkit::DecodePict(reinterpret_cast<Handle>(uintptr_t(pe.data1)))) {
    image |= call.op == kPictOpIDraw;
    rect |= call.op == kPictOpPaintRect;
  }
  EXPECT_TRUE(rect);
  EXPECT_FALSE(image);
  ISetPort(0, nullptr);
  EXPECT_EQ(RCloseFile(out), kNoErr);
}

// ---- Bit-copy pictures ----

TEST_F(ImageFileTest, BitCopyPicturesGiveTheirPixelsBack) {
  // An 8-bit 20 x 10 device-independent block: rows 10, columns 20.
  const int32 w = 20, h = 10;
  // The block is a 40-byte header, 256 colours of 4 bytes and the pixels. A width of 20 is a
  // multiple of 4, so the rows need no padding.
  Handle dib = AZNewHandleClear(40 + 1024 + w * h);
  DIBMakeHeader(*dib, w, h, 8);
  reinterpret_cast<BITMAPINFOHEADER*>(*dib)->biClrUsed = 256;
  // A device-independent bitmap with positive height stores its bottom row first, so row y goes to
  // stored row h - 1 - y. The values run from 0 at the top left to 199 at the bottom right and fit
  // a byte.
  for (int32 y = 0; y < h; ++y)
    for (int32 x = 0; x < w; ++x) (*dib)[40 + 1024 + (h - 1 - y) * w + x] = uInt8(x + 20 * y);
  ImageNumber pict = 0;
  ASSERT_EQ(DIBToDSIM(&pict, dib), kNoErr);
  Handle array = DZNewHandle(0);
  IGetPictBits(pict, array);
  ASSERT_EQ(DZGetHandleSize(array), 8 + w * h);
  int32 head[2];
  memcpy(head, *array, 8);
  EXPECT_EQ(head[0], 10);
  EXPECT_EQ(head[1], 20);
  // The array comes back with the top row first. Index 45 is row 2, column 5, and holds 5 + 40 =
  // 45.
  for (int32 i = 0; i < w * h; ++i) ASSERT_EQ(uInt8((*array)[8 + i]), uInt8(i % 20 + 20 * (i / 20)));
  // A record with empty bounds, or pixels past its record, leaves the array as it was.
  ImageEntry e;
  ASSERT_TRUE(IGetEntry(pict, &e));
  uInt8* s = reinterpret_cast<uInt8*>(*reinterpret_cast<Handle>(uintptr_t(e.data1)));
  // Offset 18 passes the length word (4), the operation code and byte count of the record (6), the
  // pixel byte count (4) and the top and left of the bounds (4).
  BEPut16(s + 4 + 6 + 4 + 4, 0);  // bottom 0: no rows
  IGetPictBits(pict, array);
  EXPECT_EQ(DZGetHandleSize(array), 8 + w * h);
  BEPut16(s + 4 + 6 + 4 + 4, 10);
  BEPut32(s + 4 + 6, 0x7FFFFFF0);  // a byte count past the record
  // A size of 3 differs from the 208 bytes of a successful call, so an array that was wrongly
  // refilled would show.
  ASSERT_EQ(DZSetHandleSize(array, 3), kNoErr);
  IGetPictBits(pict, array);
  EXPECT_EQ(DZGetHandleSize(array), 3);
  ASSERT_EQ(DZDisposeHandle(array), kNoErr);
  ASSERT_EQ(IDispose(pict), kNoErr);
  // A bad depth or header size is refused.
  reinterpret_cast<BITMAPINFOHEADER*>(*dib)->biBitCount = 16;
  EXPECT_EQ(DIBToDSIM(&pict, dib), kErrImageNotFound);
  // The depth is put back first, so that the next refusal can come only from the header size.
  reinterpret_cast<BITMAPINFOHEADER*>(*dib)->biBitCount = 8;
  reinterpret_cast<BITMAPINFOHEADER*>(*dib)->biSize = 20;
  EXPECT_EQ(DIBToDSIM(&pict, dib), kErrImageNotFound);
  ASSERT_EQ(AZDisposeHandle(dib), kNoErr);
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(ImageFileTest, CreatedPicturesCountTheirDefinitionsAndCarryNoLiveMark) {
  // Records: a pen definition, a font definition, a rectangle; the length word is made right.
  std::vector<uInt8> recs;
  // Appends one record: a 16-bit operation code and a 32-bit byte count, both big-endian, then n
  // zero bytes. The count leaves out the 6 bytes of the head.
  auto add = [&recs](uInt16 op, uInt32 n) {
    uInt8 h[6];
    BEPut16(h, op);
    BEPut32(h + 2, n);
    recs.insert(recs.end(), h, h + 6);
    recs.resize(recs.size() + n);
  };
  add(kPictOpNewPen, 28);
  add(kPictOpNewFont, 4);
  add(kPictOpPaintRect, 8);
  // The length word stays 0 here and ICreatePict has to fill it in. The three records take 3 * 6 +
  // 28 + 4 + 8 = 58 bytes.
  Handle stream = DZNewHandleClear(int32(4 + recs.size()));
  memcpy(*stream + 4, recs.data(), recs.size());
  Rect b{0, 0, 10, 10};
  ImageNumber n = 0;
  // Asks for depth 0 and passes ImgLiveHandles on purpose: the checks below expect depth 24 and
  // the mark removed. The picture takes over the stream, so the test does not dispose it itself.
  ASSERT_EQ(ICreatePict(window_, &b, 0, stream, ImgLiveHandles, &n), kNoErr);
  ImageEntry e;
  ASSERT_TRUE(IGetEntry(n, &e));
  EXPECT_EQ(e.flags & (ImgLiveHandles | ImgRecordedHere), 0);
  EXPECT_NE(e.flags & ImgOwnsData, 0);
  uInt32 length;
  memcpy(&length, *stream, 4);
  EXPECT_EQ(length, recs.size());
  const PictRec* pr = reinterpret_cast<const PictRec*>(*reinterpret_cast<Handle>(uintptr_t(e.data2)));
  EXPECT_EQ(pr->defCount, 2u);
  EXPECT_EQ(pr->depth, 24u);
  ASSERT_EQ(IDispose(n), kNoErr);
  // A record past the end is logged.
  testkit::DebugCapture debug;
  Handle bad = DZNewHandleClear(4 + 10);
  BEPut16(*bad + 4, kPictOpPaintRect);
  // The stream has 4 bytes left after the record's head, but the record claims 99. The picture is
  // still created and the mismatch appears just in the debug log.
  BEPut32(*bad + 6, 99);
  ASSERT_EQ(ICreatePict(window_, &b, 8, bad, 0, &n), kNoErr);
  bool logged = false;
  for (const auto& l : debug.Lines()) logged |= l.find("ICreatePict: pictDataSize<0") != std::string::npos;
  EXPECT_TRUE(logged);
  ASSERT_EQ(IDispose(n), kNoErr);
  // Without a stream: a new empty one in the application zone when asked.
  ASSERT_EQ(ICreatePict(window_, &b, 8, nullptr, 0x20, &n), kNoErr);
  ASSERT_TRUE(IGetEntry(n, &e));
  EXPECT_TRUE(AZIsHandle(reinterpret_cast<Handle>(uintptr_t(e.data1))));
  ASSERT_EQ(IDispose(n), kNoErr);
}

// ---- Picture files ----

TEST_F(ImageFileTest, EveryPictureFileKindImportsAndDraws) {
  static const struct Case {
    const char* name;
    uInt16 kind;
    // clang-format off
  } kCases[] = {
      {"emf", ImgMetafile},   {"wmf", ImgMetafile},  {"placeable", ImgMetafile}, {"clip50000", ImgMetafile},
      {"clip50001", ImgMetafile}, {"clip50002", ImgMetafile}, {"bmp1", ImgPict}, {"bmp4", ImgPict},
      {"bmp8", ImgPict},      {"bmp24", ImgPict},    {"bmpcore8", ImgPict},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ImageFixFile* f = nullptr;
    for (const auto& x : kImageFixFiles)
      if (std::string(x.name) == c.name) f = &x;
    ASSERT_NE(f, nullptr);
    testkit::PathBox path(Write(c.name, f->data, f->size));
    ImageNumber n = 0;
    ASSERT_EQ(IGetFile(path.p, &n, 1), kNoErr);
    Keep(n);
    EXPECT_EQ(IGetKind(n), c.kind);
    // A fresh blue port for each file, so no pixel from the previous one can satisfy the checks.
    Port(60, 60, kBlue);
    Rect dst{10, 10, 50, 50};
    (void)IDraw(n, nullptr, &dst, 0, 0xFFFFFF, 0, 0xFFFFFF);
    const std::vector<uInt32> px = drawtest::ReadPort(60, 60);
    if (c.kind == ImgMetafile) {
      // Pixels are indexed as y * 60 + x. Point (30, 30) is the middle of the target and (12, 12)
      // lies just inside its corner, where a metafile paints nothing. Bitmaps cover the target, so
      // for them the untouched point is (5, 5), outside it.
      EXPECT_EQ(px[30 * 60 + 30], kRed);
      EXPECT_EQ(px[12 * 60 + 12], kBlue) << "the frame's corner shows the port";
    } else {
      EXPECT_NE(px[30 * 60 + 30], kBlue);
      EXPECT_EQ(px[5 * 60 + 5], kBlue);
    }
  }
  EXPECT_TRUE(testkit::Alerts().empty());
  // The bitmap files' pixels come back as the file holds them.
  for (const char* name : {"bmp8", "bmp24"}) {
    const ImageFixFile* f = nullptr;
    for (const auto& x : kImageFixFiles)
      if (std::string(x.name) == name) f = &x;
    testkit::PathBox path(Write(std::string(name) + "-bits", f->data, f->size));
    ImageNumber n = 0;
    ASSERT_EQ(IGetFile(path.p, &n, 0), kNoErr);
    Keep(n);
    Handle a = DZNewHandle(0);
    IGetPictBits(n, a);
    const bool deep = std::string(name) == "bmp24";
    ASSERT_EQ(DZGetHandleSize(a), 8 + 20 * 10 * (deep ? 3 : 1));
    const uInt8* p = reinterpret_cast<const uInt8*>(*a) + 8;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) {
        if (deep) {
          // Pixels are packed 3 bytes each without row padding. At x 3, y 2 the offset is (2 * 20
          // + 3) * 3 = 129, and the bytes there are 36, 50 and 128.
          ASSERT_EQ(p[(y * 20 + x) * 3], uInt8(x * 12 % 256));
          ASSERT_EQ(p[(y * 20 + x) * 3 + 1], uInt8(y * 25 % 256));
          ASSERT_EQ(p[(y * 20 + x) * 3 + 2], 128);
        } else {
          ASSERT_EQ(p[y * 20 + x], uInt8((x + 20 * y) % 256));
        }
      }
    DZDisposeHandle(a);
  }
}

TEST_F(ImageFileTest, BadPictureFilesAnswer16AndAlertOnceWhenAsked) {
  for (const auto& f : kImageFixFiles) {
    // A search that may start only at position 0 is a prefix test, so fixtures not named "bad-"
    // are skipped.
    if (std::string(f.name).rfind("bad-", 0) != 0) continue;
    for (int32 alert = 0; alert < 2; ++alert) {
      SCOPED_TRACE(std::string(f.name) + (alert ? " with the alert" : ""));
      testkit::ZoneBalance zones;
      const int32 entries = LiveEntries(), objects = DHostObjectCount();
      testkit::PathBox path(Write(f.name, f.data, f.size));
      ImageNumber n = 5;
      EXPECT_EQ(IGetFile(path.p, &n, alert), kErrImageNotFound);
      EXPECT_EQ(n, 0);
      EXPECT_EQ(LiveEntries(), entries);
      EXPECT_EQ(DHostObjectCount(), objects);
      // The alert argument doubles as the expected count: no message when it is 0, exactly one
      // when it is 1.
      ASSERT_EQ(testkit::Alerts().size(), size_t(alert));
      if (alert) {
        EXPECT_EQ(testkit::Alerts()[0],
                  "Quarvex could not import the picture.  Possible reasons include:\r"
                  "the file may not contain a valid picture type, the file may be in use by another application, "
                  "the file may be corrupt, or there may not be enough available memory.");
      }
    }
  }
}

// ---- Clipboard, printing and cursors ----

TEST_F(ImageFileTest, TheClipboardTakesBitmapsAndMetafilesOnly) {
  Port(10, 10, kRed);
  ImageNumber bm = 0;
  // Height 8 and width 12 differ, so swapped dimensions would show in the clipboard bitmap.
  Rect r{0, 0, 8, 12};
  ASSERT_EQ(INewOffscreen(window_, &r, 0, &bm), kNoErr);
  Keep(bm);
  {
    SavedPort sp{};
    ASSERT_EQ(IOpen(bm, &sp), kNoErr);
    (void)DSelectNormPen(kRed, 0);
    (void)DPaintRect(&r);
    (void)IClose(bm, &sp);
  }
  ASSERT_EQ(ISetClipboard(bm), kNoErr);
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The clipboard owns this bitmap. It is read before CloseClipboard, taken out of the context
  // again and not deleted here.
  HBITMAP got = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
  ASSERT_NE(got, nullptr);
  BITMAP info{};
  ASSERT_TRUE(GetObjectA(got, sizeof info, &info));
  EXPECT_EQ(info.bmWidth, 12);
  EXPECT_EQ(info.bmHeight, 8);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, got);
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(255, 0, 0));
  SelectObject(dc, old);
  DeleteDC(dc);
  CloseClipboard();
  ImageNumber mf = 0;
  ASSERT_EQ(IGetResImage(rsrc_, ImgMetafile, 128, &mf, 1), kNoErr);
  Keep(mf);
  ASSERT_EQ(ISetClipboard(mf), kNoErr);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_NE(GetClipboardData(CF_ENHMETAFILE), nullptr);
  CloseClipboard();
  // A picture leaves the clipboard empty.
  ImageNumber pict = 0;
  ASSERT_EQ(IGetResImage(rsrc_, ImgPict, 128, &pict, 1), kNoErr);
  Keep(pict);
  // The call succeeds although a picture has no clipboard form. The metafile from the step before
  // was still there, so a count of 0 shows that the old contents were removed.
  ASSERT_EQ(ISetClipboard(pict), kNoErr);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(CountClipboardFormats(), 0);
  CloseClipboard();
}

TEST_F(ImageFileTest, PrintingDrawsTheWholeBitmapWithoutBands) {
  Port(10, 10, kRed);
  ImageNumber bm = 0;
  Rect r{0, 0, 18, 36};
  ASSERT_EQ(INewOffscreen(window_, &r, 24, &bm), kNoErr);
  Keep(bm);
  {
    SavedPort sp{};
    ASSERT_EQ(IOpen(bm, &sp), kNoErr);
    (void)DSelectNormPen(kRed, 0);
    (void)DPaintRect(&r);
    (void)IClose(bm, &sp);
  }
  ISetPort(0, nullptr);
  // A memory context stands for the printer: the bitmap scaled by its resolution over 72 and the
  // print scale.
  panelkit::OffscreenDIB page(200, 100);
  const int32 dpi = GetDeviceCaps(page.DC(), LOGPIXELSX);
  // The print scale outlasts the call, so it is set back to 1.0 before the metafile drawing below.
  ISetPrintScale(2.0);
  ASSERT_EQ(IDrawToPrinter(bm, 0, page.DC()), kNoErr);
  ISetPrintScale(1.0);
  // The print scale divides. At 96 dots per inch the 36 by 18 bitmap becomes 36 * 96 / 72 / 2 = 24
  // wide and 12 high. The checks then want red at the last pixel inside and white one step beyond
  // each edge.
  const int32 w = int32(36 * dpi / 72.0 / 2.0), h = int32(18 * GetDeviceCaps(page.DC(), LOGPIXELSY) / 72.0 / 2.0);
  EXPECT_EQ(page.Pixel(w - 1, h - 1), RGB(255, 0, 0));
  EXPECT_EQ(page.Pixel(w, 0), RGB(255, 255, 255));
  EXPECT_EQ(page.Pixel(0, h), RGB(255, 255, 255));
  // A metafile context records the drawing.
  HDC meta = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(IDrawToPrinter(bm, 0, meta), kNoErr);
  // Closing the context ends it and hands back the metafile, which the test must delete.
  HENHMETAFILE mf = CloseEnhMetaFile(meta);
  ENHMETAHEADER hdr{};
  ASSERT_TRUE(GetEnhMetaFileHeader(mf, sizeof hdr, &hdr));
  // An enhanced metafile has a header and an end record even when empty, so more than 2 means that
  // something was drawn.
  EXPECT_GT(hdr.nRecords, 2u);
  DeleteEnhMetaFile(mf);
  // Only bitmaps print.
  ImageNumber pict = 0;
  ASSERT_EQ(IGetResImage(rsrc_, ImgPict, 128, &pict, 1), kNoErr);
  Keep(pict);
  EXPECT_EQ(IDrawToPrinter(pict, 0, page.DC()), kErrNotSupported);
}

TEST_F(ImageFileTest, WindowCursorsAreKeptByTheirWindow) {
  ImageNumber cur = 0;
  ASSERT_EQ(IGetResImage(rsrc_, ImgCursor, 128, &cur, 1), kNoErr);
  Keep(cur);
  ISetWindowCursor(cur, window_);
  EXPECT_EQ((*window_)->cursorId, cur);
  ISetWindowCursor(-1, window_);
  EXPECT_EQ((*window_)->cursorId, -1);
  ImageNumber wait = 0;
  ASSERT_EQ(IGetResImage(rsrc_, ImgCursor, -2, &wait, 1), kNoErr);
  // The cursor loaded by id -2 gets that same number as its image number. The cast compares it as
  // a signed 16-bit value. It is not passed to Keep, so TearDown does not dispose it.
  EXPECT_EQ(int16(wait), -2);
}

}  // namespace
