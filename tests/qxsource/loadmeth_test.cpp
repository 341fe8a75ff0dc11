// Load methods and the load-progress dialog: the dialog's record and decisions driven through the
// status-dialog hook with its filter answered by the test seam; VIs built by the VI builder in
// folder trees under the temporary folder, found along the search path and linked; library
// functions of a small library built by the project, bound by absolute path, through the search
// path and by bare name, and never from the current directory.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive.h"
#include "codeblocks/xfuntable_controls.h"
#include "device.h"
#include "eventq.h"
#include "exec.h"
#include "extcode.h"
#include "filedlgs.h"
#include "filemgr.h"
#include "findvi.h"
#include "fixtures/load_fixtures.inc"
#include "gencode.h"
#include "initlink.h"
#include "instr.h"
#include "kernel.h"
#include "linker.h"
#include "load.h"
#include "memory.h"
#include "objmsg.h"
#include "panelkit.h"
#include "path.h"
#include "qxmain.h"
#include "resource.h"
#include "setstate.h"
#include "support2.h"
#include "testkit.h"
#include "typemgr.h"
#include "window.h"

namespace {

std::string HostTemp() {
  char buf[MAX_PATH];
  DWORD n = GetTempPathA(MAX_PATH, buf);
  return std::string(buf, n);
}

std::string ExeDir() {
  char buf[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  std::string s(buf, n);
  return s.substr(0, s.find_last_of("\\/") + 1);
}

// The library the build makes for these tests.
std::string TestLibrary() { return ExeDir() + "testlibs\\qxxfun.dll"; }

Path PathOf(const std::string& text) {
  Path p = nullptr;
  EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(text.data()), int32(text.size()), &p), kNoErr);
  return p;
}

std::string TextOf(Path p) {
  char buf[kMaxNativePath + 1];
  if (!FIsPath(p) || FPathToNative(p, buf) != kNoErr) return "(bad path)";
  return buf;
}

using testkit::TextOfP;

using testkit::PName;

void WriteFileBytes(const std::string& file, const unsigned char* bytes, size_t n) {
  HANDLE f = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE) << file;
  DWORD put = 0;
  EXPECT_TRUE(WriteFile(f, bytes, DWORD(n), &put, nullptr));
  CloseHandle(f);
}

using testkit::RemoveTree;

// ---- The seams ----

// The filter of the dialog: answers in turn (-1 once they run out), and what it was shown.
struct FilterScript {
  std::vector<int32> answers;
  size_t next = 0;
  std::vector<std::string> shown;  // item 1 | item 2 | item 3 per poll
};
FilterScript* gFilter = nullptr;
int32 ScriptedFilter(const LoadStatusDialog* d) {
  gFilter->shown.push_back(TextOfP(d->items[kLoadItemCurrent].text) + "|" + TextOfP(d->items[kLoadItemDir].text) + "|" +
                           TextOfP(d->items[kLoadItemSkip].text));
  return gFilter->next < gFilter->answers.size() ? gFilter->answers[gFilter->next++] : -1;
}

uInt32 gNow = 0;
uInt32 TestClock() { return gNow; }

// The file dialog: cancels unless a file is given.
std::vector<std::string> gDialogAnswers;
std::vector<std::string> gDialogPrompts;
MgErr ScriptedDialog(const FileDialogRequest* req, Path chosen) {
  gDialogPrompts.emplace_back(req->prompt);
  if (gDialogAnswers.empty()) return kErrCancelled;
  std::string a = gDialogAnswers.front();
  gDialogAnswers.erase(gDialogAnswers.begin());
  if (a.empty()) return kErrCancelled;
  Path p = PathOf(a);
  MgErr e = FPathCopy(chosen, p);
  EXPECT_EQ(FDisposePath(p), kNoErr);
  return e;
}

Bool32 DeclineQuestion(ConstPStr, ConstPStr, ConstPStr) { return 0; }

// The folders the load-progress dialog was told of while searching.
std::vector<std::string> gSearched;
int32 RecordSearch(int32 mode, ConstPStr, Path path, FileTypeCode) {
  if (mode == kLoadProgressSearching) gSearched.push_back(path ? TextOf(path) : "(poll)");
  return 1;
}

class LoadMethTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (gTypeHeap == nullptr) { ASSERT_EQ(TypeMgrInit(), kNoErr); }
    ASSERT_EQ(RInit(), kNoErr);
    ASSERT_EQ(FInstallDefaultFileTypeTables(), kNoErr);
    ASSERT_EQ(WMakeEventQueue(), kNoErr);
    WInitInternalWindows();
    ASSERT_EQ(DeviceInit(), kNoErr);
  }
  void SetUp() override {
    ASSERT_EQ(InitLinker(), kNoErr);
    static int serial = 0;
    base_ = HostTemp() + "qxlm" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++);
    RemoveTree(base_);  // left by a run that was cut short (process ids come round again)
    ASSERT_TRUE(CreateDirectoryA(base_.c_str(), nullptr));
    filter_ = FilterScript{};
    gFilter = &filter_;
    SetLoadStatusFilterSeam(ScriptedFilter);
    savedDialog_ = SetFileDialogSeam(ScriptedDialog);
    SetFindVIAskProc(DeclineQuestion);
    SetLoadProgressProc(nullptr);
    gDialogAnswers.clear();
    gDialogPrompts.clear();
    gSearched.clear();
    testkit::ClearAlerts();
    testkit::SetAlertAnswer(1);
    gLinkMissingExternal = 0;
  }
  void TearDown() override {
    for (const char* n :
         {"LMCaller.vi", "LMTwo.vi", "LMFunc.vi", "LMSub.vi", "LMOther.vi", "LMThird.vi", "XFun Table.vi"}) {
      if (VIRecordHandle vi = FindVIByName(PName(n))) DisposeInstrParts(vi, 1);
    }
    if (CurrentLoadStatus()) EndLoadStatus(1);
    SetLoadStatusFilterSeam(nullptr);
    SetLoadStatusClock(nullptr);
    SetFileDialogSeam(savedDialog_);
    SetFindVIAskProc(nullptr);
    SetLoadProgressProc(nullptr);
    testkit::SetAlertAnswer(1);
    DisposeVISearchPath();
    EXPECT_EQ(ArcCloseCached(), kNoErr);
    EXPECT_EQ(CleanUpArchive(), kNoErr);
    DisposeKnownDirs();
    DisposeLinker();
    gFilter = nullptr;
    RemoveTree(base_);
  }

  std::string At(const std::string& rel) const { return rel.empty() ? base_ : base_ + "\\" + rel; }

  void Dir(const std::string& rel) {
    std::string full = base_;
    size_t start = 0;
    while (start <= rel.size()) {
      size_t end = rel.find('\\', start);
      if (end == std::string::npos) end = rel.size();
      full.append("\\").append(rel, start, end - start);
      CreateDirectoryA(full.c_str(), nullptr);
      start = end + 1;
    }
  }

  template <size_t N> void VI(const std::string& rel, const unsigned char (&bytes)[N]) {
    size_t cut = rel.rfind('\\');
    if (cut != std::string::npos) Dir(rel.substr(0, cut));
    WriteFileBytes(At(rel), bytes, N);
  }

  // A VI library at rel holding the VI as a member of that name.
  template <size_t N>
  void LibraryWith(const std::string& rel, const std::string& member, const unsigned char (&bytes)[N]) {
    VI("_src\\" + member, bytes);
    size_t cut = rel.rfind('\\');
    if (cut != std::string::npos) Dir(rel.substr(0, cut));
    Path m = PathOf(At(rel) + "\\" + member);
    Path src = PathOf(At("_src\\" + member));
    ArcPalettePos pos{-1, -1};
    uInt8 text[256];
    EXPECT_EQ(ArcAddMember(m, src, &pos, 0, text), kNoErr);
    EXPECT_EQ(FDisposePath(m), kNoErr);
    EXPECT_EQ(FDisposePath(src), kNoErr);
    RemoveTree(At("_src"));
  }

  void CopyLibrary(const std::string& rel) {
    size_t cut = rel.rfind('\\');
    if (cut != std::string::npos) Dir(rel.substr(0, cut));
    ASSERT_TRUE(CopyFileA(TestLibrary().c_str(), At(rel).c_str(), FALSE)) << TestLibrary();
  }

  void SearchPath(const std::vector<std::string>& entries) {
    Handle list = AZNewHandleClear(int32(4 + entries.size() * sizeof(Path)));
    ASSERT_TRUE(list);
    uInt32 n = uInt32(entries.size());
    std::memcpy(*list, &n, 4);
    for (size_t i = 0; i < entries.size(); ++i) {
      Path p = PathOf(At(entries[i]));
      std::memcpy(*list + 4 + i * sizeof(Path), &p, sizeof p);
    }
    EXPECT_EQ(SetVISearchPath(list, -1, 0), kNoErr);
    for (size_t i = 0; i < entries.size(); ++i) {
      Path p;
      std::memcpy(&p, *list + 4 + i * sizeof(Path), sizeof p);
      EXPECT_EQ(FDisposePath(p), kNoErr);
    }
    EXPECT_EQ(AZDisposeHandle(list), kNoErr);
  }

  // FindOrLoadVI on the file at rel: its result, the VI in *vi.
  int32 FindOrLoad(const std::string& rel, VIRecordHandle* vi) {
    std::string file = At(rel);
    std::string name = file.substr(file.find_last_of('\\') + 1);
    Path p = PathOf(file);
    int32 r = FindOrLoadVI(PName(name), p, vi, 0);
    EXPECT_EQ(FDisposePath(p), kNoErr);
    EXPECT_EQ(StatusProcInstalled(), 0) << "the load-progress callback stays installed";
    return r;
  }

  std::string base_;
  FilterScript filter_;
  FileDialogSeam savedDialog_ = nullptr;
};

// ---- The load-progress dialog ----

// The reports as the loader and the finder make them, through the status-dialog hook.
int32 Loading(const char* name, Path p, FileTypeCode type = kTypeVI) {
  return ReportLoadProgress(kLoadProgressLoading, name ? static_cast<ConstPStr>(PName(name)) : nullptr, p, type);
}
int32 Searching(Path dir, FileTypeCode type = kTypeVI) {
  return ReportLoadProgress(kLoadProgressSearching, PName("LMSub.vi"), dir, type);
}

