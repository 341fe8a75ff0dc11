// The demo application as the build packs it (build/quarvex-demo.exe): the application library
// inside the executable, its VIs loaded and run in this process (the table file they write), and
// the opening of a library's top-level VIs with its refusals of broken libraries.
#include <gtest/gtest.h>

#include "drawmgr.h"
#include "image.h"
#include "transact.h"
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "archive.h"
#include "bigend.h"
#include "allocate.h"
#include "demo/table_controls.h"
#include "qxsource/demotable.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "picc.h"
#include "setstate.h"
#include "statepnl.h"
#include "support.h"
#include "thread.h"
#include "viwind.h"
#include "config.h"
#include "datalog.h"
#include "textmgr.h"
#include "retrieve.h"
#include "device.h"
#include "eventq.h"
#include "exec.h"
#include "filemgr.h"
#include "gencode.h"
#include "help.h"
#include "menusupp.h"
#include "objlist.h"
#include "initlink.h"
#include "instr.h"
#include "kernel.h"
#include "linmap.h"
#include "load.h"
#include "qxmain.h"
#include "resource.h"
#include "scale.h"
#include "showerr.h"
#include "stdgraph.h"
#include "graphcrs.h"
#include "graphcr2.h"
#include "testkit.h"
#include "data.h"
#include "livekit.h"
#include "fpselect.h"
#include "panelsup.h"
#include "scroll.h"
#include "listbox.h"
#include "table.h"
#include "typemgr.h"
#include "window.h"

namespace {

constexpr char kTopName[] = "Demo Table.vi";
constexpr char kSubName[] = "Demo Square.vi";
constexpr char kTableFile[] = "quarvex-demo-table.txt";
// Data-space offsets of the demo's top-level diagram (the header written from demo/table.json).
constexpr int32 kTableStatus = QX_DATA_STATUS, kTableSubDS = QX_DATA_DEMO_SQUARE_VI_DATA_SPACE;

std::string Dir(const std::string& path) { return path.substr(0, path.find_last_of("\\/") + 1); }

std::string BuildDir() {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  return Dir(self);
}

using testkit::ReadAll;

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

Path PathOf(const std::string& text) {
  Path p = nullptr;
  EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(text.data()), int32(text.size()), &p), kNoErr);
  return p;
}

std::vector<uInt8> P(const char* s) { return testkit::PStrOf(s); }

// The executable's bytes with its library directory made unreadable (its tag).
std::string WithBrokenDirectory(std::string exe) {
  static const char kHead[] = {0, 0, 0, 0, 'a', 'd', 'i', 'r', 0, 0, 0, 2};
  size_t at = exe.rfind(std::string(kHead, sizeof kHead));  // the library follows the image
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) exe[at + 7] = 'X';  // "adir" no more
  return exe;
}

class DemoApp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    // The top-level VI's panel opens in a window and is drawn: the drawing managers are up.
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    exe_ = BuildDir() + "quarvex-demo.exe";
    static int serial;
    table_ = "quarvex-demo-table-" + testkit::RunTag() + "-" + std::to_string(serial++) + ".txt";
    ASSERT_NE(GetFileAttributesA(exe_.c_str()), INVALID_FILE_ATTRIBUTES) << exe_;
    // The Stop button's artwork, built-in pictures 272 and 273, the sunken fields of the numbers
    // and strings, 301 and 302, the Pause slide's needle and fill, 11, and the Squares listbox's
    // frame and rows, 300 and 9 (the application makes them at start-up).
    ASSERT_NO_FATAL_FAILURE(pictures_.Make({kStopPicture, kStopPicture + 1, 301, 302, 11, 300, 9}));
    KernelSetDisableExecThreads(1);
    InitExec();
    InitRunCommand();
    InitDatalog();
    DeleteFileA(OutputPath().c_str());
    DeleteFileA(LogPath().c_str());
    DrainEvents();
  }
  void TearDown() override {
    ShutdownExec();
    RunTimeState.runningCount = 0;
    ConfigSetExecutablePath(nullptr);
    DeleteFileA(OutputPath().c_str());
    DeleteFileA(LogPath().c_str());
    DrainEvents();
    ISetPort(0, nullptr);
    ReleaseCursorTable();
    pictures_.Restore();
    panelkit::EndWindowTest();
  }
  // The demo writes its table next to the running executable (here, this test program) under the
  // name its File Name control holds. Each test names a file of its own (NameTheTable), so that no
  // other run of the demo, in this process or another, meets it.
  std::string OutputPath() const { return BuildDir() + table_; }
  void NameTheTable(VIRecordHandle top) const {
    Handle name;
    std::memcpy(&name, reinterpret_cast<UPtr>(*(*top)->mainDS) + QX_FILE_NAME_VALUE, 4);
    ASSERT_NE(name, nullptr);
    ASSERT_EQ(DZSetHandleSize(name, 4 + int32(table_.size())), kNoErr);
    DSPut32(*name, uInt32(table_.size()));
    std::memcpy(*name + 4, table_.data(), table_.size());
    // The panel log goes to a file of the test's own as well.
    Path log = PathOf(LogPath());
    ASSERT_NE(LogRecordOf(top), nullptr);
    ASSERT_EQ(FPathCopy(LogRecordOf(top)->path, log), kNoErr);
    FDisposePath(log);
  }
  std::string LogPath() const { return OutputPath() + ".log"; }
  // The demo pauses between rows and shows its panel a while before it quits: bounded by time.
  // A run is over once no VI runs any more: between two slices of a waiting VI the ready queue
  // may be empty. The top-level VI's show after its table (its file closed, its wait still ahead)
  // is cut short: what the run did is there already, and no test here looks at the panel while
  // it shows. The kernel asks for the due time before each step of a VI, which is where the
  // wait's end is moved to now (one slice may run the whole wait).
  static void RunToIdle(VIRecordHandle top) {
    gShowOf = top;
    KernelSetDueTimeProc(CutTheShow);
    const DWORD start = GetTickCount();
    while (!(gCurrentElement == nullptr && KernelReadyQueue()[0] == 0 && RunTimeState.runningCount == 0) &&
           GetTickCount() - start < 30000)
      (void)RunExecSlice(1);
    KernelSetDueTimeProc(nullptr);
    gShowOf = nullptr;
  }
  static uInt32 CutTheShow() {
    VIRecordHandle top = gShowOf;
    if (top != nullptr && *top != nullptr && (*top)->mainDS != nullptr) {
      const UPtr ds = reinterpret_cast<UPtr>(*(*top)->mainDS);
      uInt32 file, until;
      std::memcpy(&file, ds + QX_DATA_FILE, 4);
      std::memcpy(&until, ds + QX_DATA_UNTIL, 4);
      const uInt32 now = MilliTicks();
      if (file == 0 && int32(until - now) > 0) std::memcpy(ds + QX_DATA_UNTIL, &now, 4);
    }
    return NextDueTime();
  }
  static inline VIRecordHandle gShowOf = nullptr;
  // The number of quit requests in the event queue (the queue is emptied). Closed windows are
  // freed, as the run-time's loop frees them when it takes their disposal.
  // The top-level VI's window closed and both VIs disposed, as each test leaves them.
  static void CloseTheDemo(ObjHeap heap, VIRecordHandle (&vis)[2]) {
    if (WindowRec** open = FPHeapWindow(heap)) {
      CloseFPWindow(heap, 0);
      (void)WFreeRecord(open);
    }
    for (VIRecordHandle vi : vis) DisposeInstrParts(vi, 1);
  }
  static int DrainEvents() {
    Bool32 started = WStartupComplete();
    WSetStartupComplete(1);
    WEvent ev;
    int quits = 0;
    while (WGetNextEvent(&ev)) {
      if (ev.code == weQuitRequest) ++quits;
      if (ev.code == weDisposeWindow) WDisposeEventHandler(&ev, 0);
    }
    WSetStartupComplete(started);
    return quits;
  }
  static void CloseDemoVIs() {
    for (const char* name : {kTopName, kSubName})
      if (VIRecordHandle vi = FindVIByName(P(name).data())) DisposeInstrParts(vi, 1);
  }
  static constexpr int32 kStopPicture = 272;
  std::string exe_, table_;
  panelkit::BuiltinPictures pictures_;
};

// ---- The packed application ----

TEST_F(DemoApp, ExecutableCarriesTheLibraryWithItsTopLevelVIFirst) {
  std::string bytes = ReadAll(exe_);
  ASSERT_GT(bytes.size(), size_t(kAppTrailerSize));
  AppTrailer t;
  ASSERT_TRUE(ConfigParseAppTrailer(reinterpret_cast<const uInt8*>(bytes.data()) + bytes.size() - kAppTrailerSize,
                                    kAppTrailerSize, &t));
  EXPECT_EQ(t.flags & kAppTrailerBuiltApp, kAppTrailerBuiltApp);

  testkit::ZoneBalance balance;
  Path path = PathOf(exe_);
  RsrcRefnum ref = 0;
  ResType type = 0;
  ASSERT_EQ(ROpenFile(path, kRsrcReadOnly, &ref, &type, nullptr), kNoErr);
  EXPECT_EQ(type, kTypeVILibrary);
  // The run-time's own resources are in the same file.
  Handle vers = nullptr;
  ASSERT_EQ(RGet(ref, kTypeVersion, 1, &vers), kNoErr);
  EXPECT_EQ(BEGet32(*vers), 0x04038000u);
  EXPECT_EQ(RReleaseResource(vers), kNoErr);
  Handle names = AZNewHandle(4), types = AZNewHandle(0);
  ASSERT_EQ(ArcReadDir(ref, names, types, 2), kNoErr);
  ASSERT_EQ(AZGetHandleSize(types), 2 * int32(sizeof(DirTypeRecord)));
  const char* want[] = {kTopName, kSubName};
  for (int32 i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    PStr n = StrListGet(names, i);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(n) + 1, n[0]), want[i]);
    DirTypeRecord r;
    std::memcpy(&r, *types + i * int32(sizeof r), sizeof r);
    EXPECT_EQ(r.type, kTypeVI);
    EXPECT_EQ(r.flags & kArcTopLevel, i == 0 ? kArcTopLevel : 0u);
  }
  EXPECT_EQ(AZDisposeHandle(names), kNoErr);
  EXPECT_EQ(AZDisposeHandle(types), kNoErr);
  EXPECT_EQ(RCloseFile(ref), kNoErr);
  EXPECT_EQ(FDisposePath(path), kNoErr);
}

