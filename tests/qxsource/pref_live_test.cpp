// The preferences dialog in a real window: its pages, the logic of its items under real clicks
// and keys, the Paths page's editor, and the screenshots of the pages.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "dialog.h"
#include "filedlgs.h"
#include "filemgr.h"
#include "findvi.h"
#include "memory.h"
#include "panelkit.h"
#include "panelobj.h"
#include "path.h"
#include "pref.h"
#include "qxinit.h"
#include "resource.h"
#include "support.h"
#include "testkit.h"
#include "window.h"

namespace {

// Host timer steps run inside the modal loop: each runs once, the next armed after it.
std::vector<std::function<void()>> gSteps;
// Index of the next step to run. StepProc moves it on before calling the step, so it already
// points past a running step.
size_t gStep = 0;
// Id of the armed timer, or 0 when none is pending. StopSteps relies on the 0 to know there is
// nothing to kill.
UINT_PTR gStepTimer = 0;
// A Windows timer repeats until killed, so it is killed first. A step that pumps messages then
// cannot be entered again by its own timer.
void CALLBACK StepProc(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  gStepTimer = 0;
  if (gStep < gSteps.size()) {
    // Copied out of the vector, so the running function stays valid even if gSteps is changed or
    // cleared during the call.
    auto step = gSteps[gStep++];
    step();
    // Armed after the step has returned, so two steps do not overlap. The 60 ms gap gives the
    // modal loop time to handle the input one step produced before the next step looks at the
    // result.
    if (gStep < gSteps.size()) gStepTimer = SetTimer(nullptr, 0, 60, StepProc);
  }
}
// The steps, then (bounded) Escape until the dialog has ended, so that no test waits for ever.
void RunSteps(std::vector<std::function<void()>> steps, bool* stuck) {
  // Twenty idle steps at 60 ms apiece give the dialog at least 1.2 seconds to close after the last
  // real step. If it is still open then, the final step ends it by force.
  for (int32 i = 0; i < 20; ++i) steps.push_back([] {});
  steps.push_back([stuck] {
    if (DlgCurrentModal() != nullptr) {
      *stuck = true;
      // Ending the dialog makes the blocked call in the test return, and the flag then turns the
      // hang into an ordinary test failure. stuck must outlive the steps, so callers run StopSteps
      // before their local goes out of scope.
      DlgEndModal(DlgCurrentModal(), -99);
    }
  });
  gSteps = std::move(steps);
  gStep = 0;
  // With no window given, Windows picks the timer id, so the returned value has to be kept for
  // KillTimer. The callback runs on this thread when the modal loop dispatches the timer message.
  gStepTimer = SetTimer(nullptr, 0, 60, StepProc);
}
// The dialog usually ends with idle steps still queued. Killing the timer and clearing the queue
// keeps them from running inside a later dialog, or after the locals they refer to are gone.
void StopSteps() {
  if (gStepTimer != 0) KillTimer(nullptr, gStepTimer);
  gStepTimer = 0;
  gSteps.clear();
  gStep = 0;
}

// Looked up afresh in each step, because the handle is good only while the dialog runs. The result
// is null when no dialog is up.
DialogHandle Dlg() { return DlgCurrentModal(); }
HWND Host(DialogHandle d) { return static_cast<HWND>((*HeapRoot(d)->window)->host); }
// Goes from the item number to the item's object and from there to its control, whose header holds
// the flags that Hidden, Dimmed and Disabled test.
ObjID Ctl(DialogHandle d, int32 item) { return PanelObj<FPDataControllerObject>(d, DlgGetItemObj(d, item))->control; }
// An item's bounds in the window's content (panel coordinates less the content's origin).
Rect Bounds(DialogHandle d, int32 item) {
  Rect b{};
  DlgGetItemBounds(d, item, &b);
  const Rect& panel = HeapRoot(d)->contentRect;
  return Rect{int16(b.top - panel.top), int16(b.left - panel.left), int16(b.bottom - panel.top),
              int16(b.right - panel.left)};
}
bool Hidden(DialogHandle d, int32 item) { return (ObjHdr(d, Ctl(d, item))->flags & kObjHidden) != 0; }
bool Dimmed(DialogHandle d, int32 item) { return (ObjHdr(d, Ctl(d, item))->flags & kObjGreyed) != 0; }
// Separate from Dimmed: a field can refuse input without being drawn grey. The tests expect just
// that of item 27 while "Use default" is on.
bool Disabled(DialogHandle d, int32 item) { return (ObjHdr(d, Ctl(d, item))->flags & kObjDisabled) != 0; }
bool On(DialogHandle d, int32 item) {
  int16 v = 0;
  DlgGetItemValue(d, item, kDlgValBoolean, &v);
  return v != 0;
}
// The value comes back as a Pascal string, with the length in byte 0 and up to 255 characters
// after it. The 256-byte buffer holds the longest one.
std::string Text(DialogHandle d, int32 item) {
  uInt8 t[256] = {0};
  DlgGetItemValue(d, item, kDlgValPStr, t);
  return std::string(reinterpret_cast<char*>(t + 1), t[0]);
}
// The text must be at most 255 bytes, since its length goes into one byte and its characters into
// the 255 that follow.
void SetText(DialogHandle d, int32 item, const std::string& s) {
  uInt8 t[256];
  t[0] = uInt8(s.size());
  std::memcpy(t + 1, s.data(), s.size());
  (void)DlgSetItemValue(d, item, kDlgValPStr, t);
}
// A real click on the item's centre.
void Click(int32 item) {
  // The ASSERT below leaves only this function, not the step that called it. The steps end with
  // their click and leave the checks to the next step, when the modal loop has had its turn.
  DialogHandle d = Dlg();
  ASSERT_NE(d, nullptr);
  const Rect b = Bounds(d, item);
  POINT p{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
  // An item wider than 40 and lower than 20 is taken for a box with a label. One spanning 25 to
  // 225 would be hit at x 125 in its centre, so the click is moved to x 32, on the box.
  if (item >= 1 && (ObjHdr(d, Ctl(d, item))->bounds.right - ObjHdr(d, Ctl(d, item))->bounds.left) > 40 &&
      (b.bottom - b.top) < 20)
    p.x = b.left + 7;  // check boxes and radio buttons: on the box
  ClientToScreen(Host(d), &p);
  // Real mouse and key input goes through the desktop, so the dialog's window has to be in front
  // to receive it.
  SetForegroundWindow(Host(d));
  panelkit::MoveMouse(p.x, p.y);
  panelkit::PressLeftButton();
}
void Page(int32 page) {
  // Sets the page selector, item 3, and then shows the page directly, so that the selector and the
  // visible page agree without a click on the ring.
  DialogHandle d = Dlg();
  int32 v = page;
  (void)DlgSetItemValue(d, 3, 3, &v);
  PrefShowPage(d, page);
}

// Reads the file through Windows rather than the program's own configuration code. The "(absent)"
// default tells a missing key from one that is present but empty.
std::string ReadRaw(const char* key) {
  char buf[512];
  GetPrivateProfileStringA(ConfigSectionName(), key, "(absent)", buf, sizeof buf, ConfigFileName());
  return buf;
}

// Rows and tags share an index. They are a snapshot: after the list changes, ReadList must run
// again before they are checked.
std::vector<std::string> gListRows;
std::vector<int32> gListTags;
void ReadList(DialogHandle d) {
  gListRows.clear();
  gListTags.clear();
  for (int32 i = 0, n = DlgListCount(d, 7); i < n; ++i) {
    Handle h = nullptr;
    // Stays empty when the row's text cannot be read. The row is still added, so the later rows
    // keep their indexes.
    std::string s;
    if (DlgListGetItemText(d, 7, i, &h) && h)
      s.assign(reinterpret_cast<const char*>((*reinterpret_cast<LStrHandle>(h))->str),
               size_t((*reinterpret_cast<LStrHandle>(h))->cnt));
    gListRows.push_back(s);
    gListTags.push_back(DlgListGetItemTag(d, 7, i));
  }
}

// The window painted anew, saved under the name.
void SaveShot(const char* name) {
  HWND host = Host(Dlg());
  // Repaints at once instead of waiting for the next paint message, so the picture shows the state
  // the current step has just set up.
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  (void)panelkit::WaitPainted(host, 2000);
  RECT client;
  GetClientRect(host, &client);
  panelkit::OffscreenDIB img(client.right, client.bottom);
  panelkit::CopyWindowPixels(host, img);
  EXPECT_TRUE(img.Save(name));
}

// What Browse... asked, and the folder it answers ("" cancels).
struct BrowseLog {
  // The three vectors grow together, one entry for each call of ScriptedBrowse.
  std::vector<std::string> prompts;
  std::vector<uInt32> flags;
  std::vector<bool> notAPath;
  std::string answer;
};
// The browse hook is a plain function without a context argument, so it reaches the running test's
// log through this pointer.
BrowseLog* gBrowse = nullptr;
MgErr ScriptedBrowse(ConstPStr prompt, Path path, uInt32 flags) {
  gBrowse->prompts.emplace_back(reinterpret_cast<const char*>(prompt + 1), prompt[0]);
  gBrowse->flags.push_back(flags);
  // Recorded before the answer is copied in, because the copy overwrites the path the dialog
  // passed.
  gBrowse->notAPath.push_back(FIsPathOfType(path, kNotAPath) != 0);
  // Cancelling returns before the caller's path is touched.
  if (gBrowse->answer.empty()) return kErrCancelled;
  Path p = nullptr;
  EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(gBrowse->answer.data()), int32(gBrowse->answer.size()), &p),
            kNoErr);
  // The caller keeps its own path object and receives the answer's contents, so the temporary one
  // can be disposed of right after.
  MgErr e = FPathCopy(path, p);
  FDisposePath(p);
  return e;
}

