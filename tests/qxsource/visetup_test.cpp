// The VI information dialog: the kilobyte texts and their total, the items filled for VIs with
// and without a file, the read-only rules of the description, the filter's answers in a modal
// run, and what the user types left out of the VI.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>
#include <string>

#include "dialog.h"
#include "eventq.h"
#include "fixtures/load_fixtures.inc"
#include "gencode.h"
#include "instr.h"
#include "listmenu.h"
#include "memory.h"
#include "menu.h"
#include "menusupp.h"
#include "panelkit.h"
#include "panelobj.h"
#include "qxinit.h"
#include "testkit.h"
#include "viwind.h"
#include "visetup.h"
#include "window.h"

namespace {

TEST(FormatKBytesTest, KilobytesAndTheirTotal) {
  const struct Case {
    int32 count;
    const char* text;
    double total;  // the running total afterwards, from 0
  } kCases[] = {
      {3000, "2.9K", 3000 / 1024.0}, {0, "0.0K", 0}, {1024, "1.0K", 1}, {-1, "-", 0}, {1023, "1.0K", 1023 / 1024.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.count);
    char out[32] = "poison";
    double total = 0;
    FormatKBytes(c.count, &total, out);
    EXPECT_STREQ(out, c.text);
    EXPECT_DOUBLE_EQ(total, c.total);
  }
  // The total adds the unrounded quotients: 2.93 + 1 + 0.5 is 4.4, where the shown texts add to 4.4
  // only by luck of rounding.
  double total = 0;
  char out[32];
  for (int32 n : {3000, 1024, 512, -1}) FormatKBytes(n, &total, out);
  EXPECT_DOUBLE_EQ(total, (3000 + 1024 + 512) / 1024.0);
}

class VIInfoTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    SetCursorPos(0, 0);
    ASSERT_NO_FATAL_FAILURE(window_.Begin());
    startup_ = WStartupComplete();
    WSetStartupComplete(1);
    testkit::ClearAlerts();
  }
  void TearDown() override {
    for (int32 i = 0; i < 3; ++i) (void)WEventLoop(0, 0);
    WSetStartupComplete(startup_);
    window_.End();
  }
  static DialogHandle Open() {
    return DlgNewFromRsrc(RunTimeState.runTimeRsrc, kVIInfoDialogId, nullptr, kVIInfoWindowKind, VIInfoDialogFilter, 0);
  }
  static std::string Text(DialogHandle d, int32 item) {
    uInt8 buf[256] = {0};
    DlgGetItemValue(d, item, kDlgValPStr, buf);
    return std::string(reinterpret_cast<char*>(buf) + 1, buf[0]);
  }
  static bool Hidden(DialogHandle d, int32 item) {
    const ObjID ctl = PanelObj<FPDataControllerObject>(d, DlgGetItemObj(d, item))->control;
    return (ObjHdr(d, ctl)->flags & kObjHidden) != 0;
  }
  static bool Indicator(DialogHandle d, int32 item) {
    const ObjID ctl = PanelObj<FPDataControllerObject>(d, DlgGetItemObj(d, item))->control;
    return (ObjHdr(d, ctl)->flags & 1) != 0;
  }
  static std::string Description(VIRecordHandle vi) {
    Handle h = (*vi)->description;
    if (h == nullptr) return "<none>";
    int32 n = 0;
    std::memcpy(&n, *h, 4);
    return std::string(reinterpret_cast<char*>(*h) + 4, size_t(n));
  }

  panelkit::PicturedWindowTest window_;
  panelkit::RunTimeFile file_;
  Bool32 startup_ = 0;
};

// A VI made in memory has no file, no code and no data: their sizes are unknown; the total is its
// empty panel's, and unknown once the panel is gone too.
TEST_F(VIInfoTest, AVIWithoutAFileShowsWhatIsUnknown) {
  static const uInt8 kName[] = "\x0aUnsaved.vi";
  VIRecordHandle vi = NewVICore(kVIKindVI, kName, kNoIcon);
  ASSERT_NE(vi, nullptr);
  DialogHandle d = Open();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(DlgItemCount(d), 16);
  FillVIInfoDialog(d, vi, 1);
  EXPECT_EQ(Text(d, kVIInfoName), "Unsaved.vi");
  EXPECT_EQ(Text(d, kVIInfoPath), "VI not saved to disk");
  EXPECT_EQ(Text(d, kVIInfoFileSize), "-");
  for (int32 item : {kVIInfoDiagramSize, kVIInfoCodeSize, kVIInfoDataSize}) EXPECT_EQ(Text(d, item), "-") << item;
  const std::string panel = Text(d, kVIInfoPanelSize);
  EXPECT_NE(panel, "-");
  EXPECT_EQ(Text(d, kVIInfoTotal), "~" + panel);
  Handle heap = (*vi)->panelHeap;
  (*vi)->panelHeap = nullptr;
  FillVIInfoDialog(d, vi, 1);
  (*vi)->panelHeap = heap;
  EXPECT_EQ(Text(d, kVIInfoPanelSize), "-");
  EXPECT_EQ(Text(d, kVIInfoTotal), "-");
  for (int32 item : {kVIInfoCancel, kVIInfoExplain, kVIInfoLocked, kVIInfoRevision, kVIInfoRevisionText, kVIInfoSpare})
    EXPECT_TRUE(Hidden(d, item)) << item;
  for (int32 item : {kVIInfoOK, kVIInfoDescription, kVIInfoPath, kVIInfoName, kVIInfoTotal})
    EXPECT_FALSE(Hidden(d, item)) << item;
  DlgDispose(d);
  DisposeInstrParts(vi, 0);
}

