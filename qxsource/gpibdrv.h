// GPIB driver glue: "GPIB-32.DLL" loaded on the first GPIB call and accepted by its
// identification, each driver call bound by ordinal the first time it is needed, and the four
// status words that hold the result of the last driver call.
#pragma once

#include "gpibident.h"
#include "mgdefs.h"

constexpr char kGpibDriverLibrary[] = "GPIB-32.DLL";
constexpr char kGpibStatusExport[] = "user_ibsta";
constexpr char kGpibErrorExport[] = "user_iberr";
constexpr char kGpibCountExport[] = "user_ibcntl";
constexpr char kGpibIdentExport[] = QX_GPIB_IDENT_EXPORT;
constexpr char kGpibIdentText[] = QX_GPIB_IDENT_TEXT;

// Status bits that the manager acts on.
constexpr uInt32 kGpibErr = 0x8000;   // the call failed; the error word says why
constexpr uInt32 kGpibTimo = 0x4000;  // time limit reached
constexpr uInt32 kGpibEnd = 0x2000;   // END or end character received
constexpr uInt32 kGpibSrqi = 0x1000;  // service requested on the bus
constexpr uInt32 kGpibRqs = 0x800;    // service requested by the addressed device
constexpr uInt32 kGpibCmpl = 0x100;   // I/O complete
constexpr uInt32 kGpibCic = 0x20;     // controller in charge
constexpr uInt32 kGpibTrig = 0x2;     // trigger received
constexpr uInt32 kGpibClear = 0x1;    // clear received
constexpr uInt32 kGpibErrAsync = 11;  // the driver's error: no asynchronous transfer possible
constexpr uInt32 kGpibErrAbort = 6;   // the driver's error: I/O aborted (also the SRQ time-out)

constexpr int32 kGpibFirstOrdinal = 13;
constexpr int32 kGpibLastDeviceOrdinal = 54;
constexpr int32 kGpibFirstMultiOrdinal = 100;
constexpr int32 kGpibLastOrdinal = 128;
constexpr int32 kGpibOpenDeviceOrdinal = 18;  // answers a device descriptor
constexpr int32 kGpibFindBoardOrdinal = 24;   // answers a board descriptor

// The driver's calls and their argument words (every argument is one stack word).
struct GpibCallRow {
  int16 ordinal, arity;
};
inline constexpr GpibCallRow kGpibCalls[] = {
    {13, 2},  {14, 1},  {15, 3},  {17, 3},  {18, 6},  {20, 2},  {21, 2},  {22, 2},  {24, 1},  {26, 2},
    {27, 2},  {30, 1},  {32, 2},  {33, 2},  {34, 1},  {36, 2},  {37, 3},  {38, 3},  {42, 2},  {43, 2},
    {44, 2},  {45, 2},  {46, 2},  {47, 1},  {48, 2},  {49, 1},  {50, 2},  {51, 1},  {52, 2},  {53, 3},
    {54, 3},  {100, 3}, {101, 2}, {102, 2}, {103, 2}, {104, 2}, {105, 4}, {106, 3}, {107, 2}, {108, 2},
    {109, 4}, {110, 2}, {111, 4}, {112, 3}, {113, 5}, {114, 2}, {115, 2}, {116, 5}, {117, 3}, {118, 4},
    {119, 1}, {120, 5}, {121, 1}, {122, 2}, {123, 2}, {124, 2}, {125, 3}, {126, 2}, {127, 2}, {128, 2}};

// Argument words of a driver call, -1 for an ordinal the driver does not have.
constexpr int32 GpibArity(int32 ordinal) {
  for (const GpibCallRow& r : kGpibCalls)
    if (r.ordinal == ordinal) return r.arity;
  return -1;
}

extern "C" {
// The status words of the last driver call: status bits, the driver's error (the previous
// setting after a configuration call), and the byte count in both count words.
extern uInt32 gGpibStatus, gGpibError, gGpibCount, gGpibLongCount;

// Binds one driver call, loading and accepting the library first when needed: true on success.
// On failure the status is 0x8000, the error 0 and both counts the system's last error code.
Bool32 GpibBindDriver(int32 ordinal);
}

// The bound address of an ordinal (0 until bound).
void* GpibDriverSlot(int32 ordinal);
// Copies the library's three status variables into the status words.
void GpibCopyDriverStatus();

// The entry of one driver call: binds it on first use, calls it standard-call with the caller's
// words and copies the driver's status. Device and board calls (13..54) answer the status they
// return (0x8000 when the call cannot be bound; 18 and 24 answer their descriptor, -1 when
// unbound), multi-device calls (100..128) the long count (0 when unbound).
template <int32 Ord, typename... A> int32 GpibDriverStub(A... args) {
  static_assert(GpibArity(Ord) == int32(sizeof...(A)), "the driver call takes other arguments");
  static_assert(((sizeof(A) == 4) && ...), "every argument is one stack word");
  void* slot = GpibDriverSlot(Ord);
  if (slot == nullptr) {
    if (!GpibBindDriver(Ord)) {
      // The calls that answer a descriptor answer none rather than a status word that would
      // pass for one.
      if constexpr (Ord == kGpibOpenDeviceOrdinal || Ord == kGpibFindBoardOrdinal) return -1;
      return Ord <= kGpibLastDeviceOrdinal ? int32(gGpibStatus) : 0;
    }
    slot = GpibDriverSlot(Ord);
  }
  if constexpr (Ord <= kGpibLastDeviceOrdinal) {
    int32 r = reinterpret_cast<int32(__stdcall*)(A...)>(slot)(args...);
    GpibCopyDriverStatus();
    return r;
  } else {
    reinterpret_cast<void(__stdcall*)(A...)>(slot)(args...);
    GpibCopyDriverStatus();
    return int32(gGpibLongCount);
  }
}

// Test seams: the folder the library is loaded from instead of the application's and the
// system's (null restores them). Either call forgets the accepted library and every binding, so
// the next call loads again.
void GpibDriverSetFolder(const char* folder);
// The accepted library (0 while none).
void* GpibDriverModule();
