// A VI whose compiled diagram changes its own panel through the attribute entry of the routine
// table: run with the kernel on the user-interface thread and on the execution thread, it leaves
// the same indicator values (shown by its own display calls) and the same panel on screen, every
// handler having run on the user-interface thread; an abort while it loops over attribute reads
// ends it; the work of a key typed while it loops does not grow with the run.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "attrsupp.h"
#include "attrvi/attrs_controls.h"
#include "device.h"
#include "drawmgr.h"
#include "eventq.h"
#include "exec.h"
#include "filemgr.h"
#include "gencode.h"
#include "fixtures/attrvi_fixtures.inc"
#include "image.h"
#include "initlink.h"
#include "instr.h"
#include "kernel.h"
#include "load.h"
#include "memory.h"
#include "objlist.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panldisp.h"
#include "resource.h"
#include "setstate.h"
#include "testkit.h"
#include "textmgr.h"
#include "thread.h"
#include "transact.h"
#include "typemgr.h"
#include "window.h"

namespace {

void Pump(int ms) { panelkit::Pump(ms, 5); }

std::vector<uInt32> gThreads;
void RecordThread(uInt32 id) { gThreads.push_back(id); }

// The panel's geometry in the description (attrs.json) and the diagram (attrs.c). The diagram
// moves the numeric's top left (its label's) to (130, 120): its field then lies 16 lower.
constexpr Rect kNote{30, 20, 50, 140}, kLevelOld{130, 20, 150, 100}, kLevelNew{146, 120, 166, 200},
    kAnswer{180, 20, 200, 100};
const COLORREF kBack = RGB(0xCC, 0xCC, 0xCC);

struct Outcome {
  uInt16 shown = 0;
  uInt32 switchFlags = 0;
  uInt32 noteMode = 0;  // Note's Display Mode as the diagram read it
  int32 disabled = 0, left = 0, top = 0;
  std::string answerText;
  std::unique_ptr<panelkit::OffscreenDIB> shot;
  int32 w = 0, h = 0;
  int32 origin = 0;  // the panel's first row in the window (below the window's bands)
};

class AttrVITest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    // No port left by an earlier test: the panel's drawing chooses its own.
    ISetPort(0, nullptr);
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    threads_ = ThreadsAvailable();
    oldFrame_ = DeviceGetFrameWindow();
    frame_ = CreateWindowExA(0, kFrameClass, "", WS_POPUP, -10000, -10000, 10, 10, nullptr, nullptr,
                             static_cast<HINSTANCE>(WInstanceHandle()), nullptr);
    ASSERT_NE(frame_, nullptr);
    DeviceSetFrameWindow(frame_);
    SetAttrServeProbe(RecordThread);
    gThreads.clear();
  }
  void TearDown() override {
    WSetExecProcs(nullptr, nullptr);
    win_.reset();  // a VI that a failed step left open
    SetAttrServeProbe(nullptr);
    DeviceSetFrameWindow(oldFrame_);
    DestroyWindow(frame_);
    KernelSetDisableExecThreads(1);
    ThreadSetAvailable(threads_);
    RunTimeState.runningCount = 0;
    ISetPort(0, nullptr);
    panelkit::EndWindowTest();
  }

  // Loads the VI from its file and opens its panel; starts the kernel on the thread asked for.
  void Open(bool execThread) {
    win_ = std::make_unique<panelkit::WindowedVI>(kAttrVI, sizeof kAttrVI, "qxattrs");
    ASSERT_NO_FATAL_FAILURE(win_->Open());
    vi_ = win_->vi();
    heap_ = win_->heap();
    host_ = win_->host();
    SetForegroundWindow(host_);
    Pump(200);
    if (execThread) ThreadSetAvailable(1);
    KernelSetDisableExecThreads(execThread ? 0 : 1);
    InitExec();
    InitRunCommand();
    ASSERT_EQ(KernelThreaded(), execThread ? 1 : 0);
  }
  void Close() {
    ShutdownExec();
    (void)win_->Close(50);
    win_.reset();
  }
  UPtr DS() const { return reinterpret_cast<UPtr>(*(*vi_)->mainDS); }
  uInt32 Word(uInt32 at) const {
    uInt32 v;
    std::memcpy(&v, DS() + at, 4);
    return v;
  }
  bool Idle() const { return ((*vi_)->state & kVIStateExecMask) == kExecReady; }
  // Runs the kernel while the window keeps answering (sent requests included), bounded by time.
  template <typename Done> void RunUntil(Done done, DWORD ms) { (void)panelkit::RunKernelUntil(done, ms, 5); }
  void Grab(Outcome* o, const char* name) {
    RedrawWindow(host_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Pump(150);
    o->shot = panelkit::ShootClient(host_, name);
    o->w = o->shot->width();
    o->h = o->shot->height();
    while (o->origin < o->h && o->shot->Pixel(2, o->origin) != kBack) ++o->origin;
  }

  Outcome RunOnce(bool execThread, const char* shotName) {
    Outcome o;
    Open(execThread);
    if (HasFatalFailure()) return o;
    EXPECT_EQ(DoRunCommand(vi_, 1), kNoErr);
    RunUntil([&] { return Idle(); }, 20000);
    EXPECT_TRUE(Idle());
    std::memcpy(&o.shown, DS() + QX_SHOWN_VALUE, 2);
    std::memcpy(&o.disabled, DS() + QX_DISABLED_VALUE, 4);
    std::memcpy(&o.left, DS() + QX_LEFT_VALUE, 4);
    std::memcpy(&o.top, DS() + QX_TOP_VALUE, 4);
    o.switchFlags = ObjHdr(heap_, QX_SWITCH_OBJ)->flags;
    o.noteMode = Word(QX_DATA_MODE);
    Grab(&o, shotName);
    // The display's text is formatted anew when the panel draws it: read once the panel is drawn.
    const ObjID display = OFindPart(heap_, QX_ANSWER_OBJ, kPartTextDisplay, 0);
    if (display != 0) {
      Handle text = TGetText(PanelObj<LabelObject>(heap_, display)->text);
      if (text != nullptr) {
        int32 n;  // a length-prefixed string
        std::memcpy(&n, *text, 4);
        if (n >= 0 && n <= AZGetHandleSize(text) - 4)
          o.answerText.assign(reinterpret_cast<const char*>(*text) + 4, size_t(n));
      }
    }
    Close();
    return o;
  }

  int32 threads_ = 0;
  void* oldFrame_ = nullptr;
  HWND frame_ = nullptr, host_ = nullptr;
  std::unique_ptr<panelkit::WindowedVI> win_;
  VIRecordHandle vi_ = nullptr;
  ObjHeap heap_ = nullptr;
};

