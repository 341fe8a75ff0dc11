// Window procedures against real host windows (under the test display): mouse activation, the
// close box, the menu key, set-cursor, shell file drops, the frame's clipboard chain, palette and
// socket messages; input filtering and mouse tracking on the tick seam; the work area with the
// shell's answer seamed; two overlapping windows painting themselves.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "color.h"
#include "device.h"
#include "dragdrop.h"
#include "drawmgr.h"
#include "drawport.h"
#include "image.h"
#include "eventq.h"
#include "filemgr.h"
#include "memory.h"
#include "panelkit.h"
#include "support.h"
#include "testkit.h"
#include "window.h"

namespace {

std::vector<WEvent> gEvents;
int32 Record(WEvent* ev, uInt32) {
  gEvents.push_back(*ev);
  return 0;
}
bool Heard(int32 code) {
  for (const WEvent& e : gEvents)
    if (e.code == code) return true;
  return false;
}

void DrainHost() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

// Windows with host windows, owned by a frame of the frame class made for the test.
class WindowProcTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(host_.Begin());
    frame_ = host_.hwnd();
    savedPrefs_ = *WGetPrefs();
    gEvents.clear();
  }
  void TearDown() override {
    *WGetPrefs() = savedPrefs_;
    WSetFocus(nullptr);
    WReleaseMouse();
    WSetAppInactive(0);
    for (WindowRec** w : made_) WDispose(w);
    (void)WEventLoop(0, 0);
    (void)WEventLoop(0, 0);
    DrainHost();
    host_.End();
  }
  WindowRec** Make(uInt32 kind, int32 show, Rect r = Rect{100, 100, 200, 300}) {
    static const uInt8 kTitle[] = "\x04Test";
    WindowRec** w = WNew(kind, kTitle, Record, &r, 0, show, 0);
    EXPECT_NE(w, nullptr);
    if (!w) return nullptr;
    made_.push_back(w);
    EXPECT_NE((*w)->host, nullptr) << "no host window: the tests need a display";
    return w;
  }
  static HWND Host(WindowRec** w) { return static_cast<HWND>((*w)->host); }
  panelkit::HostFrame host_;
  HWND frame_ = nullptr;
  WPrefs savedPrefs_{};
  std::vector<WindowRec**> made_;
};

TEST_F(WindowProcTest, MouseActivationAnswers) {
  static const struct Case {
    const char* name;
    uInt32 kind;
    int32 dropThrough;
    bool modalUp, inactive;
    WORD hit;
    LRESULT answer;
  } kCases[] = {
      {"client, drop-through", wkDocument, 1, false, false, HTCLIENT, MA_ACTIVATE},
      {"client, no drop-through", wkDocument, 0, false, false, HTCLIENT, MA_ACTIVATEANDEAT},
      {"caption, no drop-through", wkDocument, 0, false, false, HTCAPTION, MA_ACTIVATE},
      {"floater", wkFloating | wkDocument, 0, false, false, HTCLIENT, MA_NOACTIVATE},
      {"modal up", wkDocument, 1, true, false, HTCLIENT, MA_NOACTIVATEANDEAT},
      {"modal up, inactive", wkDocument, 1, true, true, HTCAPTION, MA_NOACTIVATEANDEAT},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WGetPrefs()->dropThroughClicks = c.dropThrough;
    WindowRec** w = Make(c.kind, 1);
    ASSERT_NE(w, nullptr);
    WindowRec** modal = c.modalUp ? Make(wkModal | wkDocument, 1) : nullptr;
    WSetAppInactive(c.inactive);
    WSetFocus(nullptr);
    gEvents.clear();
    EXPECT_EQ(SendMessageA(Host(w), WM_MOUSEACTIVATE, WPARAM(frame_), MAKELPARAM(c.hit, WM_LBUTTONDOWN)), c.answer);
    // The click eaten while a modal window is up leaves the window inactive; when the program
    // was inactive the window still gets the focus.
    if (c.modalUp) {
      EXPECT_EQ(WIsActive(w), 0);
      EXPECT_EQ(WGetFocus() == w, c.inactive);
    }
    WSetAppInactive(0);
    if (modal) WHide(modal);
    WHide(w);
  }
}

