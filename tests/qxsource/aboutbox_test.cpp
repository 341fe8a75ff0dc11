// The About box and the launch window's face: the launch pictures where they belong, the launch
// text, the version and memory lines, what closes the About box and a second About command; a
// built application without an About VI in its library shows the dialog too.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "config.h"
#include "dialog.h"
#include "eventq.h"
#include "filemgr.h"
#include "gencode.h"
#include "instr.h"
#include "livekit.h"
#include "memory.h"
#include "panelkit.h"
#include "qxinit.h"
#include "qxmain.h"
#include "resource.h"
#include "testkit.h"
#include "window.h"

namespace {

// The authored launch pictures: the first 172 x 36 with the name's first letter's top bar from
// (8, 4) in dark blue; the second 160 x 32, its wave's crest at (20, 5) in blue over the light
// grey axis on row 16.
constexpr int kFirstW = 172, kFirstH = 36, kSecondW = 160, kSecondH = 32;
constexpr COLORREF kDarkBlue = RGB(0, 0, 0x80), kBlue = RGB(0, 0, 0xFF), kLightGrey = RGB(0xC0, 0xC0, 0xC0);

bool IsWhite(COLORREF c) { return c == RGB(0xFF, 0xFF, 0xFF); }

// Whether some pixel of the rectangle is dark (text or picture ink).
bool HasInk(const panelkit::OffscreenDIB& shot, int left, int top, int right, int bottom) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const COLORREF c = shot.Pixel(x, y);
      if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 0x80) return true;
    }
  return false;
}

// What the probe saw while the box was up.
struct Seen {
  int draws = 0;
  bool secondReturned = false;
  DialogHandle modal = nullptr;
  std::unique_ptr<panelkit::OffscreenDIB> shot;
  POINT clientCentre{};
  int32 close = weKey;
} gSeen;

void Probe(WindowRec** w) {
  if (++gSeen.draws > 1) return;
  HWND host = static_cast<HWND>((*w)->host);
  RECT cr;
  GetClientRect(host, &cr);
  gSeen.shot = std::make_unique<panelkit::OffscreenDIB>(cr.right, cr.bottom);
  panelkit::CopyWindowPixels(host, *gSeen.shot);
  gSeen.clientCentre = POINT{cr.right / 2, cr.bottom / 2};
  ClientToScreen(host, &gSeen.clientCentre);
  gSeen.modal = DlgCurrentModal();
  DoAboutBox();  // a second About command only beeps
  gSeen.secondReturned = DlgCurrentModal() == gSeen.modal;
  WEvent ev{};
  ev.code = gSeen.close;
  ev.window = w;
  ev.data[3] = 'x';
  EXPECT_EQ(WPostEvent(&ev, 0, kWPostAnyLoop), kNoErr);
}

// Closes a box whose face never got painted, so that the run ends and the test fails instead.
void CALLBACK Failsafe(HWND, UINT, UINT_PTR, DWORD) {
  if (DialogHandle d = DlgCurrentModal()) DlgEndModal(d, 0);
}

class AboutBoxTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(window_.Begin());
    startup_ = WStartupComplete();
    WSetStartupComplete(1);
    testkit::ClearAlerts();
    gSeen = Seen{};
  }
  void TearDown() override {
    SetAboutBoxProbe(nullptr);
    gSeen.shot.reset();
    for (int32 i = 0; i < 3; ++i) (void)WEventLoop(0, 0);
    WSetStartupComplete(startup_);
    window_.End();
  }
  // Runs the About box until the probe's closing event ends it (bounded by the failsafe).
  static void RunAbout(int32 close) {
    gSeen.close = close;
    SetAboutBoxProbe(Probe);
    const UINT_PTR timer = SetTimer(nullptr, 0, 10000, Failsafe);
    DoAboutBox();
    KillTimer(nullptr, timer);
    SetAboutBoxProbe(nullptr);
  }
  panelkit::PicturedWindowTest window_;
  panelkit::RunTimeFile file_;  // the pictures and texts
  int32 startup_ = 0;
};

