// The records shared by all panel-object code: the common object header and its flags, the
// control (DataDisplayObject) and decoration (Cosmetic) families with every class tail, scales,
// data controllers, the Front Panel, the counted List, the heap's root record, the part ids, and
// the in-memory records of a panel transaction (object path, event, command, reply, result).
//
// Objects are laid out as stored in a VI's 'FPHP' resource: every multi-byte field is big-endian
// there and host order once the heap is converted after loading. Fields named "run time" hold
// handles or states valid only in memory; their stored contents are replaced on load.
#pragma once

#include <cstddef>

#include "eventq.h"
#include "objheap.h"
#include "stdgraph.h"
#include "support2.h"

// Object kinds: the last four characters of a class tag, compared as one word.
constexpr ResType kKindCosmetic = MakeResType("COSM");    // Cosmetic family and Annex
constexpr ResType kKindDDO = MakeResType("DDO ");         // every control class
constexpr ResType kKindFrontPanel = MakeResType("FPSC");  // Front Panel
constexpr ResType kKindController = MakeResType("DCO ");  // data controllers
constexpr ResType kKindScale = MakeResType("SCLE");
constexpr ResType kKindList = MakeResType("LIST");
constexpr ResType kKindGeneric = MakeResType("GNRC");  // root record and generic classes
// Class families, the first four characters of a class tag: kTypeControlCode (filemgr.h) for controls.

// ObjFlags bits that the panel layer tests and sets.
enum : uInt32 {
  kObjIndicator = 0x1,
  kObjOverlapped = 0x4,
  kObjHidden = 0x8,
  kObjKeyFocusShown = 0x40,
  kObjGreyed = 0x80,          // always with kObjDisabled
  kObjNotOnPanelYet = 0x100,  // cleared when added to a panel
  kObjDisabled = 0x200,
  kObjTextLocked = 0x400,  // decorations: the text may not be edited
  kObjNoPopup = 0x800,
  kObjMoved = 0x1000,
  kObjSkipTab = 0x2000,
  kObjCtlOutOfRange = 0x20000,    // Front Panel: some control is out of range
  kObjIndOutOfRange = 0x40000,    // Front Panel: some indicator; a chart: data type not applied
  kObjArrayCellMargin = 0x40000,  // Array: cells are one pixel larger on each side
  kObjArraySelection = 0x20000,   // Array: its selection is shown
  kObjFollowItemsH = 0x200000,    // Cluster: the frame follows its items horizontally
  kObjFollowItemsV = 0x400000,    // and vertically
  kObjTextChanged = 0x20000000,
};

// The first 24 bytes of every object of the COSM, DDO, FPSC and SCLE kinds.
struct MG_PACKED PanelObjHeader {
  uInt32 flags;        // ObjFlags
  ObjID owner;         // the object whose parts list holds this one, 0 for none
  int16 partId;        // PartID, 0 for an object that is not a part
  int16 ordinal;       // among the owner's parts of the same id, from 0
  int16 anchorPartId;  // the sibling part this one follows, 0 for the owner's main part
  int16 anchorMode;    // AnchoringMode
  Rect bounds;         // panel coordinates
};
static_assert(sizeof(PanelObjHeader) == 24);
static_assert(offsetof(PanelObjHeader, owner) == 4 && offsetof(PanelObjHeader, partId) == 8 &&
              offsetof(PanelObjHeader, ordinal) == 10 && offsetof(PanelObjHeader, anchorPartId) == 12 &&
              offsetof(PanelObjHeader, anchorMode) == 14 && offsetof(PanelObjHeader, bounds) == 16);

// The control extension: every control class begins with it.
struct MG_PACKED DataDisplayObject {
  PanelObjHeader hdr;
  ObjID parts;         // List of the parts in hit-test and layout order, 0 for none
  Handle description;  // run time
  uInt16 rangeWord;    // range status and range-check mode
  int16 rangeCheck;    // the range check in the VI's compiled code, 0 for none
  uInt32 typeId;       // TypeID of the data; only in objects of at least 40 bytes
};
static_assert(sizeof(DataDisplayObject) == 40);
static_assert(offsetof(DataDisplayObject, parts) == 24 && offsetof(DataDisplayObject, description) == 28 &&
              offsetof(DataDisplayObject, rangeWord) == 32 && offsetof(DataDisplayObject, rangeCheck) == 34 &&
              offsetof(DataDisplayObject, typeId) == 36);

