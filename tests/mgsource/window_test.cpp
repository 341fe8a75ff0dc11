// Program entry pieces and window records: command-line splitting, launch options, the instance
// counter, the host check, the launch events, the two-step closing of windows and the key table;
// the event-loop passes, mouse tracking, delivery filters, key translation and click counting;
// showing, activation, focus and kinds of windows with host windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device.h"
#include "eventq.h"
#include "filemgr.h"
#include "memory.h"
#include "support.h"
#include "panelkit.h"
#include "testkit.h"
#include "window.h"

namespace {

std::vector<std::string> Split(const char* line, std::string* counted = nullptr) {
  std::vector<char> text(line, line + strlen(line) + 1);
  int32 n = SplitCommandLine(text.data(), nullptr);
  if (counted) *counted = text.data();
  std::vector<char*> argv(size_t(n) + 1, nullptr);
  EXPECT_EQ(SplitCommandLine(text.data(), argv.data()), n);
  return std::vector<std::string>(argv.begin(), argv.begin() + n);
}

TEST(CommandLine, SplitsAtBlanksAndTabsWithQuotesGrouping) {
  using V = std::vector<std::string>;
  static const struct Case {
    const char* line;
    V args;
  } kCases[] = {
      {"\"C:\\a b\\x.vi\"\t  plain", V{"C:\\a b\\x.vi", "plain"}},
      {"\"\"", V{""}},
      {"a\"b c", V{"a\"b", "c"}},
      {"\"unterminated rest", V{"unterminated rest"}},
      {"", V{}},
      {"   \t ", V{}},
      {"  -pref  cfg.ini\tfile.vi  ", V{"-pref", "cfg.ini", "file.vi"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::string counted;
    EXPECT_EQ(Split(c.line, &counted), c.args);
    // Counting alone cuts nothing (only tabs become blanks).
    std::string expect = c.line;
    for (char& ch : expect)
      if (ch == '\t') ch = ' ';
    EXPECT_EQ(counted, expect);
  }
}

TEST(CommandLine, LaunchOptionsAreEmptyArgumentsAndThePrefPair) {
  static const struct Case {
    const char* arg;
    int32 option, advance;
  } kCases[] = {
      {"", 1, 0}, {"-pref", 1, 1}, {"-Pref", 0, 0}, {"-prefs", 0, 0}, {"x.vi", 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arg);
    int32 i = 5;
    EXPECT_EQ(IsLaunchOption(c.arg, &i), c.option);
    EXPECT_EQ(i, 5 + c.advance);
  }
}

TEST(SingleInstance, OnlyTheFirstCheckInKeepsItsIncrement) {
  ASSERT_EQ(WInstanceCheckIn(), 0);
  EXPECT_EQ(WInstanceCheckIn(), 1);
  EXPECT_EQ(WInstanceCheckIn(), 1);
  WInstanceCheckOut();
  EXPECT_EQ(WInstanceCheckIn(), 0);
  WInstanceCheckOut();
}

TEST(HostCheck, RefusesNTBefore351AndOlderThanWindows95) {
  static constexpr struct Case {
    uInt32 version;  // bit 31 set: not NT; low byte major, next byte minor
    int32 refused;
    // clang-format off
  } kCases[] = {
      {0x0A03, 1},                  // NT 3.10
      {0x3203, 1},                  // NT 3.50
      {0x3303, 0},                  // NT 3.51
      {0x0004, 0},                  // NT 4.0
      {0x0105, 0},                  // NT 5.1
      {0x80000004u, 0},             // Windows 95
      {0x80000A03u, 1},             // 3.1 without NT
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(WHostTooOld(c.version), c.refused);
  }
  WSetHostFacts(nullptr, 0x80000A04u, "app");
  EXPECT_FALSE(WHostIsNT());
  EXPECT_EQ(WHostMajorVersion(), 4);
  EXPECT_EQ(WHostMinorVersion(), 10);
  EXPECT_STREQ(WProgramName(), "app");
  WSetHostFacts(nullptr, GetVersion(), "");
}

std::string PathString(Path p) {
  struct {
    int32 n;
    char text[1024];
  } buf{1024, {}};
  if (FPathToText(p, &buf) != kNoErr) return "<bad>";
  return std::string(buf.text, size_t(buf.n));
}

class LaunchEventTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { WInitInternalWindows(); }
  // The queue exists before each test's zone balance takes its count.
  void SetUp() override {
    WDisposeEventQueue();
    ASSERT_EQ(WMakeEventQueue(), kNoErr);
    WSetStartupComplete(1);
  }
  void TearDown() override { WDisposeEventQueue(); }
};

TEST_F(LaunchEventTest, FilesBecomeOpenDocumentEventsThenLaunchDone) {
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, cwd);
  const char* args[] = {"-pref", "cfg.ini", "", "rel.vi", "C:\\abs dir\\x.vi"};
  ASSERT_EQ(GetLaunchArgs(5, const_cast<char**>(args)), kNoErr);
  ASSERT_EQ(WCountEvents(), 3);
  std::vector<std::string> paths;
  WEvent ev;
  // Posted for the top level: not taken inside a modal loop.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(WGetNextEvent(&ev), 1);
    EXPECT_EQ(ev.window, WRootWindow());
    if (i < 2) {
      EXPECT_EQ(ev.code, weOpenDocument);
      Path p = WOpenDocumentPath(&ev);
      paths.push_back(PathString(p));
      EXPECT_EQ(FDisposePath(p), kNoErr);
    } else {
      EXPECT_EQ(ev.code, weLaunchDone);
    }
  }
  EXPECT_EQ(paths, (std::vector<std::string>{std::string(cwd) + "\\rel.vi", "C:\\abs dir\\x.vi"}));
}