// Each test opens the real dialog, which works on process-wide preferences and window state. SetUp
// saves that state and puts known values in place, and TearDown puts the saved state back, so the
// tests do not depend on their order.
class PrefDialogTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
  void SetUp() override {
    SetCursorPos(0, 0);
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    ASSERT_NO_FATAL_FAILURE(pictures_.Make({9, 11, 20, 21, 22, 272, 273, 292, 293, 296, 297, 300, 301, 302, 303}));
    startup_ = WStartupComplete();
    WSetStartupComplete(1);
    // Saved before the copy below replaces the live words with the defaults.
    std::memcpy(savedQX_, gQXPrefs, sizeof savedQX_);
    // The live preferences as start-up leaves them when the file holds none.
    std::memcpy(gQXPrefs, QXPrefsImage(), sizeof savedQX_);
    savedWin_ = *WGetPrefs();
    savedDate_ = *DateTimePrefs();
    PrefReset();
    DisposeKnownDirs();
    testkit::ClearAlerts();
    // Alerts are answered with their first button unless a test changes this. The Paths test
    // switches to 2 for one question and back again.
    testkit::SetAlertAnswer(1);
    savedBrowse_ = SetPrefBrowseSeam(ScriptedBrowse);
    browse_ = BrowseLog{};
    gBrowse = &browse_;
    // Keeps counting across the tests of one process. Together with the process id it gives every
    // test its own folder, with names ending in _0, _1 and so on.
    static int serial = 0;
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    base_ = std::string(tmp) + "qxprefd" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++);
    ASSERT_TRUE(CreateDirectoryA(base_.c_str(), nullptr));
  }
  void TearDown() override {
    StopSteps();
    // The hook goes back before gBrowse is cleared, because ScriptedBrowse uses the pointer
    // without checking it.
    SetPrefBrowseSeam(savedBrowse_);
    gBrowse = nullptr;
    testkit::SetAlertAnswer(1);
    PrefReset();
    DisposeVISearchPath();
    DisposeKnownDirs();
    std::memcpy(gQXPrefs, savedQX_, sizeof savedQX_);
    *WGetPrefs() = savedWin_;
    *DateTimePrefs() = savedDate_;
    // A few passes of the event loop handle what the closed dialog left queued, while the window
    // managers are still set up for the test.
    for (int32 i = 0; i < 3; ++i) (void)WEventLoop(0, 0);
    WSetStartupComplete(startup_);
    pictures_.Restore();
    panelkit::EndWindowTest();
    testkit::RemoveTree(base_);
  }
  // Runs the dialog on the page with the steps; answers what it ended with.
  int32 Run(int32 page, std::vector<std::function<void()>> steps, Path folder = nullptr) {
    bool stuck = false;
    // Placed ahead of the test's own steps, so that the first click or key finds the dialog in
    // front and painted.
    steps.insert(steps.begin(), [] {
      DialogHandle d = Dlg();
      ASSERT_NE(d, nullptr);
      SetForegroundWindow(Host(d));
      (void)panelkit::WaitPainted(Host(d), 2000);
    });
    RunSteps(std::move(steps), &stuck);
    // Blocks until the dialog ends, while the timer runs the steps inside it. The tests see 1 for
    // OK or Enter and 0 for Cancel or Escape; a forced end gives -99.
    const int32 r = DoPreferencesDialog(page, folder);
    StopSteps();
    EXPECT_FALSE(stuck) << "the dialog did not end";
    return r;
  }
  std::string At(const std::string& rel) const { return base_ + "\\" + rel; }

  panelkit::RunTimeFile runTime_;
  testkit::TempConfig config_;
  panelkit::BuiltinPictures pictures_;
  Bool32 startup_ = 0;
  uInt32 savedQX_[kPrefWords];
  WPrefs savedWin_;
  DateTimePrefsRecord savedDate_;
  PrefBrowseProc savedBrowse_ = nullptr;
  BrowseLog browse_;
  std::string base_;
};