TEST_F(WindowProcTest, TheCloseBoxClosesOnlyClosableWindows) {
  for (uInt32 kind : {uInt32(wkDocument), uInt32(wkDocument | wkClosable)}) {
    SCOPED_TRACE(kind);
    WindowRec** w = Make(kind, 1);
    ASSERT_NE(w, nullptr);
    gEvents.clear();
    EXPECT_EQ(SendMessageA(Host(w), WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    EXPECT_EQ(Heard(weWindClose), (kind & wkClosable) != 0);
    EXPECT_EQ(WIsShown(w), 1);  // the handler decides; the window stays
  }
}

int32 gKeyMenuCalls;
int32 ClearMenuKeyPass(WEvent* ev, uInt32) {
  if (ev->code == weKey && ev->data[4] == uInt32(vkPopupMenuBar)) {
    ++gKeyMenuCalls;
    EXPECT_EQ(ev->data[3], 0u);
    WSetMenuKeyPass(0);  // the menu handler keeps the host out of its menu loop
  }
  return 0;
}

TEST_F(WindowProcTest, TheMenuKeyBecomesAPopupMenuBarKeyForTheMenuHandler) {
  WindowRec** w = Make(wkDocument, 1);
  ASSERT_NE(w, nullptr);
  WSetHandler(w, ClearMenuKeyPass);
  gKeyMenuCalls = 0;
  // F10 alone (argument 0): the handler clears the pass, so no host menu loop runs (it would wait).
  EXPECT_EQ(SendMessageA(Host(w), WM_SYSCOMMAND, SC_KEYMENU, 0), 0);
  EXPECT_EQ(gKeyMenuCalls, 1);
  EXPECT_EQ(WHostModalLoop(), 0);
  WSetHandler(w, Record);
}

TEST_F(WindowProcTest, SetCursorOverTheClientAreaShowsTheActiveWindowsCursor) {
  WindowRec** w = Make(wkDocument, 1);
  ASSERT_NE(w, nullptr);
  (*w)->cursorId = 5;
  const LPARAM client = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE), caption = MAKELPARAM(HTCAPTION, WM_MOUSEMOVE);
  static const struct Step {
    const char* name;
    bool active;
    UINT msg;  // WM_SETCURSOR, or a message that forgets the cursor
    bool overClient;
    int32 want;
  } kSteps[] = {
      {"inactive: the arrow", false, WM_SETCURSOR, true, -1},
      {"active: its own cursor", true, WM_SETCURSOR, true, 5},
      {"over the caption nothing changes", false, WM_SETCURSOR, false, 5},
      {"a hit test forgets it", true, WM_NCHITTEST, false, 0x7FFFFFFF},
      {"set again", true, WM_SETCURSOR, true, 5},
      {"non-client activation forgets it", true, WM_NCACTIVATE, false, 0x7FFFFFFF},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    (*w)->active = s.active ? 1 : 0;
    if (s.msg == WM_SETCURSOR) SendMessageA(Host(w), WM_SETCURSOR, WPARAM(Host(w)), s.overClient ? client : caption);
    else if (s.msg == WM_NCHITTEST) SendMessageA(Host(w), WM_NCHITTEST, 0, MAKELPARAM(0, 0));
    else SendMessageA(Host(w), WM_NCACTIVATE, FALSE, 0);
    EXPECT_EQ(WLastCursorId(), s.want);
  }
}

// ---- Shell file drops ----

// A drop handle as the shell makes it: DROPFILES, then the names, then an empty name.
HGLOBAL MakeDrop(const std::vector<std::string>& names, DWORD offset = sizeof(DROPFILES), bool terminate = true) {
  std::string list;
  for (const std::string& n : names) list += n + '\0';
  if (terminate) list += '\0';
  HGLOBAL h = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size());
  auto* df = static_cast<DROPFILES*>(GlobalLock(h));
  df->pFiles = offset;
  std::memcpy(reinterpret_cast<char*>(df) + sizeof(DROPFILES), list.data(), list.size());
  GlobalUnlock(h);
  return h;
}

struct DropSeen {
  int32 calls = 0;
  uInt32 kind = 0;
  std::vector<std::string> paths;  // "" for an item without a file
  std::vector<MgErr> errors;
};
DropSeen gDrop;

std::string PathText(Path p) {
  struct {
    int32 n;
    char text[600];
  } buf{600, {}};
  if (FPathToText(p, &buf) != kNoErr) return "<bad>";
  return std::string(buf.text, size_t(buf.n));
}

