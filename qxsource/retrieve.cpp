// Retrieval of logged panels: the record chosen in the state panel shown in the VI's controls,
// the purge of marked records and compiled code's read of one record.
#include "retrieve.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "data.h"
#include "gencode.h"
#include "memory.h"
#include "datalog.h"
#include "datatype.h"
#include "dbgtools.h"
#include "exec.h"
#include "filemgr.h"
#include "kernel.h"
#include "qxinit.h"
#include "resource.h"
#include "setstate.h"
#include "showerr.h"
#include "statepnl.h"
#include "support.h"
#include "transact.h"
#include "viwind.h"
#include "window.h"

namespace {

constexpr uInt16 kPosStart = 0, kPosCurrent = 2;
constexpr int32 kDenyNothing = 2;  // the file entries' deny mode that denies nothing
// Tries at a fresh temporary name before a purge gives up.
constexpr int32 kTempNameTries = 16;

// The helpers here dereference the data-space handle afresh at each call, so no address has to be
// kept across a call that might move the block. Offsets count from the start of the data space.
const TypeDescriptor* TDIn(Handle h, int32 off) { return reinterpret_cast<const TypeDescriptor*>(*h + off); }
TypeDescriptor* RecordTd(const LogBlock& b) {
  return const_cast<TypeDescriptor*>(TDIn(b.ds, b.block + kLogBlockRecordType));
}
// The controls part has its own descriptor without the time stamp, so it is used with Buffer(b) +
// kLogStampSize, while RecordTd goes with Buffer(b) itself.
const TypeDescriptor* ControlsTd(const LogBlock& b) { return TDIn(b.ds, b.block + kLogBlockControls); }
UPtr Buffer(const LogBlock& b) { return *b.ds + b.buffer; }

MgErr HostReplace(Path from, Path to) {
  char src[kMaxNativePath + 1], dst[kMaxNativePath + 1];
  MG_TRY(FPathToNative(from, src));
  MG_TRY(FPathToNative(to, dst));
  // One rename on the log's own volume: the log is either the old file or the new one.
  return MoveFileExA(src, dst, MOVEFILE_REPLACE_EXISTING) ? kNoErr : FMapOSErr();
}
// Null selects HostReplace.
PurgeReplaceSeam gReplace = nullptr;

// A datalog of the record type under a name of this process and purge, made exclusively in the
// log's folder.
MgErr NewPurgeFile(Path log, const LogBlock& b, Path* temp, FileRefnum* refnum) {
  // The serial grows with each try, not just with each purge, so a retry and a later purge in the
  // same process both get a different name. In process 0x1A2C the first name is
  // "$logtemp-1a2c-1.log".
  static uInt32 serial;
  *temp = nullptr;
  *refnum = 0;
  Path p = FEmptyPath(nullptr);
  if (p == nullptr) return kErrMemFull;
  // Starting from the duplicate error lets the loop run its first pass. Afterwards only a
  // duplicate name is tried again; another error or success ends the loop.
  MgErr err = kErrDupPath;
  for (int32 i = 0; i < kTempNameTries && err == kErrDupPath; ++i) {
    // The name is a Pascal string: the text starts at byte 1 and byte 0 gets the length. Two
    // numbers of at most eight hex digits make 30 characters at the longest, well inside the
    // buffer.
    char name[64];
    const int32 n =
        std::snprintf(name + 1, sizeof name - 1, "$logtemp-%lx-%lx.log",
                      static_cast<unsigned long>(GetCurrentProcessId()), static_cast<unsigned long>(++serial));
    name[0] = char(n);
    // Stripping the log's path again on each pass drops the name that the last try appended to p.
    err = FStripLastName(log, p);
    if (err == kNoErr) err = FAppendName(p, reinterpret_cast<ConstPStr>(name));
    if (err == kNoErr)
      err = NewDatalogFile(p, kDenyNothing, nullptr, nullptr, b.ds, b.block + kLogBlockRecordType, refnum, 0);
  }
  if (err != kNoErr) {
    FDisposePath(p);
    return err;
  }
  *temp = p;
  // On success the caller owns both the path and the open refnum; on failure *temp stays null and
  // the path is already disposed of.
  return kNoErr;
}

// Copies every unmarked record of the log into the temporary file.
MgErr CopyUnmarked(VIRecordHandle vi, const LogBlock& b, FileRefnum to) {
  const int32 count = LogRecordOf(vi)->count;
  for (int32 i = 0; i < count; ++i) {
    // The retrieval record is looked up on each pass, so its pointer is not carried across the
    // reads and writes below.
    const RetrievalRecord* r = RetrievalOf(vi);
    // There is one mark byte per record. A log with more records than marks stops the copy with an
    // error, so no record is kept or dropped on a guess.
    if (r == nullptr || r->marks == nullptr || i >= AZGetHandleSize(r->marks)) return kErrBadArg;
    // With marks 0, 1, 0 the records 0 and 2 are copied, in that order, and become records 0 and 1
    // of the new file.
    if ((*r->marks)[i] != 0) continue;
    MG_TRY(ReadLogRecord(vi, i));
    (void)FPBundleRWInputs(to, b.ds, b.block, kPosCurrent, 0, b.ds, b.block + kLogBlockRecordType, 0);
    const MgErr err = FileWriteTyped(Buffer(b), 0, nullptr);
    // The value is disposed of before the write error is tested, so a failed write does not leave
    // behind what ReadLogRecord put into the buffer.
    DisposeLogValue(RecordTd(b), Buffer(b));
    MG_TRY(err);
  }
  return kNoErr;
}

// Purge writes the kept records to a temporary file, closes both files, moves the new file over
// the log and opens the log again. The first error is the one answered, but the closing, clean-up
// and reopening steps still run after it.
MgErr Purge(VIRecordHandle vi) {
  int32 index = 0;
  LogBlock b;
  const RetrievalRecord* r = RetrievalOf(vi);
  if (LogRecordOf(vi) == nullptr || r == nullptr || r->marks == nullptr || !GetLogRecordIndex(vi, &index) ||
      !GetLogBlock(vi, &b))
    return kErrBadArg;
  if (!RefnumIsValid(LogRecordOf(vi)->refnum, 1)) MG_TRY(OpenLogFile(vi, 0));
  Path temp = nullptr;
  FileRefnum tempRef = 0;
  MG_TRY(NewPurgeFile(LogRecordOf(vi)->path, b, &temp, &tempRef));
  MgErr err = CopyUnmarked(vi, b, tempRef);
  // The temporary file is closed even after a failed copy, since an open file could neither be
  // moved nor reliably removed.
  const MgErr closed = FileRefClose(tempRef);
  if (err == kNoErr) err = closed;
  // The log must be closed before the replace, because Windows can refuse to rename over a file
  // that is still held open.
  const MgErr logClosed = CloseVILogFile(vi);
  if (err == kNoErr) err = logClosed;
  DisposeLogValue(RecordTd(b), Buffer(b));
  if (err == kNoErr)
    err = gReplace != nullptr ? gReplace(temp, LogRecordOf(vi)->path) : HostReplace(temp, LogRecordOf(vi)->path);
  // Whatever failed, the log is the file it was; the rewritten copy goes.
  if (err != kNoErr) (void)FRemove(temp);
  FDisposePath(temp);
  // Reopening happens after success and failure alike, so the VI has its log again, and the count
  // read below is that of the new file.
  const MgErr reopened = OpenLogFile(vi, 0);
  MG_TRY(err);
  MG_TRY(reopened);
  const int32 count = LogRecordOf(vi)->count;
  if (count == 0) {
    // The question comes first, while retrieval mode is still on; the file is removed only after
    // EndRetrieveMode.
    const bool remove = LogAskYesNo(kLogTextList, kLogAskDeleteFile) != 0;
    // Nothing is marked any more: leaving asks no second time.
    DisposeLogRecordMarks(vi);
    EndRetrieveMode(vi);
    if (remove) {
      (void)CloseVILogFile(vi);
      MG_TRY(FRemove(LogRecordOf(vi)->path));
      (void)FNotAPath(LogRecordOf(vi)->path);
      // The log path was just turned into no path, which changes the VI itself and so marks it
      // modified.
      MarkDocModified(vi, nullptr, kModLogBinding);
    }
    return kNoErr;
  }
  Handle marks = RetrievalOf(vi)->marks;
  // The marks must match the new record count: after 2 of 5 records are purged, 3 zero bytes
  // remain.
  MG_TRY(AZSetHandleSize(marks, count));
  std::memset(*marks, 0, size_t(count));
  SetVILogFileIndex(vi, index);
  return kNoErr;
}

}  // namespace