// A loaded VI: its name, path and file size, its panel, code and data sizes and their total.
TEST_F(VIInfoTest, ALoadedVIShowsItsSizes) {
  panelkit::WindowedVI win(kLoadVI_printpanel, sizeof kLoadVI_printpanel, "qxviinfo");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  DialogHandle d = Open();
  ASSERT_NE(d, nullptr);
  FillVIInfoDialog(d, win.vi(), 1);
  EXPECT_EQ(Text(d, kVIInfoName), "Print Panel.vi");
  std::string path = Text(d, kVIInfoPath);
  EXPECT_NE(path.find("qxviinfo"), std::string::npos) << path;
  // The file's own size, in kilobytes to one decimal.
  WIN32_FILE_ATTRIBUTE_DATA a{};
  ASSERT_TRUE(GetFileAttributesExA(win.file().c_str(), GetFileExInfoStandard, &a));
  char want[32];
  std::snprintf(want, sizeof want, "%.1fK", a.nFileSizeLow / 1024.0);
  EXPECT_EQ(Text(d, kVIInfoFileSize), want);
  EXPECT_EQ(Text(d, kVIInfoDiagramSize), "-");
  EXPECT_NE(Text(d, kVIInfoPanelSize), "-");
  EXPECT_NE(Text(d, kVIInfoDataSize), "-");
  const std::string total = Text(d, kVIInfoTotal);
  ASSERT_GE(total.size(), 3u);
  EXPECT_EQ(total.front(), '~');
  EXPECT_EQ(total.back(), 'K');
  // Not less than the panel's own kilobytes.
  EXPECT_GE(std::stod(total.substr(1)), std::stod(Text(d, kVIInfoPanelSize)) - 0.05);
  // What a person sees: the dialog shown, its name, path and sizes inked in their fields.
  DlgPosition(d, kDlgCentre, kDlgCentre);
  DlgShowWindow(d, 1);
  HWND host = static_cast<HWND>((*HeapRoot(d)->window)->host);
  ASSERT_NE(host, nullptr);
  panelkit::Settle(host, 200, 100);
  const panelkit::Shot shot = panelkit::GrabClient(host, "vi-info");
  const Rect content = HeapRoot(d)->contentRect;
  for (int32 item : {kVIInfoName, kVIInfoPath, kVIInfoPanelSize, kVIInfoTotal}) {
    const ObjID ctl = PanelObj<FPDataControllerObject>(d, DlgGetItemObj(d, item))->control;
    Rect r = ObjHdr(d, ctl)->bounds;
    r = Rect{int16(r.top - content.top), int16(r.left - content.left), int16(r.bottom - content.top),
             int16(r.right - content.left)};
    int32 ink = 0;
    (void)shot.DarkBox(r, &ink);
    EXPECT_GT(ink, 10) << item;
  }
  (void)DlgHideWindow(d);
  DlgDispose(d);
  EXPECT_EQ(win.Close(), 0);
}

// Windows > Show VI Info... runs the dialog on the window's VI: a host timer inside its modal run
// reads the name shown and cancels it.
std::string gShownName;
void CALLBACK CancelInfo(HWND, UINT, UINT_PTR id, DWORD) {
  DialogHandle d = DlgCurrentModal();
  if (d == nullptr) return;  // not up yet: the timer comes again
  KillTimer(nullptr, id);
  uInt8 buf[256] = {0};
  DlgGetItemValue(d, kVIInfoName, kDlgValPStr, buf);
  gShownName.assign(reinterpret_cast<char*>(buf) + 1, buf[0]);
  WEvent ev{};
  ev.code = weDlgCancel;
  ev.window = HeapRoot(d)->window;
  (void)WPostEvent(&ev, 0, kWPostAnyLoop);
}

