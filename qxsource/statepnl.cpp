// The state panel (see statepnl.h).
#include "statepnl.h"

#include <cstdio>
#include <cstring>

#include "dbgtools.h"
#include "device.h"
#include "drawmgr.h"
#include "exec.h"
#include "FONTMGR.h"
#include "objmsg.h"
#include "textmgr.h"
#include "gencode.h"
#include "instr.h"
#include "keytrans.h"
#include "memory.h"
#include "numkernel.h"
#include "objlist.h"
#include "pixmap.h"
#include "panelobj.h"
#include "qxinit.h"
#include "resource.h"
#include "setstate.h"
#include "showerr.h"
#include "support.h"
#include "toolbar.h"
#include "viwind.h"
#include "window.h"

extern "C" {

// clang-format off
const StateRow kStateTable[kStatePanelStates] = {
    {0, 1, 1},   {1, 1, 0},   {2, 1, 0},   {3, 1, 0},   {4, 1, 1},   {5, 1, 0},   {6, 2, 1},   {7, 2, 1},
    {8, 0, 1},   {9, 2, 1},   {10, 1, 1},  {12, 6, 1},  {13, 7, 1},  {14, 8, 1},  {15, 1, 1},  {16, 4, 1},
    {17, 4, 2},  {18, 2, 1},  {19, 1, 1},  {20, 1, 1},  {21, 2, 1},  {22, 2, 1},  {23, 2, 1},  {24, 2, 2},
    {25, 3, 1},  {26, 3, 1},  {11, 3, 2},  {27, 4, 1},  {40, 4, 2},  {28, 6, 1},  {41, 6, 2},  {29, 7, 1},
    {42, 7, 2},  {30, 5, 1},  {31, 5, 1},  {32, 5, 0},  {33, 5, 0},  {34, 3, 1},  {35, 0, 1},  {35, 0, 1},
    {36, 1, 1},  {39, 8, 1},  {38, 8, 2},  {-1, 1, 0},  {37, 1, 0},  {10, 1, 1},  {43, 4, 1},  {44, 4, 2},
    {45, 2, 1},  {46, 2, 1},  {47, 1, 1},  {-1, 1, 0},  {-1, 2, 0},  {-1, 5, 0},  {-1, 3, 0},  {-1, 4, 0},
    {-1, 6, 0},  {-1, 7, 0},  {-1, 8, 0},  {-1, 0, 0},  {-1, 0, 0},
};
// clang-format on

const Rect kStateSlotRects[kStatePanelSlots] = {
    {1, 4, 20, 24},    {1, 28, 20, 48},   {1, 47, 20, 67},   {1, 71, 20, 91},   {1, 90, 20, 110},
    {1, 114, 20, 134}, {1, 138, 20, 158}, {1, 157, 20, 177}, {1, 176, 20, 196},
};

}  // extern "C"

namespace {

// Neighbours (left, right) of slots whose images touch; -1 none.
constexpr int8_t kNeighbours[kStatePanelSlots][2] = {{-1, -1}, {-1, 2}, {1, -1}, {-1, 4}, {3, -1},
                                                     {-1, -1}, {-1, 7}, {6, 8},  {7, -1}};
// The slot state the hover tip stands for, plus one, as StatePanelHitSlot returns it; -1 while no
// tip is pending or shown. StatePanelHover, StatePanelShowTip, StatePanelTipCheck and
// StatePanelClick all steer by it.
int32 gTipIndex = -1;

// VIOf and FrontPanel dereference the heap unchecked, so the entry points call this first.
bool Live(ObjHeap heap) { return heap != nullptr && *heap != nullptr && HeapRoot(heap) != nullptr; }
VIRecordHandle VIOf(ObjHeap heap) { return reinterpret_cast<VIRecordHandle>(HeapRoot(heap)->vi); }
bool FrontPanel(ObjHeap heap) { return ObjHeapHdr(heap)->kind == kObjHeapFrontPanel; }
// Flag word of the panel's top object, or 0 when a link on the way to it is missing, so a VI
// without a loaded panel reads as having no range error.
uInt32 TopFlags(VIRecordHandle vi) {
  if (vi == nullptr || (*vi)->panelHeap == nullptr || *(*vi)->panelHeap == nullptr) return 0;
  ObjHeap heap = (*vi)->panelHeap;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root == nullptr || root->top == 0 || !ObjIDInUse(heap, root->top, 0)) return 0;
  return ObjHdr(heap, root->top)->flags;
}
RGBColor PanelColor() { return gQXPrefs[kPrefExecPaletteBG]; }
// The table rectangles count from the panel's top left corner. With the panel at v 30, h 0, slot 1
// {1, 28, 20, 48} becomes {31, 28, 50, 48}.
Rect SlotRect(Point origin, int32 slot) {
  Rect r = kStateSlotRects[slot];
  RectOffset(&r, origin.h, origin.v);
  return r;
}
void Fill(Rect r, RGBColor c) {
  (void)DSelectNormPen(c, c);
  (void)DPaintRect(&r);
}

// The button pictures, each copied once over white into a 24-bit offscreen image of its size.
struct StateImages {
  // Owned by the cache once set; 0 means not loaded.
  ImageNumber image;
  Rect bounds;
  int32 triedFile;    // the run-time resource file the last try read, 0 none
  uInt32 generation;  // of the image table
};
StateImages gStateImages[2];  // colour, one bit

// Loads the picture at the first call and answers 0 when it cannot be had. The picture is drawn
// once into an offscreen image, so that DrawCell can read its pixels back as 24-bit values.
ImageNumber StateImage(bool oneBit) {
  StateImages& s = gStateImages[oneBit ? 1 : 0];
  if (s.generation != IMgrGeneration()) s = StateImages{0, {}, 0, IMgrGeneration()};  // a new image table
  if (s.image) return s.image;
  // One try per resource file: after a failure, later draws return here at once instead of reading
  // the resource again. A change of file, a new image table or StatePanelForgetImages allows
  // another try.
  if (!RunTimeState.runTimeRsrc || s.triedFile == int32(RunTimeState.runTimeRsrc)) return 0;
  s.triedFile = int32(RunTimeState.runTimeRsrc);
  ImageNumber pict = 0;
  const int32 id = oneBit ? kStateImageBW : kStateImageColor;
  if (IGetResImage(RsrcRefnum(RunTimeState.runTimeRsrc), ImgPict, id, &pict, 1) != kNoErr || pict == 0) {
    DbgPrintf("DrawSlotState: no button picture %ld", long(id));
    return 0;
  }
  Rect b{};
  ImageNumber off = 0;
  if (IGetBounds(pict, &b) && !RectIsEmpty(&b)) {
    // Moves the bounds to 0,0, because DrawCell computes cell positions from the image's top left
    // corner.
    RectOffset(&b, -b.left, -b.top);
    if (INewOffscreen(nullptr, &b, 24, &off) == kNoErr) {
      SavedPort sp;
      if (IOpen(off, &sp) == kNoErr) {
        // Pixels the picture leaves untouched must be pure white, since DrawCell replaces exactly
        // that value by the colour under the button.
        Fill(b, kWhite);
        Rect to = b;
        (void)IDraw(pict, nullptr, &to, kBlack, kWhite, kBlack, kWhite);
        (void)IClose(off, &sp);
        // The cache takes over the offscreen image here. The source picture is disposed below on
        // success and failure alike.
        s.image = off;
        s.bounds = b;
      } else {
        (void)IDispose(off);
      }
    }
  }
  (void)IDispose(pict);
  return s.image;
}

