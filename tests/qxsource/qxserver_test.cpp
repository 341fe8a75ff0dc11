// The VI server on the VIs of its test application (build/quarvex-server-test.exe, made from
// tests/qxsource/fixtures/server/): the dispatcher's checks and messages on requests built here,
// values by label, references, and the application's top-level VI acting on its target VI
// through entry 1082 with the panel window shown and closed on the virtual display.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive.h"
#include "config.h"
#include "ctrlop.h"
#include "drawmgr.h"
#include "image.h"
#include "device.h"
#include "eventq.h"
#include "exec.h"
#include "filemgr.h"
#include "gencode.h"
#include "initlink.h"
#include "instr.h"
#include "kernel.h"
#include "load.h"
#include "memory.h"
#include "panelkit.h"
#include "panelobj.h"
#include "qxmain.h"
#include "qxserver.h"

#include "fakeprinter.h"
#include "print.h"
#include "resource.h"
#include "setstate.h"
#include "testkit.h"
#include "transact.h"
#include "typemgr.h"
#include "window.h"

namespace {

constexpr char kTopName[] = "Server Top.vi";
constexpr char kTargetName[] = "Server Target.vi";
// Data-space offsets of the target (fixtures/server/target.json).
constexpr int32 kCountItem = 200, kCountValue = 204, kTwiceValue = 228, kFlagValue = 252;
// Data-space offsets of the top-level VI (fixtures/server/top.c).
constexpr int32 kStep = 200, kGate = 204, kCodes = 208, kRequest = 336, kAbortRequest = 420, kErrors = 524,
                kCallNames = 540, kValues = 548, kPath = 560;
// Step number at which the last test takes the top-level VI's whole sequence as finished.
constexpr uInt32 kDone = 99;

// Keeps the trailing separator, so a file name can be appended directly. With no separator in the
// path, npos + 1 wraps to 0 and substr(0, 0) gives an empty string.
std::string BuildDir() {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string s = self;
  return s.substr(0, s.find_last_of("\\/") + 1);
}

// A failed conversion is recorded without stopping the test, so the caller may then get a null
// path.
Path PathOf(const std::string& text) {
  Path p = nullptr;
  EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(text.data()), int32(text.size()), &p), kNoErr);
  return p;
}

// Makes a Pascal string: the vector is first filled with the length, then the characters go in
// from index 1, so "abc" becomes 03 61 62 63. The length is one byte, so names must stay within
// 255 characters. When P(...) is used as a temporary, its data() is gone after the full
// expression; Req keeps its own copy for that reason.
std::vector<uInt8> P(const std::string& s) {
  std::vector<uInt8> b(s.size() + 1, uInt8(s.size()));
  for (size_t i = 0; i < s.size(); ++i) b[i + 1] = uInt8(s[i]);
  return b;
}

