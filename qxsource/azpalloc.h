// The run-time's start-up step after the memory manager has made its zones: the global buffers
// of the linker, the menus and the cursors, the message module and the object-path stack.
// AZPreAllocate itself is declared with the object-heap start-up hooks (objheap.h).
#pragma once

#include "objheap.h"

constexpr int32 kLinkRecordBucketsSize = 3004;  // 751 record hash buckets
constexpr int32 kLinkClassTableSize = 160;      // the reference-class table
constexpr int32 kRunTimeMenuTableSize = 4000;   // menu handles by menu id, and their kinds
constexpr int32 kCursorTableSize = 260;         // 65 cursor images

extern "C" {
// Where external code is handed the routine table from: the address of QXRTTable.
extern const void* gExtCodeRTTable;
extern Ptr gLinkRecordBuckets;
extern Ptr gLinkClassTable;
extern Ptr gRunTimeMenuTable;
extern Ptr gRunTimeMenuKinds;
extern Ptr gCursorTable;
extern Handle gPictRefMap;  // the picture-reference map, empty at start-up
}