TEST_F(LaunchEventTest, NoFilesPostsExactlyTheLaunchDoneEvent) {
  ASSERT_EQ(GetLaunchArgs(0, nullptr), kNoErr);
  ASSERT_EQ(WCountEvents(), 1);
  WEvent probe{weLaunchDone, WRootWindow(), {}};
  EXPECT_EQ(WFindEvent(&probe), 0);
}

TEST_F(LaunchEventTest, AClosedWindowIsFreedWhenItsDisposeEventComesBack) {
  Rect empty{};
  static const uInt8 kNoTitle[] = {0};
  WindowRec** w = WNew(wkInternal, kNoTitle, nullptr, &empty, 0, 0, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(WFirstWindow(0), w);
  WDispose(w);
  EXPECT_NE(WFirstWindow(0), w);  // unlisted at once, still a record
  EXPECT_EQ((**w).disposing, 1u);
  WEvent own{weTimer, w, {}};
  ASSERT_EQ(WPostEvent(&own, 0, kWPostAnyLoop), kNoErr);
  ASSERT_EQ(WCountEvents(), 2);
  // The dispose event is for the top level: one main-loop pass delivers it, dropping the
  // window's other events and freeing the record.
  (void)WEventLoop(0, 0);
  EXPECT_EQ(WCountEvents(), 0);
}

// Live blocks of the application zone beside its master blocks.
int32 AZBlocks() {
  ZoneCounts c;
  AZGetZoneCounts(&c);
  return c.liveBlocks - c.masterBlocks;
}

// A closed window's record is never lost: dropping the queue that holds its disposal frees it,
// and without a dispose window it is freed at once, the events queued for it first.
TEST_F(LaunchEventTest, AClosedWindowIsFreedWhenItsDisposalCannotComeBack) {
  Rect empty{};
  static const uInt8 kNoTitle[] = {0};
  const int32 before = AZBlocks();
  WindowRec** w = WNew(wkInternal, kNoTitle, nullptr, &empty, 0, 0, 0);
  ASSERT_NE(w, nullptr);
  WDispose(w);
  EXPECT_EQ(AZBlocks(), before + 1);
  WDisposeEventQueue();
  EXPECT_EQ(AZBlocks(), before - 1) << "the record went with the queue";
  ASSERT_EQ(WMakeEventQueue(), kNoErr);

  WindowRec** disposer = WDisposeWindow();
  ASSERT_NE(disposer, nullptr);
  WDispose(disposer);
  ASSERT_EQ(WFreeRecord(disposer), kNoErr);
  ASSERT_EQ(WDisposeWindow(), nullptr);
  const int32 alone = AZBlocks();
  w = WNew(wkInternal, kNoTitle, nullptr, &empty, 0, 0, 0);
  ASSERT_NE(w, nullptr);
  WEvent own{weTimer, w, {}};
  ASSERT_EQ(WPostEvent(&own, 0, kWPostAnyLoop), kNoErr);
  WDispose(w);
  EXPECT_EQ(WCountEvents(), 0);
  EXPECT_EQ(AZBlocks(), alone);
  WInitInternalWindows();  // the dispose window again, for the tests after this one
  EXPECT_NE(WDisposeWindow(), nullptr);
}

TEST(KeyTable, MapsCharactersAndKeysInBothShiftStates) {
  WInitKeyTable();
  const WKeyEntry* t = WKeyTable();
  static constexpr struct Case {
    int index;
    uInt8 character, vkey;
    // clang-format off
  } kCases[] = {
      {VK_RETURN, 0, vkEnter},        {0x100 | VK_RETURN, 0, vkEnter},
      {VK_F10, 0, vkF10},             {0x100 | VK_F12, 0, vkF12},
      {VK_TAB, 9, vkAscii},           {VK_ESCAPE, 27, vkAscii},
      {VK_NUMPAD7, '7', vkAscii},     {VK_DIVIDE, '/', vkAscii},
      {VK_DOWN, 0, vkDown},           {'A', 0, 0},  // letters come as characters
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(t[c.index].character, c.character);
    EXPECT_EQ(t[c.index].vkey, c.vkey);
  }
  // Punctuation lands where the layout types it.
  SHORT scan = VkKeyScanA(';');
  ASSERT_NE(scan, -1);
  EXPECT_EQ(t[uInt16(scan) & 0x1FF].character, ';');
  EXPECT_EQ(t[uInt16(scan) & 0x1FF].vkey, vkAscii);
}

}  // namespace

