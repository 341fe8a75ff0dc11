// File dialogs: the type lists and the common dialog's filter text, the path messages, the recent
// folders, the checks of a chosen name, and the common dialog itself in a real window under Xvfb
// driven through its name field and posted commands.
#include <windows.h>
#include <commdlg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive.h"
#include "config.h"
#include "data.h"
#include "device.h"
#include "dialog.h"
#include "exec.h"
#include "filedlgs.h"
#include "filemgr.h"
#include "gencode.h"
#include "kernel.h"
#include "listbox.h"
#include "memory.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "qxinit.h"
#include "showerr.h"
#include "support.h"
#include "testkit.h"
#include "window.h"

#include "vilib_fixtures.inc"

extern "C" {
void* KTYieldStub();
}

namespace {

std::vector<uInt8> P(const std::string& s) {
  std::vector<uInt8> out(s.size() + 1);
  out[0] = uInt8(s.size());
  if (!s.empty()) std::memcpy(out.data() + 1, s.data(), s.size());
  return out;
}
std::string PText(const uInt8* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

Path PathOf(const std::string& text) {
  Path p = nullptr;
  EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(text.data()), int32(text.size()), &p), kNoErr);
  return p;
}
std::string TextOf(Path p) {
  struct {
    int32 n;
    char c[1024];
  } t{};
  t.n = int32(sizeof t.c);
  if (FPathToText(p, &t) != kNoErr) return "<bad>";
  return std::string(t.c, size_t(t.n));
}
// A path handle disposed at the end of its scope.
struct OwnedPath {
  Path p;
  explicit OwnedPath(const std::string& text) : p(PathOf(text)) {}
  ~OwnedPath() {
    if (p) FDisposePath(p);
  }
  OwnedPath(const OwnedPath&) = delete;
  OwnedPath& operator=(const OwnedPath&) = delete;
};

// A private folder tree under the temporary folder, removed at the end.
class Tree {
 public:
  Tree() {
    static int serial = 0;
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    base_ = std::string(tmp) + "qxfd" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++);
    EXPECT_TRUE(CreateDirectoryA(base_.c_str(), nullptr));
  }
  ~Tree() { Remove(base_); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  std::string At(const std::string& rel) const { return rel.empty() ? base_ : base_ + "\\" + rel; }
  void Folder(const std::string& rel) const { EXPECT_TRUE(CreateDirectoryA(At(rel).c_str(), nullptr)) << rel; }
  void File(const std::string& rel, const std::string& bytes = "x") const {
    HANDLE h = CreateFileA(At(rel).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << rel;
    DWORD put = 0;
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &put, nullptr);
    CloseHandle(h);
  }

 private:
  static void Remove(const std::string& dir) {
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &f);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::string n = f.cFileName;
        if (n == "." || n == "..") continue;
        if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Remove(dir + "\\" + n);
        else DeleteFileA((dir + "\\" + n).c_str());
      } while (FindNextFileA(h, &f));
      FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
  }
  std::string base_;
};

}  // namespace

// ---- type lists and the filter text ----

TEST(FileDialogTypeListTest, FilterTextFollowsTheTypeLists) {
  panelkit::RunTimeFile runTime;
  ASSERT_EQ(FInstallDefaultFileTypeTables(), kNoErr);
  struct Case {
    int32 typeList;
    const char* pattern;
    uInt32 flags;
    std::vector<std::string> pieces;
    int32 preselect;
  };
  // clang-format off
  const Case kCases[] = {
      {kFDFLVIsAndControls, nullptr, 0,
       {"All Files (*.*)", "*.*", "VIs & Controls (*.vi;*.ctl)", "*.vi;*.ctl", "VIs (*.vi)", "*.vi",
        "Controls (*.ctl)", "*.ctl"},
       2},
      // Every pattern also matches VI libraries, the names do not say so.
      {kFDFLVIsAndControls, nullptr, kFDLibContainers,
       {"All Files (*.*)", "*.*", "VIs & Controls (*.vi;*.ctl;*.qlb)", "*.vi;*.ctl;*.qlb", "VIs (*.vi;*.qlb)",
        "*.vi;*.qlb", "Controls (*.ctl;*.qlb)", "*.ctl;*.qlb"},
       2},
      {kFDFLSubroutines, nullptr, kFDLibContainers,
       {"All Files (*.*)", "*.*", "CINs & Subroutines (*.qsb;*.qlb)", "*.qsb;*.qlb"}, 2},
      {kFDFLDatalogs, "*.txt", 0,
       {"All Files (*.*)", "*.*", "Datalogs (*.log)", "*.log", "Custom Pattern (*.txt)", "*.txt"}, 2},
      {kFDFLNone, "*.txt", 0, {"All Files (*.*)", "*.*", "Custom Pattern (*.txt)", "*.txt"}, 2},
      {kFDFLNone, nullptr, 0, {"All Files (*.*)", "*.*"}, 1},
      {kFDFLNone, "", 0, {"All Files (*.*)", "*.*"}, 1},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.typeList) + (c.pattern ? c.pattern : "") + std::to_string(c.flags));
    std::string want;
    for (const std::string& p : c.pieces) want += p + '\0';
    want += '\0';
    std::string got;
    int32 preselect = 0;
    std::optional<std::vector<uInt8>> pattern;
    if (c.pattern) pattern.emplace(P(c.pattern));
    EXPECT_EQ(FileDialogFilterText(c.typeList, pattern ? pattern->data() : nullptr, c.flags, &got, &preselect), kNoErr);
    EXPECT_EQ(got, want);
    EXPECT_EQ(preselect, c.preselect);
  }
  // A type list that cannot be read gives its error.
  std::string got;
  int32 preselect = 0;
  EXPECT_NE(FileDialogFilterText(999, nullptr, 0, &got, &preselect), kNoErr);
}

TEST(FileDialogTypeListTest, StoredListsAreReadAndBrokenOnesRefused) {
  panelkit::RunTimeFile runTime;
  std::vector<FDFilter> filters;
  ASSERT_EQ(FDReadTypeList(kFDFLVIsAndControls, &filters), kNoErr);
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters[0].name, "VIs & Controls");
  EXPECT_EQ(filters[0].types, (std::vector<FileTypeCode>{MakeResType("QXIN"), MakeResType("QXCC")}));
  EXPECT_EQ(filters[2].name, "Controls");
  ASSERT_EQ(FDReadTypeList(kFDFLSharedLibraries, &filters), kNoErr);
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].types, (std::vector<FileTypeCode>{MakeResType("shlb")}));
  // One filter "VIs" of one type: count, PStr padded to 4, type count, type.
  const std::vector<uInt8> good = {0, 0, 0, 1, 3, 'V', 'I', 's', 0, 0, 0, 1, 'Q', 'X', 'I', 'N'};
  ASSERT_EQ(FDParseTypeList(good.data(), int32(good.size()), &filters), kNoErr);
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].name, "VIs");
  struct Broken {
    const char* what;
    std::vector<uInt8> bytes;
  };
  const Broken kBroken[] = {
      {"no count", {0, 0}},
      {"more filters than bytes", {0, 0, 0, 2, 3, 'V', 'I', 's', 0, 0, 0, 1, 'Q', 'X', 'I', 'N'}},
      {"a name past the end", {0, 0, 0, 1, 200, 'V', 'I'}},
      {"a type count past the end", {0, 0, 0, 1, 3, 'V', 'I', 's', 0x40, 0, 0, 0, 'Q', 'X', 'I', 'N'}},
      {"bytes after the last filter", {0, 0, 0, 1, 3, 'V', 'I', 's', 0, 0, 0, 1, 'Q', 'X', 'I', 'N', 0}},
      {"a huge filter count", {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Broken& b : kBroken) {
    SCOPED_TRACE(b.what);
    EXPECT_EQ(FDParseTypeList(b.bytes.data(), int32(b.bytes.size()), &filters), kErrBadArg);
  }
}

// A type list that cannot be read ends the request before any dialog is shown.
TEST(FileDialogTypeListTest, UnreadableTypeListEndsTheRequest) {
  panelkit::RunTimeFile runTime;
  static int shown;
  shown = 0;
  const FileDialogSeam saved = SetFileDialogSeam([](const FileDialogRequest*, Path) -> MgErr {
    ++shown;
    return kErrCancelled;
  });
  Tree tree;
  OwnedPath start(tree.At("a.vi"));
  uInt8 name[256] = {0};
  EXPECT_NE(FileDialog(kAlertCentred, kAlertCentred, nullptr, start.p, name, nullptr, kFDBrowse | kFDChooseFiles, 0,
                       nullptr, nullptr, 4242),
            kNoErr);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(FileDialog(kAlertCentred, kAlertCentred, nullptr, start.p, name, nullptr, kFDBrowse | kFDChooseFiles, 0,
                       nullptr, nullptr, kFDFLVIs),
            kErrCancelled);
  EXPECT_EQ(shown, 1);
  SetFileDialogSeam(saved);
}

// ---- path messages ----

TEST(FileDialogPathTest, ShortenPathKeepsTheRootAndTheEnd) {
  const struct {
    const char* path;
    int32 n;
    const char* want;
  } kCases[] = {
      {"C:\\aa\\bbbb\\name.vi", 18, "C:\\aa\\bbbb\\name.vi"},  // fits as it is
      {"C:\\aa\\bbbb\\name.vi", 200, "C:\\aa\\bbbb\\name.vi"},
      {"C:\\aa\\bbbb\\name.vi", 17, "C:\\...bbb\\name.vi"},  // root, "...", the end
      {"C:\\aa\\bbbb\\name.vi", 14, "C:\\...\\name.vi"},     // root, name, "..." and one more
      {"C:\\aa\\bbbb\\name.vi", 13, "...bb\\name.vi"},       // no room for the root
      {"C:\\aa\\bbbb\\name.vi", 10, "...name.vi"},           // the name and "..." just fit
      {"C:\\aa\\bbbb\\name.vi", 9, "name.v..."},             // the name is cut
      {"C:\\aa\\bbbb\\name.vi", 4, "n..."},
      {"C:\\aa\\bbbb\\name.vi", 3, "..."},
      {"C:\\aa\\bbbb\\name.vi", 2, ".."},
      {"C:\\aa\\bbbb\\name.vi", 0, ""},
      {"aa\\bbbb\\name.vi", 14, "aa\\...\\name.vi"},  // a relative path keeps its first name
      {"aa\\bbbb\\name.vi", 13, "...bb\\name.vi"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.n));
    OwnedPath p(c.path);
    uInt8 out[256];
    FDShortenPath(p.p, c.n, out);
    EXPECT_EQ(PText(out), c.want);
    EXPECT_LE(int32(out[0]), c.n);
  }
}