// Data-zone values as compiled code makes them.
LStrHandle NewLStr(const std::string& s) {
  // The layout is a 4-byte count followed by the bytes, with no terminator, so "x" takes a 5-byte
  // handle. The size comes from the std::string, which lets zero bytes inside a flattened value
  // survive.
  Handle h = DZNewHandle(int32(4 + s.size()));
  int32 n = int32(s.size());
  std::memcpy(*h, &n, 4);
  std::memcpy(*h + 4, s.data(), s.size());
  return reinterpret_cast<LStrHandle>(h);
}
// Copies by the stored count and not up to a zero byte, so binary values such as Be32(7) compare
// in full. A null or emptied handle reads as an empty string.
std::string Text(LStrHandle h) {
  if (h == nullptr || *h == nullptr) return "";
  return std::string(reinterpret_cast<const char*>((*h)->str), size_t((*h)->cnt));
}
// Same shape as a string handle, but the count is in words: kI32 gives count 2 and then 4, 3, in 8
// bytes. The words go in unchecked, which is how the malformed descriptors are built.
Handle NewWords(const std::vector<int16>& words) {
  Handle h = DZNewHandle(int32(4 + 2 * words.size()));
  int32 n = int32(words.size());
  std::memcpy(*h, &n, 4);
  if (n) std::memcpy(*h + 4, words.data(), 2 * words.size());
  return h;
}
// Flattened numbers are big-endian, while the data space holds them in native order. Be32(7) is 00
// 00 00 07 in a list, and Word() reads the same value back from the VI as 7.
std::string Be32(uInt32 v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// One list entry in standard types, before NewList turns its three parts into handles.
struct Item {
  std::string label;
  std::vector<int16> type;  // no type handle when empty
  std::string value;
};
// A value list: {count, entries}; a claim other than kAsMany overrides the count.
constexpr int32 kAsMany = 0x7FFFFFFF;
// An entry is three 4-byte handles, 12 bytes in all, so this layout holds for a 32-bit build. The
// claim changes the count and not the allocation: one item with claim 5 gives a 16-byte handle
// that says 5 but has room for one entry.
Handle NewList(const std::vector<Item>& items, int32 claim = kAsMany) {
  Handle h = DZNewHandleClear(int32(4 + 12 * items.size()));
  int32 n = claim != kAsMany ? claim : int32(items.size());
  std::memcpy(*h, &n, 4);
  for (size_t i = 0; i < items.size(); ++i) {
    VIServerListEntry e{NewLStr(items[i].label), items[i].type.empty() ? nullptr : NewWords(items[i].type),
                        NewLStr(items[i].value)};
    std::memcpy(*h + 4 + 12 * i, &e, 12);
  }
  return h;
}
// Reads the leading count as it stands, without comparing it with the handle's size. It also
// serves for type handles, which begin with the same 4-byte count.
int32 ListLength(Handle h) {
  if (h == nullptr) return 0;
  int32 n;
  std::memcpy(&n, *h, 4);
  return n;
}
// Returns a copy of the entry, but its handles still belong to the list. The index is not checked,
// so callers compare ListLength first.
VIServerListEntry EntryAt(Handle h, int32 i) {
  VIServerListEntry e;
  std::memcpy(&e, *h + 4 + 12 * i, 12);
  return e;
}
// Frees the handles of the entries and then the list itself. The list must not be used afterwards,
// nor any handle taken from it with EntryAt.
void DisposeList(Handle h) {
  if (h == nullptr) return;
  // A list made with a negative count still holds the entries it was made with.
  const int32 held = (DZGetHandleSize(h) - 4) / 12;
  // A count larger than the allocation is cut to what fits: claim 5 on a 16-byte handle gives
  // min(5, (16 - 4) / 12) = 1. Without this the loop would read entries past the end of the block.
  const int32 n = ListLength(h) < 0 ? held : std::min<int32>(ListLength(h), held);
  for (int32 i = 0; i < n; ++i) {
    VIServerListEntry e = EntryAt(h, i);
    for (Handle x : {reinterpret_cast<Handle>(e.label), e.type, reinterpret_cast<Handle>(e.value)})
      if (x) { EXPECT_EQ(DZDisposeHandle(x), kNoErr); }
  }
  EXPECT_EQ(DZDisposeHandle(h), kNoErr);
}

// Descriptors as 16-bit words: size, type word.
const std::vector<int16> kI32 = {4, 0x03}, kI16 = {4, 0x02}, kU32 = {4, 0x07}, kBool = {4, 0x20};

// Unpacks a rectangle from two request arguments: top and left share the first, bottom and right
// the second, with the earlier one at the lower address. Top 120 and left 140 therefore arrive as
// 0x008C0078.
Rect RectOf(uInt32 a60, uInt32 a64) {
  Rect r;
  std::memcpy(&r.top, &a60, 2);
  std::memcpy(&r.left, reinterpret_cast<uInt8*>(&a60) + 2, 2);
  std::memcpy(&r.bottom, &a64, 2);
  std::memcpy(&r.right, reinterpret_cast<uInt8*>(&a64) + 2, 2);
  return r;
}
// The inverse of RectOf. Copying two bytes at a time keeps a negative edge such as -10 from
// spreading its sign into the neighbouring half.
void PutRect(VIServerRequest* r, int16 t, int16 l, int16 b, int16 rt) {
  std::memcpy(&r->arg60, &t, 2);
  std::memcpy(reinterpret_cast<uInt8*>(&r->arg60) + 2, &l, 2);
  std::memcpy(&r->arg64, &b, 2);
  std::memcpy(reinterpret_cast<uInt8*>(&r->arg64) + 2, &rt, 2);
}
bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Each test gets the window, drawing and execution managers running in this process, with the test
// application's file opened as the library the VIs come from. Tests load VIs with Load, build
// requests with Req, dispatch them, and call Pump when a request is posted or a VI has to run.
// TearDown disposes the VIs and puts the process-wide state back for the next test.
class VIServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The type manager is started just when no type heap exists yet, as other tests in the same
    // process may already have started it.
    if (gTypeHeap == nullptr) { ASSERT_EQ(TypeMgrInit(), kNoErr); }
    ASSERT_EQ(RInit(), kNoErr);
    ASSERT_EQ(WMakeEventQueue(), kNoErr);
    WInitInternalWindows();
    WRegisterClasses();
    ASSERT_EQ(DeviceInit(), kNoErr);
  }
  // A failed ASSERT here returns early, but the framework still calls TearDown. That is why
  // TearDown tests lib_ and errors_ before releasing them.
  void SetUp() override {
    ASSERT_EQ(InitLinker(), kNoErr);
    exe_ = BuildDir() + "quarvex-server-test.exe";
    ASSERT_NE(GetFileAttributesA(exe_.c_str()), INVALID_FILE_ATTRIBUTES) << exe_;
    testkit::ClearAlerts();
    // The target's panel opens in a window and is drawn: the drawing managers are up.
    IMgrInit(350);
    (void)DMgrInit();
    KernelSetDisableExecThreads(1);
    InitExec();
    InitRunCommand();
    // The kernel gives the thread back whenever code yields, so that posted requests are served.
    KernelServices input{};
    input.inputPending = [] { return int32(1); };
    KernelSetServices(&input);
    ForgetQuit();
    // The startup flag and the root window's handler belong to the whole process, so their old
    // values are kept for TearDown to restore.
    started_ = WStartupComplete();
    WSetStartupComplete(1);
    saved_ = WGetHandler(kWRootWindow);
    WSetHandler(kWRootWindow, RunTimeEventHandler);
    // Makes the test application stand in as the executable, though the running process is the
    // test program.
    ConfigSetExecutablePath(exe_.c_str());
    Path p = PathOf(exe_);
    ASSERT_EQ(ROpenFile(p, kRsrcReadOnly, &lib_, nullptr, nullptr), kNoErr);
    EXPECT_EQ(FDisposePath(p), kNoErr);
    // The library stays open for the whole test; TearDown detaches it here before closing it, so
    // that the archive code is not left with a closed reference number.
    ArcSetAppLibrary(lib_);
    // One error string serves the requests of a test. The server appends to it, so a test that
    // checks several messages empties it in between.
    errors_ = NewLStr("");
  }
  // The order matters: queued work is delivered while the VIs still exist, then the VIs go, then
  // the tables that refer to them, then the library, and the managers last.
  void TearDown() override {
    Pump(5);
    // Looks the VIs up by name instead of remembering handles. A test may have loaded one, both or
    // neither, and in the last test the target is brought into memory by the top-level VI.
    for (const char* name : {kTopName, kTargetName})
      if (VIRecordHandle vi = FindVIByName(P(name).data())) DisposeInstrParts(vi, 1);
    RunStateCallbacks(nullptr);
    DisposeStateCallbackTable();
    VIServerDisposeRefTable();
    (void)HoldVIByName(nullptr, 1);
    // Disposing the VIs can leave events behind; they are delivered while the run-time handler is
    // still installed.
    Pump(5);
    ArcSetAppLibrary(0);
    if (lib_) { EXPECT_EQ(RCloseFile(lib_), kNoErr); }
    ConfigSetExecutablePath(nullptr);
    WSetHandler(kWRootWindow, saved_);
    WSetStartupComplete(started_);
    ForgetQuit();
    ShutdownExec();
    // Clears the count left by VIs that a test stopped or abandoned while running, so the next
    // test starts from zero.
    RunTimeState.runningCount = 0;
    ISetPort(0, nullptr);
    ReleaseCursorTable();
    DMgrFinish();
    IMgrFinish();
    if (errors_) { EXPECT_EQ(DZDisposeHandle(reinterpret_cast<Handle>(errors_)), kNoErr); }
  }

  // Addresses the VI as a member of the executable, with the executable's path as its folder. The
  // result is null when loading fails, so tests assert on it before use.
  VIRecordHandle Load(const char* name) {
    Path member = PathOf(exe_ + "\\" + name);
    RsrcRefnum file = 0;
    int32 id = 0;
    VIRecordHandle vi = nullptr;
    EXPECT_EQ(ArcExtractVI(member, nullptr, &file, &id, nullptr), kNoErr);
    // For a VI taken out of the application the expected result is kFindFoundNearby and not
    // kNoErr. The loader's own error code is printed on a mismatch.
    EXPECT_EQ(LoadInstrument(member, 0, P(name).data(), file, &vi, 1), kFindFoundNearby) << gQXLoadErrorCode;
    // Labels, values and rectangles are looked up through the front panel, so it must be loaded as
    // well as the VI record.
    if (vi) { EXPECT_EQ(EnsureFPLoaded(vi), kNoErr); }
    return vi;
  }
  // Closing the last panel asks the loop to quit (no panel is open): forgotten between tests.
  static void ForgetQuit() {
    // Quitting is remembered in two places, the window manager's own flag and a WM_QUIT message in
    // the thread's queue, and both have to be cleared.
    WResetQuit();
    MSG m;
    // The filter range of WM_QUIT to WM_QUIT removes quit messages alone and leaves other messages
    // queued.
    while (PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
  }
  // Delivers queued events and runs the kernel.
  static void Pump(int times) {
    // Event delivery and execution take turns, as a posted call needs both: the loop picks the
    // request up, and the slices run the VI it starts.
    for (int i = 0; i < times; ++i) {
      (void)WEventLoop(0, 0);
      (void)RunExecSlice(1);
    }
  }
  // Gives a zeroed version 1 request. The name bytes live in the fixture's name_, so the next call
  // to Req invalidates the name pointer of the earlier request. A null name leaves the pointer
  // null, while "" gives a valid pointer to a single zero length byte; the dispatcher's checks are
  // tried with both.
  VIServerRequest Req(int32 op, const char* name = kTargetName) {
    VIServerRequest r{};
    r.version = 1;
    r.op = op;
    name_ = name != nullptr ? P(name) : std::vector<uInt8>{};
    r.name = name != nullptr ? name_.data() : nullptr;
    r.errorText = errors_;
    return r;
  }
  std::string Errors() { return Text(errors_); }
  // Resets the count and keeps the block, so the requests that already point to this handle stay
  // usable.
  void ClearErrors() { (*errors_)->cnt = 0; }
  // Follows both handles on each call. The pointer should not be kept across calls into the server
  // or the kernel, as a handle's block may move.
  static uInt8* Data(VIRecordHandle vi) { return reinterpret_cast<uInt8*>(*(*vi)->mainDS); }
  static int32 Word(VIRecordHandle vi, int32 off) {
    int32 v;
    std::memcpy(&v, Data(vi) + off, 4);
    return v;
  }

  std::string exe_;
  RsrcRefnum lib_ = 0;
  LStrHandle errors_ = nullptr;
  // Holds the bytes that the latest request's name points to.
  std::vector<uInt8> name_;
  Bool32 started_ = 0;
  WEventHandler saved_ = nullptr;
};

