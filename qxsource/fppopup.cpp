// Pop-up menus of panel objects: the oPopup methods of the control, decoration and data-controller
// classes, the item texts and the description dialog of a control.
//
// Every word these methods read comes from a stored panel (parts lists, array handles, stored
// counts): a missing part or handle makes the level add nothing and a choice answer 0.
#include "fppopup.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ctrlop.h"
#include "data.h"
#include "datatype.h"
#include "fpselect.h"
#include "gencode.h"
#include "help.h"
#include "instr.h"
#include "memory.h"
#include "menu.h"
#include "menusupp.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panel2.h"
#include "panelsup.h"
#include "rangebox.h"
#include "resource.h"
#include "typemgr.h"

namespace {

// VI record words the items read.
constexpr uInt32 kVIStateEditable = 0x80000;        // the description may be edited
constexpr uInt32 kVIFlagDescriptionFixed = 0x2000;  // ... unless the VI forbids it
constexpr uInt32 kVIFlagKeepNoEdits = 0x200;        // edits are shown but not kept
constexpr int16 kVIKindDialogPanel = 1;

constexpr uInt32 kObjPictSmooth = 0x10000;     // Picture: smooth updates
constexpr uInt32 kObjPictSmoothable = 0x2;     // its content part: smooth updates are possible
constexpr uInt32 kObjTypeDefEdited = 0x80000;  // Type Definition: its content's description changed
// Takes in both the check bit and the status bits, so one masked comparison tells "checking is on
// and the status is exactly out of range" from any other mixture.
constexpr uInt16 kRangeModeStatusMask = kRangeChecked | kRangeStatusMask;

// Selectors 0 and 1 fill the menu, 2 and 3 act on the chosen item. For any other selector the
// methods still count their levels but neither add nor do anything.
bool Building(const ObjReply* r) { return r->popup.selector == 0 || r->popup.selector == 1; }
bool CarryingOut(const ObjReply* r) { return r->popup.selector == 2 || r->popup.selector == 3; }

VIRecordHandle VIOfHeap(ObjHeap heap) {
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
}
// Answers 0 when the heap has no root or no VI, so every state test then reads as false: items are
// not greyed for retrieval and descriptions are not editable.
uInt32 VIState(ObjHeap heap) {
  VIRecordHandle vi = VIOfHeap(heap);
  return vi != nullptr && *vi != nullptr ? (*vi)->state : 0;
}

// The gate of the control methods: it tests the ID together with the size of a DataDisplayObject,
// whose fields the later steps read without further checks.
bool Control(ObjHeap heap, ObjID obj, ObjReply* reply) {
  return reply != nullptr && ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)));
}

// The level of a class whose parent's method came first: the parent's answer when it has one,
// else one level more.
int32 NextLevel(int32 parentAnswer, ObjReply* reply) {
  if (parentAnswer != 0) return parentAnswer;
  ++reply->popup.level;
  return 0;
}

// Both conditions are needed: the part number alone would also match a part with that number under
// an owner of another class. Owner 0 is ruled out before it is looked up.
bool ContentOfTypeDef(ObjHeap heap, ObjID obj) {
  const ObjID owner = ObjHdr(heap, obj)->owner;
  return ObjHdr(heap, obj)->partId == kPartTypeDefInner && owner != 0 && ObjIDInUse(heap, owner, 0) &&
         IsKindOfClass(heap, owner, kClassTypeDefinition);
}
bool ElementOfArray(ObjHeap heap, ObjID obj) {
  const ObjID owner = ObjHdr(heap, obj)->owner;
  return owner != 0 && ObjIDInUse(heap, owner, 0) && IsKindOfClass(heap, owner, kClassArray);
}

// Appends an item of the level to the run-time pop-up menu: its position, 0 when none was added.
int32 AddItem(int32 level, int32 command, bool enabled = true, bool checked = false, int32 after = -1) {
  MenuHandle menu = GetMenuByID(kRunPopupMenuID);
  if (menu == nullptr) return 0;
  uInt8 text[256];
  GetPopupString(command, text);
  const int32 at = AddMenuItemRecord(uInt32(level), menu, text, command, after);
  if (at > 0 && !enabled) MDisableItem(menu, at);
  if (at > 0 && checked) MCheckItem(menu, at, 1);
  return at;
}
void AddSeparator(int32 level) {
  if (MenuHandle menu = GetMenuByID(kRunPopupMenuID)) (void)AddMenuItemRecord(uInt32(level), menu, nullptr, 0, -1);
}
// Looks the item up by its displayed text, not by its command number. The menu is not tested here;
// TypeDefOPopupMethod has already found it non-null.
bool MenuHolds(int32 command) {
  uInt8 text[256];
  GetPopupString(command, text);
  return FindMenuItemByText(GetMenuByID(kRunPopupMenuID), text, 1) > 0;
}

