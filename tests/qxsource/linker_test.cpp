// The linker over VIs made by the VI builder: a caller and its subVI linked in either load
// order, a reentrant subVI's clones (one per calling site, disposed with their sites, and the
// fault of a clone that cannot be made), callers marked unrunnable by a missing or mismatched
// subVI, references added and removed one site at a time, refused link information, and every
// failed allocation of a nested load leaving nothing behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "device.h"
#include "exec.h"
#include "eventq.h"
#include "filemgr.h"
#include "fixtures/load_fixtures.inc"
#include "gencode.h"
#include "initlink.h"
#include "instr.h"
#include "linker.h"
#include "linkperm.h"
#include "load.h"
#include "memory.h"
#include "resource.h"
#include "testkit.h"
#include "typemgr.h"
#include "vicode_corrupt.h"
#include "window.h"

namespace {

using Bytes = std::vector<uInt8>;

template <size_t N> Bytes B(const unsigned char (&a)[N]) { return Bytes(a, a + N); }

struct PS {
  uInt8 b[256];
  explicit PS(const std::string& s) {
    b[0] = uInt8(s.size());
    std::memcpy(b + 1, s.data(), s.size());
  }
  operator ConstPStr() const { return b; }
};

// A VI file in the temporary folder, removed with the object.
class TempVI {
 public:
  explicit TempVI(const Bytes& bytes) {
    static int serial = 0;
    char dir[MAX_PATH + 1];
    GetTempPathA(sizeof dir, dir);
    name_ =
        std::string(dir) + "qxlink" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++) + ".vi";
    HANDLE f = CreateFileA(name_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    EXPECT_TRUE(WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr));
    CloseHandle(f);
  }
  ~TempVI() { DeleteFileA(name_.c_str()); }
  const std::string& Name() const { return name_; }
  Path NewPath() const {
    Path p = nullptr;
    EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(name_.data()), int32(name_.size()), &p), kNoErr);
    return p;
  }
  RsrcRefnum Open() const {
    Path p = NewPath();
    RsrcRefnum r = 0;
    EXPECT_EQ(ROpenFile(p, kRsrcReadOnly, &r, nullptr, nullptr), kNoErr);
    EXPECT_EQ(FDisposePath(p), kNoErr);
    return r;
  }

 private:
  std::string name_;
};

int32 LoadBytes(const Bytes& bytes, VIRecordHandle* vi) {
  TempVI file(bytes);
  return LoadInstrument(file.NewPath(), 0, nullptr, file.Open(), vi, 0);
}

// The grow-zone procedure of a full memory: it declines and arms the failure of the next
// allocation again.
int32 DeclineGrowth(uInt32, int32) {
  MemFailNthAllocation(1);
  return 0;
}

// The files the VI class's load method finds by name while a test runs; it loads them as the
// load side does (the VI under its own name), and counts its calls.
std::map<std::string, Bytes> gFiles;
int32 gLoadCalls;

int32 TestLoadMethod(ConstPStr name, Path, Path, ResType, TypeDescriptor*, int32) {
  ++gLoadCalls;
  auto it = gFiles.find(std::string(reinterpret_cast<const char*>(name) + 1, name[0]));
  if (it == gFiles.end()) return kFindNotFound;
  // Memory may be failing on purpose here: what cannot be had loads nothing.
  TempVI file(it->second);
  const std::string& where = file.Name();
  Path p = nullptr, p2 = nullptr;
  RsrcRefnum r = 0;
  const bool opened = FTextToPath(reinterpret_cast<const uInt8*>(where.data()), int32(where.size()), &p) == kNoErr &&
                      FTextToPath(reinterpret_cast<const uInt8*>(where.data()), int32(where.size()), &p2) == kNoErr &&
                      ROpenFile(p2, kRsrcReadOnly, &r, nullptr, nullptr) == kNoErr;
  if (p2 != nullptr) FDisposePath(p2);
  if (!opened) {
    if (p != nullptr) FDisposePath(p);
    return kFindNotFound;
  }
  VIRecordHandle vi = nullptr;
  return LoadInstrument(p, 0, name, r, &vi, 0) == kFindNotFound ? kFindNotFound : kFindFoundNearby;
}