// Copies image cell c (20 x 19, columns of ten) into the rectangle, white showing the colour
// under it; skip columns are left out on the cell's left.
void DrawCell(int32 cell, const Rect& dst, int32 skip, RGBColor under) {
  const ImageNumber image = StateImage(DIsBlackWhite() != 0);
  if (!image) return;
  const int32 width = RectWidth(&dst), height = RectHeight(&dst);
  // The limits keep the copy within one cell and within the fixed pixel buffer below.
  if (width <= 0 || width > 20 || height <= 0 || height > 19) return;
  // Cells run down the columns, ten to a column, with a column pitch of 21 and a row pitch of 19.
  // Cell 47 is column 4, row 7, so its source starts at h 84, v 133, with skip added to h.
  Rect src =
      WMakeRect((cell / 10) * 21 + skip, (cell % 10) * 19, (cell / 10) * 21 + skip + width, (cell % 10) * 19 + height);
  // A full cell needs 20 * 3 * 19 = 1140 bytes. The 64 spare bytes leave room for padded rows: 63
  // bytes a row makes 1197 of the 1204.
  uInt8 pixels[20 * 3 * 19 + 64];
  int32 depth = 24, rowBytes = 0, size = int32(sizeof pixels);
  if (IGetBits(image, 0, &depth, &src, &rowBytes, &size, pixels, nullptr) != kNoErr || depth != 24 ||
      rowBytes * height > int32(sizeof pixels))
    return;
  for (int32 y = 0; y < height; ++y) {
    // Rows are stepped by rowBytes, not by width * 3, because the image manager may pad them.
    uInt8* p = pixels + y * rowBytes;
    for (int32 x = 0; x < width; ++x, p += 3) {
      // Pure white acts as the transparent colour. The bytes lie red, green, blue, as the shifts
      // of the colour word show.
      if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF) {
        p[0] = uInt8(under >> 16);
        p[1] = uInt8(under >> 8);
        p[2] = uInt8(under);
      }
    }
  }
  CopyBitsRec rec{};
  rec.byteCount = uInt32(rowBytes * height);
  rec.src = Rect{0, 0, int16(height), int16(width)};
  rec.dst = dst;
  rec.depth = 24;
  rec.fore = kBlack;
  rec.back = kWhite;
  (void)DCopyBits(&rec, nullptr, pixels);
}

}  // namespace