TEST_F(AboutBoxTest, ShowsThePicturesTheVersionAndTheMemoryFigures) {
  RunAbout(weMouseDown);
  ASSERT_GE(gSeen.draws, 1) << "the About box was never painted";
  ASSERT_NE(gSeen.modal, nullptr);
  EXPECT_TRUE(gSeen.secondReturned);
  EXPECT_EQ(DlgCurrentModal(), nullptr) << "the box is gone";
  const panelkit::OffscreenDIB& shot = *gSeen.shot;
  shot.Save("about-box");
  const int W = shot.width(), H = shot.height();
  EXPECT_EQ(W, 380);
  EXPECT_EQ(H, 250);
  // Centred on the screen, 25 pixels below the launch window's place.
  Rect screen;
  WGetScreenRect(0, &screen);
  EXPECT_NEAR(gSeen.clientCentre.x, (screen.left + screen.right) / 2, 1);
  EXPECT_NEAR(gSeen.clientCentre.y, (screen.top + screen.bottom) / 2 + 25, 1);
  EXPECT_TRUE(IsWhite(shot.Pixel(2, 2)));
  EXPECT_TRUE(IsWhite(shot.Pixel(W - 3, H / 2)));
  // The first picture centred 10 pixels below the top, the second with its bottom 55 pixels
  // above the bottom.
  const int left1 = (W - kFirstW) / 2, left2 = (W - kSecondW) / 2, top2 = H - 55 - kSecondH;
  EXPECT_EQ(shot.Pixel(left1 + 9, 10 + 5), kDarkBlue);
  EXPECT_TRUE(IsWhite(shot.Pixel(left1 + 1, 10 + 1)));
  EXPECT_EQ(shot.Pixel(left2 + 20, top2 + 5), kBlue);
  EXPECT_EQ(shot.Pixel(left2 + 30, top2 + 16), kLightGrey);
  EXPECT_TRUE(IsWhite(shot.Pixel(left2 + 30, top2 + 16 + kSecondH)));
  // The launch text below the first picture; the version line; the allocated memory in the left
  // box and the free memory, when the application zone has a kilobyte free, in the right one.
  EXPECT_TRUE(HasInk(shot, left1, 10 + kFirstH + 10, left1 + kFirstW, 10 + kFirstH + 45));
  EXPECT_TRUE(HasInk(shot, 20, H - 25, W - 10, H - 5));
  EXPECT_TRUE(HasInk(shot, 10, H - 50, W / 2 - 20, H - 30));
  HeapStats stats{};
  ASSERT_EQ(AZGetHeapStats(&stats), kNoErr);
  EXPECT_EQ(HasInk(shot, W / 2 + 20, H - 50, W - 10, H - 30), stats.freeTotal >= 1024);
}

TEST_F(AboutBoxTest, AKeyOrACloseRequestEndsIt) {
  for (int32 close : {int32(weKey), int32(weDlgCancel)}) {
    SCOPED_TRACE(close);
    gSeen = Seen{};
    RunAbout(close);
    EXPECT_GE(gSeen.draws, 1);
    EXPECT_TRUE(gSeen.secondReturned);
    EXPECT_EQ(DlgCurrentModal(), nullptr);
  }
}

// The launch window: the same pictures, the second 35 pixels above the bottom to leave room for
// the status line, which is drawn again from the text kept for it.
TEST_F(AboutBoxTest, TheLaunchWindowDrawsThePicturesAboveItsStatusLine) {
  WindowRec** w = NewLaunchWindow();
  ASSERT_NE(w, nullptr);
  static const uInt8 kStatus[] = "\x0CStarting now";
  ShowLaunchStatus(w, kStatus, 0, 0);
  HWND host = static_cast<HWND>((*w)->host);
  ASSERT_NE(host, nullptr);
  DrawLaunchWindow(w, 1);
  RECT cr;
  GetClientRect(host, &cr);
  panelkit::OffscreenDIB shot(cr.right, cr.bottom);
  panelkit::CopyWindowPixels(host, shot);
  shot.Save("launch-window");
  const int W = cr.right, H = cr.bottom;
  const int left1 = (W - kFirstW) / 2, left2 = (W - kSecondW) / 2, top2 = H - 35 - kSecondH;
  EXPECT_EQ(shot.Pixel(left1 + 9, 10 + 5), kDarkBlue);
  EXPECT_EQ(shot.Pixel(left2 + 20, top2 + 5), kBlue);
  EXPECT_TRUE(HasInk(shot, 20, H - 25, W - 10, H - 5)) << "the status line";
  static const uInt8 kNone[] = {0};
  ShowLaunchStatus(w, kNone, 0, 0);
  WDispose(w);
}

// ---- A built application without an About VI ----

// As in a built application (the demo's trailer) whose application library, the demo's, holds no
// member named "About...": the About command shows the dialog.
TEST_F(AboutBoxTest, ABuiltApplicationWithoutAnAboutVIShowsTheDialog) {
  const std::string exe = livekit::BuildDir() + "quarvex-demo.exe";
  ASSERT_NE(GetFileAttributesA(exe.c_str()), INVALID_FILE_ATTRIBUTES) << exe;
  ConfigSetExecutablePath(exe.c_str());
  EXPECT_TRUE(IsBuiltApplication());
  Path p = nullptr;
  ASSERT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(exe.data()), int32(exe.size()), &p), kNoErr);
  RsrcRefnum ref = 0;
  EXPECT_EQ(ROpenFile(p, kRsrcReadOnly, &ref, nullptr, nullptr), kNoErr);
  EXPECT_EQ(FDisposePath(p), kNoErr);
  const int32 library = RunTimeState.appLibrary;
  RunTimeState.appLibrary = ref;
  RunAbout(weMouseDown);
  RunTimeState.appLibrary = library;
  if (ref != 0) { EXPECT_EQ(RCloseFile(ref), kNoErr); }
  ConfigSetExecutablePath(nullptr);
  EXPECT_GE(gSeen.draws, 1) << "the dialog was not shown";
  EXPECT_TRUE(gSeen.secondReturned);
  EXPECT_EQ(DlgCurrentModal(), nullptr);
  EXPECT_EQ(FindVIByName(testkit::PStrOf("Demo Table.vi").data()), nullptr) << "no member loads";
}

}  // namespace