DataSpaceHandle MainDS(VIRecordHandle vi) { return reinterpret_cast<DataSpaceHandle>((*vi)->mainDS); }
uInt32 Addr(DataSpaceHandle ds) { return uInt32(uintptr_t(*ds)); }
uInt32 At(VIRecordHandle vi, uInt32 site) {
  uInt32 v;
  std::memcpy(&v, reinterpret_cast<uInt8*>(*MainDS(vi)) + site, 4);
  return v;
}
VIRecordHandle Find(const char* name) { return FindVIByName(PS(name)); }
void Dispose(const char* name) {
  if (VIRecordHandle vi = Find(name)) DisposeInstrParts(vi, 1);
}

// The sites of the owner's reference to the target (by default a data space's to a data
// space), in list order.
std::vector<uInt32> Sites(const char* owner, const char* target, ResType ownerTag = kLinkTagDataSpace,
                          uInt32 targetClass = kLinkClassDataSpace) {
  std::vector<uInt32> out;
  uInt32 pub = 0;
  if (LinkFindByNameTag(PS(owner), ownerTag, &pub) == 0) return out;
  const ObjID name = LinkLookupName(PS(target));
  for (uInt32 r = LinkRec(pub)->owned; r != 0; r = LinkRec(r)->owned) {
    if (LinkRec(r)->name != name || LinkClassOf(LinkRec(r)) != targetClass) continue;
    for (int32 i = 0; i < LinkListCount(LinkRec(r)->sites); ++i) out.push_back(LinkListItem(LinkRec(r)->sites, i));
  }
  return out;
}

int32 CloneCount(VIRecordHandle vi) {
  int32 n = 0;
  for (void* c = (*MainDS(vi))->nextClone; c != nullptr; c = (*static_cast<DataSpaceHandle>(c))->nextClone) ++n;
  return n;
}

bool Relates(VIRecordHandle caller, VIRecordHandle sub) {
  return HObjListFind((*caller)->subVIs, uInt32(uintptr_t(sub))) >= 0 &&
         HObjListFind((*sub)->callers, uInt32(uintptr_t(caller))) >= 0;
}

int32 ListPosition(VIRecordHandle vi) {
  int32 i = 0;
  for (VIRecordHandle v = gVIList; v != nullptr; v = reinterpret_cast<VIRecordHandle>((*v)->next), ++i)
    if (v == vi) return i;
  return -1;
}

bool AlertSeen(const std::string& part) {
  for (const std::string& a : testkit::Alerts())
    if (a.find(part) != std::string::npos) return true;
  return false;
}

class LinkerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (gTypeHeap == nullptr) { ASSERT_EQ(TypeMgrInit(), kNoErr); }
    ASSERT_EQ(RInit(), kNoErr);
    ASSERT_EQ(WMakeEventQueue(), kNoErr);
    WInitInternalWindows();
    ASSERT_EQ(DeviceInit(), kNoErr);
    ASSERT_EQ(InitLinker(), kNoErr);
    // A first pair of loads grows the tables and heaps that stay for the process.
    BindLoadMethod();
    gFiles = {{"LinkReent.vi", B(kLoadVI_linkreent)}};
    VIRecordHandle vi = nullptr;
    ASSERT_EQ(LoadBytes(B(kLoadVI_linkcaller3), &vi), kFindFoundNearby);
    DisposeInstrParts(vi, 1);
    Dispose("LinkReent.vi");
    RestoreLoadMethod();
  }
  void SetUp() override {
    ASSERT_EQ(InitLinker(), kNoErr);  // released after every test
    BindLoadMethod();
    gFiles.clear();
    gLoadCalls = 0;
    gQXLoadErrorCode = 0;
    testkit::ClearAlerts();
  }
  void TearDown() override {
    RestoreLoadMethod();
    gFiles.clear();
  }

  static void BindLoadMethod() {
    saved_ = LinkClassAt(kLinkClassVI)->load;
    savedControl_ = LinkClassAt(kLinkClassControl)->load;
    LinkClassAt(kLinkClassVI)->load = TestLoadMethod;
    LinkClassAt(kLinkClassControl)->load = TestLoadMethod;
  }
  static void RestoreLoadMethod() {
    LinkClassAt(kLinkClassVI)->load = saved_;
    LinkClassAt(kLinkClassControl)->load = savedControl_;
  }
  static VIRecordHandle Load(const Bytes& bytes) {
    VIRecordHandle vi = nullptr;
    EXPECT_NE(LoadBytes(bytes, &vi), kFindNotFound) << gQXLoadErrorCode;
    return vi;
  }

  static LinkLoadMethod saved_, savedControl_;
};
LinkLoadMethod LinkerTest::saved_;
LinkLoadMethod LinkerTest::savedControl_;