// Boolean, String, Path and UserItem have no tail. Picture and RefNum: one word.
struct MG_PACKED PictureObject {
  DataDisplayObject ddo;
  uInt32 word40;
};
static_assert(sizeof(PictureObject) == 44 && offsetof(PictureObject, word40) == 40);
struct MG_PACKED RefNumObject {
  DataDisplayObject ddo;
  ObjID inner;  // the inner object
};
static_assert(sizeof(RefNumObject) == 44 && offsetof(RefNumObject, inner) == 40);

// A cluster's +40 is its elements in data order (also its Tab order); the Front Panel's +40 its
// data controllers. +44 the items, front-most first.
struct MG_PACKED ClusterObject {
  DataDisplayObject ddo;
  ObjID elements;
  ObjID items;
};
static_assert(sizeof(ClusterObject) == 48);
static_assert(offsetof(ClusterObject, elements) == 40 && offsetof(ClusterObject, items) == 44);

struct MG_PACKED TypeDefObject {
  DataDisplayObject ddo;
  uInt32 runWord40;  // run time
  uInt32 word44;
  uInt32 word48;
};
static_assert(sizeof(TypeDefObject) == 52 && offsetof(TypeDefObject, word44) == 44);

// The numeric family: Numeric, Color Box, Ring, Slide, Knob, Color Ramp.
struct MG_PACKED NumericObject {
  DataDisplayObject ddo;
  int16 displayWord;
  uInt16 filler42;
  uInt32 itemOffset;  // data-range item in the data space
  uInt32 itemPosition;
};
static_assert(sizeof(NumericObject) == 52);
static_assert(offsetof(NumericObject, displayWord) == 40 && offsetof(NumericObject, itemOffset) == 44 &&
              offsetof(NumericObject, itemPosition) == 48);
struct MG_PACKED ColorBoxObject {
  NumericObject num;
  uInt32 color;  // the colour shown
};
static_assert(sizeof(ColorBoxObject) == 56 && offsetof(ColorBoxObject, color) == 52);
struct MG_PACKED RingObject {
  NumericObject num;
  uInt32 word52;
  int16 word56;
  uInt16 filler58;
};
static_assert(sizeof(RingObject) == 60 && offsetof(RingObject, word56) == 56);
struct MG_PACKED SlideObject {
  NumericObject num;
  uInt32 housingImage;  // run time: cached housing, 0 none
  uInt32 needleIndex;
};
static_assert(sizeof(SlideObject) == 60);
static_assert(offsetof(SlideObject, housingImage) == 52 && offsetof(SlideObject, needleIndex) == 56);
struct MG_PACKED KnobObject {
  SlideObject slide;
  uInt32 needleRadius;  // 0: the scale's radius
};
static_assert(sizeof(KnobObject) == 64 && offsetof(KnobObject, needleRadius) == 60);
struct MG_PACKED ColorRampObject {
  NumericObject num;
  uInt32 runWords[4];  // run time
};
static_assert(sizeof(ColorRampObject) == 68 && offsetof(ColorRampObject, runWords) == 52);

struct MG_PACKED ArrayObject {
  DataDisplayObject ddo;
  ObjID element;      // the element control
  int16 visibleRows;  // minus one
  int16 visibleCols;  // minus one
  int16 elemRow;      // the element control's cell in the visible grid
  int16 elemCol;
  uInt32 itemOffset;
  uInt32 itemPosition;
};
static_assert(sizeof(ArrayObject) == 60);
static_assert(offsetof(ArrayObject, element) == 40 && offsetof(ArrayObject, visibleRows) == 44 &&
              offsetof(ArrayObject, visibleCols) == 46 && offsetof(ArrayObject, elemRow) == 48 &&
              offsetof(ArrayObject, elemCol) == 50 && offsetof(ArrayObject, itemOffset) == 52 &&
              offsetof(ArrayObject, itemPosition) == 56);

