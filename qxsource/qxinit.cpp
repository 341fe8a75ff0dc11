// Run-time start-up and shut-down.
#include "qxinit.h"
#include "print.h"
#include "printvi.h"

#include <windows.h>

#include <array>
#include <cstring>

#include "FONTMGR.h"
#include "archive.h"
#include "blink.h"
#include "cmenu.h"
#include "color.h"
#include "config.h"
#include "datatype.h"
#include "dbgtools.h"
#include "device.h"
#include "drawmgr.h"
#include "eventq.h"
#include "datalog.h"
#include "exec.h"
#include "filemgr.h"
#include "findvi.h"
#include "gencode.h"
#include "gpibmgr.h"
#include "help.h"
#include "initlink.h"
#include "kernel.h"
#include "memory.h"
#include "owner.h"
#include "menu.h"
#include "menusupp.h"
#include "objheap.h"
#include "osupport.h"
#include "panel.h"
#include "picc.h"
#include "path.h"
#include "pref.h"
#include "qxmain.h"
#include "resource.h"
#include "showerr.h"
#include "statepnl.h"
#include "support.h"
#include "support2.h"
#include "typemgr.h"
#include "units.h"
#include "visamgr.h"
#include "window.h"

namespace {

// Ids of the four version records that ReadVersions loads. All four must exist or start-up ends,
// but only record 1 is compared with kAppVersion; the others are just kept for the accessors.
constexpr int32 kVersionID = 1;
constexpr int32 kVersion2ID = 2;
constexpr int32 kOldestLoadableID = 3;
constexpr int32 kOldestCompatibleID = 4;
constexpr int32 kCommonExtensionsID = 0;
constexpr int32 kPlatformExtensionsID = 1;

constexpr char kNoResourceFileText[] = "Unable to open resource files.";
constexpr char kVersionMismatchText[] = "Executable version doesn't match resource file.  Check your configuration.";
// Used when the run-time resource file lacks the texts of the free-space check.
constexpr char kDiskAbortText[] =
    "There is less than %ldK of disk space available on volume %z.  Quarvex cannot run until you "
    "make more disk space available.";
constexpr char kDiskWarnText[] =
    "There is less than %ldK of disk space available on volume %z.  Quarvex can run, but we "
    "recommend that you make more disk space available.";
constexpr char kDiskQueryText[] = "Could not determine the amount of disk space on volume %z. Error = %ld.";
// A Pascal string: the first byte is the length, 6. The literal is split because a hex escape
// takes every hex digit that follows it, so "\x06Closed" in one piece would read the C as part of
// the number.
constexpr uInt8 kPortWindowTitle[] =
    "\x06"
    "Closed";

// Builds the default preferences at compile time. Words not assigned here stay 0, so a preference
// with any other default needs a line of its own.
constexpr std::array<uInt32, kPrefWords> MakePrefImage() {
  std::array<uInt32, kPrefWords> w{};
  w[kPrefPanelBackground] = 0xB3B3B3;
  w[kPrefExecPaletteFG] = 0x000000;
  w[kPrefExecPaletteBG] = 0xEEEEEE;
  w[kPrefPanelRect] = 0;                        // top 0, left 0
  // Two 16-bit values share the word, bottom in the low half and right in the high half: 300 is
  // 0x12C and 480 is 0x1E0, which gives 0x01E0012C.
  w[kPrefPanelRect + 1] = 300u | (480u << 16);  // bottom 300, right 480
  // An index as ReadPrecision returns it: 0 single, 1 double, 2 extended. Only the low half of the
  // word carries it.
  w[kPrefDefPrecision] = 1;
  // Here the high half carries a type code; ReadPreferences replaces that half and keeps the low
  // one.
  w[kPrefFormulaBoxPrecision] = uInt32(kTDDbl) << 16;
  w[kPrefFlushDrawing] = 1;
  w[kPrefShowWarnings] = 0;
  w[kPrefPriorityCount] = 4;
  w[kPrefCheckDiskSpace] = 1;
  // In units of 1024 bytes: start-up ends below 500 * 1024 = 512000 bytes free and warns below
  // 2000 * 1024 = 2048000.
  w[kPrefAbortMin] = 500;
  w[kPrefWarnMin] = 2000;
  w[kPrefReturnKeyAction] = 0;
  w[kPrefCursorFG] = 0x000000;
  w[kPrefCursorBG] = 0xFFFFFF;
  w[kPrefScrollbarFG] = 0x000000;
  w[kPrefScrollbarBG] = 0xC0C0C0;
  w[kPrefMenuFG] = 0x000000;
  w[kPrefMenuBG] = 0xC0C0C0;
  w[kPrefMenubarFG] = 0x000000;
  w[kPrefMenubarBG] = 0xC0C0C0;
  w[kPrefTrackTimeout] = 100;
  w[kPrefUseWindowMenuBars] = 1;
  w[kPrefAnxiousDealloc] = 0;
  w[kPrefOffscreenUpdates] = 0;
  w[kPrefTileUpDown] = 0;
  w[kPrefBlinkFG] = 0xFFFF00;
  w[kPrefBlinkBG] = 0xFF0000;
  w[kPrefBlinkSpeed] = 1000;
  w[kPrefUseNativeFileDialog] = 1;
  w[kPrefShowTipStrings] = 1;
  w[kPrefUseNewPrintHeader] = 1;
  return w;
}
// Used twice: RunTimeInit copies it over gQXPrefs before the configuration is read, and
// RunTimeShutdown compares against it to decide whether a key needs to stay in the file.
constexpr std::array<uInt32, kPrefWords> kPrefImage = MakePrefImage();

// What start-up made, released in reverse by Release.
struct StartupState {
  // In host order; 0 until ReadVersions has run and again after Release.
  uInt32 version;
  uInt8 productVersion[256];
  Handle vers2;
  uInt32 oldestLoadable;
  uInt32 oldestCompatible;
  Handle appColors;
  Handle appPalette;
  Handle preferredColors;
  // Indexed by the kMap constants; the rows of the table in LoadColorTables must keep that same
  // order.
  Handle colorMaps[kColorMapCount];
  // Also handed to the failure reporter through DBSetMessageList, so it has to be withdrawn there
  // before it is disposed of.
  Handle messageList;
  Path tempDir;
  // Index 0 belongs to RunTimeState.tempRsrc and index 1 to RunTimeState.tempSubrRsrc; null when
  // there is no file to delete.
  Path tempPaths[2];
  WindowRec** portWindow;
  Handle searchPath;
  // Zero-based index in the search path of the entry that stands for the folder of the VI found
  // last.
  int32 foundVIPosition;
  Bool32 foundVIRecursive;
};
// Static storage starts as zeros, which is what lets Release run after an Init that stopped at any
// step: whatever was not made yet is null.
StartupState gStart;
// The one buffer behind GetConfigToken. Each call overwrites it, so a key needed across another
// call has to be copied first, as RunTimeShutdown does.
uInt8 gTokenBuffer[256];

int64 gDiskSeamBytes = -1;
MgErr gDiskSeamErr = kNoErr;

void Alert(ConstPStr text) { (void)WAlert(text); }

// Text beyond 255 characters is cut, because a Pascal string has a single length byte.
void AlertC(const char* text) {
  uInt8 p[256];
  size_t n = strlen(text);
  if (n > 255) n = 255;
  p[0] = uInt8(n);
  memcpy(p + 1, text, n);
  Alert(p);
}

// The output needs room for the length byte plus the text, 256 bytes at worst. Callers with
// smaller buffers must limit the text themselves.
void CToPStr(const char* text, PStr out) {
  size_t n = strlen(text);
  if (n > 255) n = 255;
  out[0] = uInt8(n);
  memcpy(out + 1, text, n);
}

// Clearing the caller's variable makes a second call do nothing, which the repeatable Release
// relies on.
void DisposeH(Handle* h) {
  if (*h) AZDisposeHandle(*h);
  *h = nullptr;
}

void DisposeP(Path* p) {
  if (*p) FDisposePath(*p);
  *p = nullptr;
}

// A resource of the run-time resource file, detached (the caller owns it).
MgErr GetDetached(ResType type, int32 id, Handle* out) {
  *out = nullptr;
  Handle h = nullptr;
  MG_TRY(RGet(RunTimeState.runTimeRsrc, type, id, &h));
  // Until the detach succeeds the handle still belongs to the resource file, so on failure it is
  // neither passed out nor disposed of here.
  MgErr err = RDetachResource(h);
  if (err) return err;
  *out = h;
  return kNoErr;
}

// A resource start-up cannot do without, minSize to maxSize bytes and, with a unit, a whole
// number of units long: missing or malformed is a failure report and ends start-up.
MgErr GetRequired(ResType type, int32 id, int32 minSize, int32 unit, Handle* out, int32 maxSize = 0x7FFFFFFF) {
  MgErr err = GetDetached(type, id, out);
  int32 size = err ? 0 : AZGetHandleSize(*out);
  // The size tests run only after a successful load. With a unit of 4, a size of 1022 is refused
  // because of the remainder 2. Passing the same value as minSize and maxSize demands an exact
  // size.
  if (!err && (size < minSize || size > maxSize || (unit > 1 && size % unit != 0))) {
    DisposeH(out);
    err = kErrRsrcNotFound;
  }
  if (err) {
    char msg[96];
    // Five zeroed bytes: the four of the type are copied in and the last one stays as the
    // terminator for %s.
    char code[5] = {};
    memcpy(code, &type, 4);
    FormatToCStr(msg, "missing or malformed resource '%s' %ld in the run-time resource file", code, id);
    (void)DBError(MG_SOURCE_FILE, __LINE__, err, msg);
    // Callers get the same error whatever went wrong; the precise one appears only in the report
    // above.
    return kErrRsrcNotFound;
  }
  return kNoErr;
}

// The u32 number and u16 region at the start of a version record, swapped to host order.
void SwapVersionHead(Handle h) {
  (void)ByteSwap32(*h);
  ByteSwap16(*h + 4);
}

// Gives a host-order number only after SwapVersionHead has run on the same record. Swapping twice
// would restore the file's order, so each record is swapped exactly once.
uInt32 VersionNumber(Handle h) {
  uInt32 v;
  memcpy(&v, *h, 4);
  return v;
}

// A version record: number, region, and a short version that fits the record.
bool VersionRecordValid(Handle h) {
  // The minimum size is tested first, so that the length byte at offset 6 is read only from a
  // record that passed it. A short version of 5 characters then needs 6 + 1 + 5 = 12 bytes.
  int32 size = AZGetHandleSize(h);
  return size >= kVersionRecordMinSize && 6 + 1 + int32((*h)[6]) <= size;
}

MgErr ReadVersions() {
  Handle v1 = nullptr;
  MG_TRY(GetRequired(kTypeVersion, kVersionID, kVersionRecordMinSize, 1, &v1));
  if (!VersionRecordValid(v1)) {
    DisposeH(&v1);
    (void)MG_ERROR(kErrRsrcNotFound, "malformed 'vers' 1 in the run-time resource file");
    return kErrRsrcNotFound;
  }
  SwapVersionHead(v1);
  gStart.version = VersionNumber(v1);
  // The match must be exact; an older resource file is refused just like a newer one. The user
  // sees an alert here, and the returned error makes RunTimeInit undo what was done so far.
  if (gStart.version != kAppVersion) {
    DisposeH(&v1);
    AlertC(kVersionMismatchText);
    return kErrBadArg;
  }
  // Copies the length byte along with the text, so a length of 5 moves 6 bytes. The validity check
  // above has shown that they lie inside the record.
  memcpy(gStart.productVersion, *v1 + 6, size_t((*v1)[6]) + 1);
  DisposeH(&v1);
  DBSetVersionText(gStart.productVersion);

  // Kept whole for RunTimeVers2, with only the number and region swapped; for the two records
  // after it, just the number is kept.
  MG_TRY(GetRequired(kTypeVersion, kVersion2ID, kVersionRecordMinSize, 1, &gStart.vers2));
  SwapVersionHead(gStart.vers2);
  for (int32 id : {kOldestLoadableID, kOldestCompatibleID}) {
    Handle h = nullptr;
    MG_TRY(GetRequired(kTypeVersion, id, kVersionRecordMinSize, 1, &h));
    SwapVersionHead(h);
    (id == kOldestLoadableID ? gStart.oldestLoadable : gStart.oldestCompatible) = VersionNumber(h);
    DisposeH(&h);
  }
  return kNoErr;
}

// An extension list, its count swapped to host order and checked against its size; a missing
// or malformed one is passed on as none.
Handle ReadExtensionList(int32 id) {
  Handle h = nullptr;
  if (GetDetached(kTypeExtList, id, &h) != kNoErr) return nullptr;
  int32 size = AZGetHandleSize(h);
  if (size < 4) {
    DisposeH(&h);
    return nullptr;
  }
  uInt32 count = ByteSwap32(*h);
  // Dividing the available bytes avoids the overflow that multiplying a huge count by the entry
  // size could cause. DisposeH also clears h, so a list whose count is too large is returned as
  // null.
  if (count > uInt32(size - 4) / sizeof(ExtTableEntry)) DisposeH(&h);
  return h;
}

MgErr LoadColorTables() {
  // 'CLR#': columns, count, then count colours.
  MG_TRY(GetRequired(kTypeColorList, kAppColorsID, 8, 4, &gStart.appColors));
  // Everything from here on reads host order, including the count checked next.
  SwapLongs(gStart.appColors);
  const uInt32* clr = reinterpret_cast<const uInt32*>(*gStart.appColors);
  // Compares the count with the colours that really follow the two leading words: a 48-byte
  // resource has room for (48 - 8) / 4 = 10. The minimum size of 8 keeps the subtraction from
  // going negative.
  if (clr[1] > uInt32(AZGetHandleSize(gStart.appColors) - 8) / 4) {
    (void)MG_ERROR(kErrRsrcNotFound, "malformed 'CLR#' 1003 in the run-time resource file");
    return kErrRsrcNotFound;
  }
  MG_TRY(GetRequired(kTypeColorPalette, kAppPaletteID, 4 + 8 * kAppPaletteEntries, 4, &gStart.appPalette));
  SwapLongs(gStart.appPalette);
  if (*reinterpret_cast<const uInt32*>(*gStart.appPalette) != uInt32(kAppPaletteEntries)) {
    (void)MG_ERROR(kErrRsrcNotFound, "malformed 'PALT' 1001 in the run-time resource file");
    return kErrRsrcNotFound;
  }
  // Unlike the two tables above, this one is optional: if it is missing or not made of whole
  // words, the handle stays null and start-up goes on with just a debug message.
  MgErr err = GetDetached(kTypeColorPalette, kPreferredColorsID, &gStart.preferredColors);
  if (err || AZGetHandleSize(gStart.preferredColors) % 4 != 0) {
    DisposeH(&gStart.preferredColors);
    DbgPrintf("can't get preferred colors %ld", err ? err : kErrRsrcNotFound);
  } else {
    SwapLongs(gStart.preferredColors);
  }

  // The colour manager always uses the full 221-entry table, so its maps are the full ones
  // whatever the display's depth.
  struct MapSpec {
    // One row for each entry of gStart.colorMaps, in index order. Rows with words set hold 32-bit
    // colours that need swapping; the others are byte tables whose values are checked against
    // limit.
    ResType type;
    int32 id;
    int32 size;
    bool words;
    int32 limit;  // index maps: every byte below this
  };
  // clang-format off
  const MapSpec maps[kColorMapCount] = {
      {kType4BitColors, 401, 16 * 4, true, 0},
      {kType8BitColors, 800, 256 * 4, true, 0},
      {kType4BitIndexes, 401, 125, false, 16},
      {kType8BitIndexes, 800, kAppPaletteEntries, false, 256},
      {kType4BitIndexes, 410, 16, false, 129},
      {kType8BitIndexes, 810, 256, false, kAppPaletteEntries},
  };
  // clang-format on
  for (int32 i = 0; i < kColorMapCount; ++i) {
    const MapSpec& m = maps[i];
    // The size is given as both minimum and maximum, so a map has to fit exactly: the table of 256
    // colours must be 1024 bytes, no more and no less.
    MG_TRY(GetRequired(m.type, m.id, m.size, m.words ? 4 : 1, &gStart.colorMaps[i], m.size));
    if (m.words) SwapLongs(gStart.colorMaps[i]);
    // The condition on words skips this check for the colour rows. For index maps a single byte at
    // or above the limit rejects the whole map; a limit of 256 accepts every byte value.
    for (int32 k = 0; !m.words && k < m.size; ++k) {
      if ((*gStart.colorMaps[i])[k] < m.limit) continue;
      char msg[96];
      char code[5] = {};
      memcpy(code, &m.type, 4);
      FormatToCStr(msg, "malformed '%s' %ld in the run-time resource file", code, long(m.id));
      (void)MG_ERROR(kErrRsrcNotFound, msg);
      return kErrRsrcNotFound;
    }
  }
  Handle* cm = gStart.colorMaps;
  DSetHostColorMaps(cm[kMap4BitColors], cm[kMap8BitColors], cm[kMap4BitCube], cm[kMap8BitTable], cm[kMap4BitHost],
                    cm[kMap8BitHost]);
  // On failure the table is taken out again at once, while the handles stay in gStart until
  // Release disposes of them.
  if (MgErr err = DInstallColorTable(gStart.appColors, gStart.appPalette); err != kNoErr) {
    DRemoveColorTable();
    return err;
  }
  return kNoErr;
}

// Entries 1 and 2 of the failure formats as a string list; an entry that cannot be read stays
// empty.
MgErr InstallFailureFormats() {
  uInt8 entries[2][256];
  for (int32 i = 0; i < 2; ++i)
    if (RGetIndString(RunTimeState.runTimeRsrc, entries[i], kFailureFormatsList, i + 1) != kNoErr) entries[i][0] = 0;
  // The layout is a 32-bit count and two Pascal strings, each with its length byte. Lengths of 10
  // and 20 give 4 + 11 + 21 = 36 bytes, with the second string starting at offset 5 + 10 = 15.
  int32 size = 4 + entries[0][0] + 1 + entries[1][0] + 1;
  Handle h = AZNewHandleClear(size);
  if (!h) return kErrMemFull;
  *reinterpret_cast<uInt32*>(*h) = 2;
  memcpy(*h + 4, entries[0], size_t(entries[0][0]) + 1);
  memcpy(*h + 5 + entries[0][0], entries[1], size_t(entries[1][0]) + 1);
  gStart.messageList = h;
  DBSetMessageList(h);
  return kNoErr;
}

// An entry of a string list of the run-time resource file, or the built-in text.
void ListEntryOr(int32 list, int32 index, const char* fallback, PStr out) {
  // An empty entry counts as missing too, so the built-in text replaces it. The output must hold
  // 256 bytes.
  if (RunTimeState.runTimeRsrc && RGetIndString(RunTimeState.runTimeRsrc, out, list, index) == kNoErr && out[0] != 0)
    return;
  CToPStr(fallback, out);
}

// ---- Start-up preferences ----

void ReadWord(int32 kind, int32 token, int32 word) {
  // Starts from the current value and stores only after a successful read, so an absent key keeps
  // the default. The same 32 bits serve integers, booleans, colours and floats, depending on kind.
  uInt32 v = gQXPrefs[word];
  if (ReadConfigValue(kind, GetConfigToken(token), &v) == kNoErr) gQXPrefs[word] = v;
}

// A boolean key, or the caller's value when the key is absent.
int32 ReadBool(int32 token, int32 deflt) {
  int32 v = deflt;
  // On failure the value is set again, so the result does not depend on what an unsuccessful read
  // may have left in v.
  if (ReadConfigValue(kConfigBoolean, GetConfigToken(token), &v) != kNoErr) v = deflt;
  return v;
}

// Takes the key's text directly instead of an entry of the token list. The local buffer limits
// keys to 63 characters.
int32 ReadBoolNamed(const char* key, int32 deflt) {
  uInt8 name[64];
  CToPStr(key, name);
  int32 v = deflt;
  if (ReadConfigValue(kConfigBoolean, name, &v) != kNoErr) v = deflt;
  return v;
}

int32 ReadIntNamed(const char* key, int32 deflt) {
  uInt8 name[64];
  CToPStr(key, name);
  int32 v = deflt;
  if (ReadConfigValue(kConfigInteger, name, &v) != kNoErr) v = deflt;
  return v;
}

// Compares a Pascal string with n raw bytes. Only the letters A to Z are folded; all other bytes
// must match exactly.
bool SameTextNoCase(ConstPStr a, const uInt8* b, int32 n) {
  if (a[0] != n) return false;
  for (int32 i = 0; i < n; ++i) {
    uInt8 x = a[i + 1], y = b[i];
    if (x >= 'A' && x <= 'Z') x = uInt8(x + 32);
    if (y >= 'A' && y <= 'Z') y = uInt8(y + 32);
    if (x != y) return false;
  }
  return true;
}

// "single", "double" or "extended" (entries 1..3 of string list 11200) as 0..2; -1 otherwise.
int32 ReadPrecision(int32 token) {
  // The reader makes the text's handle; the owner gives it back on the way out.
  AZOwner h;
  int32 found = -1;
  if (ReadConfigValue(kConfigString, GetConfigToken(token), h.out()) == kNoErr && AZGetHandleSize(h.get()) >= 1) {
    const uInt8* text = reinterpret_cast<const uInt8*>(*h.get());
    int32 n = text[0];
    // The text begins with its own length byte; a length reaching past the end of the handle is
    // treated as no match.
    if (n + 1 <= AZGetHandleSize(h.get())) {
      for (int32 i = 0; i < 3 && found < 0; ++i) {
        uInt8 name[256];
        if (RGetIndString(RunTimeState.runTimeRsrc, name, kPrecisionNamesList, i + 1) == kNoErr &&
            SameTextNoCase(name, text + 1, n))
          found = i;
      }
    }
  }
  return found;
}

// The colours and tracking settings that follow the system colours.
void ReadMenuPreferences() {
  static constexpr struct {
    int32 token, word;
  } kColors[] = {
      {kTokMenuFG, kPrefMenuFG},
      {kTokMenuBG, kPrefMenuBG},
      {kTokMenubarFG, kPrefMenubarFG},
      {kTokMenubarBG, kPrefMenubarBG},
  };
  for (const auto& c : kColors) ReadWord(kConfigColor, c.token, c.word);
  ReadWord(kConfigInteger, kTokTrackTimeout, kPrefTrackTimeout);
  ReadWord(kConfigBoolean, kTokScrollGraphCursors, kPrefScrollGraphCursors);
}

// ---- Temporary resource files ----

// A new resource file under a fresh name (an existing file is never taken over), open for
// reading and writing.
MgErr OpenTempRsrcFile(const char* pattern, Path* path, RsrcRefnum* refnum) {
  *refnum = 0;
  File f = nullptr;
  // CreateTempFile supplies both the path and the open file. From here on a failure must undo the
  // file on disk as well as the path.
  MG_TRY(CreateTempFile(pattern, path, &f));
  MgErr err = RInitEmptyFile(f, kCreatorQRVX, kTempRsrcType);
  if (err == kNoErr) {
    err = ROpenRefNum(f, kRsrcReadWrite, refnum, nullptr, nullptr, nullptr);
  } else {
    (void)FClose(f);
  }
  // The file is deleted and the path set to null, so CloseTempRsrcFile later finds no path to
  // remove.
  if (err) {
    (void)FRemove(*path);
    DisposeP(path);
  }
  return err;
}

// Closes and deletes one of the two files. The refnum and the path are cleared as they are dealt
// with, so both the exit procedure and Release may call it in either order.
void CloseTempRsrcFile(int32 which) {
  int32 refnum = which == 0 ? RunTimeState.tempRsrc : RunTimeState.tempSubrRsrc;
  const char* what = which == 0 ? "" : " qxsb";
  if (refnum) {
    MgErr err = RCloseFile(RsrcRefnum(refnum));
    if (err) DbgPrintf("error closing tmp%s resfile: %d", what, err);
    (which == 0 ? RunTimeState.tempRsrc : RunTimeState.tempSubrRsrc) = 0;
  }
  // Deletion comes after the close because Windows normally refuses to delete a file that is still
  // open. A failure is only logged, and the path is given up either way.
  if (gStart.tempPaths[which]) {
    MgErr err = FRemove(gStart.tempPaths[which]);
    if (err) DbgPrintf("error deleting tmp%s resfile: %d", what, err);
    DisposeP(&gStart.tempPaths[which]);
  }
}

// The exit of a failure report leaves the temporary folder as the normal shut-down does.
void RemoveTempFilesAtExit() {
  CloseTempRsrcFile(0);
  CloseTempRsrcFile(1);
  (void)CleanUpArchive();
}

MgErr OpenTempRsrcFiles() {
  static constexpr const char* kFailText[2] = {"error %lx creating temporary resource file",
                                               "error %lx creating temporary QXSB resource file"};
  // If the second file fails, the first stays open here; the error ends Init, and Release then
  // closes and deletes it.
  for (int32 which = 0; which < 2; ++which) {
    RsrcRefnum refnum = 0;
    MgErr err =
        OpenTempRsrcFile(which == 0 ? kTempRsrcPattern : kTempSubrRsrcPattern, &gStart.tempPaths[which], &refnum);
    (which == 0 ? RunTimeState.tempRsrc : RunTimeState.tempSubrRsrc) = int32(refnum);
    if (err) {
      uInt8 text[256];
      FormatToPasStr(text, kFailText[which], int32(err));
      Alert(text);
      return err;
    }
  }
  // Set only once both files are open; Release clears it after closing them.
  RunTimeState.tempFilesOpen = 1;
  return kNoErr;
}

// ---- The VI search path ----

constexpr uInt8 kFoundVIName[] =
    "\x09"
    "<foundvi>";
// As the last name of an entry it means the folder with everything below it. BuildVISearchPath
// looks for it to set foundVIRecursive.
constexpr uInt8 kAllBelow[] =
    "\x01"
    "*";

// A path list is a 32-bit count followed by 4-byte paths, so entry 2 lies at offset 4 + 4 * 2 =
// 12. The index is not checked here; callers stay below ListLength.
Path ListPath(Handle list, int32 i) {
  Path p;
  memcpy(&p, *list + 4 + 4 * i, 4);
  return p;
}

// A null list counts as empty, so callers need no test of their own.
int32 ListLength(Handle list) { return list ? int32(*reinterpret_cast<const uInt32*>(*list)) : 0; }

// Disposes of the paths as well as the handle that holds them. A list that only borrows its paths
// must not be passed here.
void DisposePathList(Handle* list) {
  if (!*list) return;
  for (int32 i = 0, n = ListLength(*list); i < n; ++i)
    if (Path p = ListPath(*list, i)) FDisposePath(p);
  DisposeH(list);
}

// The comparison is exact, including case, and a path without a first name simply does not match.
bool FirstNameIs(Path p, ConstPStr name) {
  uInt8 first[256];
  return FNthName(p, 0, first) == kNoErr && first[0] == name[0] && memcmp(first + 1, name + 1, name[0]) == 0;
}

// The built-in list: each symbolic folder with everything below it, and the folder of the VI
// found last.
MgErr DefaultSearchList(Handle* out) {
  // The order is the search order. The entry for the VI found last is at index 1, and
  // BuildVISearchPath presets foundVIPosition to that value, so the two must change together.
  static const uInt8* const kFirst[] = {
      reinterpret_cast<const uInt8*>("\x07<topvi>"), kFoundVIName, reinterpret_cast<const uInt8*>("\x07<vilib>"),
      reinterpret_cast<const uInt8*>("\x09<userlib>"), reinterpret_cast<const uInt8*>("\x0A<instrlib>")};
  constexpr int32 n = int32(sizeof kFirst / sizeof kFirst[0]);
  Handle list = AZNewHandleClear(4 + 4 * n);
  if (!list) return kErrMemFull;
  for (int32 i = 0; i < n; ++i) {
    // Compares the pointer, not the text: only the shared kFoundVIName constant gets a path
    // without the "*" below it, in keeping with the preset foundVIRecursive of 0.
    Path p = kFirst[i] == kFoundVIName ? FMakePath(nullptr, kAbsPath, kFirst[i], nullptr)
                                       : FMakePath(nullptr, kAbsPath, kFirst[i], kAllBelow, nullptr);
    if (!p) {
      DisposePathList(&list);
      return kErrMemFull;
    }
    // The count grows only after the path has been stored, so when a later path cannot be made,
    // DisposePathList frees exactly those already in the list.
    memcpy(*list + 4 + 4 * i, &p, 4);
    *reinterpret_cast<uInt32*>(*list) = uInt32(i + 1);
  }
  *out = list;
  return kNoErr;
}

MgErr BuildVISearchPath() {
  Handle defaults = nullptr;
  MG_TRY(DefaultSearchList(&defaults));
  gStart.foundVIPosition = 1;
  gStart.foundVIRecursive = 0;
  Handle configured = nullptr;
  // A configured list replaces the built-in one completely and is kept as read. Only the built-in
  // list goes through ExpandPathList, further down.
  if (ReadConfigValue(kConfigPathList, GetConfigToken(kTokVISearchPath), &configured) == kNoErr && configured) {
    bool found = false;
    for (int32 i = 0, n = ListLength(configured); i < n; ++i) {
      Path p = ListPath(configured, i);
      (void)FSetPathType(p, kAbsPath);
      int32 depth = FPathDepth(p);
      // Accepts the symbolic name alone (depth 1) or with one name below it (depth 2). Only the
      // first such entry counts. If it is third in the list and ends in "*", the position becomes
      // 2 and the recursive flag 1.
      if (!found && (depth == 1 || depth == 2) && FirstNameIs(p, kFoundVIName)) {
        found = true;
        gStart.foundVIPosition = i;
        uInt8 last[256];
        gStart.foundVIRecursive = depth == 2 && FNthName(p, 1, last) == kNoErr && last[0] == 1 && last[1] == '*';
      }
    }
    DisposePathList(&defaults);
    gStart.searchPath = configured;
    return kNoErr;
  }
  // The read may have failed after making a list, so whatever is there is disposed of; null is
  // accepted.
  DisposePathList(&configured);
  // Four zero bytes form a valid empty list, which ExpandPathList then fills from the defaults.
  Handle list = AZNewHandleClear(4);
  if (!list) {
    DisposePathList(&defaults);
    return kErrMemFull;
  }
  MgErr err = ExpandPathList(list, defaults);
  DisposePathList(&defaults);
  if (err) {
    DisposePathList(&list);
    return err;
  }
  gStart.searchPath = list;
  return kNoErr;
}

// ---- Directories ----

MgErr SetUpDirectories() {
  PathOwner exeDir(FEmptyPath(nullptr));
  if (!exeDir) return kErrMemFull;
  MgErr err = FAppDir(exeDir.get());
  if (!err) err = SetKnownDirDefaults(exeDir.get(), exeDir.get(), nullptr);
  exeDir.reset();
  // Installed whatever the result above; Release sets it back to null.
  DeviceSetLibDirProc(GetLibDir);
  return err;
}

// Indexed by the kStdPen constants; 0 means that the pen has not been made.
int32 gStdPens[kStdPenCount];

// Everything start-up made, in reverse; safe to repeat.
void Release() {
  (void)DBSetExitProc(nullptr);
  // The exit procedure is withdrawn first, since the temporary files are about to be removed here.
  // After that, users of a resource are detached before the resource itself is freed.
  PanelLayerStarted = 0;
  CMenuDisposeColorMenu();
  ForgetFPImages();
  DisposeStandardPens();
  DisposeLinker();
  CloseTempRsrcFile(0);
  CloseTempRsrcFile(1);
  RunTimeState.tempFilesOpen = 0;
  if (gStart.portWindow) WDispose(gStart.portWindow);
  gStart.portWindow = nullptr;
  DisposeP(&gStart.tempDir);
  DisposePathList(&gStart.searchPath);
  DisposeVISearchPath();
  // The failure reporter must let go of the list before its handle is freed in the next step.
  if (gStart.messageList) DBSetMessageList(nullptr);
  DisposeH(&gStart.messageList);
  // The drawing manager gives up the tables before the handles behind them are disposed of below.
  DRemoveColorTable();
  for (Handle& h : gStart.colorMaps) DisposeH(&h);
  DisposeH(&gStart.preferredColors);
  DisposeH(&gStart.appPalette);
  DisposeH(&gStart.appColors);
  DisposeH(&gStart.vers2);
  // Everything that was pointed at the run-time resource file is reset before the file is closed.
  // The refnum is zeroed afterwards, so a repeated call skips this block.
  if (RunTimeState.runTimeRsrc) {
    FSetFileTypeTables(nullptr, nullptr);
    ArcSetAppLibrary(0);
    SetErrorTextFile(0);
    (void)RCloseFile(RunTimeState.runTimeRsrc);
  }
  RunTimeState.runTimeRsrc = RunTimeState.appLibrary = 0;
  // The device manager looks for driver files in the executable's folder again.
  DeviceSetLibDirProc(nullptr);
  DisposeKnownDirs();
  gStart.version = gStart.oldestLoadable = gStart.oldestCompatible = 0;
  gStart.productVersion[0] = 0;
}

// Runs the start-up steps in order of dependence and leaves at the first error without undoing
// anything; RunTimeInit calls Release for that. The resource file has to be open before versions,
// colours, texts or preference keys can be read, because they all come from it.
MgErr Init() {
  MG_TRY(SetUpDirectories());
  RsrcRefnum rt = 0;
  if (MgErr err = ROpenPath(nullptr, kRsrcReadOnly, &rt); err != kNoErr) {
    AlertC(kNoResourceFileText);
    return err;
  }
  // One refnum serves both fields, so Release closes it only once.
  RunTimeState.runTimeRsrc = RunTimeState.appLibrary = int32(rt);
  SetErrorTextFile(rt);
  ArcSetAppLibrary(rt);

  FSetFileTypeTables(ReadExtensionList(kCommonExtensionsID), ReadExtensionList(kPlatformExtensionsID));
  // Comes before the colour tables, so that a file of another version is refused before they are
  // interpreted.
  MG_TRY(ReadVersions());
  MG_TRY(LoadColorTables());
  (void)TMgrInit();
  MG_TRY(InstallFailureFormats());

  gStart.tempDir = FEmptyPath(nullptr);
  if (!gStart.tempDir) return kErrMemFull;
  if (MgErr err = GetTempDir(gStart.tempDir); err != kNoErr) {
    (void)MG_ERROR(err, "no temporary directory");
    return err;
  }
  // These keys are read ahead of ReadPreferences because the disk check has to pass before
  // anything is written to the temporary folder. The two limits are used directly and not stored
  // back into gQXPrefs.
  gQXPrefs[kPrefCheckDiskSpace] = uInt32(ReadBool(kTokCheckAvailDiskSpace, int32(gQXPrefs[kPrefCheckDiskSpace])));
  if (gQXPrefs[kPrefCheckDiskSpace]) {
    int32 warnMin = ReadIntNamed("warnMin", int32(gQXPrefs[kPrefWarnMin]));
    int32 abortMin = ReadIntNamed("abortMin", int32(gQXPrefs[kPrefAbortMin]));
    MG_TRY(CheckDiskSpace(gStart.tempDir, abortMin, warnMin));
  }

  Rect empty = {0, 0, 0, 0};
  gStart.portWindow = WNew(kPortWindowKind, kPortWindowTitle, nullptr, &empty, 0, 0, 0);
  if (!gStart.portWindow) return kErrMemFull;

  // Needs the defaults already in gQXPrefs, since absent keys leave the words as they are, and the
  // open resource file, which supplies the key names.
  ReadPreferences();
  MG_TRY(BuildVISearchPath());
  // The finder keeps its own expanded copy; without it VIs are searched only where expected.
  if (MgErr e = SetVISearchPath(gStart.searchPath, gStart.foundVIPosition, gStart.foundVIRecursive); e != kNoErr)
    DbgPrintf("RunTimeInit: error %ld setting the VI search path", long(e));
  (void)SetSearchPathOfferProc(PrefOfferSearchPathFolder);
  ReadMenuPreferences();
  // Temporary files that an instance left behind (it crashed or was ended): those that no
  // running instance holds open go.
  (void)RemoveUnheldTempFiles(kTempRsrcPattern);
  (void)RemoveUnheldTempFiles(kTempSubrRsrcPattern);
  (void)ArcRemoveUnheldTempFiles();
  (void)DBSetExitProc(RemoveTempFilesAtExit);
  PanelLayerStarted = 1;
  // The exit procedure is already registered at this point, so a failure report in any later step
  // still removes the files made here.
  MG_TRY(OpenTempRsrcFiles());
  MG_TRY(InitLinker());
  InitPopupMenus();
  InitStandardPens();
  InitFPImages();

  RunTimeState.reserved0 = RunTimeState.reserved1 = 0;
  WPrefs* prefs = WGetPrefs();
  prefs->appFont = StandardFontNumbers[kStdAppFont];
  prefs->systemFont = StandardFontNumbers[kStdSystemFont];
  prefs->dialogFont = StandardFontNumbers[kStdDialogFont];
  RunTimeState.appFont = uInt32(prefs->appFont);
  RunTimeState.word28 = RunTimeState.word30 = 4;
  RunTimeState.word32 = 0;
  RunTimeState.word42 = 0;
  RunTimeGlobals.runTimeState = &RunTimeState;
  RunTimeGlobals.zero = 0;
  RunTimeGlobals.appVersion = kAppVersion;

  // Follows ReadPreferences and comes just before InitExec, so the count is set by the time
  // execution starts up.
  KernelSetPriorityCount(int16(gQXPrefs[kPrefPriorityCount]));
  InitExec();
  InitRunCommand();
  InitDatalog();
  InitPrintVI();
  InitHelpPaths();
  BlinkInit();
  InitUnitTable();
  ObjHeapMgrInit();
  // A type heap that already exists is kept; Release does not dispose of it, so a second start-up
  // in the same process may find one.
  if (!gTypeHeap) MG_TRY(TypeMgrInit());
  MG_TRY(InitPrinting());
  CheckDataAlignment();
  // Last on purpose: it is reached only when every required step has succeeded.
  WSetStartupComplete(1);
  return kNoErr;
}

}  // namespace