// Empties the menu before adding, so it has to run before any class adds items of its own; that is
// why the methods call their parent first. The two early returns come before the emptying and
// leave the items of an enclosing object in place.
void AddCommonItems(ObjHeap heap, ObjID obj, const ObjReply* reply) {
  if (gInRefNumInner != 0) return;
  if (reply->popup.restriction != 0 && ElementOfArray(heap, obj)) return;
  MenuHandle menu = GetMenuByID(kRunPopupMenuID);
  if (menu == nullptr) return;
  MDeleteAllItems(menu);
  const int32 level = reply->popup.level;
  const bool retrieving = (VIState(heap) & kVIStateRetrieval) != 0;
  if (ObjHeapHdr(heap)->kind == kObjHeapFrontPanel) (void)AddItem(level, kPopReinitialize, !retrieving);
  const bool cuttable = IsKindOfClass(heap, obj, kClassArray) || IsKindOfClass(heap, obj, kClassTable);
  (void)AddItem(level, kPopCutData, !retrieving && cuttable);
  (void)AddItem(level, kPopCopyData);
  (void)AddItem(level, kPopPasteData, CanPasteData(heap, obj) != 0);
  VIRecordHandle vi = VIOfHeap(heap);
  const bool dialogPanel = vi != nullptr && *vi != nullptr && (*vi)->kind == kVIKindDialogPanel;
  // Content of a type definition gets no description or help item here; TypeDefOPopupMethod adds
  // them when the menu lacks them.
  if (ContentOfTypeDef(heap, obj) || dialogPanel) return;
  (void)AddItem(level, kPopDescription);
  (void)AddItem(level, kPopOnlineHelp, GetHelpTag(heap, obj, nullptr, nullptr) != 0);
}

// The edit commands work on the selection, so the object is selected just for this call. When
// selecting fails, its result is returned and the command is not run. The selection is cleared on
// both paths, and the relayout bit is taken out of the command's result.
uInt32 DataEditCommand(ObjHeap heap, ObjID obj, int32 command) {
  uInt32 result = AddToSelection(heap, obj);
  if (result == 0) result = PanelEditCommand(heap, command) & ~uInt32(kResRelayout);
  ClearSelection(heap);
  return result;
}

// Returns result bits for the caller: a data change, possibly with out of range, or 0 when there
// is nothing to report.
int32 CarryOutCommon(ObjHeap heap, ObjID obj, int32 command) {
  switch (command) {
    case kPopReinitialize: {
      if (CtlDefaultValue(heap, obj, 0) != 0) return 0;
      // Read only after the default value has been set, so that the status belongs to the new
      // value and not to the one it replaced.
      const uInt16 range = PanelObj<DataDisplayObject>(heap, obj)->rangeWord;
      const bool out = (range & kRangeModeStatusMask) == (kRangeChecked | kRangeOutOfRange);
      return int32(kResDataChanged | (out ? uInt32(kResOutOfRange) : 0u));
    }
    case kPopDescription: return EditDescription(heap, obj);
    case kPopCutData: (void)OInval(heap, obj, 1); return int32(DataEditCommand(heap, obj, command));
    case kPopCopyData: return int32(DataEditCommand(heap, obj, command));
    case kPopPasteData: return int32(PasteData(heap, obj));
    case kPopOnlineHelp: OpenHelpForObject(heap, obj); return 0;
    default: return 0;
  }
}

// ---- Arrays ----