// Listbox (listbox.h) keeps its item at the same words as Table.
struct MG_PACKED TableObject {
  DataDisplayObject ddo;
  uInt32 itemOffset;
  uInt32 itemPosition;
  union {
    uInt32 words48[7];
    struct MG_PACKED {
      int32 curRow, curCol;    // the cell TableCellOffset addresses (-1: a header)
      int32 editRow, editCol;  // the cell whose text is (or was last) edited
      ObjID editPart;          // the text part laid over the edit cell
      Handle fonts;            // u32 count, then that many FontNumbers
      uInt32 reserved;
    } cell;
  };
};
static_assert(sizeof(TableObject) == 76);
static_assert(offsetof(TableObject, itemOffset) == 40 && offsetof(TableObject, itemPosition) == 44 &&
              offsetof(TableObject, words48) == 48 && offsetof(TableObject, cell.editRow) == 56 &&
              offsetof(TableObject, cell.editPart) == 64 && offsetof(TableObject, cell.fonts) == 68);

struct MG_PACKED GraphObject {
  DataDisplayObject ddo;
  uInt32 historyTypeID;  // TypeID of a chart's ChartHistory record
  int32 plotInfoOffset;  // data-space offset of the PlotInfo record (0 before allocation)
  int32 plotInfoIndex;   // its type-map position
  int32 historyOffset;   // a chart's ChartHistory
  int32 historyIndex;
  uInt32 image;           // run time: ImageNumber of the offscreen image, 0 none
  int32 stripOffset;      // circular X offset of a strip chart's image
  int32 intensityIndex;   // type-map position of the intensity record
  ObjID legendLabel;      // a Label whose text style the legend's plot names take
  int32 intensityOffset;  // data-space offset of the intensity record (intensity kinds, else 0)
  int32 blinkPlot;        // the plot that blinks
  int32 legendNameWidth;  // pixels of the name column of each legend row
  uInt32 xGridColor;      // RGBColor; transparent: no grid
  uInt32 yGridColor;
  int16 toolMode;  // palette tool: 0 standard, 1 pan, 2..4 zoom rectangle, X, Y, 6 in, 7 out
  int16 kind;      // GraphKind
};
static_assert(sizeof(GraphObject) == kGraphObjectSize);
static_assert(offsetof(GraphObject, historyTypeID) == kGraphHistoryTypeID &&
              offsetof(GraphObject, plotInfoOffset) == kGraphPlotInfoOffset &&
              offsetof(GraphObject, plotInfoIndex) == 48 &&
              offsetof(GraphObject, historyOffset) == kGraphHistoryOffset &&
              offsetof(GraphObject, historyIndex) == 56 && offsetof(GraphObject, image) == 60 &&
              offsetof(GraphObject, stripOffset) == 64 && offsetof(GraphObject, intensityIndex) == 68 &&
              offsetof(GraphObject, legendLabel) == 72 && offsetof(GraphObject, intensityOffset) == 76 &&
              offsetof(GraphObject, blinkPlot) == 80 && offsetof(GraphObject, legendNameWidth) == 84 &&
              offsetof(GraphObject, xGridColor) == 88 && offsetof(GraphObject, yGridColor) == 92 &&
              offsetof(GraphObject, toolMode) == 96 && offsetof(GraphObject, kind) == kGraphKindOffset);
constexpr bool GraphKindIsChart(int32 kind) { return kind >= kGraphKindFirstChart && kind <= kGraphKindLastChart; }

// The top object of a panel heap, a Cluster.
struct MG_PACKED FrontPanelObject {
  ClusterObject cluster;  // elements: the data controllers in the order added
  uInt32 word48;
  uInt32 runWord52;   // run time
  Handle dataSpace;   // run time: the VI's data space
  uInt32 background;  // RGB colour
  Handle freeArea;    // run time: region
  ObjID keyBindings;  // List of kKeyBindingCount entries
  uInt32 word72;
};
static_assert(sizeof(FrontPanelObject) == 76);
static_assert(offsetof(FrontPanelObject, word48) == 48 && offsetof(FrontPanelObject, dataSpace) == 56 &&
              offsetof(FrontPanelObject, background) == 60 && offsetof(FrontPanelObject, freeArea) == 64 &&
              offsetof(FrontPanelObject, keyBindings) == 68 && offsetof(FrontPanelObject, word72) == 72);
constexpr int32 kKeyBindingCount = 55;

