// Typing into and stepping a running VI's numeric under the virtual display: the example
// application's diagram (demo/doubler, built as build/quarvex-doubler.exe) shows twice its
// numeric control in an indicator; real clicks and keys (SendInput) go to the panel's window,
// and the data and the pixels are read back.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "archive.h"
#include "allocate.h"
#include "config.h"
#include "device.h"
#include "doubler/doubler_controls.h"
#include "FONTMGR.h"
#include "drawmgr.h"
#include "eventq.h"
#include "exec.h"
#include "gencode.h"
#include "filemgr.h"
#include "image.h"
#include "initlink.h"
#include "instr.h"
#include "keytrans.h"
#include "kernel.h"
#include "load.h"
#include "panelkit.h"
#include "panelobj.h"
#include "picc.h"
#include "resource.h"
#include "setstate.h"
#include "testkit.h"
#include "textmgr.h"
#include "thread.h"
#include "transact.h"
#include "typemgr.h"
#include "viwind.h"
#include "window.h"

namespace {

constexpr char kVIName[] = "Doubler.vi";

std::string BuildDir() {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string s(self);
  return s.substr(0, s.find_last_of("\\/") + 1);
}

std::vector<uInt8> P(const char* s) {
  std::vector<uInt8> b{uInt8(strlen(s))};
  b.insert(b.end(), s, s + strlen(s));
  return b;
}

int32 Word(VIRecordHandle vi, uInt32 offset) {
  int32 v;
  std::memcpy(&v, reinterpret_cast<UPtr>(*(*vi)->mainDS) + offset, 4);
  return v;
}
void SetWord(VIRecordHandle vi, uInt32 offset, int32 v) {
  std::memcpy(reinterpret_cast<UPtr>(*(*vi)->mainDS) + offset, &v, 4);
}

using panelkit::Shot;
Shot Grab(HWND host, const char* name) { return panelkit::GrabClient(host, name); }

template <typename Done> bool RunUntil(Done done, DWORD ms) { return panelkit::RunKernelUntil(done, ms, 1); }
void RunFor(DWORD ms) {
  (void)RunUntil([] { return false; }, ms);
}

void Key(WORD vk, bool shift = false) {
  panelkit::PressKey(vk, shift);
  RunFor(150);
}

void Click(POINT at) {
  SetCursorPos(at.x, at.y);
  RunFor(50);
  panelkit::PressLeftButton();
  RunFor(300);
}

class NumericTyping : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The host keys that are no characters (Return, Home, the arrows) as the start-up builds them.
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithKeys));
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    exe_ = BuildDir() + "quarvex-doubler.exe";
    ASSERT_NE(GetFileAttributesA(exe_.c_str()), INVALID_FILE_ATTRIBUTES) << exe_;
    // The run-time's pictures, as the application makes them at start-up (the display's sunken
    // field 301, the arrows 144 and 145).
    ASSERT_NO_FATAL_FAILURE(pictures_.Make());
    KernelSetDisableExecThreads(1);
    InitExec();
    InitRunCommand();
    // The slice word falls every 30 ms, as the run-time's countdown does, so that the kernel
    // asks for input and hands back.
    stop_ = false;
    countdown_ = std::thread([this] {
      while (!stop_) {
        Sleep(30);
        if (volatile uInt32* w = FunnyQSliceWord()) *w = 0;
      }
    });
    KernelServices input{};
    input.inputPending = WInputPending;
    KernelSetServices(&input);
    timer_ = SetTimer(nullptr, 0, 30, nullptr);
  }
  void TearDown() override {
    KillTimer(nullptr, timer_);
    stop_ = true;
    countdown_.join();
    ShutdownExec();
    RunTimeState.runningCount = 0;
    ConfigSetExecutablePath(nullptr);
    // Nothing the run left in the event queue reaches the tests that follow.
    Bool32 started = WStartupComplete();
    WSetStartupComplete(1);
    WEvent ev;
    while (WGetNextEvent(&ev)) {}
    WSetStartupComplete(started);
    ISetPort(0, nullptr);
    ReleaseCursorTable();
    pictures_.Forget();
    panelkit::EndWindowTest();
  }
  panelkit::RunTimePictures pictures_;
  std::string exe_;
  UINT_PTR timer_ = 0;
  std::atomic<bool> stop_{false};
  std::thread countdown_;
};

