// Drops from other programs through OLE: the drop target's interface called as the host calls it
// with a data object of the test's own, its registration for document windows, and the
// data-object readers with text and file lists that come from another program.
#include "droptgt.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "dragdrop.h"
#include "dropdata.h"
#include "eventq.h"
#include "filemgr.h"
#include "memory.h"
#include "panelkit.h"
#include "testkit.h"
#include "window.h"

namespace {

using droptest::FileList;
using droptest::TestData;

struct Seen {
  int32 code, kind;
  uInt32 local, global;
  int32 items, hasText, hasFile;
};
std::vector<Seen> gSeen;
int32 gAnswer = 0;

int32 Handler(WEvent* ev, uInt32) {
  DropRecord r = reinterpret_cast<DropRecord>(uintptr_t(ev->data[2]));
  gSeen.push_back({ev->code, int32(ev->data[3]), ev->data[0], ev->data[1], DropCountItems(r, kDropOle),
                   DropItemHasText(r, 0, kDropOle), DropItemHasFile(r, 0, kDropOle)});
  return gAnswer;
}
int32 Ignore(WEvent*, uInt32) { return 0; }

class DropTargetTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(host_.Begin());
    frame_ = host_.hwnd();
    gSeen.clear();
    gAnswer = 0;
    live_ = DropTargetLiveCount();
  }
  void TearDown() override {
    for (WindowRec** w : made_) WDispose(w);
    (void)WEventLoop(0, 0);
    (void)WEventLoop(0, 0);
    host_.End();
    EXPECT_EQ(DropTargetLiveCount(), live_);
  }
  WindowRec** Make(uInt32 kind) {
    static const uInt8 kTitle[] = "\x04Drop";
    Rect r{100, 100, 200, 300};
    WindowRec** w = WNew(kind, kTitle, Ignore, &r, 0, 1, 0);
    EXPECT_NE(w, nullptr);
    if (w) made_.push_back(w);
    return w;
  }
  panelkit::HostFrame host_;
  HWND frame_ = nullptr;
  int32 live_ = 0;
  std::vector<WindowRec**> made_;
};

IDropTarget* Iface(DropTarget* t) { return reinterpret_cast<IDropTarget*>(t); }

// The four calls by the handler's answer; a null data object; a window without a handler; and
// the references of the data object and the target balancing at the end.
TEST_F(DropTargetTest, TheFourCallsAnswerByTheHandler) {
  WindowRec** w = Make(wkDocument);
  ASSERT_NE(w, nullptr);
  (*w)->dropHandler = Handler;
  DropTarget* target = DropTargetNew((*w)->host);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->refs, 0);
  IDropTarget* t = Iface(target);
  EXPECT_EQ(t->AddRef(), 1u);
  // Identity and drop-target interfaces give the object with a reference; others nothing.
  void* out = nullptr;
  EXPECT_EQ(t->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, t);
  EXPECT_EQ(t->QueryInterface(IID_IDropTarget, &out), S_OK);
  EXPECT_EQ(target->refs, 3);
  out = t;
  EXPECT_EQ(t->QueryInterface(IID_IDataObject, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(t->Release(), 2u);
  EXPECT_EQ(t->Release(), 1u);

  TestData data;
  data.offerText = true;
  data.text = std::string("hello", 6);
  POINT origin{0, 0};
  ClientToScreen(static_cast<HWND>((*w)->host), &origin);
  const POINTL at{origin.x + 7, origin.y + 5};
  const uInt32 local = 5u | 7u << 16, global = uInt32(at.y) | uInt32(at.x) << 16;
  for (int32 answer : {0, 1}) {
    SCOPED_TRACE(answer);
    gAnswer = answer;
    gSeen.clear();
    const DWORD want = answer == 0 ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(t->DragEnter(&data, 0, at, &effect), S_OK);
    EXPECT_EQ(effect, want);
    EXPECT_EQ(data.refs, 2);  // kept while the drag is over the window
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(t->DragOver(0, at, &effect), S_OK);
    EXPECT_EQ(effect, want);
    EXPECT_EQ(t->DragLeave(), S_OK);
    EXPECT_EQ(data.refs, 1);
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(t->Drop(&data, 0, at, &effect), S_OK);
    EXPECT_EQ(effect, want);
    EXPECT_EQ(data.refs, 1);
    ASSERT_EQ(gSeen.size(), 4u);
    const int32 codes[] = {weDragEnter, weDragOver, weDragLeave, weDropFiles};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(gSeen[i].code, codes[i]);
      EXPECT_EQ(gSeen[i].kind, kDropOle);
      EXPECT_EQ(gSeen[i].items, 1);
      EXPECT_EQ(gSeen[i].hasText, 1);
      EXPECT_EQ(gSeen[i].hasFile, 0);
      if (codes[i] != weDragLeave) {
        EXPECT_EQ(gSeen[i].global, global);
        EXPECT_EQ(gSeen[i].local, local);
      }
    }
  }
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(t->DragEnter(nullptr, 0, at, &effect), E_INVALIDARG);
  EXPECT_EQ(t->Drop(nullptr, 0, at, &effect), E_INVALIDARG);
  // Without a handler every drag is refused.
  (*w)->dropHandler = nullptr;
  gAnswer = 0;
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(t->DragEnter(&data, 0, at, &effect), S_OK);
  EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(t->Drop(&data, 0, at, &effect), S_OK);
  EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
  EXPECT_EQ(data.refs, 1);
  EXPECT_EQ(DropTargetLiveCount(), live_ + 1);
  EXPECT_EQ(t->Release(), 0u);  // deleted
  EXPECT_EQ(DropTargetLiveCount(), live_);
}