// ---- Event loops ----

namespace {

std::string gTrace;

int32 TraceHandler(WEvent* ev, uInt32 tag) {
  if (ev->code == weTimer) gTrace += char(tag);
  return 0;
}
int32 CountingSlice(int32) {
  gTrace += 'S';
  return 0;
}
int32 NothingToRun() { return 0; }
void TraceOccurrence(uInt32 tag) { gTrace += char(tag); }

// Host messages for a message-only window: 'M' in the trace, or the body to run inside a loop.
constexpr UINT kTraceMessage = WM_APP + 31;
constexpr UINT kBodyMessage = WM_APP + 32;
std::function<void()> gLoopBody;

LRESULT CALLBACK TraceProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kTraceMessage) {
    gTrace += 'M';
    return 0;
  }
  if (msg == kBodyMessage) {
    gLoopBody();
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

HWND TraceWindow() {
  static HWND window;
  if (!window) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = TraceProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QXWindowTestTrace";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }
  return window;
}

// Runs the body inside one pass of the main loop (loop level 1), as handlers run.
void InMainLoop(std::function<void()> body) {
  gLoopBody = std::move(body);
  PostMessageA(TraceWindow(), kBodyMessage, 0, 0);
  (void)WEventLoop(0, 0);
  gLoopBody = nullptr;
}

void DrainHostQueue() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {}
}

class EventLoopTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DeviceInit(), kNoErr);
    while (ServiceOccurrences()) {}
    WDisposeEventQueue();
    ASSERT_EQ(WMakeEventQueue(), kNoErr);
    WSetStartupComplete(1);
    WInitInternalWindows();
    ASSERT_NE(TraceWindow(), nullptr);
    DrainHostQueue();
    Rect none{};
    static const uInt8 kNoTitle[] = {0};
    w_ = WNew(wkInternal, kNoTitle, TraceHandler, &none, 0, 0, 'E');
    ASSERT_NE(w_, nullptr);
    WSetExecProcs(CountingSlice, NothingToRun);
    gTrace.clear();
  }
  void TearDown() override {
    WSetExecProcs(nullptr, nullptr);
    WSetAppInactive(0);
    WReleaseMouse();
    WSetCurrentWindow(nullptr);
    WResetQuit();
    if (w_) {
      WDispose(w_);
      (void)WEventLoop(0, 0);
    }
    DrainHostQueue();
    WDisposeEventQueue();
  }
  void PostTimer(WindowRec** w, uInt32 word = 0) {
    WEvent ev{weTimer, w, {word}};
    ASSERT_EQ(WPostEvent(&ev, 0, kWPostAnyLoop), kNoErr);
  }
  WindowRec** w_ = nullptr;
};