TEST(FileDialogPathTest, PathMessagesFitAndNeverFormatThePath) {
  panelkit::RunTimeFile runTime;
  // Entry 9 of the file dialog's texts: "%p does not exist."
  OwnedPath odd("C:\\100%s\\%p%d");
  uInt8 out[256];
  FDFormatPathMessage(11500, 9, odd.p, out);
  EXPECT_EQ(PText(out), "C:\\100%s\\%p%d does not exist.");
  std::string longText = "C:";
  for (int i = 0; i < 40; ++i) longText += "\\folder" + std::to_string(i);
  longText += "\\last.vi";
  OwnedPath deep(longText);
  FDFormatPathMessage(11500, 9, deep.p, out);
  const std::string msg = PText(out);
  EXPECT_EQ(msg.size(), 255u);
  EXPECT_EQ(msg.substr(0, 6), "C:\\...");
  EXPECT_EQ(msg.substr(msg.size() - 24), "\\last.vi does not exist.");
  // The alert shows the message.
  testkit::ClearAlerts();
  EXPECT_EQ(FDPathAlert(11500, 9, odd.p, 1, nullptr, nullptr, 1), 1);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0], "C:\\100%s\\%p%d does not exist.");
  testkit::ClearAlerts();
}

TEST(FileDialogPathTest, FindExistingDirStripsToAFolderOrLibrary) {
  Tree tree;
  tree.Folder("sub");
  tree.File("sub\\a.vi");
  const struct {
    const char* rel;
    Bool32 containers;
    const char* want;
  } kCases[] = {
      {"sub", 0, "sub"},
      {"sub\\a.vi", 0, "sub"},
      {"sub\\no\\such\\thing", 0, "sub"},
      {"sub\\a.vi\\inside", 1, "sub"},  // a file that is no VI library is no container
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rel);
    OwnedPath p(tree.At(c.rel));
    FDFindExistingDir(p.p, c.containers);
    EXPECT_EQ(TextOf(p.p), tree.At(c.want));
  }
}

// ---- recent folders ----

TEST(FileDialogRecentTest, ListsKeepSevenAndGoBackToTheConfiguration) {
  testkit::TempConfig config;
  Tree tree;
  for (int i = 0; i < 9; ++i) tree.Folder("f" + std::to_string(i));
  tree.File("plain.txt");
  // At load: a missing folder, a file, and a relative text are dropped; more than seven are cut.
  std::string text = "\"" + tree.At("missing") + ";" + tree.At("plain.txt") + ";relative\\name";
  for (int i = 0; i < 9; ++i) text += ";" + tree.At("f" + std::to_string(i));
  text += "\"";
  ASSERT_EQ(ConfigWriteRaw(P("editRecentPaths").data(), text.c_str()), kNoErr);
  LoadRecentPaths();
  std::vector<std::string> got;
  for (const FDRecent& r : FDRecentPaths(0)) got.push_back(r.text);
  // The first seven that exist.
  std::vector<std::string> want;
  for (int i = 0; i < 7; ++i) want.push_back(tree.At("f" + std::to_string(i)));
  EXPECT_EQ(got, want);
  EXPECT_TRUE(FDRecentPaths(1).empty());
  // Added: an eighth pushes the oldest out; duplicates, files and the root's empty path are not added.
  for (int i = 4; i < 9; ++i) {
    OwnedPath p(tree.At("f" + std::to_string(i)));
    FDAddRecentPath(0, p.p);
  }
  {
    OwnedPath dup(tree.At("f8")), file(tree.At("plain.txt")), none("");
    FDAddRecentPath(0, dup.p);
    FDAddRecentPath(0, file.p);
    FDAddRecentPath(0, none.p);
  }
  got.clear();
  for (const FDRecent& r : FDRecentPaths(0)) got.push_back(r.text);
  want.clear();
  for (int i = 2; i < 9; ++i) want.push_back(tree.At("f" + std::to_string(i)));
  EXPECT_EQ(got, want);
  for (const FDRecent& r : FDRecentPaths(0)) EXPECT_EQ(r.type, 0u);
  {
    OwnedPath gone(tree.At("f2"));
    FDRemoveRecentPath(0, gone.p);
    OwnedPath second(tree.At("f0"));
    FDAddRecentPath(1, second.p);
  }
  EXPECT_EQ(FDRecentPaths(0).size(), 6u);
  // Written at shut-down: both keys; read back they give the same lists.
  SaveRecentPaths();
  Handle h = nullptr;
  ASSERT_EQ(ReadConfigValue(kConfigPathList, P("execRecentPaths").data(), &h), kNoErr);
  uInt32 n = 0;
  std::memcpy(&n, *h, 4);
  ASSERT_EQ(n, 1u);
  Path first;
  std::memcpy(&first, *h + 4, 4);
  EXPECT_EQ(TextOf(first), tree.At("f0"));
  EXPECT_EQ(FDisposePath(first), kNoErr);
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  LoadRecentPaths();
  EXPECT_EQ(FDRecentPaths(0).size(), 6u);
  EXPECT_EQ(FDRecentPaths(1).size(), 1u);
  // An emptied list removes its key.
  {
    OwnedPath only(tree.At("f0"));
    FDRemoveRecentPath(1, only.p);
  }
  SaveRecentPaths();
  h = nullptr;
  EXPECT_NE(ReadConfigValue(kConfigPathList, P("execRecentPaths").data(), &h), kNoErr);
  EXPECT_EQ(h, nullptr);
  // Nothing left behind for other tests.
  for (int i = 0; i < 9; ++i) {
    OwnedPath p(tree.At("f" + std::to_string(i)));
    FDRemoveRecentPath(0, p.p);
  }
  SaveRecentPaths();
  LoadRecentPaths();
  EXPECT_TRUE(FDRecentPaths(0).empty());
}

// ---- the common dialog ----

namespace {

// Host timer steps run inside the common dialog's modal loop: each step is retried every tick
// until it answers true; past the bound every dialog of the thread is cancelled.
struct Script {
  std::vector<std::function<bool()>> steps;
  size_t at = 0;
  int ticks = 0;
  bool stuck = false;
};
Script* gScript = nullptr;
UINT_PTR gTimer = 0;
constexpr int kMaxTicks = 250;

BOOL CALLBACK CancelBox(HWND w, LPARAM) {
  char cls[16] = {0};
  GetClassNameA(w, cls, sizeof cls);
  if (std::strcmp(cls, "#32770") == 0 && IsWindowVisible(w)) PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
  return TRUE;
}

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  Script* s = gScript;
  if (s == nullptr) return;
  if (++s->ticks > kMaxTicks) {
    s->stuck = true;
    EnumThreadWindows(GetCurrentThreadId(), CancelBox, 0);
    // A panel dialog still up is cancelled as the close box would.
    if (DialogHandle d = DlgCurrentModal()) {
      WEvent ev{};
      ev.code = weDlgCancel;
      ev.window = HeapRoot(d)->window;
      (void)WPostEvent(&ev, 0, kWPostAnyLoop);
    }
    return;
  }
  if (s->at < s->steps.size() && s->steps[s->at]()) ++s->at;
}

