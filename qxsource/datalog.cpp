// Front-panel datalogging: one record of the logged controls appended to the VI's datalog after
// each run, the choice and check of the log file, and the opening, counting and reading of it.
#include "datalog.h"

#include <cstring>

#include "data.h"
#include "gencode.h"
#include "memory.h"
#include "datatype.h"
#include "dbgtools.h"
#include "exec.h"
#include "filedlgs.h"
#include "filemgr.h"
#include "kernel.h"
#include "keytrans.h"
#include "qxinit.h"
#include "resource.h"
#include "retrieve.h"
#include "setstate.h"
#include "showerr.h"
#include "statepnl.h"
#include "support.h"

namespace {

constexpr uInt16 kPosStart = 0, kPosCurrent = 2;
constexpr int32 kOpenReadWrite = 0, kOpenReadOnly = 1;
// Deny modes of the file entries: deny reading and writing, deny writing.
constexpr int32 kDenyReadWrite = 0, kDenyWriteOnly = 1;

// The result points into the handle's block, so it holds only until that block moves. Callers
// therefore keep the handle and the offset and derive the address again where they need it.
const TypeDescriptor* TDIn(Handle h, int32 off) { return reinterpret_cast<const TypeDescriptor*>(*h + off); }

// The host order of a descriptor head read from data that may lie anywhere.
struct Head {
  int32 size;
  uInt8 code;
};
// Copies the size word out because p may be unaligned. The size is signed: a stored 0x8000 reads
// as -32768, which the lower bound on the record size in GetLogBlock refuses.
Head HeadAt(const uInt8* p) {
  int16 size;
  std::memcpy(&size, p, 2);
  return Head{size, p[2]};
}
int16 Word(const uInt8* p) {
  int16 v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

extern "C" {

// Answers a raw pointer into the binding handle, or null when a handle is missing or too small for
// the whole record. Callers fetch it again after calls that may move memory instead of keeping it
// across them.
VILogRecord* LogRecordOf(VIRecordHandle vi) {
  if (vi == nullptr || *vi == nullptr) return nullptr;
  Handle h = (*vi)->datalogBinding;
  if (h == nullptr || *h == nullptr || AZGetHandleSize(h) < int32(sizeof(VILogRecord))) return nullptr;
  return reinterpret_cast<VILogRecord*>(*h);
}

// Finds the log block and the record buffer in the main data space and checks both before anything
// uses them. The block is a datalog refnum descriptor that encloses a cluster of two clusters, the
// time stamp and the logged controls. On 0 nothing is written to out, which may be null when only
// the answer matters.
Bool32 GetLogBlock(VIRecordHandle vi, LogBlock* out) {
  const VILogRecord* rec = LogRecordOf(vi);
  if (rec == nullptr || (*vi)->mainDS == nullptr || *(*vi)->mainDS == nullptr) return 0;
  Handle ds = (*vi)->mainDS;
  const uInt32 size = reinterpret_cast<DataSpace*>(*ds)->size;
  const int32 handleSize = DZGetHandleSize(ds);
  // Offsets must fit both the size the data space states and the bytes its handle has, so the
  // smaller one is the limit. With a stated size of 500 and a handle of 400 bytes, the limit is
  // 400.
  const uInt32 limit = handleSize >= 0 && uInt32(handleSize) < size ? uInt32(handleSize) : size;
  const uInt32 block = rec->blockOffset, buffer = rec->bufferOffset;
  // The test against limit must come before the subtraction, because the values are unsigned: a
  // block at 120 with a limit of 100 would otherwise leave a huge remainder and pass.
  if (block < uInt32(kDataSpaceHeaderSize) || block > limit || limit - block < uInt32(kLogBlockMinSize)) return 0;
  const uInt8* p = *ds + block;
  const Head ref = HeadAt(p), record = HeadAt(p + kLogBlockRecordType);
  if (ref.code != kTDRefnum || Word(p + kTDHeadSize) != int16(kRefnumDatalog)) return 0;
  if (record.code != kTDCluster || Word(p + kLogBlockRecordType + kTDHeadSize) != 2) return 0;
  // The record descriptor must lie inside the block's room and be whole.
  if (record.size < kLogBlockMinSize - kLogBlockRecordType ||
      uInt32(record.size) > limit - block - kLogBlockRecordType || ref.size != record.size + kLogBlockRecordType)
    return 0;
  // The whole descriptor is checked before the heads of the two inner clusters are read at their
  // fixed offsets.
  if (TypeDescCheck(p + kLogBlockRecordType, record.size) != kNoErr) return 0;
  const Head stamp = HeadAt(p + kLogBlockStamp), controls = HeadAt(p + kLogBlockControls);
  // The stamp and the controls must fill the record descriptor exactly. The other routines reach
  // the controls by the constant offset kLogBlockControls and not by walking the cluster.
  if (stamp.code != kTDCluster || stamp.size != kLogBlockControls - kLogBlockStamp || controls.code != kTDCluster ||
      kLogBlockControls + controls.size != kLogBlockRecordType + record.size)
    return 0;
  const TypeDescriptor* recTd = TDIn(ds, int32(block) + kLogBlockRecordType);
  // The stamp's data must be exactly kLogStampSize bytes, since LogVIData copies that many and
  // places the first control right after them.
  if (!TypeIsStorable(recTd) || TypeDataSize(TDIn(ds, int32(block) + kLogBlockStamp)) != kLogStampSize) return 0;
  const int32 dataSize = TypeDataSize(recTd);
  if (buffer < uInt32(kDataSpaceHeaderSize) || buffer > limit || dataSize < kLogStampSize ||
      uInt32(dataSize) > limit - buffer)
    return 0;
  // The buffer and the block do not overlap.
  if (buffer < block + uInt32(ref.size) && block < buffer + uInt32(dataSize)) return 0;
  // The descriptor pointers handed out point into the data space, so they go stale if it moves;
  // ds, block and buffer stay usable.
  if (out != nullptr) {
    out->ds = ds;
    out->block = int32(block);
    out->buffer = int32(buffer);
    out->count = Word(p + kLogBlockCount);
    out->record = recTd;
    out->controls = TDIn(ds, int32(block) + kLogBlockControls);
  }
  return 1;
}

void LogListText(int32 list, int32 entry, PStr out) {
  out[0] = 0;
  // Cleared again on failure, so that callers can take a zero length byte as "no text" whatever
  // the failed call left behind.
  if (RunTimeState.runTimeRsrc == 0 || RGetIndString(RunTimeState.runTimeRsrc, out, list, entry) != kNoErr) out[0] = 0;
}

Bool32 LogAskYesNo(int32 list, int32 entry) {
  uInt8 ask[256], yes[256], no[256];
  LogListText(list, entry, ask);
  LogListText(kButtonTextList, 2, yes);
  LogListText(kButtonTextList, 1, no);
  return TwoButtonAlert(kAlertPStr, ask, yes[0] ? yes : nullptr, no[0] ? no : nullptr, 2, kAlertCentred,
                        kAlertCentred) != 0;
}

// The end passed is the end of the value, so DisposeData skips no member. It also zeroes the
// handle fields, which makes disposing the same value twice harmless.
void DisposeLogValue(const TypeDescriptor* td, void* data) {
  (void)DisposeData(td, data, static_cast<uInt8*>(data) + TypeDataSize(td));
}

// Builds one record in the buffer (stamp, then each control's value), writes it and disposes the
// fetched values. Values are fetched before the file is opened, so a failed fetch leaves the file
// untouched.
MgErr LogVIData(VIRecordHandle vi) {
  if (LogRecordOf(vi) == nullptr) {
    (void)MG_FAILURE("LogVIData: the VI has no log record");
    return kErrBadArg;
  }
  LogBlock b;
  if (!GetLogBlock(vi, &b) || b.count < 1) return kErrBadArg;
  DataSpaceHandle dsh = reinterpret_cast<DataSpaceHandle>(b.ds);
  TimeMs now;
  GetTimeMs(&now);
  std::memcpy(*b.ds + b.buffer, &now, kLogStampSize);
  MgErr err = kNoErr;
  int32 off = 0;
  for (int32 i = 0; i < b.count && err == kNoErr; ++i) {
    const TypeDescriptor* m = TypeNthElem(TDIn(b.ds, b.block + kLogBlockControls), i);
    // off counts from the end of the stamp and must follow the cluster's own layout. Where
    // alignment adds nothing, members of 2, 4 and 8 bytes start at 0, 2 and 6.
    off = AlignDataOffset(m, off);
    const uInt32 at = uInt32(uintptr_t(*b.ds + b.buffer + kLogStampSize + off));
    err = MgErr(ExecGetCtlData(dsh, uInt32(i), at));
    off += TypeDataSize(m);
  }
  bool opened = false;
  // A file that is already open is used as it is. Only one opened here is closed again below.
  if (err == kNoErr && !RefnumIsValid(LogRecordOf(vi)->refnum, 1)) {
    err = OpenLogFile(vi, 1);
    opened = err == kNoErr;
  }
  if (err == kNoErr) {
    (void)FPBundleRWInputs(LogRecordOf(vi)->refnum, b.ds, b.block, kPosCurrent, 0, b.ds, b.block + kLogBlockRecordType,
                           0);
    // This call names neither file nor type: they come from the FPBundleRWInputs call just before
    // it, so the two must stay together.
    err = FileWriteTyped(*b.ds + b.buffer, 0, nullptr);
  }
  // The fetched handles go after a failed write too.
  DisposeLogValue(TDIn(b.ds, b.block + kLogBlockControls), *b.ds + b.buffer + kLogStampSize);
  // In the execution context the file stays open with its refnum in the log record, and the next
  // call finds it valid and skips the opening.
  if (opened && !IsExecContext()) (void)CloseVILogFile(vi);
  // The result is dropped because the record is already written; if counting fails, the stored
  // count is 0.
  if (err == kNoErr) (void)UpdateLogRecordCount(vi);
  return err;
}

void LogVIDataFailed(VIRecordHandle vi, MgErr err) {
  uInt8 text[256];
  if (err == kErrDatalogType) LogListText(kRetrieveTextList, kRetrieveIncompatible, text);
  else LogListText(kLogTextList, kLogWriteFailed, text);
  OneButtonAlert(kAlertPStr, text, nullptr, kAlertCentred, kAlertCentred);
  const VILogRecord* rec = LogRecordOf(vi);
  if (rec != nullptr && FIsPathOrNotAPath(rec->path)) ClearLogFileBinding(vi);
}

// Makes sure the VI has a usable log path, asking the user when it has not. With force it asks in
// any case; with existing the file itself must be there, otherwise its folder is enough. The bound
// path changes only after a choice was made and accepted.
MgErr CheckDatalogPath(VIRecordHandle vi, int32 force, int32 existing) {
  VILogRecord* rec = LogRecordOf(vi);
  if (rec == nullptr) {
    (void)MG_FAILURE("CheckDatalogPath: the VI has no log record");
    return kErrBadArg;
  }
  MgErr err = kNoErr;
  // start is owned here and serves twice: first as the folder the dialog opens in, then as the
  // path the user chose.
  Path start = FEmptyPath(nullptr);
  uInt8 name[256] = {0};
  if (start == nullptr) err = kErrMemFull;
  if (err == kNoErr && FIsPath(rec->path) && !FIsEmptyPath(rec->path)) {
    if (FStripLastName(rec->path, start) == kNoErr && FExists(start) == 2) {
      // FExists answers 1 for a file and 2 for a folder. If the folder is there but a required
      // file is gone, the dialog opens in that folder with the old name proposed.
      if (!force && (!existing || FExists(LogRecordOf(vi)->path) == 1)) {
        FDisposePath(start);
        return kNoErr;
      }
      (void)FPathLastName(LogRecordOf(vi)->path, name);
    } else {
      (void)FEmptyPath(start);
    }
  }
  uInt32 flags = existing ? kLogDialogFlags | kLogDialogExisting : kLogDialogFlags;
  if (err == kNoErr) {
    // The file dialog belongs to the user-interface thread.
    if (IsExecContext()) {
      (void)MG_FAILURE("CheckDatalogPath: a file dialog in the execution context");
      flags |= kLogDialogOffThread;
    }
    if (ObjHeap heap = (*vi)->panelHeap) (void)ForceEndKeyFocus(heap);
    uInt8 fmt[256], prompt[256];
    LogListText(kLogTextList, kLogSelectPrompt, fmt);
    (void)FormatPasToPasStr(prompt, fmt, (*vi)->name);
    err = FileDialog(kAlertCentred, kAlertCentred, prompt, start, name, nullptr, flags, 0, nullptr, nullptr,
                     existing ? kLogDialogTypeList : -1);
  }
  // Choosing the path already bound skips the question and does not mark the VI as modified.
  if (err == kNoErr && FPathCmp(start, LogRecordOf(vi)->path) != 0) {
    const int32 kind = FExists(start);
    FileInfo info{};
    const bool datalog = kind == 1 && FGetFileInfo(start, &info) == kNoErr &&
                         (info.type == kLogFileType || FTypeFromExtension(start) == kLogFileType);
    // A folder or a file of another type needs the user's consent. A path where nothing exists yet
    // passes without a question.
    if (kind == 2 || (kind == 1 && !datalog)) {
      uInt8 ask[256];
      LogListText(kLogTextList, kLogAskUsePath, ask);
      if (!TwoButtonAlert(kAlertPStr, ask, nullptr, nullptr, 2, kAlertCentred, kAlertCentred)) err = kErrLogPathRefused;
    }
    if (err == kNoErr) {
      err = FPathCopy(LogRecordOf(vi)->path, start);
      if (err == kNoErr) MarkDocModified(vi, nullptr, kModLogBinding);
    }
  }
  if (start != nullptr) FDisposePath(start);
  if (err != kNoErr) DbgPrintf("Error %ld in CheckDatalogPath.", long(err));
  return err;
}

// Opens the bound file and stores refnum and count together, only when both were obtained. A
// missing file is created only with create set; any other open error is returned.
MgErr OpenLogFile(VIRecordHandle vi, int32 create) {
  LogBlock b;
  if (LogRecordOf(vi) == nullptr) {
    (void)MG_FAILURE("OpenLogFile: the VI has no log record");
    return kErrBadArg;
  }
  if (!GetLogBlock(vi, &b) || b.count < 1) return kErrBadArg;
  Path kept = LogRecordOf(vi)->path;
  MgErr err = FPathDup(&kept);
  // kept still names the record's own path when the duplication fails. Setting it to null keeps
  // the cleanup below from disposing a path the record owns.
  if (err != kNoErr) kept = nullptr;
  FileRefnum refnum = 0;
  // Skipped in the execution context because the check may put up a file dialog.
  if (err == kNoErr && !IsExecContext()) err = CheckDatalogPath(vi, 0, create ? 0 : 1);
  if (err == kNoErr) {
    err = FileOpenRefnum(LogRecordOf(vi)->path, kOpenReadWrite, kDenyWriteOnly, b.ds, b.block + kLogBlockRecordType,
                         &refnum);
    if (err == kErrFileNotFound && create)
      err = NewDatalogFile(LogRecordOf(vi)->path, kDenyReadWrite, nullptr, nullptr, b.ds, b.block + kLogBlockRecordType,
                           &refnum, 0);
  }
  int32 count = 0;
  if (err == kNoErr) err = FileEOF(refnum, b.ds, b.block, kPosStart, 0, &count);
  if (err == kNoErr) {
    LogRecordOf(vi)->refnum = refnum;
    LogRecordOf(vi)->count = count;
  } else {
    DbgPrintf("Error %ld in OpenLogFile.", long(err));
    // CheckDatalogPath may already have bound a new path, so a failed open puts the former one
    // back. A file that opened but could not be counted is closed.
    if (kept != nullptr) (void)FPathCopy(LogRecordOf(vi)->path, kept);
    if (refnum != 0) (void)FileRefClose(refnum);
  }
  if (kept != nullptr) FDisposePath(kept);
  return err;
}

// Closing when nothing is open succeeds. If the close fails while the refnum is still valid, the
// refnum is kept, so a later call can try again.
MgErr CloseVILogFile(VIRecordHandle vi) {
  VILogRecord* rec = LogRecordOf(vi);
  if (rec == nullptr) return kErrBadArg;
  if (rec->refnum == 0) return kNoErr;
  const MgErr err = FileRefClose(rec->refnum);
  // A refnum the run-time closed already (at the end of a run) is gone as well.
  if (err == kNoErr || !RefnumIsValid(rec->refnum, 1)) LogRecordOf(vi)->refnum = 0;
  return err;
}

MgErr UpdateLogRecordCount(VIRecordHandle vi) {
  VILogRecord* rec = LogRecordOf(vi);
  if (rec == nullptr) return kErrBadArg;
  // Zeroed first, so that every error exit below leaves 0 and not an outdated count.
  rec->count = 0;
  LogBlock b;
  if (!GetLogBlock(vi, &b)) return kErrBadArg;
  FileRefnum refnum = rec->refnum;
  // Without a valid refnum the file is opened read-only just for the count and closed again. The
  // record's refnum stays untouched, and no dialog appears and no file is created.
  const bool opened = !RefnumIsValid(refnum, 1);
  MgErr err = kNoErr;
  if (opened) {
    refnum = 0;
    if (!FIsPath(rec->path)) return kErrBadArg;
    err = FileOpenRefnum(rec->path, kOpenReadOnly, kDenyWriteOnly, b.ds, b.block + kLogBlockRecordType, &refnum);
  }
  int32 count = 0;
  if (err == kNoErr) err = FileEOF(refnum, b.ds, b.block, kPosStart, 0, &count);
  if (err == kNoErr) LogRecordOf(vi)->count = count;
  if (opened && refnum != 0) (void)FileRefClose(refnum);
  return err;
}

// Reads the record at offset n from the start of the file (0 is the first) into the buffer. The
// values stay there, handles included, until a later call disposes them.
MgErr ReadLogRecord(VIRecordHandle vi, int32 n) {
  if (LogRecordOf(vi) == nullptr) return kErrBadArg;
  LogBlock b;
  if (!GetLogBlock(vi, &b)) return kErrBadArg;
  bool opened = false;
  if (!RefnumIsValid(LogRecordOf(vi)->refnum, 1)) {
    MG_TRY(OpenLogFile(vi, 0));
    opened = true;
  }
  // What an earlier read or the data space left in the buffer goes before the default data.
  DisposeLogValue(TDIn(b.ds, b.block + kLogBlockRecordType), *b.ds + b.buffer);
  // InitData needs data that holds no handles, hence the disposal before it. If it fails, the read
  // is skipped and what it allocated stays in the buffer for the next disposal.
  MgErr err = InitData(const_cast<TypeDescriptor*>(TDIn(b.ds, b.block + kLogBlockRecordType)), *b.ds + b.buffer);
  if (err == kNoErr) {
    (void)FPBundleRWInputs(LogRecordOf(vi)->refnum, b.ds, b.block, kPosStart, n, b.ds, b.block + kLogBlockRecordType,
                           0);
    err = FileReadTyped(nullptr, 0, nullptr, *b.ds + b.buffer, TDIn(b.ds, b.block + kLogBlockRecordType), nullptr);
  }
  if (opened) (void)CloseVILogFile(vi);
  return err;
}

void DataLogMenuCommand(VIRecordHandle vi, ObjHeap heap, int32 value) {
  if (vi == nullptr || LogRecordOf(vi) == nullptr) {
    (void)MG_FAILURE("DataLogMenuCommand: the VI has no log record");
    return;
  }
  uInt8 text[256];
  switch (value) {
    case 1: {
      if (heap != nullptr) (void)ForceEndKeyFocus(heap);
      // Relinking comes before the state test, so the test sees the state it leaves.
      RelinkMarkedVIs();
      LogBlock b;
      if (((*vi)->state & kVIStateExecMask) == 0) LogListText(kLogTextList, kLogBrokenVI, text);
      else if (!GetLogBlock(vi, &b) || b.count < 1) LogListText(kLogTextList, kLogNoData, text);
      else {
        const MgErr err = LogVIData(vi);
        // A cancelled dialog is the user's own choice and brings no alert.
        if (err == kNoErr || err == kErrCancelled) return;
        LogVIDataFailed(vi, err);
        return;
      }
      OneButtonAlert(kAlertPStr, text, nullptr, kAlertCentred, kAlertCentred);
      return;
    }
    case 2:
      if ((*vi)->state & 2) {
        (void)DBFailure("viwind", 831, "Retrieve: the VI is running");
        return;
      }
      // The same command enters and leaves retrieve mode, depending on the state bit.
      if ((*vi)->state & kVIStateRetrieval) EndRetrieveMode(vi);
      else EnterRetrieveMode(vi);
      return;
    case 3: (void)PurgeData(vi); return;
    case 4: ChangeLogFileBinding(vi); return;
    case 5: ClearLogFileBinding(vi); return;
    default: return;
  }
}

void InitDatalog() {
  // Services not set here stay null.
  KernelServices s{};
  s.logVIData = LogVIData;
  s.logFailed = LogVIDataFailed;
  KernelSetServices(&s);
  gRetrievalHooks = RetrievalHooks{ShowLogRecord, EndRetrieveMode};
}

}  // extern "C"