// ---- A caller and its subVI ----

TEST_F(LinkerTest, CallerAndSubVILinkedInEitherLoadOrder) {
  enum Order { kSubFirst, kSubLoadedByCaller, kSubAfterCaller };
  for (Order order : {kSubFirst, kSubLoadedByCaller, kSubAfterCaller}) {
    SCOPED_TRACE(order);
    testkit::ZoneBalance balance;
    gLoadCalls = 0;
    gFiles.clear();
    VIRecordHandle sub = nullptr, caller = nullptr;
    if (order == kSubFirst) sub = Load(B(kLoadVI_linksub));
    if (order == kSubLoadedByCaller) gFiles = {{"LinkSub.vi", B(kLoadVI_linksub)}};
    caller = Load(B(kLoadVI_linkcaller));
    ASSERT_NE(caller, nullptr);
    const std::vector<uInt32> sites = Sites("LinkCaller.vi", "LinkSub.vi");
    ASSERT_EQ(sites.size(), 1u);
    if (order == kSubAfterCaller) {
      // Missing at the caller's load: the site is empty and the caller cannot run.
      EXPECT_EQ(At(caller, sites[0]), 0u);
      EXPECT_NE((*caller)->flags & kVIFlagSubVIMissing, 0u);
      EXPECT_EQ((*caller)->state & kVIStateExecMask, 0u);
      sub = Load(B(kLoadVI_linksub));
    } else {
      sub = Find("LinkSub.vi");
      EXPECT_EQ((*caller)->flags & kVIFlagNotRunnableMask, 0u);
      EXPECT_EQ((*caller)->state & kVIStateExecMask, kVIStateRunMode);
    }
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(gLoadCalls, order == kSubFirst ? 0 : 1);
    // The subVI's data space is in the caller's site; the two are related, the subVI first in
    // the list, and the subVI is in use.
    EXPECT_EQ(At(caller, sites[0]), Addr(MainDS(sub)));
    EXPECT_TRUE(Relates(caller, sub));
    EXPECT_LT(ListPosition(sub), ListPosition(caller));
    EXPECT_EQ(VIInUseByOthers(sub), 1);
    EXPECT_EQ(VIInUseByOthers(caller), 0);
    EXPECT_EQ(FindLinkUser(PS("LinkCaller.vi"), kLinkTagDataSpace, sites[0], kLinkTagDataSpace) != 0, true);
    // A used subVI stays when closed; closing its caller undoes the relation.
    EXPECT_EQ(CloseVI(sub, 0, 0, 0), 0);
    ASSERT_EQ(Find("LinkSub.vi"), sub);
    EXPECT_EQ(CloseVI(caller, 0, 0, 0), 0);
    EXPECT_EQ(Find("LinkCaller.vi"), nullptr);
    EXPECT_EQ(VIListCount((*sub)->callers), 0);
    EXPECT_EQ(VIInUseByOthers(sub), 0);
    uInt32 rec;
    EXPECT_EQ(LinkFindByNameTag(PS("LinkCaller.vi"), kTypeVI, &rec), 0);
    EXPECT_EQ(LinkFindByNameTag(PS("LinkCaller.vi"), kLinkTagDataSpace, &rec), 0);
    EXPECT_EQ(CloseVI(sub, 0, 0, 0), 0);
    EXPECT_EQ(LinkFindByNameTag(PS("LinkSub.vi"), kLinkTagDataSpace, &rec), 0);
    EXPECT_TRUE(testkit::Alerts().empty());
  }
}