void StartScript(Script* s) {
  gScript = s;
  gTimer = SetTimer(nullptr, 0, 50, Tick);
}
void StopScript() {
  if (gTimer) KillTimer(nullptr, gTimer);
  gTimer = 0;
  gScript = nullptr;
}

struct Found {
  std::string title;
  HWND owner;
  HWND hit;
};
BOOL CALLBACK FindBox(HWND w, LPARAM arg) {
  auto* f = reinterpret_cast<Found*>(arg);
  char cls[16] = {0}, text[256] = {0};
  GetClassNameA(w, cls, sizeof cls);
  GetWindowTextA(w, text, sizeof text);
  if (std::strcmp(cls, "#32770") != 0 || !IsWindowVisible(w)) return TRUE;
  if (!f->title.empty() && f->title != text) return TRUE;
  if (f->owner != nullptr && GetWindow(w, GW_OWNER) != f->owner) return TRUE;
  f->hit = w;
  return FALSE;
}
// The thread's visible dialog of that title (any when empty) and owner (any when null).
HWND FindDialog(const std::string& title, HWND owner = nullptr) {
  Found f{title, owner, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), FindBox, LPARAM(&f));
  return f.hit;
}

struct ChildSearch {
  int id;
  HWND hit;
};
BOOL CALLBACK FindChild(HWND w, LPARAM arg) {
  auto* c = reinterpret_cast<ChildSearch*>(arg);
  if (GetDlgCtrlID(w) == c->id && IsWindowVisible(w)) {
    c->hit = w;
    return FALSE;
  }
  return TRUE;
}
// A control of the dialog or of any of its children by id.
HWND Control(HWND dialog, int id) {
  ChildSearch c{id, nullptr};
  EnumChildWindows(dialog, FindChild, LPARAM(&c));
  return c.hit;
}

// The message box text (its static of id 0xFFFF).
std::string BoxText(HWND box) {
  char buf[1024] = {0};
  GetDlgItemTextA(box, 0xFFFF, buf, sizeof buf);
  return buf;
}

void TypeName(HWND dialog, const std::string& name) {
  if (HWND c = Control(dialog, 1148)) SetWindowTextA(c, name.c_str());
  if (HWND e = Control(dialog, 1152)) SetWindowTextA(e, name.c_str());
}
void Press(HWND dialog, int id) { PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
void Click(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

constexpr char kTitle[] = "Pick for the test";

class NativeFileDialogTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    seam_ = SetFileDialogSeam(nullptr);
    ASSERT_EQ(FInstallDefaultFileTypeTables(), kNoErr);
    tree_.File("a.vi");
    tree_.File("notes.txt");
    tree_.File("fake.qlb", "not a library");
    tree_.Folder("sub");
    testkit::ClearAlerts();
    // The name check's reasons come from the error-text file, the run-time file in the program.
    SetErrorTextFile(RsrcRefnum(RunTimeState.runTimeRsrc));
  }
  void TearDown() override {
    StopScript();
    SetErrorTextFile(0);
    SetFileDialogSeam(seam_);
    testkit::ClearAlerts();
  }
  // Runs the common dialog on the tree with the script; answers its result and the chosen path.
  MgErr Run(uInt32 flags, Script* script, std::string* chosen, const char* defaultName = "",
            int32 typeList = kFDFLNone) {
    OwnedPath p(tree_.At("a.vi"));
    Bool32 lib = 0;
    StartScript(script);
    const MgErr e = NativeFileDialog(P(kTitle).data(), p.p, P(defaultName).data(), nullptr, flags, nullptr, nullptr,
                                     typeList, &lib);
    StopScript();
    EXPECT_FALSE(script->stuck) << "step " << script->at;
    EXPECT_EQ(script->at, script->steps.size());
    *chosen = TextOf(p.p);
    return e;
  }
  // A step that waits for the common dialog and keeps it.
  std::function<bool()> WaitDialog() {
    return [this] {
      dialog_ = FindDialog(kTitle);
      return dialog_ != nullptr && Control(dialog_, IDOK) != nullptr;
    };
  }
  // A step that answers the message box over the dialog, after checking its text.
  std::function<bool()> Answer(const std::string& text, int button) {
    return [this, text, button] {
      HWND box = FindDialog("", dialog_);
      if (box == nullptr || BoxText(box).empty()) return false;
      EXPECT_EQ(BoxText(box), text);
      Press(box, button);
      return true;
    };
  }
  // A step that lets some ticks pass and checks the dialog is still up.
  std::function<bool()> StillUp(int ticks) {
    auto left = std::make_shared<int>(ticks);
    return [this, left] {
      if (--*left > 0) return false;
      EXPECT_TRUE(IsWindow(dialog_) && IsWindowVisible(dialog_));
      return true;
    };
  }

  panelkit::RunTimeFile runTime_;
  Tree tree_;
  FileDialogSeam seam_ = nullptr;
  HWND dialog_ = nullptr;
};

}  // namespace

// "Select Cur Dir" gives the folder shown, though the dialog itself reports cancel.
TEST_F(NativeFileDialogTest, SelectCurDirReturnsTheFolder) {
  Script s;
  s.steps = {WaitDialog(), [this] {
               HWND b = Control(dialog_, 100);
               if (b == nullptr) return false;
               char text[64] = {0};
               GetWindowTextA(b, text, sizeof text);
               EXPECT_STREQ(text, "Select Cur Dir");
               // What a person sees: the button where its template puts it, right of the middle.
               RECT br, dr;
               GetWindowRect(b, &br);
               GetWindowRect(dialog_, &dr);
               EXPECT_GT(br.left, (dr.left + dr.right) / 2);
               EXPECT_LE(br.right, dr.right);
               EXPECT_GT(br.top, dr.top);
               EXPECT_LE(br.bottom, dr.bottom);
               (void)panelkit::ShootClient(dialog_, "file-dialog-native");
               Click(b);
               return true;
             }};
  std::string chosen;
  EXPECT_EQ(Run(kFDBrowse | kFDChooseFolders | kFDChooseFiles | kFDOpen, &s, &chosen), kNoErr);
  EXPECT_EQ(chosen, tree_.At(""));
}

// An existing file is refused when files may not be chosen, and the dialog stays; Cancel is 43.
TEST_F(NativeFileDialogTest, RefusedChoiceKeepsTheDialogOpen) {
  Script s;
  s.steps = {WaitDialog(),
             [this] {
               TypeName(dialog_, "a.vi");
               Press(dialog_, IDOK);
               return true;
             },
             Answer("You may not select an existing file.", IDOK), StillUp(6),
             [this] {
               Press(dialog_, IDCANCEL);
               return true;
             }};
  std::string chosen;
  EXPECT_EQ(Run(kFDBrowse | kFDChooseFolders | kFDOpen, &s, &chosen), kErrCancelled);
  EXPECT_EQ(chosen, tree_.At("a.vi"));
}

// With a new name asked for, an existing file asks before it is replaced: No keeps the dialog,
// Yes takes it.
TEST_F(NativeFileDialogTest, ReplaceIsAskedAndAnswered) {
  const std::string question = tree_.At("a.vi") + "\nThis file already exists.\nDo you want to replace it?";
  auto ok = [this] {
    TypeName(dialog_, "a.vi");
    Press(dialog_, IDOK);
    return true;
  };
  Script s;
  s.steps = {WaitDialog(), ok, Answer(question, IDNO), StillUp(6), ok, Answer(question, IDYES)};
  std::string chosen;
  EXPECT_EQ(Run(kFDBrowse | kFDChooseFiles | kFDNewName, &s, &chosen, "x.vi"), kNoErr);
  EXPECT_EQ(chosen, tree_.At("a.vi"));
  // A name that does not exist is taken without a question.
  Script t;
  t.steps = {WaitDialog(), [this] {
               TypeName(dialog_, "new.vi");
               Press(dialog_, IDOK);
               return true;
             }};
  EXPECT_EQ(Run(kFDBrowse | kFDChooseFiles | kFDNewName, &t, &chosen), kNoErr);
  EXPECT_EQ(chosen, tree_.At("new.vi"));
}