TEST_F(LoadMethTest, LoadStatusOpensAtTheFirstSearch) {
  SetLoadStatusClock(TestClock);
  gNow = 1000;
  testkit::ZoneBalance balance;
  ASSERT_EQ(BeginLoadStatus(), 1);
  EXPECT_EQ(BeginLoadStatus(), 0);  // nested loads use the outer one
  LoadStatusRecord* rec = CurrentLoadStatus();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->result, -1);
  EXPECT_EQ(rec->loadingDelay, -1);
  EXPECT_EQ(rec->updateInterval, kLoadStatusUpdateMs);
  EXPECT_EQ(rec->startTime, 1000u);
  Path top = PathOf(At("app\\Top.vi"));
  Path sub = PathOf(At("app\\LMSub.vi"));
  Path dir = PathOf(At("lib"));
  // The first call names the load; loading alone never opens the dialog, however long it takes.
  EXPECT_EQ(Loading("Top.vi", top), 0);
  EXPECT_EQ(TextOfP(rec->titleName), "Top.vi");
  gNow += 60000;
  EXPECT_EQ(Loading("LMSub.vi", sub), 0);
  EXPECT_EQ(rec->dialog, nullptr);
  EXPECT_EQ(rec->loaded, 1);
  EXPECT_EQ(TextOfP(rec->item), At("app\\LMSub.vi"));
  EXPECT_TRUE(filter_.shown.empty());
  // A search opens it, showing the item looked for and the folder searched.
  EXPECT_EQ(Searching(dir), -1);
  LoadStatusDialog* d = rec->dialog;
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->left, 150);
  EXPECT_EQ(d->top, 150);
  EXPECT_EQ(TextOfP(d->title), "Top.vi");
  for (int32 item : {1, 2, 6, 7}) EXPECT_TRUE(d->items[item].textItem) << item;
  EXPECT_EQ(TextOfP(d->items[kLoadItemCaption].text), "Loading:");
  EXPECT_EQ(TextOfP(d->items[kLoadItemCount].text), "1 Loaded");
  for (int32 item = 2; item <= 5; ++item) EXPECT_EQ(d->items[item].state, kDlgItemNormal) << item;
  ASSERT_EQ(filter_.shown.size(), 1u);
  EXPECT_EQ(filter_.shown[0], At("app\\LMSub.vi") + "|" + At("lib") + "|Ignore SubVI");
  // The skip button is labelled by the type looked for.
  const struct {
    FileTypeCode type;
    const char* label;
  } kLabels[] = {{kTypeControl, "Ignore Control"},
                 {kTypeSubroutine, "Ignore QXSB"},
                 {kLinkTagFunction, "Ignore Library"},
                 {kTypeVIOrControl, "Ignore SubVI"}};
  for (const auto& c : kLabels) {
    EXPECT_EQ(Searching(dir, c.type), -1);
    EXPECT_EQ(TextOfP(d->items[kLoadItemSkip].text), c.label);
  }
  // Back to loading: the search buttons are dimmed, stop stays; the count follows.
  gNow += 1;
  EXPECT_EQ(Loading("LMOther.vi", sub), -1);
  for (int32 item = 2; item <= 4; ++item) EXPECT_EQ(d->items[item].state, kDlgItemDimmed) << item;
  EXPECT_EQ(d->items[kLoadItemStop].state, kDlgItemNormal);
  EXPECT_EQ(TextOfP(d->items[kLoadItemCount].text), "2 Loaded");
  // Within 500 ms of that update a loading call only counts and polls; afterwards it shows.
  gNow += kLoadStatusUpdateMs - 1;
  EXPECT_EQ(Loading("LMThird.vi", top), -1);
  EXPECT_EQ(rec->loaded, 3);
  EXPECT_EQ(TextOfP(d->items[kLoadItemCount].text), "2 Loaded");
  gNow += 1;
  EXPECT_EQ(Loading("LMFourth.vi", top), -1);
  EXPECT_EQ(TextOfP(d->items[kLoadItemCount].text), "4 Loaded");
  EXPECT_EQ(TextOfP(d->items[kLoadItemCurrent].text), At("app\\Top.vi"));
  // Without a path the name is the item.
  gNow += kLoadStatusUpdateMs;
  EXPECT_EQ(Loading("Named.vi", nullptr), -1);
  EXPECT_EQ(TextOfP(d->items[kLoadItemCurrent].text), "Named.vi");
  EXPECT_TRUE(testkit::Alerts().empty());
  EndLoadStatus(1);
  EXPECT_EQ(CurrentLoadStatus(), nullptr);
  EXPECT_EQ(StatusProcInstalled(), 0);
  EXPECT_EQ(Loading("After.vi", top), 1);  // no callback: every report answers 1
  for (Path p : {top, sub, dir}) EXPECT_EQ(FDisposePath(p), kNoErr);
}

TEST_F(LoadMethTest, LoadStatusAnswersOfTheDialog) {
  // The button the user hits in the dialog, by mode, and the answer to the stop question.
  const struct {
    const char* what;
    int32 mode;
    int32 hit;
    int32 alertAnswer;  // 0: no question expected
    int32 want;
  } kCases[] = {
      {"searching, no button", kLoadProgressSearching, -1, 0, -1},
      {"searching, skip", kLoadProgressSearching, 3, 0, 3},
      {"searching, browse", kLoadProgressSearching, 4, 0, 4},
      {"searching, stop and yes", kLoadProgressSearching, 5, 1, 6},
      {"searching, stop and no", kLoadProgressSearching, 5, 2, 5},
      {"searching, stop and continue", kLoadProgressSearching, 5, 3, 0},
      {"loading, skip is dimmed", kLoadProgressLoading, 3, 0, -1},
      {"loading, browse is dimmed", kLoadProgressLoading, 4, 0, -1},
      {"loading, stop and yes", kLoadProgressLoading, 5, 1, 6},
      {"loading, stop and no", kLoadProgressLoading, 5, 2, 5},
      {"loading, stop and continue", kLoadProgressLoading, 5, 3, 0},
  };
  Path top = PathOf(At("Top.vi"));
  Path dir = PathOf(At("lib"));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    testkit::ClearAlerts();
    testkit::SetAlertAnswer(c.alertAnswer ? c.alertAnswer : 1);
    ASSERT_EQ(BeginLoadStatus(), 1);
    filter_ = FilterScript{};
    EXPECT_EQ(Loading("Top.vi", top), 0);
    EXPECT_EQ(Searching(dir), -1);  // opens the dialog
    filter_.answers = {c.hit};
    filter_.next = 0;
    int32 got = c.mode == kLoadProgressSearching ? Searching(dir) : Loading("LMSub.vi", top);
    EXPECT_EQ(got, c.want);
    if (c.alertAnswer) {
      ASSERT_EQ(testkit::Alerts().size(), 1u);
      EXPECT_EQ(testkit::Alerts()[0],
                "Some subVIs or controls have not been loaded yet. Do you want to open Top.vi without them? "
                "[Yes/No/Continue Loading]");
    } else {
      EXPECT_TRUE(testkit::Alerts().empty());
    }
    EndLoadStatus(1);
  }
  for (Path p : {top, dir}) EXPECT_EQ(FDisposePath(p), kNoErr);
}

