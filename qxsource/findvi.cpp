// Finding VI files.
#include "findvi.h"

#include <windows.h>

#include <cstring>
#include <iterator>

#include "archive.h"
#include "config.h"
#include "dbgtools.h"
#include "filedlgs.h"
#include "memory.h"
#include "owner.h"
#include "path.h"
#include "qxmain.h"
#include "showerr.h"
#include "support.h"
#include "support2.h"
#include "window.h"

namespace {

#include "findtexts.inc"

// Entries of the prompt and refusal lists by wanted type.
struct TypeTexts {
  int32 prompt;       // of kFilePromptList, without a name
  int32 namedPrompt;  // with a name
  int32 refusal;      // of kNotOfTypeList
  int32 typeList;     // the file dialog's filters
};
constexpr TypeTexts kVITexts{6, 19, 1, kFDFLVIs};
constexpr TypeTexts kControlTexts{14, 20, 3, kFDFLControls};
constexpr TypeTexts kSubroutineTexts{3, 9, 2, kFDFLSubroutines};
constexpr TypeTexts kOtherTexts{15, 9, 4, kFDFLNone};
constexpr int32 kAddToSearchPath = 1;  // of kLoadProgressTextList
constexpr int32 kYesEntry = 2;         // of kYesNoList
constexpr int32 kNoEntry = 1;
// The file dialog of FindVIFile: an existing file, browsing allowed.
constexpr uInt32 kFindDialogFlags = kFDOpen | kFDBrowse | kFDChooseFiles;
// The symbolic name that stands for the remembered folders in the search path.
constexpr uInt8 kFoundVIName[] = "\011<foundvi>";
constexpr uInt8 kTreeName[] = "\001*";

Handle gSearchPath = nullptr;
Handle gRemembered = nullptr;
// -1 switches remembering off: Remember then adds nothing, and WalkSearchPath never reaches the
// remembered folders.
int32 gFoundIndex = -1;
Bool32 gFoundTree = 0;
LoadProgressProc gProgress = nullptr;
SearchPathOfferProc gOffer = nullptr;

Bool32 HostAsk(ConstPStr message, ConstPStr, ConstPStr) {
  char text[256];
  PasStrToCStrMax(message, text, sizeof text);
  return MessageBoxA(static_cast<HWND>(WGetMainFrameHost()), text, "", MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
}
FindVIAskProc gAsk = HostAsk;

// An entry of one of the lists, from the run-time resource file when it is open.
void Entry(int32 list, int32 index, PStr out) {
  out[0] = 0;
  RsrcRefnum rt = ErrorTextFile();
  if (rt && RGetIndString(rt, out, list, index) == kNoErr) return;
  const char* const* table = nullptr;
  int32 n = 0;
  switch (list) {
    case kFilePromptList:
      table = kStrList11501;
      n = int32(std::size(kStrList11501));
      break;
    case kNotOfTypeList:
      table = kStrList299;
      n = int32(std::size(kStrList299));
      break;
    case kLoadProgressTextList:
      table = kStrList15000;
      n = int32(std::size(kStrList15000));
      break;
    case kYesNoList:
      table = kStrList14535;
      n = int32(std::size(kStrList14535));
      break;
    default: return;
  }
  // Entries count from 1 while the table counts from 0, so index 2 of kYesNoList reads table[1].
  if (index >= 1 && index <= n) CStrToPasStr(table[index - 1], out);
}

// Answers a reference to one of the four constants, not a copy; FindVIFile compares its address to
// choose the order of the prompt's arguments.
const TypeTexts& TextsOf(FileTypeCode type) {
  if (type == kTypeVIOrControl || type == kTypeVI) return kVITexts;
  if (type == kTypeControl) return kControlTexts;
  if (type == kTypeSubroutine) return kSubroutineTexts;
  return kOtherTexts;
}

bool TypeMatches(FileTypeCode found, FileTypeCode wanted) {
  if (found == wanted) return true;
  return wanted == kTypeVIOrControl && (found == kTypeVI || found == kTypeControl);
}

bool IsStatusAnswer(int32 a) { return a >= kFindSkip && a <= kFindWithoutMissing; }

// The type of a member as the directory of that library gives it (not the application library's,
// which the path-based library calls consult first in a built application).
bool MemberType(Path lib, ConstPStr name, FileTypeCode* type) {
  RsrcRefnum r = 0;
  ResType libType = 0;
  if (ArcOpenLibrary(&r, lib, &libType, nullptr) != kNoErr) return false;
  bool ok = libType == kTypeVILibrary && ArcLookupMember(r, name, nullptr, type) == kNoErr;
  (void)ArcCloseLibrary(r);
  return ok;
}

// The path list's entries (u32 count, then Path handles), bounded by the handle's size.
int32 ListCount(Handle list) {
  if (!list) return 0;
  int32 size = AZGetHandleSize(list);
  if (size < 4) return 0;
  uInt32 n = 0;
  std::memcpy(&n, *list, 4);
  // The smaller of the stored count and the number of entries that fit wins. With 4-byte handles a
  // 12-byte list has room for (12 - 4) / 4 = 2, so a stored count of 5 gives 2.
  uInt32 room = uInt32(size - 4) / sizeof(Path);
  return int32(n < room ? n : room);
}
// The path still belongs to the list: callers copy it before changing it, and only DisposeList
// frees it. No bound is checked here, so i must be below ListCount.
Path ListEntry(Handle list, int32 i) {
  Path p = nullptr;
  std::memcpy(&p, *list + 4 + size_t(i) * sizeof(Path), sizeof p);
  return p;
}

// The caller owns the result. Null stands for a failed allocation as well as a failed copy, so one
// test covers both.
Path CopyOf(Path p) {
  PathOwner c(FEmptyPath(nullptr));
  if (c && FPathCopy(c.get(), p) != kNoErr) return nullptr;
  return c.release();
}

bool LastNameIs(Path p, ConstPStr name) {
  uInt8 last[256];
  return FPathDepth(p) > 0 && FPathLastName(p, last) == kNoErr && PasStrCompare(last, name) == 0;
}

// Adds a folder to the remembered list (once), with "*" when they are searched as trees.
void Remember(Path dir) {
  if (gFoundIndex < 0 || !FIsPath(dir)) return;
  PathOwner entry(CopyOf(dir));
  if (!entry) return;
  // With the tree flag set, C:\vis is stored as C:\vis\*, which SearchEntry later recognises as a
  // tree. A folder that already ends in the star does not get a second one.
  if (gFoundTree && !LastNameIs(entry.get(), kTreeName) && FAppendName(entry.get(), kTreeName) != kNoErr) return;
  int32 n = ListCount(gRemembered);
  for (int32 i = 0; i < n; ++i)
    if (FPathCmp(ListEntry(gRemembered, i), entry.get()) == 0) return;
  if (!gRemembered) gRemembered = AZNewHandleClear(4);
  // The handle grows before entry gives up its path: if growing fails, the owner still frees the
  // copy and the old count stays right.
  if (!gRemembered || AZSetHandleSize(gRemembered, 4 + (n + 1) * int32(sizeof(Path))) != kNoErr) return;
  Path kept = entry.release();
  std::memcpy(*gRemembered + 4 + size_t(n) * sizeof(Path), &kept, sizeof kept);
  uInt32 count = uInt32(n + 1);
  std::memcpy(*gRemembered, &count, 4);
}

void DisposeList(Handle* list) {
  if (!*list) return;
  int32 n = ListCount(*list);
  for (int32 i = 0; i < n; ++i) FDisposePath(ListEntry(*list, i));
  AZDisposeHandle(*list);
  *list = nullptr;
}

// Searches one search-path folder: resolved against the well-known directories, a trailing "*"
// searched as a tree. A symbolic name that does not resolve is skipped. On a hit *found takes
// the file's path and the folder is remembered.
int32 SearchEntry(Path entry, ConstPStr name, FileTypeCode type, int32 permission, RsrcRefnum* file, int32* fromLibrary,
                  Path found) {
  // The work is done on a copy because resolving, stripping and appending all change the path,
  // while the entry belongs to a list that is used again.
  PathOwner owner(CopyOf(entry));
  Path dir = owner.get();
  if (!dir) return kFindNotFound;
  (void)ResolveInKnownDirs(dir, kKnownDirLink);
  uInt8 first[256];
  int32 r = kFindNotFound;
  // Tested after the resolving step: a path whose first name still begins with '<' has no known
  // directory behind it. first[0] is the length byte, so an empty name is not taken as symbolic.
  bool symbolic = FPathDepth(dir) > 0 && FNthName(dir, 0, first) == kNoErr && first[0] > 0 && first[1] == '<';
  if (!symbolic && FIsAbsPath(dir)) {
    bool tree = LastNameIs(dir, kTreeName);
    if (tree && FStripLastName(dir, dir) != kNoErr) tree = false;
    r = tree ? LookInDirTree(dir, name, type, permission, file, 1, fromLibrary)
             : LookInDir(dir, name, type, permission, file, 1, fromLibrary);
    if (r == kFindFoundNearby) {
      if (FPathCopy(found, dir) != kNoErr) { MG_FAILURE("FindVIResFile: cannot copy the path found"); }
      // After a hit dir ends in the file name. Stripping it gives the place that really held the
      // file: for a tree the subfolder, for a library member the library itself.
      PathOwner where(CopyOf(dir));
      if (where && FStripLastName(where.get(), where.get()) == kNoErr) Remember(where.get());
    }
  }
  return r;
}

// Step 3: the search path, the remembered folders at their position.
int32 WalkSearchPath(ConstPStr name, FileTypeCode type, int32 permission, RsrcRefnum* file, int32* fromLibrary,
                     Path found) {
  int32 n = ListCount(gSearchPath);
  // A position past the end of the path puts the remembered folders last.
  int32 at = gFoundIndex > n ? n : gFoundIndex;
  // One round more than there are entries, so the remembered folders can also come last. With n =
  // 3 and gFoundIndex = 7, at becomes 3: entries 0, 1 and 2 are tried first, then the remembered
  // folders. With gFoundIndex = -1 no round matches.
  for (int32 i = 0; i <= n; ++i) {
    if (i == at) {
      int32 m = ListCount(gRemembered);
      for (int32 k = 0; k < m; ++k) {
        // Remembering during the walk may grow (and move) the list: take each entry anew.
        if (k >= ListCount(gRemembered)) break;
        PathOwner entry(CopyOf(ListEntry(gRemembered, k)));
        if (!entry) continue;
        int32 r = SearchEntry(entry.get(), name, type, permission, file, fromLibrary, found);
        if (r == kFindFoundNearby || IsStatusAnswer(r)) return r;
      }
    }
    if (i == n) break;
    int32 r = SearchEntry(ListEntry(gSearchPath, i), name, type, permission, file, fromLibrary, found);
    if (r == kFindFoundNearby || IsStatusAnswer(r)) return r;
  }
  return kFindNotFound;
}

// Offers the folder for the search path when no remembered list is active.
void OfferForSearchPath(Path dir) {
  if (gFoundIndex >= 0 || !gOffer) return;
  uInt8 fmt[256], text[256], dirText[256], yes[256], no[256];
  char buf[kMaxNativePath + 1];
  dirText[0] = 0;
  if (FPathToNative(dir, buf) == kNoErr) CStrToPasStr(buf, dirText);
  Entry(kLoadProgressTextList, kAddToSearchPath, fmt);
  FormatPasToPasStr(text, fmt, dirText);
  Entry(kYesNoList, kYesEntry, yes);
  Entry(kYesNoList, kNoEntry, no);
  if (gAsk(text, yes, no)) gOffer(dir);
}

// Step 5: the user, until a file is accepted, the user gives up or the dialog says otherwise.
int32 AskUser(Path path, ConstPStr name, FileTypeCode type, int32 permission, RsrcRefnum* file, int32* fromLibrary) {
  for (;;) {
    // FindVIFile overwrites the path it is given, so each round starts from a new copy and path
    // keeps the expected place until a file is accepted.
    PathOwner choice(CopyOf(path));
    if (!choice) return kFindNotFound;
    if (FindVIFile(choice.get(), type, name) == kFindFound) {
      uInt8 chosen[256];
      PathOwner dir(CopyOf(choice.get()));
      int32 r = kFindNotFound;
      // The dialog yields a path but no open file. LookInDir opens it under the chosen name, which
      // may differ from name, and extends dir to the full path on a hit.
      if (dir && FPathLastName(choice.get(), chosen) == kNoErr && FStripLastName(dir.get(), dir.get()) == kNoErr)
        r = LookInDir(dir.get(), chosen, type, permission, file, 0, fromLibrary);
      if (r == kFindFoundNearby) {
        {
          PathOwner where(CopyOf(dir.get()));
          if (where && FStripLastName(where.get(), where.get()) == kNoErr) {
            Remember(where.get());
            OfferForSearchPath(where.get());
          }
        }
        if (FPathCopy(path, dir.get()) != kNoErr) {
          (void)RCloseFile(*file);
          *file = 0;
          return kFindNotFound;
        }
        return kFindFound;
      }
      continue;  // a file that cannot be opened as one of the type: ask again
    }
    choice.reset();
    // With neither a procedure nor a status hook nobody can answer, so the poll below is skipped
    // and a cancelled dialog ends the search.
    if (!gProgress && !StatusProcInstalled()) return kFindNotFound;
    uInt32 start = MilliTicks();
    int32 answer = 0;
    do {
      answer = ReportLoadProgress(kLoadProgressSearching, name, nullptr, type);
    } while (!IsStatusAnswer(answer) && MilliTicks() - start < kFindPollMs);
    // Browse reopens the file dialog, stop and go-on-without-missing are passed to the caller, and
    // a timeout counts as not found.
    if (answer == kFindBrowse) continue;
    if (answer == kFindStop || answer == kFindWithoutMissing) return answer;
    return kFindNotFound;
  }
}

// dir is shared by the whole recursion: a level appends one name before it descends and takes it
// off after a miss, so dir is extended to the file only on a hit. depth is 0 for the starting
// folder.
int32 LookInTree(Path dir, ConstPStr name, FileTypeCode type, int32 permission, RsrcRefnum* file, int32 report,
                 int32* fromLibrary, int32 depth) {
  int32 r = LookInDir(dir, name, type, permission, file, report, fromLibrary);
  // Ends on a hit or a dialog answer, and also where dir is not a folder (FExists gives 2 for a
  // folder): a library was already handled by the LookInDir call.
  if (r != kFindNotFound || FExists(dir) != 2) return r;
  AZOwner names(AZNewHandle(0)), types(AZNewHandle(0));
  if (!names || !types || FListDirEx(dir, names.get(), types.get(), 1) != kNoErr) return kFindNotFound;
  int32 count = AZGetHandleSize(types.get()) / int32(sizeof(DirTypeRecord));
  for (int32 i = 0; i < count && r == kFindNotFound; ++i) {
    DirTypeRecord rec;
    std::memcpy(&rec, *types.get() + size_t(i) * sizeof rec, sizeof rec);
    bool folder = !(rec.flags & kDirIsFile);
    bool library = (rec.flags & kDirIsFile) && (rec.flags & kDirTypeKnown) && rec.type == kTypeVILibrary;
    // Shortcuts are not followed, so a shortcut to a folder above cannot make the walk loop.
    if (rec.flags & (kDirWasShortcut | kDirUnreadable)) continue;
    // The depth limit applies to folders only. At depth 16 subfolders are passed over, yet a
    // library lying there is still searched.
    if (!(folder && depth < kFindMaxTreeDepth) && !library) continue;
    PStr entry = StrListGet(names.get(), i);
    if (!entry || FAppendName(dir, entry) != kNoErr) continue;
    r = folder ? LookInTree(dir, name, type, permission, file, report, fromLibrary, depth + 1)
               : LookInDir(dir, name, type, permission, file, report, fromLibrary);
    // On a miss the callee has restored its own changes, so exactly one name, the one appended
    // above, must go before the next sibling is tried. A leftover name would put later entries
    // under the wrong folder, hence the break.
    if (r == kFindNotFound && FStripLastName(dir, dir) != kNoErr) {
      MG_FAILURE("LookInDirTree: cannot restore the folder");
      break;
    }
    // A dialog answer also restores dir, each level removing its own name: stopped in root\a\b,
    // the inner level strips b and the outer one a. After a hit the full path is kept as the
    // result.
    if (r != kFindNotFound && r != kFindFoundNearby) (void)FStripLastName(dir, dir);
  }
  return r;
}

}  // namespace

bool FindVIPlainName(ConstPStr name) {
  if (!name || name[0] == 0) return false;
  if ((name[0] == 1 && name[1] == '.') || (name[0] == 2 && name[1] == '.' && name[2] == '.')) return false;
  // i must be wider than a byte: the length can be 255, and a uInt8 counter would wrap to 0 and
  // never pass it.
  for (int32 i = 1; i <= name[0]; ++i) {
    uInt8 c = name[i];
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':') return false;
  }
  char illegal[256] = {};
  if (FCheckName(name, illegal, 0) & (kNameIllegalChar | kNameReservedDevice)) return false;
  // The host takes a device name with any extension ("aux.vi") for the device.
  uInt8 stem[256];
  stem[0] = 0;
  // Copies what stands before the first dot. For "aux.vi" the copying stops at name[4], which
  // leaves stem with length 3 and the text "aux".
  while (stem[0] < name[0] && name[stem[0] + 1] != '.') {
    stem[stem[0] + 1] = name[stem[0] + 1];
    ++stem[0];
  }
  // An empty stem (".vi") is accepted, and a stem equal to the whole name was already checked
  // above, so only names with a dot after some text need the second check.
  return stem[0] == 0 || stem[0] == name[0] || (FCheckName(stem, illegal, 0) & kNameReservedDevice) == 0;
}