TEST_F(LinkerTest, UnloadingTheSubVIFirstLeavesTheCallerWaiting) {
  VIRecordHandle sub = Load(B(kLoadVI_linksub));
  VIRecordHandle caller = Load(B(kLoadVI_linkcaller));
  const uInt32 site = Sites("LinkCaller.vi", "LinkSub.vi").at(0);
  DisposeInstrParts(sub, 1);
  EXPECT_EQ(At(caller, site), 0u);
  EXPECT_EQ(VIListCount((*caller)->subVIs), 0);
  // Loaded again, the subVI is patched back in.
  sub = Load(B(kLoadVI_linksub));
  EXPECT_EQ(At(caller, site), Addr(MainDS(sub)));
  EXPECT_TRUE(Relates(caller, sub));
  DisposeInstrParts(caller, 1);
  DisposeInstrParts(sub, 1);
}

// ---- Reentrant subVIs ----

TEST_F(LinkerTest, ReentrantSubVIGetsOneCloneForEachCallingSite) {
  for (bool subFirst : {false, true}) {
    SCOPED_TRACE(subFirst ? "subVI loaded first" : "subVI loaded by its caller");
    testkit::ZoneBalance balance;
    gFiles.clear();
    VIRecordHandle sub = nullptr;
    if (subFirst) sub = Load(B(kLoadVI_linkreent));
    else gFiles = {{"LinkReent.vi", B(kLoadVI_linkreent)}};
    VIRecordHandle caller = Load(B(kLoadVI_linkcaller3));
    sub = Find("LinkReent.vi");
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(caller, nullptr);
    EXPECT_NE((*sub)->flags & kVIFlagReentrant, 0u);
    const std::vector<uInt32> sites = Sites("LinkCaller3.vi", "LinkReent.vi");
    ASSERT_EQ(sites.size(), 3u);
    auto checkClones = [&] {
      std::vector<uInt32> seen;
      for (uInt32 s : sites) {
        const uInt32 v = At(caller, s);
        ASSERT_NE(v, 0u);
        EXPECT_NE(v, Addr(MainDS(sub)));
        const DataSpace* c = reinterpret_cast<const DataSpace*>(uintptr_t(v));
        EXPECT_EQ(c->owner, sub);
        EXPECT_EQ(c->tag, kDataSpaceTag);
        EXPECT_EQ(c->dispatch, static_cast<void*>(*(*sub)->code));  // started: installed
        for (uInt32 w : seen) EXPECT_NE(w, v);
        seen.push_back(v);
      }
      EXPECT_EQ(CloneCount(sub), 3);
    };
    checkClones();
    // Switched to not reentrant, every site holds the main data space and the clones are gone;
    // switched back, each site has a clone again.
    RelinkDataSpaceUsers(sub, 0);
    EXPECT_EQ((*sub)->flags & kVIFlagReentrant, 0u);
    for (uInt32 s : sites) EXPECT_EQ(At(caller, s), Addr(MainDS(sub)));
    EXPECT_EQ(CloneCount(sub), 0);
    RelinkDataSpaceUsers(sub, 1);
    EXPECT_NE((*sub)->flags & kVIFlagReentrant, 0u);
    checkClones();
    // The caller's unloading disposes of its clones.
    DisposeInstrParts(caller, 1);
    EXPECT_EQ(CloneCount(sub), 0);
    DisposeInstrParts(sub, 1);
    EXPECT_TRUE(testkit::Alerts().empty());
  }
}