TEST_F(EventLoopTest, OnePassTakesAMessageAnEventTheOccurrencesAndOneSlice) {
  Occurrence occ = NewOccurrence();
  OccurHandler h = NewOccurHandler(occ, TraceOccurrence, 'O');
  ASSERT_EQ(OnOccurrence(h, 0), kNoErr);
  PostTimer(w_);
  PostTimer(w_);
  PostMessageA(TraceWindow(), kTraceMessage, 0, 0);
  ASSERT_EQ(FireOccurrence(occ), kNoErr);
  const int32 level = WLoopLevel();
  EXPECT_EQ(WEventLoop(0, 0), 1);  // a host message was found
  EXPECT_EQ(gTrace, "MEOS");
  EXPECT_EQ(WLoopLevel(), level);
  EXPECT_EQ(WCountEvents(), 1);  // one queued event per pass
  gTrace.clear();
  EXPECT_EQ(WEventLoop(0, 0), 0);
  EXPECT_EQ(gTrace, "ES");
  gTrace.clear();
  (void)WEventLoop(0, 0);
  EXPECT_EQ(gTrace, "S");  // no message: the slice still runs
  EXPECT_EQ(DisposeOccurHandler(h), kNoErr);
  EXPECT_EQ(DisposeOccurrence(occ), kNoErr);
}

int gPasses;
int32 CountPass(int32) {
  ++gPasses;
  return 0;
}
void StopAtOccurrence(uInt32) {
  gTrace += 'O';
  WStopEventLoop();
}

// The waiting loop sleeps until the next occurrence is due instead of turning round: only a
// handful of passes happen before the timed occurrence stops it.
TEST_F(EventLoopTest, TheWaitEndsAtTheNextTimedOccurrence) {
  Occurrence occ = NewOccurrence();
  OccurHandler h = NewOccurHandler(occ, StopAtOccurrence, 0);
  ASSERT_EQ(OnOccurrence(h, 0), kNoErr);
  ASSERT_EQ(SetOccurrenceTimeout(occ, MilliTicks() + 200), kNoErr);
  gPasses = 0;
  WSetExecProcs(CountPass, NothingToRun);
  (void)WEventLoop(1, 0);
  EXPECT_EQ(gTrace, "O");
  EXPECT_GE(gPasses, 1);
  EXPECT_LT(gPasses, 20);
  EXPECT_EQ(DisposeOccurHandler(h), kNoErr);
  EXPECT_EQ(DisposeOccurrence(occ), kNoErr);
}

TEST_F(EventLoopTest, NoDeliveryOnceQuitting) {
  WQuit();
  WEvent ev{weTimer, w_, {}};
  EXPECT_EQ(WSendEvent(&ev), 0);
  EXPECT_EQ(WDispatchEvent(&ev), 0);
  EXPECT_EQ(gTrace, "");
  PostTimer(w_);
  (void)WEventLoop(1, 0);  // ends at once
  EXPECT_EQ(gTrace, "");
  WResetQuit();
  DrainHostQueue();
}