TEST_F(LoadMethTest, LoadStatusLeavesAnotherHookAlone) {
  StatusProc other = [](uInt32, int32, int32, int32, int32, int32, uintptr_t) -> int32 { return 42; };
  ASSERT_EQ(SetStatusProc(other, 7), 1);
  EXPECT_EQ(BeginLoadStatus(), 0);
  EXPECT_EQ(CurrentLoadStatus(), nullptr);
  EndLoadStatus(0);
  EXPECT_EQ(StatusProcInstalled(), 1);
  EXPECT_EQ(TakeStatusProc(), 7u);
}

// ---- Library functions ----

TEST_F(LoadMethTest, LoadExternalLibFuncBindsOnlyFromSafeFolders) {
  CopyLibrary("abs\\qxxfun.dll");
  CopyLibrary("cwd\\qxplant.dll");
  CopyLibrary("cwd\\sub\\qxplant.dll");
  void* lib = nullptr;
  void* fn = nullptr;
  // An absolute path binds.
  std::string abs = At("abs\\qxxfun.dll");
  ASSERT_EQ(LoadExternalLibFunc(abs.c_str(), "QXTestAdd", &lib, &fn), kNoErr);
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)(int, int)>(fn)(2, 3), 5);
  UnloadExternalLib(lib);
  // A missing function is not found and leaves nothing loaded.
  EXPECT_EQ(LoadExternalLibFunc(abs.c_str(), "NoSuchFunction", &lib, &fn), kErrRsrcNotFound);
  EXPECT_EQ(lib, nullptr);
  EXPECT_EQ(GetModuleHandleA(abs.c_str()), nullptr);
  // A library planted in the current directory: the host's plain search order would load it,
  // the bare name and a relative path with folders do not.
  char saved[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, saved);
  ASSERT_TRUE(SetCurrentDirectoryA(At("cwd").c_str()));
  HMODULE planted = LoadLibraryA("qxplant.dll");
  EXPECT_NE(planted, nullptr) << "the planted library is not where the host looks";
  if (planted) FreeLibrary(planted);
  for (const char* name : {"qxplant.dll", "qxplant", "sub\\qxplant.dll", ".\\qxplant.dll", "..\\cwd\\qxplant.dll"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LoadExternalLibFunc(name, "QXTestAdd", &lib, &fn), kErrFileNotFound);
    EXPECT_EQ(fn, nullptr);
  }
  EXPECT_EQ(GetModuleHandleA("qxplant.dll"), nullptr);
  SetCurrentDirectoryA(saved);
  // A bare name of a system library is found in the system folder.
  ASSERT_EQ(LoadExternalLibFunc("kernel32.dll", "GetTickCount", &lib, &fn), kNoErr);
  EXPECT_NE(fn, nullptr);
  UnloadExternalLib(lib);
  EXPECT_EQ(LoadExternalLibFunc("", "GetTickCount", &lib, &fn), kErrFileNotFound);
  EXPECT_EQ(LoadExternalLibFunc(abs.c_str(), nullptr, &lib, &fn), kErrBadArg);
}

// The binding of a library function after its load method defined it.
XFunBinding BindingOf(const char* name) {
  uInt32 rec = 0;
  XFunBinding b{};
  if (LinkFindByNameTag(PName(name), kLinkTagFunction, &rec) == 0) return b;
  Handle block = reinterpret_cast<Handle>(uintptr_t(LinkRec(rec)->target));
  if (block && AZGetHandleSize(block) == int32(sizeof b)) std::memcpy(&b, *block, sizeof b);
  return b;
}

int Call(const XFunBinding& b) { return b.function ? reinterpret_cast<int (*)(int, int)>(b.function)(20, 22) : -1; }