// ---- The dispatcher's checks ----

TEST_F(VIServerTest, MalformedRequestsGetTheirErrorAndMessage) {
  // The target is in memory, so the cases that name it fail on their own check and not because the
  // VI is absent.
  VIRecordHandle target = Load(kTargetName);
  ASSERT_NE(target, nullptr);
  struct Case {
    const char* what;
    int32 version, op;
    const char* name;
    MgErr result;
    const char* text;
  };
  // The expected texts also fix the order of the checks. Version 0 without a name reports the
  // version, so that check precedes the name. Operation 99 without a name reports the name, while
  // operation 3 without one is already a bad operation.
  const Case cases[] = {
      {"version 2", 2, 4, kTargetName, 1, "VI Server: Version conflict. QX=1, CIN=2"},
      {"version 0", 0, 10, nullptr, 1, "VI Server: Version conflict. QX=1, CIN=0"},
      {"no name", 1, 4, nullptr, 1, "VI Server: Empty viName string"},
      {"empty name", 1, 11, "", 1, "VI Server: Empty viName string"},
      {"nameless bad operation", 1, 3, nullptr, 1, "VI Server: bad operation"},
      {"operation 36", 1, 36, kTargetName, 1, "VI Server: bad operation"},
      {"unknown operation", 1, 99, kTargetName, 1, "VI Server: bad operation"},
      {"unknown operation without a name", 1, 99, nullptr, 1, "VI Server: Empty viName string"},
      {"VI not in memory", 1, 9, "Nowhere.vi", kVIServerNotInMemory, "VI Server: VI not in memory"},
      {"close of a VI not in memory", 1, 6, "Nowhere.vi", kVIServerNotInMemory, "VI Server: VI not in memory"},
      {"rectangle of a VI not in memory", 1, 23, "Nowhere.vi", kVIServerNotInMemory, "VI Server: VI not in memory"},
      {"release without a caller", 1, 15, kTargetName, kVIServerNotInMemory, "VI Server: VI not in memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearErrors();
    VIServerRequest r = Req(c.op, c.name);
    r.version = c.version;
    // Preset to 1, so that the 0 found afterwards shows the dispatcher cleared it on the failing
    // path.
    r.posted = 1;
    EXPECT_EQ(VIServerDispatch(&r), c.result);
    EXPECT_EQ(Errors(), c.text);
    EXPECT_EQ(r.posted, 0);
  }
}

// Operations 10 and 12 set controls and indicators, 9 and 11 read them. Each case spoils one
// property of the list and expects the message for that property.
TEST_F(VIServerTest, ValueListsAreCheckedBeforeAnythingIsWritten) {
  VIRecordHandle target = Load(kTargetName);
  ASSERT_NE(target, nullptr);
  struct Case {
    const char* what;
    int32 op;
    std::vector<Item> items;
    int32 claim;
    MgErr result;
    const char* text;
  };
  const std::string seven = Be32(7);
  // clang-format off
  const Case cases[] = {
      {"unknown label", 10, {{"Nope", kI32, seven}}, kAsMany, 1, "VI Server: Nope not found"},
      {"blank label", 10, {{"", kI32, seven}}, kAsMany, 1, "VI Server:  not found"},
      {"label differs in length", 10, {{"Coun", kI32, seven}}, kAsMany, 1, "VI Server: Coun not found"},
      {"indicator set as a control", 10, {{"Twice", kI32, seven}}, kAsMany, 1, "VI Server: Twice is not a control"},
      {"control set as an indicator", 12, {{"Count", kI32, seven}}, kAsMany, 1, "VI Server: Count is not an indicator"},
      {"other representation", 10, {{"Count", kU32, seven}}, kAsMany, 1, "VI Server: Count: type descriptor mismatch"},
      {"narrower type", 10, {{"Count", kI16, Be32(7).substr(2)}}, kAsMany, 1, "VI Server: Count: type descriptor mismatch"},
      {"one type word", 10, {{"Count", {4}, seven}}, kAsMany, 1, "VI Server: Count: malformed type descriptor"},
      {"size not twice the words", 10, {{"Count", {6, 3}, seven}}, kAsMany, 1, "VI Server: Count: malformed type descriptor"},
      {"no type", 10, {{"Count", {}, seven}}, kAsMany, 1, "VI Server: Count: malformed type descriptor"},
      {"second entry bad", 10, {{"Count", kI32, seven}, {"Nope", kI32, seven}}, kAsMany, 1, "VI Server: Nope not found"},
      {"count beyond the handle", 10, {{"Count", kI32, seven}}, 5, 1, "VI Server: Malformed list of values"},
      {"negative count", 10, {{"Count", kI32, seven}}, -3, 1, "VI Server: Malformed list of values"},
      {"short value", 10, {{"Count", kI32, "\x01"}}, kAsMany, 1, "VI Server: Count: malformed value"},
      {"get an indicator as a control", 9, {{"Twice", {}, ""}}, kAsMany, 1, "VI Server: Twice is not a control"},
      {"get a control as an indicator", 11, {{"Count", {}, ""}}, kAsMany, 1, "VI Server: Count is not an indicator"},
      {"get beyond the handle", 11, {{"Twice", {}, ""}}, 3, 1, "VI Server: Malformed list of names"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearErrors();
    // Count starts at 0 and the lists carry 7, so any early write shows. The telling case is the
    // one with a bad second entry: its first entry is valid and must still not be stored.
    std::memcpy(Data(target) + kCountValue, "\0\0\0\0", 4);
    Handle list = NewList(c.items, c.claim);
    // The result list starts with one stale entry; a failing read must leave it with count 0 and
    // not with old data.
    Handle result = NewList({{"stale", {}, "x"}});
    VIServerRequest r = Req(c.op);
    r.arg60 = uInt32(uintptr_t(list));
    r.arg64 = uInt32(uintptr_t(result));
    EXPECT_EQ(VIServerDispatch(&r), c.result);
    EXPECT_EQ(Errors(), c.text);
    EXPECT_EQ(Word(target, kCountValue), 0);  // nothing set
    if (c.op == 9 || c.op == 11) {
      // The server may hand back another handle than it was given, so the one in the request is
      // the one to check and dispose.
      result = reinterpret_cast<Handle>(uintptr_t(r.arg64));
      EXPECT_EQ(ListLength(result), 0);  // emptied on failure
    }
    DisposeList(list);
    DisposeList(result);
  }
}

TEST_F(VIServerTest, ValuesAreSetAndReadByLabel) {
  VIRecordHandle target = Load(kTargetName);
  ASSERT_NE(target, nullptr);
  // The length is given explicitly because the second byte is zero, where a plain C string would
  // end.
  std::string on("\x80\x00", 2);
  Handle set = NewList({{"Count", kI32, Be32(7)}, {"Flag", kBool, on}});
  VIServerRequest r = Req(10);
  r.arg60 = uInt32(uintptr_t(set));
  ASSERT_EQ(VIServerDispatch(&r), kNoErr);
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(Word(target, kCountValue), 7);
  EXPECT_EQ(Word(target, kCountItem) & 2, 2);  // the control's item records the set
  uInt16 flag;
  std::memcpy(&flag, Data(target) + kFlagValue, 2);
  // The two flattened bytes 80 00 are big-endian, so they become the native word 0x8000.
  EXPECT_EQ(flag, 0x8000);

  // All controls in panel order, then the named one, then the indicator.
  std::memcpy(Data(target) + kTwiceValue, "\x2a\0\0\0", 4);
  struct Case {
    int32 op;
    std::vector<Item> names;
    std::vector<std::pair<std::string, std::string>> want;  // label, flattened value
    std::vector<int16> type0;
  };
  const Case cases[] = {
      {9, {}, {{"Count", Be32(7)}, {"Flag", on}}, kI32},
      {9, {{"Flag", {}, ""}}, {{"Flag", on}}, kBool},
      {11, {}, {{"Twice", Be32(42)}}, kI32},
      {11, {{"Twice", {}, ""}}, {{"Twice", Be32(42)}}, kI32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    // A null names handle asks for everything of that kind: operation 9 then answers Count and
    // Flag, and operation 11 answers Twice.
    Handle names = c.names.empty() ? nullptr : NewList(c.names);
    VIServerRequest g = Req(c.op);
    g.arg60 = uInt32(uintptr_t(names));
    ASSERT_EQ(VIServerDispatch(&g), kNoErr) << Errors();
    // No result handle was passed in, so the server made this list and the test has to dispose it.
    Handle result = reinterpret_cast<Handle>(uintptr_t(g.arg64));
    ASSERT_EQ(ListLength(result), int32(c.want.size()));
    for (size_t i = 0; i < c.want.size(); ++i) {
      VIServerListEntry e = EntryAt(result, int32(i));
      EXPECT_EQ(Text(e.label), c.want[i].first);
      EXPECT_EQ(Text(e.value), c.want[i].second);
    }
    VIServerListEntry e0 = EntryAt(result, 0);
    ASSERT_EQ(ListLength(e0.type), 2);
    // Compares the two descriptor words, 4 bytes. Reading Flag alone must give the Boolean type,
    // which shows that types follow the names asked for and not the panel order.
    EXPECT_EQ(std::memcmp(*e0.type + 4, c.type0.data(), 4), 0);
    DisposeList(result);
    DisposeList(names);
  }
  DisposeList(set);
}

// Nothing to list is a success: the stale entry disappears, the count is 0 and no message is
// written.
TEST_F(VIServerTest, APanelWithoutControlsAnswersAnEmptyList) {
  VIRecordHandle top = Load(kTopName);
  ASSERT_NE(top, nullptr);
  Handle stale = NewList({{"old", {}, "x"}});
  VIServerRequest r = Req(9, kTopName);
  r.arg64 = uInt32(uintptr_t(stale));
  EXPECT_EQ(VIServerDispatch(&r), kNoErr);
  EXPECT_EQ(ListLength(reinterpret_cast<Handle>(uintptr_t(r.arg64))), 0);
  EXPECT_EQ(Errors(), "");
  DisposeList(reinterpret_cast<Handle>(uintptr_t(r.arg64)));
}

TEST_F(VIServerTest, PanelRectanglesAreCheckedAndKeptForTheWindow) {
  VIRecordHandle target = Load(kTargetName);
  ASSERT_NE(target, nullptr);
  struct Case {
    Rect r;
    MgErr result;
  };
  // clang-format off
  const Case cases[] = {
      {{100, 100, 140, 140}, 0},       // 40 x 40: the least
      {{100, 100, 139, 140}, 1},       // 39 high
      {{100, 100, 140, 139}, 1},       // 39 wide
      {{100, 100, 100, 300}, 1},       // empty
      {{300, 300, 100, 100}, 1},       // upside down
      {{0, 0, 30000, 200}, 0},         // the highest
      {{-10, 0, 29991, 200}, 1},       // 30001 high
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r.top << "," << c.r.left << "," << c.r.bottom << "," << c.r.right);
    ClearErrors();
    VIServerRequest r = Req(4);
    PutRect(&r, c.r.top, c.r.left, c.r.bottom, c.r.right);
    EXPECT_EQ(VIServerDispatch(&r), c.result);
    EXPECT_EQ(Errors(), c.result ? "VI Server: Invalid rectangle" : "");
  }
  // Without a window the rectangle is where the panel will open; 23 answers it.
  VIServerRequest set = Req(4);
  PutRect(&set, 120, 140, 360, 500);
  ASSERT_EQ(VIServerDispatch(&set), kNoErr);
  VIServerRequest get = Req(23);
  // All bits are set beforehand, so the rectangle compared below can only have been written by the
  // server.
  get.arg60 = get.arg64 = 0xFFFFFFFF;
  ASSERT_EQ(VIServerDispatch(&get), kNoErr);
  EXPECT_TRUE(SameRect(RectOf(get.arg60, get.arg64), Rect{120, 140, 360, 500}));
  // With the frame option the outer rectangle goes in and comes out again.
  VIServerRequest framed = Req(22);
  PutRect(&framed, 100, 110, 380, 530);
  framed.arg68 = 1;
  ASSERT_EQ(VIServerDispatch(&framed), kNoErr);
  VIServerRequest back = Req(23);
  back.arg68 = 1;
  ASSERT_EQ(VIServerDispatch(&back), kNoErr);
  EXPECT_TRUE(SameRect(RectOf(back.arg60, back.arg64), Rect{100, 110, 380, 530}));
  // Without the frame option the same stored position comes back as the inner rectangle. Top and
  // bottom must lie strictly inside the frame, while the sides are allowed to coincide with it.
  VIServerRequest inner = Req(23);
  ASSERT_EQ(VIServerDispatch(&inner), kNoErr);
  Rect in = RectOf(inner.arg60, inner.arg64);
  EXPECT_GT(in.top, 100);
  EXPECT_LT(in.bottom, 380);
  EXPECT_GE(in.left, 110);
  EXPECT_LE(in.right, 530);
}

TEST_F(VIServerTest, CallsAreRefusedUnlessTheVIIsIdle) {
  VIRecordHandle target = Load(kTargetName);
  ASSERT_NE(target, nullptr);
  (*target)->state = ((*target)->state & ~kVIStateExecMask) | kExecRunning;
  // Just the execution bits of the state were replaced above; the message shows them as 0x2. A
  // refused call is not posted, so there is nothing to wait for.
  VIServerRequest r = Req(14);
  EXPECT_EQ(VIServerDispatch(&r), kVIServerNotIdle);
  EXPECT_EQ(Errors(), "VI Server: \"Server Target.vi\" not idle. State=0x2");
  EXPECT_EQ(r.posted, 0);
  (*target)->state = ((*target)->state & ~kVIStateExecMask) | kExecReady;
  // The indicators asked for are checked before anything is set or run.
  ClearErrors();
  // For operation 14 the values to set go in argument 64 and the indicators to read in argument
  // 68. Count is a valid control to set but a wrong name to read, so the whole call must be
  // refused and Count stay 0.
  Handle names = NewList({{"Count", {}, ""}});
  Handle set = NewList({{"Count", kI32, Be32(5)}});
  VIServerRequest c = Req(14);
  c.arg64 = uInt32(uintptr_t(set));
  c.arg68 = uInt32(uintptr_t(names));
  EXPECT_EQ(VIServerDispatch(&c), 1);
  EXPECT_EQ(Errors(), "VI Server: Count is not an indicator");
  EXPECT_EQ(Word(target, kCountValue), 0);
  EXPECT_EQ((*target)->state & kVIStateExecMask, kExecReady);
  DisposeList(names);
  DisposeList(set);
}

TEST_F(VIServerTest, ACallRunsTheVIAndReadsItsIndicators) {
  VIRecordHandle target = Load(kTargetName);
  ASSERT_NE(target, nullptr);
  Handle set = NewList({{"Count", kI32, Be32(4)}});
  Handle names = NewList({{"Twice", {}, ""}});
  VIServerRequest r = Req(14);
  // The request carries an occurrence because the call finishes later than the dispatch. It is
  // disposed once the request is complete.
  r.occ = NewOccurrence();
  ASSERT_NE(r.occ, 0u);
  r.arg64 = uInt32(uintptr_t(set));
  r.arg68 = uInt32(uintptr_t(names));
  ASSERT_EQ(VIServerDispatch(&r), kNoErr) << Errors();
  // A result of kNoErr means the call was accepted. The server goes on using the request itself,
  // so r has to stay in place until posted returns to 0.
  EXPECT_EQ(r.posted, 1);
  // The limit of 200 rounds turns a call that never completes into a failed expectation instead of
  // a hang.
  for (int i = 0; i < 200 && r.posted; ++i) Pump(1);
  EXPECT_EQ(r.posted, 0);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.arg76, 0u);
  // Argument 68 went in as the list of names and comes back as the list of values, so this handle
  // is the one to follow from here on. The VI doubles its count: 4 in, 8 out.
  Handle out = reinterpret_cast<Handle>(uintptr_t(r.arg68));
  ASSERT_EQ(ListLength(out), 1);
  EXPECT_EQ(Text(EntryAt(out, 0).label), "Twice");
  EXPECT_EQ(Text(EntryAt(out, 0).value), Be32(8));
  EXPECT_EQ((*target)->state & kVIStateExecMask, kExecReady);
  // Operation 16 completes a call at once: the list is read again.
  std::memcpy(Data(target) + kTwiceValue, "\x0b\0\0\0", 4);
  // The copy takes over the finished request with its list. Twice was changed to 11 by hand, so
  // reading 11 and not 8 proves that the values were fetched again.
  VIServerRequest done = r;
  done.op = 16;
  EXPECT_EQ(VIServerDispatch(&done), kNoErr);
  EXPECT_EQ(Text(EntryAt(reinterpret_cast<Handle>(uintptr_t(done.arg68)), 0).value), Be32(11));
  EXPECT_EQ(DisposeOccurrence(r.occ), kNoErr);
  // The list passed from r to done, so it is disposed once, through done.
  DisposeList(reinterpret_cast<Handle>(uintptr_t(done.arg68)));
  DisposeList(set);
}

// Reads and writes through the direct functions and through operation 25. Missing handles must be
// refused with 1, whether the VI, the text or the request's argument is the null one.
TEST_F(VIServerTest, DescriptionsAreCopiedBothWays) {
  VIRecordHandle target = Load(kTargetName);
  ASSERT_NE(target, nullptr);
  LStrHandle h = NewLStr("x");
  EXPECT_EQ(VIServerGetDescription(target, h), kNoErr);
  EXPECT_EQ(Text(h), "Doubles its count, one step a slice.");
  LStrHandle text = NewLStr("New words.");
  VIServerRequest r = Req(25);
  r.arg60 = uInt32(uintptr_t(text));
  EXPECT_EQ(VIServerDispatch(&r), kNoErr);
  EXPECT_EQ(VIServerGetDescription(target, h), kNoErr);
  EXPECT_EQ(Text(h), "New words.");
  EXPECT_EQ(VIServerGetDescription(target, nullptr), 1);
  EXPECT_EQ(VIServerSetDescription(nullptr, text), 1);
  // Argument 60 stays zero, so operation 24 has no string to write to.
  VIServerRequest none = Req(24);
  EXPECT_EQ(VIServerDispatch(&none), 1);
  for (LStrHandle x : {h, text}) EXPECT_EQ(DZDisposeHandle(reinterpret_cast<Handle>(x)), kNoErr);
}

TEST_F(VIServerTest, ErrorTextIsAppended) {
  // The two kinds differ in how the length is found. The Pascal text begins with the length 2, so
  // only "cd" of "cdX" is added to "ab".
  EXPECT_EQ(VIServerPutError(kVIServerCStr, errors_, "ab"), kNoErr);
  EXPECT_EQ(VIServerPutError(kVIServerPStr, errors_,
                             "\x02"
                             "cdX"),
            kNoErr);
  EXPECT_EQ(Errors(), "abcd");
  // 54 is neither of the two text kinds used above and is refused, as is a null string handle.
  EXPECT_EQ(VIServerPutError(54, errors_, "x"), 1);
  EXPECT_EQ(VIServerPutError(kVIServerCStr, nullptr, "x"), 1);
  (*errors_)->cnt = 1000;  // a count beyond its handle
  // A count of 1000 does not fit the block, and appending there would write outside it. The count
  // is then put back to 4, the length of "abcd", so that the handle is valid for TearDown.
  EXPECT_EQ(VIServerPutError(kVIServerCStr, errors_, "x"), 1);
  (*errors_)->cnt = 4;
}

TEST_F(VIServerTest, PrintingOperationsPrintAndRenderThePanel) {
  VIRecordHandle target = Load(kTargetName);
  ASSERT_NE(target, nullptr);
  // Operation 17 prints the panel through the tests' printer: a document of as many pages as it
  // opened, nothing reported.
  fakeprinter::gFake = fakeprinter::FakePrinter{};
  (void)PSetHost(&fakeprinter::kFakeHost);
  ASSERT_EQ(InitPrinting(), kNoErr);
  ClearErrors();
  VIServerRequest print = Req(17);
  EXPECT_EQ(VIServerDispatch(&print), kNoErr);
  EXPECT_EQ(Errors(), "");
  // A document that was started must also be ended, and no device context may stay open.
  EXPECT_EQ(fakeprinter::gFake.startDocs, fakeprinter::gFake.endDocs);
  EXPECT_EQ(fakeprinter::gFake.liveDCs, 0);
  PRINTDLGA* pd = PPrintDlgRecord();
  // The device handles in the print dialog record outlive the operation. They are freed and set to
  // null here, so that a later test does not meet freed memory.
  if (pd->hDevMode) GlobalFree(pd->hDevMode);
  if (pd->hDevNames) GlobalFree(pd->hDevNames);
  pd->hDevMode = pd->hDevNames = nullptr;
  (void)PSetHost(nullptr);
  PSetLastError(kNoErr);
  // Operation 19 renders it into arrays: an unknown depth becomes 8, written back; the rectangle
  // lands over offsets 68 and 72. A missing array is refused.
  Handle pixels = DZNewHandle(4), colors = DZNewHandle(4);
  ASSERT_NE(pixels, nullptr);
  ASSERT_NE(colors, nullptr);
  int32 depth = 7;
  VIServerRequest image = Req(19);
  image.arg64 = uInt32(uintptr_t(&depth));
  image.arg76 = uInt32(uintptr_t(pixels));
  image.arg80 = uInt32(uintptr_t(colors));
  // Fills the 8 bytes that will receive the rectangle, so the zeros checked for top and left must
  // come from the server.
  image.arg68 = image.callFlags = 0xFFFFFFFFu;
  ASSERT_EQ(VIServerDispatch(&image), kNoErr);
  EXPECT_EQ(depth, 8);
  int32 n = 0;
  std::memcpy(&n, *colors, 4);
  // The colour array has one entry for each value of an 8-bit pixel, 2^8 = 256.
  EXPECT_EQ(n, 256);
  Rect r{};
  // The rectangle covers two neighbouring fields of the request, so it is copied by offset and not
  // read from one field.
  std::memcpy(&r, reinterpret_cast<uInt8*>(&image) + offsetof(VIServerRequest, arg68), sizeof r);
  const Rect content = HeapRoot((*target)->panelHeap)->contentRect;
  // The image rectangle starts at 0, 0 and has the panel content's height and width, whatever the
  // content's own origin is.
  EXPECT_TRUE(r.top == 0 && r.left == 0 && r.bottom == content.bottom - content.top &&
              r.right == content.right - content.left);
  // Argument 76, the pixel array, is left at zero here while the depth and colours are valid.
  VIServerRequest missing = Req(19);
  missing.arg64 = uInt32(uintptr_t(&depth));
  missing.arg80 = uInt32(uintptr_t(colors));
  EXPECT_EQ(VIServerDispatch(&missing), kErrBadArg);
  EXPECT_EQ(DZDisposeHandle(pixels), kNoErr);
  EXPECT_EQ(DZDisposeHandle(colors), kNoErr);
  // Printing documentation completes with nothing done.
  ClearErrors();
  VIServerRequest doc = Req(18);
  ASSERT_EQ(VIServerDispatch(&doc), kNoErr);
  // Even an operation with no work to do is posted and completes from the loop, so callers wait
  // for it in the same way as for the others.
  EXPECT_EQ(doc.posted, 1);
  Pump(3);
  EXPECT_EQ(doc.posted, 0);
  EXPECT_EQ(doc.result, 0);
  EXPECT_EQ(doc.postedRecord, nullptr);
  EXPECT_EQ(Errors(), "");
}

// Between dispatch and delivery the VI may be disposed. The posted request must then find that out
// by itself, finish with an error and drop its record.
TEST_F(VIServerTest, APostedRequestWhoseVIIsGoneAnswersNotInMemory) {
  VIRecordHandle target = Load(kTargetName);
  ASSERT_NE(target, nullptr);
  VIServerRequest r = Req(6);
  r.occ = NewOccurrence();
  ASSERT_NE(r.occ, 0u);
  ASSERT_EQ(VIServerDispatch(&r), kNoErr);
  EXPECT_EQ(r.posted, 1);
  EXPECT_NE(r.postedRecord, nullptr);
  // The request keeps its own address and the occurrence to signal, which is how delivery finds
  // its way back to the caller's memory.
  EXPECT_EQ(r.postedOcc, r.occ);
  EXPECT_EQ(r.self, &r);
  // The VI has to go before the first Pump; otherwise the close would simply be carried out.
  DisposeInstrParts(target, 1);
  Pump(3);
  EXPECT_EQ(r.posted, 0);
  EXPECT_EQ(r.result, kVIServerNotInMemory);
  EXPECT_EQ(Errors(), "VI not in memory");  // no prefix in the user-interface loop
  EXPECT_EQ(r.postedRecord, nullptr);
  EXPECT_EQ(DisposeOccurrence(r.occ), kNoErr);
}

TEST_F(VIServerTest, ReleasingWithoutAReferenceFindsNothing) {
  VIRecordHandle target = Load(kTargetName);
  VIRecordHandle top = Load(kTopName);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(top, nullptr);
  {
    // The capture lasts for this block only, so the log lines examined come from the failed
    // release.
    testkit::DebugCapture log;
    EXPECT_EQ(VIServerRelease(top, target), kErrFileNotFound);
    ASSERT_FALSE(log.Lines().empty());
    // rfind with position 0 matches at the start alone, so this is a prefix test and the rest of
    // the line is free to vary.
    EXPECT_EQ(log.Lines().back().rfind("Couldn't find entry to release Server Top.vi linking to Server Target.vi", 0),
              0u)
        << log.Lines().back();
  }
  // A reference made for the caller is released once.
  VIServerRequest r = Req(13);
  // Argument 60 names the caller, here the top-level VI. The reference belongs to that pair: it
  // holds the target in memory until the same caller releases it.
  r.arg60 = uInt32(uintptr_t(top));
  // Called directly and not through the dispatcher, so the outcome is in the request's result.
  VIServerAttachVI(target, &r);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(VIIsNotHeld((*target)->name), 0);
  EXPECT_EQ(VIServerRelease(top, target), kNoErr);
  EXPECT_EQ(VIIsNotHeld((*target)->name), 1);
  EXPECT_EQ(VIServerRelease(top, target), kErrFileNotFound);
  // A VI of another kind is not referenced.
  (*top)->kind = kVIKindGlobal;
  // The roles are swapped: the top-level VI, marked as a global, is now the one to be referenced.
  // Its kind is restored afterwards, so that TearDown disposes it as the VI it is.
  VIServerRequest g = Req(13, kTopName);
  g.arg60 = uInt32(uintptr_t(target));
  VIServerAttachVI(top, &g);
  EXPECT_EQ(g.result, kErrFileNotFound);
  EXPECT_EQ(Errors(), "VI Server: VI was not correct type");
  (*top)->kind = kVIKindVI;
}

// ---- The test application ----

TEST_F(VIServerTest, TheTopLevelVIActsOnItsTargetThroughTheServer) {
  // The target must not be in memory yet, as bringing it in is part of what the top-level VI does
  // through the server.
  ASSERT_EQ(FindVIByName(P(kTargetName).data()), nullptr);
  VIRecordHandle top = Load(kTopName);
  ASSERT_NE(top, nullptr);
  // In this process the application is not the running executable: the target's path is given.
  Path member = PathOf(exe_ + "\\" + kTargetName);
  std::memcpy(Data(top) + kPath, &member, 4);
  // As in a built application, the top-level VI's panel is open (the application quits when
  // the last panel closes).
  ASSERT_EQ(OpenFPWindow(top), 1);
  // From here the VI advances only while Pump is called. It publishes its progress in kStep,
  // stores the result of each action in kCodes, and waits at gates until the test raises kGate.
  ASSERT_EQ(DoRunCommand(top, 0), kNoErr);
  // Returns the step reached and not a success flag. The callers compare for equality, so both a
  // stall after 3000 rounds and a VI that runs past its closed gate are reported.
  auto runUntil = [&](uInt32 step) {
    for (int i = 0; i < 3000 && uInt32(Word(top, kStep)) < step; ++i) Pump(1);
    return uInt32(Word(top, kStep));
  };
  // The codes are consecutive 4-byte words: code 14 is at 208 + 56 = 264 in the top-level VI's
  // data.
  auto code = [&](int k) { return Word(top, kCodes + 4 * k); };
  // Gathers what is needed to explain a stall. It is evaluated only when an assertion fails.
  // Offsets 56 and 16 are the posted flag and the result inside the requests that the VI keeps in
  // its own data.
  auto state = [&] {
    LStrHandle text;
    std::memcpy(&text, Data(top) + kErrors, 4);
    return testing::Message() << "step " << Word(top, kStep) << ", top state " << ((*top)->state & 0xF)
                              << ", request posted " << Word(top, kRequest + 56) << " result "
                              << Word(top, kRequest + 16) << ", errors \"" << Text(text) << "\", abort posted "
                              << Word(top, kAbortRequest + 56) << " result " << Word(top, kAbortRequest + 16)
                              << ", codes 23..26 " << code(23) << " " << code(24) << " " << code(25) << " " << code(26);
  };

  // The panel is open at the first gate.
  ASSERT_EQ(runUntil(9), 9u) << state();
  // Found by name, since it was the top-level VI and not this test that brought the target into
  // memory.
  VIRecordHandle target = FindVIByName(P(kTargetName).data());
  ASSERT_NE(target, nullptr);
  ASSERT_NE((*target)->panelHeap, nullptr);
  WindowRec** w = FPHeapWindow((*target)->panelHeap);
  ASSERT_NE(w, nullptr);
  HWND host = static_cast<HWND>((*w)->host);
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(IsWindowVisible(host));
  for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) EXPECT_EQ(code(k), 0) << "code " << k;
  // The call set Count to 3 and read Twice; the read afterwards gave the same.
  for (int32 off : {kCallNames, kValues}) {
    Handle list;
    std::memcpy(&list, Data(top) + off, 4);
    ASSERT_EQ(ListLength(list), 1);
    EXPECT_EQ(Text(EntryAt(list, 0).label), "Twice");
    EXPECT_EQ(Text(EntryAt(list, 0).value), Be32(6));
  }
  LStrHandle description;
  std::memcpy(&description, Data(top) + 552, 4);
  // The top-level VI read this text before it wrote its own, so the copy has the original words
  // and the target's record the new ones. The record's text follows a 4-byte count and is 21
  // characters long.
  EXPECT_EQ(Text(description), "Doubles its count, one step a slice.");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*(*target)->description) + 4, 21), "Set by the VI server.");

  // The rectangles at the second gate.
  std::memcpy(Data(top) + kGate, "\x01\0\0\0", 4);
  ASSERT_EQ(runUntil(11), 11u) << state();
  for (int k : {10, 13, 16, 17}) EXPECT_EQ(code(k), 0) << "code " << k;
  EXPECT_TRUE(SameRect(RectOf(uInt32(code(14)), uInt32(code(15))), Rect{100, 120, 340, 520}));
  // The first rectangle is without the frame and the second with it. The second is compared with
  // the real window below, where Windows gives left before top.
  EXPECT_TRUE(SameRect(RectOf(uInt32(code(18)), uInt32(code(19))), Rect{90, 110, 350, 530}));
  RECT outer;
  ASSERT_TRUE(GetWindowRect(host, &outer));
  EXPECT_EQ(outer.left, 110);
  EXPECT_EQ(outer.top, 90);
  EXPECT_EQ(outer.right, 530);
  EXPECT_EQ(outer.bottom, 350);
  // The one request here that is meant to fail; its message is the only text in the error string.
  EXPECT_EQ(code(20), 1);
  LStrHandle errors;
  std::memcpy(&errors, Data(top) + kErrors, 4);
  EXPECT_EQ(Text(errors), "VI Server: Invalid rectangle");
  {
    HDC dc = GetDC(host);
    RECT client;
    GetClientRect(host, &client);
    // Saves the window's client area as an image for looking at; only the saving itself is
    // checked.
    panelkit::OffscreenDIB shot(client.right, client.bottom);
    BitBlt(shot.DC(), 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ReleaseDC(host, dc);
    EXPECT_TRUE(shot.Save("vi-server-panel"));
  }

  // The panel is gone at the third gate.
  std::memcpy(Data(top) + kGate, "\x02\0\0\0", 4);
  ASSERT_EQ(runUntil(14), 14u) << state();
  EXPECT_EQ(code(21), 0);
  EXPECT_EQ(code(22), 0);
  // Closing takes away the window but not the loaded panel, so the panel heap can still be asked.
  EXPECT_EQ(FPHeapWindow((*target)->panelHeap), nullptr);
  EXPECT_TRUE(!IsWindow(host) || !IsWindowVisible(host));

  // The long call is aborted; both references end.
  std::memcpy(Data(top) + kGate, "\x03\0\0\0", 4);
  ASSERT_EQ(runUntil(kDone), kDone) << state();
  EXPECT_EQ(code(23), 0);
  EXPECT_EQ(code(24), 1);  // the call was running
  EXPECT_EQ(code(25), 0);
  EXPECT_EQ(code(26), 0);  // the abort
  EXPECT_EQ(code(27), 1);  // the call ended by an error
  EXPECT_EQ(code(28), 0);  // released
  EXPECT_EQ(code(29), 7);  // nothing more to release
  EXPECT_EQ((*target)->state & kVIStateExecMask, kExecReady);
  EXPECT_EQ(VIIsNotHeld((*target)->name), 1);
  // The last step is written by code that is still running, so the VI needs some more slices to
  // finish and become idle.
  for (int i = 0; i < 50 && ((*top)->state & kVIStateExecMask) != kExecReady; ++i) Pump(1);
  EXPECT_EQ((*top)->state & kVIStateExecMask, kExecReady);
  // An alert would mean that something failed outside the recorded codes; the first one is
  // printed.
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? std::string() : testkit::Alerts().front());
}

}  // namespace