TEST_F(EventLoopTest, TrackingEndsWithoutCaptureWhileInactiveOrWhenTheCaptureIsLost) {
  static const struct Case {
    bool capture, inactive, lost;
  } kCases[] = {{false, false, false}, {true, true, false}, {true, false, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(int(c.capture) * 4 + int(c.inactive) * 2 + int(c.lost));
    WEvent ev;
    InMainLoop([&] {
      WSetCurrentWindow(w_);
      if (c.capture) WCaptureMouse();
      WSetAppInactive(c.inactive);
      if (c.lost) WSetCaptureLost();
      memset(&ev, 0xFF, sizeof ev);
      WGetMouseEvent(&ev, -1);
      WReleaseMouse();
      WSetAppInactive(0);
      WSetCurrentWindow(nullptr);
    });
    EXPECT_EQ(ev.code, weTrackEnd);
    EXPECT_EQ(ev.window, w_);
    EXPECT_EQ(WTrackState(), 1);
  }
}

TEST_F(EventLoopTest, TrackingKeepsEventsAndSlicesGoingAndEndsAtADropThroughUp) {
  Rect none{};
  static const uInt8 kNoTitle[] = {0};
  WindowRec** other = WNew(wkInternal, kNoTitle, TraceHandler, &none, 0, 0, 'X');
  ASSERT_NE(other, nullptr);
  WEvent ev{}, idle{};
  const int32 savedDropThrough = WGetPrefs()->dropThroughClicks;
  WGetPrefs()->dropThroughClicks = 1;
  InMainLoop([&] {
    WSetCurrentWindow(w_);
    WCaptureMouse();
    PostTimer(other);
    WEvent up{weDropThroughUp, w_, {0x00050007, 0x00150017, 64}};
    ASSERT_EQ(WPostEvent(&up, 0, kWPostAnyLoop), kNoErr);
    WGetMouseEvent(&ev, -1);
    WGetMouseEvent(&idle, 0);  // nothing left: the time-out gives an idle event
    WReleaseMouse();
    WSetCurrentWindow(nullptr);
  });
  // The other window's event was delivered while tracking, a slice ran first.
  EXPECT_EQ(gTrace.substr(0, 3), "SXS");
  EXPECT_EQ(ev.code, weMouseUp);
  EXPECT_EQ(ev.window, w_);
  EXPECT_EQ(ev.data[0], 0x00050007u);
  EXPECT_EQ(ev.data[1], 0x00150017u);
  EXPECT_EQ(idle.code, weMouseIdle);
  WGetPrefs()->dropThroughClicks = savedDropThrough;
  WDispose(other);
}

std::vector<int32> gMouseCodes;
int32 MouseHandler(WEvent* ev, uInt32) {
  gMouseCodes.push_back(ev->code);
  return 0;
}

TEST_F(EventLoopTest, MouseMovesAreFilteredByTheMouseRegionAndPressesMoveTheFocus) {
  Rect none{};
  static const uInt8 kNoTitle[] = {0};
  WindowRec** w = WNew(wkInternal, kNoTitle, MouseHandler, &none, 0, 0, 0);
  ASSERT_NE(w, nullptr);
  HRGN box = CreateRectRgn(0, 0, 10, 10);
  static const struct Case {
    int32 state;
    int16 v, h;
    bool delivered;
  } kCases[] = {
      {1, 5, 5, true}, {1, 20, 20, false}, {0, 5, 5, false}, {0, 20, 20, true}, {0, 10, 9, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.state * 100 + c.v);
    WSetMouseRgn(w, box, c.state);
    gMouseCodes.clear();
    WEvent ev{weMouseMove, w, {uInt32(uInt16(c.v)) | uInt32(uInt16(c.h)) << 16}};
    (void)WDispatchEvent(&ev);
    EXPECT_EQ(gMouseCodes.size(), c.delivered ? 1u : 0u);
  }
  DeleteObject(box);
  // A press gives the window the focus before it hears of the press.
  WSetFocus(nullptr);
  gMouseCodes.clear();
  WEvent down{weMouseDown, w, {}};
  (void)WDispatchEvent(&down);
  EXPECT_EQ(WGetFocus(), w);
  EXPECT_EQ(gMouseCodes, (std::vector<int32>{weSetFocus, weMouseDown}));
  WSetFocus(nullptr);
  WDispose(w);
}

// ---- Key translation ----

// Sets the thread's keyboard state: the keys of the zero-ended list are down.
struct KeyState {
  explicit KeyState(const int* down) {
    BYTE keys[256] = {};
    for (; *down; ++down) keys[*down] = 0x80;
    SetKeyboardState(keys);
  }
  ~KeyState() {
    BYTE keys[256] = {};
    SetKeyboardState(keys);
  }
};

TEST(KeyTranslation, KeysWithCtrlAndTableKeysBecomeKeyEventsAndCharactersWait) {
  WInitKeyTable();
  constexpr uInt32 kCtrl = wmOpt | wmCtrl | wmMk;
  constexpr uInt32 kExt = 1u << 24;
  static const struct Case {
    const char* name;
    int down[3];
    uInt32 key, lParam;
    int32 downResult;  // WTranslateKeyDown
    int32 downCode;    // event made by it (0 none)
    uInt32 character;  // then WTranslateChar with this (0: not called)
    int32 charResult;
    uInt32 wantChar, wantVKey, wantMods;
  } kCases[] = {
      {"Ctrl+A", {VK_CONTROL}, 'A', 1, 0, 0, 1, 1, 'a', vkAscii, kCtrl},
      {"Shift+Ctrl+A", {VK_CONTROL, VK_SHIFT}, 'A', 1, 0, 0, 1, 1, 'A', vkAscii, kCtrl | wmShift},
      {"Ctrl+Tab", {VK_CONTROL}, VK_TAB, 1, 1, weKey, 9, 0, 9, vkAscii, kCtrl},
      {"Shift+Ctrl+Tab", {VK_CONTROL, VK_SHIFT}, VK_TAB, 1, 1, weKey, 9, 0, 9, vkAscii, kCtrl},
      {"Tab", {}, VK_TAB, 1, 0, 0, 9, 1, 9, vkAscii, 0},
      {"F5 repeated", {}, VK_F5, 3, 1, weKey, 0, 0, 0, vkF1 + 4, wmAutoRepeat},
      {"extended Delete", {}, VK_DELETE, 1 | kExt, 1, weKey, 0, 0, 0, vkDelete, wmExtended},
      {"keypad Enter", {}, 'Z', 1 | kExt, 0, 0, '\r', 1, 0, vkEnter, 0},
      {"Shift alone", {VK_SHIFT}, VK_SHIFT, 1, 1, weMouseIdle, 0, 0, 0, 0, wmShift},
      {"Shift held", {VK_SHIFT}, VK_SHIFT, 2, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    KeyState keys(c.down);
    WEvent ev{};
    EXPECT_EQ(WTranslateKeyDown(c.lParam, c.key, &ev), c.downResult);
    WEvent got = ev;
    if (c.character) {
      WEvent ch{};
      EXPECT_EQ(WTranslateChar(c.lParam, c.character, &ch), c.charResult);
      if (c.charResult) got = ch;
    }
    EXPECT_EQ(c.downCode == 0 && !c.charResult, got.code == 0);
    if (got.code == 0) continue;
    EXPECT_EQ(got.code, c.downCode ? c.downCode : int32(weKey));
    EXPECT_EQ(got.data[2], c.wantMods);
    if (got.code == weKey) {
      EXPECT_EQ(got.data[3], c.wantChar);
      EXPECT_EQ(got.data[4] & 0xFFFF, c.wantVKey);
    }
  }
}

TEST(KeyTranslation, PressesCountAsDoubleAndTripleClicksWithinTimeAndDistance) {
  const uInt32 t = 5000000, gap = GetDoubleClickTime();
  auto P = [](int16 h, int16 v) { return Point{v, h}; };
  static const struct Step {
    uInt32 dt;
    int16 h, v;
    int32 kind;
    uInt32 bits;
    // clang-format off
  } kSteps[] = {
      {0, 500, 500, 2, 0},         // settles the history (result not checked)
      {100000, 10, 10, 1, 64},     // a different kind starts again
      {100010, 11, 12, 1, 128},
      {100020, 12, 12, 1, 384},
      {100030, 12, 12, 2, 64},     // a right press in between restarts the count
      {100040, 12, 12, 1, 64},
      {100050, 15, 12, 1, 64},     // 3 pixels away
      {100060, 15, 12, 1, 128},
  };
  // clang-format on
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.dt);
    uInt32 bits = WCountClicks(t + s.dt, P(s.h, s.v), s.kind);
    if (s.bits) { EXPECT_EQ(bits, s.bits); }
  }
  EXPECT_EQ(WCountClicks(t + 100060 + gap + 1, P(15, 12), 1), 64u);  // too late
  EXPECT_EQ(WIsSameClick(100 + gap, 100, P(0, 0), P(2, -2)), 1);
  EXPECT_EQ(WIsSameClick(101 + gap, 100, P(0, 0), P(0, 0)), 0);
}