TEST_F(LinkerTest, RunCommandRelinkMakesTheClonesAnew) {
  VIRecordHandle sub = Load(B(kLoadVI_linkreent));
  VIRecordHandle caller = Load(B(kLoadVI_linkcaller3));
  const std::vector<uInt32> sites = Sites("LinkCaller3.vi", "LinkReent.vi");
  (*sub)->flags |= kVIFlagNeedsRelink;
  RelinkMarkedVIs();
  EXPECT_EQ((*sub)->flags & kVIFlagNeedsRelink, 0u);
  EXPECT_EQ(CloneCount(sub), 3);
  for (uInt32 s : sites) EXPECT_NE(At(caller, s), Addr(MainDS(sub)));
  // Made not reentrant, the relink puts the main data space back.
  (*sub)->flags = ((*sub)->flags & ~kVIFlagReentrant) | kVIFlagNeedsRelink;
  RelinkMarkedVIs();
  EXPECT_EQ(CloneCount(sub), 0);
  for (uInt32 s : sites) EXPECT_EQ(At(caller, s), Addr(MainDS(sub)));
  DisposeInstrParts(caller, 1);
  DisposeInstrParts(sub, 1);
}

// A clone that cannot be made must not leave its caller sharing the main data space: the site
// is left empty, the caller cannot run and the failure is shown.
TEST_F(LinkerTest, CloneThatCannotBeMadeLeavesItsCallerUnrunnable) {
  int32 lastFailure = 0;
  for (int32 n = 1; n < lastFailure + 40; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 2000);
    testkit::ZoneBalance balance;
    VIRecordHandle sub = Load(B(kLoadVI_linkreent));
    VIRecordHandle caller = Load(B(kLoadVI_linkcaller3));
    const std::vector<uInt32> sites = Sites("LinkCaller3.vi", "LinkReent.vi");
    RelinkDataSpaceUsers(sub, 0);
    const int32 failures = LinkCloneFailures();
    MemFailNthAllocation(n);
    RelinkDataSpaceUsers(sub, 1);
    MemFailNthAllocation(0);
    int32 empty = 0;
    for (uInt32 s : sites) {
      const uInt32 v = At(caller, s);
      EXPECT_NE(v, Addr(MainDS(sub)));
      if (v == 0) ++empty;
    }
    EXPECT_EQ(CloneCount(sub), 3 - empty);
    EXPECT_EQ(LinkCloneFailures() - failures, empty);
    if (empty > 0) {
      lastFailure = n;
      EXPECT_NE((*caller)->flags & kVIFlagSubVIMissing, 0u);
      EXPECT_EQ((*caller)->state & kVIStateExecMask, 0u);
      EXPECT_TRUE(AlertSeen("*Reentrant data space could not be Cloned!!"));
    } else {
      EXPECT_EQ((*caller)->flags & kVIFlagSubVIMissing, 0u);
    }
    DisposeInstrParts(caller, 1);
    EXPECT_EQ(CloneCount(sub), 0);
    DisposeInstrParts(sub, 1);
  }
  EXPECT_GT(lastFailure, 0);
}

// ---- Callers that cannot run ----