// Indexed by page number, as are kPageNames and kPageItems, so the three tables must keep the same
// order.
constexpr const char* kShotNames[kPrefRingPages] = {"prefs-paths",  "prefs-performance", "prefs-front-panel",
                                                    "prefs-colors", "prefs-printing",    "prefs-time-date",
                                                    "prefs-misc"};
constexpr const char* kPageNames[kPrefRingPages] = {"Paths",    "Performance and Disk", "Front Panel",   "Colors",
                                                    "Printing", "Time and Date",        "Miscellaneous "};
// Both ends are inclusive. Items 41 to 50, 63 to 67 and 82 to 90 fall in no range, so the
// placement test expects them hidden on every page.
constexpr struct {
  int32 first, last;
} kPageItems[kPrefRingPages] = {{4, 14}, {15, 30}, {31, 40}, {51, 62}, {68, 81}, {91, 98}, {99, 105}};

// Each page: the other pages' items hidden, the first row's item at (25, 5), every placed row at
// the previous row's bottom (or top) plus its gap; OK and Cancel where they were. Each page's
// screenshot: nothing of another page inside the page area.
TEST_F(PrefDialogTest, PagesArePlacedRowByRow) {
  // Filled in by the step for page 0 and compared on each page, so that page has to come first.
  Rect ok{}, cancel{};
  std::vector<std::string> failures;
  std::vector<std::function<void()>> steps;
  for (int32 page = 0; page < kPrefRingPages; ++page) {
    // The page number is captured by value because the steps run long after this loop has ended.
    // The rectangles are captured by reference, so they are shared between steps.
    steps.push_back([&, page] {
      Page(page);
      DialogHandle d = Dlg();
      SCOPED_TRACE(kPageNames[page]);
      if (page == 0) {
        ok = Bounds(d, 1);
        cancel = Bounds(d, 2);
      }
      EXPECT_EQ(Bounds(d, 1).top, ok.top);
      EXPECT_EQ(Bounds(d, 1).left, ok.left);
      EXPECT_EQ(Bounds(d, 2).top, cancel.top);
      EXPECT_EQ(Bounds(d, 2).left, cancel.left);
      for (int32 item = 4; item <= 105; ++item) {
        const bool mine = item >= kPageItems[page].first && item <= kPageItems[page].last;
        EXPECT_EQ(Hidden(d, item), !mine) << "item " << item;
      }
      const PrefItem* rows = PrefTable(page);
      EXPECT_EQ(Bounds(d, rows[0].item).top, 25);
      EXPECT_EQ(Bounds(d, rows[0].item).left, 5);
      for (const PrefItem* t = rows + 1; t->item != 0; ++t) {
        // A kept row is not checked itself, but it still serves as the previous row for the one
        // after it.
        if (t->flags & kPrefKeep) continue;
        const Rect prev = Bounds(d, t[-1].item);
        // With the previous row at 25 to 41 and a gap of 6, this row is due at 47, or at 31 if
        // kPrefLevel puts it beside the previous one.
        const int32 want = ((t->flags & kPrefLevel) ? prev.top : prev.bottom) + int32(t->flags & kPrefGapMask);
        EXPECT_EQ(Bounds(d, t->item).top, want) << "item " << t->item;
      }
    });
    steps.push_back([&, page] {
      DialogHandle d = Dlg();
      HWND host = Host(d);
      RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      (void)panelkit::WaitPainted(host, 2000);
      RECT client;
      GetClientRect(host, &client);
      panelkit::OffscreenDIB img(client.right, client.bottom);
      panelkit::CopyWindowPixels(host, img);
      // The Paths page's picture is the one with a marked row (the Paths test's).
      if (page != kPrefPagePaths) { EXPECT_TRUE(img.Save(kShotNames[page])); }
      // Nothing of another page: where a hidden item lies inside the page area, away from the
      // shown items, only the background shows.
      const COLORREF bg = img.Pixel(2, 214);
      // Items 1 to 3 lie outside the pages and count as shown without asking.
      std::vector<Rect> shown;
      for (int32 item = 1; item <= 105; ++item)
        if (item <= 3 || !Hidden(d, item)) shown.push_back(Bounds(d, item));
      int32 stray = 0;
      for (int32 item = 4; item <= 105; ++item) {
        if (!Hidden(d, item)) continue;
        const Rect b = Bounds(d, item);
        // The scan is clamped to y 25 to 209 and to the client's width, so that Pixel is asked
        // only about the page area.
        for (int32 y = std::max<int32>(b.top, 25); y < std::min<int32>(b.bottom, 210); ++y) {
          for (int32 x = std::max<int32>(b.left, 0); x < std::min<int32>(b.right, client.right); ++x) {
            // A pixel near a shown item is excused, with a wide margin on the right. A shown item
            // at left 25, right 41, top 50, bottom 66 excuses x 21 to 240 and y 46 to 69.
            bool close = false;
            for (const Rect& r : shown)
              close = close || (x >= r.left - 4 && x < r.right + 200 && y >= r.top - 4 && y < r.bottom + 4);
            // Counted and checked once after the loops, so a stray item gives one failure instead
            // of one per pixel.
            if (!close && img.Pixel(x, y) != bg) ++stray;
          }
        }
      }
      EXPECT_EQ(stray, 0);
      // Each colour box shows its value: the swatch's middle in the colour the item holds.
      if (page == kPrefPageColors) {
        for (const PrefItem* t = PrefTable(page); t->item != 0; ++t) {
          if (t->type != kPrefTypeColor) continue;
          uInt32 v = 0;
          DlgGetItemValue(d, t->item, 7, &v);  // u32
          const Rect b = Bounds(d, t->item);
          // The item holds red in the high byte and blue in the low one, the reverse of a
          // COLORREF, so the parts are taken out and passed to RGB. 0xFF8000 becomes red 255,
          // green 128, blue 0.
          EXPECT_EQ(img.Pixel(b.left + 8, b.top + 8), RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF))
              << "item " << t->item << " holds " << std::hex << v;
        }
      }
    });
  }
  steps.push_back([] { panelkit::PressKey(VK_ESCAPE); });
  EXPECT_EQ(Run(0, steps), 0);
}

