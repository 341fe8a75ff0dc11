// Finding VI files: folder trees made under the temporary folder with VI files and VI libraries,
// the search order (application library, expected folder, search path with "*" trees and the
// remembered folders, the user), the prompts answered through the file-dialog seam, and names
// that are refused.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "archive.h"
#include "config.h"
#include "filedlgs.h"
#include "filemgr.h"
#include "panelkit.h"
#include "findvi.h"
#include "memory.h"
#include "path.h"
#include "resource.h"
#include "support2.h"
#include "testkit.h"

namespace {

const FileTypeCode kVIStar = kTypeVIOrControl;
const FileTypeCode kQXIN = kTypeVI;
const FileTypeCode kQXCC = kTypeControl;
const FileTypeCode kQXSB = kTypeSubroutine;

std::string HostTemp() {
  char buf[MAX_PATH];
  DWORD n = GetTempPathA(MAX_PATH, buf);
  return std::string(buf, n);
}

Path PathOf(const std::string& text) {
  Path p = nullptr;
  EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(text.data()), int32(text.size()), &p), kNoErr);
  return p;
}

std::string TextOf(Path p) {
  char buf[kMaxNativePath + 1];
  if (FPathToNative(p, buf) != kNoErr) return "(bad path)";
  return buf;
}

using testkit::TextOfP;

using testkit::PName;

// What the file dialog is asked and how it answers: the files to choose in turn (a full path, or
// "" to cancel); once they run out the dialog cancels.
struct DialogScript {
  std::vector<std::string> answers;
  size_t next = 0;
  std::vector<std::string> prompts;
  std::vector<uInt32> flags;
  std::vector<int32> typeLists;
  std::vector<std::string> names;
  std::vector<std::string> folders;
};
DialogScript* gDialog = nullptr;

MgErr ScriptedDialog(const FileDialogRequest* req, Path chosen) {
  gDialog->prompts.emplace_back(req->prompt);
  gDialog->flags.push_back(req->flags);
  gDialog->typeLists.push_back(req->typeList);
  gDialog->names.emplace_back(req->defaultName);
  gDialog->folders.emplace_back(req->startFolder);
  if (gDialog->next >= gDialog->answers.size()) return kErrCancelled;
  std::string a = gDialog->answers[gDialog->next++];
  if (a.empty()) return kErrCancelled;
  Path p = PathOf(a);
  MgErr e = FPathCopy(chosen, p);
  EXPECT_EQ(FDisposePath(p), kNoErr);
  return e;
}

// The two-button questions: recorded, answered in turn (true once the answers run out).
std::vector<std::string> gQuestions;
std::vector<bool> gQuestionAnswers;
Bool32 RecordQuestion(ConstPStr message, ConstPStr b1, ConstPStr b2) {
  gQuestions.push_back(TextOfP(message) + " [" + TextOfP(b1) + "/" + TextOfP(b2) + "]");
  size_t i = gQuestions.size() - 1;
  return i < gQuestionAnswers.size() ? gQuestionAnswers[i] : true;
}

// The load-progress dialog: records the folders it is told of and answers in turn (1 afterwards).
std::vector<std::string> gProgressDirs;
std::vector<int32> gProgressAnswers;
size_t gProgressNext = 0;
int32 RecordProgress(int32 mode, ConstPStr, Path path, FileTypeCode) {
  EXPECT_EQ(mode, kLoadProgressSearching);
  gProgressDirs.push_back(path ? TextOf(path) : "(poll)");
  return gProgressNext < gProgressAnswers.size() ? gProgressAnswers[gProgressNext++] : 1;
}

std::vector<std::string> gOffered;
void RecordOffer(Path dir) { gOffered.push_back(TextOf(dir)); }