// The decoration family.
struct MG_PACKED CosmeticObject {
  PanelObjHeader hdr;
  uInt32 picture;     // the picture or text reference
  uInt32 foreground;  // RGB colours
  uInt32 background;
};
static_assert(sizeof(CosmeticObject) == 36);
static_assert(offsetof(CosmeticObject, picture) == 24 && offsetof(CosmeticObject, foreground) == 28 &&
              offsetof(CosmeticObject, background) == 32);
struct MG_PACKED LabelObject {
  CosmeticObject cosm;
  Handle text;  // run time: its text record
};
static_assert(sizeof(LabelObject) == 40 && offsetof(LabelObject, text) == 36);
struct MG_PACKED MultiCosmeticObject {
  CosmeticObject cosm;
  int16 count;
  int16 word38;
  uInt32 pictures[1];  // count picture codes
};
static_assert(sizeof(MultiCosmeticObject) == 44);
static_assert(offsetof(MultiCosmeticObject, count) == 36 && offsetof(MultiCosmeticObject, pictures) == 40);
struct MG_PACKED BigMultiItem {
  Rect rect;
  uInt32 foreground;
  uInt32 background;
  uInt32 picture;
};
static_assert(sizeof(BigMultiItem) == 20 && offsetof(BigMultiItem, picture) == 16);
struct MG_PACKED BigMultiCosmeticObject {
  CosmeticObject cosm;
  int16 count;
  int16 current;  // the item whose rectangle is the bounds
  BigMultiItem items[1];
};
static_assert(sizeof(BigMultiCosmeticObject) == 60);
static_assert(offsetof(BigMultiCosmeticObject, current) == 38 && offsetof(BigMultiCosmeticObject, items) == 40);
struct MG_PACKED MultiLabelObject {
  LabelObject label;
  uInt32 word40;
  Handle itemTexts;  // run time: StrList of the item texts
};
static_assert(sizeof(MultiLabelObject) == 48 && offsetof(MultiLabelObject, itemTexts) == 44);
struct MG_PACKED BigMultiLabelItem {
  int16 words[4];
  uInt32 word8, word12;
};
static_assert(sizeof(BigMultiLabelItem) == 16);
struct MG_PACKED BigMultiLabelObject {
  MultiLabelObject multi;
  int16 count;
  int16 filler50;
  BigMultiLabelItem items[1];
};
static_assert(sizeof(BigMultiLabelObject) == 68);
static_assert(offsetof(BigMultiLabelObject, count) == 48 && offsetof(BigMultiLabelObject, items) == 52);
// Only the first 16 header bytes are an Annex's.
struct MG_PACKED AnnexObject {
  uInt32 flags;
  ObjID owner;
  int16 partId, ordinal, anchorPartId, anchorMode;
  uInt32 filler16[2];
  ObjID list;
  uInt32 word28, word32;
};
static_assert(sizeof(AnnexObject) == 36);
static_assert(offsetof(AnnexObject, list) == 24 && offsetof(AnnexObject, word28) == 28 &&
              offsetof(AnnexObject, word32) == 32);

struct MG_PACKED ScaleObject {
  PanelObjHeader hdr;
  uInt32 word24;
  uInt32 mapOffset;  // data-space offset of its ScaleMap
  uInt32 mapPosition;
  int16 words36[8];
};
static_assert(sizeof(ScaleObject) == 52);
static_assert(offsetof(ScaleObject, mapOffset) == 28 && offsetof(ScaleObject, mapPosition) == 32 &&
              offsetof(ScaleObject, words36) == 36);

struct MG_PACKED DataControllerObject {
  uInt32 flags;
  ObjID owner;
  ObjID list;
  uInt32 typeId;  // TypeID of the data
  int16 status;   // the bits of the control's range word
  uInt16 filler18;
};
static_assert(sizeof(DataControllerObject) == 20);
static_assert(offsetof(DataControllerObject, owner) == 4 && offsetof(DataControllerObject, list) == 8 &&
              offsetof(DataControllerObject, typeId) == 12 && offsetof(DataControllerObject, status) == 16);