// Lays the configuration over the current values. A key that is absent leaves its value alone, so
// the order of the reads matters only where a word is used again, as at the end.
void ReadPreferences() {
  KernelSetDisableExecThreads(ReadBoolNamed("DisableExecThreads", 1));
  gQXPrefs[kPrefExportMetaFile] = uInt32(ReadBoolNamed("exportMetaFile", int32(gQXPrefs[kPrefExportMetaFile])));
  static constexpr struct {
    int32 token, word;
  } kBooleans[] = {
      {kTokDithering, kPrefDithering},
      {kTokLazyUpdateClipboard, kPrefLazyUpdateClipboard},
      {kTokPostScriptPrinting, kPrefPostScriptPrinting},
      {kTokPostScriptLevel2, kPrefPostScriptLevel2},
      {kTokUseMargins, kPrefUseMargins},
      {kTokMarginUnitInch, kPrefMarginUnitInch},
      {kTokColorPrinting, kPrefColorPrinting},
      {kTokPrinterDithering, kPrefPrinterDithering},
      {kTokPrintUsingBitmap, kPrefPrintUsingBitmap},
      {kTokUseWindowMenuBars, kPrefUseWindowMenuBars},
      {kTokAnxiousMemoryDeallocation, kPrefAnxiousDealloc},
      {kTokOffscreenUpdates, kPrefOffscreenUpdates},
      {kTokScrollingStripCharts, kPrefScrollingStripCharts},
      {kTokKeepIntensityBitmap, kPrefKeepIntensityBitmap},
      {kTokReturnKeyAction, kPrefReturnKeyAction},
      {kTokShowWarnings, kPrefShowWarnings},
      {kTokUseNewPrintHeader, kPrefUseNewPrintHeader},
      {kTokHour24, kPrefHour24},
      {kTokShowTipStrings, kPrefShowTipStrings},
      {kTokFlushDrawing, kPrefFlushDrawing},
      {kTokUseNativeFileDialog, kPrefUseNativeFileDialog},
  };
  for (const auto& b : kBooleans) ReadWord(kConfigBoolean, b.token, b.word);
  DBSetDebugKeys(ReadBool(kTokDebugKeys, DBDebugKeys()));
  // Only the low 16 bits of the setting are passed on.
  MemSetChecking(ReadBool(kTokMemoryChecking, MemChecking()) & 0xFFFF);
  WPrefs* wp = WGetPrefs();
  wp->useAllFKeys = ReadBool(kTokUseAllFKeys, wp->useAllFKeys);
  wp->hotMenus = ReadBool(kTokHotMenus, wp->hotMenus);
  wp->dropThroughClicks = ReadBool(kTokDropThroughClicks, wp->dropThroughClicks);
  DateTimePrefsRecord* dt = DateTimePrefs();
  dt->dateDayFirst = ReadBool(kTokDateDayFirst, dt->dateDayFirst);
  dt->yearFirst = ReadBool(kTokYearFirst, dt->yearFirst);
  for (int32 t : {kTokTimeSeparator, kTokDateSeparator}) {
    int32* field = t == kTokTimeSeparator ? &dt->timeSeparator : &dt->dateSeparator;
    int32 v = *field;
    if (ReadConfigValue(kConfigInteger, GetConfigToken(t), &v) == kNoErr) *field = v;
  }
  // Counts on the four margin tokens, and likewise the four preference words, being consecutive
  // from the top margin on. The floats are stored as raw bits in the integer words.
  for (int32 i = 0; i < 4; ++i) ReadWord(kConfigFloat, kTokMarginT + i, kPrefMarginT + i);
  ReadWord(kConfigInteger, kTokBlinkSpeed, kPrefBlinkSpeed);
  static constexpr struct {
    int32 token, word;
    // clang-format off
  } kColors[] = {
      {kTokPanelBackground, kPrefPanelBackground}, {kTokExecPaletteFG, kPrefExecPaletteFG},
      {kTokExecPaletteBG, kPrefExecPaletteBG},     {kTokCursorFG, kPrefCursorFG},
      {kTokCursorBG, kPrefCursorBG},               {kTokScrollbarFG, kPrefScrollbarFG},
      {kTokScrollbarBG, kPrefScrollbarBG},         {kTokBlinkFG, kPrefBlinkFG},
      {kTokBlinkBG, kPrefBlinkBG},
  };
  // clang-format on
  for (const auto& c : kColors) ReadWord(kConfigColor, c.token, c.word);
  int32 p = ReadPrecision(kTokDefPrecision);
  // Replaces the low half only: "extended" gives 2, so 0x00010001 would become 0x00010002. An
  // unknown or absent text returns -1 and changes nothing.
  if (p >= 0) gQXPrefs[kPrefDefPrecision] = (gQXPrefs[kPrefDefPrecision] & 0xFFFF0000u) | uInt32(p);
  p = ReadPrecision(kTokFormulaBoxPrecision);
  // The index is added to kTDSgl, so the type codes for single, double and extended must follow
  // one another in that order. The low half of the word is kept.
  if (p >= 0)
    gQXPrefs[kPrefFormulaBoxPrecision] = (gQXPrefs[kPrefFormulaBoxPrecision] & 0xFFFFu) | (uInt32(kTDSgl + p) << 16);
  // Has to come after the loop over the booleans, which may just have changed this word.
  KernelSetAnxiousDealloc(int32(gQXPrefs[kPrefAnxiousDealloc]));
}