// Radio groups keep one item on; the checks dim what hangs on them.
TEST_F(PrefDialogTest, RadioGroupsAndDimmingFollowTheClicks) {
  // Set before the dialog opens, so the checks and radio buttons start in the states that the
  // first step on each page expects.
  gQXPrefs[kPrefCheckDiskSpace] = 1;
  gQXPrefs[kPrefPostScriptPrinting] = 0;
  gQXPrefs[kPrefPrintUsingBitmap] = 0;
  gQXPrefs[kPrefUseMargins] = 1;
  std::vector<std::function<void()>> steps = {
      [] { Page(kPrefPagePerformance); },
      [] {
        DialogHandle d = Dlg();
        EXPECT_TRUE(On(d, 23));  // the default level, 2
        EXPECT_TRUE(On(d, 26));
        EXPECT_FALSE(Dimmed(d, 27));
        EXPECT_TRUE(Disabled(d, 27));  // "Use default" is on: the field shows the default
        // Items 21 to 25 stand for levels 0 to 4. Item 23 is level 2, so this click picks level 4,
        // the "4" expected in the file at the end.
        Click(25);
      },
      [] {
        DialogHandle d = Dlg();
        for (int32 i = 21; i <= 25; ++i) EXPECT_EQ(On(d, i), i == 25) << i;
        Click(26);
      },
      [] {
        DialogHandle d = Dlg();
        EXPECT_FALSE(On(d, 26));
        for (int32 i = 27; i <= 30; ++i) EXPECT_TRUE(Dimmed(d, i)) << i;
        // Clicked a second time to show that the dimming is undone, and to make item 28 usable for
        // the next click.
        Click(26);
      },
      [] {
        DialogHandle d = Dlg();
        for (int32 i = 27; i <= 30; ++i) EXPECT_FALSE(Dimmed(d, i)) << i;
        Click(28);
      },
      [] {
        DialogHandle d = Dlg();
        EXPECT_FALSE(On(d, 28));
        EXPECT_FALSE(Disabled(d, 27));
        Page(kPrefPageFrontPanel);
      },
      [] {
        EXPECT_TRUE(On(Dlg(), 40));
        Click(40);
      },
      [] {
        EXPECT_FALSE(Disabled(Dlg(), 39));
        Page(kPrefPageColors);
      },
      [] {
        DialogHandle d = Dlg();
        EXPECT_TRUE(On(d, 52));
        EXPECT_TRUE(Disabled(d, 55));
        Click(52);
      },
      [] {
        DialogHandle d = Dlg();
        for (int32 i : {55, 57, 58, 59, 60}) EXPECT_FALSE(Disabled(d, i)) << i;
        Page(kPrefPagePrinting);
      },
      [] {
        DialogHandle d = Dlg();
        // Items 69, 71 and 73 form one group. Item 70 depends on 69 and item 72 on 71, so choosing
        // 73 later dims both.
        EXPECT_TRUE(On(d, 69));
        EXPECT_FALSE(Dimmed(d, 70));
        EXPECT_TRUE(Dimmed(d, 72));
        Click(71);
      },
      [] {
        DialogHandle d = Dlg();
        EXPECT_FALSE(On(d, 69));
        EXPECT_TRUE(On(d, 71));
        EXPECT_TRUE(Dimmed(d, 70));
        EXPECT_FALSE(Dimmed(d, 72));
        Click(73);
      },
      [] {
        DialogHandle d = Dlg();
        EXPECT_TRUE(Dimmed(d, 70));
        EXPECT_TRUE(Dimmed(d, 72));
        EXPECT_FALSE(On(d, 71));
        // Turns the margins off from the 1 set at the start, which dims their fields. After OK the
        // file has no useMargins key.
        Click(75);
      },
      [] {
        DialogHandle d = Dlg();
        for (int32 i = 76; i <= 81; ++i) EXPECT_TRUE(Dimmed(d, i)) << i;
        Page(kPrefPageTimeDate);
      },
      [] { Click(94); },
      [] {
        DialogHandle d = Dlg();
        EXPECT_TRUE(On(d, 94));
        EXPECT_FALSE(On(d, 92));
        Click(97);
      },
      [] {
        EXPECT_TRUE(On(Dlg(), 97));
        EXPECT_FALSE(On(Dlg(), 96));
        Click(1);
      },
  };
  EXPECT_EQ(Run(0, steps), 1);
  EXPECT_EQ(ReadRaw("coopLevel"), "4");
  EXPECT_EQ(ReadRaw("printUsingBitmap"), "True");
  EXPECT_EQ(ReadRaw("useMargins"), "(absent)");
  EXPECT_NE(ReadRaw("yearFirst"), "(absent)");
  EXPECT_NE(ReadRaw("hour24"), "(absent)");
  EXPECT_EQ(ReadRaw("blinkSpeed"), "(absent)");
}

