// The state panel: the band of run-control buttons across the top of a VI window, in nine
// fixed slots, each showing one of 61 button states computed from the VI at every draw.
#pragma once

#include "eventq.h"
#include "mgdefs.h"
#include "objheap.h"
#include "support2.h"
#include "textmgr.h"

struct VIRecord;

constexpr int32 kStatePanelSlots = 9;
constexpr int32 kStatePanelStates = 61;
constexpr int32 kStateTipList = 11114;    // entry s + 1: the tip of state s
constexpr int32 kStateImageColor = 6000;  // the button pictures (colour, one-bit)
constexpr int32 kStateImageBW = 6001;
constexpr int32 kStateTipDelayMs = 800;
constexpr int32 kStateTipCheckMs = 200;
enum : int32 { kStateKindFlat = 0, kStateKindButton = 1, kStateKindPushed = 2 };
constexpr uInt32 kStateLongPressMs = 500;
// States the clicks press or test: the Enter button, abort, and the erased abort and pause slots.
enum : int32 { kStateAbort = 37, kStateEnter = 39, kStateAbortHidden = 54, kStatePauseHidden = 55 };
// The VI's window-option byte: what the state panel leaves out.
enum : uInt32 { kOptNoRunWhileRunning = 1, kOptNoPause = 8, kOptNoContinuousRun = 32, kOptNoAbort = 128 };
// State-word bits the pause and run buttons read: paused, and a single step pending.
constexpr uInt32 kVIStatePausedBit = 0x40;
constexpr uInt32 kVIStateSingleStep = 0x80;

// States of the retrieval band: the record display, delete and restore, the record arrows,
// commit and exit, the erased Enter slot.
enum : int32 {
  kStateShowRecord = 38,
  kStateDeleteRecord = 20,
  kStateRestoreRecord = 21,
  kStateRecordArrows = 24,
  kStateCommitExit = 45,
  kStateEnterHidden = 59,
  kStateRunContHidden = 52
};
constexpr uInt32 kRetrievalRepeatMs = 320;        // the record arrows step again while held
constexpr int32 kRetrievalTextList = 700;         // entry 8 "0", entry 9 the label " [0..%ld]"
constexpr uInt32 kRetrievalStampBack = 0xEEEEEE;  // behind the date and time

// The VI's retrieval record (18 bytes, made with every VI of kind 2): its field and its marks
// exist while the VI is in retrieval mode.
struct MG_PACKED RetrievalRecord {
  TextRecord field;  // the record-number field, 0 until InitEnterTextField
  uInt32 stampSecs;  // the shown record's time stamp (seconds since 1904, milliseconds)
  uInt16 stampMs;
  Handle marks;   // one byte per log record, nonzero: marked for deletion
  uInt16 edited;  // the field was typed into since its record was shown
  uInt16 spare;
};
static_assert(sizeof(RetrievalRecord) == 18 && offsetof(RetrievalRecord, marks) == 10);
constexpr int32 kDatalogCountOffset = 16;  // the record count in the VI's datalog record

// What the data log does for retrieval; the data log installs its own. The defaults read no
// file: a record is not shown, and leaving retrieval mode frees the field and the marks.
struct RetrievalHooks {
  void (*showLogRecord)(VIRecord** vi);
  void (*endRetrieveMode)(VIRecord** vi);
};

struct StateRow {
  int16 cell;  // image cell, -1: the slot is erased
  int16 slot;
  uInt32 kind;
};

extern "C" {
extern const StateRow kStateTable[kStatePanelStates];
extern const Rect kStateSlotRects[kStatePanelSlots];

void DrawStatePanel(const Rect* panel, ObjHeap heap);
void InvalStatePanel(ObjHeap heap);
int32 GetSlotState(ObjHeap heap, int32 slot);
int32 GetRunButtonState(ObjHeap heap);
// origin: the state panel's top-left; mode 0 normal, 1 pressed, 2 the pressed frame removed.
void DrawSlotState(Point origin, int32 state, int32 mode, ObjHeap heap);
int32 PanelRangeError(Handle vi);
int32 PanelRangeErrorHold(Handle vi);
// The tip index (state + 1) of a slot with an image under the local point, -1 none.
int32 StatePanelHitSlot(ObjHeap heap, Point where, Rect* slotRect);
int32 StatePanelClick(const Rect* panel, WEvent* event, ObjHeap heap);
void StatePanelHover(const Rect* tipRect, WEvent* event, ObjHeap heap);
void StatePanelShowTip(ObjHeap heap);
void StatePanelTipCheck(ObjHeap heap);
void ShowEnterButton(ObjHeap heap, int32 show);
// The cursor the state panel asks for: 0.
int32 StatePanelStub(ObjHeap heap);
// Whether the button pictures are loaded (loaded now on first use).
Bool32 StatePanelImagesLoaded();
// Forgets the button pictures' images (the image table is going away).
void StatePanelForgetImages();
// Tracks a press on the slot of the state: 1 when released over it (0 when tracking ended); with
// show the slot is drawn pressed while the pointer is over it; *longPress (when given) becomes 1
// after half a second held inside, which ends the press.
int32 StatePanelPressButton(const Rect* panel, int32 state, int32 show, int32* longPress, ObjHeap heap);
void PanelSlotClick(int32 slot, const Rect* panel, ObjHeap heap, Point where);
void PanelEnterButtonClick(const Rect* panel, ObjHeap heap);
void PanelRunClick(const Rect* panel, ObjHeap heap);
void PanelRunContinuousClick(const Rect* panel, ObjHeap heap);
void PanelAbortClick(const Rect* panel, ObjHeap heap);
void PanelPauseClick(const Rect* panel, ObjHeap heap);
void RetrievalSlotClick(int32 slot, const Rect* panel, ObjHeap heap, Point where, WEvent* event);

// ---- Data-log retrieval ----
extern RetrievalHooks gRetrievalHooks;
// The VI's retrieval record, 0 when it has none.
RetrievalRecord* RetrievalOf(VIRecord** vi);
// The record count of the VI's datalog record, 0 without one.
int32 LogRecordCount(VIRecord** vi);
// The record number in the field: 1 when 0 <= index < count; an empty field becomes "0".
Bool32 GetLogRecordIndex(VIRecord** vi, int32* index);
void InitEnterTextField(WindowRef w, VIRecord** vi);
void ResetEnterTextField(ObjHeap heap);
int32 GetDeleteRestoreState(ObjHeap heap);
void DrawRetrievalField(const Rect* panel, ObjHeap heap);
void GetRetrievalFieldRect(VIRecord** vi, const Rect* panel, Rect* out);
void SetRetrievalRecordIndex(VIRecord** vi, int32 index);
int32 RetrievalStepRecord(VIRecord** vi, int32 index, int32 up);
int32 RetrievalCommitIndex(ObjHeap heap, int32 up);
void RetrievalKeyStep(ObjHeap heap, int32 up);
void RetrievalToggleDeleteMark(VIRecord** vi);
void StatePanelTrackField(const Rect* panel, Point where, ObjHeap heap);
}