class FindVITest : public testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(RInit(), kNoErr);
    ASSERT_EQ(FInstallDefaultFileTypeTables(), kNoErr);
    runTime_.emplace();
    // The file dialog's texts, once read, stay loaded with the run-time file: read before the
    // zones count.
    std::string filterText;
    int32 preselect = 0;
    ASSERT_EQ(FileDialogFilterText(kFDFLVIs, nullptr, 0, &filterText, &preselect), kNoErr);
    static int serial = 0;
    base_ = HostTemp() + "qxfind" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++);
    ASSERT_TRUE(CreateDirectoryA(base_.c_str(), nullptr));
    dialog_ = DialogScript{};
    gDialog = &dialog_;
    savedDialog_ = SetFileDialogSeam(ScriptedDialog);
    SetFindVIAskProc(RecordQuestion);
    SetLoadProgressProc(nullptr);
    SetSearchPathOfferProc(nullptr);
    gQuestions.clear();
    gQuestionAnswers.clear();
    gProgressDirs.clear();
    gProgressAnswers.clear();
    gProgressNext = 0;
    gOffered.clear();
    // The library writer's chunk buffer is kept for the whole run: made before the zones count.
    std::string warm = At("warm");
    HANDLE h = CreateFileA(warm.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    Path wp = PathOf(warm);
    Handle packed = nullptr;
    ASSERT_EQ(ArcCompressFile(wp, &packed), kNoErr);
    EXPECT_EQ(AZDisposeHandle(packed), kNoErr);
    EXPECT_EQ(FDisposePath(wp), kNoErr);
    DeleteFileA(warm.c_str());
    balance_.emplace();
  }
  void TearDown() override {
    DisposeVISearchPath();
    EXPECT_EQ(ArcCloseCached(), kNoErr);
    EXPECT_EQ(CleanUpArchive(), kNoErr);
    DisposeKnownDirs();
    balance_.reset();
    runTime_.reset();
    SetFileDialogSeam(savedDialog_);
    SetFindVIAskProc(nullptr);
    SetLoadProgressProc(nullptr);
    SetSearchPathOfferProc(nullptr);
    gDialog = nullptr;
    testkit::RemoveTree(base_);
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

  // A resource file of the type (the folders are made first).
  void File(const std::string& rel, FileTypeCode type) {
    size_t cut = rel.rfind('\\');
    if (cut != std::string::npos) Dir(rel.substr(0, cut));
    Path p = PathOf(At(rel));
    ASSERT_EQ(RCreateFile(p, true, kCreatorQRVX, type, 0666), kNoErr);
    if (type == kQXIN || type == kQXCC) {
      // The VI record with its version word and the connector pane, which the library writer reads.
      RsrcRefnum r = 0;
      ASSERT_EQ(ROpenFile(p, kRsrcReadWrite, &r, nullptr, nullptr), kNoErr);
      Handle rec = AZNewHandleClear(412);
      ASSERT_TRUE(rec);
      const uInt8 version[4] = {0x04, 0x03, 0x80, 0x00};
      std::memcpy(*rec + kVIRecordVersionOffset, version, 4);
      EXPECT_EQ(RAdd(rec, r, kTypeVI, 0, PName("")), kNoErr);
      Handle pane = AZNewHandleClear(8);
      ASSERT_TRUE(pane);
      EXPECT_EQ(RAdd(pane, r, kTypeConPane, 0, PName("")), kNoErr);
      EXPECT_EQ(RCloseFile(r), kNoErr);
    }
    EXPECT_EQ(FDisposePath(p), kNoErr);
  }

  // A VI library made by the library writer, holding members of the types given.
  void Library(const std::string& rel, const std::vector<std::pair<std::string, FileTypeCode>>& members) {
    size_t cut = rel.rfind('\\');
    if (cut != std::string::npos) Dir(rel.substr(0, cut));
    Dir("_src");
    for (const auto& m : members) {
      File("_src\\" + m.first, m.second);
      Path member = PathOf(At(rel) + "\\" + m.first);
      Path src = PathOf(At("_src\\" + m.first));
      ArcPalettePos pos{-1, -1};
      uInt8 text[256];
      EXPECT_EQ(ArcAddMember(member, src, &pos, 0, text), kNoErr) << m.first;
      EXPECT_EQ(FDisposePath(member), kNoErr);
      EXPECT_EQ(FDisposePath(src), kNoErr);
      DeleteFileA(At("_src\\" + m.first).c_str());
    }
    RemoveDirectoryA(At("_src").c_str());
  }

  void SearchPath(const std::vector<std::string>& entries, int32 foundIndex = -1, Bool32 tree = 0) {
    Handle list = AZNewHandleClear(int32(4 + entries.size() * sizeof(Path)));
    ASSERT_TRUE(list);
    uInt32 n = uInt32(entries.size());
    std::memcpy(*list, &n, 4);
    for (size_t i = 0; i < entries.size(); ++i) {
      Path p = entries[i][0] == '<' ? PathOf(entries[i]) : PathOf(At(entries[i]));
      EXPECT_EQ(FSetPathType(p, kAbsPath), kNoErr);
      std::memcpy(*list + 4 + i * sizeof(Path), &p, sizeof p);
    }
    EXPECT_EQ(SetVISearchPath(list, foundIndex, tree), kNoErr);
    for (size_t i = 0; i < entries.size(); ++i) {
      Path p;
      std::memcpy(&p, *list + 4 + i * sizeof(Path), sizeof p);
      EXPECT_EQ(FDisposePath(p), kNoErr);
    }
    EXPECT_EQ(AZDisposeHandle(list), kNoErr);
  }

  struct Found {
    int32 result;
    std::string path;  // relative to the base when inside it
    int32 fromLibrary;
  };
  // Searches for the name expected in the folder (relative to the base).
  Found Search(const std::string& expectedDir, const std::string& name, FileTypeCode type) {
    Path p = PathOf(At(expectedDir) + "\\" + name);
    RsrcRefnum file = 0xDEAD;
    int32 fromLibrary = -1;
    Found f;
    f.result = FindVIResFile(p, PName(name), type, kRsrcReadOnly, &file, &fromLibrary);
    f.fromLibrary = fromLibrary;
    f.path = Relative(TextOf(p));
    if (f.result == kFindFound || f.result == kFindFoundNearby) {
      EXPECT_NE(file, 0u);
      EXPECT_EQ(RCloseFile(file), kNoErr);
    } else {
      EXPECT_EQ(file, 0u);
    }
    EXPECT_EQ(FDisposePath(p), kNoErr);
    return f;
  }
  std::string Relative(const std::string& full) const {
    return full.compare(0, base_.size() + 1, base_ + "\\") == 0 ? full.substr(base_.size() + 1) : full;
  }

  // The file dialogs read their type lists from the run-time's resource file (open around the
  // test's zone balance: the texts it loads stay loaded until the file closes).
  std::optional<panelkit::RunTimeFile> runTime_;
  std::string base_;
  DialogScript dialog_;
  FileDialogSeam savedDialog_ = nullptr;
  std::optional<testkit::ZoneBalance> balance_;
};