// The array's data and its three index records (current index, selection start, selection end:
// each a count and one i32 per dimension) as the panel's data space holds them.
struct ArrayView {
  const TypeDescriptor* td = nullptr;
  // Points into the panel's data block and is not a copy, so it holds only while that block stays
  // where it is. The index handles are copied, and At follows them anew on each call.
  Handle* value = nullptr;  // the array's handle slot
  Handle index[3] = {};
  int32 dims = 0;
  // An array's block begins with one int32 per dimension: a 3 by 5 array gives {3, 5}. A block too
  // short for them gives all zeros, which the callers treat as an empty array.
  std::vector<int32> Sizes() const {
    std::vector<int32> s(size_t(dims), 0);
    Handle a = *value;
    if (a != nullptr && *a != nullptr && DZGetHandleSize(a) >= 4 * dims) std::memcpy(s.data(), *a, 4 * size_t(dims));
    return s;
  }
  // Steps over the leading count, so that At(which)[0] is the index of the first dimension.
  int32* At(int32 which) const { return reinterpret_cast<int32*>(*index[which]) + 1; }
};
enum : int32 { kIndexCurrent = 0, kIndexSelStart = 1, kIndexSelEnd = 2 };

// Fills the view only when every piece is present and long enough, since CarryOutArray then writes
// through it unchecked. On false the view may be partly filled and must not be used. An array
// whose handle is still null also fails.
bool ViewArray(ObjHeap heap, ObjID array, ArrayView* v) {
  if (!ObjIDInUse(heap, array, int32(sizeof(ArrayObject))) || ObjHeapHdr(heap)->kind != kObjHeapFrontPanel)
    return false;
  v->td = GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, array)->typeId));
  if (v->td == nullptr || v->td->code != kTDArray || v->td->size < 6) return false;
  int16 n = 0;
  std::memcpy(&n, reinterpret_cast<const uInt8*>(v->td) + kTDHeadSize, 2);
  if (n < 1) return false;
  v->dims = n;
  Handle h = nullptr;
  const int32 at = OGetData(heap, array, 0, kGetDataValue, &h);
  if (h == nullptr || *h == nullptr || at < 0 || int64(at) + 4 > DZGetHandleSize(h)) return false;
  v->value = reinterpret_cast<Handle*>(static_cast<uInt8*>(*h) + at);
  if (*v->value == nullptr || **v->value == nullptr) return false;
  Handle ds = GetFPDataSpace(heap);
  const uInt32 rec = PanelObj<ArrayObject>(heap, array)->itemOffset;
  // The 12 bytes are three handles of four bytes. The sum is taken in 64 bits because the stored
  // offset could wrap in 32: 0xFFFFFFF8 + 12 would come out as 4 and pass the test.
  if (ds == nullptr || *ds == nullptr || rec == 0 || int64(rec) + 12 > DZGetHandleSize(ds)) return false;
  std::memcpy(v->index, static_cast<uInt8*>(*ds) + rec, sizeof v->index);
  for (Handle r : v->index) {
    // For two dimensions a record needs 12 bytes: the count and two indices. The count must also
    // equal the dimensions of the type, because later loops and copies run over n entries.
    if (r == nullptr || *r == nullptr || DZGetHandleSize(r) < 4 + 4 * int64(n)) return false;
    int32 count = 0;
    std::memcpy(&count, *r, 4);
    if (count != n) return false;
  }
  return true;
}

// When the view fails nothing is added, not even the separator. The view is not kept:
// CarryOutArray builds its own when the choice comes back.
void AddArrayItems(ObjHeap heap, ObjID array, int32 level) {
  ArrayView v;
  if (!ViewArray(heap, array, &v)) return;
  const bool retrieving = (VIState(heap) & kVIStateRetrieval) != 0;
  AddSeparator(level);
  (void)AddItem(level, kPopEmptyArray, !retrieving);
  (void)AddItem(level, kPopShowLastElement);
  (void)AddItem(level, kPopShowSelection, true, (ObjHdr(heap, array)->flags & kObjArraySelection) != 0);
  (void)AddItem(level, kPopStartSelection);
  (void)AddItem(level, kPopEndSelection);
  (void)AddItem(level, kPopSelectAll);
}