// Document windows register a target while OLE is up; the host then refuses a second one; a
// window refusing drops revokes it; revoking no target answers 1.
TEST_F(DropTargetTest, DocumentWindowsAreRegistered) {
  const bool wasStarted = OleStarted() != 0;
  OleStartup();
  if (!OleStarted()) GTEST_SKIP() << "OLE could not be started on this thread";
  WindowRec** w = Make(wkDocument);
  ASSERT_NE(w, nullptr);
  ASSERT_NE((*w)->dropTarget, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  DropTarget* other = DropTargetNew(host);
  Iface(other)->AddRef();
  EXPECT_EQ(RegisterDragDrop(host, Iface(other)), DRAGDROP_E_ALREADYREGISTERED);
  WRefuseDrops(w);
  EXPECT_EQ((*w)->dropTarget, nullptr);
  EXPECT_EQ(RegisterDragDrop(host, Iface(other)), S_OK);  // free again
  EXPECT_EQ(RevokeDragDrop(host), S_OK);
  Iface(other)->Release();
  EXPECT_EQ(DropTargetRevoke(host, nullptr), kErrBadArg);
  // A floating window takes no drops of its own.
  WindowRec** f = Make(wkFloating);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ((*f)->dropTarget, nullptr);
  // Windows made later by other tests register nothing unless they start OLE themselves.
  WRefuseDrops(f);
  if (!wasStarted) {
    for (WindowRec** m : made_) WRefuseDrops(m);
    OleShutdown();
  }
}

std::string TextOf(Handle h) {
  const int32 n = *reinterpret_cast<int32*>(*h);
  return std::string(reinterpret_cast<const char*>(*h + 4), size_t(n));
}

// Text arrives with LF line ends, its length up to its terminator or to the end of its block.
TEST(DataObjText, LineEndsAndTheBlockBound) {
  static const struct {
    const char* name;
    std::string block, want;
  } kCases[] = {
      {"CR LF and CR", std::string("one\r\ntwo\rthree\0", 15), "one\ntwo\nthree"},
      {"stops at its terminator", std::string("hi\0junk\0", 8), "hi"},
      {"no terminator: the block ends it", "abc", "abc"},
      {"empty", std::string("\0", 1), ""},
  };
  testkit::ZoneBalance balance;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TestData data;
    data.offerText = true;
    data.text = c.block;
    DropRecord r = nullptr;
    ASSERT_EQ(DropNewRecord(&r, &data), kNoErr);
    EXPECT_EQ(DataObjHasText(r), 1);
    EXPECT_EQ(DataObjHasFiles(r), 0);
    EXPECT_EQ(DropCountItems(r, kDropOle), 1);
    Handle text = AZNewHandle(4);
    ASSERT_EQ(DropGetItemText(r, 0, text, kDropOle), kNoErr);
    EXPECT_EQ(TextOf(text), c.want);
    EXPECT_EQ(AZGetHandleSize(text), int32(c.want.size()) + 4);
    // A shell drop carries no text: nothing copied.
    EXPECT_EQ(DropGetItemText(r, 0, text, kDropShell), kNoErr);
    EXPECT_EQ(TextOf(text), c.want);
    DropDisposeRecord(r);
    AZDisposeHandle(text);
    EXPECT_EQ(data.refs, 1);
  }
  // A data object without text answers 2 and leaves the handle alone.
  TestData none;
  DropRecord r = nullptr;
  ASSERT_EQ(DropNewRecord(&r, &none), kNoErr);
  Handle text = AZNewHandleClear(4);
  EXPECT_EQ(DataObjGetText(r, text), kErrMemFull);
  EXPECT_EQ(AZGetHandleSize(text), 4);
  DropDisposeRecord(r);
  AZDisposeHandle(text);
}