TEST_F(LoadMethTest, XFunLoadMethodFindsTheLibrary) {
  panelkit::RunTimeFile runTime;  // the file dialog's type lists
  CopyLibrary("abs\\qxxfun.dll");
  CopyLibrary("tree\\a\\b\\qxxfun.dll");
  CopyLibrary("flat\\deep\\qxxfun.dll");
  Dir("empty");
  const char* kName = "qxxfun.dll:QXTestAdd";
  // By an absolute stored path: bound at once (2).
  {
    Path stored = PathOf(At("abs\\qxxfun.dll"));
    EXPECT_EQ(XFunLoadMethod(PName(kName), nullptr, stored, kLinkTagDataSpace, nullptr, 0), 2);
    EXPECT_EQ(Call(BindingOf(kName)), 42);
    EXPECT_EQ(FDisposePath(stored), kNoErr);
    EXPECT_EQ(gLinkMissingExternal, 0);
    RemoveLink(PName(kName), kLinkTagFunction);
  }
  // Through the search path: a plain folder is searched alone, a "*" entry and every later one
  // with their subfolders.
  {
    SetLoadProgressProc(RecordSearch);
    SearchPath({"empty", "flat", "missing", "tree\\*"});
    EXPECT_EQ(XFunLoadMethod(PName(kName), nullptr, nullptr, kLinkTagDataSpace, nullptr, 0), 1);
    EXPECT_EQ(Call(BindingOf(kName)), 42);
    const std::vector<std::string> want = {At("empty"), At("flat"), At("tree"), At("tree\\a"), At("tree\\a\\b")};
    EXPECT_EQ(gSearched, want);
    EXPECT_TRUE(gDialogPrompts.empty());
    RemoveLink(PName(kName), kLinkTagFunction);
    SetLoadProgressProc(nullptr);
  }
  // Nowhere on the search path: the user is asked for it; a cancel leaves it missing.
  {
    SearchPath({"empty"});
    gLinkMissingExternal = 0;
    EXPECT_EQ(XFunLoadMethod(PName(kName), nullptr, nullptr, kLinkTagDataSpace, nullptr, 0), 0);
    EXPECT_EQ(gLinkMissingExternal, 1);
    ASSERT_EQ(gDialogPrompts.size(), 1u);
    EXPECT_EQ(gDialogPrompts[0], "Select a library:");
    uInt32 rec = 0;
    EXPECT_EQ(LinkFindByNameTag(PName(kName), kLinkTagFunction, &rec), 0);
    // A chosen file that is no library asks again, so does a library without the function; a
    // library with it binds (1).
    gDialogPrompts.clear();
    gLinkMissingExternal = 0;
    char sys[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(sys, MAX_PATH), 0u);
    gDialogAnswers = {At("empty"), std::string(sys) + "\\kernel32.dll", At("abs\\qxxfun.dll")};
    EXPECT_EQ(XFunLoadMethod(PName(kName), nullptr, nullptr, kLinkTagDataSpace, nullptr, 0), 1);
    EXPECT_EQ(gDialogPrompts.size(), 3u);
    EXPECT_EQ(Call(BindingOf(kName)), 42);
    EXPECT_EQ(gLinkMissingExternal, 0);
    RemoveLink(PName(kName), kLinkTagFunction);
  }
  // A system library by its bare name.
  EXPECT_EQ(XFunLoadMethod(PName("kernel32.dll:GetTickCount"), nullptr, nullptr, kLinkTagDataSpace, nullptr, 0), 2);
  EXPECT_NE(BindingOf("kernel32.dll:GetTickCount").function, nullptr);
  RemoveLink(PName("kernel32.dll:GetTickCount"), kLinkTagFunction);
  // A name that names no function is refused.
  gLinkMissingExternal = 0;
  EXPECT_EQ(XFunLoadMethod(PName("qxxfun.dll"), nullptr, nullptr, kLinkTagDataSpace, nullptr, 0), 0);
  EXPECT_EQ(gLinkMissingExternal, 1);
}

TEST_F(LoadMethTest, XFunLoadMethodSkipsAPlantedLibrary) {
  CopyLibrary("cwd\\qxplant.dll");
  char saved[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, saved);
  ASSERT_TRUE(SetCurrentDirectoryA(At("cwd").c_str()));
  SearchPath({});
  EXPECT_EQ(XFunLoadMethod(PName("qxplant.dll:QXTestAdd"), nullptr, nullptr, kLinkTagDataSpace, nullptr, 0), 0);
  EXPECT_EQ(gLinkMissingExternal, 1);
  EXPECT_EQ(GetModuleHandleA("qxplant.dll"), nullptr);
  SetCurrentDirectoryA(saved);
}

TEST_F(LoadMethTest, XFunLoadMethodAnswersOfTheDialog) {
  SearchPath({"tree\\*"});
  Dir("tree\\a");
  // The answers of the dialog while the search path is walked end the method: skip, and a stop
  // answered "No" or "Yes".
  const struct { int32 hit, alertAnswer, want; } kCases[] = {{3, 0, 3}, {5, 2, 5}, {5, 1, 6}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    ASSERT_EQ(BeginLoadStatus(), 1);
    Path top = PathOf(At("Top.vi"));
    EXPECT_EQ(Loading("Top.vi", top), 0);
    EXPECT_EQ(FDisposePath(top), kNoErr);
    filter_ = FilterScript{};
    filter_.answers = {c.hit};
    testkit::SetAlertAnswer(c.alertAnswer ? c.alertAnswer : 1);
    gLinkMissingExternal = 0;
    EXPECT_EQ(XFunLoadMethod(PName("qxxfun.dll:QXTestAdd"), nullptr, nullptr, kLinkTagDataSpace, nullptr, 0), c.want);
    EXPECT_EQ(filter_.next, 1u);
    EXPECT_EQ(gLinkMissingExternal, 1);
    EXPECT_TRUE(gDialogPrompts.empty());
    EndLoadStatus(1);
  }
}

// ---- External subroutines ----

// What the subroutine's entry was called with.
uInt32 gEntryArg = 0;
int32 gEntryCalls = 0;

