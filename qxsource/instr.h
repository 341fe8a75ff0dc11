// The VI record and the data-space header: the fields that the code support and the kernel use.
// Compiled code addresses the data-space header through EBP, so its offsets are an interface.
#pragma once

#include "filemgr.h"
#include "kernel.h"
#include "mgdefs.h"
#include "objheap.h"
#include "support2.h"
#include "window.h"

// VI kinds (the record's kind word).
enum : int16 {
  kVIKindDialog = 0,  // dialog panel
  kVIKindPanel1 = 1,  // internal panel: a data space, no list entry
  kVIKindVI = 2,
  kVIKindRoot = 3,
  kVIKindGlobal = 4,
  kVIKindPanel5 = 5,   // internal panel: a data space, no list entry
  kVIKindControl = 6,  // custom control
  kVIKindListed7 = 7,  // listed like a VI, never closed as unused
};
// Kinds 2, 4, 6 and 7: in the VI list, public under their name, data space made by the loader.
constexpr bool VIKindIsListed(int32 kind) {
  return kind == kVIKindVI || kind == kVIKindGlobal || kind == kVIKindControl || kind == kVIKindListed7;
}

// VI flags (word 0 of the VI record).
constexpr uInt32 kVIFlagNotRunnableMask = 0x0040001F;  // reasons why the VI cannot run
constexpr uInt32 kVIFlagReentrant = 0x00000020;        // every calling site gets its own clone
constexpr uInt32 kVIFlagOpenPanelOnLoad = 0x00000400;
constexpr uInt32 kVIFlagSuspendWhenCalled = 0x00001000;
constexpr uInt32 kVIFlagRootVI = 0x00002000;
constexpr uInt32 kVIFlagRunWhenOpened = 0x00004000;
constexpr uInt32 kVIFlagNoCode = 0x00010000;  // dispatch calls are refused
constexpr uInt32 kVIFlagSubroutinePriority = 0x00020000;
constexpr uInt32 kVIFlagCountsAsBound = 0x00040000;
constexpr uInt32 kVIFlagBroken = 0x00080000;
constexpr uInt32 kVIFlagNeedsRelink = 0x01000000;
constexpr uInt32 kVIFlagLoading = 0x02000000;
constexpr uInt32 kVIFlagsBadCode = kVIFlagNoCode | kVIFlagBroken;  // code that could not be fixed up
constexpr uInt32 kVIFlagsKeepOpen = 0x00410007;  // a VI with one of these is never marked close pending

// VI state word bits.
constexpr uInt32 kVIStateExecMask = 0xF;  // the execution state
constexpr uInt32 kVIStateRunMode = 0x1;
constexpr uInt32 kVIStateTopLevel = 0x2;   // running at top level
constexpr uInt32 kVIStatePanelCall = 0x8;  // a call as a sub-VI in a panel mode is in progress
constexpr uInt32 kVIStateLogAtEnd = 0x20;
constexpr uInt32 kVIStateCreated = 0x200;
constexpr uInt32 kVIStateRunContinuously = 0x400;
constexpr uInt32 kVIStateRetrieval = 0x800;
constexpr uInt32 kVIStateListed = 0x3000;           // set when the VI enters the list
constexpr uInt32 kVIStateKeepHandleSizes = 0x2000;  // a layout leaves the handles at their capacity
constexpr uInt32 kVIStatePrintAtEnd = 0x8000;
constexpr uInt32 kVIStateUpdatePending = 0x80000;
constexpr uInt32 kVIStateClosePending = 0x800000;
constexpr uInt32 kVIStateTextPartsLocked = 0x4000000;  // the texts of numerics and strings cannot be edited
constexpr uInt32 kVIStateDSFlag = 0x20000000;          // copied into the data-space flags
constexpr uInt32 kVIStateIdle = kVIStateCreated | kVIStateRunMode;

// Second flag word.
constexpr uInt32 kVIFlags2FromLibrary = 0x2;
constexpr uInt32 kVIFlags2QuitIgnores = 0x4;

// Menu-bar ids by kind.
constexpr uInt16 kVIMenuBarGlobal = 188;  // kinds 4 and 6
constexpr uInt16 kVIMenuBarPanel5 = 189;