std::string PathText(Path p) {
  struct {
    int32 n;
    char text[600];
  } buf{600, {}};
  if (FPathToText(p, &buf) != kNoErr) return "<bad>";
  return std::string(buf.text, size_t(buf.n));
}

// File lists of an OLE drop: plain names, a name that does not fit, and lists that do not lie
// inside their block or never end are refused without reading past it.
TEST(DataObjFiles, ListsAndTheirFaults) {
  const std::string longName = "C:\\" + std::string(300, 'n') + ".vi";
  using S = std::vector<std::string>;
  const struct {
    const char* name;
    std::string list;
    int32 count;
    S paths;  // "" where the path is refused
  } kCases[] = {
      {"two files", FileList({"C:\\a dir\\x.vi", "D:\\b.txt"}), 2, S{"C:\\a dir\\x.vi", "D:\\b.txt"}},
      {"a file named like a shortcut", FileList({"C:\\x.LNK.txt"}), 1, S{"C:\\x.LNK.txt"}},
      {"a name that does not fit", FileList({longName, "C:\\c.vi"}), 2, S{"", "C:\\c.vi"}},
      {"names outside the block", FileList({"C:\\a.vi"}, 4096), 0, S{}},
      {"no end to the list", FileList({"C:\\a.vi"}, sizeof(DROPFILES), false), 0, S{}},
      {"names over the header", FileList({"C:\\a.vi"}, 2), 0, S{}},
  };
  testkit::ZoneBalance balance;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TestData data;
    data.offerFiles = true;
    data.files = c.list;
    DropRecord r = nullptr;
    ASSERT_EQ(DropNewRecord(&r, &data), kNoErr);
    EXPECT_EQ(DataObjHasFiles(r), 1);
    EXPECT_EQ(DataObjCountFiles(r), c.count);
    EXPECT_EQ(DropCountItems(r, kDropOle), c.count);
    ASSERT_EQ(DropBuildItemFlags(r, kDropOle), kNoErr);
    for (int32 i = 0; i < c.count; ++i) {
      EXPECT_EQ(DropItemIsFile(r, i), 1);
      Path p = nullptr;
      const MgErr e = DropGetItemPath(r, i, &p, kDropOle);
      EXPECT_EQ(e, c.paths[size_t(i)].empty() ? kErrFileNotFound : kNoErr) << i;
      if (e == kNoErr) { EXPECT_EQ(PathText(p), c.paths[size_t(i)]); }
      if (p) FDisposePath(p);
    }
    Path p = nullptr;
    EXPECT_EQ(DataObjGetFilePath(r, c.count, &p), kErrFileNotFound);
    EXPECT_EQ(p, nullptr);
    DropDisposeRecord(r);
    EXPECT_EQ(data.refs, 1);
  }
  // No file list: 2 from the getter, 0 files, one item.
  TestData none;
  DropRecord r = nullptr;
  ASSERT_EQ(DropNewRecord(&r, &none), kNoErr);
  Path p = nullptr;
  EXPECT_EQ(DataObjGetFilePath(r, 0, &p), kErrMemFull);
  EXPECT_EQ(DataObjCountFiles(r), 0);
  EXPECT_EQ(DropCountItems(r, kDropOle), 1);
  DropDisposeRecord(r);
}

}  // namespace
