// Drag items over a drag of panel objects (a type definition carries its definition's path) and
// over a drop from another program, the pass-through operations, which objects take drops, and
// the key focus at a drag's end.
#include "dragsup.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "dropdata.h"
#include "instr.h"
#include "memory.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "testkit.h"

namespace {

using panelkit::PanelBuilder;

// The arguments run top, left, bottom, right, and each is cut to 16 bits, so a coordinate outside
// -32768..32767 would wrap.
Rect R(int t, int l, int b, int r) { return Rect{int16(t), int16(l), int16(b), int16(r)}; }

// The caller owns the result and frees it with FDisposePath. A failed conversion is recorded but
// does not stop the test.
Path MakePath(const std::string& text) {
  Path p = nullptr;
  EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(text.data()), int32(text.size()), &p), kNoErr);
  return p;
}
// Null or unconvertible paths give "<bad>", so a comparison fails with a readable value instead of
// reading through a null path.
std::string PathText(Path p) {
  struct {
    // Goes in as the size of text and is read back as the length of the written path, which bounds
    // the string built from it.
    int32 n;
    char text[600];
  } buf{600, {}};
  if (!p || FPathToText(p, &buf) != kNoErr) return "<bad>";
  return std::string(buf.text, size_t(buf.n));
}

TEST(DragItems, AnInternalDragOfATypeDefinition) {
  PanelBuilder b;
  const ObjID typeDef = b.AddControl(kClassTypeDefinition, R(10, 10, 30, 60));
  const ObjID noPath = b.AddControl(kClassTypeDefinition, R(40, 10, 60, 60));
  const ObjID numeric = b.AddControl(kClassNumeric, R(70, 10, 90, 60));
  ASSERT_NE(typeDef, 0u);
  // The definition VI of the first holds its file's path; the second's holds none.
  VIRecord** vi = reinterpret_cast<VIRecord**>(AZNewHandleClear(int32(sizeof(VIRecord))));
  // Left as cleared, so its path stays null.
  VIRecord** empty = reinterpret_cast<VIRecord**>(AZNewHandleClear(int32(sizeof(VIRecord))));
  Path defPath = MakePath("C:\\defs\\gauge.ctl");
  (*vi)->path = defPath;
  // The field keeps the handle as a 32-bit integer, which holds a whole pointer only in a 32-bit
  // build.
  PanelObj<TypeDefObject>(b.heap(), typeDef)->runWord40 = uInt32(uintptr_t(vi));
  PanelObj<TypeDefObject>(b.heap(), noPath)->runWord40 = uInt32(uintptr_t(empty));
  // The order here gives the item indexes used below: 0 has a path, 1 is a type definition without
  // one, 2 is no type definition.
  const ObjID list = b.NewList({typeDef, noPath, numeric});

  DragIterator it;
  DragIterInitObjects(b.heap(), list, &it);
  EXPECT_EQ(it.count, 3);
  EXPECT_EQ(it.kind, int32(kDropInternal));
  EXPECT_EQ(DragIterIsInternal(it, 0, 0), 1);
  // Indexes 3 and -1 lie just outside the list's 0..2 and must be refused like an item without a
  // path.
  static const struct {
    int32 i, isPath, atPathControl, atString;
    MgErr err;
  } kItems[] = {{0, 1, 1, 0, kNoErr},
                {1, 0, 0, 0, kErrBadArg},
                {2, 0, 0, 0, kErrBadArg},
                {3, 0, 0, 0, kErrBadArg},
                {-1, 0, 0, 0, kErrBadArg}};
  for (const auto& c : kItems) {
    SCOPED_TRACE(c.i);
    EXPECT_EQ(DragItemIsPath(it, c.i, 0), c.isPath);
    EXPECT_EQ(DragItemIsPathAtType(it, c.i, kClassPath), c.atPathControl);
    EXPECT_EQ(DragItemIsPathAtType(it, c.i, kClassString), c.atString);
    EXPECT_EQ(DragItemIsText(it, c.i, 0), 0);
    // Reset for each item, so that a non-null value afterwards can only come from the call.
    Path p = nullptr;
    EXPECT_EQ(DragItemGetPath(it, c.i, &p), c.err);
    ASSERT_NE(p, nullptr);  // made (empty) in any case
    if (c.err == kNoErr) { EXPECT_EQ(PathText(p), "C:\\defs\\gauge.ctl"); }
    FDisposePath(p);
  }
  Handle text = AZNewHandleClear(4);
  // The handle is valid here, so the error comes from the item: a dragged type definition offers a
  // path but no text.
  EXPECT_EQ(DragItemGetText(it, 0, text), kErrBadArg);
  AZDisposeHandle(text);
  // Without a list: nothing to count, no path and no failure.
  EXPECT_EQ(DragIterSetList(&it, 0), 1);
  EXPECT_EQ(it.count, 0);
  Path p = nullptr;
  // Unlike a bad index in a list, which fails yet still makes an empty path, a missing list
  // succeeds and leaves p null, so there is nothing to dispose of.
  EXPECT_EQ(DragItemGetPath(it, 0, &p), kNoErr);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(DragIterSetList(&it, list), 1);
  EXPECT_EQ(it.count, 3);
  // The pass-throughs and the item word.
  EXPECT_EQ(DragIterPassArg1(it, 0, 0), uInt32(uintptr_t(b.heap())));
  EXPECT_EQ(DragPassArg4(it, 0, 0), 3);
  // 77 is an arbitrary marker that DragPassArg2 must hand back from the iterator.
  EXPECT_EQ(DragRecSetItem(&it, 77), 1);
  EXPECT_EQ(DragPassArg2(it, 0, 0), 77u);
  DragIterInitObjects(nullptr, list, &it);
  EXPECT_EQ(it.count, 0);
  FDisposePath(defPath);
  AZDisposeHandle(reinterpret_cast<Handle>(vi));
  AZDisposeHandle(reinterpret_cast<Handle>(empty));
}