struct MG_PACKED FPDataControllerObject {
  DataControllerObject dco;
  ObjID control;      // the control it serves
  uInt32 itemOffset;  // the control's data offset in the VI's data space
  uInt32 itemPosition;
  int16 word32;
  uInt16 filler34;
};
static_assert(sizeof(FPDataControllerObject) == 36);
static_assert(offsetof(FPDataControllerObject, control) == 20 && offsetof(FPDataControllerObject, itemOffset) == 24 &&
              offsetof(FPDataControllerObject, itemPosition) == 28 && offsetof(FPDataControllerObject, word32) == 32);

// The counted object list (class 7): count, then count ObjIDs; grows and shrinks by 16 bytes.
struct MG_PACKED ObjList {
  int32 count;
  ObjID entries[1];
};
static_assert(offsetof(ObjList, entries) == 4);
constexpr int32 kObjListStep = 16;

// The heap's root object (class 126, 132 bytes). "Stored" words are converted with the heap;
// the others are run time. A type heap uses the stored words at 100 and 104 for its lists.
struct MG_PACKED ObjHeapHdrExtension {
  ObjID top;        // stored: the Front Panel
  Handle vi;        // the owning VIRecord
  ObjID selection;  // stored: the selection List
  uInt16 hilitePhase;
  int16 hiliteShown;
  ObjID keyFocus;      // stored: the control with key focus, 0 none
  Handle focusText;    // the TextRecord being edited in it
  Handle stashedText;  // the saved copy put back by the restore key, 0 between transactions
  uInt32 run28;
  Handle keyFocusPath;  // the key-focus control's saved ObjPathFrames (a 256-byte block)
  int16 heapOpCode;     // stored
  int16 heapOpCount;
  WindowRef window;  // the window showing the panel, 0 while none
  uInt32 run44;
  uInt32 loadFile;  // the file read while the heap loads
  uInt32 run52;
  Rect contentRect;  // stored: visible content in window coordinates
  int16 words64[4];  // stored
  Point position;    // stored: the panel's position
  uInt32 run76;
  uInt32 dialogWatches;   // non-zero in a dialog that watches item commands
  int16 windowKind;       // stored
  int16 windowFlags;      // stored: the window's bands; kRootNoPopup
  Handle selectSaved;     // restored around the panel-root select message
  Handle menuBar;         // the VI's own run-time menu bar, 0 none
  uInt32 dialogUserData;  // a dialog: the word its filter is called with
  ObjID typeRecords;      // stored; a type heap's List of InstrumentTypeRecords
  ObjID typeList;         // stored; a type heap's interned descriptors, a stored 'DTHP': its type list
  uInt32 run108, run112;
  ObjID blinkList;  // stored: the List of the panel's blinking objects (blink slot 1)
  Rect docBounds;   // the area the window's scroll bars span
  uInt32 run128;
};
static_assert(sizeof(ObjHeapHdrExtension) == 132);
static_assert(offsetof(ObjHeapHdrExtension, vi) == 4 && offsetof(ObjHeapHdrExtension, selection) == 8 &&
              offsetof(ObjHeapHdrExtension, hilitePhase) == 12 && offsetof(ObjHeapHdrExtension, hiliteShown) == 14 &&
              offsetof(ObjHeapHdrExtension, keyFocus) == 16 && offsetof(ObjHeapHdrExtension, focusText) == 20 &&
              offsetof(ObjHeapHdrExtension, stashedText) == 24 && offsetof(ObjHeapHdrExtension, keyFocusPath) == 32 &&
              offsetof(ObjHeapHdrExtension, heapOpCode) == 36 && offsetof(ObjHeapHdrExtension, heapOpCount) == 38 &&
              offsetof(ObjHeapHdrExtension, window) == 40 && offsetof(ObjHeapHdrExtension, loadFile) == 48 &&
              offsetof(ObjHeapHdrExtension, contentRect) == 56 && offsetof(ObjHeapHdrExtension, words64) == 64 &&
              offsetof(ObjHeapHdrExtension, position) == 72 && offsetof(ObjHeapHdrExtension, dialogWatches) == 80 &&
              offsetof(ObjHeapHdrExtension, windowKind) == 84 && offsetof(ObjHeapHdrExtension, windowFlags) == 86 &&
              offsetof(ObjHeapHdrExtension, selectSaved) == 88 && offsetof(ObjHeapHdrExtension, menuBar) == 92 &&
              offsetof(ObjHeapHdrExtension, typeRecords) == 100 && offsetof(ObjHeapHdrExtension, typeList) == 104 &&
              offsetof(ObjHeapHdrExtension, blinkList) == 116 && offsetof(ObjHeapHdrExtension, docBounds) == 120);
