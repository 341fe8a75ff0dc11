// The clipboard with another program, in a real window under the virtual display: the panel of
// fixtures/load/clipboard.json (a String and two i32 arrays) takes host keys, and a second
// process (qxclipclient, tools/clipclient.cpp) reads and writes the system clipboard. A frame of
// the window layer is the clipboard viewer, so that another program's change reaches the root
// window's handler as it does in the application. Text goes both ways; 1 MB of text, text with a
// NUL and a picture only are taken without a failure; Copy Data puts a picture of the copied
// elements there, Show Clipboard shows them and Paste Data grows the other array by them.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data.h"
#include "fixtures/load_fixtures.inc"
#include "fpselect.h"
#include "instr.h"
#include "livekit.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "qxmain.h"
#include "runkit.h"
#include "testkit.h"
#include "textmgr.h"
#include "window.h"

namespace {

std::string StringOf(Handle h) {
  if (h == nullptr || *h == nullptr) return "<none>";
  int32 n = 0;
  std::memcpy(&n, *h, 4);
  return std::string(reinterpret_cast<const char*>(*h) + 4, size_t(n));
}
std::string TextOfPart(ObjHeap heap, ObjID part) {
  if (part == 0) return "<no part>";
  auto rec = reinterpret_cast<TextRecord>(PanelObj<LabelObject>(heap, part)->text);
  return rec != nullptr ? StringOf(TGetText(rec)) : "<no text>";
}

class ClipboardLive : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    testkit::ClearAlerts();
    pictures_.Make();
    startup_ = WStartupComplete();
    WSetStartupComplete(1);
    savedKind_ = gClipboardKind;
    gClipboardKind = 0;
    InitInstr();
    ASSERT_NE(RootVI(), nullptr);
    clip_ = reinterpret_cast<ObjHeap>((*RootVI())->panelHeap);
    oldRoot_ = WGetHandler(kWRootWindow);
    WSetHandler(kWRootWindow, RunTimeEventHandler);
    SetCursorPos(0, 0);
    vi_ = std::make_unique<panelkit::WindowedVI>(kLoadVI_clipboard, sizeof kLoadVI_clipboard, "qxclip");
    ASSERT_NO_FATAL_FAILURE(vi_->Open([](ObjHeap heap) { panelkit::ValuesFromDefaults(heap); }));
    heap_ = vi_->heap();
    host_ = vi_->host();
    SetForegroundWindow(host_);
    SetFocus(host_);
    panelkit::Settle(host_, 500, 300);
    // The viewer: its first notice comes at once and is taken here.
    viewer_ = CreateWindowExA(0, kFrameClass, "", WS_POPUP, -10000, -10000, 10, 10, nullptr, nullptr,
                              static_cast<HINSTANCE>(WInstanceHandle()), nullptr);
    ASSERT_NE(viewer_, nullptr);
    (void)SetClipboardViewer(viewer_);
    Loop(300);
    testkit::ClearAlerts();
  }
  void TearDown() override {
    if (viewer_ != nullptr) DestroyWindow(viewer_);
    if (clip_ != nullptr && HeapRoot(clip_) != nullptr && HeapRoot(clip_)->window != nullptr) {
      WindowRec** open = HeapRoot(clip_)->window;
      CloseFPWindow(clip_, 0);
      (void)WFreeRecord(open);
    }
    if (vi_ != nullptr) ClearSelection(vi_->heap());
    vi_.reset();
    Loop(100);
    WSetHandler(kWRootWindow, oldRoot_);
    EndKeyFocus();
    DisposeInstr();
    gClipboardKind = savedKind_;
    for (const std::string& f : files_) DeleteFileA(f.c_str());
    WSetStartupComplete(startup_);
    pictures_.Forget();
    panelkit::EndWindowTest();
    for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
  }

  // The window layer's loop until done answers true, up to ms.
  static bool LoopUntil(const std::function<bool()>& done, int ms = 5000) {
    return panelkit::PumpUntil(
        [&] {
          (void)WEventLoop(0, 0);
          return done();
        },
        ms);
  }
  static void Loop(int ms) {
    (void)LoopUntil([] { return false; }, ms);
  }
  // An Edit menu command as the menu carries it out (Cut 3, Copy 4, Paste 5, Clear 6; Paste only
  // while it is enabled), then the window layer's loop. The menus' key equivalents (Ctrl+X, Ctrl+C,
  // Ctrl+V) come to the same commands through the run-time's menus, which this test does not make.
  enum { kCut = 3, kCopy = 4, kPaste = 5, kClear = 6, kCopyData = 125 };
  // The panel's window is the port, as while the window's menu is handled.
  void Edit(int32 command) {
    WindowRec** saved = nullptr;
    WSetup(vi_->window(), &saved);
    if (command != kPaste || HasKeyFocus(heap_)) EXPECT_EQ(PanelEditCommand(heap_, command) & kResNoMemory, 0u);
    else ADD_FAILURE() << "Paste is not enabled";
    WDone(saved);
    panelkit::LoopUntilIdle(300);
  }
  // The other program with its arguments; the window layer runs while it waits (the clipboard's
  // owner and viewer are asked by it): its exit code, -1 when it did not end in time. Meanwhile
  // this application is inactive, as when a person works in the other program: the window layer
  // takes a clipboard notice at once only then or outside its loop, and which of the two passes
  // here receives the notice is the host's timing.
  int Other(const std::string& args) {
    livekit::Child c;
    if (!c.Start(livekit::BuildDir() + "qxclipclient.exe", args, nullptr)) return -2;
    WSetAppInactive(1);
    const bool ended = LoopUntil([&] { return WaitForSingleObject(c.pi.hProcess, 0) == WAIT_OBJECT_0; }, 20000);
    // The notice the program sent before it ended is taken while still inactive.
    (void)LoopUntil([] { return true; });
    WSetAppInactive(0);
    return ended ? c.Wait(0) : -1;
  }
  // Starts the other program with arguments that end in a hold of the clipboard (the hold's ms
  // and the event it sets once it holds the clipboard are added here); answers once it holds it.
  // No message is taken meanwhile, so the notices of its change wait for the hold.
  bool StartHolding(livekit::Child* c, const std::string& args, int ms) {
    const std::string event = "qxclipheld" + std::to_string(GetCurrentProcessId());
    HANDLE held = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
    if (held == nullptr) return false;
    const bool ok =
        c->Start(livekit::BuildDir() + "qxclipclient.exe", args + " " + std::to_string(ms) + " " + event, nullptr) &&
        WaitForSingleObject(held, 20000) == WAIT_OBJECT_0;
    CloseHandle(held);
    return ok;
  }
  std::string TempFile(const char* stem) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    files_.push_back(std::string(dir) + stem + std::to_string(GetCurrentProcessId()) + ".txt");
    return files_.back();
  }
  // The other program puts the bytes on the clipboard.
  int PutText(const std::string& bytes) {
    const std::string f = TempFile("qxclipin");
    std::ofstream(f, std::ios::binary) << bytes;
    return Other("put-text \"" + f + "\"");
  }
  // What the other program reads as text ("<exit code N>" when it reads none).
  std::string OtherReads() {
    const std::string f = TempFile("qxclipout");
    DeleteFileA(f.c_str());
    const int code = Other("get-text \"" + f + "\"");
    return code == 0 ? testkit::ReadAll(f) : "<exit code " + std::to_string(code) + ">";
  }
  ObjID Control(int32 i) const {
    const ObjID elements = PanelObj<FrontPanelObject>(heap_, HeapRoot(heap_)->top)->cluster.elements;
    return PanelObj<FPDataControllerObject>(heap_, OListAt(heap_, elements, i))->control;
  }
  POINT Screen(int32 v, int32 h) const {
    const Rect port = (*vi_->window())->portRect;
    POINT p{h - port.left, v - port.top};
    ClientToScreen(host_, &p);
    return p;
  }
  // The String's text part, all of its text selected by a triple click.
  ObjID SelectAllOfTheString() {
    const ObjID text = OFindPart(heap_, Control(0), kPartText, 0);
    const Rect b = ObjHdr(heap_, text)->bounds;
    const POINT at = Screen((b.top + b.bottom) / 2, (b.left + b.right) / 2);
    SetCursorPos(at.x, at.y);
    panelkit::LoopUntilIdle(200);
    INPUT clicks[6] = {};
    for (int32 i = 0; i < 6; ++i) {
      clicks[i].type = INPUT_MOUSE;
      clicks[i].mi.dwFlags = i % 2 == 0 ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    }
    EXPECT_EQ(SendInput(6, clicks, sizeof(INPUT)), 6u);
    panelkit::LoopUntilIdle(500);
    return text;
  }
  // The text of the clipboard panel's label (its only item), or why there is none.
  std::string ClipboardLabel() const {
    const ObjID items = PanelObj<ClusterObject>(clip_, HeapRoot(clip_)->top)->items;
    if (items == 0 || OListCount(clip_, items) != 1) return "<items>";
    const ObjID label = OListAt(clip_, items, 0);
    return IsKindOfClass(clip_, label, kClassLabel) ? TextOfPart(clip_, label) : "<not a label>";
  }

  panelkit::RunTimePictures pictures_;
  panelkit::RunTimeFile runTime_;
  std::unique_ptr<panelkit::WindowedVI> vi_;
  ObjHeap heap_ = nullptr, clip_ = nullptr;
  HWND host_ = nullptr, viewer_ = nullptr;
  Bool32 startup_ = 0;
  int16 savedKind_ = 0;
  WEventHandler oldRoot_ = nullptr;
  std::vector<std::string> files_;
};