// Each member loads from the library with LoadInstrument, the top-level VI with its panel (it asks
// for it at load), the subVI without; the top-level VI,
// run by the run command on its main data space, calls its subVI for each row and writes the
// table, then asks the application to quit.
TEST_F(DemoApp, VIsLoadFromTheLibraryAndTheTableIsWritten) {
  VIRecordHandle vis[2] = {};
  for (int32 i : {1, 0}) {  // the subVI first, so that its caller finds it
    const char* name = i == 0 ? kTopName : kSubName;
    SCOPED_TRACE(name);
    Path member = PathOf(exe_ + "\\" + name);
    RsrcRefnum file = 0;
    int32 id = 0;
    ASSERT_EQ(ArcExtractVI(member, nullptr, &file, &id, nullptr), kNoErr);
    ASSERT_EQ(LoadInstrument(member, 0, P(name).data(), file, &vis[i], 1), kFindFoundNearby) << gQXLoadErrorCode;
    EXPECT_EQ((*vis[i])->panelHeap != nullptr, i == 0);
    EXPECT_EQ((*vis[i])->state & kVIStateExecMask, 1u);
    EXPECT_NE((*vis[i])->code, nullptr);
  }
  EXPECT_EQ((*vis[0])->flags & kVIFlagRunWhenOpened, kVIFlagRunWhenOpened);
  // The linker wrote the subVI's data space into the caller's at the site of its reference.
  uInt32 site;
  std::memcpy(&site, reinterpret_cast<UPtr>(*(*vis[0])->mainDS) + kTableSubDS, 4);
  EXPECT_EQ(site, uInt32(uintptr_t(*(*vis[1])->mainDS)));

  NameTheTable(vis[0]);
  ASSERT_EQ(DoRunCommand(vis[0], 0), kNoErr);
  RunToIdle(vis[0]);
  int32 status;
  std::memcpy(&status, reinterpret_cast<UPtr>(*(*vis[0])->mainDS) + kTableStatus, 4);
  EXPECT_EQ(status, 0);
  EXPECT_EQ((*vis[0])->state & kVIStateExecMask, 1u);
  EXPECT_EQ(testkit::AfterRunStamp(ReadAll(OutputPath())), DemoTable());
  EXPECT_EQ(DrainEvents(), 1);
  EXPECT_TRUE(QuitRequested());
  // The top-level VI's panel opened in its window at load: it goes before its heap.
  if (WindowRec** w = FPHeapWindow((*vis[0])->panelHeap)) {
    CloseFPWindow((*vis[0])->panelHeap, 0);
    (void)WFreeRecord(w);
  }
  for (VIRecordHandle vi : vis) DisposeInstrParts(vi, 1);
}

// ---- The panel while the demo runs ----

// While the demo runs as in the application: the slice word counts down and the kernel hands
// back to the caller when input is pending, so that windows are answered between slices.
class LiveKernel {
 public:
  LiveKernel() {
    EXPECT_EQ(DeviceThreadsInit(), kNoErr);
    KernelServices input{};
    input.inputPending = WInputPending;
    KernelSetServices(&input);
    // A thread timer stands for the user's input: the kernel hands back at least that often.
    timer_ = SetTimer(nullptr, 0, 30, nullptr);
  }
  ~LiveKernel() {
    KillTimer(nullptr, timer_);
    EXPECT_EQ(DeviceThreadsShutdown(), kNoErr);
  }

 private:
  UINT_PTR timer_;
};

// Loads the subVI, then the top-level VI, from the executable's library: vis[0] the top-level
// VI, vis[1] the subVI.
void LoadFromTheExecutable(const std::string& exe, VIRecordHandle vis[2]) {
  for (int32 i : {1, 0}) {
    const char* name = i == 0 ? kTopName : kSubName;
    Path member = PathOf(exe + "\\" + name);
    RsrcRefnum file = 0;
    int32 id = 0;
    ASSERT_EQ(ArcExtractVI(member, nullptr, &file, &id, nullptr), kNoErr);
    ASSERT_EQ(LoadInstrument(member, 0, P(name).data(), file, &vis[i], 1), kFindFoundNearby) << gQXLoadErrorCode;
  }
}

int32 Word(VIRecordHandle vi, uInt32 offset) {
  int32 v;
  std::memcpy(&v, reinterpret_cast<UPtr>(*(*vi)->mainDS) + offset, 4);
  return v;
}

