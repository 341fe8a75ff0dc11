// Front-panel datalogging: the VI's log record (the log file's path and refnum, where the log
// block and the record buffer lie in the main data space, the record count), the choice and
// checking of the log file, the record appended after a run, and the opening, counting and
// reading of the log.
// Errors: kErrBadArg (1) nothing to log (no logged controls, no usable log block), or a record
// number outside the log; 10 the user refused a path that is no datalog; kErrDatalogType (71) a
// log file of another record type; file and datalog errors unchanged.
#pragma once

#include "fileio.h"
#include "instr.h"
#include "mgdefs.h"
#include "objheap.h"

// The log record in memory: the 'DLDR' resource swapped to host order, the path in word 0.
struct MG_PACKED VILogRecord {
  Path path;  // not-a-path when no log file is chosen
  FileRefnum refnum;
  uInt32 blockOffset;   // the log block in the main data space, 0 when the VI has none
  uInt32 bufferOffset;  // the record buffer in the main data space
  int32 count;          // records, as last read from the file
  uInt32 spare[2];
};
static_assert(sizeof(VILogRecord) == 28 && offsetof(VILogRecord, count) == 16);

// Offsets inside the log block.
constexpr int32 kLogBlockRecordType = 6;  // the record descriptor after the refnum's head
constexpr int32 kLogBlockStamp = 12;      // the time stamp's descriptor
constexpr int32 kLogBlockControls = 26;   // the controls' cluster
constexpr int32 kLogBlockCount = 30;      // the controls' member count
constexpr int32 kLogStampSize = 6;        // seconds since 1904 and milliseconds
constexpr int32 kLogBlockMinSize = 32;
constexpr FileTypeCode kLogFileType = MakeResType("QXDL");

// String lists and entries of the datalog texts.
constexpr int32 kRetrieveTextList = 700;
enum : int32 {
  kRetrieveCannotEnter = 1,
  kRetrieveExiting = 2,
  kRetrieveCannotRead = 3,
  kRetrieveOpenFailed = 4,
  kRetrieveNoRecords = 5,
  kRetrieveAskPurge = 6,
  kRetrieveIncompatible = 7,
};
constexpr int32 kLogTextList = 701;
enum : int32 {
  kLogNoData = 1,
  kLogCannotLog = 2,
  kLogAskDeleteFile = 3,
  kLogChangeFailed = 4,
  kLogWriteFailed = 5,
  kLogSelectPrompt = 6,
  kLogBrokenVI = 7,
  kLogCannotOpen = 9,
  kLogNoFile = 10,
  kLogAskUsePath = 11,
};
constexpr int32 kButtonTextList = 14535;  // entry 1 "No", entry 2 "Yes"
constexpr MgErr kErrLogPathRefused = 10;
// The file dialog's flags for a log file, and the bit that asks for an existing file.
constexpr uInt32 kLogDialogFlags = 0x4A;
constexpr uInt32 kLogDialogExisting = 0x100;
constexpr uInt32 kLogDialogOffThread = 0x400;
constexpr int32 kLogDialogTypeList = 132;

// The parts of a VI's log block, checked against the data space that holds them.
struct LogBlock {
  Handle ds;  // the main data space
  int32 block, buffer;
  int32 count;  // logged controls
  const TypeDescriptor* record;
  const TypeDescriptor* controls;
};

extern "C" {
// The VI's log record, 0 when it has none.
VILogRecord* LogRecordOf(VIRecordHandle vi);
// Whether the VI has a log block that lies inside its data space with a record buffer after it:
// a kind-1 refnum whose record is a cluster of a time stamp and a cluster of controls.
Bool32 GetLogBlock(VIRecordHandle vi, LogBlock* out);

// Entry of a string list of the run-time resource file; empty when the file lacks it.
void LogListText(int32 list, int32 entry, PStr out);
// Asks the entry's question with "Yes" and "No", "No" the default: true for "Yes".
Bool32 LogAskYesNo(int32 list, int32 entry);
// Frees the handles inside one value of the type (its fields become 0).
void DisposeLogValue(const TypeDescriptor* td, void* data);

[[nodiscard]] MgErr LogVIData(VIRecordHandle vi);
// The kernel's report of a failed log at completion: the alert, then the binding is cleared.
void LogVIDataFailed(VIRecordHandle vi, MgErr err);
[[nodiscard]] MgErr CheckDatalogPath(VIRecordHandle vi, int32 force, int32 existing);
[[nodiscard]] MgErr OpenLogFile(VIRecordHandle vi, int32 create);
[[nodiscard]] MgErr CloseVILogFile(VIRecordHandle vi);
[[nodiscard]] MgErr UpdateLogRecordCount(VIRecordHandle vi);
[[nodiscard]] MgErr ReadLogRecord(VIRecordHandle vi, int32 n);
// The Data Logging menu's items (1 "Log...", 2 "Retrieve...", 3 "Purge Data...", 4 "Change Log
// File Binding...", 5 "Clear Log File Binding") on the VI of a front panel.
void DataLogMenuCommand(VIRecordHandle vi, ObjHeap heap, int32 value);
// Installs the log service of the kernel and the retrieval hooks of the state panel.
void InitDatalog();
}