constexpr int32 kVIRecordSize = 412;

struct MG_PACKED VIRecord {
  uInt32 flags;
  Handle next;       // next VI in the VI list
  Handle panelHeap;  // front-panel heap or 0
  uInt32 cleared12;
  Handle code;         // the code block ('VICD'); on disk a flag            // the code block ('VICD')
  Handle mainDS;       // main DataSpace handle
  Handle connTypeMap;  // 'CPTM'
  Handle dsTypeMap;    // 'DSTM'; on disk a flag
  Handle description;  // LStr
  void* path;          // the VI's file Path
  uInt32 rsrcID;
  uInt32 word44;
  uInt32 icon;  // ImageNumber, 0 for none
  uInt32 state;
  uInt32 modMask;  // modification mask; panels unload only while it is 0
  uInt16 subVIWaitCount;
  uInt16 panelCallCount;
  Handle callers;  // HObjList of the VIs that call it
  Handle subVIs;   // HObjList of the VIs it calls
  uInt32 cleared72;
  Handle datalogBinding;  // kind 2: 28 bytes, a Path first
  Handle retrieveRecord;  // kind 2: 18 bytes, a TextRecord first
  uInt16 menuBarID;
  uInt16 panelMode;
  int16 priority;
  int16 kind;
  Handle printRecord;
  uInt32 savedVersion;
  uInt32 word100;
  uInt32 cleared104;
  int32 rsrcRefnum;
  uInt8 cleared112[12];
  uInt8 name[256];  // PStr
  uInt32 word380;
  uInt32 modTime;
  void* helpPath;  // 'HLPP'
  Handle helpTag;  // LStr, 'HLPT'
  uInt32 word396;
  uInt32 flags2;
  uInt8 unused404[8];
};
static_assert(sizeof(VIRecord) == kVIRecordSize);
static_assert(
    offsetof(VIRecord, next) == 4 && offsetof(VIRecord, panelHeap) == 8 && offsetof(VIRecord, cleared12) == 12 &&
    offsetof(VIRecord, code) == 16 && offsetof(VIRecord, mainDS) == 20 && offsetof(VIRecord, connTypeMap) == 24 &&
    offsetof(VIRecord, dsTypeMap) == 28 && offsetof(VIRecord, description) == 32 && offsetof(VIRecord, path) == 36 &&
    offsetof(VIRecord, rsrcID) == 40 && offsetof(VIRecord, word44) == 44 && offsetof(VIRecord, icon) == 48 &&
    offsetof(VIRecord, state) == 52 && offsetof(VIRecord, modMask) == 56 && offsetof(VIRecord, subVIWaitCount) == 60 &&
    offsetof(VIRecord, panelCallCount) == 62 && offsetof(VIRecord, callers) == 64 && offsetof(VIRecord, subVIs) == 68 &&
    offsetof(VIRecord, cleared72) == 72 && offsetof(VIRecord, datalogBinding) == 76 &&
    offsetof(VIRecord, retrieveRecord) == 80 && offsetof(VIRecord, menuBarID) == 84 &&
    offsetof(VIRecord, panelMode) == 86 && offsetof(VIRecord, priority) == 88 && offsetof(VIRecord, kind) == 90 &&
    offsetof(VIRecord, printRecord) == 92 && offsetof(VIRecord, savedVersion) == 96 &&
    offsetof(VIRecord, word100) == 100 && offsetof(VIRecord, cleared104) == 104 &&
    offsetof(VIRecord, rsrcRefnum) == 108 && offsetof(VIRecord, cleared112) == 112 && offsetof(VIRecord, name) == 124 &&
    offsetof(VIRecord, word380) == 380 && offsetof(VIRecord, modTime) == 384 && offsetof(VIRecord, helpPath) == 388 &&
    offsetof(VIRecord, helpTag) == 392 && offsetof(VIRecord, word396) == 396 && offsetof(VIRecord, flags2) == 400 &&
    offsetof(VIRecord, unused404) == 404);
using VIRecordHandle = VIRecord**;

constexpr ResType kDataSpaceTag = MakeResType("DATA");
constexpr int32 kDataSpaceHeaderSize = 200;