extern "C" {

// Words of mixed meaning (booleans, colours, raw floats, packed halves); the index tells how to
// read one. All are zero until RunTimeInit copies the defaults in.
uInt32 gQXPrefs[kPrefWords];

const uInt32* QXPrefsImage() { return kPrefImage.data(); }

// Returns the shared buffer, valid until the next call. A missing or empty entry is reported and
// gives an empty string rather than null, so callers can pass the result straight on.
PStr GetConfigToken(int32 n) {
  MgErr err = RunTimeState.runTimeRsrc ? RGetIndString(RunTimeState.runTimeRsrc, gTokenBuffer, kConfigTokenList, n)
                                       : kErrRsrcFileNotFound;
  if (err == kNoErr && gTokenBuffer[0] == 0) err = kErrRsrcNotFound;
  if (err) {
    gTokenBuffer[0] = 0;
    char msg[64];
    FormatToCStr(msg, "no preference key %ld", n);
    (void)DBError(MG_SOURCE_FILE, __LINE__, err, msg);
  }
  return gTokenBuffer;
}

void InitStandardPens() {
  if (DPenCount() == 0) {
    DbgPrintf("InitStandardPens: the drawing manager has not started");
    return;
  }
  // The default pen stands for the whole set: once it exists nothing is made again, until
  // DisposeStandardPens zeroes the numbers.
  if (gStdPens[kStdPenDefault] != 0) return;
  PenState s{kBlack, kWhite, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, kModeCopy, 0, 0};
  gStdPens[kStdPenDefault] = DNewPen(-1, kPenAll, &s);
  // Fills the eight rows alternately. 0xAA and 0x55 are 10101010 and 01010101, which makes a
  // checkerboard.
  auto rows = [&s](uInt8 even, uInt8 odd) {
    for (int32 i = 0; i < 8; ++i) s.pattern[i] = i % 2 ? odd : even;
  };
  rows(0xAA, 0x55);
  gStdPens[kStdPenStipple] = DNewPen(-1, kPenAll, &s);
  s.mode = kModeXor;
  gStdPens[kStdPenStippleXor] = DNewPen(-1, kPenAll, &s);
  // The same PenState is reused for all pens, so each change of mode, colour or pattern lasts
  // until it is set back.
  s.mode = kModeCopy;
  static const uInt8 kDiagonal[8] = {0xF1, 0xE3, 0xC7, 0x8F, 0x1F, 0x3E, 0x7C, 0xF8};
  s.fore = 0xCCCCCC;
  // Eight phases of one diagonal, each moved down a row with wrap-around. For k = 1 the byte 0xF1
  // goes to row 1 and the last byte, 0xF8, comes round to row 0.
  for (int32 k = 0; k < 8; ++k) {
    for (int32 i = 0; i < 8; ++i) s.pattern[(i + k) % 8] = kDiagonal[i];
    gStdPens[kStdPenDiagonal + k] = DNewPen(-1, kPenAll, &s);
  }
  s.fore = kBlack;
  // 0x88 and 0x22 have 2 of 8 bits set, a quarter. The next two pairs have 4 and 6 set, for a half
  // and three quarters.
  rows(0x88, 0x22);
  gStdPens[kStdPenDither25] = DNewPen(-1, kPenAll, &s);
  rows(0xAA, 0x55);
  gStdPens[kStdPenDither50] = DNewPen(-1, kPenAll, &s);
  rows(0x77, 0xDD);
  gStdPens[kStdPenDither75] = DNewPen(-1, kPenAll, &s);
}

void DisposeStandardPens() {
  for (int32& pen : gStdPens) {
    if (pen) DDisposePen(pen);
    pen = 0;
  }
}

namespace {

// A copy of a resource of the run-time resource file in a handle of its own (null when missing).
Handle CopyResource(ResType type, int32 id, int32 from, int32 size) {
  // A negative size means everything after from. The range must lie within the resource and be
  // larger than zero, otherwise the result is null. The resource is released in either case, since
  // only the copy goes out.
  Handle h = nullptr;
  if (RGet(RsrcRefnum(RunTimeState.runTimeRsrc), type, id, &h) != kNoErr || !h) return nullptr;
  int32 have = 0;
  (void)RGetSize(h, &have);
  if (size < 0) size = have - from;
  Handle copy = nullptr;
  if (size > 0 && from + size <= have && (copy = AZNewHandle(size)) != nullptr) memcpy(*copy, *h + from, size_t(size));
  (void)RReleaseResource(h);
  return copy;
}

// The icon family of 'ICN#', 'icl4' and 'icl8' id (the mask built from the members when the
// 'ICN#' has none): 0 and the error when none of them exists.
MgErr LoadIconFamily(int32 id, ImageNumber* out) {
  return IGetResImage(RsrcRefnum(RunTimeState.runTimeRsrc), ImgIconFamily, id, out, 1);
}

// The one-bit sheet bitmap: u16 height, u16 width (big-endian), then its rows.
ImageNumber LoadSheetBitmap() {
  AZOwner data(CopyResource(MakeResType("BMAP"), kSheetBitmapId, 0, -1));
  if (!data) return 0;
  int32 size = AZGetHandleSize(data.get());
  const uInt8* b = reinterpret_cast<const uInt8*>(*data.get());
  // The bytes are combined by hand because the resource is big-endian: 0x01 0x2C gives 300. A
  // resource under 4 bytes yields 0 for both and is refused below.
  const int32 height = size >= 4 ? (b[0] << 8 | b[1]) : 0, width = size >= 4 ? (b[2] << 8 | b[3]) : 0;
  AZOwner rec(AZNewHandleClear(sizeof(BitmapRec)));
  ImageNumber n = 0;
  // Rows are padded to 16 bits, so a width of 17 takes (17 + 15) / 16 * 2 = 4 bytes. The image is
  // created last in the chain, only after the size and the record have passed; on failure the two
  // owners free their handles.
  if (size < 4 || size < 4 + height * ((width + 15) / 16 * 2) || !rec ||
      INewImageOfKind(ImgBitmap, uInt32(uintptr_t(rec.get())), &n) != kNoErr) {
    DbgPrintf("InitFPImages: sheet bitmap %ld is damaged", long(kSheetBitmapId));
    return 0;
  }
  // The image owns its record now, and the record the pixels.
  BitmapRec* br = reinterpret_cast<BitmapRec*>(*rec.release());
  br->pixels = uInt32(uintptr_t(data.release()));
  RectSet(&br->bounds, 0, 0, width, height);
  br->depth = 1;
  return n;
}

// The sheet pictures: the rectangles of 'nrct' 129 cut from the sheet bitmap.
void CutSheetPictures(ImageNumber sheet) {
  Handle list = nullptr;
  if (RGet(RsrcRefnum(RunTimeState.runTimeRsrc), MakeResType("nrct"), kSheetBitmapId, &list) != kNoErr || !list) {
    DbgPrintf("couldn't get rList resource %ld", long(kSheetBitmapId));
    return;
  }
  int32 size = 0;
  (void)RGetSize(list, &size);
  const uInt8* b = reinterpret_cast<const uInt8*>(*list);
  // The count is read only if the list has at least two bytes; a shorter one gives 0 and fails the
  // next test.
  const int32 count = size >= 2 ? (b[0] << 8 | b[1]) : 0;
  if (count != kSheetPictCount || size < 2 + 8 * count) {
    DBFailure(MG_SOURCE_FILE, __LINE__, "InitFPImages: the sheet's rectangle list is not of 90");
  } else if (sheet) {
    // Reached only with a sheet; without one, just the list is checked. A picture that cannot be
    // cut is logged, and the loop carries on with the others.
    for (int32 k = 0; k < count; ++k) {
      // After the 2-byte count come 8 bytes for each rectangle, as signed big-endian words in the
      // order top, left, bottom, right. Rectangle 3 starts at 2 + 8 * 3 = 26.
      const uInt8* p = b + 2 + 8 * k;
      auto word = [p](int32 i) { return int16(uInt16(p[2 * i] << 8 | p[2 * i + 1])); };
      Rect r;
      r.top = word(0), r.left = word(1), r.bottom = word(2), r.right = word(3);
      if (MgErr err = INewSubImage(sheet, &r, &gSheetPictImages[k]); err != kNoErr)
        DbgPrintf("InitFPImages got an error %ld", long(err));
    }
  }
  (void)RReleaseResource(list);
}

}  // namespace

void InitFPImages() {
  ForgetStalePictImages();
  for (int32 i = 0; i < kPictCodeCount; ++i) {
    if (gBuiltinPictImages[i]) continue;
    if (MgErr err = INewProcPict(PictCodeTable[i].proc, PictCodeTable[i].param, &gBuiltinPictImages[i]); err != kNoErr)
      DbgPrintf("InitFPImages got an error %ld", long(err));
  }
  // The first picture stands for the whole sheet: if it exists, nothing is cut again. The other
  // two sets are tested entry by entry.
  if (!gSheetPictImages[0]) CutSheetPictures(LoadSheetBitmap());
  // Pictures the panels and menus draw at once.
  for (int32 code : {2051, 2052, 2049, 2050}) (void)LookupPictCode(code);
  for (int32 k = 0; k < kResPictCount; ++k) {
    if (gResPictImages[k]) continue;
    if (MgErr err = LoadIconFamily(kResPictIconFirst + k, &gResPictImages[k]); err != kNoErr)
      DbgPrintf("InitFPImages got an error %ld", long(err));
  }
  MSetCheckImage(LookupPictCode(2019));
}

void ForgetFPImages() {
  // The images themselves go with the image table.
  memset(gBuiltinPictImages, 0, sizeof gBuiltinPictImages);
  memset(gSheetPictImages, 0, sizeof gSheetPictImages);
  memset(gResPictImages, 0, sizeof gResPictImages);
  // The menus hold one of these image numbers as well, so it is withdrawn together with the
  // tables.
  MSetCheckImage(0);
  StatePanelForgetImages();
}

// An index out of range gives 0, the same as a pen not made yet.
int32 StandardPenNumber(int32 which) { return which >= 0 && which < kStdPenCount ? gStdPens[which] : 0; }

MgErr RunTimeInit() {
  MSysColorsInit(0);
  // Must precede Init, whose preference reads fall back on whatever gQXPrefs holds.
  memcpy(gQXPrefs, kPrefImage.data(), sizeof gQXPrefs);
  MgErr err = Init();
  if (err) Release();
  return err;
}

void RunTimeShutdown() {
  (void)SetSearchPathOfferProc(nullptr);
  PrefReset();
  if (RunTimeState.runTimeRsrc) {
    // "tileUpDown" is kept in the file only while it differs from the default.
    uInt8 key[256];
    // Copied because the token buffer is shared: any further GetConfigToken call would overwrite
    // the key while it is still needed.
    memcpy(key, GetConfigToken(kTokTileUpDown), 256);
    int32 deflt = int32(kPrefImage[kPrefTileUpDown]), stored = deflt;
    (void)ReadConfigValue(kConfigBoolean, key, &stored);
    int32 live = int32(gQXPrefs[kPrefTileUpDown]);
    if (key[0] != 0 && live != stored) {
      // With the default 0: a live 1 over a stored or absent 0 is written, while a live 0 over a
      // stored 1 removes the key, so that the default applies again.
      if (stored == deflt) {
        (void)WriteConfigValue(kConfigBoolean, key, &live);
      } else {
        (void)RemoveConfigKey(kConfigBoolean, key);
      }
    }
  }
  if (gStart.portWindow) WDispose(gStart.portWindow);
  gStart.portWindow = nullptr;
  GpibCloseAll();
  VisaCloseAll();
  DisposePopupMenus();
  // Done before Release, which resets the archive's library and closes the run-time resource file.
  if (MgErr err = CleanUpArchive(); err != kNoErr) DbgPrintf("error from CleanUpArchive: %d", err);
  Release();
}

// These accessors lend what gStart owns: callers must not dispose of the handles and paths, which
// become null after Release. DefaultVISearchPath is the exception, as it builds a new list that
// belongs to the caller.
uInt32 RunTimeVersion() { return gStart.version; }
ConstPStr RunTimeProductVersion() { return gStart.productVersion; }
Handle RunTimeVers2() { return gStart.vers2; }
uInt32 OldestLoadableVersion() { return gStart.oldestLoadable; }
uInt32 OldestCompatibleVersion() { return gStart.oldestCompatible; }
Handle RunTimeAppColors() { return gStart.appColors; }
Handle RunTimeAppPalette() { return gStart.appPalette; }
Handle RunTimePreferredColors() { return gStart.preferredColors; }
Handle RunTimeColorMap(int32 which) { return which >= 0 && which < kColorMapCount ? gStart.colorMaps[which] : nullptr; }
void* RunTimePortWindow() { return gStart.portWindow; }
Handle StartupVISearchPath() { return gStart.searchPath; }
MgErr DefaultVISearchPath(Handle* out) { return DefaultSearchList(out); }
int32 VISearchFoundVIPosition() { return gStart.foundVIPosition; }
Bool32 VISearchFoundVIRecursive() { return gStart.foundVIRecursive; }
Path RunTimeTempRsrcPath(int32 which) { return which == 0 || which == 1 ? gStart.tempPaths[which] : nullptr; }

}  // extern "C"