// The top-level VI opens its panel at load with the controls at their defaults, under its bands;
// while it runs the Sum, Table, "Square values", Chart and Squares graph indicators and the Squares
// listbox follow each row, and nothing else on the panel changes.
TEST_F(DemoApp, ThePanelShowsItsDefaultsAndFollowsTheRows) {
  LiveKernel live;
  VIRecordHandle vis[2] = {};
  ASSERT_NO_FATAL_FAILURE(LoadFromTheExecutable(exe_, vis));
  VIRecordHandle top = vis[0];
  // The controls took their defaults after load.
  EXPECT_EQ(Word(top, QX_ROWS_VALUE), 10);
  EXPECT_EQ(Word(top, QX_PAUSE_MS_VALUE), 200);
  Handle fileName;
  std::memcpy(&fileName, reinterpret_cast<UPtr>(*(*top)->mainDS) + QX_FILE_NAME_VALUE, 4);
  ASSERT_NE(fileName, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*fileName) + 4, size_t(DSGet32(*fileName))), kTableFile);
  NameTheTable(top);
  ObjHeap heap = (*top)->panelHeap;
  WindowRec** w = FPHeapWindow(heap);
  ASSERT_NE(w, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  // The content's top-left is the panel's origin, the menu band and the state panel with its
  // line above it; the window is the saved content (650 x 770) with those bands.
  Rect content = HeapRoot(heap)->contentRect, port = (*w)->portRect, bands;
  ContentToWindowRect(HeapRoot(heap)->windowFlags, &content, &bands);
  EXPECT_EQ(content.top, 0);
  EXPECT_EQ(content.left, 0);
  EXPECT_EQ(bands.top,
            -(StatePanelHeight(HeapRoot(heap)->windowFlags) + 1 + MenuBarBandHeight(HeapRoot(heap)->windowFlags)));
  EXPECT_EQ(port.top, bands.top);
  EXPECT_EQ(port.bottom, 650);
  EXPECT_EQ(port.right - port.left, 770);

  ASSERT_EQ(DoRunCommand(top, 0), kNoErr);
  ASSERT_TRUE(panelkit::RunKernelUntil([&] { return Word(top, QX_DATA_ROW) >= 3; }, 20000));
  ASSERT_TRUE(panelkit::RunKernelUntil([&] { return Word(top, QX_SUM_VALUE) == 14; }, 5000))
      << "row " << Word(top, QX_DATA_ROW) << " sum " << Word(top, QX_DATA_SUM) << " shown " << Word(top, QX_SUM_VALUE)
      << " status " << Word(top, QX_DATA_STATUS) << " state " << std::hex << (*top)->state;
  // While it runs the window keeps its own bands.
  EXPECT_EQ(HeapRoot(heap)->windowFlags & 31, kVIWinIconPane | kVIWinStatePanel | kVIWinMenuBar);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const panelkit::Shot early = panelkit::GrabClient(host, "demo-panel-running");
  ASSERT_TRUE(panelkit::RunKernelUntil([&] { return Word(top, QX_SUM_VALUE) == 385; }, 20000));
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const panelkit::Shot last = panelkit::GrabClient(host, "demo-panel-last-row");
  ASSERT_EQ(last.w, early.w);
  ASSERT_EQ(last.h, early.h);

  auto local = [&](Rect r) {  // panel to client coordinates
    return Rect{int16(r.top - port.top), int16(r.left - port.left), int16(r.bottom - port.top),
                int16(r.right - port.left)};
  };
  // The numeric displays and the array's cells as the window shows them: the panel was refitted
  // to the fonts in memory as it opened.
  auto display = [&](uInt32 obj) { return ObjHdr(heap, OFindPart(heap, ObjID(obj), kPartTextDisplay, 0))->bounds; };
  const Rect rowsField = display(QX_ROWS_OBJ), sumField = display(QX_SUM_OBJ);
  const Rect cell = ObjHdr(heap, PanelObj<ArrayObject>(heap, ObjID(QX_SQUARE_VALUES_OBJ))->element)->bounds;
  const Rect sum = local(sumField), table = local({90, 130, 270, 320}),
             squares = local(ObjHdr(heap, OFindPart(heap, ObjID(QX_SQUARE_VALUES_OBJ), kContentRectID, 0))->bounds);
  // Labels and values lie in the content, below the bands: text in each, inside its bounds.
  for (const Rect& r : {Rect{22, 20, 38, 100}, Rect{22, 130, 38, 320}, Rect{72, 20, 88, 100}, Rect{72, 130, 88, 320},
                        rowsField, Rect{40, 130, 60, 320}}) {
    const Rect box = last.DarkBox(local(r));
    EXPECT_GT(box.bottom - box.top, 5) << r.top << "," << r.left;
  }
  // The sum: "14" after three rows, "385" after ten, one line of digits each; the table: its two
  // headers, then three rows of cells with text, then every row it shows (cells 76 x 16 under the
  // headers: data row r's text box at the cell area's top + 20 + 17 r).
  const Rect sum14 = early.DarkBox(sum), sum385 = last.DarkBox(sum);
  EXPECT_GT(sum14.right - sum14.left, 5);
  EXPECT_GT(sum385.right - sum385.left, (sum14.right - sum14.left) * 5 / 4);
  EXPECT_LT(sum385.bottom - sum385.top, 16);
  const Rect area = local(ObjHdr(heap, OFindPart(heap, ObjID(QX_TABLE_OBJ), kTablePartCells, 0))->bounds);
  const int32 shown =
      DSGetI32(*GetFPDataSpace(heap) + PanelObj<TableObject>(heap, ObjID(QX_TABLE_OBJ))->itemOffset + kTSVisibleRows);
  EXPECT_GE(shown, 5);
  auto cellInked = [&](const panelkit::Shot& shot, int32 row, int32 col) {
    const int32 y = area.top + 20 + 17 * row, x = area.left + 1 + 77 * col;
    return shot.DarkBox(Rect{int16(y), int16(x), int16(y + 14), int16(x + 74)}).right > 0;
  };
  for (int32 col = 0; col < 2; ++col) {
    const Rect head{int16(area.top + 1), int16(area.left + 1 + 77 * col), int16(area.top + 15),
                    int16(area.left + 75 + 77 * col)};
    EXPECT_GT(early.DarkBox(head).right, 0) << "header " << col;
    // The last row counted may be cut at the area's bottom: the rows above it.
    for (int32 row = 0; row < shown - 1; ++row) {
      EXPECT_EQ(cellInked(early, row, col), row < 3) << row << "," << col;
      EXPECT_TRUE(cellInked(last, row, col)) << row << "," << col;
    }
  }
  // The panel is grey; each field is framed on all four sides (its edges differ from the panel)
  // and its text lies inside the frame; the Stop button shows its text.
  const COLORREF grey = RGB(0xB3, 0xB3, 0xB3);
  EXPECT_EQ(last.At(330 - port.left, 280 - port.top), grey);
  for (const Rect& f : {rowsField, Rect{40, 130, 60, 320}, sumField, Rect{90, 130, 270, 320}}) {
    const Rect r = local(f);
    const int32 midV = (r.top + r.bottom) / 2, midH = (r.left + r.right) / 2;
    EXPECT_NE(last.At(midH, r.top), grey) << f.top << "," << f.left;
    EXPECT_NE(last.At(midH, r.bottom - 1), grey) << f.top << "," << f.left;
    EXPECT_NE(last.At(r.left, midV), grey) << f.top << "," << f.left;
    EXPECT_NE(last.At(r.right - 1, midV), grey) << f.top << "," << f.left;
    const Rect text = last.DarkBox(r);
    EXPECT_GE(text.top, r.top + 2) << f.top << "," << f.left;
    EXPECT_GE(text.left, r.left + 2) << f.top << "," << f.left;
    EXPECT_LE(text.bottom, r.bottom - 2) << f.top << "," << f.left;
    EXPECT_LE(text.right, r.right - 2) << f.top << "," << f.left;
  }
  const Rect stop = last.DarkBox(local({140, 20, 164, 100}));
  EXPECT_GT(stop.bottom - stop.top, 5);
  EXPECT_GT(stop.right - stop.left, 15);
  // The icon pane shows the demo's own icon (a table of squares): its 469 set bits, black.
  Rect pane, at;
  ASSERT_TRUE(GetIconPaneRect(reinterpret_cast<Handle>(heap), &pane, &at));
  int32 ink = 0;
  for (int32 y = at.top; y < at.top + 32; ++y)
    for (int32 x = at.left; x < at.left + 32; ++x) ink += last.Dark(x - port.left, y - port.top);
  EXPECT_EQ(ink, 469);
  // The "Square values" array holds the ten squares, grown row by row by the diagram; its five cells show
  // the first five: each cell's ink lies inside it, the last cells' numbers wider than the first's.
  std::vector<int32> grown(11);
  Handle sq;
  std::memcpy(&sq, reinterpret_cast<UPtr>(*(*top)->mainDS) + QX_SQUARE_VALUES_VALUE, 4);
  ASSERT_NE(sq, nullptr);
  ASSERT_EQ(DZGetHandleSize(sq), 44);
  std::memcpy(grown.data(), *sq, 44);
  EXPECT_EQ(grown, (std::vector<int32>{10, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100}));
  const int32 cellH = cell.bottom - cell.top;
  auto cellInk = [&](const panelkit::Shot& shot, int32 row) {
    return shot.DarkBox(Rect{int16(squares.top + row * cellH + 2), int16(squares.left + 2),
                             int16(squares.top + (row + 1) * cellH - 2), int16(squares.right - 2)});
  };
  // Cells past the data are stippled: alternate pixels of the stipple's grey.
  auto stippled = [&](const panelkit::Shot& shot, int32 row) {
    int32 grey = 0;
    for (int32 y = squares.top + row * cellH + 2; y < squares.top + (row + 1) * cellH - 2; ++y)
      for (int32 x = squares.left + 2; x < squares.right - 2; ++x) {
        const COLORREF c = shot.At(x, y);
        grey += GetRValue(c) >= 0xB2 && GetRValue(c) <= 0xB3 && GetGValue(c) == GetRValue(c) &&
                GetBValue(c) == GetRValue(c);
      }
    return grey * 4 >= (squares.right - squares.left - 4) * (cellH - 4);
  };
  // After three rows: 1, 4, 9 and two cells past the data; after ten: 1 to 25.
  for (int32 row = 0; row < 5; ++row) {
    SCOPED_TRACE(row);
    const Rect a = cellInk(early, row), b = cellInk(last, row);
    EXPECT_EQ(stippled(early, row), row >= 3);
    if (row < 3) { EXPECT_GT(a.bottom - a.top, 5); }
    EXPECT_GT(b.bottom - b.top, 5);
    EXPECT_FALSE(stippled(last, row));
  }
  EXPECT_GT(cellInk(last, 4).right - cellInk(last, 4).left, cellInk(last, 2).right - cellInk(last, 2).left);
  // Nothing but the five indicators and the listbox changed on the panel between the two.
  const Rect list = local(ObjHdr(heap, ObjID(QX_SQUARES_OBJ))->bounds);
  const Rect chart = local(PanelObj<GraphObject>(heap, ObjID(QX_CHART_OBJ))->ddo.hdr.bounds);
  const Rect graph = local(PanelObj<GraphObject>(heap, ObjID(QX_SQUARES_GRAPH_OBJ))->ddo.hdr.bounds);
  int32 outside = 0;
  for (int32 y = -port.top; y < last.h; ++y)
    for (int32 x = 0; x < last.w; ++x) {
      const bool in = (y >= sum.top && y < sum.bottom && x >= sum.left && x < sum.right) ||
                      (y >= table.top && y < table.bottom && x >= table.left && x < table.right) ||
                      (y >= squares.top && y < squares.bottom && x >= squares.left && x < squares.right) ||
                      (y >= list.top && y < list.bottom && x >= list.left && x < list.right) ||
                      (y >= chart.top && y < chart.bottom && x >= chart.left && x < chart.right) ||
                      (y >= graph.top && y < graph.bottom && x >= graph.left && x < graph.right);
      outside += !in && early.At(x, y) != last.At(x, y);
    }
  EXPECT_EQ(outside, 0);

  RunToIdle(top);
  EXPECT_EQ(testkit::AfterRunStamp(ReadAll(OutputPath())), DemoTable());
  EXPECT_EQ(DrainEvents(), 1);
  CloseTheDemo(heap, vis);
}