struct MG_PACKED DataSpace {
  uInt16 breakRequest;
  uInt16 runFlags2;
  uInt16 runFlags4;
  int16 runMode;
  uInt16 endOfRunActions;  // bit 0 log the panel, bit 1 print it
  uInt16 emptied;
  uInt16 modeActive;
  uInt16 disposing;
  VIRecordHandle owner;
  void* dispatch;  // dispatch entry of the code block, 0 without code
  Handle typeMap;
  Handle self;
  Handle boundHeap;
  uInt32* waitQueue;   // PriorityQueue of callers waiting while a call is served
  uInt32* pauseQueue;  // PriorityQueue where the call element waits at a break point
  uInt16 bound;
  uInt16 staleLayout;
  uInt8 dsFlags;
  uInt8 filler49;
  uInt16 profileWord;
  uInt8 filler52[8];
  uInt32 word60;
  uInt8 filler64[8];
  ResType tag;           // "DATA"
  void* const* rtTable;  // QXRTTable
  uInt32 size;
  QueueElement* caller;  // the caller element of the call being served
  QueueElement own;      // caller of top-level runs
  QueueElement call;     // the element the code runs under
  int16 basePriority;
  int16 requestedPriority;
  void* path;
  uInt8 filler160[8];
  VIRecordHandle errorSource;
  int32 errorNode;
  int32 errorCode;
  void* codeAddress;
  void* nextClone;
  uInt8 filler188[4];
  uInt32 word192;
  uInt8 filler196[4];
};
static_assert(sizeof(DataSpace) == kDataSpaceHeaderSize);
static_assert(offsetof(DataSpace, runFlags2) == 2 && offsetof(DataSpace, runFlags4) == 4 &&
              offsetof(DataSpace, runMode) == 6 && offsetof(DataSpace, endOfRunActions) == 8 &&
              offsetof(DataSpace, emptied) == 10 && offsetof(DataSpace, modeActive) == 12 &&
              offsetof(DataSpace, disposing) == 14 && offsetof(DataSpace, typeMap) == 24 &&
              offsetof(DataSpace, self) == 28 && offsetof(DataSpace, staleLayout) == 46 &&
              offsetof(DataSpace, own) + offsetof(QueueElement, ds) == 92 &&
              offsetof(DataSpace, own) + offsetof(QueueElement, flags) == 96 &&
              offsetof(DataSpace, own) + offsetof(QueueElement, priority) == 98 &&
              offsetof(DataSpace, own) + offsetof(QueueElement, resume) == 100 &&
              offsetof(DataSpace, own) + offsetof(QueueElement, calleeMode) == 108 &&
              offsetof(DataSpace, own) + offsetof(QueueElement, waitRecord) == 112 &&
              offsetof(DataSpace, own) + offsetof(QueueElement, waitResume) == 116);
static_assert(offsetof(DataSpace, owner) == 16 && offsetof(DataSpace, dispatch) == 20 &&
              offsetof(DataSpace, boundHeap) == 32 && offsetof(DataSpace, waitQueue) == 36 &&
              offsetof(DataSpace, pauseQueue) == 40 && offsetof(DataSpace, bound) == 44 &&
              offsetof(DataSpace, dsFlags) == 48 && offsetof(DataSpace, profileWord) == 50 &&
              offsetof(DataSpace, word60) == 60 && offsetof(DataSpace, tag) == 72 &&
              offsetof(DataSpace, rtTable) == 76 && offsetof(DataSpace, size) == 80 &&
              offsetof(DataSpace, caller) == 84 && offsetof(DataSpace, own) == 88 && offsetof(DataSpace, call) == 120 &&
              offsetof(DataSpace, basePriority) == 152 && offsetof(DataSpace, requestedPriority) == 154 &&
              offsetof(DataSpace, path) == 156 && offsetof(DataSpace, errorSource) == 168 &&
              offsetof(DataSpace, errorNode) == 172 && offsetof(DataSpace, errorCode) == 176 &&
              offsetof(DataSpace, codeAddress) == 180 && offsetof(DataSpace, nextClone) == 184 &&
              offsetof(DataSpace, word192) == 192);
using DataSpaceHandle = DataSpace**;