MgErr CheckDiskSpace(Path dir, int32 abortMinK, int32 warnMinK) {
  MgErr err = kNoErr;
  int64 freeBytes = 0;
  // Either an error or a size of zero or more takes the place of the real query; a size of 0
  // therefore tests a full disk.
  if (gDiskSeamBytes >= 0 || gDiskSeamErr) {
    err = gDiskSeamErr;
    freeBytes = gDiskSeamBytes;
  } else {
    // The volume query turns its path into the volume's root: it works on a copy.
    Path dup = dir;
    err = FPathDup(&dup);
    if (!err) {
      PathOwner copy(dup);
      VolumeInfo vi{};
      err = FVolumeInfo(copy.get(), &vi);
      freeBytes = vi.free;
    }
  }
  uInt8 fmt[256], text[256];
  // A volume that cannot be queried also ends start-up, because Init passes this error on. The
  // arguments follow the order of the format: volume first, then error number.
  if (err) {
    ListEntryOr(kDiskSpaceTextsList, 3, kDiskQueryText, fmt);
    FormatPasToPasStr(text, fmt, dir, int32(err));
    Alert(text);
    return err;
  }
  // Widened to 64 bits before multiplying, since a 32-bit product would overflow from 2097152 K
  // up. The abort limit is tested first and exactly the limit is still enough, so 512000 free
  // bytes pass a limit of 500.
  if (freeBytes < int64(abortMinK) * 1024) {
    ListEntryOr(kDiskSpaceTextsList, 1, kDiskAbortText, fmt);
    FormatPasToPasStr(text, fmt, abortMinK, dir);
    Alert(text);
    return kErrDiskFull;
  }
  // Only warns; the result is still no error and start-up continues.
  if (freeBytes < int64(warnMinK) * 1024) {
    ListEntryOr(kDiskSpaceTextsList, 2, kDiskWarnText, fmt);
    FormatPasToPasStr(text, fmt, warnMinK, dir);
    Alert(text);
  }
  return kNoErr;
}

// Passing a negative size and no error brings back the real volume query.
void SetDiskSpaceSeam(int64 freeBytes, MgErr err) {
  gDiskSeamBytes = freeBytes;
  gDiskSeamErr = err;
}

extern "C" {

MgErr LoadRunTimeIcon(int32 id, ImageNumber* out) { return LoadIconFamily(id, out); }

// The caller owns the copy; it is null when the resource is missing or empty.
Handle CopyRunTimeResource(ResType type, int32 id) { return CopyResource(type, id, 0, -1); }

}  // extern "C"