int32 DropHandler(WEvent* ev, uInt32) {
  ++gDrop.calls;
  EXPECT_EQ(ev->code, weDropFiles);
  gDrop.kind = ev->data[3];
  DropRecord r = reinterpret_cast<DropRecord>(uintptr_t(ev->data[2]));
  int32 n = DropCountItems(r, kDropShell);
  for (int32 i = 0; i < n; ++i) {
    Path p = nullptr;
    MgErr e = DropGetItemPath(r, i, &p, kDropShell);
    gDrop.errors.push_back(e);
    gDrop.paths.push_back(DropItemIsFile(r, i) && e == kNoErr ? PathText(p) : "");
    if (p) FDisposePath(p);
  }
  return 0;
}

TEST_F(WindowProcTest, ShellDropsReachTheDropHandlerWithTheirPaths) {
  const std::string longName = "C:\\" + std::string(300, 'n') + ".vi";
  using S = std::vector<std::string>;
  static const MgErr kOk = kNoErr, kNo = kErrFileNotFound;
  const struct Case {
    const char* name;
    HGLOBAL drop;
    int32 calls;
    S paths;
    std::vector<MgErr> errors;
  } kCases[] = {
      {"two files", MakeDrop({"C:\\a dir\\x.vi", "D:\\b.txt"}), 1, S{"C:\\a dir\\x.vi", "D:\\b.txt"}, {kOk, kOk}},
      {"a name that does not fit", MakeDrop({longName, "C:\\c.vi"}), 1, S{"", "C:\\c.vi"}, {kNo, kOk}},
      {"only a name that does not fit", MakeDrop({longName}), 0, S{}, {}},
      {"names outside the block", MakeDrop({"C:\\a.vi"}, 4096), 0, S{}, {}},
      {"no end to the list", MakeDrop({"C:\\a.vi"}, sizeof(DROPFILES), false), 0, S{}, {}},
      {"names over the header", MakeDrop({"C:\\a.vi"}, 2), 0, S{}, {}},
  };
  WindowRec** w = Make(wkDocument, 1);
  ASSERT_NE(w, nullptr);
  WAcceptDrops(w, DropHandler);
  EXPECT_EQ((*w)->dropHandler, DropHandler);
  EXPECT_NE(GetWindowLongA(Host(w), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testkit::ZoneBalance balance;
    gDrop = DropSeen{};
    EXPECT_EQ(SendMessageA(Host(w), WM_DROPFILES, WPARAM(c.drop), 0), 0);
    EXPECT_EQ(gDrop.calls, c.calls);
    if (c.calls) { EXPECT_EQ(gDrop.kind, uInt32(kDropShell)); }
    EXPECT_EQ(gDrop.paths, c.paths);
    EXPECT_EQ(gDrop.errors, c.errors);
    // The handle is finished in every case.
    EXPECT_EQ(GlobalSize(c.drop), 0u);
    EXPECT_EQ(WIsShown(w), 1);
    EXPECT_EQ(WCurrentWindow(), nullptr);
    EXPECT_EQ((*w)->setupCount, 0);
  }
  WRefuseDrops(w);
  EXPECT_EQ((*w)->dropHandler, nullptr);
  EXPECT_EQ(GetWindowLongA(Host(w), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
}

TEST(DropRecord, FlagsAndPathsOfAShellDrop) {
  testkit::DebugCapture debug;
  HGLOBAL h = MakeDrop({"C:\\one.vi", "C:\\" + std::string(259, 'x'), "C:\\" + std::string(255, 'y')});
  DropRecord r = nullptr;
  ASSERT_EQ(DropNewRecord(&r, h), kNoErr);
  EXPECT_EQ(DropCountItems(r, kDropShell), 3);
  ASSERT_EQ(DropBuildItemFlags(r, kDropShell), kNoErr);
  // 262 characters do not fit the 260 bytes; 258 and the terminator do.
  static const struct Item {
    int32 fits;
    MgErr err;
  } kItems[] = {{1, kNoErr}, {0, kErrFileNotFound}, {1, kNoErr}};
  for (int32 i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(DropItemIsFile(r, i), kItems[i].fits);
    EXPECT_EQ(DropItemIsText(r, i), 0);
    Path p = nullptr;
    EXPECT_EQ(DropGetItemPath(r, i, &p, kDropShell), kItems[i].err);
    if (p) FDisposePath(p);
  }
  Path p = nullptr;
  EXPECT_EQ(DropGetItemPath(r, 3, &p, kDropShell), kErrFileNotFound);
  EXPECT_EQ(DropGetItemPath(r, -1, &p, kDropShell), kErrFileNotFound);
  EXPECT_EQ(p, nullptr);
  // Outside the flags is a failure report, answered 0.
  testkit::ClearAlerts();
  EXPECT_EQ(DropItemIsFile(r, 3), 0);
  EXPECT_EQ(testkit::Alerts().size() + debug.Lines().size() > 0, true);
  DropDisposeRecord(r);
  GlobalFree(h);
}

// ---- The frame ----

std::vector<UINT> gViewerSeen;
LRESULT CALLBACK ViewerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DRAWCLIPBOARD || msg == WM_CHANGECBCHAIN) gViewerSeen.push_back(msg);
  return msg == WM_DRAWCLIPBOARD || msg == WM_CHANGECBCHAIN ? 0 : DefWindowProcA(hwnd, msg, wp, lp);
}

HWND MakeViewer() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = ViewerProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "QXTestViewer";
  RegisterClassA(&wc);
  return CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
}

