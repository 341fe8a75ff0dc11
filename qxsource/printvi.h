// Printing of VI panels: a panel laid out on pages (scaled to fit, framed, below a header band
// when the VI's print options ask), rendered into a picture for each page it covers and drawn
// into that page through the printing manager, so that direct, bitmap and PostScript printing
// share one path. The layout lives in a small object heap of kind 'PRHP' whose root is a
// PrVIPartList; its methods place the parts and draw them. A further VI-server operation renders
// a panel into pixel arrays.
// Errors: those of the printing manager (its last print error); 1 for a missing VI or array.
#pragma once

#include <cstddef>

#include "image.h"
#include "instr.h"
#include "mgdefs.h"
#include "objheap.h"
#include "print.h"
#include "support2.h"

// The two parts of a print part list: the header band and the front panel.
struct MG_PACKED PrVIPart {
  Rect source;    // the part's area in panel coordinates
  Rect placed;    // where the layout put it, in points (clamped to 16 bits)
  uInt32 image;   // the part's picture (an ImageNumber) for the page being printed, 0 otherwise
  float32 scale;  // 1, or the reduction of scaling to fit
};
static_assert(sizeof(PrVIPart) == 24);
static_assert(offsetof(PrVIPart, placed) == 8 && offsetof(PrVIPart, image) == 16 && offsetof(PrVIPart, scale) == 20);

struct MG_PACKED PrVIPartListObject {
  PrVIPart part[2];
};
static_assert(sizeof(PrVIPartListObject) == 48);
constexpr int32 kPrPartHeader = 0, kPrPartPanel = 1;

// Options that print something; PrintVI keeps of the record's options only these.
constexpr uInt32 kPrintOptPrintsSomething = 0x1 | 0x8 | 0x20 | 0x400 | 0x10000;
constexpr uInt32 kPrintOptKeptByPrintVI = 0x4E0000;

// Layout constants (points).
constexpr int32 kPrHeaderMinHeight = 32;
constexpr int32 kPrPanelGap = 5;
constexpr int32 kPrFrameOutset = 5;
constexpr int32 kPrShiftRight = 20;
constexpr double kPrFitMargin = 0.99;
// A layout of more pages than the print dialog can name is refused (print error 30).
constexpr int32 kPrMaxPages = 65535;

// String list 302 and its entries.
constexpr int32 kPrintTextList = 302;
constexpr int32 kPrintTextOptionsOff = 8;
constexpr int32 kPrintTextUnable = 11;

// One cell of the page grid: its top-left corner in layout points (the size is the page area's).
struct PrPageCell {
  int32 top, left;
};
static_assert(sizeof(PrPageCell) == 8);

// What the last layout made (kept until the next layout is disposed), for callers and tests.
struct PrintVILayout {
  LongRect pageArea;  // points
  int32 headerHeight;
  LongRect placed[2];  // 32-bit placed rectangles of the two parts (empty when unplaced)
  float32 scale;       // of the panel
  int32 columns, rows;
  int32 pageCount;
  const PrPageCell* pages;  // pageCount cells, sorted by top, then left
};

extern "C" {
// Prints the panel without dialogs: the front panel alone, with the record's frame and scale
// choices. The last print error.
[[nodiscard]] MgErr PrintVI(VIRecordHandle vi, WindowRef window, int32 whole);
// The VI server's print operation: 1 for no VI, the panel's load error, else PrintVI's.
[[nodiscard]] MgErr VIServerPrintPanel(VIRecordHandle vi, int32 flag);
// The File menu's print command with the job dialog, for the window showing the heap (the
// window's data word): nonzero when the user cancelled.
int32 PrintWindowVI(VIRecordHandle vi, ObjHeap windowHeap, int32 whole);
// The File menu's set-up commands: the page-setup dialog; the last print error.
[[nodiscard]] MgErr VIPageSetup(VIRecordHandle vi, ObjHeap windowHeap);
// Makes the VI's print record (a new default one when it has none) current.
void PrepareVIPrintRecord(VIRecordHandle vi);
// A default record with the default options.
PrintRecordHandle NewDefaultPrintRecord();
// Prints the laid-out pages of the current record.
void PrintPanelPages();
// Renders the panel into a DZ array of pixel bytes {i32 count, bytes} and one of colours {i32
// count, u32 colours} at the depth (1, 4, 8, 16, 24, 32; another becomes 8, written back); the
// rectangle, moved to the origin, when asked. 1 for no VI or a missing array.
[[nodiscard]] MgErr VIServerPanelImage(VIRecordHandle vi, int32* depth, int32 flag, Handle pixels, Handle colors,
                                       Rect* rect);

// The methods of PrVIPartList (oPrImage, oPrDraw, oInit).
int32 PrVIPartListPrImage(ObjHeap heap, ObjID obj, int32 page);
int32 PrVIPartListPrDraw(ObjHeap heap, ObjID obj, int32 page, Rect* pagePts, Rect* drawRect);
int32 PrVIPartListInit(ObjHeap heap, ObjID obj);

// Start-up: print at completion goes to PrintVI.
void InitPrintVI();
}

// The layout of the current VI and record with the whole-window flag (the page area from the
// record), and its disposal. Between them PrintVILayoutState describes it.
void PrintVIMakeLayout(int32 whole);
void PrintVIDisposeLayout();
const PrintVILayout* PrintVILayoutState();
// The layout over a given page area, for a panel rectangle, with the options and programmatic
// flag as a print would have them (no VI, no record): what the page rules make of a panel.
void PrintVILayoutFor(const LongRect& pageArea, int32 lineHeight, const LongRect& panel, uInt32 options,
                      int32 programmatic);