// A file named as a VI library that is none is reported (entry 39) and the dialog comes again.
TEST_F(NativeFileDialogTest, FalseVILibraryIsReportedAndAskedAgain) {
  Script s;
  s.steps = {WaitDialog(),
             [this] {
               TypeName(dialog_, "fake.qlb");
               Press(dialog_, IDOK);
               return true;
             },
             [this] {
               // The dialog is shown anew after the report.
               HWND again = FindDialog(kTitle);
               if (again == nullptr || testkit::Alerts().empty()) return false;
               EXPECT_EQ(testkit::Alerts()[0], tree_.At("fake.qlb") + " is not a readable VI library.");
               dialog_ = again;
               return true;
             },
             StillUp(3),
             [this] {
               Press(dialog_, IDCANCEL);
               return true;
             }};
  std::string chosen;
  EXPECT_EQ(Run(kFDBrowse | kFDChooseFiles | kFDLibContainers | kFDOpen, &s, &chosen), kErrCancelled);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
}

// New... asks for a VI library's name: a bad name is refused over the name dialog, a good one
// is put in the name field with the library extension and chosen.
TEST_F(NativeFileDialogTest, NewAsksForALibraryName) {
  HWND box = nullptr;
  auto nameBox = [&box] {
    box = FindDialog("New VI Library");
    return box != nullptr && GetDlgItem(box, 501) != nullptr;
  };
  Script s;
  s.steps = {WaitDialog(),
             [this] {
               HWND b = Control(dialog_, 101);
               if (b == nullptr) return false;
               Click(b);
               return true;
             },
             nameBox,
             [&box] {
               SetDlgItemTextA(box, 501, "a:b");
               PostMessageA(box, WM_COMMAND, MAKEWPARAM(503, BN_CLICKED), 0);
               return true;
             },
             [] {
               // The reasons go where the tests' alerts go (the recorder stands in for the box).
               if (testkit::Alerts().empty()) return false;
               EXPECT_NE(testkit::Alerts()[0].find("a:b"), std::string::npos) << testkit::Alerts()[0];
               return true;
             },
             [&box] {
               EXPECT_TRUE(IsWindowVisible(box));
               SetDlgItemTextA(box, 501, "made");
               PostMessageA(box, WM_COMMAND, MAKEWPARAM(503, BN_CLICKED), 0);
               return true;
             }};
  std::string chosen;
  EXPECT_EQ(Run(kFDBrowse | kFDChooseFiles | kFDNewLibrary | kFDChooseLibraries, &s, &chosen), kNoErr);
  EXPECT_EQ(chosen, tree_.At("made.qlb"));
  // No library file is made by the name dialog.
  EXPECT_EQ(GetFileAttributesA(tree_.At("made.qlb").c_str()), INVALID_FILE_ATTRIBUTES);
}

// While the dialog is up its timer keeps the kernel's elements running.
TEST_F(NativeFileDialogTest, ElementsKeepRunningWhileTheDialogIsUp) {
  ASSERT_EQ(DeviceInit(), kNoErr);
  KernelSetDisableExecThreads(1);
  InitExec();
  RunTimeState.runningCount = 1;
  struct MG_PACKED StubSpace {
    DataSpace hdr;
    uInt32 callsLeft, id, setPriority;
    int16 priority;
    uInt16 pad;
    uInt32 thread, slice;
  };
  static_assert(offsetof(StubSpace, callsLeft) == 200);
  StubSpace stub{};
  stub.id = 1;
  stub.callsLeft = 400;
  stub.hdr.requestedPriority = 1;
  stub.hdr.call.ds = &stub.hdr;
  stub.hdr.call.priority = 1;
  stub.hdr.call.resume = reinterpret_cast<void*>(&KTYieldStub);
  EnqueueRunQ(&stub.hdr.call);
  Script s;
  s.steps = {WaitDialog(), [&stub] { return stub.callsLeft == 0; },
             [this] {
               EXPECT_TRUE(IsWindowVisible(dialog_));
               Press(dialog_, IDCANCEL);
               return true;
             }};
  std::string chosen;
  EXPECT_EQ(Run(kFDBrowse | kFDChooseFiles | kFDOpen, &s, &chosen), kErrCancelled);
  EXPECT_EQ(stub.callsLeft, 0u);
  RunTimeState.runningCount = 0;
  ShutdownExec();
}

// The checks of a chosen path, as the dialog's OK runs them: refused kinds are told in a box over
// the dialog; replacing asks only with a new name.
TEST_F(NativeFileDialogTest, ChoiceChecksByKindAndFlags) {
  const struct {
    const char* what;
    const char* rel;
    uInt32 flags;
    const char* message;  // nullptr: no box
    int answer;
    int32 result;
  } kCases[] = {
      {"folder without folders", "sub", kFDChooseFiles, "You may not select an existing directory.", IDOK, 1},
      {"folder with folders", "sub", kFDChooseFolders, nullptr, 0, 0},
      {"library without libraries", "fake.qlb", kFDChooseFiles, "You may not select an existing VI library.", IDOK, 1},
      {"library as a container", "fake.qlb", kFDLibContainers, nullptr, 0, 0},
      {"file without files", "a.vi", kFDChooseFolders, "You may not select an existing file.", IDOK, 1},
      {"file, replace: yes", "a.vi", kFDChooseFiles | kFDNewName,
       "\nThis file already exists.\nDo you want to replace it?", IDYES, 0},
      {"file, replace: no", "a.vi", kFDChooseFiles | kFDNewName,
       "\nThis file already exists.\nDo you want to replace it?", IDNO, 1},
      {"missing name with a new name", "none.vi", kFDChooseFiles | kFDNewName, nullptr, 0, 0},
      {"library name as container with a new name", "fake.qlb", kFDLibContainers | kFDNewName, nullptr, 0, 0},
  };
  HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string seen;
    Script s;
    if (c.message)
      s.steps = {[&] {
        HWND box = FindDialog("Checked", owner);
        if (box == nullptr) return false;
        seen = BoxText(box);
        Press(box, c.answer);
        return true;
      }};
    StartScript(&s);
    const int32 r = NativeCheckChoice(owner, c.flags, tree_.At(c.rel).c_str(), "Checked");
    StopScript();
    EXPECT_FALSE(s.stuck);
    EXPECT_EQ(r, c.result);
    if (c.message) {
      const std::string want = std::string(c.message).front() == '\n' ? tree_.At(c.rel) + c.message : c.message;
      EXPECT_EQ(seen, want);
    } else {
      EXPECT_TRUE(seen.empty());
    }
  }
  DestroyWindow(owner);
}

// ---- the own dialog: the rules of its buttons and rows ----

TEST(FileDialogRulesTest, KindsMayBeChosenAndOpenedByTheFlags) {
  const uInt32 kFiles = kFDChooseFiles, kDirs = kFDChooseFolders, kLibs = kFDChooseLibraries, kCont = kFDLibContainers;
  const struct {
    int32 kind;
    uInt32 flags;
    bool selectable, openable;
  } kCases[] = {
      {kFDKindFile, kFiles, true, false},
      {kFDKindFile, kDirs | kFDBrowse, false, false},
      {kFDKindFolder, kDirs, true, false},
      {kFDKindFolder, kFiles | kFDBrowse, false, true},
      {kFDKindFolder | kFDKindDot, kDirs | kFDBrowse, true, false},
      // A VI library is a file unless it is a container.
      {kFDKindLibrary, kFiles, true, false},
      {kFDKindLibrary, kFiles | kCont, false, true},
      {kFDKindLibrary, kLibs | kCont, true, true},
      {kFDKindLibrary | kFDKindDot, kLibs | kCont, true, false},
      {kFDKindLibrary, kDirs | kFDBrowse, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.flags));
    EXPECT_EQ(FDKindSelectable(c.kind, c.flags) != 0, c.selectable);
    EXPECT_EQ(FDKindOpenable(c.kind, c.flags) != 0, c.openable);
  }
}