TEST_F(VIInfoTest, TheWindowsMenuShowsTheDialog) {
  panelkit::WindowedVI win(kLoadVI_printpanel, sizeof kLoadVI_printpanel, "qxviinfo");
  ASSERT_NO_FATAL_FAILURE(win.Open(panelkit::ValuesFromDefaults));
  MenuHandle menu = nullptr;
  static const uInt8 kTitle[] = "\x07Windows", kItem[] = "\x04Item";
  ASSERT_EQ(LMNewListMenu(&menu, kTitle, kWindowsMenu), kNoErr);
  for (int32 value : {1, 2}) ASSERT_EQ(LMInsertItem(menu, kItem, 0, nullptr, 0, -1, value), kNoErr);
  MenuHandle saved = GetMenuByID(kWindowsMenu);
  SetMenuByID(kWindowsMenu, menu);
  gShownName.clear();
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, CancelInfo);
  ASSERT_NE(timer, 0u);
  EXPECT_EQ(VIWindowMenuSelect(kWindowsMenu, 2, win.heap(), win.window()), 1);
  KillTimer(nullptr, timer);
  EXPECT_EQ(gShownName, "Print Panel.vi");
  EXPECT_EQ(DlgCurrentModal(), nullptr);
  SetMenuByID(kWindowsMenu, saved);
  MDisposeMenu(menu);
  EXPECT_EQ(win.Close(), 0);
}

// The description is read-only for a locked VI, a VI in a run state, or one whose panel is open
// while it may not be edited.
TEST_F(VIInfoTest, TheDescriptionIsReadOnlyByTheVIsState) {
  static const uInt8 kName[] = "\x07Info.vi";
  const struct Case {
    const char* what;
    uInt32 flags, state;
    bool indicator;
  } kCases[] = {
      {"editable", 0, 0, false},  {"locked", kVIInfoFlagLocked, 0, true},         {"running", 0, 0x2, true},
      {"reserved", 0, 0x8, true}, {"other state bits", 0, 0x80000 | 0x10, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    VIRecordHandle vi = NewVICore(kVIKindVI, kName, kNoIcon);
    ASSERT_NE(vi, nullptr);
    (*vi)->flags |= c.flags;
    (*vi)->state |= c.state;
    DialogHandle d = Open();
    ASSERT_NE(d, nullptr);
    FillVIInfoDialog(d, vi, 1);
    EXPECT_EQ(Indicator(d, kVIInfoDescription), c.indicator);
    DlgDispose(d);
    (*vi)->state &= ~c.state;
    DisposeInstrParts(vi, 0);
  }
}

// The filter in a modal run: Cancel (event 36) ends with 0, a completed press of item 1 with 1 and
// of item 2 with 0; a press that is not complete goes on. What was typed into the description
// never reaches the VI.
TEST_F(VIInfoTest, TheFilterEndsTheRunAndTheDescriptionStays) {
  static const uInt8 kName[] = "\x07Info.vi";
  const struct Case {
    const char* what;
    std::vector<std::array<uInt32, 3>> events;  // code, item, change flags
    int32 answer;
  } kCases[] = {
      {"cancel", {{36, 0, 0}}, 0},
      {"OK", {{30, 1, kDlgChangeDone}}, 1},
      {"item 2", {{30, 2, kDlgChangeDone}}, 0},
      // Not complete: the run goes on to the next event.
      {"OK pressed, not released", {{30, 1, 0}, {30, 2, kDlgChangeDone}}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    VIRecordHandle vi = NewVICore(kVIKindVI, kName, kNoIcon);
    ASSERT_NE(vi, nullptr);
    Handle desc = (*vi)->description;
    ASSERT_NE(desc, nullptr);
    ASSERT_EQ(AZSetHandleSize(desc, 4 + 5), kNoErr);
    const int32 n = 5;
    std::memcpy(*desc, &n, 4);
    std::memcpy(*desc + 4, "first", 5);
    DialogHandle d = Open();
    ASSERT_NE(d, nullptr);
    FillVIInfoDialog(d, vi, 0);
    EXPECT_EQ(DlgGetKeyFocus(d), kVIInfoDescription);
    // The user types over the selected description.
    static const uInt8 kTyped[] = "\x05typed";
    (void)DlgSetItemValue(d, kVIInfoDescription, kDlgValPStr, const_cast<uInt8*>(kTyped));
    EXPECT_EQ(Text(d, kVIInfoDescription), "typed");
    for (const auto& e : c.events) {
      WEvent ev{};
      ev.code = int32(e[0]);
      ev.window = HeapRoot(d)->window;
      ev.data[0] = e[1];
      ev.data[1] = e[2];
      ASSERT_EQ(WPostEvent(&ev, 0, kWPostAnyLoop), kNoErr);
    }
    EXPECT_EQ(DlgRunModal(d), c.answer);
    DlgDispose(d);
    EXPECT_EQ(Description(vi), "first");
    DisposeInstrParts(vi, 0);
  }
  // The filter passes every event on, its own included.
  WEvent ev{};
  ev.code = weKey;
  EXPECT_EQ(VIInfoDialogFilter(&ev, nullptr, 0), 0);
}

}  // namespace