TEST(DragItems, AnExternalDragOfFilesAndText) {
  droptest::TestData data;
  data.offerFiles = data.offerText = true;
  data.files = droptest::FileList({"C:\\in\\a.vi", "C:\\in\\b.vi"});
  // The length 5 takes in the literal's terminating zero: x, CR, LF, y, NUL. The three characters
  // expected below show that the text ends before the zero and that CR LF becomes a single LF.
  data.text = std::string("x\r\ny", 5);
  DropRecord r = nullptr;
  ASSERT_EQ(DropNewRecord(&r, &data), kNoErr);
  DragIterator it;
  ASSERT_EQ(DragIterInitDrop(r, kDropOle, &it), kNoErr);
  // The files alone set the count; the text offered beside them adds no third item, but makes both
  // items count as text too.
  EXPECT_EQ(it.count, 2);
  EXPECT_EQ(DragIterIsInternal(it, 0, 0), 0);
  for (int32 i = 0; i < 2; ++i) {
    EXPECT_EQ(DragItemIsPath(it, i, 0), 1);
    EXPECT_EQ(DragItemIsPathAtType(it, i, kClassPath), 1);
    EXPECT_EQ(DragItemIsText(it, i, 0), 1);
    Path p = nullptr;
    ASSERT_EQ(DragItemGetPath(it, i, &p), kNoErr);
    EXPECT_EQ(PathText(p), i == 0 ? "C:\\in\\a.vi" : "C:\\in\\b.vi");
    FDisposePath(p);
  }
  Handle text = AZNewHandleClear(4);
  ASSERT_EQ(DragItemGetText(it, 0, text), kNoErr);
  // The handle holds an int32 length followed by the characters from byte 4, with the length taken
  // from that word.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*text + 4), size_t(*reinterpret_cast<int32*>(*text))), "x\ny");
  AZDisposeHandle(text);
  // A null text handle is a failure report.
  testkit::ClearAlerts();
  EXPECT_EQ(DragItemGetText(it, 0, nullptr), kErrBadArg);
  EXPECT_FALSE(testkit::Alerts().empty());
  // Drops the alert provoked on purpose, so that it cannot show up in a later check.
  testkit::ClearAlerts();
  DropDisposeRecord(r);
  // The data is a local of this test, so the disposed record must not keep a reference to it.
  EXPECT_EQ(data.refs, 1);
}

TEST(DragItems, WhichObjectsTakeDrops) {
  PanelBuilder b;
  const ObjID ctl = b.AddControl(kClassPath, R(10, 10, 30, 60));
  // Parts 12 and 13 share anchor 3 but differ in the result, so the part id decides there and not
  // the anchor.
  static const struct {
    int16 partId, anchor;
    int32 takes;
  } kCases[] = {{5, 0, 1}, {10, 3, 1}, {11, 3, 1}, {12, 3, 1}, {16, 3, 1}, {22, 3, 1}, {13, 3, 0}, {1, 2, 0}};
  for (const auto& c : kCases) {
    const ObjID part = b.AddPart(ctl, kClassPath, c.partId, 0, R(10, 10, 20, 20), c.anchor);
    EXPECT_EQ(DragAcceptsKind(b.heap(), part), c.takes) << c.partId << " anchored to " << c.anchor;
  }
  // Object id 0 stands for no object and takes no drop.
  EXPECT_EQ(DragAcceptsKind(b.heap(), 0), 0);
}

}  // namespace