TEST(FileDialogRulesTest, ButtonsFollowTheSelection) {
  constexpr int32 kOpen = 4, kOK = 5, kNormal = 0, kDim = 2;
  const uInt32 kFilesBrowse = kFDChooseFiles | kFDBrowse, kDirsBrowse = kFDChooseFolders | kFDBrowse;
  const struct {
    const char* what;
    int32 kind;
    bool row;
    uInt32 flags;
    FDButtons want;
  } kCases[] = {
      // Files only: item 8 is the default, "OK" for a file and "Open" for a container.
      {"file, files only", kFDKindFile, true, kFilesBrowse, {kOK, kNormal, kNormal, kFDItemOpen}},
      {"folder row, files only", kFDKindFolder, true, kFilesBrowse, {kOpen, kNormal, kNormal, kFDItemOpen}},
      {"typed name, files only", kFDKindFile, false, kFilesBrowse, {kOK, kNormal, kNormal, kFDItemOpen}},
      // Folders may be chosen: Select and Open each dimmed when they cannot act.
      {"folder row", kFDKindFolder, true, kDirsBrowse, {kOpen, kNormal, kNormal, kFDItemOpen}},
      {"folder typed", kFDKindFolder, false, kDirsBrowse, {kOpen, kNormal, kNormal, kFDItemSelect}},
      {"dot row", kFDKindFolder | kFDKindDot, true, kDirsBrowse, {kOpen, kNormal, kDim, kFDItemSelect}},
      {"file row", kFDKindFile, true, kDirsBrowse, {kOpen, kDim, kDim, kFDItemSelect}},
      {"folder row, no browse", kFDKindFolder, true, kFDChooseFolders, {kOpen, kNormal, kDim, kFDItemSelect}},
      {"library row, containers",
       kFDKindLibrary,
       true,
       kFDChooseLibraries | kFDLibContainers,
       {kOpen, kNormal, kNormal, kFDItemOpen}},
      {"library row, no containers", kFDKindLibrary, true, kDirsBrowse, {kOpen, kDim, kDim, kFDItemSelect}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const FDButtons b = FDButtonsFor(c.kind, c.row, c.flags);
    EXPECT_EQ(b.openText, c.want.openText);
    EXPECT_EQ(b.selectState, c.want.selectState);
    EXPECT_EQ(b.openState, c.want.openState);
    EXPECT_EQ(b.defaultItem, c.want.defaultItem);
  }
}

TEST(FileDialogRulesTest, RowsMatchTheTypeRing) {
  const FileTypeCode kVI = kTypeVI, kCtl = kTypeControl;
  // "View All", the three filters of 'FDFL' 131, "Custom Pattern".
  const std::vector<FDFilter> filters = {{"VIs & Controls", {kVI, kCtl}}, {"VIs", {kVI}}, {"Controls", {kCtl}}};
  const int32 kCount = 5;
  const DirTypeRecord vi{kDirIsFile | kDirTypeKnown, kVI}, ctl{kDirIsFile | kDirTypeKnown, kCtl};
  const DirTypeRecord untyped{kDirIsFile, kVI};
  const struct {
    const char* name;
    DirTypeRecord record;
    int32 value;
    const char* pattern;
    bool match;
  } kCases[] = {
      {"a.vi", vi, 0, "", true},
      {"notes.txt", untyped, 0, "", true},
      {"a.vi", vi, 1, "", true},
      {"k.ctl", ctl, 1, "", true},
      {"a.vi", vi, 2, "", true},
      {"k.ctl", ctl, 2, "", false},
      {"k.ctl", ctl, 3, "", true},
      // Only a known type counts.
      {"a.vi", untyped, 2, "", false},
      // The pattern, without case, with ` escaping a wildcard.
      {"K.CTL", ctl, 4, "*.ctl", true},
      {"a.vi", vi, 4, "*.ctl", false},
      {"a*b", untyped, 4, "a`*b", true},
      {"axb", untyped, 4, "a`*b", false},
      {"a.vi", vi, 4, "", true},
      // A value past the filters matches nothing.
      {"a.vi", vi, 7, "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value) + " " + c.pattern);
    EXPECT_EQ(FDRowMatchesType(P(c.name).data(), c.record, c.value, kCount, P(c.pattern).data(), filters) != 0,
              c.match);
  }
}

TEST(FileDialogRulesTest, RowsShowTheSymbolOfTheirEntry) {
  const struct {
    DirTypeRecord record;
    int32 symbol, kind;
  } kCases[] = {
      {{0, 0}, kFDSymFolder, kFDKindFolder},
      {{kDirTypeKnown, kVolHardDisk}, kFDSymHardDisk, kFDKindFolder},
      {{kDirTypeKnown, kVolServer}, kFDSymServer, kFDKindFolder},
      {{kDirTypeKnown, kVolFloppy}, kFDSymFloppy, kFDKindFolder},
      {{kDirIsFile, kTypeVI}, kFDSymFile, kFDKindFile},  // type not known
      {{kDirIsFile | kDirTypeKnown, kTypeVI}, kFDSymVI, kFDKindFile},
      {{kDirIsFile | kDirTypeKnown, kTypeControl}, kFDSymControl, kFDKindFile},
      {{kDirIsFile | kDirTypeKnown, kTypeSubroutine}, kFDSymSubroutine, kFDKindFile},
      {{kDirIsFile | kDirTypeKnown, MakeResType("QXDL")}, kFDSymDatalog, kFDKindFile},
      {{kDirIsFile | kDirTypeKnown, kTypeVILibrary}, kFDSymLibrary, kFDKindLibrary},
      {{kDirIsFile | kDirTypeKnown, MakeResType("TEXT")}, kFDSymFile, kFDKindFile},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.symbol);
    EXPECT_EQ(FDRowSymbol(c.record), c.symbol);
    EXPECT_EQ(FDSymbolKind(c.symbol), c.kind);
  }
  EXPECT_EQ(FDSymbolKind(kFDSymParent), kFDKindFolder);
  EXPECT_EQ(FDSymbolKind(kFDSymLibraryDot), kFDKindLibrary);
  EXPECT_EQ(FDSymbolKind(kFDSymSeparator), 0);
}

// ---- the own dialog in a real window ----

namespace {

constexpr char kOwnPrompt[] = "Choose for the test";

// The rows of the list as "name:symbol", separated by blanks.
std::string Rows(DialogHandle d) {
  std::string out;
  for (int32 i = 0, n = DlgListCount(d, kFDItemList); i < n; ++i) {
    Handle t = nullptr;
    std::string text;
    if (DlgListGetItemText(d, kFDItemList, i, &t) && t != nullptr) {
      int32 len = 0;
      std::memcpy(&len, *t, 4);
      text.assign(reinterpret_cast<const char*>(*t) + 4, size_t(len));
    }
    out += (out.empty() ? "" : " ") + text + ":" + std::to_string(DlgListGetItemTag(d, kFDItemList, i));
  }
  return out;
}
std::string Text(DialogHandle d, int32 item) {
  uInt8 p[256] = {0};
  DlgGetItemValue(d, item, kDlgValPStr, p);
  return PText(p);
}
void SetText(DialogHandle d, int32 item, const std::string& s) {
  std::vector<uInt8> p = P(s);
  (void)DlgSetItemValue(d, item, kDlgValPStr, p.data());
}
// An item operated to completion, as the panel reports it.
void Hit(DialogHandle d, int32 item) {
  WEvent ev{};
  ev.code = weDlgValueChanged;
  ev.window = HeapRoot(d)->window;
  ev.data[0] = uInt32(item);
  ev.data[1] = kDlgChangeDone;
  ASSERT_EQ(WPostEvent(&ev, 0, kWPostAnyLoop), kNoErr);
}
void PostEscape(DialogHandle d) {
  WEvent ev{};
  ev.code = weKey;
  ev.window = HeapRoot(d)->window;
  ev.data[3] = 27;
  ev.data[4] = uInt16(vkAscii);
  ASSERT_EQ(WPostEvent(&ev, 0, kWPostAnyLoop), kNoErr);
}
// The texts of a part's item list (a ring's part 12, a button's part 22), separated by "|".
std::string PartTexts(DialogHandle d, int32 item, int32 partId) {
  const ObjID part = OFindPart(d, PanelObj<FPDataControllerObject>(d, DlgGetItemObj(d, item))->control, partId, 0);
  if (part == 0) return "<none>";
  Handle list = PanelObj<MultiLabelObject>(d, part)->itemTexts;
  uInt32 n;
  std::memcpy(&n, *list, 4);
  std::string out;
  for (uInt32 i = 0, pos = 4; i < n; ++i) {
    const uInt8* t = reinterpret_cast<uInt8*>(*list) + pos;
    out.append(i ? "|" : "").append(reinterpret_cast<const char*>(t + 1), t[0]);
    pos += t[0] + 1u;
  }
  return out;
}
bool Hidden(DialogHandle d, int32 item) {
  return (ObjHdr(d, PanelObj<FPDataControllerObject>(d, DlgGetItemObj(d, item))->control)->flags & kObjHidden) != 0;
}
ObjID ListOf(DialogHandle d) { return PanelObj<FPDataControllerObject>(d, DlgGetItemObj(d, kFDItemList))->control; }
// The screen point of a list row's middle, and of an item's middle.
POINT RowPoint(DialogHandle d, int32 row) {
  Rect rows{};
  EXPECT_TRUE(LBGetRects(d, ListOf(d), &rows, nullptr));
  const ListboxData* data = LBGetData(d, ListOf(d));
  const int32 h = PanelObj<Listbox>(d, ListOf(d))->rowHeight;
  const Rect& panel = HeapRoot(d)->contentRect;
  POINT p{rows.left + 40 - panel.left, rows.top + (row - (data ? data->topRow : 0)) * h + h / 2 - panel.top};
  ClientToScreen(static_cast<HWND>((*HeapRoot(d)->window)->host), &p);
  return p;
}
POINT ItemPoint(DialogHandle d, int32 item) {
  const Rect b = ObjHdr(d, PanelObj<FPDataControllerObject>(d, DlgGetItemObj(d, item))->control)->bounds;
  const Rect& panel = HeapRoot(d)->contentRect;
  POINT p{(b.left + b.right) / 2 - panel.left, (b.top + b.bottom) / 2 - panel.top};
  ClientToScreen(static_cast<HWND>((*HeapRoot(d)->window)->host), &p);
  return p;
}
void ClickAt(POINT p) {
  panelkit::MoveMouse(p.x, p.y);
  panelkit::PressLeftButton();
}

class OwnFileDialogTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
  void SetUp() override {
    SetCursorPos(0, 0);
    ASSERT_NO_FATAL_FAILURE(panelkit::BeginWindowTest());
    // The controls' pictures and the listbox's row symbols (the sheet pictures), as start-up
    // makes them.
    ASSERT_NO_FATAL_FAILURE(pictures_.Make());
    startup_ = WStartupComplete();
    WSetStartupComplete(1);
    seam_ = SetFileDialogSeam(nullptr);
    for (int32 list = 0; list < 2; ++list) last_[list] = FDLastFolder(list);
    native_ = gQXPrefs[kPrefUseNativeFileDialog];
    gQXPrefs[kPrefUseNativeFileDialog] = 0;
    ASSERT_EQ(FInstallDefaultFileTypeTables(), kNoErr);
    SetErrorTextFile(RsrcRefnum(RunTimeState.runTimeRsrc));
    tree_.File("a.vi");
    tree_.File("knob.ctl");
    tree_.File("run.log");
    tree_.File("notes.txt");
    tree_.File("lib.qlb", std::string(reinterpret_cast<const char*>(kVilibLibrary), sizeof kVilibLibrary));
    tree_.File("secret.vi");
    SetFileAttributesA(tree_.At("secret.vi").c_str(), FILE_ATTRIBUTE_HIDDEN);
    tree_.Folder("sub");
    tree_.File("sub\\inner.vi");
    testkit::ClearAlerts();
    testkit::SetAlertAnswer(1);
  }
  void TearDown() override {
    StopScript();
    (void)ArcCloseCached();
    SetErrorTextFile(0);
    gQXPrefs[kPrefUseNativeFileDialog] = native_;
    // The recent folders and last folders the runs noted go again.
    for (int32 list = 0; list < 2; ++list) {
      for (const FDRecent& r : FDRecentPaths(list))
        if (r.text.rfind(tree_.At(""), 0) == 0) {
          OwnedPath p(r.text);
          FDRemoveRecentPath(list, p.p);
        }
      FDSetLastFolder(list, last_[list]);
    }
    SetFileDialogSeam(seam_);
    testkit::ClearAlerts();
    testkit::SetAlertAnswer(1);
    for (int32 i = 0; i < 3; ++i) (void)WEventLoop(0, 0);
    WSetStartupComplete(startup_);
    pictures_.Forget();
    panelkit::EndWindowTest();
  }
  // Runs FileDialog on the tree's folder with the steps; answers its result, and the chosen path
  // and name.
  MgErr Run(uInt32 flags, std::vector<std::function<bool()>> steps, std::string* chosen = nullptr,
            std::string* name = nullptr, int32 typeList = kFDFLNone, FileDialogFilterProc filter = nullptr) {
    OwnedPath p(tree_.At(""));
    std::vector<uInt8> n = P(name ? *name : "");
    n.resize(256);
    Script s;
    s.steps = std::move(steps);
    StartScript(&s);
    const MgErr e = FileDialog(kDlgCentre, kDlgCentre, P(kOwnPrompt).data(), p.p, n.data(), nullptr, flags, 0, filter,
                               nullptr, typeList);
    StopScript();
    EXPECT_FALSE(s.stuck) << "step " << s.at;
    EXPECT_EQ(s.at, s.steps.size());
    EXPECT_EQ(FDCurrentDialog(), nullptr);
    if (chosen) *chosen = TextOf(p.p);
    if (name) *name = PText(n.data());
    return e;
  }
  // A step that waits for the file dialog to be up (and no dialog over it).
  static std::function<bool()> Up() {
    return [] { return FDCurrentDialog() != nullptr && DlgCurrentModal() == FDCurrentDialog(); };
  }
  // A step that runs the action on the dialog once it is up.
  static std::function<bool()> Do(std::function<void(DialogHandle)> act) {
    return [act] {
      DialogHandle d = FDCurrentDialog();
      if (d == nullptr || DlgCurrentModal() != d) return false;
      act(d);
      return true;
    };
  }
  // A step that waits until the rows are these.
  static std::function<bool()> RowsAre(std::string want) {
    auto ticks = std::make_shared<int>(0);
    return [want, ticks] {
      DialogHandle d = FDCurrentDialog();
      if (d == nullptr || DlgCurrentModal() != d) return false;
      if (Rows(d) == want) return true;
      // Reported once the list had time to change.
      if (++*ticks == 40) ADD_FAILURE() << "rows: " << Rows(d) << "\nwant: " << want;
      return false;
    };
  }

  panelkit::RunTimeFile runTime_;
  panelkit::RunTimePictures pictures_;
  Tree tree_;
  FileDialogSeam seam_ = nullptr;
  uInt32 native_ = 0;
  Bool32 startup_ = 0;
  std::string last_[2];
};

// The rows of the tree's folder shown in browse mode, all types: the hidden file is left out.
const char kAllRows[] = "..:15 a.vi:21 knob.ctl:23 lib.qlb:26 notes.txt:13 run.log:22 sub:14";

}  // namespace