// ---- the search order ----

TEST_F(FindVITest, FindVISearchOrder) {
  File("caller\\near.vi", kQXIN);
  File("sp1\\near.vi", kQXIN);
  File("sp1\\plain.vi", kQXIN);
  File("sp2\\plain.vi", kQXIN);
  File("sp1\\sub\\hidden.vi", kQXIN);
  File("tree\\a\\b\\deep.vi", kQXIN);
  Library("tree\\a\\lib.qlb", {{"inlib.vi", kQXIN}, {"knob.ctl", kQXCC}});
  File("sp1\\ctl.vi", kQXCC);
  SearchPath({"sp1", "sp2", "tree\\*"});
  struct Case {
    const char* name;
    FileTypeCode type;
    int32 result;
    const char* path;
    int32 fromLibrary;
  };
  static const Case kCases[] = {
      // Next to the referring VI wins over the search path.
      {"near.vi", kVIStar, kFindFoundNearby, "caller\\near.vi", 0},
      // The first search-path entry that holds it.
      {"plain.vi", kVIStar, kFindFound, "sp1\\plain.vi", 0},
      // A "*" entry: two levels down, and inside a VI library below it.
      {"deep.vi", kVIStar, kFindFound, "tree\\a\\b\\deep.vi", 0},
      {"inlib.vi", kQXIN, kFindFound, "tree\\a\\lib.qlb\\inlib.vi", 1},
      {"knob.ctl", kVIStar, kFindFound, "tree\\a\\lib.qlb\\knob.ctl", 1},
      {"knob.ctl", kQXIN, kFindNotFound, "caller\\knob.ctl", -1},
      // An entry without "*" is searched by itself only.
      {"hidden.vi", kVIStar, kFindNotFound, "caller\\hidden.vi", -1},
      // A control under a VI's name: accepted for 'VI* ', refused for 'QXIN'.
      {"ctl.vi", kVIStar, kFindFound, "sp1\\ctl.vi", 0},
      {"ctl.vi", kQXIN, kFindNotFound, "caller\\ctl.vi", -1},
      {"ctl.vi", kQXCC, kFindFound, "sp1\\ctl.vi", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " as " + std::string(reinterpret_cast<const char*>(&c.type), 4));
    size_t asked = dialog_.prompts.size();
    Found f = Search("caller", c.name, c.type);
    EXPECT_EQ(f.result, c.result);
    EXPECT_EQ(f.path, c.path);
    if (c.fromLibrary >= 0) { EXPECT_EQ(f.fromLibrary, c.fromLibrary); }
    // Only an item that is not found anywhere is asked of the user (who cancels here).
    EXPECT_EQ(dialog_.prompts.size() - asked, c.result == kFindNotFound ? 1u : 0u);
  }
}