constexpr int32 kKeyFocusPathSize = 256;
// windowFlags read in host order: pop-up clicks are not operated.
constexpr int16 kRootNoPopup = 0x80;
constexpr int16 kRootDefaultFrame = 0x100;  // the default button is framed whatever its colours
// Part ids.
enum PartID : int16 {
  kPartMain = 0,  // asks OFindPart for the main part
  kPartFrame = 8,
  kPartContainerFrame = 9,
  kPartTextDisplay = 10,
  kPartText = 11,
  kPartItemTexts = 12,
  kPartItemPictures = 14,
  kPartShared = 15,
  kPartLabel = 16,
  kPartScale = 17,
  kPartXScale = 18,
  kPartYScale = 19,
  kPartRange = 20,
  kPartBoolean1 = 21,
  kPartBoolean2 = 22,
  kPartNeedle = 23,
  kListboxContentID = 26,
  kPartTickScale = 27,
  kContentRectID = 28,
  kPartIndexFrame = 30,
  kPartSlideFill = 31,
  kPartLegend = 32,
  kPartTravel = 44,
  kPartColor = 41,
  kPartPath = 43,
  kPartUnitLabel = 65,
  kPartNotMain = 66,  // never the main part
  kPartLastLow = 80,
  kPartValueDisplay = 8001,
  kPartIndexDisplay = 8002,
  kPartRampNumeric = 8009,
  kPartTypeDefInner = 8010,
  kPartGraphButtons = 8011,
  kPartCursorList = 8014,
  kPartFirstHigh = 8001,
  kPartLastHigh = 8014,
};
constexpr bool PartIDIsValid(int32 id) {
  return (id >= 0 && id <= kPartLastLow) || (id >= kPartFirstHigh && id <= kPartLastHigh);
}
// OFindPart's ordinal that asks for the highest one.
constexpr int32 kOrdinalLast = 0x7FFFFFFF;

// One level of an object path (in memory only).
enum ObjPathState : uInt32 {
  kPathToPart = 0,      // on to the part (a controller: the control) at index
  kPathToItem = 1,      // on to the item at index of the item list
  kPathEnd = 2,         // this object is the target
  kPathToTabEntry = 3,  // on to the Tab-list entry at index; an Array: the cell (row low, column high)
};
struct MG_PACKED ObjPathFrame {
  ObjID object;
  ResType kind;  // 0 in the frame after the last
  uInt32 state;  // ObjPathState
  uInt32 index;
};
static_assert(sizeof(ObjPathFrame) == 16);
static_assert(offsetof(ObjPathFrame, kind) == 4 && offsetof(ObjPathFrame, state) == 8 &&
              offsetof(ObjPathFrame, index) == 12);

// The transaction's event record.
enum ObjEventMode : uInt32 {
  kObjEventPopup = 0,
  kObjEventHoverBit = 1,  // no button action
  kObjEventClick = 2,
  kObjEventIdle = 3,
  kObjEventDrag = 22,
};
struct MG_PACKED ObjEvent {
  uInt32 mode;  // ObjEventMode
  Point where;  // panel coordinates
  uInt32 modifiers;
};
static_assert(sizeof(ObjEvent) == 12 && offsetof(ObjEvent, where) == 4 && offsetof(ObjEvent, modifiers) == 8);

// What oEvent answers and oDoit carries out.
enum ObjCommand : int32 {
  kCmdNone = 0,
  kCmdHit = 1,
  kCmdIdle = 2,
  kCmdNewDecoration = 3,
  kCmdPopup = 4,
  kCmdColor = 6,
  kCmdContainer9 = 9,
  kCmdContainer10 = 10,
  kCmdDrop = 12,
  kCmdTrack = 14,
  kCmdText = 15,
  kCmdColorBox = 16,
  kCmdOwnChange = 22,
  kCmdAttribute = 27,
  kCmdDragOver = 34,
};

