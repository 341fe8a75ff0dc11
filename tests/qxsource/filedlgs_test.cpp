// File dialogs: the type lists and the common dialog's filter text, the path messages, the recent
// folders, the checks of a chosen name, and the common dialog itself in a real window under Xvfb
// driven through its name field and posted commands.
#include <windows.h>
#include <commdlg.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "data.h"
#include "device.h"
#include "exec.h"
#include "filedlgs.h"
#include "filemgr.h"
#include "gencode.h"
#include "kernel.h"
#include "memory.h"
#include "panelkit.h"
#include "qxinit.h"
#include "showerr.h"
#include "testkit.h"
#include "window.h"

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