// Pixels of r (panel coordinates) that pass the test; -1 when r does not lie inside the shot.
int32 Count(const Outcome& o, Rect r, bool (*test)(COLORREF)) {
  r.top = int16(r.top + o.origin);
  r.bottom = int16(r.bottom + o.origin);
  if (r.left < 0 || r.top < 0 || r.right > o.w || r.bottom > o.h) return -1;
  int32 n = 0;
  for (int32 y = r.top; y < r.bottom; ++y)
    for (int32 x = r.left; x < r.right; ++x) n += test(o.shot->Pixel(x, y)) ? 1 : 0;
  return n;
}
bool IsBack(COLORREF p) { return p == kBack; }
bool IsRed(COLORREF p) { return GetRValue(p) > 0xC0 && GetGValue(p) < 0x40 && GetBValue(p) < 0x40; }
bool IsDark(COLORREF p) { return GetRValue(p) < 0x60 && GetGValue(p) < 0x60 && GetBValue(p) < 0x60; }

TEST_F(AttrVITest, SamePanelFromEitherThread) {
  const Outcome ui = RunOnce(false, "attr-vi-ui-thread");
  ASSERT_FALSE(HasFatalFailure());
  const uInt32 uiThread = GetCurrentThreadId();
  EXPECT_FALSE(gThreads.empty());
  for (uInt32 t : gThreads) EXPECT_EQ(t, uiThread);
  gThreads.clear();
  const Outcome ex = RunOnce(true, "attr-vi-exec-thread");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(gThreads.size(), 12u);  // seven writes and five reads, each served once
  for (uInt32 t : gThreads) EXPECT_EQ(t, uiThread);

  for (const Outcome* o : {&ui, &ex}) {
    SCOPED_TRACE(o == &ui ? "user-interface thread" : "execution thread");
    EXPECT_EQ(o->shown, 0);
    EXPECT_EQ(o->disabled, 2);
    EXPECT_EQ(o->left, 120);
    EXPECT_EQ(o->top, 130);
    EXPECT_EQ(o->answerText, "2A");
    // Display Mode read through a u8 descriptor fills the diagram's whole 32-bit word.
    EXPECT_EQ(o->noteMode, 2u);
    ASSERT_NE(o->shot, nullptr);
    // The hidden string's bounds show the panel's background.
    EXPECT_EQ(Count(*o, kNote, IsBack), RectWidth(&kNote) * RectHeight(&kNote));
    // The moved numeric shows red digits at its new place; its old place is background.
    EXPECT_GT(Count(*o, kLevelNew, IsRed), 5);
    EXPECT_EQ(Count(*o, kLevelOld, IsBack), RectWidth(&kLevelOld) * RectHeight(&kLevelOld));
    // The hexadecimal digits are drawn dark.
    EXPECT_GT(Count(*o, kAnswer, IsDark), 5);
    // The Boolean is greyed (its state texts are not drawn yet, so only its flags show it).
    EXPECT_EQ(o->switchFlags & (kObjGreyed | kObjDisabled), kObjGreyed | kObjDisabled);
  }
  // Pixel for pixel the same panel.
  ASSERT_TRUE(ui.shot && ex.shot);
  ASSERT_EQ(ui.w, ex.w);
  ASSERT_EQ(ui.h, ex.h);
  int32 differ = 0;
  for (int32 y = 0; y < ui.h; ++y)
    for (int32 x = 0; x < ui.w; ++x) differ += ui.shot->Pixel(x, y) != ex.shot->Pixel(x, y);
  EXPECT_EQ(differ, 0);
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

// The diagram loops over attribute reads on the execution thread; the abort ends it while
// requests keep arriving, and nothing is read after it.
TEST_F(AttrVITest, AbortDuringTheLoopEndsIt) {
  Open(true);
  ASSERT_FALSE(HasFatalFailure());
  const uInt32 one = 1;
  std::memcpy(DS() + QX_DATA_SPIN, &one, 4);
  ASSERT_EQ(DoRunCommand(vi_, 1), kNoErr);
  RunUntil([&] { return Word(QX_DATA_ROUNDS) >= 50; }, 20000);
  EXPECT_GE(Word(QX_DATA_ROUNDS), 50u);
  EXPECT_FALSE(Idle());
  EXPECT_EQ(AbortVIAndWait(vi_), kNoErr);
  EXPECT_TRUE(Idle());
  const uInt32 rounds = Word(QX_DATA_ROUNDS);
  RunUntil([] { return false; }, 200);
  EXPECT_EQ(Word(QX_DATA_ROUNDS), rounds);
  EXPECT_EQ(Word(QX_DATA_TYPES), 0u);  // the abort let go of the diagram's descriptors
  EXPECT_EQ(Word(QX_DATA_WORD), 0u);   // Note was hidden: Visible reads FALSE
  EXPECT_TRUE(gObjPathTop == nullptr || gObjPathTop->kind == 0);
  Close();
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

// Slices the window layer's event loop runs, counted.
int32 gSlices = 0;
int32 CountingSlice(int32 arg) {
  ++gSlices;
  return RunExecSlice(arg);
}

// The work of one typed key must not grow with the run's length. The diagram is busy (each round
// reads an attribute, shows an indicator through the display routine and writes a digit colour
// through the attribute entry); a digit typed into Level after a long run takes no more passes
// of the window layer's event loop and no more slices to show than one typed early, and the run
// leaves no blocks, queued events or host messages behind it.
TEST_F(AttrVITest, AKeyTypedLateInABusyRunTakesNoMoreWorkThanOneTypedEarly) {
  Open(false);
  ASSERT_FALSE(HasFatalFailure());
  // The slice ends as in the application: the countdown thread lowers the slice word, and the
  // kernel then looks for input through the window layer.
  struct Slices {
    Slices() {
      EXPECT_EQ(DeviceThreadsInit(), kNoErr);
      KernelServices input{};
      input.inputPending = WInputPending;
      KernelSetServices(&input);
    }
    ~Slices() {
      KernelServices none{};
      none.inputPending = [] { return int32(0); };
      KernelSetServices(&none);
      EXPECT_EQ(DeviceThreadsShutdown(), kNoErr);
    }
  } slices;
  const uInt32 busy = 2;
  std::memcpy(DS() + QX_DATA_SPIN, &busy, 4);
  WSetExecProcs(CountingSlice, GetExecState);
  ASSERT_EQ(DoRunCommand(vi_, 1), kNoErr);
  // On this thread a slice returns once input waits: a message posted before a pass, while none
  // is queued, stands for a person's steady input.
  auto posted = [] { return (HIWORD(GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE) != 0; };
  auto runRounds = [&](uInt32 n) {
    const uInt32 until = Word(QX_DATA_ROUNDS) + n;
    for (DWORD t0 = GetTickCount(); Word(QX_DATA_ROUNDS) < until && GetTickCount() - t0 < 60000;) {
      if (!posted()) (void)PostMessageA(host_, WM_NULL, 0, 0);
      (void)WEventLoop(0, 0);
    }
    // The last stand-in taken (a queue the run-time itself keeps growing stays).
    for (int32 i = 0; i < 2 && posted(); ++i) (void)WEventLoop(0, 0);
    return Word(QX_DATA_ROUNDS) >= until;
  };
  ASSERT_TRUE(runRounds(20));

  // The key focus in Level's digits, where the diagram moved them.
  const ObjID display = OFindPart(heap_, QX_LEVEL_OBJ, kPartTextDisplay, 0);
  ASSERT_NE(display, 0);
  const Rect field = ObjHdr(heap_, display)->bounds, port = (*win_->window())->portRect;
  const int32 x = (field.left + field.right) / 2 - port.left, y = (field.top + field.bottom) / 2 - port.top;
  POINT screen{x, y};
  ClientToScreen(host_, &screen);
  const WScriptedEvent up{weMouseUp, Point{int16(screen.y), int16(screen.x)}, 0, 0, 0, 20};
  WSetMouseScript(&up, 1);
  (void)SendMessageA(host_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  (void)SendMessageA(host_, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  WSetMouseScript(nullptr, 0);
  ASSERT_TRUE(runRounds(5));
  ASSERT_EQ(HeapRoot(heap_)->keyFocus, QX_LEVEL_OBJ);

  auto textLength = [&] {
    Handle text = TGetText(PanelObj<LabelObject>(heap_, display)->text);
    int32 n = -1;
    if (text != nullptr && *text != nullptr) std::memcpy(&n, *text, 4);
    return n;
  };
  struct Work {
    int32 passes = 0, slices = 0, events = 0, azBlocks = 0, dzBlocks = 0;
    bool shown = false;
  };
  // A digit posted as the host delivers a key; the event loop's passes until it shows.
  auto type = [&](char digit) {
    Work w;
    const int32 before = textLength(), slices = gSlices;
    (void)PostMessageA(host_, WM_KEYDOWN, WPARAM(digit), 1);
    (void)PostMessageA(host_, WM_CHAR, WPARAM(digit), 1);
    (void)PostMessageA(host_, WM_KEYUP, WPARAM(digit), LPARAM(0xC0000001u));
    while (!(w.shown = textLength() == before + 1) && w.passes < 2000) {
      (void)WEventLoop(0, 0);
      ++w.passes;
    }
    w.slices = gSlices - slices;
    w.events = WCountEvents();
    ZoneCounts az{}, dz{};
    AZGetZoneCounts(&az);
    DZGetZoneCounts(&dz);
    w.azBlocks = az.liveBlocks;
    w.dzBlocks = dz.liveBlocks;
    return w;
  };
  // The first key after the click opens the edit; the second is the one compared.
  ASSERT_TRUE(type('1').shown);
  const Work early = type('2');
  ASSERT_TRUE(early.shown);
  ASSERT_TRUE(runRounds(2000));
  const Work late = type('3');
  ASSERT_TRUE(late.shown);
  SCOPED_TRACE(testing::Message() << "early: " << early.passes << " passes, " << early.slices << " slices; late: "
                                  << late.passes << " passes, " << late.slices << " slices");
  EXPECT_LE(late.passes, early.passes);
  EXPECT_LE(late.slices, early.slices);
  EXPECT_LE(late.events, early.events);
  EXPECT_EQ(late.azBlocks, early.azBlocks);
  EXPECT_EQ(late.dzBlocks, early.dzBlocks);

  EXPECT_EQ(AbortVIAndWait(vi_), kNoErr);
  WSetExecProcs(nullptr, nullptr);
  Close();
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

}  // namespace

// Shows an indicator from a thread other than the user-interface thread, many times over, with
// the panel open: every display is drawn on the user-interface thread, so the panel on screen
// afterwards is the one a full redraw of the same values gives; without a main frame the
// display is refused with a debug line.
struct DisplayFromThread {
  ObjHeap heap;
  ObjID obj;
  UPtr value;
  int32 rounds;
  volatile LONG finished;
};
DWORD WINAPI DisplayRounds(void* arg) {
  auto* d = static_cast<DisplayFromThread*>(arg);
  for (int32 i = 0; i < d->rounds; ++i) {
    const int32 v = d->rounds - 1 - i;  // ends on 0
    std::memcpy(d->value, &v, 4);
    (void)DisplayObjValue(d->heap, d->obj, nullptr, d->value);
  }
  InterlockedExchange(&d->finished, 1);
  return 0;
}

TEST_F(AttrVITest, IndicatorShownFromAnotherThreadIsDrawnOnTheUserInterfaceThread) {
  Open(true);
  ASSERT_FALSE(HasFatalFailure());
  testkit::DebugCapture debug;
  // A value that draws differently from the one the thread leaves, shown on this thread first.
  const int32 wide = 88888;
  std::memcpy(DS() + QX_LEFT_VALUE, &wide, 4);
  (void)DisplayObjValue(heap_, QX_LEFT_OBJ, nullptr, DS() + QX_LEFT_VALUE);
  Pump(50);
  auto shoot = [&](const char* name) { return panelkit::ShootClient(host_, name); };
  const auto before = shoot("display-thread-before");

  DisplayFromThread d{heap_, QX_LEFT_OBJ, DS() + QX_LEFT_VALUE, 300, 0};
  HANDLE t = CreateThread(nullptr, 0, DisplayRounds, &d, 0, nullptr);
  ASSERT_NE(t, nullptr);
  for (DWORD t0 = GetTickCount(); !d.finished && GetTickCount() - t0 < 30000;) Pump(5);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  CloseHandle(t);
  ASSERT_TRUE(d.finished);
  Pump(50);
  const auto shown = shoot("display-thread-after");
  // The thread's last value is on screen as a full redraw of the panel draws it.
  RedrawWindow(host_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  Pump(150);
  const auto redrawn = shoot("display-thread-redrawn");
  int32 changed = 0, differ = 0;
  for (int32 y = 0; y < shown->height(); ++y)
    for (int32 x = 0; x < shown->width(); ++x) {
      changed += before->Pixel(x, y) != shown->Pixel(x, y);
      differ += redrawn->Pixel(x, y) != shown->Pixel(x, y);
    }
  EXPECT_GT(changed, 0);
  EXPECT_EQ(differ, 0);
  for (const std::string& line : debug.Lines()) EXPECT_EQ(line.find("DisplayObjValue"), std::string::npos) << line;

  // Without a main frame nothing takes the request: refused with a debug line, nothing drawn.
  DeviceSetFrameWindow(nullptr);
  DisplayFromThread none{heap_, QX_LEFT_OBJ, DS() + QX_LEFT_VALUE, 1, 0};
  t = CreateThread(nullptr, 0, DisplayRounds, &none, 0, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  CloseHandle(t);
  DeviceSetFrameWindow(frame_);
  bool refused = false;
  for (const std::string& line : debug.Lines())
    refused |= line.find("DisplayObjValue: no user-interface thread to take the request") != std::string::npos;
  EXPECT_TRUE(refused);
  Close();
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

// Key Focus written through the attribute entry: TRUE takes key focus the way the panel's
// take-focus key does (a read answers TRUE), FALSE ends it, and a second TRUE after another
// object took focus moves it.
TEST_F(AttrVITest, KeyFocusWrittenThroughTheAttributeEntry) {
  Open(false);
  ASSERT_FALSE(HasFatalFailure());
  Handle types = DZNewHandleClear(4);
  ASSERT_NE(types, nullptr);
  const uInt32 boolean = 0x00200004u;  // {size 4, Boolean}
  std::memcpy(*types, &boolean, 4);
  constexpr int32 kKeyFocusIndex = 2;
  auto write = [&](ObjID obj, uInt16 v) {
    CtlAttrAccess(heap_, obj, types, 0, 0, 1, kKeyFocusIndex, reinterpret_cast<Ptr>(&v));
  };
  auto read = [&](ObjID obj) {
    uInt16 v = 0x1234;
    CtlAttrAccess(heap_, obj, types, 0, 1, 1, kKeyFocusIndex, reinterpret_cast<Ptr>(&v));
    return v;
  };
  ASSERT_EQ(HeapRoot(heap_)->keyFocus, 0u);
  EXPECT_EQ(read(QX_NOTE_OBJ), 0);
  write(QX_NOTE_OBJ, 0x8000);
  EXPECT_EQ(HeapRoot(heap_)->keyFocus, ObjID(QX_NOTE_OBJ));
  EXPECT_EQ(read(QX_NOTE_OBJ), 0x8000);
  write(QX_NOTE_OBJ, 0x8000);  // already the focus: stays
  EXPECT_EQ(HeapRoot(heap_)->keyFocus, ObjID(QX_NOTE_OBJ));
  write(QX_NOTE_OBJ, 0);
  EXPECT_EQ(HeapRoot(heap_)->keyFocus, 0u);
  EXPECT_EQ(read(QX_NOTE_OBJ), 0);
  write(QX_LEVEL_OBJ, 0x8000);
  EXPECT_EQ(HeapRoot(heap_)->keyFocus, ObjID(QX_LEVEL_OBJ));
  write(QX_NOTE_OBJ, 0x8000);
  EXPECT_EQ(HeapRoot(heap_)->keyFocus, ObjID(QX_NOTE_OBJ));
  EXPECT_EQ(read(QX_LEVEL_OBJ), 0);
  write(QX_NOTE_OBJ, 0);
  DZDisposeHandle(types);
  Close();
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}