// The separator fields take punctuation only; Enter there acts as OK; Cancel keeps the page.
TEST_F(PrefDialogTest, SeparatorsTakePunctuationAndCancelRemembersThePage) {
  std::vector<std::function<void()>> steps = {
      [] { Page(kPrefPageTimeDate); },
      [] { (void)DlgSetKeyFocus(Dlg(), 95, 0, 1); },
      [] {
        EXPECT_EQ(DlgGetKeyFocus(Dlg()), 95);
        panelkit::PressKey('A');
      },
      [] {
        // The letter was refused and the slash is still there. The minus typed next replaces it
        // rather than being added to it.
        EXPECT_EQ(Text(Dlg(), 95), "/");
        panelkit::PressKey(VK_OEM_MINUS);
      },
      [] {
        EXPECT_EQ(Text(Dlg(), 95), "-");
        panelkit::PressKey(VK_RETURN);
      },
  };
  EXPECT_EQ(Run(0, steps), 1);
  // The file holds the separator as its character code, and 45 is the minus sign. The live record
  // checked next holds the character itself.
  EXPECT_EQ(ReadRaw("dateSeparator"), "45");
  EXPECT_EQ(DateTimePrefs()->dateSeparator, '-');
  int32 shown = -1;
  // Page -1 opens the dialog on the page it last showed. The first step counts the visible Time
  // and Date items, 91 to 98, and eight of them prove that page is up.
  EXPECT_EQ(Run(-1, {[&] {
                       shown = 0;
                       for (int32 i = 91; i <= 98; ++i) shown += Hidden(Dlg(), i) ? 0 : 1;
                       Page(kPrefPageColors);
                     },
                     [] { panelkit::PressKey(VK_ESCAPE); }}),
            0);
  EXPECT_EQ(shown, 8);
  EXPECT_EQ(PrefLastPage(), kPrefPageColors);
}