// An external subroutine file: 'PLAT' "i386" and a relocatable 'QXSB' image of the kind, both
// named by the subroutine; the entry stores its argument in gEntryArg and counts its calls.
void SubroutineFile(const std::string& file, const char* name, const char* kind) {
  constexpr uInt32 kHeader = 32, kImage = 80, kCode = 56;
  std::vector<uInt8> r(kHeader + kImage, 0);
  auto le16 = [&](uInt32 at, uInt32 v) { r[at] = uInt8(v), r[at + 1] = uInt8(v >> 8); };
  auto le32 = [&](uInt8* at, uInt32 v) {
    for (int i = 0; i < 4; ++i) at[i] = uInt8(v >> (8 * i));
  };
  le16(0, kRelocImageMagic);
  le16(2, kHeader + kImage);  // the last (only) page
  le16(4, 1);
  le16(8, kHeader / 16);
  le32(r.data() + 20, kCode);
  le16(24, kHeader + kImage);  // no relocations
  uInt8* im = r.data() + kHeader;
  std::memcpy(im + 8, kind, 4);
  im[15] = uInt8(kRelocImageVersion);  // big-endian
  // mov eax, [esp+4]; mov [gEntryArg], eax; inc dword [gEntryCalls]; xor eax, eax; ret
  uInt8* c = im + kCode;
  const uInt8 head[5] = {0x8B, 0x44, 0x24, 0x04, 0xA3};
  std::memcpy(c, head, 5);
  le32(c + 5, uInt32(uintptr_t(&gEntryArg)));
  c[9] = 0xFF;
  c[10] = 0x05;
  le32(c + 11, uInt32(uintptr_t(&gEntryCalls)));
  c[15] = 0x31;
  c[16] = 0xC0;
  c[17] = 0xC3;
  Path p = PathOf(file);
  ASSERT_EQ(RCreateFile(p, true, kCreatorQRVX, kTypeSubroutine, 0666), kNoErr);
  RsrcRefnum f = 0;
  ASSERT_EQ(ROpenFile(p, kRsrcReadWrite, &f, nullptr, nullptr), kNoErr);
  Handle plat = nullptr, code = nullptr;
  ASSERT_EQ(AZPtrToHandle("i386", &plat, 4), kNoErr);
  ASSERT_EQ(AZPtrToHandle(r.data(), &code, int32(r.size())), kNoErr);
  EXPECT_EQ(RAdd(plat, f, kPlatformType, 1, PName(name)), kNoErr);
  EXPECT_EQ(RAdd(code, f, kTypeSubroutine, 1, PName(name)), kNoErr);
  EXPECT_EQ(RCloseFile(f), kNoErr);
  EXPECT_EQ(FDisposePath(p), kNoErr);
}

TEST_F(LoadMethTest, SubrLoadMethodFindsTheSubroutineFile) {
  Dir("subs\\x");
  SubroutineFile(At("subs\\x\\Calc.qsb"), "Calc", "CIN ");
  SubroutineFile(At("subs\\x\\Tool.qsb"), "Tool", "QXCT");
  SearchPath({"subs\\*"});
  Path owner = PathOf(At("app\\Owner.vi"));
  // A code-interface node called from a diagram: its call block is set and it gets its load
  // call with the open file.
  gEntryArg = 0;
  gEntryCalls = 0;
  EXPECT_EQ(SubrLoadMethod(PName("Calc"), owner, nullptr, kLinkTagDataSpace, nullptr, 0), 1);
  EXPECT_EQ(gLinkMissingExternal, 0);
  uInt32 rec = 0;
  ASSERT_EQ(LinkFindByNameTag(PName("Calc"), kTypeSubroutine, &rec), 1);
  auto* hdr = reinterpret_cast<QXSBHeader*>(uintptr_t(LinkRec(rec)->target));
  ASSERT_NE(hdr, nullptr);
  EXPECT_EQ(hdr->word13, uInt32(uintptr_t(&RunTimeGlobals)));
  EXPECT_EQ(hdr->word11, 0u);
  EXPECT_EQ(hdr->word12, kCINSelectorLoad);
  EXPECT_EQ(gEntryCalls, 1);
  EXPECT_NE(gEntryArg, 0u);
  EXPECT_EQ(TextOf(reinterpret_cast<Path>(uintptr_t(LinkRec(rec)->extra))), At("subs\\x\\Calc.qsb"));
  // Code of another kind is no code-interface node: refused from a diagram, taken by a subroutine.
  EXPECT_EQ(SubrLoadMethod(PName("Tool"), owner, nullptr, kLinkTagDataSpace, nullptr, 0), 0);
  EXPECT_EQ(gLinkMissingExternal, 1);
  EXPECT_EQ(LinkFindByNameTag(PName("Tool"), kTypeSubroutine, &rec), 0);
  gLinkMissingExternal = 0;
  EXPECT_EQ(SubrLoadMethod(PName("Tool"), owner, nullptr, kTypeSubroutine, nullptr, 0), 1);
  EXPECT_EQ(LinkFindByNameTag(PName("Tool"), kTypeSubroutine, &rec), 1);
  EXPECT_EQ(gEntryCalls, 1);
  // Not anywhere: missing.
  EXPECT_EQ(SubrLoadMethod(PName("Nowhere"), owner, nullptr, kTypeSubroutine, nullptr, 0), 0);
  EXPECT_EQ(gLinkMissingExternal, 1);
  // Every file opened for the search is closed again: the files can be removed.
  EXPECT_TRUE(DeleteFileA(At("subs\\x\\Tool.qsb").c_str()));
  RemoveLink(PName("Calc"), kTypeSubroutine);
  RemoveLink(PName("Tool"), kTypeSubroutine);
  EXPECT_TRUE(DeleteFileA(At("subs\\x\\Calc.qsb").c_str()));
  EXPECT_EQ(FDisposePath(owner), kNoErr);
}