// Copy of the String's selected text puts it on the system clipboard, where the other program
// reads it, and into the clipboard panel (kind 4); Cut does the same and removes the text, Paste
// puts it back, Clear removes it and keeps the clipboard. Text the other program puts there
// arrives as kind 4 and Paste puts it over the String's selected text.
TEST_F(ClipboardLive, TextGoesBothWaysThroughTheSystemClipboard) {
  const ObjID text = SelectAllOfTheString();
  ASSERT_NE(HeapRoot(heap_)->keyFocus, 0u) << "the click gave the String no key focus";
  Edit(kCopy);
  EXPECT_EQ(gClipboardKind, 4);
  EXPECT_EQ(ClipboardLabel(), "hello");
  EXPECT_EQ(OtherReads(), "hello");
  Loop(200);
  EXPECT_EQ(gClipboardKind, 4) << "our own copy came back as a kind of its own";
  EXPECT_EQ(TextOfPart(heap_, text), "hello");
  (void)SelectAllOfTheString();
  Edit(kCut);
  EXPECT_EQ(TextOfPart(heap_, text), "");
  EXPECT_EQ(ClipboardLabel(), "hello");
  EXPECT_EQ(OtherReads(), "hello");
  Edit(kPaste);
  EXPECT_EQ(TextOfPart(heap_, text), "hello");
  (void)SelectAllOfTheString();
  Edit(kClear);
  EXPECT_EQ(TextOfPart(heap_, text), "");
  EXPECT_EQ(ClipboardLabel(), "hello");
  EXPECT_EQ(gClipboardKind, 4);

  ASSERT_EQ(PutText("from elsewhere"), 0);
  EXPECT_TRUE(LoopUntil([&] { return ClipboardLabel() == "from elsewhere"; })) << ClipboardLabel();
  EXPECT_EQ(gClipboardKind, 4);
  (void)SelectAllOfTheString();
  Edit(kPaste);
  EXPECT_EQ(TextOfPart(heap_, text), "from elsewhere");
}