// ---- Window records with host windows (needs a display: QX_XVFB=1) ----

std::vector<int32> gCodes;
int32 RecordCodes(WEvent* ev, uInt32) {
  gCodes.push_back(ev->code);
  return 0;
}

class WindowRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(panelkit::FreshWindows());
    gCodes.clear();
  }
  void TearDown() override {
    for (WindowRec** w : made_) WDispose(w);
    (void)WEventLoop(0, 0);
    (void)WEventLoop(0, 0);
    DrainHostQueue();
    WSetFocus(nullptr);
    WDisposeEventQueue();
  }
  WindowRec** Make(uInt32 kind, int32 show, Rect r = Rect{100, 100, 200, 300}) {
    static const uInt8 kTitle[] = "\x05Panel";
    WindowRec** w = WNew(kind, kTitle, RecordCodes, &r, 0, show, 0);
    if (w) made_.push_back(w);
    return w;
  }
  std::vector<WindowRec**> made_;
};

TEST_F(WindowRecordTest, AnEmptyBoundsRectangleBecomesFiveByFive) {
  Rect r{};
  static const uInt8 kTitle[] = "\x05Panel";
  WindowRec** w = WNew(wkDocument, kTitle, RecordCodes, &r, 0, 0, 0);
  ASSERT_NE(w, nullptr);
  made_.push_back(w);
  ASSERT_NE((*w)->host, nullptr) << "no host window: the window tests need a display";
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.bottom, 5);
  EXPECT_EQ(r.right, 5);
  ASSERT_FALSE(gCodes.empty());
  EXPECT_EQ(gCodes.front(), weWindCreate);
  uInt8 title[256];
  WGetTitle(w, title);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Panel");
  WGetTitle(WRootWindow(), title);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Event handler");
  EXPECT_EQ(WIsShown(nullptr), 0);
  EXPECT_EQ(WIsShown(w), 0);
}