TEST_F(WindowProcTest, ClipboardChangesGoToTheViewerThatFollowsOneThatLeft) {
  HWND leaving = MakeViewer(), follower = MakeViewer();
  ASSERT_TRUE(leaving && follower);
  // The frame's next viewer is the one leaving: the host tells the frame who follows it.
  EXPECT_EQ(SendMessageA(frame_, WM_CHANGECBCHAIN, WPARAM(WNextClipboardViewer()), LPARAM(leaving)), 0);
  ASSERT_EQ(WNextClipboardViewer(), leaving);
  EXPECT_EQ(SendMessageA(frame_, WM_CHANGECBCHAIN, WPARAM(leaving), LPARAM(follower)), 0);
  EXPECT_EQ(WNextClipboardViewer(), follower);
  gViewerSeen.clear();
  // Another viewer leaving further down is passed on; a change reaches the follower.
  SendMessageA(frame_, WM_CHANGECBCHAIN, WPARAM(leaving), 0);
  SendMessageA(frame_, WM_DRAWCLIPBOARD, 0, 0);
  EXPECT_EQ(gViewerSeen, (std::vector<UINT>{WM_CHANGECBCHAIN, WM_DRAWCLIPBOARD}));
  // The frame leaves the chain when it goes: forget the follower first.
  SendMessageA(frame_, WM_CHANGECBCHAIN, WPARAM(follower), 0);
  DestroyWindow(leaving);
  DestroyWindow(follower);
}

int32 gRootCodes[4];
int32 RootRecord(WEvent* ev, uInt32) {
  if (ev->code == weAppActivate) ++gRootCodes[0];
  if (ev->code == weAppDeactivate) ++gRootCodes[1];
  return 0;
}