extern "C" {

// Loads the colour picture if that has not been tried yet, so a mere query can read the resource
// file.
Bool32 StatePanelImagesLoaded() { return StateImage(false) != 0 ? 1 : 0; }

// Drops the cached numbers without disposing the images. The next StateImage call starts afresh,
// even for a file whose last try failed.
void StatePanelForgetImages() { gStateImages[0] = gStateImages[1] = StateImages{}; }

int32 PanelRangeError(Handle vi) { return (TopFlags(reinterpret_cast<VIRecordHandle>(vi)) & 0x20000) ? 1 : 0; }
int32 PanelRangeErrorHold(Handle vi) { return (TopFlags(reinterpret_cast<VIRecordHandle>(vi)) & 0x40000) ? 1 : 0; }

// Chooses the state of the run slot. The tests run from the most special case to the plain one, so
// their order decides: retrieval mode and the VI kind are settled before the execution state is
// looked at in full. State 51 is the row without an image, which leaves the slot empty.
int32 GetRunButtonState(ObjHeap heap) {
  if (!Live(heap)) return 51;
  VIRecordHandle vi = VIOf(heap);
  if (vi == nullptr) return 51;
  const uInt32 state = (*vi)->state;
  const uInt32 exec = state & kVIStateExecMask;
  const int32 kind = (*vi)->kind;
  const uInt32 options = (*vi)->panelMode & 0xFF;
  const bool range = PanelRangeError(Handle(vi)) != 0;
  if (state & 0x400000) return 51;  // no confirm object: a panel here has none
  if (state & kVIStateRetrieval) return FrontPanel(heap) ? 45 : 51;
  // These kinds get a state of their own and never reach the switch below: 44 for execution state
  // 0, 2 for 4 and 43 for the rest.
  if (kind == kVIKindGlobal || kind == kVIKindControl) return exec == 0 ? 44 : exec == 4 ? 2 : 43;
  if (kind == kVIKindPanel5) return 40;
  // With option bit 1 the button disappears, except in execution states 0 and 7. PanelSlotClick
  // applies an option test of its own before it acts on a press.
  if ((options & 1) && exec != 0 && exec != 7) return 51;
  if (!FrontPanel(heap) || HeapRoot(heap)->window == nullptr) return 51;
  switch (exec) {
    case 0: return 4;
    case 1: return range ? 5 : 0;
    case 2:
    case 9: return (state & 128) ? 50 : 1;
    case 4: return 2;
    case 5: return 18;
    case 6:
    case 14: return 19;
    case 7: return range ? 5 : 18;
    case 8:
    case 12: return (state & 128) ? 19 : 3;
    case 13: return (state & 128) ? 18 : 3;
    default: return 51;
  }
}

// The one place that decides what a slot shows. Drawing, hit testing, tips and clicks all ask it
// anew rather than store the answer, so they agree as long as the VI has not changed in between.
// It returns a row index of kStateTable; a row with a negative cell means the slot is empty.
int32 GetSlotState(ObjHeap heap, int32 slot) {
  if (!Live(heap)) return 59;
  VIRecordHandle vi = VIOf(heap);
  const uInt32 state = vi != nullptr ? (*vi)->state : 0;
  const uInt32 exec = state & kVIStateExecMask;
  const uInt32 options = vi != nullptr ? ((*vi)->panelMode & 0xFF) : 0;
  const bool retrieval = (state & kVIStateRetrieval) != 0;
  switch (slot) {
    case 0:
      // The enter button wins over the record button, even in retrieval mode.
      if (ObjHeapHdr(heap)->flags & kHeapEnterShown) return 39;
      if (retrieval && FrontPanel(heap)) {
        const RetrievalRecord* r = RetrievalOf(vi);
        if (r == nullptr) {
          (void)DBFailure("statepnl", 894, "GetSlotState: no retrieval record");
          return kStateEnterHidden;
        }
        // The record button appears when a record with a time stamp is on show and the field was
        // edited since. RetrievalCommitIndex clears the stamp, which hides the button again.
        if ((r->stampSecs != 0 || r->stampMs != 0) && r->edited) return kStateShowRecord;
      }
      return kStateEnterHidden;
    case 1: return GetRunButtonState(heap);
    case 2:
      if (state & 0x400000) return 52;
      if (vi != nullptr && (*vi)->kind == kVIKindControl) return (state & 0x4000000) ? 23 : 22;
      if (retrieval) return GetDeleteRestoreState(heap);
      if (exec == 7) return 49;
      if (exec == 9) return 48;
      // Execution states with bit 4 set (4 to 7 and 12 to 15) hide the button; 7 was already
      // answered above. State 1 without a range error or a blocking option gives 6, or 7 while
      // running continuously.
      if (!(options & (1 | 32)) && !(exec & 4) && !PanelRangeError(Handle(vi)))
        return (state & kVIStateRunContinuously) ? 7 : 6;
      return 52;
    case 3:
      if (retrieval) return FrontPanel(heap) ? 24 : 54;
      return (options & 128) ? 54 : 37;
    case 4:
      // Retrieval mode hides this slot because the record-number field is drawn over its place.
      if (retrieval || (options & 8) || !(state & 0x200) || (vi != nullptr && ((*vi)->flags & 32))) return 55;
      if (state & 64) return (state & 128) ? 47 : 16;
      return 15;
    case 5: return 53;
    case 6: return 56;
    case 7: return 57;
    case 8: return 58;
    default:
      DbgPrintf("slot #%lx", (unsigned long)slot);
      (void)DBFailure("statepnl", 1066, "GetSlotState: no such slot");
      return 59;
  }
}

// Draws one slot in the given state; origin is the panel's top left corner. Mode 0 paints the
// whole slot, mode 1 adds the pressed edges over what is there, and mode 2 paints the edge line in
// the panel's colour. The port and clip must already be set up by the caller.
void DrawSlotState(Point origin, int32 state, int32 mode, ObjHeap heap) {
  if (state < 0 || state >= kStatePanelStates) {
    (void)DBFailure("statepnl", 1088, "DrawSlotState: no such state");
    return;
  }
  const StateRow& row = kStateTable[state];
  Rect r = SlotRect(origin, row.slot);
  int32 skip = 0;
  // Touching slots share one pixel column: slot 1 spans 28 to 48 and slot 2 spans 47 to 67. A flat
  // picture gives up the shared column when its neighbour shows an image, so as not to paint over
  // the neighbour's edge. On the left, skip also drops the cell's first column, which keeps the
  // picture in place.
  if (row.kind == kStateKindFlat && heap != nullptr && Live(heap)) {
    const int8_t left = kNeighbours[row.slot][0], right = kNeighbours[row.slot][1];
    if (left >= 0 && kStateTable[GetSlotState(heap, left)].cell >= 0) {
      r.left = int16(r.left + 1);
      skip = 1;
    }
    if (right >= 0 && kStateTable[GetSlotState(heap, right)].cell >= 0) r.right = int16(r.right - 1);
  }
  // The slot is filled first so that no pixel of the state it showed before stays; without the
  // button pictures every slot shows the state panel's colour.
  const bool images = StatePanelImagesLoaded() != 0;
  // With an image on the slot, modes 1 and 2 do not fill, so the picture drawn by an earlier mode
  // 0 call stays under the edges.
  if (mode == 0 || !images || row.cell < 0) Fill(r, PanelColor());
  if (mode == 0 && images && row.cell >= 0) DrawCell(row.cell, r, skip, PanelColor());
  if (mode == 1) {
    if (row.kind == kStateKindFlat) {
      DbgPrintf("Shouldn't be tracking a flat button %ld", long(state));
      return;
    }
    Rect in = r;
    RectInset(&in, 1, 1);
    // The button kind is drawn sunken, dark at the top and left and white at the bottom and right;
    // the other kind gets the two colours the other way round.
    const RGBColor lt = row.kind == kStateKindButton ? 0x666666 : kWhite;
    const RGBColor rb = row.kind == kStateKindButton ? kWhite : 0x666666;
    Fill(Rect{in.top, in.left, in.bottom, int16(in.left + 1)}, lt);
    Fill(Rect{in.top, in.left, int16(in.top + 1), in.right}, lt);
    // Drawn after the top and left lines, so the two corners they share take this colour.
    Fill(Rect{int16(in.bottom - 1), in.left, in.bottom, in.right}, rb);
    Fill(Rect{in.top, int16(in.right - 1), in.bottom, in.right}, rb);
  } else if (mode == 2) {
    Rect in = r;
    RectInset(&in, 1, 1);
    (void)DSelectNormPen(PanelColor(), PanelColor());
    (void)DFrameRect(&in);
  }
}

// Draws the whole panel from the current state of the VI. The order is background, then slots,
// then the retrieval field, since each paints over the one before. The caller's clip is narrowed
// to the panel and restored at the end.
void DrawStatePanel(const Rect* panel, ObjHeap heap) {
  if (panel == nullptr || !Live(heap)) return;
  Rect p = *panel;
  if (!WRectVisible(&p)) return;
  WSavedClip saved;
  WLimitClip(&p, &saved);
  // The last pixel row is a black line that parts the panel from what lies below; it does not
  // belong to the clickable area.
  Fill(Rect{int16(p.bottom - 1), p.left, p.bottom, p.right}, kBlack);
  Fill(Rect{p.top, p.left, int16(p.bottom - 1), p.right}, PanelColor());
  const Point origin{p.top, p.left};
  VIRecordHandle vi = VIOf(heap);
  const bool retrieval = vi != nullptr && ((*vi)->state & kVIStateRetrieval) && FrontPanel(heap);
  // Slots 5 to 8 are left out because GetSlotState gives them states without an image.
  static const int32 kPanelOrder[] = {0, 1, 2, 3, 4};
  static const int32 kRetrievalOrder[] = {1, 2, 0, 3};
  if (retrieval) {
    for (int32 s : kRetrievalOrder) DrawSlotState(origin, GetSlotState(heap, s), 0, heap);
    // Comes last: the field starts 96 pixels from the panel's left, inside slot 4, and would be
    // erased by a later slot fill.
    DrawRetrievalField(&p, heap);
  } else {
    for (int32 s : kPanelOrder) DrawSlotState(origin, GetSlotState(heap, s), 0, heap);
  }
  WRestoreClip(&saved);
}

void InvalStatePanel(ObjHeap heap) {
  if (!Live(heap) || HeapRoot(heap)->window == nullptr) return;
  Rect r;
  if (!GetStatePanelRect(heap, &r)) return;
  // The black bottom line never changes, so it is kept out of the redraw.
  r.bottom = int16(r.bottom - 1);
  WInvalRect(HeapRoot(heap)->window, &r);
}

// Shows or hides the enter button and redraws slot 0 at once instead of waiting for an update
// event. The flag is changed even without a window, so a later draw picks it up.
void ShowEnterButton(ObjHeap heap, int32 show) {
  if (!Live(heap)) return;
  if (show) ObjHeapHdr(heap)->flags |= kHeapEnterShown;
  else ObjHeapHdr(heap)->flags &= ~kHeapEnterShown;
  WindowRef w = HeapRoot(heap)->window;
  Rect p;
  if (w == nullptr || !GetStatePanelRect(heap, &p)) return;
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  WSavedClip clip;
  WSetClip(&p, &clip);
  DrawSlotState(Point{p.top, p.left}, GetSlotState(heap, 0), 0, heap);
  WRestoreClip(&clip);
  WDone(saved);
}

int32 StatePanelStub(ObjHeap) { return 0; }

// Returns the state of the slot under the point plus one, or -1 where nothing is shown. The value
// serves as the one-based index into the tip strings: a point on a slot in state 6 answers 7. The
// slot rectangle comes back in window coordinates and is written on a hit only.
int32 StatePanelHitSlot(ObjHeap heap, Point where, Rect* slotRect) {
  Rect p;
  if (!Live(heap) || !GetStatePanelRect(heap, &p)) return -1;
  const Point local{int16(where.v - p.top), int16(where.h - p.left)};
  for (int32 s = 0; s < kStatePanelSlots; ++s) {
    if (!RectHasPoint(local, &kStateSlotRects[s])) continue;
    const int32 state = GetSlotState(heap, s);
    // An empty slot ends the search, even in a column shared with the next slot; StatePanelClick
    // goes on to the next slot instead.
    if (kStateTable[state].cell < 0) return -1;
    if (slotRect != nullptr) *slotRect = SlotRect(Point{p.top, p.left}, s);
    return state + 1;
  }
  return -1;
}

// Handles a press in the state panel. The result 1 means the point lay in the panel, even on an
// empty spot, so that the press is not passed on; 0 means it lay elsewhere or something needed was
// null.
int32 StatePanelClick(const Rect* panel, WEvent* event, ObjHeap heap) {
  if (panel == nullptr || event == nullptr || !Live(heap)) return 0;
  Rect p = *panel;
  // The black line at the bottom does not take clicks.
  p.bottom = int16(p.bottom - 1);
  Point where;
  // The first event word holds the point in window coordinates, and the slot table needs it
  // relative to the panel.
  MoveBlock(&event->data[0], &where, 4);
  if (!RectHasPoint(where, &p)) return 0;
  if (WindowRef w = HeapRoot(heap)->window) (void)WKillTimer(w, 8);
  (void)TipHide();
  gTipIndex = -1;
  const Point local{int16(where.v - panel->top), int16(where.h - panel->left)};
  // The record-number field lies over slots that show no image in retrieval mode: a press on
  // its text goes to the field whatever slot it is in.
  VIRecordHandle owner = VIOf(heap);
  if (owner != nullptr && ((*owner)->state & kVIStateRetrieval) && FrontPanel(heap)) {
    const RetrievalRecord* r = RetrievalOf(owner);
    if (r != nullptr && r->field != nullptr &&
        TPtInText(r->field, uInt32(uInt16(where.v)) | (uInt32(uInt16(where.h)) << 16))) {
      // Slot -1 matches no case in RetrievalSlotClick, so this call can do nothing but serve the
      // field.
      RetrievalSlotClick(-1, panel, heap, where, event);
      return 1;
    }
  }
  for (int32 slot = 0; slot < kStatePanelSlots; ++slot) {
    if (!RectHasPoint(local, &kStateSlotRects[slot])) continue;
    // In a column shared by two slots an empty one is passed over, so the press reaches the
    // neighbour that shows a button.
    if (kStateTable[GetSlotState(heap, slot)].cell < 0) continue;
    VIRecordHandle vi = VIOf(heap);
    if (vi != nullptr && ((*vi)->state & kVIStateRetrieval) && FrontPanel(heap))
      RetrievalSlotClick(slot, panel, heap, where, event);
    else PanelSlotClick(slot, panel, heap, where);
    break;
  }
  return 1;
}

// Tracks a press until the mouse is released and returns 1 when it ended inside the button, 0 when
// it ended outside or tracking was broken off. The caller acts on the result; nothing is executed
// here. With show 0 the button is tracked without changing its look. longPress may be null; it is
// set to 1 on a long press and never cleared, so the caller must preset it.
int32 StatePanelPressButton(const Rect* panel, int32 state, int32 show, int32* longPress, ObjHeap heap) {
  if (panel == nullptr || !Live(heap) || state < 0 || state >= kStatePanelStates) return 0;
  WindowRef w = HeapRoot(heap)->window;
  if (w == nullptr) return 0;
  const Point origin{panel->top, panel->left};
  const Rect slot = SlotRect(origin, kStateTable[state].slot);
  WindowRec** saved = nullptr;
  WSetup(w, &saved);
  WSavedClip clip;
  WSetClip(panel, &clip);
  bool pressed = false;
  // Redraws when the look really changes, which avoids flicker on mouse moves. The pressed edges
  // go over a fresh picture because mode 1 does not draw the picture itself.
  auto look = [&](bool down) {
    if (!show || down == pressed) return;
    DrawSlotState(origin, state, 0, heap);
    if (down) DrawSlotState(origin, state, 1, heap);
    pressed = down;
  };
  look(true);
  const uInt32 start = DeviceTicks();
  bool inside = true;
  bool ended = false;
  WCaptureMouse();
  for (;;) {
    WEvent e{};
    // A preference that is not above 0 is replaced by 100.
    WGetMouseEvent(&e, gQXPrefs[kPrefTrackTimeout] > 0 ? int32(gQXPrefs[kPrefTrackTimeout]) : 100);
    if (e.code == weTrackEnd) {
      ended = true;
      break;
    }
    Point at;
    MoveBlock(&e.data[0], &at, 4);
    if (e.code == weMouseUp) {
      // The release point alone decides; where the pointer was before no longer counts.
      inside = RectHasPoint(at, &slot);
      break;
    }
    if (e.code == weMouseMove || e.code == weMouseIdle) {
      inside = RectHasPoint(at, &slot);
      look(inside);
    }
    // A long press: held inside the slot for more than half a second.
    if (longPress != nullptr && inside && DeviceTicks() - start > kStateLongPressMs) {
      *longPress = 1;
      // The loop ends with the button still held and inside true, so the function returns 1 as for
      // a normal press. The caller tells the two apart by longPress.
      break;
    }
  }
  WReleaseMouse();
  // Puts the normal look back before the caller acts, whichever way the loop ended.
  look(false);
  WRestoreClip(&clip);
  WDone(saved);
  // Tracking that was broken off counts as no press, even if the pointer was last seen inside.
  if (ended) return 0;
  return inside ? 1 : 0;
}

// Sends a press to the slot's handler if the panel options allow it. The handlers dereference the
// VI without a check, so the null test here covers them.
void PanelSlotClick(int32 slot, const Rect* panel, ObjHeap heap, Point) {
  VIRecordHandle vi = VIOf(heap);
  if (vi == nullptr) return;
  const uInt32 options = (*vi)->panelMode & 0xFF;
  const uInt32 exec = (*vi)->state & kVIStateExecMask;
  switch (slot) {
    case kSlotRecordField: PanelEnterButtonClick(panel, heap); break;
    case kSlotRun:
      // While the VI runs, the option blocks the button; a VI that cannot run or is suspended
      // still gets its click, so that it can show its errors or be resumed.
      if (!((options & kOptNoRunWhileRunning) && exec != kExecNotRunnable && exec != kExecSuspended))
        PanelRunClick(panel, heap);
      break;
    case kSlotRunContinuous:
      if ((options & (kOptNoRunWhileRunning | kOptNoContinuousRun)) == 0) PanelRunContinuousClick(panel, heap);
      break;
    case kSlotAbort:
      if ((options & kOptNoAbort) == 0) PanelAbortClick(panel, heap);
      break;
    case kSlotPause:
      if ((options & kOptNoPause) == 0) PanelPauseClick(panel, heap);
      break;
    default: break;
  }
}

// The flag is tested first because slot 0 also carries the record button. The pending edit is
// committed if the mouse is released on the button.
void PanelEnterButtonClick(const Rect* panel, ObjHeap heap) {
  if ((ObjHeapHdr(heap)->flags & kHeapEnterShown) == 0) return;
  if (StatePanelPressButton(panel, kStateEnter, 1, nullptr, heap)) (void)CommitKeyFocus(heap);
}

void PanelRunClick(const Rect* panel, ObjHeap heap) {
  VIRecordHandle vi = VIOf(heap);
  const uInt32 exec = (*vi)->state & kVIStateExecMask;
  const int16 kind = (*vi)->kind;
  const bool rangeError = PanelRangeError(reinterpret_cast<Handle>(vi)) != 0;
  // A range error replaces the run by the not-runnable report, without tracking the button first.
  if ((rangeError && (exec == kExecReady || exec == kExecSuspended)) ||
      (rangeError && (kind == kVIKindGlobal || kind == kVIKindControl))) {
    ShowVINotRunnable(reinterpret_cast<VIRecord**>(vi));
    return;
  }
  if (kind == kVIKindGlobal || kind == kVIKindControl) return;
  switch (exec) {
    case 0:
    case 1:
    case 5:
    case 7:
    case 13:
      // Execution state 0 goes the same way as a ready VI; what happens with it is left to
      // DoRunCommand.
      if (StatePanelPressButton(panel, GetSlotState(heap, kSlotRun), 1, nullptr, heap)) (void)DoRunCommand(vi, 1);
      break;
    case 2:
    case 9:
    case 12:
      // A VI in one of these states reacts to the run button in single-step mode only, where the
      // press resumes it. The single-step bit stays set here, unlike in PanelPauseClick.
      if (((*vi)->state & kVIStateSingleStep) &&
          StatePanelPressButton(panel, GetSlotState(heap, kSlotRun), 1, nullptr, heap))
        ResumeVIFromPanel(vi);
      break;
    default: break;
  }
}

// Toggles continuous running. The effect depends on the execution state read at entry: an idle VI
// is switched on and started, a running one just has its flag changed, and a suspended one is
// resumed.
void PanelRunContinuousClick(const Rect* panel, ObjHeap heap) {
  VIRecordHandle vi = VIOf(heap);
  const uInt32 state = (*vi)->state, exec = state & kVIStateExecMask;
  const Handle h = reinterpret_cast<Handle>(vi);
  if (exec == 0 || exec == 4) return;
  if (exec == kExecSuspended && PanelRangeErrorHold(h)) return;
  // A range error blocks switching continuous running on, but a VI already running that way can
  // still be switched off.
  if (exec != kExecSuspended && PanelRangeError(h) && (state & kVIStateRunContinuously) == 0) return;
  RelinkMarkedVIs();
  if (!StatePanelPressButton(panel, GetSlotState(heap, kSlotRunContinuous), 1, nullptr, heap)) return;
  // Read again after tracking, because the flag may have changed while the mouse was held.
  const bool on = ((*vi)->state & kVIStateRunContinuously) != 0;
  switch (exec) {
    case 1:
    case 5:
    case 13:
      // The flag goes in before the start, so the run begins as a continuous one.
      SetVIRunContinuous(vi);
      (void)DoRunCommand(vi, 1);
      break;
    case 2:
    case 6:
    case 14:
      // The VI is already under way, so changing the flag is enough and no run command is given.
      if (on) ClearVIRunContinuous(vi);
      else SetVIRunContinuous(vi);
      break;
    case 7:
    case 9:
      // Here the button can switch the flag off but never on.
      if (on) ClearVIRunContinuous(vi);
      if (exec == kExecSuspended) ResumeVIFromPanel(vi);
      break;
    default:
      if (on) ClearVIRunContinuous(vi);
      break;
  }
}

// Aborts from the top of the call chain, not just the VI of this panel, and therefore checks that
// the topmost VI is running before the button reacts.
void PanelAbortClick(const Rect* panel, ObjHeap heap) {
  VIRecordHandle vi = VIOf(heap);
  if (GetSlotState(heap, kSlotAbort) == kStateAbortHidden || !IsVIRunningState(FindTopRunningVI(vi))) return;
  if (StatePanelPressButton(panel, kStateAbort, 1, nullptr, heap)) (void)AbortTopCallerAndWait(vi);
}

void PanelPauseClick(const Rect* panel, ObjHeap heap) {
  VIRecordHandle vi = VIOf(heap);
  const uInt32 state = (*vi)->state;
  // Nothing to pause: the button is hidden, the execution state is 0 or the VI was not created
  // yet.
  if (GetSlotState(heap, kSlotPause) == kStatePauseHidden || (state & kVIStateExecMask) == 0 ||
      (state & kVIStateCreated) == 0)
    return;
  if (!StatePanelPressButton(panel, GetSlotState(heap, kSlotPause), 1, nullptr, heap)) return;
  if (state & kVIStatePausedBit) {
    // The single-step bit goes first, so that ResumeVIFromPanel finds it clear and the VI runs on.
    if (state & kVIStateSingleStep) (*vi)->state &= ~kVIStateSingleStep;
    ResumeVIFromPanel(vi);
  } else {
    SuspendVI(vi);
  }
}

// Runs at each mouse move over the panel. Tips work in three steps: a change of button starts the
// delay on timer 8, StatePanelShowTip shows the text, and StatePanelTipCheck takes it down once
// the pointer has left.
void StatePanelHover(const Rect*, WEvent* event, ObjHeap heap) {
  if (!gQXPrefs[kPrefShowTipStrings] || event == nullptr || !Live(heap)) return;
  Point where;
  MoveBlock(&event->data[0], &where, 4);
  const int32 index = StatePanelHitSlot(heap, where, nullptr);
  // The index comes from the state, not the slot, so a button that changes its state under a
  // resting pointer counts as a new one and gets a new tip.
  if (index == gTipIndex) return;
  WindowRef w = HeapRoot(heap)->window;
  if (w != nullptr) (void)WKillTimer(w, 8);
  (void)TipHide();
  if (index > 0 && w != nullptr) (void)WSetTimer(w, kStateTipDelayMs, 8);
  gTipIndex = index;
}

// Looks the pointer up again, since it may have moved during the delay; the tip appears only if it
// is still on the button the delay was started for.
void StatePanelShowTip(ObjHeap heap) {
  if (!Live(heap)) return;
  WindowRef w = HeapRoot(heap)->window;
  if (w == nullptr) return;
  Point mouse;
  WGetMousePos(&mouse);
  WGlobalToLocal(w, &mouse);
  Rect slot;
  const int32 index = StatePanelHitSlot(heap, mouse, &slot);
  if (index != gTipIndex || index < 1) return;
  uInt8 text[256] = {0};
  // Fills in a counted string whose first byte is the length; 256 bytes hold the longest one. A
  // length of 0 means there is no text and no tip is shown.
  if (RunTimeState.runTimeRsrc != 0) (void)RGetIndString(RunTimeState.runTimeRsrc, text, kStateTipList, index);
  if (text[0] == 0) return;
  // The tip is placed in screen coordinates, so both corners of the slot are converted from the
  // window's.
  Point tl{slot.top, slot.left}, br{slot.bottom, slot.right};
  WLocalToGlobal(w, &tl);
  WLocalToGlobal(w, &br);
  Rect g{tl.v, tl.h, br.v, br.h};
  (void)TipShow(text, &g);
  (void)WSetTimer(w, kStateTipCheckMs, 9);
}

// Renews timer 9 as long as the pointer rests on the same button, so the check repeats until the
// tip is taken down.
void StatePanelTipCheck(ObjHeap heap) {
  if (!Live(heap)) return;
  WindowRef w = HeapRoot(heap)->window;
  if (w == nullptr) return;
  Point mouse;
  WGetMousePos(&mouse);
  WGlobalToLocal(w, &mouse);
  const int32 index = StatePanelHitSlot(heap, mouse, nullptr);
  if (index == gTipIndex && index > 0) {
    (void)WSetTimer(w, kStateTipCheckMs, 9);
    return;
  }
  (void)TipHide();
  // Forgetting the index lets a return to the same button start a new delay.
  gTipIndex = -1;
}

}  // extern "C"