MgErr SetVISearchPath(Handle list, int32 foundIndex, Bool32 foundTree) {
  // The new list is built completely before the old ones are released, so an error leaves the
  // former search path in force.
  Handle copy = AZNewHandleClear(4);
  if (!copy) return kErrMemFull;
  if (list) {
    if (MgErr e = ExpandPathList(copy, list); e != kNoErr) {
      DisposeList(&copy);
      return e;
    }
  }
  DisposeList(&gSearchPath);
  DisposeList(&gRemembered);
  gSearchPath = copy;
  // Any negative index becomes -1. An index beyond the end of the list is kept as given and
  // limited in WalkSearchPath.
  gFoundIndex = foundIndex < 0 ? -1 : foundIndex;
  gFoundTree = foundTree ? 1 : 0;
  return kNoErr;
}

// Both functions return the live handles, not copies: they stay owned here and become invalid once
// the lists are disposed of or replaced.
Handle VISearchPath() { return gSearchPath; }
Handle RememberedDirs() { return gRemembered; }

void DisposeVISearchPath() {
  DisposeList(&gSearchPath);
  DisposeList(&gRemembered);
  gFoundIndex = -1;
  gFoundTree = 0;
}

LoadProgressProc SetLoadProgressProc(LoadProgressProc proc) {
  LoadProgressProc old = gProgress;
  gProgress = proc;
  return old;
}