// What another program may put there: 1 MB of text is imported whole, text with a NUL is
// imported up to the NUL, a picture alone is noticed and leaves the clipboard panel as it was;
// none is a failure, and a copy works afterwards.
TEST_F(ClipboardLive, AnotherProgramsTextAndPicturesAreTakenWithoutAFailure) {
  std::string big;
  for (int32 i = 0; big.size() < 1024 * 1024; ++i) big += "line " + std::to_string(i) + " of the megabyte\r\n";
  const struct {
    const char* name;
    std::string bytes;  // empty: a picture only
    std::string label;  // the clipboard panel's text afterwards
  } kCases[] = {
      {"a NUL inside", std::string("before\0after", 12), "before"},
      {"a picture only", "", "before"},
      {"a megabyte", big, ""},
  };
  // Line ends come in as the text layer keeps them (CR LF taken as one).
  auto plain = [](std::string t) {
    t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
    return t;
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int code = c.bytes.empty() ? Other("put-picture") : PutText(c.bytes);
    ASSERT_EQ(code, 0);
    const std::string want = plain(c.label.empty() ? big : c.label);
    if (c.bytes.empty()) {
      WSetAppInactive(1);
      EXPECT_TRUE(LoopUntil([] { return WGetClipboardKind() == 2; }, 10000)) << "the picture was not noticed";
      WSetAppInactive(0);
      Loop(300);
    } else {
      EXPECT_TRUE(LoopUntil([&] { return plain(ClipboardLabel()) == want; }, 15000));
    }
    const std::string got = plain(ClipboardLabel());
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << got.substr(0, 40);
    if (got != "<items>") { EXPECT_EQ(gClipboardKind, 4); }
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  }
  (void)SelectAllOfTheString();
  Edit(kCopy);
  EXPECT_EQ(OtherReads(), "hello");
}