// "21" and Enter typed into the running VI's numeric make the diagram show 42; a click on the
// increment arrow makes the control 22 and the indicator 44. The panel is saved during the edit
// and after each change.
TEST_F(NumericTyping, TypedAndSteppedValuesReachTheDiagram) {
  Path member = nullptr;
  const std::string text = exe_ + "\\" + kVIName;
  ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(text.data()), int32(text.size()), &member), kNoErr);
  RsrcRefnum file = 0;
  int32 id = 0;
  ASSERT_EQ(ArcExtractVI(member, nullptr, &file, &id, nullptr), kNoErr);
  VIRecordHandle vi = nullptr;
  ASSERT_EQ(LoadInstrument(member, 0, P(kVIName).data(), file, &vi, 1), kFindFoundNearby) << gQXLoadErrorCode;
  ObjHeap heap = (*vi)->panelHeap;
  WindowRec** w = FPHeapWindow(heap);
  ASSERT_NE(w, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  SetForegroundWindow(host);
  ASSERT_EQ(DoRunCommand(vi, 0), kNoErr);
  ASSERT_TRUE(RunUntil([&] { return Word(vi, QX_DATA_UNTIL) != 0; }, 10000)) << "the diagram did not start";
  EXPECT_EQ(Word(vi, QX_TWICE_VALUE), 0);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  RunFor(100);

  const Rect port = (*w)->portRect;
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  auto screen = [&](int32 v, int32 h) { return POINT{origin.x + h - port.left, origin.y + v - port.top}; };
  auto local = [&](Rect r) {
    return Rect{int16(r.top - port.top), int16(r.left - port.left), int16(r.bottom - port.top),
                int16(r.right - port.left)};
  };
  // The control's digital display lies right of its arrows; the indicator's fills its bounds.
  const Rect display = local({40, 32, 60, 110}), indicator = local({40, 140, 60, 230});
  const Shot start = Grab(host, "numeric-typing-start");

  // A click into the display's text gives the numeric key focus; the text is erased, a letter
  // is refused, then "21" is typed.
  Click(screen(50, 70));
  EXPECT_NE(HeapRoot(heap)->keyFocus, 0u) << "the click gave the numeric no key focus";
  Key(VK_END);
  Key(VK_BACK);
  Key(VK_BACK);
  Key('A');
  Key('2');
  Key('1');
  EXPECT_EQ(Word(vi, QX_X_VALUE), 0) << "the value changes only when the edit ends";
  const Shot editing = Grab(host, "numeric-typing-edit");
  // The typed text and its caret lie inside the display; the indicator still shows 0.
  int32 typed = 0;
  const Rect box = editing.DarkBox(display, &typed);
  EXPECT_GT(typed, 10);
  EXPECT_GE(box.left, display.left);
  EXPECT_LE(box.right, display.right);
  Key(VK_RETURN);
  EXPECT_EQ(Word(vi, QX_X_VALUE), 21);
  ASSERT_TRUE(RunUntil([&] { return Word(vi, QX_TWICE_VALUE) == 42; }, 5000)) << Word(vi, QX_TWICE_VALUE);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  RunFor(100);
  const Shot committed = Grab(host, "numeric-typing-42");
  int32 n42 = 0, n0 = 0;
  (void)committed.DarkBox(indicator, &n42);
  (void)start.DarkBox(indicator, &n0);
  EXPECT_GT(n42, n0);

  // The increment arrow: the top half of the arrow column.
  Click(screen(44, 25));
  EXPECT_EQ(Word(vi, QX_X_VALUE), 22);
  ASSERT_TRUE(RunUntil([&] { return Word(vi, QX_TWICE_VALUE) == 44; }, 5000)) << Word(vi, QX_TWICE_VALUE);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  RunFor(100);
  const Shot stepped = Grab(host, "numeric-typing-44");
  int32 differ = 0;
  for (int32 y = indicator.top; y < indicator.bottom; ++y)
    for (int32 x = indicator.left; x < indicator.right; ++x) differ += stepped.At(x, y) != committed.At(x, y);
  EXPECT_GT(differ, 0);

  // The edit that Enter left open (the whole text selected again) ends before the panel goes.
  (void)ForceEndKeyFocus(heap);
  EXPECT_EQ(HeapRoot(heap)->keyFocus, 0u);
  SetWord(vi, QX_DATA_QUIT, 1);
  (void)RunUntil([&] { return gCurrentElement == nullptr && KernelReadyQueue()[0] == 0; }, 5000);
  if (WindowRec** open = FPHeapWindow(heap)) {
    CloseFPWindow(heap, 0);
    (void)WFreeRecord(open);
  }
  DisposeInstrParts(vi, 1);
  // Nothing of the edit outlives the panel: caret firings after it go nowhere.
  RunFor(1200);
  EXPECT_EQ(AZHeapCheck(0), kNoErr);
}

}  // namespace