int32 ReportLoadProgress(int32 mode, ConstPStr name, Path path, FileTypeCode type) {
  if (gProgress) return gProgress(mode, name, path, type);
  // The load-progress callback sits in the status-dialog hook: loading reports go as its text
  // calls, searching reports as its progress calls (path and type as the two values, the name
  // as the extra word).
  const int32 p = int32(uintptr_t(path));
  if (mode == kLoadProgressLoading) return StatusProcText(name, p, int32(type));
  return StatusProcProgress(p, int32(type), int32(uintptr_t(name)));
}

FindVIAskProc SetFindVIAskProc(FindVIAskProc proc) {
  FindVIAskProc old = gAsk;
  // Null restores the default, so gAsk is never null and its callers need no test.
  gAsk = proc ? proc : HostAsk;
  return old;
}

SearchPathOfferProc SetSearchPathOfferProc(SearchPathOfferProc proc) {
  SearchPathOfferProc old = gOffer;
  gOffer = proc;
  return old;
}

extern "C" {

void ClearRememberedDirs() {
  // gFoundIndex stays as it is, so the next hit starts a new list in Remember.
  if (gFoundIndex >= 0) DisposeList(&gRemembered);
}

Bool32 FileIsVIType(Path path, FileTypeCode type) {
  if (!FIsAbsPath(path) || FPathDepth(path) < 1) return 0;
  PathOwner parent(CopyOf(path));
  if (!parent) return 0;
  FileTypeCode found = 0;
  bool known = false;
  uInt8 name[256];
  // A parent that is itself a file is taken for a library, so the type comes from its directory
  // without extracting the member. Otherwise the file is opened read-only, just long enough to
  // learn its type.
  if (FStripLastName(parent.get(), parent.get()) == kNoErr && FExists(parent.get()) == 1) {
    known = FPathLastName(path, name) == kNoErr && MemberType(parent.get(), name, &found);
  } else if (FExists(path) == 1) {
    RsrcRefnum r = 0;
    if (ROpenFile(path, kRsrcReadOnly, &r, &found, nullptr) == kNoErr) {
      known = true;
      (void)RCloseFile(r);
    }
  }
  return known && TypeMatches(found, type);
}

int32 LookInDir(Path dir, ConstPStr name, FileTypeCode type, int32 permission, RsrcRefnum* file, int32 report,
                int32* fromLibrary) {
  if (file) *file = 0;
  if (!file || !FIsAbsPath(dir)) return kFindNotFound;
  if (report) {
    int32 a = ReportLoadProgress(kLoadProgressSearching, name, dir, type);
    if (a >= kFindSkip && a <= kFindWithoutMissing) return a;
  }
  if (!FindVIPlainName(name)) return kFindNotFound;
  int32 kind = FExists(dir);
  if (kind == 0) return kFindNotFound;
  bool library = kind == 1 && FileIsVILibrary(dir);
  if (kind == 1 && !library) return kFindNotFound;
  if (FAppendName(dir, name) != kNoErr) return kFindNotFound;
  RsrcRefnum r = 0;
  FileTypeCode found = 0;
  bool opened = false;
  if (library) {
    PathOwner lib(CopyOf(dir));
    // dir now ends in the member name, so the library is addressed through a stripped copy. Its
    // directory is asked for the type first, so a member of the wrong type is never extracted.
    if (lib && FStripLastName(lib.get(), lib.get()) == kNoErr && MemberType(lib.get(), name, &found) &&
        TypeMatches(found, type) && ArcExtractVI(dir, nullptr, &r, nullptr, nullptr) == kNoErr)
      opened = true;
  } else if (FExists(dir) == 1 && ROpenFile(dir, permission, &r, &found, nullptr) == kNoErr) {
    opened = true;
  }
  // A plain file shows its type only once opened, so the test follows the opening and a mismatch
  // is closed below.
  if (opened && TypeMatches(found, type)) {
    *file = r;
    if (fromLibrary) *fromLibrary = library ? 1 : 0;
    return kFindFoundNearby;
  }
  if (opened) (void)RCloseFile(r);
  // LookInTree goes on to the next entry with the same dir and relies on this.
  if (FStripLastName(dir, dir) != kNoErr) MG_FAILURE("LookInDir: cannot restore the folder");
  return kFindNotFound;
}

int32 LookInDirTree(Path dir, ConstPStr name, FileTypeCode type, int32 permission, RsrcRefnum* file, int32 report,
                    int32* fromLibrary) {
  if (file) *file = 0;
  if (!file || !FIsAbsPath(dir)) return kFindNotFound;
  return LookInTree(dir, name, type, permission, file, report, fromLibrary, 0);
}

int32 FindInDirOrCtrlLib(Path path, ConstPStr name, FileTypeCode type, int32 permission, RsrcRefnum* file) {
  if (file) *file = 0;
  if (!file || !FIsAbsPath(path)) return kFindNotFound;
  PathOwner dir(CopyOf(path));
  if (!dir) {
    DbgPrintf("memory error");
    return kFindNotFound;
  }
  int32 r = kFindNotFound;
  if (FPathDepth(dir.get()) > 0 && FStripLastName(dir.get(), dir.get()) == kNoErr &&
      LookInDir(dir.get(), name, type, permission, file, 0, nullptr) == kFindFoundNearby) {
    r = FPathCopy(path, dir.get()) == kNoErr ? kFindFoundNearby : kFindNotFound;
  } else if (FCtrlLibDir(dir.get()) != kNoErr) {
    DbgPrintf("FCtrlLibDir error");
  } else if (LookInDirTree(dir.get(), name, type, permission, file, 0, nullptr) == kFindFoundNearby) {
    r = FPathCopy(path, dir.get()) == kNoErr ? kFindFound : kFindNotFound;
  }
  // *file is still set here only when the file was found but its path could not be copied; it is
  // closed so that kFindNotFound does not leave a file open.
  if (r == kFindNotFound && *file) {
    (void)RCloseFile(*file);
    *file = 0;
  }
  return r;
}

int32 FindVIFile(Path path, FileTypeCode type, ConstPStr name) {
  if (!FIsPath(path)) return kFindSkip;
  const TypeTexts& t = TextsOf(type);
  bool named = name && name[0];
  uInt8 fmt[256], prompt[256];
  Entry(kFilePromptList, named ? t.namedPrompt : t.prompt, fmt);
  // The texts with a type name the type first, then the name.
  if (&t == &kSubroutineTexts && !named) {
    PasStrCopy(prompt, fmt);
  } else if (&t == &kSubroutineTexts || &t == &kOtherTexts) {
    FormatPasToPasStr(prompt, fmt, type, name);
  } else {
    FormatPasToPasStr(prompt, fmt, name);
  }
  int32 typeList = type == kTypeVIOrControl ? kFDFLVIsAndControls : t.typeList;
  for (;;) {
    uInt8 chosen[256];
    PasStrCopy(chosen, named ? name : reinterpret_cast<ConstPStr>("\0"));
    // A rejected choice is not carried over: after a refusal the dialog starts again from path.
    PathOwner choice(CopyOf(path));
    if (!choice) return kFindSkip;
    if (FileDialog(-32768, -32768, prompt, choice.get(), chosen, nullptr, kFindDialogFlags, 0, nullptr, nullptr,
                   typeList) != kNoErr)
      return kFindSkip;
    if (FileIsVIType(choice.get(), type)) return FPathCopy(path, choice.get()) == kNoErr ? kFindFound : kFindSkip;
    choice.reset();
    uInt8 refusal[256], text[256], yes[256], no[256];
    Entry(kNotOfTypeList, t.refusal, refusal);
    if (&t == &kOtherTexts) FormatPasToPasStr(text, refusal, type);
    else FormatPasToPasStr(text, refusal, chosen);
    Entry(kYesNoList, kYesEntry, yes);
    Entry(kYesNoList, kNoEntry, no);
    if (!gAsk(text, yes, no)) return kFindSkip;
  }
}

int32 FindVIResFile(Path path, ConstPStr name, FileTypeCode type, int32 permission, RsrcRefnum* file,
                    int32* fromLibrary) {
  if (fromLibrary) *fromLibrary = 0;
  if (!file) return kFindNotFound;
  *file = 0;
  if (!FIsPath(path) || !FindVIPlainName(name)) {
    DbgPrintf("FindVIResFile: refused to look up the name %p", name ? name : reinterpret_cast<ConstPStr>("\0"));
    return kFindNotFound;
  }
  int32 libFlag = 0;
  // 1. The application's own VI library.
  RsrcRefnum app = ArcAppLibrary();
  FileTypeCode memberType = 0;
  if (app && IsBuiltApplication() && ArcLookupMember(app, name, nullptr, &memberType) == kNoErr &&
      TypeMatches(memberType, type)) {
    // The path reported for a member is the application's path plus the name, such as
    // app.exe\sub.vi, although the open file is a temporary one extracted from the library.
    PathOwner member(FEmptyPath(nullptr));
    if (member && FAppPath(member.get()) == kNoErr && FAppendName(member.get(), name) == kNoErr &&
        ArcExtractToTemp(app, name, nullptr, file, memberType) == kNoErr) {
      if (FPathCopy(path, member.get()) != kNoErr) MG_FAILURE("FindVIResFile: cannot copy the member path");
      if (fromLibrary) *fromLibrary = 1;
      return kFindFound;
    }
    *file = 0;
  }
  // 2. The folder where the referring VI expects it.
  if (FIsAbsPath(path) && FPathDepth(path) > 0) {
    PathOwner dir(CopyOf(path));
    if (dir && FStripLastName(dir.get(), dir.get()) == kNoErr &&
        LookInDir(dir.get(), name, type, permission, file, 0, &libFlag) == kFindFoundNearby) {
      // If the path cannot be copied the hit is dropped: the file is closed and the lookup goes on
      // with the search path.
      if (FPathCopy(path, dir.get()) == kNoErr) {
        if (fromLibrary) *fromLibrary = libFlag;
        return kFindFoundNearby;
      }
      (void)RCloseFile(*file);
      *file = 0;
    }
  }
  // 3. The search path; 4. a hit is remembered.
  PathOwner found(FEmptyPath(nullptr));
  if (!found) return kFindNotFound;
  int32 r = WalkSearchPath(name, type, permission, file, &libFlag, found.get());
  if (r == kFindFoundNearby) {
    if (FPathCopy(path, found.get()) != kNoErr) {
      (void)RCloseFile(*file);
      *file = 0;
      return kFindNotFound;
    }
    if (fromLibrary) *fromLibrary = libFlag;
    return kFindFound;
  }
  found.reset();
  // A browse answer leads to the file dialog just as a plain miss does; the skip, stop and go-on
  // answers from the walk are returned unchanged.
  if (r != kFindNotFound && r != kFindBrowse) return r;
  // 5. The user.
  r = AskUser(path, name, type, permission, file, &libFlag);
  if (r == kFindFound && fromLibrary) *fromLibrary = libFlag;
  return r;
}

}  // extern "C"