// ---- Data-log retrieval: the record-number field, the record arrows, delete and restore ----
namespace {

// The default of the data log's hooks: no record can be read, and leaving retrieval mode frees
// the field and the marks and shows the run controls again.
void NoLogRecord(VIRecord**) {}
void LeaveRetrievalWithoutLog(VIRecord** vi) {
  if (vi == nullptr || !((*vi)->state & kVIStateRetrieval)) return;
  (*vi)->state &= ~kVIStateRetrieval;
  // The mode bit is already clear here. The field is deactivated before it is disposed, while its
  // record still exists.
  if (RetrievalRecord* r = RetrievalOf(vi); r != nullptr && r->field != nullptr) TDeactivate(r->field, 0);
  DisposeRetrievalField(vi);
  DisposeLogRecordMarks(vi);
  if ((*vi)->panelHeap != nullptr) InvalStatePanel((*vi)->panelHeap);
}

// Runs the drawing in the heap's window with the clip set to the state panel; nothing without a
// window or a state panel.
template <typename F> void InStatePanel(ObjHeap heap, F draw) {
  // The drawing gets the panel rectangle as its argument. Port and clip are undone in the reverse
  // order of their setting up.
  if (!Live(heap) || HeapRoot(heap)->window == nullptr) return;
  Rect p;
  if (!GetStatePanelRect(heap, &p)) return;
  WindowRec** saved = nullptr;
  WSetup(HeapRoot(heap)->window, &saved);
  WSavedClip clip;
  WSetClip(&p, &clip);
  draw(p);
  WRestoreClip(&clip);
  WDone(saved);
}

// The field's edit kind: typed into and clicked, with a blinking caret.
constexpr uInt32 kFieldEditable = 0x400;

// The retrieval record of a front panel's VI; a missing one is an internal failure at line.
RetrievalRecord* NeedRetrieval(VIRecordHandle vi, int32 line, const char* what) {
  RetrievalRecord* r = RetrievalOf(vi);
  if (r == nullptr) (void)DBFailure("statepnl", line, what);
  return r;
}

// The record's deletion mark: -1 when it cannot be had (no marks, an index outside them).
int32 MarkOf(VIRecordHandle vi, int32 index) {
  // The marks are one byte per record, nonzero for deleted. With 5 marks, index 4 is the last to
  // give an answer and index 5 gives -1.
  const RetrievalRecord* r = RetrievalOf(vi);
  if (r == nullptr || r->marks == nullptr || index < 0 || index >= AZGetHandleSize(r->marks)) return -1;
  return (*r->marks)[index] != 0 ? 1 : 0;
}

// The label right of the field, " [0..count - 1]", from string list 700.
int32 FieldLabel(VIRecordHandle vi, uInt8* out, int32 room) {
  // Writes at most room characters without a terminator and returns their number. With 25 records
  // the text is " [0..24]", 8 characters.
  uInt8 fmt[256] = {0};
  if (RunTimeState.runTimeRsrc == 0 || RGetIndString(RunTimeState.runTimeRsrc, fmt, kRetrievalTextList, 9) != kNoErr ||
      fmt[0] == 0)
    MoveBlock("\x09 [0..%ld]", fmt, 10);
  char number[16];
  const int32 n = std::snprintf(number, sizeof number, "%ld", long(LogRecordCount(vi) - 1));
  int32 len = 0;
  // The format is a counted string, so its characters start at 1. It is expanded by hand: \"%ld\"
  // is replaced by the number and any other percent sign is copied as it stands.
  for (int32 i = 1; i <= fmt[0] && len < room; ++i) {
    if (i + 2 <= fmt[0] && fmt[i] == '%' && fmt[i + 1] == 'l' && fmt[i + 2] == 'd') {
      for (int32 k = 0; k < n && len < room; ++k) out[len++] = uInt8(number[k]);
      i += 2;
    } else {
      out[len++] = fmt[i];
    }
  }
  return len;
}
int32 TextWidth(const uInt8* text, int32 len) {
  if (len <= 0) return 0;
  FontMetricsRec m{};
  TFontMetrics(text, len, kAppFont, &m);
  return m.width;
}
Rect FieldFrame(TextRecord field) { return reinterpret_cast<const TextRecordData*>(*field)->frame; }

// The arrow box's halves: slot 3 split at its middle.
Rect ArrowHalf(const Rect* panel, bool up) {
  const Rect box = SlotRect(Point{panel->top, panel->left}, kStateTable[kStateRecordArrows].slot);
  // With the panel at v 0 the box runs from 1 to 20 and mid is 10: the upper half covers 2 to 9
  // and the lower one 10 to 18. The row at 9 belongs to neither, assuming the bottom edge is
  // exclusive.
  const int16 mid = int16((box.top + box.bottom) / 2);
  return up ? Rect{int16(box.top + 1), box.left, int16(mid - 1), box.right}
            : Rect{mid, box.left, int16(box.bottom - 2), box.right};
}
// Swapping twice restores the pixels, so a caller has to pair its calls to leave the box as it
// was.
void SwapColours(Rect r) { (void)DInvertRect(&r, kBlack, kWhite, kBlack, kWhite, 0); }

// A key-focus control's edit ends before the field is read.
void EndControlFocus(ObjHeap heap) {
  // The id is taken before the focus ends, because it is still needed for the redraw afterwards.
  const ObjID focus = HeapRoot(heap)->keyFocus;
  if (focus == 0) return;
  (void)ForceEndKeyFocus(heap);
  // Ending the edit may change the heap, so both the heap and the object are checked again before
  // the object is redrawn.
  if (Live(heap) && ObjIDInUse(heap, focus, 0)) (void)OInval(heap, focus, 0);
}

}  // namespace