// The Paths page's edge cases, one step after another on the list.
TEST_F(PrefDialogTest, PathsPageEditsTheListAndAsksAboutMissingFolders) {
  ASSERT_TRUE(CreateDirectoryA(At("good").c_str(), nullptr));
  std::vector<std::function<void()>> steps = {
      // The library directory refuses special paths.
      [] {
        DialogHandle d = Dlg();
        SetText(d, 10, "<vilib>\\*");
        // Runs the item's action directly, without a mouse click, so its effect can be checked
        // within the same step.
        PrefPathsPageItem(d, 13);
        // The alert list is cleared in SetUp and grows through the whole test, so the later counts
        // of 1 and 2 include this alert.
        ASSERT_EQ(testkit::Alerts().size(), 1u);
        EXPECT_EQ(testkit::Alerts()[0], "Special paths may only be used in the VI Search Path.");
        EXPECT_TRUE(Dimmed(d, 11));
        int32 v = kPrefSearchPath;
        (void)DlgSetItemValue(d, 5, 3, &v);
        // Setting the ring's value does not stand in for the user's choice, so the page's handler
        // is called to load the chosen path.
        PrefPathsPageItem(d, 5);
        // The working search path is the default one: "Use default" is on, the buttons dimmed.
        EXPECT_TRUE(On(d, 6));
        EXPECT_TRUE(Dimmed(d, 11));
        Click(6);
      },
      // The search path takes them without a question; with no row selected Insert goes first.
      [&] {
        DialogHandle d = Dlg();
        EXPECT_FALSE(Dimmed(d, 11));
        (void)DlgListSelect(d, 7, -1, 0);
        SetText(d, 10, "<vilib>\\*");
        Click(12);
      },
      [&] {
        DialogHandle d = Dlg();
        // Still the one alert from the library directory: the special path was accepted here
        // without a question.
        EXPECT_EQ(testkit::Alerts().size(), 1u);
        ReadList(d);
        ASSERT_FALSE(gListRows.empty());
        EXPECT_EQ(gListRows[0], "<vilib>\\*");
        EXPECT_EQ(gListTags[0], 0);
        // A missing folder asks; "Use Anyway" takes it with the marker.
        SetText(d, 10, At("missing"));
        Click(11);
      },
      [&] {
        DialogHandle d = Dlg();
        ASSERT_EQ(testkit::Alerts().size(), 2u);
        EXPECT_NE(testkit::Alerts()[1].find("The directory " + At("missing") + " either does not exist"),
                  std::string::npos);
        ReadList(d);
        EXPECT_EQ(gListRows[0], At("missing"));
        EXPECT_EQ(gListTags[0], kPrefInvalidTag);
        // The second button of the question stops.
        testkit::SetAlertAnswer(2);
        SetText(d, 10, At("gone"));
        PrefPathsPageItem(d, 11);
        ReadList(d);
        EXPECT_EQ(std::count(gListRows.begin(), gListRows.end(), At("gone")), 0);
        testkit::SetAlertAnswer(1);
        // Taken while the first row carries the missing-folder marker, which the next replacement
        // removes.
        SaveShot("prefs-paths");
        SetText(d, 10, At("good"));
        PrefPathsPageItem(d, 13);
        ReadList(d);
        EXPECT_EQ(gListRows[0], At("good"));
        EXPECT_EQ(gListTags[0], 0);
      },
      // Removing every row dims Replace and Remove.
      [] {
        DialogHandle d = Dlg();
        // The count is taken once, so the loop ends even if a removal fails. Each removal must
        // leave another row selected for the list to become empty.
        for (int32 n = DlgListCount(d, 7); n > 0; --n) PrefPathsPageItem(d, 14);
        EXPECT_EQ(DlgListCount(d, 7), 0);
        EXPECT_TRUE(Dimmed(d, 13));
        EXPECT_TRUE(Dimmed(d, 14));
        Click(2);
      },
  };
  EXPECT_EQ(Run(0, steps), 0);
  // Cancel dropped the edits.
  Handle list = PrefWorkingPath(kPrefSearchPath);
  // The handle starts with the number of paths. A count above 0 shows that the emptied list did
  // not survive Cancel.
  EXPECT_GT(int32(*reinterpret_cast<uInt32*>(*list)), 0);
}