TEST_F(LinkerTest, MissingOrMismatchedSubVIMarksTheCallerUnrunnable) {
  struct Case {
    const char* what;
    Bytes caller;
    const char* callerName;
    bool subFirst;
    const char* subName;
    Bytes subFile;      // found by the load method (empty: none)
    const char* alert;  // the subVI's load error shown, or null
    bool related;
  };
  // clang-format off
  const Case cases[] = {
      {"subVI missing", B(kLoadVI_linkmissing), "LinkMissing.vi", false, "LinkNowhere.vi", {}, nullptr, false},
      {"subVI cannot be loaded", B(kLoadVI_linkmissing), "LinkMissing.vi", false, "LinkNowhere.vi",
       B(kLoadVI_linknowhere), "Quarvex load error code 12: Could not load connector type map.", false},
      {"connector mismatch", B(kLoadVI_linkmismatch), "LinkMismatch.vi", true, "LinkSub.vi", {}, nullptr, true},
      {"subroutine-priority caller of an ordinary VI", B(kLoadVI_linkprio), "LinkPrio.vi", true, "LinkSub.vi", {},
       nullptr, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::ZoneBalance balance;
    if (c.subFirst) Load(B(kLoadVI_linksub));
    if (!c.subFile.empty()) gFiles = {{c.subName, c.subFile}};
    testkit::ClearAlerts();
    VIRecordHandle caller = Load(c.caller);
    ASSERT_NE(caller, nullptr);
    EXPECT_NE((*caller)->flags & kVIFlagSubVIMissing, 0u);
    EXPECT_EQ((*caller)->state & kVIStateExecMask, 0u);
    if (c.alert != nullptr) {
      EXPECT_TRUE(AlertSeen(c.alert));
    } else {
      EXPECT_TRUE(testkit::Alerts().empty());
    }
    VIRecordHandle sub = Find(c.subName);
    EXPECT_EQ(sub != nullptr, c.subFirst);
    if (sub != nullptr) { EXPECT_EQ(Relates(caller, sub), c.related); }
    DisposeInstrParts(caller, 1);
    Dispose(c.subName);
    gFiles.clear();
  }
}

// A subVI without runnable code (missing, or failing the fix-up) is not runnable, nor is the
// caller that links to it, in either load order; the run command refuses both with the alert
// that says why, and nothing is called.
TEST_F(LinkerTest, SubVIWithoutRunnableCodeMakesItsCallerUnrunnable) {
  constexpr char kSubText[] =
      "A subVI is not executable.  The full development version of Quarvex is required to fix the errors.";
  constexpr char kVIText[] =
      "The VI is not executable.  The full development version of Quarvex is required to fix the errors.";
  for (const vicode::Corruption& c : vicode::kCorruptions) {
    for (bool subFirst : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (subFirst ? ", subVI loaded first" : ", subVI loaded by its caller"));
      const Bytes subBytes = vicode::Corrupt(B(kLoadVI_linksub), c.kind);
      testkit::ZoneBalance balance;
      if (subFirst) {
        Load(subBytes);
      } else {
        gFiles = {{"LinkSub.vi", subBytes}};
      }
      VIRecordHandle caller = Load(B(kLoadVI_linkcaller));
      ASSERT_NE(caller, nullptr);
      VIRecordHandle sub = Find("LinkSub.vi");
      ASSERT_NE(sub, nullptr);
      EXPECT_TRUE(Relates(caller, sub));
      EXPECT_NE((*sub)->flags & kVIFlagNoCode, 0u);
      EXPECT_EQ((*sub)->state & kVIStateExecMask, 0u);
      EXPECT_EQ((*MainDS(sub))->dispatch, nullptr);
      EXPECT_NE((*caller)->flags & kVIFlagSubVIBroken, 0u);
      EXPECT_EQ((*caller)->state & kVIStateExecMask, 0u);
      EXPECT_EQ((*caller)->flags & kVIFlagNoCode, 0u);  // its own code is fine
      EXPECT_EQ(AlertSeen("Compiler error."), c.compilerError != nullptr);
      testkit::ClearAlerts();
      EXPECT_EQ(DoRunCommand(caller, 0), kErrVINotExecutable);
      EXPECT_EQ(DoRunCommand(sub, 0), kErrVINotExecutable);
      ASSERT_EQ(testkit::Alerts().size(), 2u);
      EXPECT_EQ(testkit::Alerts()[0], kSubText);
      EXPECT_EQ(testkit::Alerts()[1], kVIText);
      EXPECT_EQ((*caller)->state & kVIStateExecMask, 0u);
      DisposeInstrParts(caller, 1);
      Dispose("LinkSub.vi");
      gFiles.clear();
    }
  }
}

// ---- References one site at a time ----