// A save dialog starts with no row selected and the name field in focus; an open dialog starts in
// the list. Escape and Cancel give 43.
TEST_F(OwnFileDialogTest, SaveStartsInTheNameOpenInTheList) {
  int32 focus = -1, row = 0;
  bool cancelShown = false, selectHidden = false, newHidden = false;
  std::string prompt, name = "a.vi";
  EXPECT_EQ(Run(kFDBrowse | kFDChooseFiles, {Do([&](DialogHandle d) {
                  focus = DlgGetKeyFocus(d);
                  (void)DlgGetListSelection(d, kFDItemList, &row, nullptr);
                  prompt = Text(d, kFDItemPrompt);
                  cancelShown = !Hidden(d, kFDItemCancel);
                  selectHidden = Hidden(d, kFDItemSelect);
                  newHidden = Hidden(d, kFDItemNew);
                  EXPECT_EQ(Rows(d), kAllRows);
                  PostEscape(d);
                })},
                nullptr, &name),
            kErrCancelled);
  EXPECT_EQ(focus, kFDItemName);
  EXPECT_EQ(row, -1);
  EXPECT_EQ(prompt, kOwnPrompt);
  EXPECT_TRUE(cancelShown);
  EXPECT_TRUE(selectHidden);
  EXPECT_TRUE(newHidden);
  // An open dialog: the list has the focus, the row of the name is selected; Cancel clicked.
  EXPECT_EQ(Run(kFDOpen | kFDBrowse | kFDChooseFiles, {Do([&](DialogHandle d) {
                  focus = DlgGetKeyFocus(d);
                  (void)DlgGetListSelection(d, kFDItemList, &row, nullptr);
                  ClickAt(ItemPoint(d, kFDItemCancel));
                })},
                nullptr, &name),
            kErrCancelled);
  EXPECT_EQ(focus, kFDItemList);
  EXPECT_EQ(row, 1);
  // Without Cancel, Escape leaves the dialog up; a name is still chosen.
  std::string chosen;
  name = "kept.vi";
  auto escapes = std::make_shared<int>(0);
  EXPECT_EQ(Run(kFDNoCancel | kFDBrowse | kFDChooseFiles,
                {Do([&](DialogHandle d) {
                   cancelShown = !Hidden(d, kFDItemCancel);
                   PostEscape(d);
                 }),
                 [escapes] { return ++*escapes == 10; }, Do([](DialogHandle d) { Hit(d, kFDItemOpen); })},
                &chosen, &name),
            kNoErr);
  EXPECT_FALSE(cancelShown);
  EXPECT_EQ(chosen, tree_.At("kept.vi"));
  EXPECT_TRUE(testkit::Alerts().empty());
}