TEST_F(WindowProcTest, AppActivationReachesTheRootAndClearsThePaletteFlag) {
  WindowRec** floater = Make(wkFloating | wkDocument, 1);
  WindowRec** doc = Make(wkDocument, 1);
  ASSERT_TRUE(floater && doc);
  WSetFocus(doc);
  WEventHandler savedRoot = WGetHandler(WRootWindow());
  WSetHandler(WRootWindow(), RootRecord);
  std::memset(gRootCodes, 0, sizeof gRootCodes);
  WSetPaletteChanged(1);
  SendMessageA(frame_, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_EQ(WAppInactive(), 1);
  EXPECT_EQ(gRootCodes[1], 1);
  EXPECT_EQ(WGetFocus(), nullptr);
  EXPECT_EQ(WIsShown(floater), 0);
  EXPECT_EQ(WPaletteChanged(), 1);
  SendMessageA(frame_, WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_EQ(WAppInactive(), 0);
  EXPECT_EQ(gRootCodes[0], 1);
  EXPECT_EQ(WIsShown(floater), 1);
  EXPECT_EQ(WPaletteChanged(), 0);
  WSetHandler(WRootWindow(), savedRoot);
}

TEST_F(WindowProcTest, APaletteChangeRealisesTheDefaultPaletteAndRepaintsShownWindows) {
  WindowRec** shown = Make(wkDocument, 1);
  WindowRec** hidden = Make(wkDocument, 0);
  ASSERT_TRUE(shown && hidden);
  HWND other = MakeViewer();
  {
    // Without a default palette only the debug line is written.
    testkit::DebugCapture debug;
    UpdateWindow(Host(shown));
    EXPECT_EQ(SendMessageA(frame_, WM_PALETTECHANGED, WPARAM(other), 0), 0);
    ASSERT_EQ(debug.Lines().size(), 1u);
    EXPECT_NE(debug.Lines()[0].find("QXFrameProc: WM_PALETTECHANGED but no gDefaultWinPalette !!"), std::string::npos);
    EXPECT_FALSE(GetUpdateRect(Host(shown), nullptr, FALSE));
  }
  Handle table = AZNewHandleClear(4 + 8 * kColorTableEntries), pal = AZNewHandleClear(4);
  *reinterpret_cast<uInt32*>(*table) = kColorTableEntries;
  ASSERT_EQ(DInstallColorTable(pal, table), kNoErr);
  ASSERT_NE(DDefaultPalette(), nullptr);
  UpdateWindow(Host(shown));
  const LRESULT changed = SendMessageA(frame_, WM_PALETTECHANGED, WPARAM(other), 0);
  EXPECT_TRUE(GetUpdateRect(Host(shown), nullptr, FALSE));
  EXPECT_FALSE(GetUpdateRect(Host(hidden), nullptr, FALSE));
  // The flag follows whether entries changed (none do on a true-colour display).
  EXPECT_EQ(WPaletteChanged(), changed > 0 ? 1 : 0);
  // The frame's own change does nothing; the new-palette query answers what realising changed.
  UpdateWindow(Host(shown));
  EXPECT_EQ(SendMessageA(frame_, WM_PALETTECHANGED, WPARAM(frame_), 0), 0);
  EXPECT_FALSE(GetUpdateRect(Host(shown), nullptr, FALSE));
  EXPECT_GE(SendMessageA(frame_, WM_QUERYNEWPALETTE, 0, 0), 0);
  DRemoveColorTable();
  WSetPaletteChanged(0);
  AZDisposeHandle(table);
  AZDisposeHandle(pal);
  DestroyWindow(other);
}

TEST_F(WindowProcTest, ASocketNotificationForNoConnectionIsIgnored) {
  testkit::DebugCapture debug;
  EXPECT_EQ(SendMessageA(frame_, kFrameMsgSocket, 1234, MAKELPARAM(1, 0)), 0);
  EXPECT_TRUE(debug.Lines().empty());
}

TEST(WindowRects, MakeWinRectTakesTwoPackedPoints) {
  RECT r{-1, -1, -1, -1};
  // Packed points hold v in the low half and h in the high half.
  MakeWinRect(&r, 0x00140005u, 0xFFF6012Cu);
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.right, -10);
  EXPECT_EQ(r.bottom, 300);
}

// ---- Input filtering and tracking ----

TEST_F(WindowProcTest, InputPendingDropsAMoveTheWindowDoesNotWant) {
  WindowRec** w = Make(wkDocument, 1);
  ASSERT_NE(w, nullptr);
  (*w)->active = 1;
  HRGN none = CreateRectRgn(0, 0, 0, 0);
  static const struct Case {
    int32 state;  // the empty region: 1 wants moves inside it (never), 0 outside it (always)
    int32 pending;
    bool kept;
  } kCases[] = {{1, 0, false}, {0, 1, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.state);
    WSetMouseRgn(w, none, c.state);
    DrainHost();
    ASSERT_EQ(WCountEvents(), 0);
    PostMessageA(Host(w), WM_MOUSEMOVE, 0, MAKELPARAM(3, 4));
    EXPECT_EQ(WInputPending(), c.pending);
    MSG m;
    EXPECT_EQ(PeekMessageA(&m, Host(w), WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE) != 0, c.kept);
  }
  // Any other input counts.
  PostMessageA(Host(w), WM_KEYDOWN, 'A', 1);
  EXPECT_EQ(WInputPending(), 1);
  DeleteObject(none);
  DrainHost();
}

uInt32 gClock;
uInt32 gClockStep;
uInt32 FakeTicks() { return gClock += gClockStep; }
int32 gSlices;
HWND gUpTarget;
int32 SliceThenRelease(int32) {
  // Posts the button release after a good many slices: the clock has run far past any time-out.
  if (++gSlices == 50 && gUpTarget) PostMessageA(gUpTarget, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  return 2;
}
int32 Busy() { return 2; }

std::function<void()> gBody;
constexpr UINT kRunBody = WM_APP + 40;
LRESULT CALLBACK BodyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kRunBody) {
    std::function<void()> body = gBody;  // a body may run another loop with a body of its own
    body();
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}
// Runs the body inside one pass of the main loop (mouse tracking happens in handlers).
void InMainLoop(std::function<void()> body) {
  static HWND runner;
  if (!runner) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = BodyProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QXTestBody";
    RegisterClassA(&wc);
    runner = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }
  gBody = std::move(body);
  PostMessageA(runner, kRunBody, 0, 0);
  (void)WEventLoop(0, 0);
  gBody = nullptr;
}

