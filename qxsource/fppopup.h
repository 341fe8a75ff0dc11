// Pop-up menus of panel objects: the oPopup methods (message 43) that add a control's data
// operations to the run-time pop-up menu while a pop-up click passes down the object path, and
// carry the chosen item out when the choice comes back; the item texts; the description dialog
// of a control.
//
// Levels: the transaction starts the reply's level counter at 0. Each class of an object's chain
// that takes a level adds 1 to the counter and tags the items it adds with the new value; after a
// choice the counter starts at minus the chosen item's tag, every level adds 1 again as it
// passes, and the level at which it reaches 0 carries the item out.
#pragma once

#include "mgdefs.h"
#include "objheap.h"
#include "panelobj.h"

// The item texts; an entry's index is also the command of the item that shows it.
constexpr int32 kPopupStringList = 300;
// The run-time pop-up menu the items go into.
constexpr int32 kRunPopupMenuID = 72;

// Commands of the items this layer adds.
enum PopupCommand : int32 {
  kPopDescription = 1,
  kPopReinitialize = 6,
  kPopShowLastElement = 24,
  kPopEmptyArray = 25,
  kPopCutData = 124,
  kPopCopyData = 125,
  kPopPasteData = 126,
  kPopStartSelection = 128,
  kPopEndSelection = 129,
  kPopSmoothUpdates = 158,
  kPopShowSelection = 159,
  kPopSelectAll = 223,
  kPopOnlineHelp = 265,
};

extern "C" {
// Text n (from 1) of string list 300 into the buffer; the empty text when there is none.
void GetPopupString(int32 index, PStr buffer);

// Appends an item of the level (its command's text) to the run-time pop-up menu, disabled or
// checked as asked: its position, 0 when none was added. A separator likewise.
int32 PopupAddItem(int32 level, int32 command, int32 enabled, int32 checked);
void PopupAddSeparator(int32 level);

// The control's description (a Type Definition's: its content's) in the description dialog under
// its label's text: editable only while the VI's state has 0x80000 and its flags lack 0x2000; an
// edit is kept only when the VI's flags lack 0x200 (a content part's Type Definition is then
// marked changed, ObjFlags 0x80000). Answers 0.
int32 EditDescription(ObjHeap heap, ObjID obj);

// oPopup (heap, object, reply) -> result bits. While building (selector 0 or 1) the level adds
// its items; when carrying out (2 or 3) it does the chosen item if the counter reaches 0 here.
int32 DDOOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
int32 BoolOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
int32 StringOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
int32 PathOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
int32 ColorBoxOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
int32 StdNumOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
int32 RingOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
int32 ColorRampOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
int32 SlideOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
// Cluster, Array and RefNum add nothing on their content area (reply part 28) and take no level
// there; a RefNum takes a level only for a refnum type of kind 6.
int32 ClusterOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
// "Empty Array", "Show Last Element", "Show Selection", "Start Selection", "End Selection" and
// "Select All" when the array has data.
int32 ArrayOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
int32 RefNumOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
// "Smooth Updates" outside a type definition's content.
int32 PictOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
// "Description..." and "Online Help" of the type definition unless the menu has them already.
int32 TypeDefOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
// The levels that add nothing and only keep the numbering.
int32 FPDCOOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
int32 CosmOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
int32 LabelOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
int32 MultiCosmOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
int32 BigMultiCosmOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
int32 MultiLabelOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply);
}