// While the table grows (Rows 60, a row each 200 ms) the user scrolls it and selects a block of its
// cells, with real clicks on the screen: a click in the vertical bar's page area below its thumb
// scrolls a page less one row; a drag from the second row shown, column "n", to the fourth,
// column "n*n", selects that block. The rows go on growing under it; at the end the table holds
// the 60 rows (n, n*n), the scrolled origin and the block stay, and the block's cells shown are
// framed in the selection colour (demo-table-selected.bmp) and no other cell is.
TEST_F(DemoApp, ItsTableScrollsAndSelectsABlockWhileItGrows) {
  LiveKernel live;
  VIRecordHandle vis[2] = {};
  ASSERT_NO_FATAL_FAILURE(LoadFromTheExecutable(exe_, vis));
  VIRecordHandle top = vis[0];
  ObjHeap heap = (*top)->panelHeap;
  WindowRec** w = FPHeapWindow(heap);
  ASSERT_NE(w, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  NameTheTable(top);
  const ObjID table = ObjID(QX_TABLE_OBJ);
  ASSERT_EQ(ObjClassOf(heap, table), kClassTable);
  const int32 rows = 60;
  std::memcpy(reinterpret_cast<UPtr>(*(*top)->mainDS) + QX_ROWS_VALUE, &rows, 4);
  const int32 rec = int32(PanelObj<TableObject>(heap, table)->itemOffset);
  auto word = [&](int32 field) { return DSGetI32(*GetFPDataSpace(heap) + rec + field); };
  auto sel = [&] {
    return std::vector<int32>{word(kTSSelection), word(kTSSelection + 4), word(kTSSelection + 8),
                              word(kTSSelection + 12)};
  };
  const Rect port = (*w)->portRect;
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  auto screen = [&](int32 h, int32 v) { return POINT{origin.x + h - port.left, origin.y + v - port.top}; };
  const Rect area = ObjHdr(heap, OFindPart(heap, table, kTablePartCells, 0))->bounds;
  const Rect bar = ObjHdr(heap, OFindPart(heap, table, kTablePartVScroll, 0))->bounds;
  // Cells 76 x 16 under the column headers: data column c's text box starts at the area's
  // left + 1 + 77 c, data row r (counted from the origin) at its top + 20 + 17 r.
  auto cell = [&](int32 row, int32 col) {
    return screen(area.left + 1 + 77 * col + 38, area.top + 20 + 17 * (row - word(kTSOriginRow)) + 8);
  };
  auto click = [&](POINT at) {
    SetCursorPos(at.x, at.y);
    (void)panelkit::RunKernelUntil([] { return false; }, 50);
    INPUT c[2] = {};
    c[0].type = c[1].type = INPUT_MOUSE;
    c[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    c[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    EXPECT_EQ(SendInput(2, c, sizeof(INPUT)), 2u);
  };

  // The pace: the first 20 rows 20 ms apart (the table fills past its visible rows), then 200 ms
  // apart while the user acts, so that the rows go on growing under the gestures.
  auto pace = [&](int32 ms) { std::memcpy(reinterpret_cast<UPtr>(*(*top)->mainDS) + QX_PAUSE_MS_VALUE, &ms, 4); };
  pace(20);
  ASSERT_EQ(DoRunCommand(top, 0), kNoErr);
  ASSERT_TRUE(panelkit::RunKernelUntil([&] { return Word(top, QX_DATA_ROW) >= 20; }, 30000));
  pace(200);
  const int32 visible = word(kTSVisibleRows);
  ASSERT_GT(visible, 3);
  ASSERT_EQ(word(kTSOriginRow), 0);
  // The page area below the thumb, as the bar is now (the rows keep coming).
  Handle cells = nullptr;
  std::memcpy(&cells, reinterpret_cast<UPtr>(*(*top)->mainDS) + QX_TABLE_VALUE, sizeof cells);
  ASSERT_NE(cells, nullptr);
  Rect up, down, track, thumb;
  (void)ScrollThumbRects(&bar, 0, visible, DSGetI32(*cells) + 1, &up, &down, &track, &thumb, 1);
  click(screen(bar.left + 8, (thumb.bottom + down.top) / 2));
  EXPECT_TRUE(panelkit::RunKernelUntil([&] { return word(kTSOriginRow) == visible - 1; }, 5000)) << word(kTSOriginRow);
  const int32 first = word(kTSOriginRow);
  // The drag: every input of the gesture is given before its messages are handled (the press
  // starts the panel's tracking loop inside the message that brings it).
  const POINT from = cell(first + 1, 0), to = cell(first + 3, 1);
  panelkit::MoveMouse(from.x, from.y);
  (void)panelkit::RunKernelUntil([] { return false; }, 50);
  panelkit::MouseButton(MOUSEEVENTF_LEFTDOWN);
  panelkit::MoveMouse((from.x + to.x) / 2, (from.y + to.y) / 2);
  panelkit::MoveMouse(to.x, to.y);
  panelkit::MouseButton(MOUSEEVENTF_LEFTUP);
  const std::vector<int32> block{first + 1, 0, first + 4, 2};
  EXPECT_TRUE(panelkit::RunKernelUntil([&] { return sel() == block; }, 5000))
      << sel()[0] << " " << sel()[1] << " " << sel()[2] << " " << sel()[3];
  EXPECT_LT(Word(top, QX_DATA_ROW), rows) << "the table was done before the user acted";
  // The remaining rows without the pause between them (the Pause control at 0): what follows
  // looks at the whole table, not at its pace.
  pace(0);

  ASSERT_TRUE(panelkit::RunKernelUntil([&] { return Word(top, QX_SUM_VALUE) == 73810; }, 30000));
  std::memcpy(&cells, reinterpret_cast<UPtr>(*(*top)->mainDS) + QX_TABLE_VALUE, sizeof cells);
  ASSERT_NE(cells, nullptr);
  ASSERT_EQ(DSGetI32(*cells), rows);
  ASSERT_EQ(DSGetI32(*cells + 4), 2);
  auto text = [&](int32 r, int32 c) {
    Handle s = nullptr;
    std::memcpy(&s, *cells + 8 + 4 * (2 * r + c), sizeof s);
    return s != nullptr ? std::string(reinterpret_cast<const char*>(*s) + 4, size_t(DSGetI32(*s))) : "<none>";
  };
  for (int32 r = 0; r < rows; ++r) {
    EXPECT_EQ(text(r, 0), std::to_string(r + 1));
    EXPECT_EQ(text(r, 1), std::to_string((r + 1) * (r + 1)));
  }
  EXPECT_EQ(word(kTSOriginRow), first);
  EXPECT_EQ(sel(), block);

  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  (void)panelkit::RunKernelUntil([] { return false; }, 100);
  const panelkit::Shot shot = panelkit::GrabClient(host, "demo-table-selected");
  // Each data cell's frame box corner: red inside the block, white elsewhere; the header texts
  // and the cells' digits dark.
  for (int32 r = 0; r < visible - 1; ++r) {  // the last row counted may be cut at the bottom
    for (int32 c = 0; c < 2; ++c) {
      const int32 h = area.left + 1 + 77 * c - 1 - port.left, v = area.top + 20 + 17 * r - 1 - port.top;
      const bool in = first + r >= block[0] && first + r < block[2];
      SCOPED_TRACE(testing::Message() << "cell (" << first + r << ", " << c << ")");
      EXPECT_EQ(shot.At(h, v), in ? RGB(255, 0, 0) : RGB(255, 255, 255)) << std::hex << shot.At(h, v);
      const int32 x = area.left + 1 + 77 * c - port.left, y = area.top + 20 + 17 * r - port.top;
      EXPECT_GT(shot.DarkBox(Rect{int16(y), int16(x), int16(y + 14), int16(x + 74)}).right, 0);
    }
  }
  RunToIdle(top);
  EXPECT_EQ(testkit::AfterRunStamp(ReadAll(OutputPath())), DemoTable(rows));
  EXPECT_EQ(DrainEvents(), 1);
  CloseTheDemo(heap, vis);
}

// After a run, "Copy Data" of all of the "Square values" array (selected whole, as its pop-up's "Select
// All" leaves it) puts a copy holding the ten squares in the clipboard panel and its picture on the
// system clipboard, where another program (qxclipclient) finds a bitmap of the copy's size;
// Windows > Show Clipboard shows the squares (demo-clipboard.bmp: its five cells inked).
TEST_F(DemoApp, CopyDataOfTheSquaresReachesTheClipboardWindowAndAnotherProgram) {
  LiveKernel live;
  InitInstr();
  ASSERT_NE(RootVI(), nullptr);
  ObjHeap clip = reinterpret_cast<ObjHeap>((*RootVI())->panelHeap);
  VIRecordHandle vis[2] = {};
  ASSERT_NO_FATAL_FAILURE(LoadFromTheExecutable(exe_, vis));
  VIRecordHandle top = vis[0];
  ObjHeap heap = (*top)->panelHeap;
  WindowRec** w = FPHeapWindow(heap);
  ASSERT_NE(w, nullptr);
  NameTheTable(top);
  ASSERT_EQ(DoRunCommand(top, 0), kNoErr);
  RunToIdle(top);
  EXPECT_EQ(Word(top, QX_SUM_VALUE), 385);
  const ObjID squares = ObjID(QX_SQUARE_VALUES_OBJ);
  const uInt32 rec = PanelObj<ArrayObject>(heap, squares)->itemOffset;
  for (int32 k : {1, 2}) {
    Handle h = nullptr;
    std::memcpy(&h, *GetFPDataSpace(heap) + rec + 4 * k, sizeof h);
    ASSERT_NE(h, nullptr);
    const int32 v = k == 1 ? 0 : 10;
    std::memcpy(*h + 4, &v, 4);
  }
  ASSERT_EQ(AddToSelection(heap, squares), 0u);
  {
    WindowRec** saved = nullptr;
    WSetup(w, &saved);
    EXPECT_EQ(PanelEditCommand(heap, 125) & kResNoMemory, 0u);
    WDone(saved);
  }
  ClearSelection(heap);
  EXPECT_EQ(gClipboardKind, 6);
  const ObjID items = PanelObj<ClusterObject>(clip, HeapRoot(clip)->top)->items;
  ASSERT_EQ(OListCount(clip, items), 1);
  const ObjID copy = PanelObj<FPDataControllerObject>(clip, OListAt(clip, items, 0))->control;
  Handle data = nullptr;
  const int32 at = OGetData(clip, copy, 0, kGetDataValue, &data);
  ASSERT_NE(data, nullptr);
  Handle value = nullptr;
  std::memcpy(&value, *data + at, sizeof value);
  ASSERT_NE(value, nullptr);
  std::vector<int32> copied(11);
  ASSERT_EQ(DZGetHandleSize(value), 44);
  std::memcpy(copied.data(), *value, 44);
  EXPECT_EQ(copied, (std::vector<int32>{10, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100}));
  // Another program reads the picture.
  const std::string picture = OutputPath() + ".pict";
  livekit::Child other;
  ASSERT_TRUE(other.Start(BuildDir() + "qxclipclient.exe", "get-picture \"" + picture + "\"", nullptr));
  EXPECT_TRUE(
      panelkit::RunKernelUntil([&] { return WaitForSingleObject(other.pi.hProcess, 0) == WAIT_OBJECT_0; }, 20000));
  EXPECT_EQ(other.Wait(0), 0);
  int pw = 0, ph = 0;
  EXPECT_EQ(std::sscanf(ReadAll(picture).c_str(), "%d %d", &pw, &ph), 2);
  DeleteFileA(picture.c_str());
  Rect bounds{};
  (void)OGetBounds(clip, HeapRoot(clip)->top, &bounds, 0);
  EXPECT_EQ(pw, bounds.right - bounds.left);
  EXPECT_EQ(ph, bounds.bottom - bounds.top);
  // Show Clipboard: the squares in the clipboard window.
  ShowRootPanelWindow();
  ASSERT_NE(HeapRoot(clip)->window, nullptr);
  HWND clipHost = static_cast<HWND>((*HeapRoot(clip)->window)->host);
  (void)panelkit::RunKernelUntil([] { return false; }, 300);
  RedrawWindow(clipHost, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  (void)panelkit::RunKernelUntil([] { return false; }, 100);
  const panelkit::Shot shot = panelkit::GrabClient(clipHost, "demo-clipboard");
  const Rect port = (*HeapRoot(clip)->window)->portRect;
  const Rect cell = ObjHdr(clip, PanelObj<ArrayObject>(clip, copy)->element)->bounds;
  const int32 ch = cell.bottom - cell.top;
  for (int32 row = 0; row < 5; ++row) {
    const Rect box{int16(cell.top + row * ch + 2 - port.top), int16(cell.left + 2 - port.left),
                   int16(cell.bottom + row * ch - 2 - port.top), int16(cell.right - 2 - port.left)};
    EXPECT_GT(shot.DarkBox(box).right, 0) << "row " << row;
  }
  WindowRec** open = HeapRoot(clip)->window;
  CloseFPWindow(clip, 0);
  (void)WFreeRecord(open);
  EndKeyFocus();
  if (WindowRec** mine = FPHeapWindow(heap)) {
    CloseFPWindow(heap, 0);
    (void)WFreeRecord(mine);
  }
  for (VIRecordHandle vi : vis) DisposeInstrParts(vi, 1);
  DisposeInstr();
  EXPECT_EQ(DrainEvents(), 1);
}

// The Squares listbox gets a row for each square as the diagram computes it (through the
// attribute entry) and keeps its last row in view while it grows. After the run a drag of its
// scroll bar's thumb half way up its track (the tracking loop reads its move and release from
// the script) scrolls it to the top row whose thumb lies where the drag left it, and a real click
// on a row selects it and makes it the listbox's value (demo-listbox.bmp: that row in inverse
// video, the rows beside it not).
TEST_F(DemoApp, ItsSquaresListboxFollowsTheRowsAndTakesAThumbDragAndAClick) {
  LiveKernel live;
  VIRecordHandle vis[2] = {};
  ASSERT_NO_FATAL_FAILURE(LoadFromTheExecutable(exe_, vis));
  VIRecordHandle top = vis[0];
  ObjHeap heap = (*top)->panelHeap;
  WindowRec** w = FPHeapWindow(heap);
  ASSERT_NE(w, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  NameTheTable(top);
  const ObjID lb = ObjID(QX_SQUARES_OBJ);
  ASSERT_EQ(ObjClassOf(heap, lb), kClassListbox);
  EXPECT_EQ(Word(top, QX_SQUARES_VALUE), -1);
  const int32 rows = 12;
  std::memcpy(reinterpret_cast<UPtr>(*(*top)->mainDS) + QX_ROWS_VALUE, &rows, 4);
  auto texts = [&] {
    std::vector<std::string> out;
    int32 n = 0;
    const ListboxItem* items = LBItems(LBGetData(heap, lb), &n);
    for (int32 k = 0; k < n; ++k) {
      const Handle t = items[k].text;
      out.push_back(t != nullptr && *t != nullptr
                        ? std::string(reinterpret_cast<const char*>(*t) + 4, size_t(DSGetI32(*t)))
                        : "<none>");
    }
    return out;
  };
  auto squares = [](int32 n) {
    std::vector<std::string> v;
    for (int32 k = 1; k <= n; ++k) v.push_back(std::to_string(k * k));
    return v;
  };
  auto topRow = [&] { return LBGetData(heap, lb)->topRow; };
  const int32 visible = PanelObj<Listbox>(heap, lb)->visibleRows;
  ASSERT_GT(visible, 2);
  ASSERT_LT(visible, rows - 2);

  ASSERT_EQ(DoRunCommand(top, 0), kNoErr);
  int32 seen = 0, scrolledWhileGrowing = 0;
  ASSERT_TRUE(panelkit::RunKernelUntil(
      [&] {
        const std::vector<std::string> now = texts();
        const int32 n = int32(now.size());
        if (n != seen) {
          EXPECT_EQ(now, squares(n));
          EXPECT_EQ(topRow(), std::max(0, n - visible)) << n << " rows";
          scrolledWhileGrowing += n > visible && n < rows;
          seen = n;
        }
        return Word(top, QX_SUM_VALUE) == 650;
      },
      30000));
  EXPECT_GT(scrolledWhileGrowing, 0) << "the rows came faster than the checks";
  RunToIdle(top);
  EXPECT_EQ(testkit::AfterRunStamp(ReadAll(OutputPath())), DemoTable(rows));
  // The run's quit request, taken before the window is operated (its pumps would take it).
  EXPECT_EQ(DrainEvents(), 1);
  EXPECT_EQ(texts(), squares(rows));
  ASSERT_EQ(topRow(), rows - visible);

  const Rect port = (*w)->portRect;
  POINT origin{0, 0};
  ClientToScreen(host, &origin);
  Rect area{}, bar{};
  ASSERT_TRUE(LBGetRects(heap, lb, &area, &bar));
  auto thumbAt = [&](int32 row) {
    Rect up, down, track, thumb;
    (void)ScrollThumbRects(&bar, row, visible, rows, &up, &down, &track, &thumb, 1);
    return std::pair{track, thumb};
  };
  const auto [track, thumb] = thumbAt(topRow());
  ASSERT_GT(thumb.top, track.top + 4);
  const int32 h = (thumb.left + thumb.right) / 2, v = (thumb.top + thumb.bottom) / 2, dv = (track.top - thumb.top) / 2;
  {
    const Point to{int16(origin.y + v + dv - port.top), int16(origin.x + h - port.left)};
    const WScriptedEvent script[] = {{weMouseMove, to, 0, 0, 0, 20}, {weMouseUp, to, 0, 0, 0, 20}};
    WSetMouseScript(script, 2);
    (void)SendMessageA(host, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(h - port.left, v - port.top));
    (void)SendMessageA(host, WM_LBUTTONUP, 0, MAKELPARAM(h - port.left, v - port.top));
    EXPECT_EQ(WMouseScriptTaken(), 2);
    WSetMouseScript(nullptr, 0);
    (void)panelkit::RunKernelUntil([] { return false; }, 50);
  }
  const int32 dragged = topRow();
  EXPECT_GT(dragged, 0);
  EXPECT_LT(dragged, rows - visible);
  // One row moves the thumb (track - thumb) / (rows - visible) pixels: the drag's place is within
  // half of that of the thumb for the row it chose.
  const int32 step = ((track.bottom - track.top) - (thumb.bottom - thumb.top)) / (rows - visible);
  EXPECT_LE(std::abs(thumbAt(dragged).second.top - (thumb.top + dv)), step / 2 + 1) << dragged;

  // A click on the second row shown selects it.
  const int32 rowH = PanelObj<Listbox>(heap, lb)->rowHeight, pick = dragged + 1;
  SetCursorPos(origin.x + area.left + 30 - port.left, origin.y + area.top + rowH + rowH / 2 - port.top);
  (void)panelkit::RunKernelUntil([] { return false; }, 50);
  panelkit::MouseButton(MOUSEEVENTF_LEFTDOWN);
  panelkit::MouseButton(MOUSEEVENTF_LEFTUP);
  EXPECT_TRUE(panelkit::RunKernelUntil([&] { return Word(top, QX_SQUARES_VALUE) == pick; }, 5000))
      << Word(top, QX_SQUARES_VALUE);
  int32 first = -1;
  EXPECT_EQ(LBCountSelected(heap, lb, &first), 1);
  EXPECT_EQ(first, pick);
  EXPECT_EQ(topRow(), dragged);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  (void)panelkit::RunKernelUntil([] { return false; }, 100);
  const panelkit::Shot shot = panelkit::GrabClient(host, "demo-listbox");
  for (int32 r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(shot.At(area.left + 1 - port.left, area.top + r * rowH + 2 - port.top),
              r == 1 ? RGB(0, 0, 0) : RGB(255, 255, 255));
  }
  CloseTheDemo(heap, vis);
}

// A click on the state panel's abort button (a real click on the screen) stops the running VI:
// the table gets no footer and the run button shows the idle VI again.
TEST_F(DemoApp, TheAbortButtonStopsTheRun) {
  LiveKernel live;
  VIRecordHandle vis[2] = {};
  ASSERT_NO_FATAL_FAILURE(LoadFromTheExecutable(exe_, vis));
  VIRecordHandle top = vis[0];
  ObjHeap heap = (*top)->panelHeap;
  WindowRec** w = FPHeapWindow(heap);
  ASSERT_NE(w, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  EXPECT_EQ(GetSlotState(heap, kSlotRun), 0);
  NameTheTable(top);
  ASSERT_EQ(DoRunCommand(top, 0), kNoErr);
  ASSERT_TRUE(panelkit::RunKernelUntil([&] { return Word(top, QX_DATA_ROW) >= 2; }, 20000));
  // Running: the run button shows state 1, the abort button state 37.
  EXPECT_EQ(GetSlotState(heap, kSlotRun), 1);
  EXPECT_EQ(GetSlotState(heap, kSlotAbort), kStateAbort);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  (void)panelkit::ShootClient(host, "demo-state-panel-running");
  Rect panel;
  ASSERT_EQ(GetStatePanelRect(heap, &panel), 1);
  const Rect slot = kStateSlotRects[kSlotAbort];
  const Rect port = (*w)->portRect;
  POINT at{panel.left + (slot.left + slot.right) / 2 - port.left, panel.top + (slot.top + slot.bottom) / 2 - port.top};
  ClientToScreen(host, &at);
  SetCursorPos(at.x, at.y);
  INPUT click[2] = {};
  click[0].type = click[1].type = INPUT_MOUSE;
  click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ASSERT_EQ(SendInput(2, click, sizeof(INPUT)), 2u);
  ASSERT_TRUE(panelkit::RunKernelUntil([&] { return ((*top)->state & kVIStateExecMask) == kExecReady; }, 20000));
  EXPECT_LT(Word(top, QX_DATA_ROW), 10);
  RunToIdle(top);
  // The abort left the table's refnum to the run-time, which closed it when the VI stopped.
  HANDLE closed =
      CreateFileA(OutputPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(closed, INVALID_HANDLE_VALUE) << "the table is still open";
  if (closed != INVALID_HANDLE_VALUE) CloseHandle(closed);
  const std::string table = testkit::AfterRunStamp(ReadAll(OutputPath()));
  EXPECT_EQ(table.find("sum of the squares"), std::string::npos) << table;
  EXPECT_EQ(table.rfind("   n      n*n\r\n", 0), 0u) << table;
  EXPECT_EQ(GetSlotState(heap, kSlotRun), 0);
  EXPECT_EQ(DrainEvents(), 0);  // no quit asked for
  if (WindowRec** open = FPHeapWindow(heap)) {
    RedrawWindow(static_cast<HWND>((*open)->host), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    (void)panelkit::ShootClient(static_cast<HWND>((*open)->host), "demo-state-panel-aborted");
    CloseFPWindow(heap, 0);
    (void)WFreeRecord(open);
  }
  for (VIRecordHandle vi : vis) DisposeInstrParts(vi, 1);
}

// A click on the Base ring's increment arrow while the table runs (a real click on the screen)
// turns it to "Hexadecimal": the rows written before it keep their decimal squares, every row
// after it has its square in hexadecimal, and the footer's sum stays decimal.
TEST_F(DemoApp, ItsBaseRingTurnsTheSquaresHexadecimalWhileTheTableRuns) {
  LiveKernel live;
  VIRecordHandle vis[2] = {};
  ASSERT_NO_FATAL_FAILURE(LoadFromTheExecutable(exe_, vis));
  VIRecordHandle top = vis[0];
  ObjHeap heap = (*top)->panelHeap;
  WindowRec** w = FPHeapWindow(heap);
  ASSERT_NE(w, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  auto base = [&] { return Word(top, QX_BASE_VALUE) & 0xFFFF; };
  EXPECT_EQ(base(), 0) << "Decimal at load";
  NameTheTable(top);
  ASSERT_EQ(DoRunCommand(top, 0), kNoErr);
  ASSERT_TRUE(panelkit::RunKernelUntil([&] { return Word(top, QX_DATA_ROW) >= 2; }, 20000));
  // The increment arrow is the ring's part 2.
  const ObjID arrow = OFindPart(heap, ObjID(QX_BASE_OBJ), PartID(2), 0);
  ASSERT_NE(arrow, 0);
  const Rect r = ObjHdr(heap, arrow)->bounds, port = (*w)->portRect;
  POINT at{(r.left + r.right) / 2 - port.left, (r.top + r.bottom) / 2 - port.top};
  ClientToScreen(host, &at);
  SetForegroundWindow(host);
  SetCursorPos(at.x, at.y);
  panelkit::MouseButton(MOUSEEVENTF_LEFTDOWN);
  panelkit::MouseButton(MOUSEEVENTF_LEFTUP);
  ASSERT_TRUE(panelkit::RunKernelUntil([&] { return base() == 1; }, 10000)) << "the ring never stepped";
  RunToIdle(top);
  EXPECT_EQ(DrainEvents(), 1);

  std::istringstream lines(testkit::AfterRunStamp(ReadAll(OutputPath())));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "   n      n*n\r");
  int32 decimal = 0, hex = 0, sum = 0;
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(std::getline(lines, line));
    char dec[32], hx[32];
    snprintf(dec, sizeof dec, "%4d %6d\r", n, n * n);
    snprintf(hx, sizeof hx, "%4d %6x\r", n, n * n);
    sum += n * n;
    if (hex == 0 && line == dec) {
      ++decimal;
    } else {
      EXPECT_EQ(line, hx);
      ++hex;
    }
  }
  EXPECT_GE(decimal, 2) << "the rows before the click";
  EXPECT_GE(hex, 1) << "the rows after it";
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "sum of the squares: " + std::to_string(sum) + "\r");
  CloseTheDemo(heap, vis);
}

// ---- Opening a library's top-level VIs ----

// As in a built application (the trailer of exe) whose application library is the file: members
// are found there first, without a search (and without the load-progress dialog).
class AppLibrary {
 public:
  AppLibrary(const std::string& exe, const std::string& file) {
    ConfigSetExecutablePath(exe.c_str());

    Path p = PathOf(file);
    EXPECT_EQ(ROpenFile(p, kRsrcReadOnly, &ref_, nullptr, nullptr), kNoErr);
    EXPECT_EQ(FDisposePath(p), kNoErr);
    ArcSetAppLibrary(ref_);
  }
  ~AppLibrary() {
    ArcSetAppLibrary(0);
    if (ref_) { EXPECT_EQ(RCloseFile(ref_), kNoErr); }
    ConfigSetExecutablePath(nullptr);
  }

 private:
  RsrcRefnum ref_ = 0;
};

TEST_F(DemoApp, TopLevelVIsOfALibraryOpenAndRun) {
  AppLibrary app(exe_, exe_);
  Path lib = PathOf(exe_);
  EXPECT_EQ(OpenAppTopLevelVIs(lib, 0), kNoErr);
  VIRecordHandle top = FindVIByName(P(kTopName).data());
  EXPECT_NE(top, nullptr);
  if (top != nullptr) NameTheTable(top);  // before its first slice, which opens the file
  RunToIdle(top);
  EXPECT_EQ(testkit::AfterRunStamp(ReadAll(OutputPath())), DemoTable());
  EXPECT_EQ(DrainEvents(), 1);
  for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;
  EXPECT_EQ(AppExitError(), kNoErr);  // a library named by the caller is not the application's
  CloseDemoVIs();
  EXPECT_EQ(FDisposePath(lib), kNoErr);
}

// In a built application a library whose top-level VIs cannot be opened is refused with an
// alert and an error; nothing stays loaded.
TEST_F(DemoApp, BrokenLibrariesAreRefusedWithAnAlertAndAnError) {
  const std::string work = BuildDir() + "demo-broken-" + testkit::RunTag() + ".qlb";
  struct Case {
    const char* name;
    std::string bytes;  // empty: a new library without members
    std::vector<const char*> alerts;
    bool balanced;  // a failed load of a library member keeps one AZ block (not located yet)
  };
  // clang-format off
  const Case kCases[] = {
      {"directory unreadable", WithBrokenDirectory(ReadAll(exe_)), {"Top level VI(s) could not be opened."}, true},
      {"top-level VI corrupt", ReadAll(BuildDir() + "quarvex-demo-badvi.exe"),
       {"An error occurred loading VI 'Demo Table.vi'.", "Top level VI(s) could not be opened."}, false},
      {"no members", "", {"This is the application template and cannot be run alone."}, true},
      // Loaded, but its subVI has no code: neither runs, and nothing stays loaded.
      {"subVI without code", ReadAll(BuildDir() + "quarvex-demo-nocode.exe"),
       {"A subVI is not executable.", "Top level VI(s) could not be opened."}, false},
  };
  // clang-format on
  // A first failed load grows the tables that stay for the process (link table, load status).
  WriteAll(work, kCases[1].bytes);
  {
    AppLibrary app(exe_, work);
    Path lib = PathOf(work);
    (void)OpenAppTopLevelVIs(lib, 0);
    EXPECT_EQ(FDisposePath(lib), kNoErr);
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Path lib = PathOf(work);
    if (c.bytes.empty()) {
      DeleteFileA(work.c_str());
      ASSERT_EQ(ArcCreateLibrary(lib, P("demo-broken.qlb").data(), 1), kNoErr);
    } else {
      WriteAll(work, c.bytes);
    }
    AppLibrary app(exe_, work);
    ASSERT_TRUE(IsBuiltApplication());
    testkit::ClearAlerts();
    {
      std::optional<testkit::ZoneBalance> balance;
      if (c.balanced) balance.emplace();
      EXPECT_NE(OpenAppTopLevelVIs(lib, 0), kNoErr);
      EXPECT_EQ(FindVIByName(P(kTopName).data()), nullptr);
      EXPECT_EQ(FindVIByName(P(kSubName).data()), nullptr);
      CloseDemoVIs();
      CloseAllUnusedVIs(0);
    }
    ASSERT_EQ(testkit::Alerts().size(), c.alerts.size());
    for (size_t i = 0; i < c.alerts.size(); ++i)
      EXPECT_NE(testkit::Alerts()[i].find(c.alerts[i]), std::string::npos) << testkit::Alerts()[i];
    EXPECT_EQ(FDisposePath(lib), kNoErr);
  }
  EXPECT_EQ(ArcCloseCached(), kNoErr);
  DeleteFileA(work.c_str());
  DeleteFileA(OutputPath().c_str());
}

// ---- Opening VI files ----

TEST_F(DemoApp, OpeningAFileThatIsNotAVIIsRefused) {
  const std::string text = BuildDir() + "demo-not-a-vi-" + testkit::RunTag() + ".vi";
  WriteAll(text, "not a VI");
  testkit::ZoneBalance balance;
  EXPECT_EQ(OpenVIByPathEx(nullptr, 0, 0, 0), kErrBadArg);
  Path p = PathOf(text);
  EXPECT_EQ(OpenVIByPathEx(p, 1, 0x00100020, 1), kErrFileNotFound);
  EXPECT_EQ(OpenVIByPath(p, 0, 0), kErrFileNotFound);
  VIRecordHandle vi = reinterpret_cast<VIRecordHandle>(uintptr_t(0xDEADBEEF));
  EXPECT_EQ(LoadVIFile(p, &vi, 0), kErrFileNotFound);  // the path goes with the call
  EXPECT_EQ(vi, nullptr);
  EXPECT_TRUE(testkit::Alerts().empty());
  DeleteFileA(text.c_str());
}

// OpenVIByPathEx with the panel asked for: the VI loads with its panel, which opens in a window
// of its own; nothing is posted to close unused VIs.
TEST_F(DemoApp, OpenVIByPathWithItsPanelOpensItsWindow) {
  AppLibrary app(exe_, exe_);
  Path member = PathOf(exe_ + "\\" + kSubName);
  EXPECT_EQ(OpenVIByPath(member, 0, 0), kNoErr);
  VIRecordHandle vi = FindVIByName(P(kSubName).data());
  ASSERT_NE(vi, nullptr);
  ASSERT_NE((*vi)->panelHeap, nullptr);
  EXPECT_NE(FPHeapWindow((*vi)->panelHeap), nullptr);
  Bool32 started = WStartupComplete();
  WSetStartupComplete(1);
  WEvent ev;
  int requests = 0;
  while (WGetNextEvent(&ev))
    if (ev.code == kRunTimeRequestEvent && ev.data[0] == kRequestCloseUnused) ++requests;
  WSetStartupComplete(started);
  EXPECT_EQ(requests, 0);
  // Asked again, the VI is found with its window.
  EXPECT_EQ(OpenVIByPathEx(member, 0, 0, 0), kNoErr);
  CloseFPWindow((*vi)->panelHeap, 0);
  CloseDemoVIs();
  EXPECT_EQ(FDisposePath(member), kNoErr);
}

// ---- The help window ----

// Help > Show Help, then the mouse over "Rows": after the mouse rests (the real 600-ms timer), the
// help window shows the control's label and description; Show Help again hides it.
TEST_F(DemoApp, TheHelpWindowDescribesTheControlUnderTheMouse) {
  panelkit::RunTimeFile runTime;
  panelkit::RunTimePictures art;
  art.Make();
  // The root window's timer 2 reaches the run-time's handler, as in the application.
  const WEventHandler rootHandler = WGetHandler(kWRootWindow);
  WSetHandler(kWRootWindow, RunTimeEventHandler);
  const Bool32 started = WStartupComplete();
  WSetStartupComplete(1);
  VIRecordHandle vis[2] = {};
  ASSERT_NO_FATAL_FAILURE(LoadFromTheExecutable(exe_, vis));
  ObjHeap heap = (*vis[0])->panelHeap;
  WindowRec** w = FPHeapWindow(heap);
  ASSERT_NE(w, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  panelkit::Settle(host, 200, 100);
  DoMenuCommand(kHelpMenu, 0, kShowHelpValue);
  ASSERT_TRUE(HelpWindowShown());
  HWND help = static_cast<HWND>((*HelpWindow())->host);
  ASSERT_NE(help, nullptr);
  panelkit::Settle(help, 200, 100);

  // The mouse over the Rows numeric (panel {40, 20, 60, 100}), the panel window in front.
  SetForegroundWindow(host);
  const Rect port = (*w)->portRect;
  POINT at{60 - port.left, 50 - port.top};
  ClientToScreen(host, &at);
  panelkit::MoveMouse(at.x, at.y);
  const ObjID rows = [&] {
    const ObjID list = PanelObj<FrontPanelObject>(heap, HeapRoot(heap)->top)->cluster.elements;
    return PanelObj<FPDataControllerObject>(heap, OListAt(heap, list, 0))->control;
  }();
  const DWORD start = GetTickCount();
  {
    // The timer fires through the kernel's occurrences; its event reaches the root window.
    LiveKernel live;
    while (HelpCurrentObject() != rows && GetTickCount() - start < 10000) {
      (void)panelkit::RunKernelUntil([&] { return HelpCurrentObject() == rows; }, 50);
      panelkit::LoopUntilIdle(20);
    }
  }
  WSetHandler(kWRootWindow, rootHandler);
  WSetStartupComplete(started);
  EXPECT_EQ(HelpTargetObject(), rows);
  ASSERT_EQ(HelpCurrentObject(), rows);
  EXPECT_GE(GetTickCount() - start, 500u);  // only after the mouse has rested
  panelkit::Settle(help, 100, 100);
  const auto shot = panelkit::ShootClient(help, "help-window");

  // The label as the host draws it, at the content's (8, 8) plus the picture's 4.
  const ObjID label = OFindPart(heap, rows, kPartLabel, 0);
  ASSERT_NE(label, 0);
  const Rect lb = ObjHdr(heap, label)->bounds;
  const Rect labelBox{12, 12, int16(12 + lb.bottom - lb.top), int16(12 + lb.right - lb.left)};
  EXPECT_EQ(panelkit::InkOf(*shot, labelBox),
            panelkit::HostText("Rows", PanelObj<LabelObject>(heap, label)->text, RGB(255, 255, 255)));
  // The description starts 8 below the label: ink there, none between.
  auto dark = [&](int32 top, int32 bottom) {
    int32 n = 0;
    for (int32 y = top; y < bottom; ++y)
      for (int32 x = 12; x < shot->width() - 17; ++x) {
        const COLORREF p = shot->Pixel(x, y);
        n += GetRValue(p) < 0x60 && GetGValue(p) < 0x60 && GetBValue(p) < 0x60;
      }
    return n;
  };
  EXPECT_EQ(dark(labelBox.bottom, labelBox.bottom + 8), 0);
  EXPECT_GT(dark(labelBox.bottom + 8, labelBox.bottom + 24), 10);
  // The help button (7019: the VI has no help file) at the left end of the bottom bar: a black
  // frame of 17 x 17 around the glyph.
  const int32 h = shot->height();
  for (int32 i = 0; i < 17; ++i) {
    EXPECT_EQ(shot->Pixel(i, h - 17), RGB(0, 0, 0)) << i;
    EXPECT_EQ(shot->Pixel(0, h - 17 + i), RGB(0, 0, 0)) << i;
  }
  int32 glyph = 0;
  for (int32 y = h - 16; y < h - 1; ++y)
    for (int32 x = 1; x < 16; ++x) glyph += shot->Pixel(x, y) != RGB(255, 255, 255);
  EXPECT_GT(glyph, 10);

  DoMenuCommand(kHelpMenu, 0, kShowHelpValue);  // a toggle
  EXPECT_FALSE(HelpWindowShown());
  DisposeHelpWindow();
  CloseDemoVIs();
  art.Forget();
}

// ---- The panel log ----

// Keypad Enter (an extended key): the key that shows the typed record.
void PressKeypadEnter() {
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = VK_RETURN;
  in[0].ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
  in[1].ki.dwFlags = KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP;
  EXPECT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
}

std::string FieldText(VIRecordHandle vi) {
  const RetrievalRecord* r = RetrievalOf(vi);
  if (r == nullptr || r->field == nullptr) return "<no field>";
  Handle t = TGetText(r->field);
  int32 n = 0;
  std::memcpy(&n, *t, 4);
  return std::string(reinterpret_cast<const char*>(*t) + 4, size_t(n));
}

// The demo with the host's key table: real keys reach its window.
class DemoLog : public DemoApp {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
};

// Three runs (Rows 3, 4 and 5) log three records; in retrieval mode real keys on the window step
// through them, a delete mark and leaving purge the marked one.
TEST_F(DemoLog, EachRunLogsThePanelAndRetrievalStepsThroughTheRuns) {
  panelkit::RunTimeFile texts;
  LiveKernel live;
  VIRecordHandle vis[2] = {};
  ASSERT_NO_FATAL_FAILURE(LoadFromTheExecutable(exe_, vis));
  VIRecordHandle top = vis[0];
  ObjHeap heap = (*top)->panelHeap;
  WindowRec** w = FPHeapWindow(heap);
  ASSERT_NE(w, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  NameTheTable(top);
  // The runs without the pause between rows (the Pause slide at 0), which the log does not hold.
  const int32 noPause = 0;
  std::memcpy(reinterpret_cast<UPtr>(*(*top)->mainDS) + QX_PAUSE_MS_VALUE, &noPause, 4);
  for (int32 rows : {3, 4, 5}) {
    SCOPED_TRACE(rows);
    std::memcpy(reinterpret_cast<UPtr>(*(*top)->mainDS) + QX_ROWS_VALUE, &rows, 4);
    ASSERT_EQ(DoRunCommand(top, 0), kNoErr);
    RunToIdle(top);
    EXPECT_EQ(DrainEvents(), 1);
    EXPECT_EQ(Word(top, QX_SUM_VALUE), rows * (rows + 1) * (2 * rows + 1) / 6);
  }
  EXPECT_EQ(LogRecordCount(top), 3);
  for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a;

  // Operate > Data Logging > Retrieve...: the field shows record 0, Rows 3.
  SetForegroundWindow(host);
  SetFocus(host);
  DataLogMenuCommand(top, heap, 2);
  ASSERT_NE((*top)->state & kVIStateRetrieval, 0u);
  EXPECT_EQ(FieldText(top), "0");
  EXPECT_EQ(Word(top, QX_ROWS_VALUE), 3);
  auto key = [&](auto press) {
    press();
    panelkit::LoopUntilIdle(3000);
  };
  // "1" and Enter: record 1 (Rows 4); the up arrow steps the field to 2, Enter shows it.
  key([] { panelkit::PressKey('1'); });
  EXPECT_EQ(FieldText(top), "1");
  key(PressKeypadEnter);
  EXPECT_EQ(Word(top, QX_ROWS_VALUE), 4);
  EXPECT_EQ(Word(top, QX_SUM_VALUE), 30);
  key([] { panelkit::PressKey(VK_UP); });
  EXPECT_EQ(FieldText(top), "2");
  key(PressKeypadEnter);
  EXPECT_EQ(Word(top, QX_ROWS_VALUE), 5);
  EXPECT_EQ(Word(top, QX_SUM_VALUE), 55);

  // What a person sees: record 2 of 3, its Sum and Table (the field drawn without its selection
  // and caret, as when the pointer has moved on).
  TDeactivate(RetrievalOf(top)->field, 0);
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  panelkit::LoopUntilIdle(2000);
  const auto shot = panelkit::ShootClient(host, "retrieval");
  ASSERT_NE(shot, nullptr);
  const Rect port = (*w)->portRect;
  const TextRecord field = RetrievalOf(top)->field;
  Rect frame = reinterpret_cast<const TextRecordData*>(*field)->frame;
  const Rect inClient{int16(frame.top - port.top), int16(frame.left - port.left), int16(frame.bottom - port.top),
                      int16(frame.right - port.left)};
  const COLORREF white = RGB(255, 255, 255);
  EXPECT_EQ(panelkit::InkOf(*shot, inClient), panelkit::HostText("2", reinterpret_cast<Handle>(field), white));
  // The Sum shows the third run's 55 (Rows 5), as the host draws it in the Sum's font.
  const ObjID sumText = OFindPart(heap, ObjID(QX_SUM_OBJ), kPartTextDisplay, 0);
  ASSERT_NE(sumText, 0u);
  const Rect t = ObjHdr(heap, sumText)->bounds;
  const Rect sumBox{int16(t.top - port.top + 2), int16(t.left - port.left + 2), int16(t.bottom - port.top - 2),
                    int16(t.right - port.left - 2)};
  EXPECT_EQ(panelkit::InkOf(*shot, sumBox),
            panelkit::HostText("55", reinterpret_cast<Handle>(PanelObj<LabelObject>(heap, sumText)->text), white));

  // "7", past the end: the last record.
  InitEnterTextField(w, top);
  key([] { panelkit::PressKey('7'); });
  key(PressKeypadEnter);
  EXPECT_EQ(FieldText(top), "2");
  EXPECT_EQ(Word(top, QX_ROWS_VALUE), 5);

  // Record 0 marked for deletion by a click on the delete button, then retrieval left by a click
  // on the commit button: asked, "Yes" (the recorder's answer) purges.
  key([] { panelkit::PressKey('0'); });
  key(PressKeypadEnter);
  Rect band;
  ASSERT_EQ(GetStatePanelRect(heap, &band), 1);
  auto clickSlot = [&](int32 slot) {
    const Rect r = kStateSlotRects[slot];
    POINT at{band.left + (r.left + r.right) / 2 - port.left, band.top + (r.top + r.bottom) / 2 - port.top};
    ClientToScreen(host, &at);
    SetCursorPos(at.x, at.y);
    panelkit::LoopUntilIdle(1000);
    panelkit::PressLeftButton();
    panelkit::LoopUntilIdle(3000);
  };
  clickSlot(kSlotRunContinuous);
  EXPECT_EQ(AnyLogRecordMarked(top), 1);
  EXPECT_EQ(GetDeleteRestoreState(heap), kStateRestoreRecord);
  clickSlot(kSlotRun);
  EXPECT_EQ((*top)->state & kVIStateRetrieval, 0u);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0],
            "There are records in the VI's log file marked for deletion.  Do you wish to delete them?");
  EXPECT_EQ(LogRecordCount(top), 2);
  CloseFPWindow(heap, 0);
  (void)WFreeRecord(w);
  for (VIRecordHandle vi : vis) DisposeInstrParts(vi, 1);
}

// A table that cannot be written (its name in a folder that does not exist) is reported in an
// alert with the error's text; the run still ends as usual, with its quit request.
TEST_F(DemoApp, ATableThatCannotBeWrittenIsReported) {
  VIRecordHandle vis[2] = {};
  ASSERT_NO_FATAL_FAILURE(LoadFromTheExecutable(exe_, vis));
  const std::string goodLog = LogPath();
  table_ = "no-such-folder-" + testkit::RunTag() + "\\" + table_;
  NameTheTable(vis[0]);
  // The panel log stays where it can be written: only the table's failure is reported.
  Path log = PathOf(goodLog);
  ASSERT_EQ(FPathCopy(LogRecordOf(vis[0])->path, log), kNoErr);
  FDisposePath(log);
  testkit::ClearAlerts();
  ASSERT_EQ(DoRunCommand(vis[0], 0), kNoErr);
  RunToIdle(vis[0]);
  int32 status;
  std::memcpy(&status, reinterpret_cast<UPtr>(*(*vis[0])->mainDS) + kTableStatus, 4);
  EXPECT_NE(status, 0);
  uInt8 text[256];
  GetErrorText(status, text);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0], std::string(reinterpret_cast<char*>(text) + 1, text[0]));
  EXPECT_EQ(GetFileAttributesA(OutputPath().c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(DrainEvents(), 1);
  testkit::ClearAlerts();
  if (WindowRec** w = FPHeapWindow((*vis[0])->panelHeap)) {
    CloseFPWindow((*vis[0])->panelHeap, 0);
    (void)WFreeRecord(w);
  }
  for (VIRecordHandle vi : vis) DisposeInstrParts(vi, 1);
  DeleteFileA(goodLog.c_str());
}

// The Chart gets each row's square from the diagram as the row is written: after ten rows its
// points (i - 1, i x i) lie at their pixels in the line's colour, Y scaled to the squares.
TEST_F(DemoApp, ItsChartDrawsTheSquaresRowByRow) {
  LiveKernel live;
  VIRecordHandle vis[2] = {};
  ASSERT_NO_FATAL_FAILURE(LoadFromTheExecutable(exe_, vis));
  VIRecordHandle top = vis[0];
  NameTheTable(top);
  ObjHeap heap = (*top)->panelHeap;
  WindowRec** w = FPHeapWindow(heap);
  ASSERT_NE(w, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  const ObjID chart = ObjID(QX_CHART_OBJ);
  ASSERT_EQ(DoRunCommand(top, 0), kNoErr);
  // The tenth row is in once the file is closed (the footer written, the panel shown).
  ASSERT_TRUE(
      panelkit::RunKernelUntil([&] { return Word(top, QX_SUM_VALUE) == 385 && Word(top, QX_DATA_FILE) == 0; }, 20000));
  const GraphObject* g = PanelObj<GraphObject>(heap, chart);
  const ChartHistory& h =
      *reinterpret_cast<const ChartHistory*>(reinterpret_cast<UPtr>(*(*top)->mainDS) + g->historyOffset);
  EXPECT_EQ(h.total, 10);
  EXPECT_EQ(h.pending, 0);
  const auto pixel = [&](int32 part, double v) {
    int16 p = 0;
    MapValuesToPixels(heap, PanelObj<ScaleObject>(heap, OFindPart(heap, chart, part, 0))->mapOffset, 10, &v, 8, 1, &p,
                      2);
    return p;
  };
  // Y was scaled to the squares: the first and the largest lie on the plot area's frame, the
  // others inside it, each at its pixel in the line's colour; so again after a whole redraw.
  const ScaleMap& y = *ScaleMapOf(heap, OFindPart(heap, chart, kPartYScale, 0));
  EXPECT_EQ(std::min(y.firstValue, y.lastValue), 1);
  EXPECT_EQ(std::max(y.firstValue, y.lastValue), 100);
  const Rect area = ObjHdr(heap, OFindPart(heap, chart, kContentRectID, 0))->bounds;
  EXPECT_EQ(pixel(kPartXScale, 0), area.left);
  EXPECT_EQ(pixel(kPartYScale, 100), area.top);
  const Rect port = (*w)->portRect;
  for (const char* shotName : {"demo-chart-rows", "demo-chart-redrawn"}) {
    SCOPED_TRACE(shotName);
    if (std::string(shotName) == "demo-chart-redrawn")
      RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const panelkit::Shot shot = panelkit::GrabClient(host, shotName);
    for (int32 i = 2; i <= 9; ++i)
      EXPECT_EQ(shot.At(pixel(kPartXScale, i - 1) - port.left, pixel(kPartYScale, i * i) - port.top), RGB(0, 0, 0xFF))
          << i;
  }
  RunToIdle(top);
  EXPECT_EQ(DrainEvents(), 1);
  if (WindowRec** open = FPHeapWindow(heap)) {
    CloseFPWindow(heap, 0);
    (void)WFreeRecord(open);
  }
  for (VIRecordHandle vi : vis) DisposeInstrParts(vi, 1);
}

// The Squares graph gets each row's square as the row is written, n along X (the point index on
// 0 .. 9, shown as 1 .. 10 by the X scale's offset 1). Its cursor "n", locked to the plot, stands on the first
// point (1, 1); held down, the palette's right button steps it along the plot, two points a step
// with Shift, and its palette row shows its n and n*n as the host draws them in the fields' font.
TEST_F(DemoApp, ItsSquaresGraphPlotsTheSquaresAndItsCursorReadsThem) {
  LiveKernel live;
  VIRecordHandle vis[2] = {};
  ASSERT_NO_FATAL_FAILURE(LoadFromTheExecutable(exe_, vis));
  VIRecordHandle top = vis[0];
  NameTheTable(top);
  ObjHeap heap = (*top)->panelHeap;
  WindowRec** w = FPHeapWindow(heap);
  ASSERT_NE(w, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  const ObjID graph = ObjID(QX_SQUARES_GRAPH_OBJ);
  ObjID list = 0, element = 0;
  ASSERT_EQ(GetCursorList(heap, graph, &list, &element), 1);
  ASSERT_EQ(DoRunCommand(top, 0), kNoErr);
  ASSERT_TRUE(
      panelkit::RunKernelUntil([&] { return Word(top, QX_SUM_VALUE) == 385 && Word(top, QX_DATA_FILE) == 0; }, 20000));
  // The plot: the ten squares.
  Handle plot;
  std::memcpy(&plot, reinterpret_cast<UPtr>(*(*top)->mainDS) + QX_SQUARES_GRAPH_VALUE, 4);
  ASSERT_NE(plot, nullptr);
  ASSERT_EQ(DZGetHandleSize(plot), 44);
  std::vector<int32> words(11);
  std::memcpy(words.data(), *plot, 44);
  EXPECT_EQ(words, (std::vector<int32>{10, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100}));
  int32 count = 0;
  const auto cursor = [&]() -> GraphCursor& { return GetGraphCursors(heap, graph, &count)[0]; };
  ASSERT_NE(GetGraphCursors(heap, graph, &count), nullptr);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(cursor().flags & (kCursorLocked | kCursorLockToPlot), uInt32(kCursorLocked | kCursorLockToPlot));
  EXPECT_EQ(cursor().plot, 0u);
  EXPECT_EQ(cursor().index, 0u);
  EXPECT_DOUBLE_EQ(cursor().x, 1);
  EXPECT_DOUBLE_EQ(cursor().y, 1);
  const auto pixel = [&](int32 part, double v) {
    int16 p = 0;
    MapValuesToPixels(heap, PanelObj<ScaleObject>(heap, OFindPart(heap, graph, part, 0))->mapOffset, 10, &v, 8, 1, &p,
                      2);
    return p;
  };
  // The X scale maps the point index; its offset makes it show n.
  EXPECT_EQ(cursor().h, pixel(kPartXScale, 0));
  EXPECT_EQ(cursor().v, pixel(kPartYScale, 1));
  const Rect port = (*w)->portRect;
  const auto field = [&](int32 member) {
    const ObjID text =
        OFindPart(heap, OListAt(heap, PanelObj<ClusterObject>(heap, element)->elements, member), kPartTextDisplay, 0);
    const Rect t = ObjHdr(heap, text)->bounds;
    return std::make_pair(Rect{int16(t.top - port.top + 2), int16(t.left - port.left + 2),
                               int16(t.bottom - port.top - 2), int16(t.right - port.left - 2)},
                          reinterpret_cast<Handle>(PanelObj<LabelObject>(heap, text)->text));
  };
  constexpr int32 kMemberX = 5, kMemberY = 6;
  const COLORREF white = RGB(255, 255, 255);
  // What the window shows of n's row: its x and y fields' ink, and the plot's points in blue (as
  // drawn row by row, or after a whole redraw).
  const auto shows = [&](const char* shotName, const char* x, const char* y, bool redraw) {
    SCOPED_TRACE(shotName);
    if (redraw) RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const auto shot = panelkit::ShootClient(host, shotName);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(panelkit::InkOf(*shot, field(kMemberX).first), panelkit::HostText(x, field(kMemberX).second, white));
    EXPECT_EQ(panelkit::InkOf(*shot, field(kMemberY).first), panelkit::HostText(y, field(kMemberY).second, white));
    for (int32 n = 2; n <= 9; ++n)
      EXPECT_EQ(shot->Pixel(pixel(kPartXScale, n - 1) - port.left, pixel(kPartYScale, n * n) - port.top),
                RGB(0, 0, 0xFF))
          << n;
  };
  shows("demo-graph-rows", "1", "1", false);
  shows("demo-graph-redrawn", "1", "1", true);
  // The right movement button held for two tracking steps, the first with Shift.
  cursor().selected = kCursorTrue;
  const ObjID buttons = OFindPart(heap, graph, kPartGraphButtons, 0);
  ASSERT_NE(buttons, 0u);
  PlotInfo* info =
      reinterpret_cast<PlotInfo*>(*GetFPDataSpace(heap) + PanelObj<GraphObject>(heap, graph)->plotInfoOffset);
  for (const bool shift : {true, false}) {
    ObjPathFrame path[4]{};
    path[0].object = graph, path[1].object = buttons;
    path[2].object = OListAt(heap, PanelObj<ClusterObject>(heap, buttons)->elements, 1);
    info->cursorSwitches[1] = kCursorTrue;
    ObjReply r{};
    r.partId = kPartGraphButtons;
    r.key.event.data[2] = shift ? uInt32(wmShift) : 0u;
    WindowRec** saved = nullptr;
    WSetup(w, &saved);
    EXPECT_EQ(DoCursorPalette(heap, graph, path, kCmdTrack, &r, kResDataChanged), kResDataChanged);
    WDone(saved);
    info->cursorSwitches[1] = 0;
  }
  EXPECT_EQ(cursor().index, 3u);
  EXPECT_DOUBLE_EQ(cursor().x, 4);
  EXPECT_DOUBLE_EQ(cursor().y, 16);
  EXPECT_EQ(cursor().h, pixel(kPartXScale, 3));
  EXPECT_EQ(cursor().v, pixel(kPartYScale, 16));
  shows("demo-graph-cursor", "4", "16", true);
  RunToIdle(top);
  EXPECT_EQ(DrainEvents(), 1);
  CloseTheDemo(heap, vis);
}

}  // namespace