// The reply record of a transaction: a common head and one view per command.
struct MG_PACKED ObjReplyIdle {
  Rect rect;
  Handle region;  // 0: use the rectangle
  int32 cursor;
  Rect rect2;
};
struct MG_PACKED ObjReplyPopup {
  ResType kind;     // of the object that filled the menus
  Handle menus[3];  // the shared menus 64, 72, 82
  int32 level;
  int32 restriction;
  int32 chosenMenu;
  int32 chosenItem;
  int32 selector;
  int32 word36;
};
// A numeric's command 22 reuses it: flags 0 and the format code in foreground.
struct MG_PACKED ObjReplyColor {
  uInt32 flags;
  uInt32 foreground;
  uInt32 background;
  uInt32 current;
  int16 askPopup;
};
// The increment view that follows the key view's event: the state of one arrow press or key.
// Value slots are 10 bytes and hold a value of the control's type natively.
enum : uInt32 {
  kIncDecStarted = 0x1,
  kIncDecStepWaits = 0x8,  // a computed step waits to be shown
  kIncDecAccelerated = 0x10,
};
enum IncDecArrow : int16 {
  kIncDecNone = 0,
  kIncDecUp = 1,
  kIncDecDown = 2,
  kIncDecUpHeld = 3,
  kIncDecDownHeld = 4,
};
enum IncDecMode : int16 {
  kIncDecPlain = 0,
  kIncDecRing = 1,   // wraps around
  kIncDecSlide = 2,  // limits from the scale
};
constexpr int32 kIncDecSlot = 10;
struct MG_PACKED IncDecState {
  int16 arrow;             // IncDecArrow
  int16 typeCode;          // NumType
  int16 selStart, selEnd;  // in the digital display, -1 when not used
  int16 radix;             // 16, 8, 2 or 10
  int16 mode;              // IncDecMode
  uInt16 rangeFlags;
  uInt8 value[kIncDecSlot], maximum[kIncDecSlot], minimum[kIncDecSlot], increment[kIncDecSlot];
  uInt32 dataAddr;  // where the value lies in the data space
  uInt8 otherViews58[8];
  ObjID tracked;
  Handle displayText;  // the digital display's counted text while stepping by digit
  uInt8 unused74[10];
  uInt8 step[kIncDecSlot];
  uInt8 otherViews94[10];
  uInt32 lastTick;
  int32 stepCount;  // steps shown since the press or the last change of acceleration
  uInt32 stepFlags;
};
static_assert(sizeof(IncDecState) == 116 && offsetof(IncDecState, value) == 14 &&
              offsetof(IncDecState, maximum) == 24 && offsetof(IncDecState, minimum) == 34 &&
              offsetof(IncDecState, increment) == 44 && offsetof(IncDecState, dataAddr) == 54 &&
              offsetof(IncDecState, tracked) == 66 && offsetof(IncDecState, displayText) == 70 &&
              offsetof(IncDecState, step) == 84 && offsetof(IncDecState, lastTick) == 104 &&
              offsetof(IncDecState, stepCount) == 108 && offsetof(IncDecState, stepFlags) == 112);
struct MG_PACKED ObjReplyIncDec {
  WEvent event;
  IncDecState state;
};
struct MG_PACKED ObjReplyKey {
  WEvent event;
  uInt32 owner;  // text click: the control owning the text; keys: the Tab start index
  uInt32 selStart, selEnd;
  Handle text;    // TextRecord
  ObjID tracked;  // command 14
};
struct MG_PACKED ObjReplyNewDecoration {
  ResType kind;
  uInt32 templateWord;  // 0 for a text label
  uInt16 flags;
  uInt8 zero;
  uInt8 className[32];
  uInt8 filler43;
  int32 defer;  // 0: the Front Panel prepares the object itself
  uInt32 lastArg;
  ObjID object;
  ObjID container;
};
struct MG_PACKED ObjReplyDrop {
  uInt32 target;
  ObjHeap source;  // 0 from outside or when the drag leaves
  uInt32 iterator[7];
};
struct MG_PACKED ObjReply {
  Point where;
  int32 partId;
  int32 ordinal;
  union MG_PACKED {
    ObjReplyIdle idle;
    ObjReplyPopup popup;
    ObjReplyColor color;
    ObjReplyKey key;
    ObjReplyIncDec incdec;
    ObjReplyNewDecoration newDeco;
    ObjReplyDrop drop;
    uInt32 words[71];
  };
};
static_assert(sizeof(ObjReply) == 296);
static_assert(offsetof(ObjReply, partId) == 4 && offsetof(ObjReply, ordinal) == 8 && offsetof(ObjReply, idle) == 12);
static_assert(offsetof(ObjReplyKey, owner) == 40 && offsetof(ObjReplyKey, text) == 52 &&
              offsetof(ObjReplyNewDecoration, className) == 11 && offsetof(ObjReplyNewDecoration, defer) == 44);