// The other program holds the clipboard a while after it was changed or taken, as another
// program or the host's own clipboard service may: a notice of another program's change that
// finds it held is taken once it is let go, and this program's own text goes there and is read
// from there once it can be opened.
TEST_F(ClipboardLive, WhatFindsTheClipboardHeldIsDoneOnceItIsLetGo) {
  {
    SCOPED_TRACE("another program's change");
    const std::string f = TempFile("qxclipin");
    std::ofstream(f, std::ios::binary) << "held a while";
    livekit::Child c;
    ASSERT_TRUE(StartHolding(&c, "put-text \"" + f + "\"", 500));
    WSetAppInactive(1);
    EXPECT_TRUE(LoopUntil([&] { return ClipboardLabel() == "held a while"; }, 10000)) << ClipboardLabel();
    WSetAppInactive(0);
    EXPECT_EQ(gClipboardKind, 4);
    EXPECT_EQ(c.Wait(20000), 0);
  }
  auto text = [](const std::string& t) {
    auto h = reinterpret_cast<LStrHandle>(AZNewHandle(int32(4 + t.size())));
    (*h)->cnt = int32(t.size());
    std::memcpy((*h)->str, t.data(), t.size());
    return h;
  };
  {
    SCOPED_TRACE("a text of ours");
    LStrHandle mine = text("ours");
    livekit::Child c;
    ASSERT_TRUE(StartHolding(&c, "hold", 200));
    EXPECT_EQ(WPutClipboardText(mine), kNoErr);
    AZDisposeHandle(reinterpret_cast<Handle>(mine));
    EXPECT_EQ(c.Wait(20000), 0);
    EXPECT_EQ(OtherReads(), "ours");
  }
  {
    SCOPED_TRACE("reading it");
    LStrHandle read = text("");
    livekit::Child c;
    ASSERT_TRUE(StartHolding(&c, "hold", 200));
    EXPECT_EQ(WGetClipboardText(read), kNoErr);
    EXPECT_EQ(StringOf(reinterpret_cast<Handle>(read)), "ours");
    AZDisposeHandle(reinterpret_cast<Handle>(read));
    EXPECT_EQ(c.Wait(20000), 0);
  }
}

// The array's selected elements (its selection record's start and end of its one dimension).
void SelectElements(ObjHeap heap, ObjID array, int32 start, int32 end) {
  Handle ds = GetFPDataSpace(heap);
  ASSERT_NE(ds, nullptr);
  const uInt32 at = PanelObj<ArrayObject>(heap, array)->itemOffset;
  for (int32 k : {1, 2}) {
    Handle h = nullptr;
    std::memcpy(&h, *ds + at + 4 * k, sizeof h);
    ASSERT_NE(h, nullptr);
    const int32 v = k == 1 ? start : end;
    std::memcpy(*h + 4, &v, 4);
  }
}
// An i32 array's elements.
std::vector<int32> Elements(ObjHeap heap, ObjID array, int32 selector) {
  Handle data = nullptr;
  const int32 at = OGetData(heap, array, 0, selector, &data);
  if (data == nullptr || at < 0) return {-1};
  Handle value = nullptr;
  std::memcpy(&value, *data + at, sizeof value);
  if (value == nullptr || *value == nullptr) return {};
  int32 n = 0;
  std::memcpy(&n, *value, 4);
  std::vector<int32> out(size_t(std::max(n, 0)));
  if (n > 0) std::memcpy(out.data(), *value + 4, 4 * size_t(n));
  return out;
}

