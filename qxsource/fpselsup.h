// The data operations of arrays and tables on their own selection: cut, trim of a copy and
// paste (oSelect sub-messages 24, 25 and 26), and the table's conversion of an old saved form.
#pragma once

#include "objheap.h"
#include "panelobj.h"

extern "C" {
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