// "Use default" on the temporary directory, then OK, removes the key; Browse asks with its prompt
// and flags and puts the choice into the path field.
TEST_F(PrefDialogTest, UseDefaultRemovesTheKeyAndBrowseFillsThePathField) {
  // The key is a Pascal string: \x06 is the length of "tmpdir". The escape ends there because t is
  // not a hex digit.
  ASSERT_EQ(ConfigWriteRaw(reinterpret_cast<ConstPStr>("\x06tmpdir"), (base_).c_str()), kNoErr);
  // Done after the key is written, so that a directory looked up earlier does not stand in for the
  // new value.
  DisposeKnownDirs();
  browse_.answer = base_;
  std::vector<std::function<void()>> steps = {
      [] {
        DialogHandle d = Dlg();
        int32 v = kPrefTempDir;
        (void)DlgSetItemValue(d, 5, 3, &v);
        PrefPathsPageItem(d, 5);
        EXPECT_FALSE(On(d, 6));
        Click(8);
      },
      [&] {
        DialogHandle d = Dlg();
        ASSERT_EQ(browse_.flags.size(), 1u);
        EXPECT_EQ(browse_.flags[0], kPrefBrowseFlags);
        EXPECT_EQ(browse_.prompts[0], "Choose a directory or VI library:");
        EXPECT_TRUE(browse_.notAPath[0]);
        EXPECT_EQ(Text(d, 10), base_);
        Click(6);
      },
      [] {
        EXPECT_TRUE(On(Dlg(), 6));
        EXPECT_TRUE(Dimmed(Dlg(), 13));
        Click(1);
      },
  };
  EXPECT_EQ(Run(0, steps), 1);
  EXPECT_EQ(ReadRaw("tmpdir"), "(absent)");
}