// Words of a panel heap's root record (0 and nothing written without a root), the panel window
// recorded there, and VI lists (i32 count, then VIRecord handles; the count held to the handle).
uInt32 FPRootWord(ObjHeap heap, uInt32 off);
void SetFPRootWord(ObjHeap heap, uInt32 off, uInt32 v);
int16 FPRootHalf(ObjHeap heap, uInt32 off);
void SetFPRootHalf(ObjHeap heap, uInt32 off, int16 v);
WindowRec** FPHeapWindow(ObjHeap heap);
int32 VIListCount(Handle list);
VIRecordHandle VIListAt(Handle list, int32 i);

// The icon images of new VIs and the name of the root VI.
constexpr int32 kRootVIIcon = 5468;
constexpr int32 kVIIcon = 5500;
constexpr int32 kNoIcon = -1;
constexpr uInt8 kRootVIName[] =
    "\x09"
    "Clipboard";

// Panel window placement: stagger positions over the screen's work area.
struct PanelStagger {
  Rect area;   // the work area, inset, with the palette strip taken from its left
  Rect panel;  // the default panel rectangle clipped to the area, at its origin
  int32 positions;
  int32 hStep, vStep;
};
constexpr int32 kStaggerPositions = 10, kStaggerHStep = 10, kStaggerVStep = 30;
constexpr int32 kStaggerInset = 2, kStaggerLeftStrip = 130;
// Where a panel window's top-left may lie: the work area inset by 4, 60 pixels from its
// right and bottom edges.
constexpr int32 kPanelScreenInset = 4, kPanelScreenMargin = 60;
// The default panel window rectangle.
constexpr Rect kDefaultPanelRect = {0, 0, 300, 480};

// Run-time request 1 to the root window: close unused VIs, quit when no panel is open.
constexpr int32 kRunTimeRequestEvent = -1000;
constexpr uInt32 kRequestCloseUnused = 1;

// The open-panel argument of OpenVIByPath's call of OpenVIByPathEx.
constexpr int32 kOpenVIByPathPanel = 0x8000;
// LoadVIFile loads a VI with its panel opened (the command line, drops, the open-document event
// and the File menu all come this way).
constexpr int32 kLoadVIFileOpensPanel = 1;

// Run states of GetVIStateByName and its window states.
enum : int32 { kVIRunIdleNotRunnable = 0, kVIRunIdle = 1, kVIRunRunning = 2 };
enum : int32 { kVIWindowNone = 0, kVIWindowOpen = 1, kVIWindowFront = 2 };