TEST_F(WindowProcTest, TrackingIdlesAtItsTimeOutAndNeverWithoutOne) {
  WindowRec** w = Make(wkDocument, 1);
  ASSERT_NE(w, nullptr);
  (*w)->active = 1;
  DrainHost();
  gClock = 1000000;
  DeviceSetTickProc(FakeTicks);
  static const struct Case {
    int32 timeout;
    uInt32 step;  // ms the clock moves at each reading
    int32 code;
  } kCases[] = {{100, 7, weMouseIdle}, {0, 7, weMouseIdle}, {-1, 100000, weMouseUp}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.timeout);
    gClockStep = c.step;
    gSlices = 0;
    gUpTarget = c.timeout < 0 ? Host(w) : nullptr;
    WSetExecProcs(SliceThenRelease, Busy);
    WEvent ev{};
    uInt32 start = 0, end = 0;
    InMainLoop([&] {
      WSetCurrentWindow(w);
      WCaptureMouse();
      start = gClock;
      WGetMouseEvent(&ev, c.timeout);
      end = gClock;
      WReleaseMouse();
      WSetCurrentWindow(nullptr);
    });
    EXPECT_EQ(ev.code, c.code);
    EXPECT_EQ(ev.window, w);
    EXPECT_GE(gSlices, 1);
    if (c.timeout > 0) {
      EXPECT_GE(end - start, uInt32(c.timeout));
      EXPECT_LT(end - start, uInt32(c.timeout) + 100 * c.step);
    }
    if (c.timeout < 0) { EXPECT_GE(gSlices, 50); }
  }
  WSetExecProcs(nullptr, nullptr);
  DeviceSetTickProc(nullptr);
  DrainHost();
}

// A key pressed while a tracking loop waits reaches it once, as its key or as its character: Escape
// and letters only by the character the host makes of their key downs (a menu's Escape and its
// mnemonics), a key of the table by its key down, whose character is not also handed on.
TEST_F(WindowProcTest, TrackingTakesAKeysCharacterOnceAndAKeyOfTheTableByItsKey) {
  WInitKeyTable();
  WindowRec** w = Make(wkDocument, 1);
  ASSERT_NE(w, nullptr);
  (*w)->active = 1;
  DrainHost();
  static const struct Case {
    UINT vk;
    uInt32 character;
    int16 vkey;
  } kCases[] = {{VK_ESCAPE, 27, vkAscii}, {'F', 'f', vkAscii}, {VK_LEFT, 0, vkLeft}, {VK_RETURN, 0, vkEnter}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.vk);
    WEvent key{}, after{};
    std::memset(&key, 0xFF, sizeof key);
    InMainLoop([&] {
      WSetCurrentWindow(w);
      WCaptureMouse();
      const UINT scan = MapVirtualKeyA(c.vk, 0);
      PostMessageA(Host(w), WM_KEYDOWN, c.vk, LPARAM(1 | scan << 16));
      WGetMouseEvent(&key, 1000);
      WGetMouseEvent(&after, 0);  // nothing more queued: an idle event
      WReleaseMouse();
      WSetCurrentWindow(nullptr);
    });
    EXPECT_EQ(key.code, weKey);
    EXPECT_EQ(key.window, w);
    EXPECT_EQ(key.data[3], c.character);
    EXPECT_EQ(int16(key.data[4]), c.vkey);
    EXPECT_EQ(after.code, weMouseIdle);
  }
  DrainHost();
}

// ---- Work area and window records ----