int32 CarryOutArray(ObjHeap heap, ObjID array, int32 command) {
  ArrayView v;
  if (!ViewArray(heap, array, &v)) return 0;
  const int32 n = v.dims;
  const bool shown = (ObjHdr(heap, array)->flags & kObjArraySelection) != 0;
  switch (command) {
    case kPopShowLastElement: {
      const std::vector<int32> sizes = v.Sizes();
      int32* index = v.At(kIndexCurrent);
      // An empty dimension gives max(0 - 1, 0) = 0, so the index never goes negative.
      for (int32 k = 0; k < n; ++k) index[k] = std::max(sizes[size_t(k)] - 1, 0);
      // The stored visible counts come from the panel: a negative one lowers nothing.
      const ArrayObject* a = PanelObj<ArrayObject>(heap, array);
      // Steps back from the last element by the visible counts, columns on the last dimension and
      // rows on the one before. With sizes {10, 8}, 4 rows and 3 columns, the index goes from {9,
      // 7} to {5, 4}. A one-dimensional array uses the column count alone.
      index[n - 1] = std::max(index[n - 1] - std::max<int32>(a->visibleCols, 0), 0);
      if (n > 1) index[n - 2] = std::max(index[n - 2] - std::max<int32>(a->visibleRows, 0), 0);
      (void)OInval(heap, array, 0);
      return 0;
    }
    case kPopEmptyArray: {
      (void)EmptyVarData(v.td, v.value, v.value + 1);
      // The old index could lie far beyond the emptied array, so it returns to the origin. Among
      // the array's own items this is the only one to report changed data; the others touch just
      // indices and flags.
      std::fill(v.At(kIndexCurrent), v.At(kIndexCurrent) + n, 0);
      (void)OInval(heap, array, 0);
      return int32(kResDataChanged);
    }
    case kPopStartSelection:
    case kPopEndSelection:
      // Start and end differ only in the record they write: each takes a copy of the current
      // index.
      std::memmove(v.At(command == kPopStartSelection ? kIndexSelStart : kIndexSelEnd), v.At(kIndexCurrent),
                   4 * size_t(n));
      if (shown) (void)OInval(heap, array, 1);
      return 0;
    case kPopShowSelection:
      // Redrawn whichever way the flag flips, as the marking either appears or goes away. The
      // items that move the selection redraw only while it is shown.
      ObjHdr(heap, array)->flags ^= kObjArraySelection;
      (void)OInval(heap, array, 1);
      return 0;
    case kPopSelectAll: {
      const std::vector<int32> sizes = v.Sizes();
      for (int32 k = 0; k < n; ++k) {
        v.At(kIndexSelStart)[k] = 0;
        // The end is the size itself, one past the last index: sizes {3, 5} give a selection from
        // {0, 0} to {3, 5}.
        v.At(kIndexSelEnd)[k] = std::max(sizes[size_t(k)], 0);
      }
      if (shown) (void)OInval(heap, array, 1);
      return 0;
    }
    default: return 0;
  }
}

// The kind is the 16-bit word right after the descriptor's head, so the size is checked before it
// is read.
bool RefnumOfKind6(ObjHeap heap, ObjID obj) {
  const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, obj)->typeId));
  if (td == nullptr || td->code != kTDRefnum || td->size < 6) return false;
  uInt16 kind = 0;
  std::memcpy(&kind, reinterpret_cast<const uInt8*>(td) + kTDHeadSize, 2);
  return kind == kRefnumNamedClass;
}

}  // namespace