// The host's capture released behind the tracker's back (its window told by the host's capture
// notice) marks the capture lost, so the next mouse event ends the tracking; the tracker's own
// release is no loss.
TEST_F(WindowRecordTest, ACaptureTheHostTakesAwayEndsTheTracking) {
  WindowRec** w = Make(wkDocument, 0);
  ASSERT_NE(w, nullptr);
  ASSERT_NE((*w)->host, nullptr) << "no host window: the window tests need a display";
  WSetCurrentWindow(w);
  WCaptureMouse();
  EXPECT_EQ(GetCapture(), static_cast<HWND>((*w)->host));
  EXPECT_EQ(WTrackState(), 0);
  ReleaseCapture();
  EXPECT_EQ(WTrackState(), 2);
  WReleaseMouse();
  WCaptureMouse();
  WReleaseMouse();
  EXPECT_EQ(WTrackState(), 0);
  EXPECT_EQ(GetCapture(), nullptr);
  WSetCurrentWindow(nullptr);
}

TEST_F(WindowRecordTest, FloatersWaitForTheModalWindowAndDocumentsCannotTakeActivation) {
  WindowRec** modal = Make(wkModal | wkDocument, 1);
  ASSERT_NE(modal, nullptr);
  ASSERT_NE((*modal)->host, nullptr) << "no host window: the window tests need a display";
  EXPECT_EQ(WFirstModal(), modal);
  EXPECT_EQ(WIsShown(modal), 1);
  WindowRec** floater = Make(wkFloating | wkDocument, 1);
  ASSERT_NE(floater, nullptr);
  EXPECT_EQ(WIsShown(floater), 0);
  EXPECT_EQ((*floater)->hiddenByManager, 1u);
  WindowRec** doc = Make(wkDocument, 0);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(WActivate(doc, 1), 0);
  EXPECT_EQ(WIsActive(doc), 0);
  EXPECT_EQ(WGetFront(0), modal);
  // The modal window goes: the floater comes back, the document may be activated.
  WHide(modal);
  EXPECT_EQ(WFirstModal(), nullptr);
  EXPECT_EQ(WIsShown(floater), 1);
  EXPECT_EQ((*floater)->hiddenByManager, 0u);
  EXPECT_EQ(WActivate(doc, 1), 1);
  EXPECT_EQ(WIsActive(doc), 1);
  EXPECT_EQ(WGetFocus(), doc);
}