uInt32 gBarState;
uintptr_t FakeAppBar(uInt32 message, void* data) {
  auto* bar = static_cast<APPBARDATA*>(data);
  if (message == ABM_GETSTATE) return gBarState;
  if (message == ABM_GETTASKBARPOS) {
    bar->rc = RECT{0, GetSystemMetrics(SM_CYSCREEN) - 30, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return 1;
  }
  return 0;
}

TEST(WorkArea, ATaskBarCutsTheScreenOnlyWhenOnTopAndNotHidden) {
  WSetHostFacts(nullptr, GetVersion(), "");
  WAppBarSeam saved = WSetAppBarSeam(FakeAppBar);
  Rect screen;
  WGetScreenRect(0, &screen);
  static const struct Case {
    uInt32 state;
    int32 cut;
  } kCases[] = {{ABS_ALWAYSONTOP, 30}, {ABS_ALWAYSONTOP | ABS_AUTOHIDE, 0}, {ABS_AUTOHIDE, 0}, {0, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.state);
    gBarState = c.state;
    Rect r;
    WGetWorkArea(0, &r);
    EXPECT_EQ(r.top, screen.top);
    EXPECT_EQ(r.left, screen.left);
    EXPECT_EQ(r.right, screen.right);
    EXPECT_EQ(r.bottom, screen.bottom - c.cut);
  }
  WSetAppBarSeam(saved);
}

TEST_F(WindowProcTest, AHiddenFloatingFocusWindowPassesTheFocusToTheFrontWindow) {
  WindowRec** doc = Make(wkDocument, 1);
  WindowRec** floater = Make(wkFloating | wkDocument, 1);
  ASSERT_TRUE(doc && floater);
  ASSERT_EQ(WActivate(doc, 1), 1);
  ASSERT_EQ(WGetFront(0), doc);
  WSetFocus(floater);
  WHide(floater);
  EXPECT_EQ(WGetFocus(), doc);
}

TEST_F(WindowProcTest, AWindowClosedInAModalLoopLivesUntilTheMainLoopTakesItsDisposeEvent) {
  WindowRec** w = Make(wkDocument, 1);
  ASSERT_NE(w, nullptr);
  made_.clear();
  HWND host = Host(w);
  WEvent own{weTimer, w, {}};
  InMainLoop([&] {
    // A modal loop: level 2. The window closes there; its record and host stay valid.
    InMainLoop([&] {
      ASSERT_EQ(WLoopLevel(), 2);
      WDispose(w);
      ASSERT_EQ(WPostEvent(&own, 0, kWPostAfterLoop), kNoErr);
    });
    EXPECT_EQ((*w)->disposing, 1u);
    EXPECT_TRUE(IsWindow(host));
    EXPECT_EQ(WFromHostWindow(host), nullptr);
  });
  // The main loop took the dispose event: the window's events went with the record.
  EXPECT_FALSE(IsWindow(host));
  WEvent probe{weTimer, w, {}};
  EXPECT_EQ(WFindEvent(&probe), -1);
}

TEST(WindowResolve, ANullReferenceIsReportedAndGivesTheRootWindow) {
  WInitInternalWindows();
  testkit::DebugCapture debug;
  testkit::ClearAlerts();
  EXPECT_EQ(WResolve(nullptr), WRootWindow());
  EXPECT_EQ(WResolve(kWRootWindow), WRootWindow());
  EXPECT_FALSE(debug.Lines().empty() && testkit::Alerts().empty());
}

// ---- Port release around host calls and freeing in use ----

TEST_F(WindowProcTest, FreeingAWindowInUseIsReportedAndStillFreesIt) {
  testkit::DebugCapture debug;
  static const struct Case {
    bool current;
    int16 setups;
  } kCases[] = {{true, 0}, {false, 2}, {true, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(int(c.current) * 10 + c.setups);
    WindowRec** w = Make(wkDocument, 0);
    ASSERT_NE(w, nullptr);
    made_.pop_back();
    HWND host = Host(w);
    WDispose(w);
    WFlushWindowEvents(WDisposeWindow());  // freed here instead of through the queue
    if (c.current) WSetCurrentWindow(w);
    (*w)->setupCount = c.setups;
    testkit::ClearAlerts();
    EXPECT_EQ(WFreeRecord(w), kErrWindowMixup);
    EXPECT_FALSE(IsWindow(host));
    EXPECT_EQ(WCurrentWindow(), nullptr);
  }
}

TEST_F(WindowProcTest, ThePortLetsGoOfItsWindowAroundHostCallsAndSwaps) {
  IMgrInit(350);
  if (!gPort.clipRgn) gPort.clipRgn = DNewRectRgn(nullptr);
  WindowRec** w = Make(wkDocument, 0);
  ASSERT_NE(w, nullptr);
  ImageNumber image = 0;
  ASSERT_EQ(INewWindowImage(&image, w), kNoErr);
  const int32 objects = DHostObjectCount();
  ISetPort(image, w);
  ASSERT_EQ(WindowFromDC(static_cast<HDC>(gPort.dc)), Host(w));
  const Rect moved{150, 120, 230, 280};
  static const char* const kSteps[] = {"show", "hide", "move and size", "new kind"};
  for (const char* step : kSteps) {
    SCOPED_TRACE(step);
    const HWND before = Host(w);
    if (!strcmp(step, "show")) WShowHost(w, 1);
    if (!strcmp(step, "hide")) WShowHost(w, 0);
    if (!strcmp(step, "move and size")) WSetHostRect(w, &moved);
    if (!strcmp(step, "new kind")) {
      ASSERT_EQ(WSetKind(w, wkDocument | wkResizable), kNoErr);
      EXPECT_NE(Host(w), before);
      EXPECT_FALSE(IsWindow(before));
    }
    // The port holds the window again, through a context of its present host, and only one.
    // (a paint while the host changed may have selected it through the shared window image)
    EXPECT_EQ(gPort.window, w);
    EXPECT_EQ(IGetKind(gPort.image), ImgWindowPort);
    EXPECT_EQ(WindowFromDC(static_cast<HDC>(gPort.dc)), Host(w));
    EXPECT_EQ(DHostObjectCount(), objects + 1);
  }
  // The depth is measured through the port's context.
  (*w)->depth = 0;
  EXPECT_EQ(WUpdateDepth(w), 1);
  HDC dc = static_cast<HDC>(gPort.dc);
  EXPECT_EQ((*w)->depth, GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES));
  EXPECT_EQ(WUpdateDepth(w), 0);
  ISetPort(0, nullptr);
  EXPECT_EQ(DHostObjectCount(), objects);
  gCurDrawTable = nullptr;
  IMgrFinish();
}

// ---- Two windows painting themselves ----

int32 PaintOwnColour(WEvent* ev, uInt32 colour) {
  if (ev->code != weWindDraw) return 0;
  WindowRec** w = ev->window;
  HDC dc = static_cast<HDC>((*w)->paintDC);
  if (!dc) return 0;
  HBRUSH b = CreateSolidBrush(COLORREF(colour));
  RECT r;
  GetClientRect(static_cast<HWND>((*w)->host), &r);
  FillRect(dc, &r, b);
  DeleteObject(b);
  return 0;
}

TEST_F(WindowProcTest, AFloaterPaintsOverTheDocumentWindow) {
  static const uInt8 kDoc[] = "\x08Document", kFloat[] =
                                                  "\x07"
                                                  "Floater";
  Rect docR{60, 60, 260, 360}, floatR{120, 200, 220, 320};
  WindowRec** doc = WNew(wkDocument | wkClosable, kDoc, PaintOwnColour, &docR, 0, 1, RGB(40, 90, 200));
  ASSERT_NE(doc, nullptr);
  made_.push_back(doc);
  WindowRec** floater = WNew(wkFloating | wkDocument, kFloat, PaintOwnColour, &floatR, 0, 1, RGB(230, 160, 20));
  ASSERT_NE(floater, nullptr);
  made_.push_back(floater);
  ASSERT_TRUE((*doc)->host && (*floater)->host);
  UpdateWindow(Host(doc));
  UpdateWindow(Host(floater));
  DrainHost();
  const int W = 420, H = 300;
  panelkit::OffscreenDIB shot(W, H);
  HDC screen = GetDC(nullptr);
  BitBlt(shot.DC(), 0, 0, W, H, screen, 0, 0, SRCCOPY);
  ReleaseDC(nullptr, screen);
  EXPECT_TRUE(shot.Save("windows"));
  // Inside the document only, inside both (the floater is on top), inside the floater only.
  EXPECT_EQ(shot.Pixel(docR.left + 10, docR.top + 10), RGB(40, 90, 200));
  EXPECT_EQ(shot.Pixel(floatR.left + 10, floatR.top + 10), RGB(230, 160, 20));
  EXPECT_EQ(shot.Pixel(floatR.right - 10, floatR.bottom - 10), RGB(230, 160, 20));
  EXPECT_EQ(shot.Pixel(docR.left + 50, docR.bottom - 10), RGB(40, 90, 200));
}

}  // namespace