TEST_F(LinkerTest, RedundantReferenceMergedAndSitesAddedAndRemoved) {
  VIRecordHandle sub = Load(B(kLoadVI_linksub));
  VIRecordHandle caller = Load(B(kLoadVI_linkdup));
  EXPECT_TRUE(AlertSeen("Purging redundant reference"));
  const std::vector<uInt32> sites = Sites("LinkDup.vi", "LinkSub.vi");
  ASSERT_EQ(sites.size(), 2u);
  for (uInt32 s : sites) EXPECT_EQ(At(caller, s), Addr(MainDS(sub)));
  const uInt32 owner = uInt32(uintptr_t(MainDS(caller)));
  PS ownerName("LinkDup.vi"), target("LinkSub.vi");
  // One site goes (the reference stays), comes back through the routine table's entry, then
  // both go with the reference.
  EXPECT_EQ(RemoveLinkRefSite(owner, sites[1], ownerName, kLinkTagDataSpace, target, kLinkTagDataSpace), 0);
  EXPECT_EQ(At(caller, sites[1]), 0u);
  EXPECT_EQ(At(caller, sites[0]), Addr(MainDS(sub)));
  using AddSite = int32 (*)(uInt32, uInt32, ConstPStr, ResType, ConstPStr, const TypeDescriptor*, ResType, int32);
  auto add = reinterpret_cast<AddSite>(QXRTTable[691]);
  EXPECT_EQ(add(owner, sites[1], ownerName, kLinkTagDataSpace, target, nullptr, kLinkTagDataSpace, 0), 1);
  EXPECT_EQ(At(caller, sites[1]), Addr(MainDS(sub)));
  EXPECT_EQ(Sites("LinkDup.vi", "LinkSub.vi"), sites);
  EXPECT_EQ(RemoveLinkRefSite(owner, sites[0], ownerName, kLinkTagDataSpace, target, kLinkTagDataSpace), 0);
  EXPECT_EQ(RemoveLinkRefSite(owner, sites[1], ownerName, kLinkTagDataSpace, target, kLinkTagDataSpace), 1);
  EXPECT_TRUE(Sites("LinkDup.vi", "LinkSub.vi").empty());
  EXPECT_EQ(At(caller, sites[0]), 0u);
  // A site added for a target that is not public waits for it.
  gLoadCalls = 0;
  EXPECT_EQ(
      AddLinkRefSite(owner, sites[0], ownerName, kLinkTagDataSpace, PS("LinkLater.vi"), nullptr, kLinkTagDataSpace, 0),
      0);
  EXPECT_EQ(At(caller, sites[0]), 0u);
  EXPECT_EQ(DefineLink(uInt32(uintptr_t(MainDS(sub))), PS("LinkLater.vi"), nullptr, kLinkTagDataSpace, 0), 0);
  EXPECT_EQ(At(caller, sites[0]), Addr(MainDS(sub)));
  EXPECT_EQ(DefineLink(0, PS("LinkLater.vi"), nullptr, kLinkTagDataSpace, 0), 1);
  RemoveLink(PS("LinkLater.vi"), kLinkTagDataSpace);
  EXPECT_EQ(At(caller, sites[0]), 0u);
  DisposeInstrParts(caller, 1);
  DisposeInstrParts(sub, 1);
  uInt32 rec;
  EXPECT_EQ(LinkFindByNameTag(PS("LinkLater.vi"), kLinkTagDataSpace, &rec), 0);
}

// ---- Refused link information and memory ----

TEST_F(LinkerTest, SiteOutsideTheDataSpaceRefusesTheLoad) {
  const int32 was = LoadSetSuppressAlert(1);
  VIRecordHandle vi = nullptr;
  EXPECT_EQ(LoadBytes(B(kLoadVI_linkbadsite), &vi), kFindNotFound);
  LoadSetSuppressAlert(was);
  EXPECT_EQ(gQXLoadErrorCode, uInt32(kLoadErrDSLinks));
  EXPECT_EQ(vi, nullptr);
  uInt32 rec;
  EXPECT_EQ(LinkFindByNameTag(PS("LinkBadSite.vi"), kLinkTagDataSpace, &rec), 0);
  EXPECT_EQ(
      LinkLookupName(PS("LinkBadSite.vi")) == 0 ||
          reinterpret_cast<const LinkName*>(ObjAddr(gLinkNameHeap, LinkLookupName(PS("LinkBadSite.vi"))))->useCount ==
              0,
      true);
}