// ---- FindOrLoadLinkTarget ----

TEST_F(LoadMethTest, FindOrLoadLinkTargetAnswersBuiltInClassesFirst) {
  int32 id = 0;
  for (int32 i = 1; i < kObjClassCount && id == 0; ++i) {
    const ObjClassRecord* r = ClassRecordOf(i);
    if (r && r->name[0] != 0 && FindClassByName(r->name) == i) id = i;
  }
  ASSERT_NE(id, 0);
  ConstPStr name = ClassRecordOf(id)->name;
  uInt32 out = 0;
  // Answered before the tag is looked at or the link table searched.
  EXPECT_EQ(FindOrLoadLinkTarget(name, MakeResType("ABCD"), &out), 1);
  EXPECT_EQ(out, uInt32(id));
  out = 99;
  EXPECT_EQ(FindOrLoadLinkTarget(PName("no such class"), MakeResType("ABCD"), &out), 0);
  EXPECT_EQ(out, 0u);
  // A linked target: the public record's, loaded by the class when missing.
  CopyLibrary("lib\\qxxfun.dll");
  SearchPath({"lib"});
  out = 0;
  EXPECT_EQ(FindOrLoadLinkTarget(PName("qxxfun.dll:QXTestAdd"), kLinkTagFunction, &out), 1);
  ASSERT_NE(out, 0u);
  uInt32 rec = 0;
  ASSERT_EQ(LinkFindByNameTag(PName("qxxfun.dll:QXTestAdd"), kLinkTagFunction, &rec), 1);
  EXPECT_EQ(out, LinkRec(rec)->target);
  uInt32 again = 0;
  EXPECT_EQ(FindOrLoadLinkTarget(PName("qxxfun.dll:QXTestAdd"), kLinkTagFunction, &again), 1);
  EXPECT_EQ(again, out);
  RemoveLink(PName("qxxfun.dll:QXTestAdd"), kLinkTagFunction);
}

// ---- VIs by name ----

TEST_F(LoadMethTest, FindOrLoadVILinksASubVIFoundInATree) {
  VI("app\\LMCaller.vi", kLoadVI_lmcaller);
  VI("lib\\one\\two\\LMSub.vi", kLoadVI_lmsub);
  SearchPath({"other", "lib\\*"});
  VIRecordHandle vi = nullptr;
  ASSERT_EQ(FindOrLoad("app\\LMCaller.vi", &vi), 1);
  ASSERT_NE(vi, nullptr);
  VIRecordHandle sub = FindVIByName(PName("LMSub.vi"));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(TextOf(static_cast<Path>((*sub)->path)), At("lib\\one\\two\\LMSub.vi"));
  EXPECT_EQ((*vi)->flags & 0x4, 0u) << "the caller is marked as missing its subVI";
  EXPECT_EQ(VIListCount((*vi)->subVIs), 1);
  EXPECT_EQ(VIListAt((*vi)->subVIs, 0), sub);
  // The search showed the dialog: the subVI looked for, folder by folder.
  ASSERT_FALSE(filter_.shown.empty());
  EXPECT_NE(filter_.shown[0].find("LMSub.vi|" + At("other")), std::string::npos) << filter_.shown[0];
  // Found again in memory without a load.
  filter_.shown.clear();
  VIRecordHandle again = nullptr;
  EXPECT_EQ(FindOrLoad("app\\LMCaller.vi", &again), 1);
  EXPECT_EQ(again, vi);
  EXPECT_TRUE(filter_.shown.empty());
}

TEST_F(LoadMethTest, FindOrLoadVIFindsASubVIInALibraryOfATree) {
  VI("app\\LMCaller.vi", kLoadVI_lmcaller);
  LibraryWith("lib\\deep\\Subs.qlb", "LMSub.vi", kLoadVI_lmsub);
  SearchPath({"lib\\*"});
  VIRecordHandle vi = nullptr;
  ASSERT_EQ(FindOrLoad("app\\LMCaller.vi", &vi), 1);
  VIRecordHandle sub = FindVIByName(PName("LMSub.vi"));
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  EXPECT_EQ(TextOf(static_cast<Path>((*sub)->path)), At("lib\\deep\\Subs.qlb\\LMSub.vi"));
  EXPECT_EQ((*vi)->flags & 0x4, 0u);
}