extern "C" {

// Both entries are called without a null test, so a replacement must fill in both.
RetrievalHooks gRetrievalHooks = {NoLogRecord, LeaveRetrievalWithoutLog};

// Checks the handle and its size, then returns a pointer straight into the block. The pointer goes
// stale when the block moves or is freed, so callers fetch it again after calls that may do
// either.
RetrievalRecord* RetrievalOf(VIRecord** vi) {
  if (vi == nullptr || *vi == nullptr) return nullptr;
  Handle h = (*vi)->retrieveRecord;
  if (h == nullptr || *h == nullptr || AZGetHandleSize(h) < int32(sizeof(RetrievalRecord))) return nullptr;
  return reinterpret_cast<RetrievalRecord*>(*h);
}

// Number of records in the bound log. No binding, a block too short for the count or a negative
// count gives 0, which makes every index out of range.
int32 LogRecordCount(VIRecord** vi) {
  if (vi == nullptr || *vi == nullptr) return 0;
  Handle b = (*vi)->datalogBinding;
  if (b == nullptr || *b == nullptr || AZGetHandleSize(b) < kDatalogCountOffset + 4) return 0;
  int32 count;
  MoveBlock(*b + kDatalogCountOffset, &count, 4);
  return count > 0 ? count : 0;
}

// Reads the record number from the field's text and returns 1 if it names an existing record. The
// index is handed out even when the result is 0: \"7\" in a log of 5 records gives index 7 and
// result 0, and text that is no number gives -1.
Bool32 GetLogRecordIndex(VIRecord** vi, int32* index) {
  int32 n = 0;
  RetrievalRecord* r = RetrievalOf(vi);
  if (r != nullptr && r->field != nullptr) {
    TextRecord field = r->field;
    Handle text = TGetText(field);
    uInt32 len = 0;
    // The text block starts with a 4-byte length, followed by the characters.
    if (text != nullptr) MoveBlock(*text, &len, 4);
    // An empty field is filled with \"0\" and read as record 0. So asking for the state of the
    // delete button can change the field.
    if (len == 0) {
      (void)TSetText(field, reinterpret_cast<const uInt8*>("0"), 1);
    } else if (TextToNumeric(*text + 4, int32(len), kNumI32, &n, 0, 0, nullptr) == 0) {
      n = -1;
    }
  } else {
    n = -1;
  }
  if (index != nullptr) *index = n;
  return n >= 0 && n < LogRecordCount(vi) ? 1 : 0;
}

// Makes the record-number field at the first call and reuses it later, then selects its whole text
// so that typing replaces the number. Without a window the field is activated but nothing is set
// up for drawing.
void InitEnterTextField(WindowRef w, VIRecord** vi) {
  RetrievalRecord* r = NeedRetrieval(vi, 2340, "InitEnterTextField: no retrieval record");
  if (r == nullptr) return;
  TextRecord field = r->field;
  if (field == nullptr) {
    ObjHeap heap = (*vi)->panelHeap;
    Rect p{};
    if (heap != nullptr) (void)GetStatePanelRect(heap, &p);
    // Placed relative to the panel: 32 pixels wide from h 96, over slots 4 and 5, which show no
    // image in retrieval mode.
    const Rect frame{int16(p.top + 4), int16(p.left + 96), int16(p.top + 19), int16(p.left + 128)};
    // A counted string with the starting text. The fallback literal is split in two because in one
    // piece the digit would be read as part of the hex escape.
    uInt8 zero[256] = {0};
    if (RunTimeState.runTimeRsrc == 0 ||
        RGetIndString(RunTimeState.runTimeRsrc, zero, kRetrievalTextList, 8) != kNoErr || zero[0] == 0)
      MoveBlock(
          "\x01"
          "0",
          zero, 2);
    field = TNew(&frame, kFieldEditable, zero + 1, zero[0], kAppFont, kBlack, kWhite);
    if (field == nullptr) {
      (void)DBFailure("statepnl", 2352, "InitEnterTextField: the field cannot be made");
      return;
    }
    // The block may have moved while the field was made, so the old pointer is not used for the
    // store.
    r = RetrievalOf(vi);
    r->field = field;
    r->edited = 0;
  }
  TSetSelection(field, 0, kWholeText);
  WindowRec** saved = nullptr;
  if (w != nullptr) WSetup(w, &saved);
  TActivate(field, w != nullptr ? 1 : 0);
  if (w != nullptr) WDone(saved);
}

// Brings the field back to its resting look: a blank text becomes \"0\" and the whole number is
// selected. The field is deactivated while its text changes and then activated again.
void ResetEnterTextField(ObjHeap heap) {
  if (!Live(heap)) return;
  RetrievalRecord* r = RetrievalOf(VIOf(heap));
  if (r == nullptr || r->field == nullptr) return;
  TextRecord field = r->field;
  TDeactivate(field, 0);
  if (TIsBlank(field)) (void)TSetText(field, reinterpret_cast<const uInt8*>("0"), 1);
  TSetSelection(field, 0, kWholeText);
  TActivate(field, 0);
}

// Chooses between the delete and the restore button by the mark of the record whose number is in
// the field. A number outside the log, or a record without a mark, shows delete, and
// RetrievalToggleDeleteMark then does nothing.
int32 GetDeleteRestoreState(ObjHeap heap) {
  if (!Live(heap) || !FrontPanel(heap)) return kStateRunContHidden;
  VIRecordHandle vi = VIOf(heap);
  int32 index = 0;
  if (!GetLogRecordIndex(vi, &index)) return kStateDeleteRecord;
  return MarkOf(vi, index) == 1 ? kStateRestoreRecord : kStateDeleteRecord;
}

void DrawRetrievalField(const Rect* panel, ObjHeap heap) {
  if (panel == nullptr || !Live(heap) || !FrontPanel(heap)) return;
  VIRecordHandle vi = VIOf(heap);
  const RetrievalRecord* r = RetrievalOf(vi);
  if (r == nullptr || r->field == nullptr) return;
  TextRecord field = r->field;
  // The stamp is copied out of the record before any drawing, since the record pointer may not
  // survive the calls below.
  const uInt32 secs = r->stampSecs;
  const bool stamped = r->stampSecs != 0 || r->stampMs != 0;
  WSavedClip clip;
  Rect p = *panel;
  WLimitClip(&p, &clip);
  Rect frame = FieldFrame(field);
  Rect around = frame;
  RectInset(&around, -1, -1);
  (void)DSelectNormPen(kBlack, kBlack);
  (void)DFrameRect(&around);
  (void)TDraw(field);
  uInt8 label[64];
  const int32 len = FieldLabel(vi, label, int32(sizeof label));
  // The label starts 5 pixels right of the field and the stamp 6 pixels after the label.
  // GetRetrievalFieldRect repeats this sum, so the two must change together.
  Rect box{frame.top, int16(frame.right + 5), frame.bottom, int16(frame.right + 5 + TextWidth(label, len))};
  (void)TBox(&box, 0, label, uInt32(len), kAppFont, kBlack, PanelColor(), kBlack, kWhite);
  if (stamped) {
    // The record's date and time, 6 pixels apart, after the label.
    int16 left = int16(box.right + 6);
    const CStr texts[] = {DateString(secs, 0), TimeString(secs, 1)};
    for (CStr s : texts) {
      if (s == nullptr) continue;
      uInt8* text = reinterpret_cast<uInt8*>(s);
      const int32 n = int32(std::strlen(s));
      Rect t{frame.top, left, frame.bottom, int16(left + TextWidth(text, n))};
      (void)TBox(&t, 0, text, uInt32(n), kAppFont, kBlack, kRetrievalStampBack, kBlack, kWhite);
      left = int16(t.right + 6);
    }
  }
  WRestoreClip(&clip);
}

// The area right of the label, where the date and time stand, up to the panel's right edge. A
// frame ending at 128 and a label 40 wide give a left edge of 128 + 5 + 40 + 6 = 179. The result
// is empty without a field.
void GetRetrievalFieldRect(VIRecord** vi, const Rect* panel, Rect* out) {
  if (out == nullptr) return;
  *out = Rect{};
  const RetrievalRecord* r = RetrievalOf(vi);
  if (panel == nullptr || r == nullptr || r->field == nullptr) return;
  const Rect frame = FieldFrame(r->field);
  uInt8 label[64];
  const int32 len = FieldLabel(vi, label, int32(sizeof label));
  *out = Rect{frame.top, int16(frame.right + 5 + TextWidth(label, len) + 6), frame.bottom, panel->right};
}

void SetRetrievalRecordIndex(VIRecord** vi, int32 index) {
  RetrievalRecord* r = RetrievalOf(vi);
  if (r == nullptr || r->field == nullptr) return;
  const int32 count = LogRecordCount(vi);
  // The upper limit comes first: in an empty log it yields -1, which the next test lifts to 0.
  if (index > count - 1) index = count - 1;
  if (index < 0) index = 0;
  char number[16];
  const int32 n = std::snprintf(number, sizeof number, "%ld", long(index));
  TextRecord field = r->field;
  if (TSetText(field, reinterpret_cast<const uInt8*>(number), uInt32(n)) != kNoErr) return;
  TSetSelection(field, 0, kWholeText);
  ObjHeap heap = (*vi)->panelHeap;
  InStatePanel(heap, [&](const Rect&) { (void)TDraw(field); });
  // Slot 0 is refreshed too, as its state depends on the retrieval record.
  if (heap != nullptr && Live(heap)) UpdateStatePanelItem(vi, GetSlotState(heap, kSlotRecordField), 0);
}

// Steps one record up or down, stores the number in the field and returns it. With 5 records, 4 up
// stays 4, 0 down stays 0, and a typed 9 becomes 4 in either direction.
int32 RetrievalStepRecord(VIRecord** vi, int32 index, int32 up) {
  const int32 count = LogRecordCount(vi);
  if (up && index < count - 1) ++index;
  else if (!up && index >= 1) --index;
  // A typed number outside the log answers the record the field is clamped to.
  if (index > count - 1) index = count - 1;
  if (index < 0) index = 0;
  SetRetrievalRecordIndex(vi, index);
  return index;
}

// Starts a step from the number typed in the field and returns the new index. An empty or
// unreadable text changes nothing in the field and returns 0.
int32 RetrievalCommitIndex(ObjHeap heap, int32 up) {
  if (!Live(heap)) return 0;
  EndControlFocus(heap);
  VIRecordHandle vi = VIOf(heap);
  RetrievalRecord* r = NeedRetrieval(vi, 2176, "RetrievalCommitIndex: no retrieval record");
  if (r == nullptr) return 0;
  // The stamp belongs to the record shown before. It is cleared and its area redrawn, so that no
  // old date stands beside the new number.
  if (r->stampSecs != 0 || r->stampMs != 0) {
    r->stampSecs = 0;
    r->stampMs = 0;
    Rect p, area;
    if (HeapRoot(heap)->window != nullptr && GetStatePanelRect(heap, &p)) {
      GetRetrievalFieldRect(vi, &p, &area);
      WInvalRect(HeapRoot(heap)->window, &area);
    }
  }
  // Fetched again because the calls above may have moved the record.
  r = RetrievalOf(vi);
  if (r->field == nullptr) return 0;
  Handle text = TGetText(r->field);
  uInt32 len = 0;
  if (text != nullptr) MoveBlock(*text, &len, 4);
  int32 index = 0;
  if (len == 0 || TextToNumeric(*text + 4, int32(len), kNumI32, &index, 0, 0, nullptr) == 0) return 0;
  return RetrievalStepRecord(vi, index, up);
}

void RetrievalKeyStep(ObjHeap heap, int32 up) {
  if (!Live(heap)) return;
  const int32 index = RetrievalCommitIndex(heap, up);
  // The pause sets the pace when the key repeats, so the records do not rush past.
  WSleep(int32(kRetrievalRepeatMs));
  VIRecordHandle vi = VIOf(heap);
  if (NeedRetrieval(vi, 2155, "RetrievalKeyStep: no retrieval record") == nullptr) return;
  UpdateStatePanelItem(vi, MarkOf(vi, index) == 1 ? kStateRestoreRecord : kStateDeleteRecord, 0);
}

void RetrievalToggleDeleteMark(VIRecord** vi) {
  int32 index = 0;
  // A result of 0 or 1 from MarkOf proves that the marks exist and that the index lies inside
  // them, which the pointer arithmetic below relies on.
  if (!GetLogRecordIndex(vi, &index) || MarkOf(vi, index) < 0) return;
  UPtr mark = *RetrievalOf(vi)->marks + index;
  *mark = *mark != 0 ? 0 : 1;
  // The record is shown again after its mark has changed, then the button is switched to the other
  // action.
  gRetrievalHooks.showLogRecord(vi);
  if (ObjHeap heap = (*vi)->panelHeap; heap != nullptr && Live(heap))
    UpdateStatePanelItem(vi, GetDeleteRestoreState(heap), 0);
}

// Tracks a press on the record arrows. The first step happens at once, and more follow at a fixed
// period while the button is held inside the same half. The pointer moving onto the other half
// does not change the direction.
void StatePanelTrackField(const Rect* panel, Point where, ObjHeap heap) {
  if (panel == nullptr || !Live(heap) || HeapRoot(heap)->window == nullptr) return;
  VIRecordHandle vi = VIOf(heap);
  const Rect upHalf = ArrowHalf(panel, true), downHalf = ArrowHalf(panel, false);
  const bool up = RectHasPoint(where, &upHalf);
  if (!up && !RectHasPoint(where, &downHalf)) return;
  const Rect half = up ? upHalf : downHalf;
  WindowRec** saved = nullptr;
  WSetup(HeapRoot(heap)->window, &saved);
  WSavedClip clip;
  WSetClip(panel, &clip);
  bool swapped = true;
  SwapColours(half);
  // The first step reads the field's text; later ones go on from the returned index.
  int32 index = RetrievalCommitIndex(heap, up ? 1 : 0);
  uInt32 last = DeviceTicks();
  bool inside = true;
  WCaptureMouse();
  for (;;) {
    WEvent e{};
    // Waiting a quarter of the repeat period at a time keeps the steps close to their due moments.
    WGetMouseEvent(&e, int32(kRetrievalRepeatMs / 4));
    if (e.code == weTrackEnd) break;
    Point at;
    MoveBlock(&e.data[0], &at, 4);
    if (e.code == weMouseMove || e.code == weMouseIdle || e.code == weMouseUp) inside = RectHasPoint(at, &half);
    if (e.code == weMouseUp) break;
    // The half is shown inverted exactly while the pointer is inside it, and swapped records which
    // look is on screen.
    if (inside != swapped) {
      SwapColours(half);
      swapped = inside;
    }
    // Held inside the half, the record steps again at each period.
    if (inside && DeviceTicks() - last >= kRetrievalRepeatMs) {
      index = RetrievalStepRecord(vi, index, up ? 1 : 0);
      last = DeviceTicks();
    }
  }
  WReleaseMouse();
  // An odd number of swaps is still on screen, so one more restores the box.
  if (swapped) SwapColours(half);
  WRestoreClip(&clip);
  WDone(saved);
  UpdateStatePanelItem(vi, MarkOf(vi, index) == 1 ? kStateRestoreRecord : kStateDeleteRecord, 0);
}

// Clicks in retrieval mode: the same slots as in PanelSlotClick, with other actions. The text
// field is tested first, because it overlaps the slots and its caller may pass slot -1.
void RetrievalSlotClick(int32 slot, const Rect* panel, ObjHeap heap, Point where, WEvent* event) {
  if (!Live(heap) || !FrontPanel(heap)) return;
  VIRecordHandle vi = VIOf(heap);
  RetrievalRecord* r = NeedRetrieval(vi, 1366, "RetrievalSlotClick: no retrieval record");
  if (r == nullptr) return;
  const uInt32 point = uInt32(uInt16(where.v)) | (uInt32(uInt16(where.h)) << 16);
  if (r->field != nullptr && TPtInText(r->field, point)) {
    EndControlFocus(heap);
    // Taken from the record again, since ending a control's edit may have moved the record or
    // removed the field.
    const TextRecord field = RetrievalOf(vi)->field;
    if (field == nullptr) return;
    WindowRec** saved = nullptr;
    WSetup(HeapRoot(heap)->window, &saved);
    (void)TClick(field, point, event != nullptr ? event->data[2] : 0);
    WDone(saved);
    return;
  }
  switch (slot) {
    case kSlotRecordField:
      if (!StatePanelPressButton(panel, kStateShowRecord, 1, nullptr, heap)) return;
      InStatePanel(heap, [&](const Rect&) { ResetEnterTextField(heap); });
      // Cleared before the hook runs, so that a redraw from there no longer shows the record
      // button.
      RetrievalOf(vi)->edited = 0;
      gRetrievalHooks.showLogRecord(vi);
      break;
    case kSlotRun:
      if (StatePanelPressButton(panel, kStateCommitExit, 1, nullptr, heap)) gRetrievalHooks.endRetrieveMode(vi);
      break;
    case kSlotRunContinuous:
      if (StatePanelPressButton(panel, GetDeleteRestoreState(heap), 1, nullptr, heap)) RetrievalToggleDeleteMark(vi);
      break;
    case kSlotAbort:
      StatePanelTrackField(panel, where, heap);
      // The record is shown once after tracking ends, not at each step, so holding an arrow runs
      // through the numbers without reading every record.
      gRetrievalHooks.showLogRecord(vi);
      break;
    default: break;
  }
}

}  // extern "C"