TEST_F(FindVITest, FindVIAppLibraryComesFirst) {
  File("caller\\main.vi", kQXIN);
  Library("app.qlb", {{"main.vi", kQXIN}, {"other.ctl", kQXCC}});
  // Another library's member of the same name but another type is typed by its own library.
  Library("libs\\l.qlb", {{"other.ctl", kQXIN}});
  SearchPath({"libs\\*"});
  // An executable that carries a built application: its trailer only.
  std::string exe = At("app.exe");
  uInt8 trailer[kAppTrailerSize] = {'A', 'P', 'P', 'B', 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  HANDLE h = CreateFileA(exe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  WriteFile(h, trailer, sizeof trailer, &put, nullptr);
  CloseHandle(h);
  Path libPath = PathOf(At("app.qlb"));
  RsrcRefnum lib = 0;
  ASSERT_EQ(ArcOpenLibrary(&lib, libPath, nullptr, nullptr), kNoErr);
  ArcSetAppLibrary(lib);
  struct Case {
    bool built;
    const char* name;
    FileTypeCode type;
    int32 result;
    int32 fromLibrary;
  };
  // clang-format off
  static const Case kCases[] = {
      {true, "main.vi", kVIStar, kFindFound, 1},
      {false, "main.vi", kVIStar, kFindFoundNearby, 0},  // not a built application
      {true, "other.ctl", kQXIN, kFindFound, 1},  // the member's type is checked: the other library's
      {true, "other.ctl", kQXCC, kFindFound, 1},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ConfigSetExecutablePath(c.built ? exe.c_str() : nullptr);
    Found f = Search("caller", c.name, c.type);
    EXPECT_EQ(f.result, c.result);
    if (c.fromLibrary >= 0) { EXPECT_EQ(f.fromLibrary, c.fromLibrary); }
    if (c.type == kQXIN && std::strcmp(c.name, "other.ctl") == 0) {
      EXPECT_EQ(f.path, "libs\\l.qlb\\other.ctl");
    } else if (c.result == kFindFound) {
      // The path names the member inside the running executable.
      EXPECT_EQ(f.path.substr(f.path.size() - std::strlen(c.name) - 1), std::string("\\") + c.name);
    }
  }
  ConfigSetExecutablePath(nullptr);
  ArcSetAppLibrary(0);
  EXPECT_EQ(ArcCloseLibrary(lib), kNoErr);
  EXPECT_EQ(FDisposePath(libPath), kNoErr);
}

TEST_F(FindVITest, FindVISymbolicEntriesAndProgress) {
  File("lib\\user.lib\\tools\\util.vi", kQXIN);
  Dir("lib\\user.lib\\empty");
  Path libDefault = PathOf(At("lib"));
  ASSERT_EQ(SetKnownDirDefaults(libDefault, nullptr, nullptr), kNoErr);
  SearchPath({"<foundvi>", "<userlib>\\*", "<vilib>"}, 0, 0);
  gProgressAnswers = {};
  SetLoadProgressProc(RecordProgress);
  Found f = Search("caller", "util.vi", kVIStar);
  EXPECT_EQ(f.result, kFindFound);
  EXPECT_EQ(f.path, "lib\\user.lib\\tools\\util.vi");
  // Every folder searched is reported, in listing order; the expected folder is not.
  std::vector<std::string> want = {At("lib\\user.lib"), At("lib\\user.lib\\empty"), At("lib\\user.lib\\tools")};
  EXPECT_EQ(gProgressDirs, want);
  // A status answer ends the search at once and is handed back.
  ClearRememberedDirs();
  for (int32 answer : {kFindSkip, kFindStop, kFindWithoutMissing}) {
    SCOPED_TRACE(answer);
    gProgressDirs.clear();
    gProgressAnswers = {1, answer};
    gProgressNext = 0;
    size_t asked = dialog_.prompts.size();
    Found g = Search("caller", "none.vi", kVIStar);
    EXPECT_EQ(g.result, answer);
    EXPECT_EQ(gProgressDirs.size(), 2u);
    EXPECT_EQ(dialog_.prompts.size(), asked);
  }
  ClearRememberedDirs();
  EXPECT_EQ(FDisposePath(libDefault), kNoErr);
}

TEST_F(FindVITest, FindVIRemembersFolders) {
  File("a\\two.vi", kQXIN);
  File("b\\one.vi", kQXIN);
  File("b\\two.vi", kQXIN);
  File("b\\sub\\three.vi", kQXIN);
  File("a\\three.vi", kQXIN);
  for (Bool32 tree : {0, 1}) {
    SCOPED_TRACE(tree);
    SearchPath({"<foundvi>", "a", "b"}, 0, tree);
    EXPECT_EQ(Search("caller", "one.vi", kVIStar).path, "b\\one.vi");
    ASSERT_TRUE(RememberedDirs());
    Path first;
    std::memcpy(&first, *RememberedDirs() + 4, sizeof first);
    // A "*" is no name of the host's: the folder's text and the last name apart.
    uInt8 last[256];
    ASSERT_EQ(FPathLastName(first, last), kNoErr);
    Path folder = FEmptyPath(nullptr);
    ASSERT_EQ(FStripLastName(first, folder), kNoErr);
    EXPECT_EQ(tree ? Relative(TextOf(folder)) + "\\" + TextOfP(last) : Relative(TextOf(first)), tree ? "b\\*" : "b");
    EXPECT_EQ(FDisposePath(folder), kNoErr);
    // The folder found earlier in this load is searched before the rest of the path.
    EXPECT_EQ(Search("caller", "two.vi", kVIStar).path, "b\\two.vi");
    EXPECT_EQ(Search("caller", "three.vi", kVIStar).path, tree ? "b\\sub\\three.vi" : "a\\three.vi");
    ClearRememberedDirs();
    EXPECT_EQ(RememberedDirs(), nullptr);
    EXPECT_EQ(Search("caller", "two.vi", kVIStar).path, "a\\two.vi");
    ClearRememberedDirs();
  }
  // A position past the end of the path searches the remembered folders last.
  File("else\\five.vi", kQXIN);
  File("else\\six.vi", kQXIN);
  SearchPath({"a", "b"}, 7, 0);
  EXPECT_EQ(Search("caller", "one.vi", kVIStar).path, "b\\one.vi");
  EXPECT_EQ(Search("caller", "two.vi", kVIStar).path, "a\\two.vi");
  dialog_.answers = {At("else\\five.vi")};
  EXPECT_EQ(Search("caller", "five.vi", kVIStar).path, "else\\five.vi");
  size_t asked = dialog_.prompts.size();
  EXPECT_EQ(Search("caller", "six.vi", kVIStar).path, "else\\six.vi");
  EXPECT_EQ(dialog_.prompts.size(), asked);
  ClearRememberedDirs();
  // Without a position the list is inactive: nothing is remembered.
  SearchPath({"a", "b"});
  EXPECT_EQ(Search("caller", "one.vi", kVIStar).path, "b\\one.vi");
  EXPECT_EQ(RememberedDirs(), nullptr);
}

TEST_F(FindVITest, FindVITreeDepthIsBounded) {
  std::string deep = "t";
  for (int i = 1; i <= kFindMaxTreeDepth; ++i) deep += "\\d";
  File(deep + "\\edge.vi", kQXIN);
  File(deep + "\\d\\past.vi", kQXIN);
  SearchPath({"t\\*"});
  EXPECT_EQ(Search("caller", "edge.vi", kVIStar).result, kFindFound);
  EXPECT_EQ(Search("caller", "past.vi", kVIStar).result, kFindNotFound);
}

// ---- the user ----

TEST_F(FindVITest, FindVIAsksTheUser) {
  File("else\\found.vi", kQXIN);
  {
    std::string junk = At("else\\junk.vi");
    HANDLE h = CreateFileA(junk.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  SetSearchPathOfferProc(RecordOffer);
  const std::string refusal = "The file junk.vi is not a VI.\r\nSelect another? [Yes/No]";
  const std::string offer = "Do you wish to add the directory \"" + At("else") + "\" to your search path? [Yes/No]";
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<bool> questionAnswers;
    std::vector<int32> progress;  // answers after a cancel
    int32 result;
    const char* path;
    std::vector<std::string> questions;
    size_t dialogs;
  };
  // clang-format off
  const Case kCases[] = {
      {"chosen", {At("else\\found.vi")}, {false}, {}, kFindFound, "else\\found.vi", {offer}, 1},
      {"refused then chosen", {At("else\\junk.vi"), At("else\\found.vi")}, {true, true}, {}, kFindFound,
       "else\\found.vi", {refusal, offer}, 2},
      {"refused and given up", {At("else\\junk.vi")}, {false}, {}, kFindNotFound, "caller\\lost.vi", {refusal}, 1},
      {"cancelled", {}, {}, {}, kFindNotFound, "caller\\lost.vi", {}, 1},
      {"cancel, skip", {}, {}, {-1, 1, kFindSkip}, kFindNotFound, "caller\\lost.vi", {}, 1},
      {"cancel, stop", {}, {}, {kFindStop}, kFindStop, "caller\\lost.vi", {}, 1},
      {"cancel, without missing", {}, {}, {kFindWithoutMissing}, kFindWithoutMissing, "caller\\lost.vi", {}, 1},
      {"cancel, browse, chosen", {"", At("else\\found.vi")}, {false}, {kFindBrowse}, kFindFound, "else\\found.vi",
       {offer}, 2},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    dialog_ = DialogScript{};
    dialog_.answers = c.files;
    gQuestions.clear();
    gQuestionAnswers = c.questionAnswers;
    gOffered.clear();
    gProgressAnswers = c.progress;
    gProgressNext = 0;
    SetLoadProgressProc(c.progress.empty() ? nullptr : RecordProgress);
    Found f = Search("caller", "lost.vi", kVIStar);
    EXPECT_EQ(f.result, c.result);
    EXPECT_EQ(f.path, c.path);
    EXPECT_EQ(gQuestions, c.questions);
    EXPECT_EQ(dialog_.prompts.size(), c.dialogs);
    for (const std::string& p : dialog_.prompts) EXPECT_EQ(p, "Please find the VI named \"lost.vi\"");
    for (uInt32 fl : dialog_.flags) EXPECT_EQ(fl, 0x148u);
    for (const std::string& n : dialog_.names) EXPECT_EQ(n, "lost.vi");
    // "Yes" offers the folder to the preferences.
    bool offered = !c.questions.empty() && c.questions.back() == offer && c.questionAnswers.back();
    EXPECT_EQ(gOffered.size(), offered ? 1u : 0u);
  }
  // With a remembered list active the folder is remembered instead of offered.
  SearchPath({"<foundvi>"}, 0, 0);
  dialog_ = DialogScript{};
  dialog_.answers = {At("else\\found.vi")};
  gQuestions.clear();
  SetLoadProgressProc(nullptr);
  EXPECT_EQ(Search("caller", "lost.vi", kVIStar).result, kFindFound);
  EXPECT_TRUE(gQuestions.empty());
  ASSERT_TRUE(RememberedDirs());
  EXPECT_EQ(Search("caller", "found.vi", kVIStar).path, "else\\found.vi");
  EXPECT_EQ(dialog_.prompts.size(), 1u);
}

TEST_F(FindVITest, FindVIFilePrompts) {
  File("x\\c.ctl", kQXCC);
  File("x\\s.qsb", kQXSB);
  File("x\\d.log", MakeResType("QXDL"));
  struct Case {
    FileTypeCode type;
    const char* name;
    const char* file;  // chosen, of another type than asked when refused
    const char* prompt;
    int32 typeList;
    const char* refusal;
  };
  static const Case kCases[] = {
      {kVIStar, nullptr, "x\\c.ctl", "Choose the VI to open:", kFDFLVIsAndControls, nullptr},
      {kQXIN, "v.vi", "x\\c.ctl", "Please find the VI named \"v.vi\"", kFDFLVIs,
       "The file c.ctl is not a VI.\r\nSelect another?"},
      {kQXCC, nullptr, "x\\s.qsb", "Choose a custom control to open:", kFDFLControls,
       "The file s.qsb is not a custom control.\r\nSelect another?"},
      {kQXCC, "t.ctl", "x\\c.ctl", "Please find the Type Definition named \"t.ctl\"", kFDFLControls, nullptr},
      {kQXSB, nullptr, "x\\c.ctl", "Choose a code resource file:", kFDFLSubroutines,
       "The file c.ctl is not a subroutine.\r\nSelect another?"},
      {kQXSB, "s.qsb", "x\\s.qsb", "Please find the file of type QXSB named \"s.qsb\"", kFDFLSubroutines, nullptr},
      {MakeResType("QXDL"), nullptr, "x\\c.ctl", "Choose a file of type QXDL to open:", kFDFLNone,
       "The selected file was not of type QXDL.\r\nSelect another?"},
      {MakeResType("QXDL"), "d.log", "x\\d.log", "Please find the file of type QXDL named \"d.log\"", kFDFLNone,
       nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.prompt);
    dialog_ = DialogScript{};
    dialog_.answers = {At(c.file)};
    gQuestions.clear();
    gQuestionAnswers = {false};
    Path p = PathOf(At("x\\start.vi"));
    int32 r = c.name ? FindVIFile(p, c.type, PName(c.name)) : FindVIFile(p, c.type, nullptr);
    ASSERT_EQ(dialog_.prompts.size(), 1u);
    EXPECT_EQ(dialog_.prompts[0], c.prompt);
    EXPECT_EQ(dialog_.typeLists[0], c.typeList);
    EXPECT_EQ(r, c.refusal ? kFindSkip : kFindFound);
    EXPECT_EQ(Relative(TextOf(p)), c.refusal ? "x\\start.vi" : c.file);
    if (c.refusal) {
      ASSERT_EQ(gQuestions.size(), 1u);
      EXPECT_EQ(gQuestions[0], std::string(c.refusal) + " [Yes/No]");
    } else {
      EXPECT_TRUE(gQuestions.empty());
    }
    EXPECT_EQ(FDisposePath(p), kNoErr);
  }
}

// ---- the file test and the control library ----

TEST_F(FindVITest, FindVIFileIsVIType) {
  File("vi.vi", kQXIN);
  File("ctl.ctl", kQXCC);
  Library("lib.qlb", {{"m.vi", kQXIN}, {"k.ctl", kQXCC}});
  {
    std::string plain = At("plain.vi");
    HANDLE h = CreateFileA(plain.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    WriteFile(h, "not a resource file", 19, &put, nullptr);
    CloseHandle(h);
  }
  struct Case {
    const char* file;
    FileTypeCode type;
    Bool32 want;
  };
  // clang-format off
  static const Case kCases[] = {
      {"vi.vi", kVIStar, 1},      {"vi.vi", kQXIN, 1},         {"vi.vi", kQXCC, 0},
      {"ctl.ctl", kVIStar, 1},    {"ctl.ctl", kQXIN, 0},       {"lib.qlb\\m.vi", kQXIN, 1},
      {"lib.qlb\\k.ctl", kVIStar, 1}, {"lib.qlb\\k.ctl", kQXIN, 0}, {"lib.qlb\\none.vi", kVIStar, 0},
      {"lib.qlb", kVIStar, 0},    {"lib.qlb", kTypeVILibrary, 1}, {"missing.vi", kVIStar, 0},
      {"plain.vi", kVIStar, 0},   {"", kVIStar, 0},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    Path p = PathOf(At(c.file));
    EXPECT_EQ(FileIsVIType(p, c.type), c.want);
    EXPECT_EQ(FDisposePath(p), kNoErr);
  }
}

TEST_F(FindVITest, FindVIInDirOrCtrlLib) {
  File("caller\\near.qsb", kQXSB);
  File("lib\\control.lib\\x\\y\\far.qsb", kQXSB);
  File("lib\\control.lib\\wrong.qsb", kQXIN);
  Path libDefault = PathOf(At("lib"));
  ASSERT_EQ(SetKnownDirDefaults(libDefault, nullptr, nullptr), kNoErr);
  struct Case {
    const char* name;
    int32 result;
    const char* path;
  };
  static const Case kCases[] = {
      {"near.qsb", kFindFoundNearby, "caller\\near.qsb"},
      {"far.qsb", kFindFound, "lib\\control.lib\\x\\y\\far.qsb"},
      {"wrong.qsb", kFindNotFound, "caller\\wrong.qsb"},
      {"..\\caller\\near.qsb", kFindNotFound, nullptr},  // refused: the path stays
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Path p = PathOf(At("caller") + "\\" + c.name);
    std::string before = Relative(TextOf(p));
    RsrcRefnum file = 0xDEAD;
    EXPECT_EQ(FindInDirOrCtrlLib(p, PName(c.name), kQXSB, kRsrcReadOnly, &file), c.result);
    EXPECT_EQ(Relative(TextOf(p)), c.path ? c.path : before);
    if (c.result != kFindNotFound) {
      EXPECT_EQ(RCloseFile(file), kNoErr);
    } else {
      EXPECT_EQ(file, 0u);
    }
    EXPECT_EQ(FDisposePath(p), kNoErr);
  }
  EXPECT_EQ(FDisposePath(libDefault), kNoErr);
}

// ---- names that are refused ----

TEST_F(FindVITest, FindVIRefusesNamesThatAreNotPlain) {
  File("x.vi", kQXIN);
  File("caller\\sub\\y.vi", kQXIN);
  File("caller\\ok.vi", kQXIN);
  SearchPath({"caller\\*"});
  // clang-format off
  static const char* const kRefused[] = {
      "",  ".", "..", "..\\x.vi", "../x.vi", "sub\\y.vi", "sub/y.vi", "c:x.vi", "x\001.vi", "ok.vi\n",
      "CON", "aux.vi", "a*.vi", "a?.vi",
  };
  // clang-format on
  for (const char* name : kRefused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(FindVIPlainName(PName(name)));
    Found f = Search("caller", name, kVIStar);
    EXPECT_EQ(f.result, kFindNotFound);
    // Not even the user is asked about such a name.
    EXPECT_TRUE(dialog_.prompts.empty());
    Path dir = PathOf(At("caller"));
    RsrcRefnum file = 0xDEAD;
    EXPECT_EQ(LookInDirTree(dir, PName(name), kVIStar, kRsrcReadOnly, &file, 0, nullptr), kFindNotFound);
    EXPECT_EQ(file, 0u);
    EXPECT_EQ(TextOf(dir), At("caller"));
    EXPECT_EQ(FDisposePath(dir), kNoErr);
  }
  for (const char* name : {"ok.vi", "a b.vi", "x.y.z", "..vi", "name with \"'quotes'\""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(std::string(name).find('"') == std::string::npos, bool(FindVIPlainName(PName(name))));
  }
  EXPECT_EQ(Search("caller", "ok.vi", kVIStar).result, kFindFoundNearby);
}

// ---- the file dialog ----

TEST_F(FindVITest, FindVIFileDialogRequests) {
  // A filter procedure (the seam stands for the common dialog, which has none) and a nonzero
  // reserved word are refused before anything is shown.
  Path p = PathOf(At("start.vi"));
  uInt8 name[256] = {0};
  auto keep = [](Path, void*) -> int32 { return 1; };
  EXPECT_EQ(FileDialog(0, 0, nullptr, p, name, nullptr, 0x148, 0, keep, nullptr, -1), kErrNotSupported);
  EXPECT_EQ(FileDialog(0, 0, nullptr, p, name, nullptr, 0x148, 1, nullptr, nullptr, -1), kErrBadArg);
  EXPECT_TRUE(dialog_.prompts.empty());
  // The seam sees the start folder (cut back to one that exists) and the default name; the name
  // buffer receives the chosen name.
  File("chosen.vi", kQXIN);
  dialog_.answers = {At("chosen.vi")};
  Path deep = PathOf(At("no\\such\\folder\\start.vi"));
  PasStrCopy(name, PName("start.vi"));
  EXPECT_EQ(FileDialog(-32768, -32768, PName("Pick"), deep, name, nullptr, 0x148, 0, nullptr, nullptr, kFDFLVIs),
            kNoErr);
  EXPECT_EQ(TextOfP(name), "chosen.vi");
  EXPECT_EQ(TextOf(deep), At("chosen.vi"));
  ASSERT_EQ(dialog_.prompts.size(), 1u);
  EXPECT_EQ(dialog_.prompts[0], "Pick");
  EXPECT_EQ(dialog_.names[0], "start.vi");
  EXPECT_EQ(dialog_.folders[0], At(""));
  EXPECT_EQ(FileDialog(-32768, -32768, nullptr, deep, name, nullptr, 0x148, 0, nullptr, nullptr, -1), kErrCancelled);
  EXPECT_EQ(TextOf(deep), At("chosen.vi"));
  EXPECT_EQ(FDisposePath(deep), kNoErr);
  EXPECT_EQ(FDisposePath(p), kNoErr);
}

}  // namespace