// A document whose host the host system activated while a modal window was still up had its
// activation refused; once the modal window is gone, the reactivation activates it (its clicks are
// ignored while it is inactive).
TEST_F(WindowRecordTest, TheReactivationActivatesTheActiveHostsWindowWhoseActivationWasRefused) {
  WindowRec** doc = Make(wkDocument, 1);
  ASSERT_NE(doc, nullptr);
  ASSERT_NE((*doc)->host, nullptr) << "no host window: the window tests need a display";
  SetActiveWindow(static_cast<HWND>((*doc)->host));
  ASSERT_EQ(GetActiveWindow(), static_cast<HWND>((*doc)->host));
  WSetActive(doc, 0);  // as WActivate left it while the modal window was up
  ASSERT_EQ(WIsActive(doc), 0);
  WReactivate();
  EXPECT_EQ(WIsActive(doc), 1);
  EXPECT_EQ(WGetFocus(), doc);
  // The same state left when a modal window goes that the host had not active: hiding it asks
  // the main frame for the reactivation.
  panelkit::HostFrame frame;
  ASSERT_NO_FATAL_FAILURE(frame.Begin());
  WindowRec** modal = Make(wkModal | wkDocument, 1);
  ASSERT_NE(modal, nullptr);
  WLinkModal(modal, 0);
  SetActiveWindow(static_cast<HWND>((*doc)->host));
  WLinkModal(modal, 1);
  WSetActive(doc, 0);
  ASSERT_EQ(GetActiveWindow(), static_cast<HWND>((*doc)->host));
  WHide(modal);
  EXPECT_EQ(WFirstModal(), nullptr);
  MSG m;
  for (int i = 0; i < 100 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageA(&m);
  EXPECT_EQ(WIsActive(doc), 1);
  // And at the end of a host dialog, whose time turns the activations it sees to the dialog.
  const Bool32 before = WSetHostDialogUp(1);
  WSetActive(doc, 0);
  (void)WSetHostDialogUp(before);
  for (int i = 0; i < 100 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageA(&m);
  EXPECT_EQ(WIsActive(doc), 1);
  frame.End();
}

TEST_F(WindowRecordTest, HidingTheFocusWindowLeavesNoFocus) {
  WindowRec** doc = Make(wkDocument, 1);
  ASSERT_NE(doc, nullptr);
  ASSERT_NE((*doc)->host, nullptr) << "no host window: the window tests need a display";
  WSetFocus(doc);
  ASSERT_EQ(WGetFocus(), doc);
  gCodes.clear();
  WHide(doc);
  EXPECT_EQ(WGetFocus(), nullptr);
  EXPECT_EQ(WIsShown(doc), 0);
  // The focus leaves before the window hears it is hidden.
  std::vector<int32> want{weFillFocus, weWindHide};
  ASSERT_GE(gCodes.size(), 2u);
  EXPECT_EQ(std::vector<int32>(gCodes.begin(), gCodes.begin() + 2), want);
}

TEST_F(WindowRecordTest, ChangingOnlyTheClosableBitKeepsTheHost) {
  WindowRec** doc = Make(wkDocument, 1);
  ASSERT_NE(doc, nullptr);
  ASSERT_NE((*doc)->host, nullptr) << "no host window: the window tests need a display";
  void* host = (*doc)->host;
  ASSERT_EQ(WSetKind(doc, wkDocument | wkClosable), kNoErr);
  EXPECT_EQ((*doc)->host, host);
  EXPECT_EQ(WGetKind(doc), uInt32(wkDocument | wkClosable));
  ASSERT_EQ(WSetKind(doc, wkDocument | wkClosable | wkResizable), kNoErr);
  EXPECT_NE((*doc)->host, host);
  EXPECT_EQ(WFromHostWindow((*doc)->host), doc);
  EXPECT_EQ(WIsShown(doc), 1);
  Rect r;
  WGetGlobalRect(doc, &r);
  Point p{int16(r.top + 3), int16(r.left + 4)};
  WGlobalToLocal(doc, &p);
  EXPECT_EQ(p.v, 3);
  EXPECT_EQ(p.h, 4);
}

}  // namespace
