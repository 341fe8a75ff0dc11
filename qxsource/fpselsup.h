// oSelect (slot 29): an operation on the selection, carried from the Front Panel to every object.
// A data display object that is not selected passes it to its parts; a selected object acts.
// Subs: 12 transfer (copy into another heap or move within this one), 21 refit to text and
// format, 24/25/26 data operations (26 paste a value), 30 convert an older object, 32 text style
// change then refit. The record is the reply record: words[0] the container (12) or the change
// flags (32), words[1] the justification (32), words[2] the transfer flags (12), the source heap
// (26) or the style (32), words[3] the offset (12), the source type id (26) or the font (32),
// words[4] the source data (26) or the font mask (32), words[6] the destination heap (12).
// Each answers the ORed result bits. Arrays and tables act on their own selection for 24, 25, 26.
#pragma once

#include "objheap.h"
#include "panelobj.h"
#include "textmgr.h"

extern "C" {
// The heap whose object is being inserted into another heap during a transfer (0 otherwise).
extern ObjHeap gTransferSourceHeap;

uInt32 FPOSelectMethod(ObjHeap heap, ObjID panel, int32 sub, ObjReply* record);
uInt32 FPDCOOSelectMethod(ObjHeap heap, ObjID dco, int32 sub, ObjReply* record);
uInt32 DDOOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* record);
uInt32 CosmOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* record);
uInt32 AnnexOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* record);
uInt32 LabelOSelectMethod(ObjHeap heap, ObjID label, int32 sub, ObjReply* record);
inline uInt32 MultiLabelOSelectMethod(ObjHeap heap, ObjID label, int32 sub, ObjReply* record) {
  return LabelOSelectMethod(heap, label, sub, record);
}
uInt32 StdNumOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* record);
uInt32 SlideOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* record);
uInt32 StringOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* record);
uInt32 PathOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* record);
uInt32 GraphOSelectMethod(ObjHeap heap, ObjID graph, int32 sub, ObjReply* record);
uInt32 ClusterOSelectMethod(ObjHeap heap, ObjID cluster, int32 sub, ObjReply* record);
uInt32 ListboxOSelectMethod(ObjHeap heap, ObjID listbox, int32 sub, ObjReply* record);
uInt32 RefNumOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* record);
uInt32 TypeDefOSelectMethod(ObjHeap heap, ObjID obj, int32 sub, ObjReply* record);

// Sub 26 on a selected control: the source value (record words 2..4) converted into its data.
// A type differing in any of the bits 0x7FC0 beeps and answers 0; a Boolean takes bit 15 of the
// source word; 8 data changed (0x1008 out of range with range checking on), 0x10 without data.
uInt32 PasteValue(ObjHeap heap, ObjID obj, ObjReply* record);
// Sub 32's change flags applied to a text record: 0x1 font (answers 0x40), 0x2 justification
// (0x40), 0x4 style (0x100); 0x8 applies them to the whole text.
uInt32 ApplyTextStyle(TextRecord text, const ObjReply* record);
// After Copy Data: a string copy whose text part has mode bit 0x20000 gets an empty default and
// the whole shown text as its value.
void StringTrimCopy(ObjHeap heap, ObjID copy);

// oSelect of an Array (slot 29). Selected: sub 24 deletes the selected block (only the partly
// selected dimensions when some are selected whole), sub 25 keeps only the block, sub 26 pastes
// the record's source array (word 5 heap, 6 type id, 7 data) over the block, growing or shrinking
// it to the source's sizes. An incompatible source beeps and changes nothing. Unselected, and
// every other sub: 0.
uInt32 ArrayOSelectMethod(ObjHeap heap, ObjID array, int32 sub, ObjReply* record);
// oSelect of a Table (slot 29): subs 24, 25, 26 as the array's on its cell selection (rows
// before columns), sub 30 brings a table saved by an older version to the current form.
uInt32 TableOSelectMethod(ObjHeap heap, ObjID table, int32 sub, ObjReply* record);
}