// A full link table that cannot grow answers an error to whoever asked for a record, and
// nothing is half made.
TEST_F(LinkerTest, FullLinkTableThatCannotGrowAnswersAnError) {
  std::vector<std::string> names;
  while (LinkTableHdr()->freeCount > 0) {
    names.push_back("fill" + std::to_string(names.size()));
    ASSERT_EQ(DefineLink(1, PS(names.back()), nullptr, kObjHeapFrontPanel, 0), 0);
  }
  ASSERT_GE(names.size(), 2u);
  const uInt32 capacity = LinkTableHdr()->capacity;
  ObjID entry = 0;
  ASSERT_GE(LinkInternName(PS("one more"), &entry), 0);  // only the record is missing then
  {
    AZSetGrowZoneProc(DeclineGrowth);
    MemFailNthAllocation(1);
    EXPECT_EQ(DefineLink(1, PS("one more"), nullptr, kObjHeapFrontPanel, 0), -1);
    EXPECT_EQ(AddLinkRefSite(1, 0x100, PS(names[0]), kObjHeapFrontPanel, PS(names[1]), nullptr, kObjHeapFrontPanel, 0),
              kLinkAddFailed);
    MemFailNthAllocation(0);
    AZSetGrowZoneProc(nullptr);
  }
  EXPECT_EQ(LinkTableHdr()->capacity, capacity);
  uInt32 rec;
  EXPECT_EQ(LinkFindByNameTag(PS("one more"), kObjHeapFrontPanel, &rec), 0);
  EXPECT_EQ(LinkRec(LinkFindByNameTag(PS(names[0]), kObjHeapFrontPanel, &rec) ? rec : 0)->owned, 0u);
  // With memory the same requests succeed.
  EXPECT_EQ(DefineLink(1, PS("one more"), nullptr, kObjHeapFrontPanel, 0), 0);
  EXPECT_EQ(AddLinkRefSite(1, 0x100, PS(names[0]), kObjHeapFrontPanel, PS(names[1]), nullptr, kObjHeapFrontPanel, 0),
            1);
  names.push_back("one more");
  for (const std::string& n : names) RemoveLink(PS(n), kObjHeapFrontPanel);
  EXPECT_EQ(LinkLookupName(PS(names[1])), 0u);
}

TEST_F(LinkerTest, EveryFailedAllocationOfANestedLoadReleasesWhatItTook) {
  int32 lastFailure = 0;
  for (int32 n = 1; n < lastFailure + 60; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 6000);
    testkit::ZoneBalance balance;
    gFiles = {{"LinkReent.vi", B(kLoadVI_linkreent)}};
    TempVI file(B(kLoadVI_linkcaller3));
    Path p = file.NewPath();
    RsrcRefnum r = file.Open();
    const int32 was = LoadSetSuppressAlert(1);
    VIRecordHandle vi = nullptr;
    MemFailNthAllocation(n);
    const int32 result = LoadInstrument(p, 0, nullptr, r, &vi, 0);
    MemFailNthAllocation(0);
    LoadSetSuppressAlert(was);
    VIRecordHandle sub = Find("LinkReent.vi");
    if (result != kFindNotFound && sub != nullptr && CloneCount(sub) == 3 &&
        ((*vi)->flags & kVIFlagNotRunnableMask) == 0) {
      for (uInt32 s : Sites("LinkCaller3.vi", "LinkReent.vi")) EXPECT_NE(At(vi, s), Addr(MainDS(sub)));
    } else {
      lastFailure = n;
    }
    if (vi != nullptr) DisposeInstrParts(vi, 1);
    if (sub != nullptr) {
      EXPECT_EQ(CloneCount(sub), 0);
      DisposeInstrParts(sub, 1);
    }
    uInt32 rec;
    EXPECT_EQ(LinkFindByNameTag(PS("LinkCaller3.vi"), kLinkTagDataSpace, &rec), 0);
    EXPECT_EQ(LinkFindByNameTag(PS("LinkReent.vi"), kTypeVI, &rec), 0);
  }
}

}  // namespace