// "Copy Data" of elements 1..2 of the first array (as its pop-up does it: the array alone
// selected) leaves a copy holding only them in the clipboard panel and a picture of it that the
// other program reads; Show Clipboard opens the clipboard window with the copy
// (clipboard-window.bmp); "Paste Data" over a one-element selection of the second array grows it
// by one (paste-array.bmp). The cells' digits are those the host draws in the element's font.
TEST_F(ClipboardLive, CopyDataPutsAPictureThereAndPasteDataGrowsTheOtherArray) {
  const ObjID first = Control(1), second = Control(2);
  ASSERT_TRUE(IsKindOfClass(heap_, first, kClassArray));
  ASSERT_TRUE(IsKindOfClass(heap_, second, kClassArray));
  ASSERT_EQ(Elements(heap_, first, kGetDataValue), (std::vector<int32>{11, 22, 33, 44}));
  ASSERT_NO_FATAL_FAILURE(SelectElements(heap_, first, 1, 3));
  // A plain Copy of the array copies its whole value.
  ASSERT_EQ(AddToSelection(heap_, first), 0u);
  Edit(kCopy);
  ClearSelection(heap_);
  EXPECT_EQ(gClipboardKind, 1);
  {
    const ObjID all = PanelObj<ClusterObject>(clip_, HeapRoot(clip_)->top)->items;
    ASSERT_EQ(OListCount(clip_, all), 1);
    const ObjID whole = PanelObj<FPDataControllerObject>(clip_, OListAt(clip_, all, 0))->control;
    EXPECT_EQ(Elements(clip_, whole, kGetDataValue), (std::vector<int32>{11, 22, 33, 44}));
  }
  ASSERT_EQ(AddToSelection(heap_, first), 0u);
  Edit(kCopyData);
  ClearSelection(heap_);
  EXPECT_EQ(gClipboardKind, 6);
  const ObjID items = PanelObj<ClusterObject>(clip_, HeapRoot(clip_)->top)->items;
  ASSERT_EQ(OListCount(clip_, items), 1);
  const ObjID copy = PanelObj<FPDataControllerObject>(clip_, OListAt(clip_, items, 0))->control;
  EXPECT_EQ(Elements(clip_, copy, kGetDataValue), (std::vector<int32>{22, 33}));
  const std::string picture = TempFile("qxclippict");
  ASSERT_EQ(Other("get-picture \"" + picture + "\""), 0) << "no picture for another program";
  int w = 0, h = 0;
  EXPECT_EQ(std::sscanf(testkit::ReadAll(picture).c_str(), "%d %d", &w, &h), 2);
  Rect copied{};
  (void)OGetBounds(clip_, HeapRoot(clip_)->top, &copied, 0);
  EXPECT_EQ(w, copied.right - copied.left);
  EXPECT_EQ(h, copied.bottom - copied.top);
  Loop(200);
  EXPECT_EQ(gClipboardKind, 6) << "the picture was taken for another program's";

  // The clipboard window, and the digits of its two cells.
  ShowRootPanelWindow();
  ASSERT_NE(HeapRoot(clip_)->window, nullptr);
  HWND clipHost = static_cast<HWND>((*HeapRoot(clip_)->window)->host);
  panelkit::Settle(clipHost, 500, 300);
  const ObjID elem = PanelObj<ArrayObject>(heap_, first)->element;
  const TextRecord font = PanelObj<LabelObject>(heap_, OFindPart(heap_, elem, kPartTextDisplay, 0))->text;
  auto cellsShow = [&](ObjHeap heap, ObjID array, HWND host, const char* shot, const std::vector<std::string>& digits) {
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    panelkit::LoopUntilIdle(300);
    const auto grab = panelkit::ShootClient(host, shot);
    ASSERT_NE(grab, nullptr);
    const ObjID e = PanelObj<ArrayObject>(heap, array)->element;
    const Rect cell = ObjHdr(heap, e)->bounds, t = ObjHdr(heap, OFindPart(heap, e, kPartTextDisplay, 0))->bounds;
    const Rect port = (*HeapRoot(heap)->window)->portRect;
    const int32 ch = cell.bottom - cell.top;
    for (size_t row = 0; row < digits.size(); ++row) {
      SCOPED_TRACE(digits[row]);
      const RECT box{t.left - port.left + 2, t.top + int32(row) * ch - port.top + 2, t.right - port.left - 2,
                     t.bottom + int32(row) * ch - port.top - 2};
      const auto want = HostText(digits[row], font);
      ASSERT_NE(want, nullptr);
      EXPECT_TRUE(ShowsHostText(*grab, box, *want));
    }
  };
  ASSERT_NO_FATAL_FAILURE(cellsShow(clip_, copy, clipHost, "clipboard-window", {"22", "33"}));

  // Paste Data over element 1 of the second array (5, 6, 7): 5, 22, 33, 7.
  ASSERT_NO_FATAL_FAILURE(SelectElements(heap_, second, 1, 2));
  EXPECT_NE(CanPasteData(heap_, second), 0);
  {
    WindowRec** saved = nullptr;
    WSetup(vi_->window(), &saved);
    EXPECT_EQ(PasteData(heap_, second) & kResNoMemory, 0u);
    WDone(saved);
  }
  EXPECT_EQ(Elements(heap_, second, kGetDataValue), (std::vector<int32>{5, 22, 33, 7}));
  EXPECT_EQ(Elements(heap_, first, kGetDataValue), (std::vector<int32>{11, 22, 33, 44}));
  ASSERT_NO_FATAL_FAILURE(cellsShow(heap_, second, host_, "paste-array", {"5", "22", "33", "7"}));
}

}  // namespace