// An existing folder's path typed and OK shows that folder; the type ring hides the files of
// other types while folders stay; choosing a file answers its path and name.
TEST_F(OwnFileDialogTest, TypedFolderIsShownAndTheTypeRingFilters) {
  std::string chosen, name;
  const std::string sub = tree_.At("sub");
  EXPECT_EQ(Run(kFDOpen | kFDBrowse | kFDChooseFiles,
                {RowsAre("..:15 a.vi:21 sub:14"), Do([](DialogHandle d) {
                   EXPECT_EQ(Text(d, kFDItemPattern), "*");
                   EXPECT_TRUE(Hidden(d, kFDItemPattern));
                   int32 v = 0;
                   (void)DlgSetItemValue(d, kFDItemTypeRing, kNumI32, &v);
                   Hit(d, kFDItemTypeRing);
                 }),
                 RowsAre(kAllRows), Do([](DialogHandle d) {
                   // "Custom Pattern" shows the pattern field.
                   int32 v = 2;
                   (void)DlgSetItemValue(d, kFDItemTypeRing, kNumI32, &v);
                   SetText(d, kFDItemPattern, "*.ctl");
                   Hit(d, kFDItemTypeRing);
                 }),
                 RowsAre("..:15 knob.ctl:23 sub:14"), Do([&](DialogHandle d) {
                   EXPECT_FALSE(Hidden(d, kFDItemPattern));
                   (void)DlgListSelect(d, kFDItemList, -1, 0);
                   SetText(d, kFDItemName, sub);
                   Hit(d, kFDItemOpen);
                 }),
                 // The pattern still holds: the folder's VI is not listed, but its name is taken.
                 RowsAre("..:15"), Do([](DialogHandle d) {
                   SetText(d, kFDItemName, "inner.vi");
                   Hit(d, kFDItemOpen);
                 })},
                &chosen, &name, kFDFLVIs),
            kNoErr);
  EXPECT_EQ(chosen, tree_.At("sub\\inner.vi"));
  EXPECT_EQ(name, "inner.vi");
  EXPECT_TRUE(testkit::Alerts().empty());
}

// Without browsing the dialog stays in its folder: going up shows entry 29 and the folder again.
TEST_F(OwnFileDialogTest, WithoutBrowsingTheFolderCannotBeLeft) {
  std::string chosen, name;
  EXPECT_EQ(Run(kFDOpen | kFDChooseFiles,
                {Do([](DialogHandle d) {
                   for (int32 item : {kFDItemVolumeRing, kFDItemEject, kFDItemNew, kFDItemSelect})
                     EXPECT_TRUE(Hidden(d, item)) << item;
                   // No ".." row, and the list has every type.
                   EXPECT_EQ(Rows(d), "a.vi:21 knob.ctl:23 lib.qlb:26 notes.txt:13 run.log:22 sub:14");
                   SetText(d, kFDItemName, "..");
                   Hit(d, kFDItemOpen);
                 }),
                 RowsAre("a.vi:21 knob.ctl:23 lib.qlb:26 notes.txt:13 run.log:22 sub:14"), Do([](DialogHandle d) {
                   SetText(d, kFDItemName, "a.vi");
                   (void)DlgListSelect(d, kFDItemList, -1, 0);
                   Hit(d, kFDItemOpen);
                 })},
                &chosen, &name),
            kNoErr);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0], "You must select something in the directory " + tree_.At("") + ".");
  EXPECT_EQ(chosen, tree_.At("a.vi"));
  EXPECT_EQ(name, "a.vi");
}

// With a new name asked for, an existing file asks before it is replaced: the second button keeps
// the dialog open, the first takes the file.
TEST_F(OwnFileDialogTest, ReplaceIsAskedAndTheSecondButtonKeepsTheDialog) {
  std::string chosen, name = "a.vi";
  bool disabled = false;
  EXPECT_EQ(Run(kFDNewName | kFDBrowse | kFDChooseFiles,
                {Do([&](DialogHandle d) {
                   // Existing entries are listed disabled; folders stay open.
                   (void)DlgListSelect(d, kFDItemList, 1, 0);
                   disabled = DlgGetListSelection(d, kFDItemList, nullptr, nullptr) == 0;
                   (void)DlgListSelect(d, kFDItemList, 6, 0);
                   disabled = disabled && DlgGetListSelection(d, kFDItemList, nullptr, nullptr) != 0;
                   (void)DlgListSelect(d, kFDItemList, -1, 0);
                   testkit::SetAlertAnswer(2);
                   Hit(d, kFDItemOpen);
                 }),
                 [] { return testkit::Alerts().size() == 1; }, Up(), Do([](DialogHandle d) {
                   EXPECT_EQ(Text(d, kFDItemName), "a.vi");
                   testkit::SetAlertAnswer(1);
                   Hit(d, kFDItemOpen);
                 })},
                &chosen, &name),
            kNoErr);
  EXPECT_TRUE(disabled);
  ASSERT_EQ(testkit::Alerts().size(), 2u);
  EXPECT_EQ(testkit::Alerts()[0], tree_.At("a.vi") + " exists already.  Do you want to replace it?");
  EXPECT_EQ(chosen, tree_.At("a.vi"));
  EXPECT_EQ(name, "a.vi");
}

// A double click on a VI library opens it: its members in sort order 2 (the top-level ones, a
// separator, the rest); a member is chosen from inside it.
TEST_F(OwnFileDialogTest, DoubleClickOpensAVILibrary) {
  std::string chosen, name;
  EXPECT_EQ(Run(kFDOpen | kFDBrowse | kFDChooseFiles | kFDLibContainers,
                {RowsAre(kAllRows), Do([](DialogHandle d) {
                   const POINT p = RowPoint(d, 3);
                   panelkit::MoveMouse(p.x, p.y);
                   panelkit::PressLeftButton();
                   panelkit::PressLeftButton();
                 }),
                 RowsAre("..:15 Big.vi:21 Main.vi:21 :-1 aux.vi:21 code.qsb:24 knob.ctl:23"), Do([](DialogHandle d) {
                   (void)DlgListSelect(d, kFDItemList, 2, 0);
                   Hit(d, kFDItemList);
                   Hit(d, kFDItemOpen);
                 })},
                &chosen, &name),
            kNoErr);
  EXPECT_EQ(chosen, tree_.At("lib.qlb\\Main.vi"));
  EXPECT_EQ(name, "Main.vi");
  // A '.qlb' that is no VI library is reported and the folder stays shown.
  tree_.File("fake.qlb", "not a library");
  EXPECT_EQ(Run(kFDOpen | kFDBrowse | kFDChooseFiles | kFDLibContainers,
                {Do([](DialogHandle d) {
                   (void)DlgListSelect(d, kFDItemList, DlgListFindText(d, kFDItemList, P("fake.qlb").data()), 0);
                   Hit(d, kFDItemOpen);
                 }),
                 [] { return testkit::Alerts().size() == 1; }, Do(PostEscape)}),
            kErrCancelled);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0], tree_.At("fake.qlb") + " is not a readable VI library.");
}

