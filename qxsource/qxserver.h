// The VI server: compiled code acts on other VIs by name through routine-table entry 1082. It
// opens and closes their panels, loads and references them, calls them with control values and
// collects their indicator values, aborts them, reads and writes their controls and indicators
// by label, and gets and sets a panel's rectangle and a VI's description. Operations that touch
// windows or files are posted to the user-interface loop and report back through the request.
#pragma once

#include <cstddef>

#include "device.h"
#include "instr.h"
#include "mgdefs.h"
#include "objheap.h"
#include "support2.h"

constexpr int32 kVIServerVersion = 1;

// The request record that compiled code fills (every field 32-bit).
struct MG_PACKED VIServerRequest {
  int32 version;         // must be kVIServerVersion
  int32 op;              // the operation
  const uInt8* name;     // PStr: the VI's name
  Path path;             // the VI's file (operation 13)
  int32 result;          // result of an operation carried out in the user-interface loop
  LStrHandle errorText;  // data-zone LStr: messages are appended
  uInt32 word24, word28;
  uInt32 word32;         // cleared by the dispatcher
  Handle postedRecord;   // the posted-procedure record while the request is posted
  Occurrence postedOcc;  // copy of occ, fired by the posted-procedure handler
  uInt32 word44;
  VIServerRequest* self;
  Occurrence occ;    // fired when a posted operation or a call has completed
  int32 posted;      // 1 while the operation is carried out outside the call
  uInt32 arg60;      // option bits, a list, a rectangle's first half, the caller
  uInt32 arg64;      // a list, a result handle, a rectangle's second half
  uInt32 arg68;      // the indicators of a call; frame option of the rectangle operations
  uInt32 callFlags;  // kCallOpenedPanel, kCallReadAll
  uInt32 arg76;      // 1 when a called VI stopped with an error; print argument
  uInt32 arg80;      // print argument
};
static_assert(sizeof(VIServerRequest) == 84);
static_assert(offsetof(VIServerRequest, op) == 4 && offsetof(VIServerRequest, name) == 8 &&
              offsetof(VIServerRequest, path) == 12 && offsetof(VIServerRequest, result) == 16 &&
              offsetof(VIServerRequest, errorText) == 20 && offsetof(VIServerRequest, word32) == 32 &&
              offsetof(VIServerRequest, postedRecord) == 36 && offsetof(VIServerRequest, postedOcc) == 40 &&
              offsetof(VIServerRequest, word44) == 44 && offsetof(VIServerRequest, self) == 48 &&
              offsetof(VIServerRequest, occ) == 52 && offsetof(VIServerRequest, posted) == 56 &&
              offsetof(VIServerRequest, arg60) == 60 && offsetof(VIServerRequest, arg64) == 64 &&
              offsetof(VIServerRequest, arg68) == 68 && offsetof(VIServerRequest, callFlags) == 72 &&
              offsetof(VIServerRequest, arg76) == 76 && offsetof(VIServerRequest, arg80) == 80);

// Call flags (offset 72).
constexpr uInt32 kCallOpenedPanel = 1;  // the server opened the panel for the call
constexpr uInt32 kCallReadAll = 2;      // read all indicators after the call

// One entry of a value list: a handle {i32 count, then count of these}.
struct MG_PACKED VIServerListEntry {
  LStrHandle label;
  Handle type;       // {i32 count of 16-bit words, then the words of a TypeDescriptor}
  LStrHandle value;  // flattened value
};
static_assert(sizeof(VIServerListEntry) == 12);

// Results beyond the MgErr codes.
enum : int32 {
  kVIServerNotIdle = 1000,
  kVIServerPanelNotOpen = 1001,
  kVIServerNotInMemory = 1004,
};
// Kinds of VIServerPutError.
enum : int32 { kVIServerCStr = 52, kVIServerPStr = 53 };

// A message buffer of the server's routines (C string).
constexpr int32 kVIServerMsgSize = 512;

// The reference table: capacity, then pairs {caller, referenced VI}; caller 0 marks a free pair.
struct MG_PACKED VIServerRefPair {
  VIRecordHandle caller;
  VIRecordHandle vi;
};
constexpr int32 kVIServerRefGrowth = 50;

extern "C" {
// The reference table (0 before the first reference).
extern Handle VIServerRefTable;

// Routine-table entry 1082: carries out the request or posts it.
[[nodiscard]] MgErr VIServerDispatch(VIServerRequest* req);
// The posted procedure: block is the address of the request's postedRecord. Answers 0.
int32 VIServerExecute(uInt32* block);
// Posts the request to the user-interface loop: 0, or 2 when the record cannot be had.
[[nodiscard]] MgErr VIServerPostEvent(VIServerRequest* req);
// Appends text (kind 52 a C string, 53 a PStr) to the LStr. 1 for a null or inconsistent
// handle or another kind, 2 when it cannot grow.
[[nodiscard]] MgErr VIServerPutError(int32 kind, LStrHandle h, const void* text);
// Finds the object of a list entry by label and checks its kind (and, for the operations that
// set values, its type): 0 and *obj, or 1 with the message in msg.
int32 VIServerFindControl(int32 op, ObjHeap heap, const VIServerListEntry* entry, ObjID* obj, char* msg);
// Operations 9 and 11: the values named by the list (all of the kind when it is empty) into the
// result list at *result (made or resized).
[[nodiscard]] MgErr VIServerGetValues(int32 op, VIRecordHandle vi, Handle names, Handle* result, char* msg);
// Operations 10 and 12: the values of the list into the panel.
[[nodiscard]] MgErr VIServerSetValues(int32 op, VIRecordHandle vi, Handle list, char* msg);
// The data controller whose control has that label (never a blank one), else 0.
ObjID FindControlByLabel(ObjHeap heap, LStrHandle label);
// The text handle (LStr) of the label of a data controller's control or of a control, else 0.
Handle GetControlLabel(ObjHeap heap, ObjID obj);
// Operation 13: references the VI for the caller at arg60; result in req->result.
void VIServerAttachVI(VIRecordHandle vi, VIServerRequest* req);
// Operation 15: 0, or 7 when the caller holds no reference to the VI.
[[nodiscard]] MgErr VIServerRelease(VIRecordHandle caller, VIRecordHandle vi);
// Frees the pair and its count on the VI's name (end-of-run callback of the caller).
void VIServerReleaseEntry(uInt32 index);
// End-of-run callbacks of a called VI.
void VIServerCallDone(uInt32 req);
void VIServerCallError(uInt32 req);
// Operations 24 and 25: 1 when the VI, its description or the handle is missing.
[[nodiscard]] MgErr VIServerGetDescription(VIRecordHandle vi, LStrHandle h);
[[nodiscard]] MgErr VIServerSetDescription(VIRecordHandle vi, LStrHandle h);
// Frees the reference table (tests, shut-down).
void VIServerDisposeRefTable();
}