extern "C" {

// The previous seam is returned so that a caller can put it back.
PurgeReplaceSeam SetPurgeReplaceSeam(PurgeReplaceSeam seam) {
  const PurgeReplaceSeam old = gReplace;
  gReplace = seam;
  return old;
}

void ShowLogRecord(VIRecordHandle vi) {
  LogBlock b;
  if (LogRecordOf(vi) == nullptr || !GetLogBlock(vi, &b)) return;
  // The earlier cursor is kept here, and each later way out restores it.
  const int32 busy = SetCursorForObject(1);
  ObjHeap heap = (*vi)->panelHeap;
  int32 index = 0;
  if (!GetLogRecordIndex(vi, &index)) {
    // Without a chosen index the last record is taken: 7 records give index 6. An empty log gives
    // -1 and nothing is shown.
    index = LogRecordCount(vi) - 1;
    if (index < 0) {
      (void)SetCursorForObject(busy);
      return;
    }
    SetRetrievalRecordIndex(vi, index);
  }
  (void)SetCursorForObject(1);
  const RetrievalRecord* r = RetrievalOf(vi);
  // A record beyond the end of the marks counts as unmarked.
  const bool marked = r != nullptr && r->marks != nullptr && index < AZGetHandleSize(r->marks) && (*r->marks)[index];
  UpdateStatePanelItem(vi, marked ? kItemRecordMarked : kItemRecordUnmarked, 0);
  UpdateStatePanelItem(vi, kItemEnterHidden, 0);
  // When the record cannot be read, the message naming the VI and the log path is formatted first
  // and then placed inside the text about leaving. The cursor is restored before the alert, and
  // retrieval mode ends after it.
  if (ReadLogRecord(vi, index) != kNoErr) {
    uInt8 fmt[256], inner[256], outer[256], text[256];
    LogListText(kRetrieveTextList, kRetrieveCannotRead, fmt);
    (void)FormatPasToPasStr(inner, fmt, (*vi)->name, LogRecordOf(vi)->path);
    LogListText(kRetrieveTextList, kRetrieveExiting, outer);
    (void)FormatPasToPasStr(text, outer, inner);
    (void)SetCursorForObject(busy);
    OneButtonAlert(kAlertPStr, text, nullptr, kAlertCentred, kAlertCentred);
    EndRetrieveMode(vi);
    return;
  }
  (void)SetCursorForObject(1);
  Rect p, area;
  if (heap != nullptr && GetStatePanelRect(heap, &p)) {
    GetRetrievalFieldRect(vi, &p, &area);
    // Only the record field of the state panel is invalidated, so the window redraws that area
    // alone.
    if (WindowRef w = HeapRoot(heap)->window) WInvalRect(w, &area);
  }
  if (RetrievalRecord* rr = RetrievalOf(vi)) {
    // The buffer starts with the stamp: four bytes of seconds, then two of milliseconds.
    std::memcpy(&rr->stampSecs, Buffer(b), 4);
    std::memcpy(&rr->stampMs, Buffer(b) + 4, 2);
  }
  DataSpaceHandle dsh = reinterpret_cast<DataSpaceHandle>(b.ds);
  int32 off = 0;
  // The controls lie in the buffer like the elements of a cluster, so each offset is aligned for
  // its type before use and then moved past the value. If a 2-byte value is followed by one
  // aligned to 4, off runs 0, 2, 4. The offsets count from the end of the stamp.
  for (int32 i = 0; i < b.count; ++i) {
    const TypeDescriptor* m = TypeNthElem(ControlsTd(b), i);
    off = AlignDataOffset(m, off);
    (void)ExecSetCtlData(dsh, uInt32(i), uInt32(uintptr_t(Buffer(b) + kLogStampSize + off)));
    off += TypeDataSize(m);
  }
  DisposeLogValue(ControlsTd(b), Buffer(b) + kLogStampSize);
  (void)SetCursorForObject(busy);
}

MgErr PurgeData(VIRecordHandle vi) {
  const MgErr err = Purge(vi);
  if (err != kNoErr) DbgPrintf("Error %ld in PurgeData.", long(err));
  return err;
}

void ProgRetrieveRun(VIRecordHandle vi, void* stamp, const int32* recordNumber, void* panelData, uInt16* failed) {
  LogBlock b;
  MgErr err = LogRecordOf(vi) != nullptr && GetLogBlock(vi, &b) ? kNoErr : kErrBadArg;
  // Remembers whether this call opened the log, so that a log already open for someone else is
  // left open.
  bool opened = false;
  if (err == kNoErr && !RefnumIsValid(LogRecordOf(vi)->refnum, 1)) {
    err = OpenLogFile(vi, 0);
    opened = err == kNoErr;
  }
  int32 n = recordNumber != nullptr ? *recordNumber : 0;
  if (err == kNoErr) {
    const int32 count = LogRecordOf(vi)->count;
    // With 5 records the numbers -5 to 4 are accepted, and -1 becomes 4, the last record. An empty
    // log accepts none.
    if (recordNumber == nullptr || n < -count || n >= count) err = kErrRecordNumber;
    else if (n < 0) n += count;
  }
  if (failed != nullptr) *failed = 0;
  if (err == kNoErr) err = ReadLogRecord(vi, n);
  if (err == kNoErr) {
    if (stamp != nullptr) err = CopyData(TDIn(b.ds, b.block + kLogBlockStamp), Buffer(b), stamp);
    if (err == kNoErr && panelData != nullptr) err = CopyData(ControlsTd(b), Buffer(b) + kLogStampSize, panelData);
    // The buffer's value is released whether or not the copies worked; the outputs hold their own
    // copies.
    DisposeLogValue(ControlsTd(b), Buffer(b) + kLogStampSize);
  }
  if (opened && !IsExecContext()) (void)CloseVILogFile(vi);
  if (err == kNoErr) return;
  DbgPrintf("ProgRetrieveRun failed w/ error %ld.", long(err));
  if (failed != nullptr) *failed = kRetrieveFailed;
  if (stamp != nullptr) std::memset(stamp, 0, kLogStampSize);
  // The log block is looked up again because the error may be that there is none; panelData is
  // then left alone. Otherwise its old value is disposed of before the defaults go in, so
  // panelData must hold a valid value on entry.
  if (panelData != nullptr && LogRecordOf(vi) != nullptr && GetLogBlock(vi, &b)) {
    DisposeLogValue(ControlsTd(b), panelData);
    (void)InitData(const_cast<TypeDescriptor*>(ControlsTd(b)), panelData);
  }
}

}  // extern "C"