// The loader's offer opens the Paths page on the search path with the folder; after OK the
// loader's next search finds a VI in that folder.
TEST_F(PrefDialogTest, TheLoadersOfferAddsTheFolderToTheSearchPath) {
  ASSERT_TRUE(CreateDirectoryA(At("found").c_str(), nullptr));
  Path vi = nullptr;
  const std::string viText = At("found\\sub.vi");
  ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(viText.data()), int32(viText.size()), &vi), kNoErr);
  ASSERT_EQ(RCreateFile(vi, true, kCreatorQRVX, kTypeVI, 0666), kNoErr);
  FDisposePath(vi);
  Path dir = nullptr;
  const std::string dirText = At("found");
  ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(dirText.data()), int32(dirText.size()), &dir), kNoErr);
  std::vector<std::function<void()>> steps = {
      [&] {
        DialogHandle d = Dlg();
        for (int32 i = 4; i <= 14; ++i) EXPECT_FALSE(Hidden(d, i)) << i;
        int32 ring = -1;
        DlgGetItemValue(d, 5, 3, &ring);
        EXPECT_EQ(ring, kPrefSearchPath);
        EXPECT_FALSE(On(d, 6));
        EXPECT_EQ(Text(d, 10), dirText);
        Click(11);
      },
      [] { Click(1); },
  };
  bool stuck = false;
  // This dialog is opened by PrefOfferSearchPathFolder and not through Run, so the test adds its
  // own wait for the first paint and stops the steps itself.
  steps.insert(steps.begin(), [] { (void)panelkit::WaitPainted(Host(Dlg()), 2000); });
  RunSteps(std::move(steps), &stuck);
  PrefOfferSearchPathFolder(dir);
  StopSteps();
  EXPECT_FALSE(stuck);
  EXPECT_NE(ReadRaw("viSearchPath").find(dirText), std::string::npos);
  Path expected = nullptr;
  // This folder is not created, so the VI cannot be found where it is expected. Success has to
  // come from the folder just added to the search path.
  const std::string elsewhere = At("elsewhere\\sub.vi");
  ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(elsewhere.data()), int32(elsewhere.size()), &expected), kNoErr);
  uInt8 name[] = "\x06sub.vi";
  RsrcRefnum file = 0;
  EXPECT_EQ(FindVIResFile(expected, name, kTypeVIOrControl, kRsrcReadOnly, &file, nullptr), kFindFound);
  // Closed before TearDown deletes the folder that holds the file, since Windows may refuse to
  // delete a file that is still open.
  if (file) { EXPECT_EQ(RCloseFile(file), kNoErr); }
  FDisposePath(expected);
  FDisposePath(dir);
}

}  // namespace