TEST_F(LoadMethTest, FindOrLoadVIWithoutSearchNeverShowsTheDialog) {
  VI("app\\LMCaller.vi", kLoadVI_lmcaller);
  VI("app\\LMSub.vi", kLoadVI_lmsub);
  VIRecordHandle vi = nullptr;
  ASSERT_EQ(FindOrLoad("app\\LMCaller.vi", &vi), 1);
  EXPECT_NE(FindVIByName(PName("LMSub.vi")), nullptr);
  EXPECT_TRUE(filter_.shown.empty());
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(LoadMethTest, FindOrLoadVIIgnoreSubVI) {
  VI("app\\LMCaller.vi", kLoadVI_lmcaller);
  Dir("lib");
  SearchPath({"lib"});
  filter_.answers = {3};
  VIRecordHandle vi = nullptr;
  ASSERT_EQ(FindOrLoad("app\\LMCaller.vi", &vi), 1);
  ASSERT_NE(vi, nullptr);
  EXPECT_EQ(FindVIByName(PName("LMSub.vi")), nullptr);
  EXPECT_NE((*vi)->flags & 0x4, 0u) << "the caller is not marked as missing its subVI";
  EXPECT_TRUE(gDialogPrompts.empty()) << "the user was asked for the skipped subVI";
  EXPECT_EQ(filter_.next, 1u);
}

TEST_F(LoadMethTest, FindOrLoadVIStopAndNoClosesEverything) {
  // LMTwo.vi calls LMSub.vi (found), then LMOther.vi (missing), then LMThird.vi (missing).
  VI("app\\LMTwo.vi", kLoadVI_lmtwo);
  VI("lib\\LMSub.vi", kLoadVI_lmsub);
  SearchPath({"lib"});
  filter_.answers = {-1, 5};   // searching for LMSub.vi, then for LMOther.vi: stop
  testkit::SetAlertAnswer(2);  // "No"
  VIRecordHandle vi = reinterpret_cast<VIRecordHandle>(1);
  EXPECT_EQ(FindOrLoad("app\\LMTwo.vi", &vi), 0);
  EXPECT_EQ(vi, nullptr);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(FindVIByName(PName("LMTwo.vi")), nullptr);
  EXPECT_EQ(FindVIByName(PName("LMSub.vi")), nullptr) << "the subVI loaded for it stays";
  EXPECT_EQ(filter_.next, 2u);
}

TEST_F(LoadMethTest, FindOrLoadVIStopAndYesOpensWithoutTheMissing) {
  VI("app\\LMTwo.vi", kLoadVI_lmtwo);
  VI("lib\\LMSub.vi", kLoadVI_lmsub);
  SearchPath({"lib"});
  filter_.answers = {-1, 5};
  testkit::SetAlertAnswer(1);  // "Yes"
  VIRecordHandle vi = nullptr;
  ASSERT_EQ(FindOrLoad("app\\LMTwo.vi", &vi), 1);
  ASSERT_NE(vi, nullptr);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_NE(FindVIByName(PName("LMSub.vi")), nullptr);
  EXPECT_NE((*vi)->flags & 0x4, 0u);
  // LMThird.vi was not looked for any more: nothing after the stop was searched.
  for (const std::string& s : filter_.shown) EXPECT_EQ(s.find("LMThird"), std::string::npos) << s;
  EXPECT_TRUE(gDialogPrompts.empty());
}

TEST_F(LoadMethTest, LoadedVIBindsItsLibraryFunction) {
  VI("app\\LMFunc.vi", kLoadVI_lmfunc);
  CopyLibrary("libs\\x\\qxxfun.dll");
  SearchPath({"libs\\*"});
  VIRecordHandle vi = nullptr;
  ASSERT_EQ(FindOrLoad("app\\LMFunc.vi", &vi), 1);
  XFunBinding b = BindingOf("qxxfun.dll:QXTestAdd");
  ASSERT_NE(b.function, nullptr);
  EXPECT_EQ(Call(b), 42);
  // The library was looked for in the tree, and the function's address is in the VI's data.
  ASSERT_FALSE(filter_.shown.empty());
  EXPECT_NE(filter_.shown.back().find(At("libs\\x") + "|Ignore Library"), std::string::npos) << filter_.shown.back();
  DataSpace* ds = *reinterpret_cast<DataSpaceHandle>((*vi)->mainDS);
  const uInt32 size =
      uInt32(AZGetHandleSize(reinterpret_cast<Handle>(reinterpret_cast<DataSpaceHandle>((*vi)->mainDS))));
  bool patched = false;
  for (uInt32 off = kDataSpaceHeaderSize; off + 4 <= size && !patched; off += 4) {
    uInt32 w;
    std::memcpy(&w, reinterpret_cast<uInt8*>(ds) + off, 4);
    patched = w == uInt32(uintptr_t(b.function));
  }
  EXPECT_TRUE(patched);
}

// The whole road: the VI's library function, bound at load, is handed the routine table and calls
// the run-time's StrLen through it; the VI's indicator gets the answer.
TEST_F(LoadMethTest, LoadedVIRunsALibraryFunctionThatCallsTheRunTimeBack) {
  VI("app\\XFun Table.vi", kLoadVI_xfuntable);
  Dir("libs\\x");
  const std::string lib = ExeDir() + "testlibs\\extcode\\qxsbv0.dll";
  ASSERT_TRUE(CopyFileA(lib.c_str(), At("libs\\x\\qxsbv0.dll").c_str(), FALSE)) << lib;
  SearchPath({"libs\\*"});
  VIRecordHandle vi = nullptr;
  ASSERT_EQ(FindOrLoad("app\\XFun Table.vi", &vi), 1);
  ASSERT_NE(BindingOf("qxsbv0.dll:QXTestTableStrLen").function, nullptr);
  ASSERT_EQ(EnsureFPLoaded(vi), kNoErr);
  KernelSetDisableExecThreads(1);
  InitExec();
  InitRunCommand();
  auto length = [&] {
    int32 v = 0;
    std::memcpy(&v, reinterpret_cast<uInt8*>(*reinterpret_cast<DataSpaceHandle>((*vi)->mainDS)) + QX_LENGTH_VALUE, 4);
    return v;
  };
  EXPECT_EQ(length(), 0);
  ASSERT_EQ(DoRunCommand(vi, 1), kNoErr);
  for (const DWORD start = GetTickCount(); GetTickCount() - start < 20000;) {
    (void)RunExecSlice(1);
    if (((*vi)->state & kVIStateExecMask) == kExecReady) break;
  }
  EXPECT_EQ((*vi)->state & kVIStateExecMask, uInt32(kExecReady));
  EXPECT_EQ(length(), int32(std::strlen("routine tab")));
  ShutdownExec();
  RunTimeState.runningCount = 0;
}

}  // namespace