extern "C" {

// Leaves an empty Pascal string when the text cannot be read, so callers can use the buffer
// without testing. The buffer needs 256 bytes: a length byte and up to 255 characters.
void GetPopupString(int32 index, PStr buffer) {
  if (buffer == nullptr) return;
  buffer[0] = 0;
  if (RGetIndString(RunTimeState.runTimeRsrc, buffer, kPopupStringList, index) != kNoErr) buffer[0] = 0;
}

// For a type definition the text belongs to its inner part, while the dialog's title name comes
// from the definition's own label. The answer is 0 on every path, so an edited description is not
// reported as a data change.
int32 EditDescription(ObjHeap heap, ObjID obj) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) return 0;
  const bool typeDef = IsKindOfClass(heap, obj, kClassTypeDefinition) != 0;
  const ObjID holder = typeDef ? OFindPart(heap, obj, kPartTypeDefInner, 0) : obj;
  if (holder == 0 || !ObjIDInUse(heap, holder, int32(sizeof(DataDisplayObject)))) return 0;
  VIRecordHandle vi = VIOfHeap(heap);
  const uInt32 state = VIState(heap), flags = vi != nullptr && *vi != nullptr ? (*vi)->flags : 0;
  const bool editable = (state & kVIStateEditable) && !(flags & kVIFlagDescriptionFixed);
  uInt8 name[256];
  const uInt8* label = GetObjLabelText(heap, obj);
  // A Pascal string: a label of 5 characters copies 6 bytes, the length byte included, and the
  // longest fits the 256 exactly.
  std::memcpy(name, label, size_t(label[0]) + 1);
  // The dialog works on a copy: the object keeps its own text unless the edit is to be kept.
  Handle text = PanelObj<DataDisplayObject>(heap, holder)->description;
  // A null description is passed on as it is. If copying fails, the dialog does not open and the
  // object is left untouched.
  if (text != nullptr && AZCopyHandle(&text) != kNoErr) return 0;
  const int32 changed = DescriptionDialog(&text, name, editable ? 0 : 1, 0);
  // The holder is looked up again because the dialog ran in between and the object may be gone by
  // then.
  const bool keep = changed != 0 && editable && !(flags & kVIFlagKeepNoEdits) &&
                    ObjIDInUse(heap, holder, int32(sizeof(DataDisplayObject)));
  // The copy belongs to this function until it is stored, so it is disposed of here whenever the
  // edit is not kept.
  if (!keep) {
    if (text != nullptr) AZDisposeHandle(text);
    return 0;
  }
  // The pointer is fetched only now, after the dialog. The old text is freed and the object takes
  // over the copy, which must not be disposed of here any more.
  DataDisplayObject* d = PanelObj<DataDisplayObject>(heap, holder);
  if (d->description != nullptr) AZDisposeHandle(d->description);
  d->description = text;
  if (typeDef) ObjHdr(heap, obj)->flags |= kObjTypeDefEdited;
  return 0;
}

int32 PopupAddItem(int32 level, int32 command, int32 enabled, int32 checked) {
  return AddItem(level, command, enabled != 0, checked != 0);
}
void PopupAddSeparator(int32 level) { AddSeparator(level); }

// The root of the level count. Each class adds one to the level, parent first, and adds its items
// under that number. To carry out a choice, the class that finds the level at 0 after its own step
// acts. Starting from -1 this method acts; starting from -2 it passes at -1 and the next class
// acts.
int32 DDOOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply) {
  if (!Control(heap, obj, reply)) return 0;
  ++reply->popup.level;
  if (Building(reply)) {
    AddCommonItems(heap, obj, reply);
    return 0;
  }
  if (!CarryingOut(reply) || reply->popup.level != 0) return 0;
  return CarryOutCommon(heap, obj, reply->popup.chosenItem);
}

// Has no items of its own but still takes up a level, two in all with its parent's. The methods
// that forward here count the same two, and building and carrying out must agree on that number.
int32 BoolOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply) {
  return Control(heap, obj, reply) ? NextLevel(DDOOPopupMethod(heap, obj, reply), reply) : 0;
}
int32 StringOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply) { return BoolOPopupMethod(heap, obj, reply); }
int32 PathOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply) { return BoolOPopupMethod(heap, obj, reply); }
int32 ColorBoxOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply) { return BoolOPopupMethod(heap, obj, reply); }
int32 StdNumOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply) { return BoolOPopupMethod(heap, obj, reply); }

// Three levels: one from DDOOPopupMethod, one from BoolOPopupMethod and one here. The two methods
// below share this count.
int32 RingOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply) {
  return Control(heap, obj, reply) ? NextLevel(StdNumOPopupMethod(heap, obj, reply), reply) : 0;
}
int32 ColorRampOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply) { return RingOPopupMethod(heap, obj, reply); }
int32 SlideOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply) { return RingOPopupMethod(heap, obj, reply); }

// A click on the content rectangle is declined before the parent runs, so neither the menu nor the
// level changes.
int32 ClusterOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply) {
  if (!Control(heap, obj, reply) || reply->partId == kContentRectID) return 0;
  return NextLevel(DDOOPopupMethod(heap, obj, reply), reply);
}

int32 ArrayOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply) {
  if (!Control(heap, obj, reply) || reply->partId == kContentRectID) return 0;
  // The parent's answer may be 0 even though it carried out the choice. NextLevel then moves the
  // level from 0 to 1, so the test for 0 below keeps the array from acting on the same choice.
  if (const int32 r = NextLevel(DDOOPopupMethod(heap, obj, reply), reply); r != 0) return r;
  if (Building(reply)) {
    // A restricted menu leaves out the array items, but the level has been counted already.
    if (reply->popup.restriction == 0) AddArrayItems(heap, obj, reply->popup.level);
    return 0;
  }
  if (!CarryingOut(reply) || reply->popup.level != 0 || reply->popup.chosenMenu != kRunPopupMenuID) return 0;
  return CarryOutArray(heap, obj, reply->popup.chosenItem);
}