// Result bits of oDoit and SendPathMessage.
enum ObjResult : uInt32 {
  kResGoOn = 0x1,
  kResDataChanged = 0x8,
  kResNoMemory = 0x10,
  kResTextChanged = 0x40,
  kResRelayout = 0x80,
  kResColors = 0x100,
  kResItemAdded = 0x200,
  kResBounds = 0x400,
  kResTabNext = 0x800,
  kResOutOfRange = 0x1000,
  kResControlGone = 0x8000,
  kResElementSize = 0x10000,
  kResInvalidated = 0x20000,
  kResTabStays = 0x100000,
};

// Typed views of objects (valid until the next call that can move the heap).
template <typename T> inline T* PanelObj(ObjHeap heap, ObjID id) { return reinterpret_cast<T*>(ObjAddr(heap, id)); }
inline PanelObjHeader* ObjHdr(ObjHeap heap, ObjID id) { return PanelObj<PanelObjHeader>(heap, id); }
// The heap's root record; null when the heap has none.
inline ObjHeapHdrExtension* HeapRoot(ObjHeap heap) {
  ObjID root = ObjHeapHdr(heap)->root;
  return root != 0 ? PanelObj<ObjHeapHdrExtension>(heap, root) : nullptr;
}

// ---- Event and doit of data display objects, pictures, decorations and Booleans ----
extern "C" {
// The context of the pass from the top object to the current level (restored after each part):
// 1 inside a part other than a type definition's content; the outermost Type Definition with a
// type-definition word whose content is being passed into; a Table's focus key passing down.
extern int32 gInPartMessage;
extern ObjID gTypeDefContext;
extern int32 gTableFocusKey;
// The parts that stay usable on a control that cannot be operated.
Bool32 PartOperableForText(int32 partId);
Bool32 PartOperableForTracking(int32 partId);
Bool32 PartOperableForKeys(int32 partId);
// Every class but Boolean, Color Box and Ring takes a text click in a dialog itself.
Bool32 DDOTakesTextFocus(ObjHeap heap, ObjID obj);
// oEvent and oDoit of DataDisplayObject (the rules every control obeys).
int32 DDOOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
uInt32 DDOODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record);
// The picture control's mouse state, recorded by its event method.
struct PictMouseState {
  Point where;
  uInt32 modifiers;
  ObjHeap heap;
  ObjID object;
  int32 setThisEvent;  // set during the current Front Panel event
};
PictMouseState* PictMouse();
int32 PictOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
// oEvent and oDoit of the decorations.
int32 CosmOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
uInt32 CosmODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record);
// oEvent and oDoit of Label: a click on an editable text or on its scroll bars, hover cursors,
// and text dragged from another program and dropped onto the label.
int32 LabelOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
uInt32 LabelODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record);
// oEvent and oDoit of MultiLabel and BigMultiLabel: the label's, and an edited item text stored
// into the item list (Shift+Enter in a ring's item text adds an item after the shown one).
int32 MultiLabelOEventMethod(ObjHeap heap, ObjID obj, ObjEvent* event, ObjPathFrame* frame, ObjReply* reply);
uInt32 MultiLabelODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record);
// Starts the drop mark in the label's text when one text item from outside the program is
// dragged over it (result 34, the label recorded as the drag's drop object).
void LabelBeginTextDrop(ObjHeap heap, ObjID label, ObjPathFrame* frame, ObjReply* reply, int32* result);
// oDoit of Boolean: the parts' answer, then the mechanical action or the key.
uInt32 BoolODoitMethod(ObjHeap heap, ObjID obj, ObjPathFrame* frame, int32 command, ObjReply* record);
}