extern "C" {
// Head of the list of loaded VIs (kinds 2, 4, 6, 7), linked through their next field; sub-VIs
// come before the VIs that call them.
extern VIRecordHandle gVIList;

// A new VI record of the kind with its panel heap; kinds 0, 1, 3 and 5 also get an empty data
// space. icon kNoIcon for none. 0 after "NewInstr Failed" and error 1011.
VIRecordHandle NewVICore(int16 kind, ConstPStr name, int32 icon);
// The VI's icon word for the image: the number with the image table's generation above it, so
// that an icon kept past its table names nothing.
uInt32 VIIconWord(ImageNumber image);
// The VI's icon image in the present image table, 0 for none.
ImageNumber VIIconImage(VIRecordHandle vi);
// The panel heap of a new unnamed dialog VI (kind 0), or 0.
ObjHeap NewDialogVIHeap();
// Creates the root VI ("Clipboard", kind 3, flag 0x2000) / closes it.
void InitInstr();
void DisposeInstr();
// The root VI, 0 before InitInstr.
VIRecordHandle RootVI();

// Initialises a data space whose owner is set: a clone is chained after the main one, the main
// one is bound to the panel.
void InitDataSpace(DataSpaceHandle ds);
// Disposes of a data space (its typed data, queue tables and handle).
void DisposeDataSpace(DataSpaceHandle ds, int32 removeLink);
// Disposes of the VI and everything it owns.
void DisposeInstrParts(VIRecordHandle vi, int32 removeLink);
// Closes the panel window and disposes of the VI when nobody uses or holds it, else marks it
// close pending. Answers 0.
int32 CloseVI(VIRecordHandle vi, int32 unused1, int32 unused2, int32 abortHeld);
void CloseAllUnusedVIs(int32 unused);
// 0 when every VI was closed.
int32 CloseAllVIs(int32 unused);

// The VI list: insert (sub-VIs first) and remove (1 when it was listed).
void InsertVIInList(VIRecordHandle vi);
int32 RemoveVIFromList(VIRecordHandle vi);
// The listed VI of that name (case ignored), or 0.
VIRecordHandle FindVIByName(ConstPStr name);
// 7 when not loaded, else the result of the run command on the VI.
[[nodiscard]] MgErr RunVIByName(ConstPStr name);
// 7 when not loaded, else closes its panel window and answers 0.
[[nodiscard]] MgErr CloseVIPanelByName(ConstPStr name);
// 7 when not loaded; run state 0 not runnable, 1 idle, 2 running or paused; window state 0
// none, 1 open, 2 the front window.
[[nodiscard]] MgErr GetVIStateByName(ConstPStr name, int32* runState, int32* windowState);
[[nodiscard]] MgErr GetVIRunState(ConstPStr name, int32* runState);

// Opens the VI file at the path (asks the user for one when path is null; the path is disposed):
// a VI flagged run-when-opened is run unless print is set; with print its panel is printed
// (PrintVI). 0 when a VI was obtained (*out, when given), 1003 when it was obtained but is flagged
// run-when-opened and cannot run, the print error when its print failed, else 7.
[[nodiscard]] MgErr LoadVIFile(Path path, VIRecordHandle* out, int32 print);
// Opens the VI file at the path (copied): an open panel window comes to the front (moved to the
// position v << 16 | h with move); else the panel is loaded and, with openPanel, its window
// opened. An idle VI flagged run-when-opened is then run. 0; 1 without a path; 7 not a VI or not
// obtained; 42 when the panel window could not be opened (unused VIs are then closed).
[[nodiscard]] MgErr OpenVIByPathEx(Path path, int32 move, int32 position, int32 openPanel);
// OpenVIByPathEx with the panel asked for.
[[nodiscard]] MgErr OpenVIByPath(Path path, int32 move, int32 position);

// The hold list: release 0 raises the name's count, 1 lowers it (none and 1 empties the list).
// 0 or 2.
[[nodiscard]] MgErr HoldVIByName(ConstPStr name, int32 release);
// 1 when the name is not held.
int32 VIIsNotHeld(ConstPStr name);
// Posts run-time request 1 to the root window.
void PostCloseUnusedVIs();

// Opens the VI's panel window (or brings it to the front): 1 when it is open afterwards.
int32 OpenFPWindow(VIRecordHandle vi);
// A new panel window for the heap, placed and titled; 0 on failure.
WindowRec** NewFPWindow(VIRecordHandle vi, ObjHeap heap, int32 show);
// The heap's window brought to the front, or a new one recorded in the heap; 0 on failure.
WindowRec** OpenFPWindowAt(VIRecordHandle vi, ObjHeap heap, int32 show);
// Closes the heap's window and forgets it.
void CloseFPWindow(ObjHeap heap, int32 flag);
// Called by compiled code: non-zero when the VI is reentrant or its panel is open afterwards.
int32 EnsurePanelOpen(VIRecordHandle vi);

// The stagger positions of an area and a default panel rectangle.
void ComputePanelStagger(const Rect* workArea, const Rect* defaultPanel, PanelStagger* out);
// Position k of the stagger.
void PanelStaggerRect(const PanelStagger* st, int32 k, Rect* out);
// The next staggered content rectangle for a window of the kind, its frame inside the work area
// (the placement state is computed on first use).
void NextStaggeredRect(uInt32 kind, Rect* out);
// The placement counter (it returns to 0 when the VI list becomes empty).
int32 PanelStaggerCounter();
// A window rectangle whose top-left lies outside the area moved back into it; one larger than the
// area (inset on both sides) cut to it.
void KeepPanelOnScreen(const Rect* workArea, Rect* r);
// The area a panel window's port keeps to: the screen's work area less the frame and caption of
// a window of the kind, so that the whole window, caption included, lies in the work area.
void PanelWorkArea(uInt32 kind, Rect* area);
}