int32 RefNumOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply) {
  if (!Control(heap, obj, reply) || reply->partId == kContentRectID) return 0;
  const int32 r = DDOOPopupMethod(heap, obj, reply);
  if (r != 0) return r;
  // The second level counts only for this kind of refnum. It is read from the type descriptor both
  // when building and when carrying out, so the two passes count alike.
  if (RefnumOfKind6(heap, obj)) ++reply->popup.level;
  return 0;
}

int32 PictOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply) {
  if (!Control(heap, obj, reply)) return 0;
  if (const int32 r = NextLevel(DDOOPopupMethod(heap, obj, reply), reply); r != 0) return r;
  if (Building(reply)) {
    const ObjID content = OFindPart(heap, obj, kContentRectID, 0);
    // Returns after the level was counted, so leaving the item out does not shift the numbering.
    if (gTypeDefContext != 0 || reply->popup.restriction != 0 || content == 0) return 0;
    AddSeparator(reply->popup.level);
    (void)AddItem(reply->popup.level, kPopSmoothUpdates, (ObjHdr(heap, content)->flags & kObjPictSmoothable) != 0,
                  (ObjHdr(heap, obj)->flags & kObjPictSmooth) != 0);
    return 0;
  }
  if (CarryingOut(reply) && reply->popup.level == 0 && reply->popup.chosenItem == kPopSmoothUpdates)
    ObjHdr(heap, obj)->flags ^= kObjPictSmooth;
  return 0;
}

// Adds to whatever the menu already holds and does not empty it; each item is first looked up by
// text so that it does not appear twice.
int32 TypeDefOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply) {
  if (!Control(heap, obj, reply)) return 0;
  ++reply->popup.level;
  if (OFindPart(heap, obj, kPartTypeDefInner, 0) == 0) return 0;
  if (Building(reply)) {
    MenuHandle menu = GetMenuByID(kRunPopupMenuID);
    if (menu == nullptr) return 0;
    if (!MenuHolds(kPopDescription)) {
      // The description goes in just ahead of the first separator: with the separator at position
      // 5, the item follows position 4. Without a separator the position passed is 0. The item is
      // always enabled, since EditDescription opens the dialog read-only where edits are not
      // allowed.
      const int32 separator = FindNthSeparator(menu, 1);
      (void)AddItem(reply->popup.level, kPopDescription, true, false, separator > 0 ? separator - 1 : 0);
    }
    if (!MenuHolds(kPopOnlineHelp))
      (void)AddItem(reply->popup.level, kPopOnlineHelp, GetHelpTag(heap, obj, nullptr, nullptr) != 0);
    return 0;
  }
  if (!CarryingOut(reply) || reply->popup.level != 0) return 0;
  if (reply->popup.chosenItem == kPopDescription) return EditDescription(heap, obj);
  if (reply->popup.chosenItem == kPopOnlineHelp) OpenHelpForObject(heap, obj);
  return 0;
}

// Counts its level and leaves the object unread, so it needs no check of the ID. Cosmetics and
// labels forward here and count one level.
int32 FPDCOOPopupMethod(ObjHeap, ObjID, ObjReply* reply) {
  if (reply != nullptr) ++reply->popup.level;
  return 0;
}
int32 CosmOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply) { return FPDCOOPopupMethod(heap, obj, reply); }
int32 LabelOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply) { return FPDCOOPopupMethod(heap, obj, reply); }
// The reply is tested here because NextLevel writes to it without a check. Two levels are counted,
// as in MultiLabelOPopupMethod.
int32 MultiCosmOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply) {
  return reply != nullptr ? NextLevel(CosmOPopupMethod(heap, obj, reply), reply) : 0;
}
int32 BigMultiCosmOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply) {
  return MultiCosmOPopupMethod(heap, obj, reply);
}
int32 MultiLabelOPopupMethod(ObjHeap heap, ObjID obj, ObjReply* reply) {
  return reply != nullptr ? NextLevel(LabelOPopupMethod(heap, obj, reply), reply) : 0;
}

}  // extern "C"
