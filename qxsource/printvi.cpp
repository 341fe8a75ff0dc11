#include "printvi.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "color.h"
#include "dbgtools.h"
#include "drawmgr.h"
#include "drawport.h"
#include "FONTMGR.h"
#include "gencode.h"
#include "kernel.h"
#include "keytrans.h"
#include "load.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panldraw.h"
#include "panelobj.h"
#include "pixmap.h"
#include "postscpt.h"
#include "qxinit.h"
#include "resource.h"
#include "showerr.h"
#include "transact.h"
#include "window.h"

namespace {

// The printing context: one printout at a time.
struct PrintContext {
  PrintRecordHandle rec = nullptr;
  VIRecordHandle vi = nullptr;
  int32 programmatic = 0;
  RGBColor fore = kBlack, back = kWhite, bwFore = kBlack, bwBack = kWhite;
  // Layout cursor and page area (points).
  int32 y = 0, x = 0, gap = 0;
  LongRect pageArea{};
  int32 pageWidth = 1, pageHeight = 1;
  int32 headerHeight = 0;
  LongRect header{};
  int64_t maxRight = 0, maxBottom = 0;
  int32 columns = 0, rows = 0;
  // The parts in 32 bits: what the object's 16-bit rectangles cannot always hold.
  LongRect source[2]{};
  LongRect placed[2]{};
  bool used[2]{};
  float32 scale = 1;
  PrPageCell* pages = nullptr;  // AZ pointer
  int32 pageCount = 0;
  ObjHeap heap = nullptr;
  ObjHeap panel = nullptr;  // the panel heap the layout was made for (0 in a bare layout)
  int32 printingPage = 0;
  PrintVILayout state{};
};
PrintContext gCtx;

constexpr Rect kWideOpen = {-20000, -20000, 20000, 20000};

int16 Clamp16(int64_t v) { return int16(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }
Rect ToRect(const LongRect& r) { return Rect{Clamp16(r.top), Clamp16(r.left), Clamp16(r.bottom), Clamp16(r.right)}; }
LongRect ToLong(const Rect& r) { return LongRect{r.top, r.left, r.bottom, r.right}; }
int32 Height(const LongRect& r) { return r.bottom - r.top; }
int32 Width(const LongRect& r) { return r.right - r.left; }
bool Empty(const LongRect& r) { return r.bottom <= r.top || r.right <= r.left; }
bool Intersect(const LongRect& a, const LongRect& b) {
  return !Empty(a) && !Empty(b) && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
void MoveTo(LongRect* r, int32 left, int32 top) {
  const int32 w = Width(*r), h = Height(*r);
  r->left = left;
  r->top = top;
  r->right = left + w;
  r->bottom = top + h;
}
LongRect Cell(int32 page) {
  const PrPageCell& c = gCtx.pages[page - 1];
  return LongRect{c.top, c.left, c.top + gCtx.pageHeight, c.left + gCtx.pageWidth};
}

bool Has(uInt32 bit) { return gCtx.rec != nullptr && ((*gCtx.rec)->options & bit) != 0; }
uInt32 Options() { return gCtx.rec != nullptr ? (*gCtx.rec)->options : 0; }
bool HeaderApplies() { return gCtx.programmatic == 0 && (Options() & kPrintOptHeader) != 0; }

PrVIPartListObject* PartList() {
  if (gCtx.heap == nullptr) return nullptr;
  const ObjID root = ObjHeapHdr(gCtx.heap)->root;
  return root != 0 ? reinterpret_cast<PrVIPartListObject*>(ObjAddr(gCtx.heap, root)) : nullptr;
}
// Copies the 32-bit part records into the object's 16-bit ones.
void StoreParts() {
  PrVIPartListObject* list = PartList();
  if (list == nullptr) return;
  for (int32 i = 0; i < 2; ++i) {
    list->part[i].source = ToRect(gCtx.source[i]);
    list->part[i].placed = ToRect(gCtx.placed[i]);
    list->part[i].scale = i == kPrPartPanel ? gCtx.scale : 1.0f;
  }
}

void SetDrawingColors() {
  gCtx.fore = kBlack;
  gCtx.back = kWhite;
  gCtx.bwFore = DStdForeColor();
  gCtx.bwBack = DStdBackColor();
}

PStr PrintText(int32 entry, PStr out) {
  out[0] = 0;
  if (RunTimeState.runTimeRsrc != 0 && RGetIndString(RunTimeState.runTimeRsrc, out, kPrintTextList, entry) != kNoErr)
    out[0] = 0;
  return out;
}

// ---- The flow layout ----

// Places a part at the cursor; the gap is the one kept for the part after it.
void Place(LongRect* r, int32 gapNext) {
  const int32 h = Height(*r);
  const int32 ph = gCtx.pageHeight;
  int32 before = gCtx.y;
  int32 y = before + gCtx.gap;
  MoveTo(r, gCtx.x, y);
  // A part that would end too near the foot of its page row starts on the next one.
  for (int32 guard = 0; guard < 2; ++guard) {
    const int64_t next = (int64_t(before) / ph + 1) * ph;
    if (next - y > h % ph) break;
    before = y = int32(std::min<int64_t>(next, INT32_MAX / 2));
    gCtx.gap = 0;
  }
  MoveTo(r, gCtx.x, y);
  gCtx.y = int32(std::min<int64_t>(int64_t(y) + h, INT32_MAX / 2));
  gCtx.maxRight = std::max<int64_t>(gCtx.maxRight, r->right);
  gCtx.maxBottom = std::max<int64_t>(gCtx.maxBottom, r->bottom);
  gCtx.gap = gapNext;
}

// Reduces the panel to whole pages: up to four page heights to one, up to eight to two, and so
// on, likewise across.
void ScaleToFit(LongRect* r) {
  const int32 h = Height(*r), w = Width(*r);
  gCtx.scale = 1;
  if (h <= gCtx.pageHeight && w <= gCtx.pageWidth) return;
  const int32 header = (Options() & kPrintOptHeader) != 0 ? gCtx.headerHeight : 0;
  const double ph = gCtx.pageHeight, pw = gCtx.pageWidth;
  const double sy = h > 0 ? ((std::floor(h / (4 * ph)) + 1) * ph - header) / h : 1e9;
  const double sx = w > 0 ? (std::floor(w / (4 * pw)) + 1) * pw / w : 1e9;
  const double scale = std::min(sx, sy) * kPrFitMargin;
  if (!(scale > 0)) return;
  gCtx.scale = float32(scale);
  // The truncation is of the exact product: a hair of rounding does not lose a point.
  r->bottom = r->top + int32(std::floor(h * scale + 1e-6));
  r->right = r->left + int32(std::floor(w * scale + 1e-6));
}

void FlowLayout() {
  gCtx.y = gCtx.x = gCtx.gap = 0;
  gCtx.used[0] = gCtx.used[1] = false;
  gCtx.placed[0] = gCtx.placed[1] = LongRect{};
  gCtx.scale = 1;
  if (!Has(kPrintOptFrontPanel)) return;
  const int32 ph = gCtx.pageHeight, pw = gCtx.pageWidth;
  if (Has(kPrintOptNewPage)) gCtx.y = (gCtx.y / ph + 1) * ph;
  const bool header = HeaderApplies();
  if (header) {
    gCtx.placed[0] = gCtx.source[0];
    Place(&gCtx.placed[0], 0);
    gCtx.used[0] = true;
  }
  LongRect panel = gCtx.source[1];
  if (Has(kPrintOptScaleToFit)) ScaleToFit(&panel);
  Place(&panel, kPrPanelGap);
  gCtx.used[1] = true;
  if (header && int64_t(panel.top) / ph > int64_t(gCtx.placed[0].top) / ph) {
    const int32 row = int32(int64_t(panel.top) / ph * ph);
    MoveTo(&gCtx.placed[0], gCtx.placed[0].left, row);
    const int32 hh = Height(gCtx.placed[0]);
    MoveTo(&panel, panel.left, panel.top + hh);
    gCtx.gap += hh;
  }
  const int32 rest = Width(panel) % pw;
  if (rest != 0 && rest < pw - kPrShiftRight) MoveTo(&panel, panel.left + kPrShiftRight, panel.top);
  gCtx.maxRight = std::max<int64_t>(gCtx.maxRight, panel.right);
  gCtx.maxBottom = std::max<int64_t>(gCtx.maxBottom, panel.bottom);
  gCtx.placed[1] = panel;
}

int32 ComparePageCells(const void* a, const void* b) {
  const PrPageCell* p = static_cast<const PrPageCell*>(a);
  const PrPageCell* q = static_cast<const PrPageCell*>(b);
  if (p->top != q->top) return p->top < q->top ? -1 : 1;
  if (p->left != q->left) return p->left < q->left ? -1 : 1;
  return 0;
}

void FreeLayout() {
  if (gCtx.heap != nullptr) {
    if (PrVIPartListObject* list = PartList()) {
      for (PrVIPart& part : list->part) {
        if (part.image != 0) (void)IDispose(ImageNumber(part.image));
        part.image = 0;
      }
    }
    ObjHeapDispose(gCtx.heap);
  }
  gCtx.heap = nullptr;
  if (gCtx.pages != nullptr) AZDisposePtr(reinterpret_cast<Ptr>(gCtx.pages));
  gCtx.pages = nullptr;
  gCtx.pageCount = gCtx.columns = gCtx.rows = 0;
  gCtx.state = PrintVILayout{};
}

// Steps 3 to 7 of a layout, once the page area, header and panel rectangle are known.
void LayOut(const LongRect& panel, bool withPanel) {
  FreeLayout();
  gCtx.heap = ObjHeapNew(kPrintHeapExtra, kObjHeapPrintParts, int32(sizeof(PrVIPartListObject)), kClassPrVIPartList);
  if (gCtx.heap == nullptr || ObjHeapHdr(gCtx.heap)->root == 0) {
    (void)MG_FAILURE("PrintVI: no print heap");
    return;
  }
  gCtx.source[0] = gCtx.source[1] = LongRect{};
  if (withPanel) {
    if (HeaderApplies()) gCtx.source[0] = gCtx.header;
    gCtx.source[1] = panel;
  }
  StoreParts();
  (void)OPrInit(gCtx.heap, ObjHeapHdr(gCtx.heap)->root);
  // The grid of pages the placed parts reach, in 32 bits; a grid past what a print dialog can
  // number is refused.
  const int64_t columns = (gCtx.maxRight - 1) / gCtx.pageWidth + 1;
  const int64_t rows = (gCtx.maxBottom - 1) / gCtx.pageHeight + 1;
  gCtx.x = gCtx.y = 0;
  if (columns <= 0 || rows <= 0 || columns * rows > kPrMaxPages) {
    DbgPrintf("PrintVI: a layout of %ld x %ld pages is refused", long(columns), long(rows));
    PSetLastError(kErrPrintRecord);
    return;
  }
  gCtx.columns = int32(columns);
  gCtx.rows = int32(rows);
  gCtx.pages = reinterpret_cast<PrPageCell*>(AZNewPtrClear(int32(columns * rows * sizeof(PrPageCell))));
  if (gCtx.pages == nullptr) {
    PSetLastError(kErrMemFull);
    return;
  }
  int32 n = 0;
  for (int32 r = 0; r < gCtx.rows; ++r) {
    for (int32 c = 0; c < gCtx.columns; ++c) {
      const LongRect cell{r * gCtx.pageHeight, c * gCtx.pageWidth, (r + 1) * gCtx.pageHeight, (c + 1) * gCtx.pageWidth};
      if (gCtx.used[1] && Intersect(cell, gCtx.placed[1])) gCtx.pages[n++] = PrPageCell{cell.top, cell.left};
    }
  }
  gCtx.pageCount = n;
  SortArray(gCtx.pages, n, int32(sizeof(PrPageCell)), ComparePageCells);
  gCtx.state.pageArea = gCtx.pageArea;
  gCtx.state.headerHeight = gCtx.headerHeight;
  gCtx.state.placed[0] = gCtx.used[0] ? gCtx.placed[0] : LongRect{};
  gCtx.state.placed[1] = gCtx.used[1] ? gCtx.placed[1] : LongRect{};
  gCtx.state.scale = gCtx.scale;
  gCtx.state.columns = gCtx.columns;
  gCtx.state.rows = gCtx.rows;
  gCtx.state.pageCount = n;
  gCtx.state.pages = gCtx.pages;
}

void SetPageArea(const LongRect& area, int32 lineHeight) {
  gCtx.pageArea = area;
  gCtx.pageWidth = std::max(1, Width(area));
  gCtx.pageHeight = std::max(1, Height(area));
  gCtx.scale = 1;
  gCtx.maxRight = gCtx.maxBottom = 0;
  gCtx.x = gCtx.y = 0;
  gCtx.headerHeight = std::max(kPrHeaderMinHeight, lineHeight);
  gCtx.header = LongRect{area.top, area.left, area.top + gCtx.headerHeight, area.right};
}

int32 AppLineHeight() {
  FontMetricsRec m{};
  static const uInt8 kBlank[] = " ";
  TFontMetrics(kBlank, 1, StandardFontNumbers[kStdAppFont], &m);
  return m.height;
}

ObjHeap PanelOf(VIRecordHandle vi) { return vi != nullptr && *vi != nullptr ? (*vi)->panelHeap : nullptr; }

// The panel's rectangle for printing: the stored one for a whole window, else its objects'
// bounds (none: empty) with their controls' shown labels: a control stored with its box alone as
// its rectangle (a label outside it) still prints its label.
LongRect PanelRect(ObjHeap panel, int32 whole) {
  if (panel == nullptr || HeapRoot(panel) == nullptr) return LongRect{};
  if (whole) return ToLong(HeapRoot(panel)->contentRect);
  Rect b{0, 0, 0, 0};
  const ObjID top = HeapRoot(panel)->top;
  if (top == 0 || !ObjIDInUse(panel, top, int32(sizeof(FrontPanelObject)))) return LongRect{};
  (void)OGetBounds(panel, top, &b, 0);
  if (b.bottom <= b.top || b.right <= b.left) return LongRect{};
  const ObjID items = PanelObj<FrontPanelObject>(panel, top)->cluster.items;
  for (int32 i = 0, n = OListCount(panel, items); i < n; ++i) {
    ObjID ctl = OListAt(panel, items, i);
    if (ObjIDInUse(panel, ctl, int32(sizeof(FPDataControllerObject))) &&
        IsKindOfClass(panel, ctl, kClassFPDataController))
      ctl = PanelObj<FPDataControllerObject>(panel, ctl)->control;
    if (!ObjIDInUse(panel, ctl, int32(sizeof(PanelObjHeader))) || (ObjHdr(panel, ctl)->flags & kObjHidden)) continue;
    const ObjID label = OFindPart(panel, ctl, kPartLabel, 0);
    if (label != 0 && ObjIDInUse(panel, label, int32(sizeof(PanelObjHeader))) &&
        (ObjHdr(panel, label)->flags & kObjHidden) == 0)
      RectUnion(&ObjHdr(panel, label)->bounds, &b);
  }
  return ToLong(b);
}

// The whole-window flag's layout of the current VI and record.
void MakeLayout(int32 whole) {
  (void)SetCursorForObject(1);
  ObjHeap panel = PanelOf(gCtx.vi);
  if (panel != nullptr && HeapRoot(panel) != nullptr && HeapRoot(panel)->keyFocus != 0) (void)CommitKeyFocus(panel);
  LongRect area{};
  const PrintRecord* r = *gCtx.rec;
  area = r->margins != nullptr ? ToLong(r->margins->marginRect) : ToLong(r->pageRectPts);
  SetPageArea(area, AppLineHeight());
  gCtx.panel = panel;
  LongRect rect{};
  const bool withPanel = Has(kPrintOptFrontPanel);
  if (withPanel) {
    rect = PanelRect(panel, whole);
    if (Has(kPrintOptFrame) && !Empty(rect))
      rect = {rect.top - kPrFrameOutset, rect.left - kPrFrameOutset, rect.bottom + kPrFrameOutset,
              rect.right + kPrFrameOutset};
  }
  LayOut(rect, withPanel);
}

bool PostScriptPage() { return gCtx.printingPage != 0 && gQXPrefs[kPrefPostScriptPrinting] != 0; }

// Maps v from the span [from0, from0 + fromSize) to [to0, to0 + toSize).
int64_t MapCoord(int64_t v, int64_t from0, int64_t fromSize, int64_t to0, int64_t toSize) {
  return fromSize != 0 ? to0 + (v - from0) * toSize / fromSize : to0;
}

void PrintKernelService(VIRecord** vi) {
  ObjHeap panel = PanelOf(vi);
  WindowRef w = panel != nullptr && HeapRoot(panel) != nullptr ? HeapRoot(panel)->window : nullptr;
  (void)PrintVI(vi, w, 0);
}

// The options of a front-panel print: the record's frame and scale choices, the panel alone.
uInt32 PanelOnlyOptions(uInt32 options) { return (options & kPrintOptKeptByPrintVI) | kPrintOptFrontPanel; }

}  // namespace

void PrintVIMakeLayout(int32 whole) {
  if (gCtx.rec == nullptr) return;
  MakeLayout(whole);
}
void PrintVIDisposeLayout() { FreeLayout(); }
const PrintVILayout* PrintVILayoutState() { return &gCtx.state; }

void PrintVILayoutFor(const LongRect& pageArea, int32 lineHeight, const LongRect& panel, uInt32 options,
                      int32 programmatic) {
  PrintRecordHandle rec = reinterpret_cast<PrintRecordHandle>(AZNewHandleClear(kPrintRecordSize));
  if (rec == nullptr) return;
  (*rec)->options = options;
  PrintRecordHandle savedRec = gCtx.rec;
  const int32 savedProgrammatic = gCtx.programmatic;
  gCtx.rec = rec;
  gCtx.programmatic = programmatic;
  SetPageArea(pageArea, lineHeight);
  gCtx.panel = nullptr;
  LongRect rect = panel;
  if ((options & kPrintOptFrame) && !Empty(rect))
    rect = {rect.top - kPrFrameOutset, rect.left - kPrFrameOutset, rect.bottom + kPrFrameOutset,
            rect.right + kPrFrameOutset};
  LayOut(rect, (options & kPrintOptFrontPanel) != 0);
  gCtx.rec = savedRec;
  gCtx.programmatic = savedProgrammatic;
  AZDisposeHandle(reinterpret_cast<Handle>(rec));
}

extern "C" {

int32 PrVIPartListInit(ObjHeap, ObjID) {
  FlowLayout();
  StoreParts();
  return 0;
}

int32 PrVIPartListPrImage(ObjHeap heap, ObjID obj, int32 page) {
  if (!Has(kPrintOptFrontPanel) || page < 1 || page > gCtx.pageCount || !gCtx.used[1]) return 0;
  if (!Intersect(gCtx.placed[1], Cell(page))) return 0;
  ObjHeap panel = gCtx.panel;
  if (panel == nullptr || HeapRoot(panel) == nullptr) return 0;
  Rect src = ToRect(gCtx.source[1]);
  ImageNumber pict = 0;
  ImageNumber port = 0;
  void* window = nullptr;
  DGetPort(&port, &window);
  if (ICreatePict(window, &src, 0, nullptr, 0, &pict) != kNoErr || pict == 0) return 0;
  SavedPort saved{};
  if (IOpen(pict, &saved) != kNoErr) {
    (void)IDispose(pict);
    return 0;
  }
  const int32 mode = gFPBackgroundMode;
  gFPBackgroundMode = kFPBackExtent;
  const ObjID top = HeapRoot(panel)->top;
  if (top != 0) (void)ODraw(panel, top);
  gFPBackgroundMode = mode;
  if (Has(kPrintOptFrame)) {
    (void)DSelectNormPen(kBlack, kBlack);
    (void)DFrameRect(&src);
  }
  (void)IClose(pict, &saved);
  reinterpret_cast<PrVIPartListObject*>(ObjAddr(heap, obj))->part[kPrPartPanel].image = pict;
  return 0;
}

int32 PrVIPartListPrDraw(ObjHeap heap, ObjID obj, int32 page, Rect* pagePts, Rect* drawRect) {
  if (page < 1 || page > gCtx.pageCount || pagePts == nullptr || drawRect == nullptr) return 0;
  PrVIPart* part = &reinterpret_cast<PrVIPartListObject*>(ObjAddr(heap, obj))->part[kPrPartPanel];
  const ImageNumber pict = ImageNumber(part->image);
  part->image = 0;
  const float32 scale = part->scale;
  if (pict == 0) return 0;
  // The page area on the device: the points of the page mapped onto the drawing rectangle.
  const LongRect from = ToLong(*pagePts), to = ToLong(*drawRect);
  auto mapH = [&](int64_t v) { return MapCoord(v, from.left, Width(from), to.left, Width(to)); };
  auto mapV = [&](int64_t v) { return MapCoord(v, from.top, Height(from), to.top, Height(to)); };
  const LongRect area{int32(mapV(gCtx.pageArea.top)), int32(mapH(gCtx.pageArea.left)),
                      int32(mapV(gCtx.pageArea.bottom)), int32(mapH(gCtx.pageArea.right))};
  const Rect savedClip = gPort.clipRect;
  Rect clip = ToRect(area);
  Rect limited{};
  if (!RectSect(&clip, &savedClip, &limited)) limited = Rect{0, 0, 0, 0};
  (void)DSetClip(&limited);
  // The placed rectangle, from its page cell onto that area.
  const LongRect cell = Cell(page);
  auto cellH = [&](int64_t v) { return MapCoord(v, cell.left, gCtx.pageWidth, area.left, Width(area)); };
  auto cellV = [&](int64_t v) { return MapCoord(v, cell.top, gCtx.pageHeight, area.top, Height(area)); };
  const LongRect& placed = gCtx.placed[1];
  Rect dst{Clamp16(cellV(placed.top)), Clamp16(cellH(placed.left)), Clamp16(cellV(placed.bottom)),
           Clamp16(cellH(placed.right))};
  Rect src{};
  (void)IGetBounds(pict, &src);
  if (PostScriptPage() && scale != 1.0f && scale != 0.0f) {
    // PostScript scales the drawing itself: the picture keeps its own size at the placed corner.
    dst.bottom = Clamp16(int64_t(dst.top) + (src.bottom - src.top));
    dst.right = Clamp16(int64_t(dst.left) + (src.right - src.left));
    PSBeginSection(scale, dst.top, dst.left);
    (void)IDraw(pict, &src, &dst, gCtx.fore, gCtx.back, gCtx.bwFore, gCtx.bwBack);
    PSEndSection();
  } else {
    (void)IDraw(pict, &src, &dst, gCtx.fore, gCtx.back, gCtx.bwFore, gCtx.bwBack);
  }
  (void)IDispose(pict);
  Rect back = savedClip;
  (void)DSetClip(&back);
  return 0;
}

PrintRecordHandle NewDefaultPrintRecord() {
  PrintRecordHandle rec = PDefault();
  if (PLastError() != kNoErr) DbgPrintf("PDefault failed!");
  if (rec != nullptr) (*rec)->options = kPrintOptDefault;
  return rec;
}

void PrepareVIPrintRecord(VIRecordHandle vi) {
  if (vi == nullptr || *vi == nullptr) return;
  PrintRecordHandle rec = reinterpret_cast<PrintRecordHandle>((*vi)->printRecord);
  if (rec == nullptr) {
    rec = NewDefaultPrintRecord();
    (*vi)->printRecord = reinterpret_cast<Handle>(rec);
  } else {
    (void)PValidate(rec);
  }
  if (rec != nullptr) (*rec)->options &= ~uInt32(kPrintOptCurrentOnly);
  else PSetLastError(kErrMemFull);
  gCtx.rec = rec;
  gCtx.vi = vi;
  gCtx.programmatic = 0;
}

void PrintPanelPages() {
  PrintRecordHandle rec = gCtx.rec;
  if (rec == nullptr || gCtx.heap == nullptr) return;
  (void)SetCursorForObject(1);
  // An empty layout starts no document.
  if (gCtx.pageCount == 0) return;
  WindowRec** saved = nullptr;
  (void)POpenWind(rec, &saved);
  if (PLastError() == kNoErr) {
    int32 first, last;
    if ((*rec)->allPages) {
      first = 1;
      last = gCtx.pageCount;
      (*rec)->firstPage = uInt32(first);
      (*rec)->lastPage = uInt32(last);
    } else {
      first = int32(std::clamp<int64_t>((*rec)->firstPage, 1, gCtx.pageCount));
      last = int32(std::min<int64_t>((*rec)->lastPage, gCtx.pageCount));
    }
    const ObjID root = ObjHeapHdr(gCtx.heap)->root;
    for (int32 p = first; p <= last; ++p) {
      Rect wide = kWideOpen;
      (void)DSetClip(&wide);
      (void)OPrImage(gCtx.heap, root, p);
      POpenPage(rec);
      if (PLastError() == kNoErr) {
        gCtx.printingPage = 1;
        Rect pts = (*rec)->pageRectPts;
        Rect drawing = (*rec)->pageRect;
        (void)DSetClip(&drawing);
        (void)OPrDraw(gCtx.heap, root, p, &pts, &drawing);
        gCtx.printingPage = 0;
      }
      PClosePage(rec);
      (void)SetCursorForObject(1);
      if (PLastError() != kNoErr) break;
    }
  }
  PCloseWind(rec, saved);
}

MgErr PrintVI(VIRecordHandle vi, WindowRef window, int32 whole) {
  if (vi == nullptr || *vi == nullptr) {
    (void)MG_FAILURE("PrintVI: no VI");
    return kErrBadArg;
  }
  ObjHeap panel = PanelOf(vi);
  if (panel != nullptr && window != nullptr && HeapRoot(panel) != nullptr) {
    // A draw brings the panel's pending state up to date; any text edit it starts is ended.
    WindowRec** savedWindow = nullptr;
    WSetup(window, &savedWindow);
    Rect wide = kWideOpen;
    ImageNumber pict = 0;
    if (ICreatePict(window, &wide, 0, nullptr, 0, &pict) == kNoErr && pict != 0) {
      SavedPort saved{};
      if (IOpen(pict, &saved) == kNoErr) {
        if (const ObjID top = HeapRoot(panel)->top) (void)ODraw(panel, top);
        EndHeapTextEdit(panel, 0);
        (void)IClose(pict, &saved);
      }
      (void)IDispose(pict);
    }
    WDone(savedWindow);
  }
  SetDrawingColors();
  if (MgErr err = POpen(); err != kNoErr) {
    PClose();
    return err;
  }
  PrepareVIPrintRecord(vi);
  if (MgErr err = PLastError(); err != kNoErr || gCtx.rec == nullptr) {
    PClose();
    gCtx.rec = nullptr;
    return err != kNoErr ? err : kErrMemFull;
  }
  PrintRecordHandle rec = gCtx.rec;
  const uInt32 options = (*rec)->options;
  (*rec)->options = PanelOnlyOptions(options);
  gCtx.programmatic = 1;
  MakeLayout(whole);
  PrintPanelPages();
  FreeLayout();
  gCtx.programmatic = 0;
  (*rec)->options = options;
  PClose();
  gCtx.rec = nullptr;
  gCtx.vi = nullptr;
  (void)SetCursorForObject(0);
  return PLastError();
}

MgErr VIServerPrintPanel(VIRecordHandle vi, int32 flag) {
  if (vi == nullptr) return kErrBadArg;
  if (MgErr err = EnsureFPLoaded(vi); err != kNoErr) return err;
  ObjHeap panel = PanelOf(vi);
  WindowRef w = panel != nullptr && HeapRoot(panel) != nullptr ? HeapRoot(panel)->window : nullptr;
  return PrintVI(vi, w, !flag);
}

int32 PrintWindowVI(VIRecordHandle vi, ObjHeap windowHeap, int32 whole) {
  if (vi == nullptr || *vi == nullptr || windowHeap == nullptr) {
    (void)MG_FAILURE("PrintWindowVI: no VI or window");
    return 0;
  }
  SetDrawingColors();
  gCtx.rec = nullptr;
  int32 cancelled = 0;
  (void)POpen();
  (void)SetCursorForObject(1);
  uInt32 options = 0;
  PrintRecordHandle rec = nullptr;
  if (PLastError() == kNoErr) {
    PrepareVIPrintRecord(vi);
    rec = gCtx.rec;
    if (rec != nullptr) {
      options = (*rec)->options;
      if (ObjHeapHdr(windowHeap)->kind == kObjHeapFrontPanel) (*rec)->options = PanelOnlyOptions(options);
      if (((*rec)->options & kPrintOptPrintsSomething) != 0) {
        if (PLastError() == kNoErr) {
          if (whole) {
            (void)MG_FAILURE("PrintWindowVI: a whole window is not printed with the job dialog");
          } else if (PJobDialog(rec) != 0) {
            for (WindowRec** w = WFirstWindow(0); w != nullptr; w = WNextWindow(w)) WUpdate(w);
            MakeLayout(0);
            PrintPanelPages();
          } else {
            cancelled = 1;
          }
        }
        FreeLayout();
      } else {
        uInt8 text[256];
        OneButtonAlert(kAlertPStr, PrintText(kPrintTextOptionsOff, text), nullptr, kAlertCentred, kAlertCentred);
      }
    }
  }
  PClose();
  if (rec != nullptr) (*rec)->options = options;
  gCtx.rec = nullptr;
  gCtx.vi = nullptr;
  (void)SetCursorForObject(0);
  if (MgErr err = PLastError(); err != kNoErr) {
    uInt8 text[256];
    (void)ReportError(err, PrintText(kPrintTextUnable, text));
  }
  return cancelled;
}

MgErr VIPageSetup(VIRecordHandle vi, ObjHeap) {
  if (vi == nullptr || *vi == nullptr) return kNoErr;
  if (MgErr err = POpen(); err != kNoErr) {
    DbgPrintf("POpen failed!");
    PClose();
    (void)ReportError(kErrPrinterNotResponding, nullptr);
    return err;
  }
  PrepareVIPrintRecord(vi);
  if (gCtx.rec != nullptr) {
    (void)PStyleDialog(gCtx.rec);
    if (PLastError() != kNoErr) DbgPrintf("PStyleDialog failed!");
  }
  PClose();
  gCtx.rec = nullptr;
  gCtx.vi = nullptr;
  return PLastError();
}

MgErr VIServerPanelImage(VIRecordHandle vi, int32* depth, int32 flag, Handle pixels, Handle colors, Rect* rect) {
  if (vi == nullptr || depth == nullptr || pixels == nullptr || colors == nullptr) return kErrBadArg;
  if (MgErr err = EnsureFPLoaded(vi); err != kNoErr) return err;
  ObjHeap panel = PanelOf(vi);
  if (panel == nullptr || HeapRoot(panel) == nullptr) return kErrBadArg;
  LongRect area = PanelRect(panel, flag == 0);
  Rect r = ToRect(area);
  int32 entries = 0;
  switch (*depth) {
    case 1: entries = 2; break;
    case 4: entries = 16; break;
    case 8: entries = 256; break;
    case 16:
    case 24:
    case 32: break;
    default:
      *depth = 8;
      entries = 256;
      break;
  }
  WindowRef port = static_cast<WindowRef>(RunTimePortWindow());
  if (port == nullptr) port = WRootWindow();
  WindowRec** savedWindow = nullptr;
  WSetup(port, &savedWindow);
  MgErr err = kNoErr;
  ImageNumber off = 0;
  if (RectHeight(&r) <= 0 || RectWidth(&r) <= 0) r = Rect{r.top, r.left, int16(r.top + 1), int16(r.left + 1)};
  // 1 bit for depth 1, else the screen's depth.
  err = INewOffscreen(port, &r, *depth == 1 ? 1 : WGetDepth(nullptr), &off);
  if (err == kNoErr && off != 0) {
    SavedPort saved{};
    if ((err = IOpen(off, &saved)) == kNoErr) {
      const int32 mode = gFPBackgroundMode;
      if (flag) gFPBackgroundMode = kFPBackExtent;
      if (const ObjID top = HeapRoot(panel)->top) (void)ODraw(panel, top);
      gFPBackgroundMode = mode;
      EndHeapTextEdit(panel, 0);
      (void)IClose(off, &saved);
    }
  }
  // Rows of 24-bit pixels are packed (width x 3 bytes); the others are as the bits routine pads them.
  const int32 packed = *depth == 24 ? 3 * RectWidth(&r) : 0;
  int32 rowBytes = packed, size = 0;
  int32 d = *depth;
  Rect bits = r;
  if (err == kNoErr) err = IGetBits(off, 0, &d, &bits, &rowBytes, &size, nullptr, nullptr);
  if (err == kNoErr) err = DZSetHandleSize(pixels, 4 + size);
  if (err == kNoErr) err = DZSetHandleSize(colors, 4 + 4 * entries);
  if (err == kNoErr) {
    std::memset(*colors + 4, 0, size_t(4 * entries));
    d = *depth;
    bits = r;
    rowBytes = packed;
    size = 0;
    err = IGetBits(off, 0, &d, &bits, &rowBytes, &size, reinterpret_cast<uInt8*>(*pixels + 4),
                   entries != 0 ? reinterpret_cast<RGBColor*>(*colors + 4) : nullptr);
    std::memcpy(*pixels, &size, 4);
    std::memcpy(*colors, &entries, 4);
  }
  if (off != 0) (void)IDispose(off);
  WDone(savedWindow);
  if (err != kNoErr) return err;
  if (rect != nullptr) *rect = Rect{0, 0, int16(r.bottom - r.top), int16(r.right - r.left)};
  return kNoErr;
}

void InitPrintVI() {
  KernelServices s{};
  s.printPanel = PrintKernelService;
  KernelSetServices(&s);
}

}  // extern "C"