// New... asks for the name in its own dialog, creates the folder and moves into it.
TEST_F(OwnFileDialogTest, NewCreatesAFolderAndMovesIntoIt) {
  std::string prompt, defaultName;
  bool libraryHidden = false;
  EXPECT_EQ(
      Run(kFDNewFolder | kFDBrowse | kFDChooseFiles, {Do([](DialogHandle d) { Hit(d, kFDItemNew); }),
                                                      [&] {
                                                        DialogHandle nd = DlgCurrentModal();
                                                        if (nd == nullptr || nd == FDCurrentDialog()) return false;
                                                        prompt = Text(nd, 5);
                                                        defaultName = Text(nd, 1);
                                                        libraryHidden = Hidden(nd, 3);
                                                        SetText(nd, 1, "made");
                                                        Hit(nd, 2);
                                                        return true;
                                                      },
                                                      RowsAre("..:15"), Do([](DialogHandle d) { PostEscape(d); })}),
      kErrCancelled);
  EXPECT_EQ(prompt, "Name of new directory:");
  EXPECT_EQ(defaultName, "Untitled");
  EXPECT_TRUE(libraryHidden);
  EXPECT_EQ(GetFileAttributesA(tree_.At("made").c_str()) & FILE_ATTRIBUTE_DIRECTORY, DWORD(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_TRUE(testkit::Alerts().empty());
}

// A caller's filter procedure decides which files are listed; folders stay.
TEST_F(OwnFileDialogTest, FilterProcedureKeepsTheFilesItAccepts) {
  auto onlyNotes = [](Path p, void*) -> int32 {
    uInt8 n[256] = {0};
    return FPathLastName(p, n) == kNoErr && PText(n) == "notes.txt";
  };
  EXPECT_EQ(Run(kFDOpen | kFDBrowse | kFDChooseFiles, {RowsAre("..:15 notes.txt:13 sub:14"), Do(PostEscape)}, nullptr,
                nullptr, kFDFLNone, onlyNotes),
            kErrCancelled);
}

// What a person sees: the dialog browsing the tree, the path ring, rows with their symbols, a
// folder row selected, the type ring at "VIs", item 8 reading "Open".
TEST_F(OwnFileDialogTest, ScreenshotShowsTheRowsAndTheirSymbols) {
  struct Glyph {
    int32 row, symbol;
    Rect box;
    int32 ink = 0;
  };
  std::vector<Glyph> glyphs = {
      {6, kFDSymFolder, {}}, {1, kFDSymVI, {}}, {5, kFDSymDatalog, {}}, {3, kFDSymLibrary, {}}};
  bool saved = false, selectedBack = false;
  std::string open, ring;
  COLORREF back = 0, want = 0;
  std::vector<std::vector<COLORREF>> pixels(glyphs.size());
  // Every picture of the run-time, the listbox's symbols among them.
  panelkit::RunTimePictures all;
  all.Make();
  EXPECT_EQ(Run(kFDOpen | kFDBrowse | kFDLibContainers,
                {RowsAre(kAllRows), Do([](DialogHandle d) {
                   (void)DlgListSelect(d, kFDItemList, 6, 0);
                   Hit(d, kFDItemList);
                 }),
                 Do([&](DialogHandle d) {
                   HWND host = static_cast<HWND>((*HeapRoot(d)->window)->host);
                   RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                   panelkit::Pump(200);
                   const panelkit::Shot shot = panelkit::GrabClient(host, "file-dialog");
                   saved = shot.w > 0;
                   Rect rows{};
                   EXPECT_TRUE(LBGetRects(d, ListOf(d), &rows, nullptr));
                   const Rect& panel = HeapRoot(d)->contentRect;
                   const int32 h = PanelObj<Listbox>(d, ListOf(d))->rowHeight;
                   const COLORREF rowBack = shot.At(rows.right - 4 - panel.left, rows.top + h * 2 + h / 2 - panel.top);
                   for (size_t i = 0; i < glyphs.size(); ++i) {
                     Glyph& g = glyphs[i];
                     const int32 top = rows.top + g.row * h - panel.top, left = rows.left - panel.left;
                     for (int32 y = top; y < top + h; ++y)
                       for (int32 x = left; x < left + kListboxSymbolWidth; ++x) {
                         const COLORREF c = shot.At(x, y);
                         pixels[i].push_back(c);
                         if (c != rowBack && g.row != 6) ++g.ink;
                       }
                   }
                   // The selected row's back at its right end, against the listbox's colours.
                   ListboxColors normal{}, selected{}, dim{};
                   LBGetColors(d, ListOf(d), &normal, &selected, &dim, 0);
                   back = shot.At(rows.right - 4 - panel.left, rows.top + 6 * h + h / 2 - panel.top);
                   want = RGB((selected.back >> 16) & 0xFF, (selected.back >> 8) & 0xFF, selected.back & 0xFF);
                   selectedBack = back == want;
                   open = PartTexts(d, kFDItemOpen, 22);
                   int32 v = -1;
                   DlgGetItemValue(d, kFDItemTypeRing, kNumI32, &v);
                   ring = std::to_string(v) + " " + PartTexts(d, kFDItemTypeRing, 12);
                   PostEscape(d);
                 })},
                nullptr, nullptr, kFDFLVIs),
            kErrCancelled);
  all.Forget();
  EXPECT_TRUE(saved);
  EXPECT_EQ(open.substr(0, 5), "Open|");
  EXPECT_EQ(ring, "1 View All|VIs|Custom Pattern");
  EXPECT_TRUE(selectedBack) << std::hex << back << " " << want;
  for (size_t i = 1; i < glyphs.size(); ++i) EXPECT_GT(glyphs[i].ink, 10) << glyphs[i].symbol;
  // Each symbol has a glyph of its own.
  for (size_t i = 0; i < glyphs.size(); ++i)
    for (size_t j = i + 1; j < glyphs.size(); ++j) EXPECT_NE(pixels[i], pixels[j]) << i << " " << j;
}

// The path ring holds the folder's chain, "Drives" and the recent folders; a recent folder that
// no longer exists is reported when chosen and dropped from the list.
TEST_F(OwnFileDialogTest, PathRingDropsAMissingRecentFolder) {
  tree_.Folder("gone");
  {
    OwnedPath gone(tree_.At("gone"));
    FDAddRecentPath(0, gone.p);
  }
  ASSERT_TRUE(RemoveDirectoryA(tree_.At("gone").c_str()));
  std::string before, after;
  EXPECT_EQ(Run(kFDOpen | kFDBrowse | kFDChooseFiles,
                {Do([&](DialogHandle d) {
                   before = PartTexts(d, kFDItemPathRing, 12);
                   const int32 last = int32(std::count(before.begin(), before.end(), '|'));
                   (void)DlgSetItemValue(d, kFDItemPathRing, kNumI32, const_cast<int32*>(&last));
                   Hit(d, kFDItemPathRing);
                 }),
                 [] { return !testkit::Alerts().empty(); }, Do([&](DialogHandle d) {
                   after = PartTexts(d, kFDItemPathRing, 12);
                   int32 v = -1;
                   DlgGetItemValue(d, kFDItemPathRing, kNumI32, &v);
                   EXPECT_EQ(v, 0);
                   PostEscape(d);
                 })}),
            kErrCancelled);
  // The chain from the innermost name out, the root as text, "Drives", the separator, the recent
  // folders (shortened to 50 characters).
  const std::string base = tree_.At("");
  const std::string folder = base.substr(base.rfind('\\') + 1);
  EXPECT_EQ(before.substr(0, folder.size() + 1), folder + "|");
  EXPECT_NE(before.find("|C:\\|Drives|-|"), std::string::npos) << before;
  EXPECT_EQ(after.find("gone"), std::string::npos) << after;
  EXPECT_NE(before.find("gone"), std::string::npos) << before;
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(testkit::Alerts()[0], tree_.At("gone") + " does not exist.");
  for (const FDRecent& r : FDRecentPaths(0)) EXPECT_EQ(r.text.find("gone"), std::string::npos);
}

// Typed texts are parsed against the folder shown: a folder that does not exist is reported with
// the whole text when it ends with "\", else with the part before the name; a bad name gives the
// name check's message; the menu key with Up goes up and selects the folder it came from; a
// relative text with ".." names a file beside it.
TEST_F(OwnFileDialogTest, TypedTextsAndTheUpKey) {
  const std::string missing =
      tree_.At("nosuch") + " is not an existing directory. Please make sure this name is correct.";
  auto type = [](const std::string& text) {
    return Do([text](DialogHandle d) {
      (void)DlgListSelect(d, kFDItemList, -1, 0);
      SetText(d, kFDItemName, text);
      Hit(d, kFDItemOpen);
    });
  };
  auto alerts = [](size_t n) { return [n] { return testkit::Alerts().size() == n; }; };
  int32 row = -1;
  std::string chosen, name;
  EXPECT_EQ(
      Run(kFDBrowse | kFDChooseFiles,
          {type("nosuch\\"), alerts(1), type("nosuch\\x.vi"), alerts(2), type("a?b"), alerts(3), Up(),
           type(tree_.At("sub")), RowsAre("..:15 inner.vi:21"), Do([](DialogHandle d) {
             WEvent ev{};
             ev.code = weKey;
             ev.window = HeapRoot(d)->window;
             ev.data[2] = wmMk;
             ev.data[4] = uInt16(vkUp);
             ASSERT_EQ(WPostEvent(&ev, 0, kWPostAnyLoop), kNoErr);
           }),
           RowsAre(kAllRows), Do([&](DialogHandle d) { (void)DlgGetListSelection(d, kFDItemList, &row, nullptr); }),
           type("sub\\..\\made.vi")},
          &chosen, &name),
      kNoErr);
  ASSERT_GE(testkit::Alerts().size(), 3u);
  EXPECT_EQ(testkit::Alerts()[0], missing);
  EXPECT_EQ(testkit::Alerts()[1], missing);
  EXPECT_NE(testkit::Alerts()[2].find("a?b"), std::string::npos) << testkit::Alerts()[2];
  EXPECT_EQ(row, 6);
  EXPECT_EQ(chosen, tree_.At("made.vi"));
  EXPECT_EQ(name, "made.vi");
  // A text longer than the field holds is cut, and the name taken is one the path can hold.
  EXPECT_EQ(Run(kFDBrowse | kFDChooseFiles, {type(std::string(300, 'n'))}, &chosen, &name), kNoErr);
  EXPECT_GT(name.size(), 0u);
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(name.find_first_not_of('n'), std::string::npos);
  EXPECT_EQ(chosen, tree_.At(name));
}
