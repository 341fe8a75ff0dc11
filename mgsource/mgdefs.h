// Basic types and error codes shared by every manager and by the run-time proper.
#pragma once

#include <cstddef>
#include <cstdint>

// Fixed-width numeric types of data spaces, files and the routine table.
using int8 = int8_t;
using int16 = int16_t;
using int32 = int32_t;
using int64 = int64_t;
using uInt8 = uint8_t;
using uInt16 = uint16_t;
using uInt32 = uint32_t;
using uInt64 = uint64_t;
using float32 = float;
using float64 = double;
using floatExt = long double;  // 80-bit x87 extended with this compiler
static_assert(sizeof(void*) == 4, "the record layouts assume 4-byte pointers");
static_assert(sizeof(floatExt) == 12, "x87 extended is stored in 12 bytes by this compiler");

using Bool32 = int32;
using UPtr = uint8_t*;
using Ptr = uint8_t*;
using UHandle = uint8_t**;
using Handle = uint8_t**;
using PStr = uint8_t*;  // length byte, then up to 255 characters
using ConstPStr = const uint8_t*;
using CStr = char*;
using ConstCStr = const char*;
using ResType = uint32_t;  // four characters in text order in memory

// Result of every call that can fail: 0 success, 1..86 manager errors, 1000.. VI-level errors.
using MgErr = int32;

enum : MgErr {
  kNoErr = 0,
  kErrBadArg = 1,
  kErrMemFull = 2,
  kErrWrongZone = 3,
  kErrEOF = 4,
  kErrFileOpen = 5,
  kErrFileIO = 6,
  kErrFileNotFound = 7,
  kErrFilePerm = 8,
  kErrDiskFull = 9,
  kErrDupPath = 10,
  kErrTooManyFiles = 11,
  kErrNotEnabled = 12,
  kErrRsrcFileNotFound = 13,
  kErrRsrcAdd = 14,
  kErrRsrcNotFound = 15,
  kErrImageNotFound = 16,
  kErrImageMem = 17,
  kErrPenMissing = 18,
  kErrConfigType = 19,
  kErrConfigToken = 20,
  kErrConfigParse = 21,
  kErrConfigAlloc = 22,
  kErrExtCodeFormat = 23,
  kErrExtCodeOffset = 24,
  kErrExtCodeMissing = 25,
  kErrNullWindow = 26,
  kErrWindowMixup = 27,
  kErrNullMenu = 28,
  kErrPrintAborted = 29,
  kErrPrintRecord = 30,
  kErrPrintDriver = 31,
  kErrPrintWindows = 32,
  kErrPrintMemory = 33,
  kErrPrintDialog = 34,
  kErrPrintGeneric = 35,
  kErrDeviceRefnum = 36,
  kErrDeviceNotFound = 37,
  kErrDeviceParam = 38,
  kErrDeviceUnit = 39,
  kErrDeviceOpen = 40,
  kErrDeviceAborted = 41,
  kErrGeneric = 42,
  kErrCancelled = 43,
  kErrObjIDLow = 44,
  kErrObjIDHigh = 45,
  kErrObjIDNotInHeap = 46,
  kErrBadHeap = 47,
  kErrBadDefProc = 48,
  kErrNullDefProc = 49,
  kErrBadMessage = 50,
  kErrNullMethod = 51,
  kErrUnknownMessage = 52,
  kErrNotSupported = 53,
  kErrNetBadAddress = 54,
  kErrNetInProgress = 55,
  kErrNetTimeout = 56,
  kErrNetBusy = 57,
  kErrNetNotSupported = 58,
  kErrNetDown = 59,
  kErrNetAddrInUse = 60,
  kErrNetNoMemory = 61,
  kErrNetAborted = 62,
  kErrNetRefused = 63,
  kErrNetNotConnected = 64,
  kErrNetConnected = 65,
  kErrNetClosed = 66,
  kErrAppMsgInit = 67,
  kErrBadOccurrence = 68,
  kErrUnboundHandler = 69,
  kErrFireQueueFull = 70,
  kErrDatalogType = 71,
  kErrUnused72 = 72,
  kErrAppMsgType = 73,
  kErrMemCorrupt = 74,
  kErrTempDLL = 75,
  kErrExtCodeOld = 76,
  kErrExtCodeNewer = 86,

  kErrVINotIdle = 1000,
  kErrVIPanelNotOpen = 1001,
  kErrVIBadTypedef = 1002,
  kErrVINotExecutable = 1003,
  kErrVINotInMemory = 1004,
  kErrVIExecDisabled = 1005,
  kErrVIConPaneConst = 1006,
  kErrVINoIPRec = 1007,
  kErrVIConPaneLoad = 1008,
  kErrVariantTag = 1009,
  kErrVINoDefaultData = 1010,
  kErrVICreate = 1011,
  kErrVIDiagramLoad = 1012,
  kErrVIPanelLoad = 1013,
  kErrLinker = 1014,
  kErrPrinterNotResponding = 1015,
  kErrVIHistoryLoad = 1016,
  kErrVIModifiedOnDisk = 1017,
};

// Propagates a failing result to the caller.
#define MG_TRY(x)                                                \
  do {                                                           \
    if (MgErr mg_try_e_ = (x); mg_try_e_ != 0) return mg_try_e_; \
  } while (0)

// Records kept with the layout that files, compiled code and external code rely on.
#define MG_PACKED __attribute__((packed))

// Builds a four-character code from its characters, held in text order in memory.
constexpr ResType MakeResType(char a, char b, char c, char d) {
  return uInt32(uInt8(a)) | uInt32(uInt8(b)) << 8 | uInt32(uInt8(c)) << 16 | uInt32(uInt8(d)) << 24;
}
// The same from a four-character string literal: MakeResType("STR#").
constexpr ResType MakeResType(const char (&s)[5]) { return MakeResType(s[0], s[1], s[2], s[3]); }

// The source file's name as the failure routines report it, e.g. "mgsource/memory".
#define MG_SOURCE_FILE __FILE__
